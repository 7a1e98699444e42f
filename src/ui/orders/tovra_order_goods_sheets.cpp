/*
 * Builds the sheets that record a sent load of an order, record its receipt, ask for a reason, and
 * show the loads with the order's history, and reads the loads from the backend. Piece counts
 * travel as lists parallel to the list of sizes, so position i means the same size in the
 * counters, their limits and the JSON sent. The two saving sheets share one path: check the input,
 * lock the fields, await the call, then close on success, stay locked for a resend when the
 * connection failed, or unlock when refused. The history sheet shows the sizes at once and appends
 * loads and events when they arrive. An empty result from tovraAwait ends a coroutine before it
 * touches the sheet again.
 */
#include "tovra_order_goods_sheets.h"

#include "orders/tovra_order_photos.h"
#include "reports/tovra_report_sheet.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_photo_store.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUuid>
#include <QVBoxLayout>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the list, zeros included, because the position of a count is what ties it to
// its size.
QJsonArray countsJson(const QList<qint64> &counts)
{
    QJsonArray array;
    for (qint64 count : counts)
        array.append(count);
    return array;
}

// A number inside a composed text, set apart so the words around it translate whole.
QString value(qint64 number)
{
    return tovraIsolated(QString::number(number));
}

// Length and width are isolated as one unit, so that "120 × 60" keeps its order inside the
// right-to-left text.
QString sizeName(const TovraSizeProgress &size)
{
    return tovraIsolated(size.line.stone) + u" • "_s + tovraIsolated(size.line.finish) + u" • "_s
        + tovraIsolated(size.line.length + u" × "_s + size.line.width) + u" سم"_s;
}

// Turns a failed call into the text shown in the sheet. The exception is rethrown only to learn
// its type, so the pointer must not be null. A DatabaseError with a text of its own returns that
// text alone; one without it, and other exceptions, fall through to the general message below.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &refused) {
        if (const std::optional<QString> text = tovraGoodsRefusalText(refused.message()))
            return *text;
    } catch (...) { }
    return u"تعذر الحفظ: "_s + tovraIsolated(tovraFailureText(failure));
}

// Shown when the connection failed and it is unknown whether the save arrived. The promise that
// nothing is recorded twice holds only while the resend carries the same arguments, which is why
// both saving sheets leave their fields disabled next to this message.
const QString lostAnswer = u"لم نتلق تأكيد الحفظ. القيم باقية هنا؛ اضغط حفظ مرة أخرى ولن تُسجَّل مرتين."_s;

} // namespace

// Adds a label and a spin box per size to the given layout. The object is a child of the host,
// like its spin boxes, so deleting the host removes them together.
TovraPieceCounters::TovraPieceCounters(QWidget *host, QVBoxLayout *layout,
    const QList<TovraSizeProgress> &sizes, const QList<qint64> &limits, const QString &name,
    const QString &arabicLimitName)
    : QObject(host)
{
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        auto *counter = new QSpinBox(host);
        // Names count from 1: the first size of "delivery-pieces" gets "delivery-pieces-1".
        counter->setObjectName(name + u'-' + QString::number(i + 1));
        counter->setLocale(QLocale(QLocale::English));
        counter->setLayoutDirection(Qt::LeftToRight);
        // value(i) gives 0 when the list of limits is shorter than the sizes, which leaves that
        // counter at 0 and disabled. Larger limits are cut to INT_MAX because a spin box holds an
        // int.
        counter->setRange(0, int(std::min<qint64>(limits.value(i), INT_MAX)));
        counter->setEnabled(limits.value(i) > 0);
        layout->addWidget(tovraFieldLabel(
            counter, sizeName(sizes.at(i)) + u" • "_s + arabicLimitName + u' ' + value(limits.value(i))));
        layout->addWidget(counter);
        connect(counter, &QSpinBox::valueChanged, this, &TovraPieceCounters::changed);
        _counters.append(counter);
    }
}

// One count per size, in the order of the sizes. Disabled counters are included, so a resend from
// locked fields reads the same numbers.
QList<qint64> TovraPieceCounters::values() const
{
    QList<qint64> values;
    for (const QSpinBox *counter : _counters)
        values.append(counter->value());
    return values;
}

void TovraPieceCounters::setEnabled(bool enabled)
{
    // A counter with a limit of 0 stays disabled even when the others open again, as in the
    // constructor.
    for (QSpinBox *counter : std::as_const(_counters))
        counter->setEnabled(enabled && counter->maximum() > 0);
}

TovraDeliverySheet::TovraDeliverySheet(
    QWidget *owner, TovraGoodsRpc rpc, const TovraOrderRecord &order, const QList<TovraSizeProgress> &sizes)
    : TovraSheet(owner, u"تسجيل شحنة"_s), _rpc(std::move(rpc)), _orderId(order.id), _sizes(sizes)
{
    setObjectName(u"order-delivery-sheet"_s);
    QWidget *column = content()->parentWidget();
    // The limits are the pieces still remaining per size in the list the sheet was opened with, so
    // a load entered here can't exceed them.
    _pieces = new TovraPieceCounters(
        column, content(), sizes, tovraRemainingPieces(sizes), u"delivery-pieces"_s, u"المتبقي"_s);
    _vehicle = new QLineEdit(column);
    _vehicle->setObjectName(u"delivery-vehicle"_s);
    _vehicle->setMaxLength(200);
    content()->addWidget(tovraFieldLabel(_vehicle, u"السيارة أو السائق"_s));
    content()->addWidget(_vehicle);
    _note = new QLineEdit(column);
    _note->setObjectName(u"delivery-note"_s);
    _note->setMaxLength(500);
    content()->addWidget(tovraFieldLabel(_note, u"ملاحظة"_s));
    content()->addWidget(_note);
    _total = new TovraText(QString(), column);
    _total->setObjectName(u"delivery-total"_s);
    _total->setWordWrap(true);
    content()->addWidget(_total);
    connect(_pieces, &TovraPieceCounters::changed, this, [this] { _showTotal(); });
    // Called once by hand, since no counter has changed yet and the total would otherwise start
    // empty. It needs both _pieces and _total to exist.
    _showTotal();

    connect(addButton(u"delivery-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this, [this] { dismiss(); });
    _saveButton = addButton(u"delivery-save"_s, u"تسجيل الشحنة"_s, true);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });
}

// Recomputes pieces and area from all the counters on each change, so there is no running sum to
// keep in step.
void TovraDeliverySheet::_showTotal()
{
    const TovraGoodsTotal total = tovraGoodsTotal(_sizes, _pieces->values());
    _total->setSourceText(u"في الشحنة: "_s + tovraIsolated(total.pieces) + u" قطعة • "_s
        + tovraIsolated(total.area) + u" م²"_s);
}

void TovraDeliverySheet::_setFieldsEnabled(bool enabled)
{
    _pieces->setEnabled(enabled);
    _vehicle->setEnabled(enabled);
    _note->setEnabled(enabled);
    _saveButton->setEnabled(enabled);
}

// Sends the load and closes the sheet with the server's answer. The three outcomes differ in what
// they keep: success closes, a lost connection keeps the id and the locked values, a refusal drops
// the id and opens the fields.
QCoro::Task<> TovraDeliverySheet::_save()
{
    if (busy())
        co_return;
    const QList<qint64> pieces = _pieces->values();
    // Also true for an empty list, so an order without sizes ends here as well.
    if (std::all_of(pieces.cbegin(), pieces.cend(), [](qint64 count) { return count == 0; })) {
        setError(u"أدخل قطعة واحدة على الأقل."_s);
        co_return;
    }
    // One id from the first press until the server confirmed: a load whose answer was lost is
    // sent again under it and found, never recorded twice.
    if (_deliveryId.isEmpty())
        _deliveryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject arguments{ { u"p_id"_s, _deliveryId }, { u"p_order"_s, _orderId },
        { u"p_pieces"_s, countsJson(pieces) }, { u"p_vehicle"_s, _vehicle->text().trimmed() },
        { u"p_note"_s, _note->text().trimmed() } };
    setError(std::nullopt);
    setBusy(true);
    // Locked until the outcome is known, so what is on screen stays what was sent.
    _setFieldsEnabled(false);
    const auto saved = co_await tovraAwait(this, _rpc(u"tovra_record_delivery"_s, arguments));
    if (!saved)
        co_return;
    setBusy(false);
    if (!saved.failed()) {
        finish(saved.value->toObject());
        co_return;
    }
    if (tovraConnectionFailure(saved.failure)) {
        // Only the button opens again. The counters and texts stay locked, so the next press sends
        // the same load under the same _deliveryId.
        _saveButton->setEnabled(true);
        setError(lostAnswer);
        co_return;
    }
    // Refused: nothing was stored under this id, and the next load may use another one.
    _deliveryId.clear();
    _setFieldsEnabled(true);
    setError(failureText(saved.failure));
}

TovraReceiptSheet::TovraReceiptSheet(QWidget *owner, TovraGoodsRpc rpc, const QList<TovraSizeProgress> &sizes,
    const QList<TovraDelivery> &open, TovraPhotoStore *photos, QString orderId)
    : TovraSheet(owner, u"استلام شحنة"_s),
      _rpc(std::move(rpc)),
      _sizes(sizes),
      _open(open),
      _photoStore(photos),
      _orderId(std::move(orderId))
{
    setObjectName(u"order-receipt-sheet"_s);
    QWidget *column = content()->parentWidget();
    _delivery = new QComboBox(column);
    _delivery->setObjectName(u"receipt-delivery"_s);
    // Fills the choice of loads and can run again later, so it puts the earlier choice back. On
    // the first run the index is -1, which becomes 0, the first load.
    const auto fill = [this] {
        const int chosen = qMax(0, _delivery->currentIndex());
        // Clearing and refilling would emit currentIndexChanged, and _showDelivery would then
        // rebuild the counters and lose the numbers already typed.
        const QSignalBlocker quiet(_delivery);
        _delivery->clear();
        for (const TovraDelivery &delivery : std::as_const(_open))
            _delivery->addItem(tovraTranslate(this,
                                   u"شحنة رقم "_s + value(delivery.number) + u" • "_s
                                       + tovraIsolated(tovraLocalTimeText(delivery.sentAt).left(10))),
                delivery.id);
        _delivery->setCurrentIndex(chosen);
    };
    new TovraLocaleReader(_delivery, fill);
    fill();
    content()->addWidget(tovraFieldLabel(_delivery, u"الشحنة"_s));
    content()->addWidget(_delivery);
    _note = new QLineEdit(column);
    _note->setObjectName(u"receipt-note"_s);
    _note->setMaxLength(500);
    // Called directly because the signal is connected only further down. The combo box must
    // already be in the layout, since the counters are placed relative to it.
    _showDelivery();
    content()->addWidget(tovraFieldLabel(_note, u"ملاحظة عن المكسور أو المرفوض"_s));
    content()->addWidget(_note);
    connect(_delivery, &QComboBox::currentIndexChanged, this, [this] { _showDelivery(); });

    connect(addButton(u"receipt-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this, [this] { dismiss(); });
    _saveButton = addButton(u"receipt-save"_s, u"تسجيل الاستلام"_s, true);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });
}

void TovraReceiptSheet::_showDelivery()
{
    // The counters of the chosen load, right after its choice: received whole, all of it at
    // first, and none broken.
    const int index = _delivery->currentIndex();
    // With no open load the index is -1 and no counters are made; _save stops on the same index
    // before it would use them.
    if (index < 0 || index >= _open.size())
        return;
    const TovraDelivery &delivery = _open.at(index);
    // Takes the old spin boxes, their labels and both TovraPieceCounters along, as they are
    // children of this host. Numbers typed for the previous load are dropped.
    delete _countersHost;
    _countersHost = new QWidget(content()->parentWidget());
    auto *layout = new QVBoxLayout(_countersHost);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both sets are limited by the pieces of this load, each on its own; that their sum fits too
    // is checked in _save.
    _received = new TovraPieceCounters(
        _countersHost, layout, _sizes, delivery.pieces, u"receipt-received"_s, u"مستلم سليم من"_s);
    _broken = new TovraPieceCounters(
        _countersHost, layout, _sizes, delivery.pieces, u"receipt-broken"_s, u"مكسور أو مرفوض من"_s);
    // Inserted by position rather than appended, so that after a change of load the counters still
    // stand between the choice and the note.
    content()->insertWidget(content()->indexOf(_delivery) + 1, _countersHost);
    _countersHost->show();
    if (_photoStore) {
        // The photo folder depends on the load's id, so the strip is replaced together with the
        // counters.
        delete _photos;
        _photos = new TovraPhotoStrip(content()->parentWidget(), *_photoStore,
            tovraPhotoFolder(TovraPhotoKind::Receipt, _orderId, delivery.id), u"صور الاستلام"_s, true,
            u"receipt-photos"_s);
        content()->insertWidget(content()->indexOf(_countersHost) + 1, _photos);
        _photos->show();
    }
    // A load of 10 and 4 pieces starts as received 10 and 4, broken 0 and 0. The loop stops at the
    // shorter of the two lists.
    for (qsizetype i = 0; i < delivery.pieces.size() && i < _received->counters().size(); ++i)
        _received->counters().at(i)->setValue(int(std::min<qint64>(delivery.pieces.at(i), INT_MAX)));
    fitContent();
}

void TovraReceiptSheet::_setFieldsEnabled(bool enabled)
{
    _delivery->setEnabled(enabled && !_sent);
    _received->setEnabled(enabled);
    _broken->setEnabled(enabled);
    _note->setEnabled(enabled);
    _saveButton->setEnabled(enabled);
}

// Sends the receipt of the chosen load and closes with true. It carries no id of its own: the
// load's id names it, so the choice of load has to stay fixed while an answer is outstanding.
QCoro::Task<> TovraReceiptSheet::_save()
{
    if (busy() || _delivery->currentIndex() < 0)
        co_return;
    const TovraDelivery &delivery = _open.at(_delivery->currentIndex());
    const QList<qint64> received = _received->values();
    const QList<qint64> broken = _broken->values();
    for (qsizetype i = 0; i < delivery.pieces.size(); ++i) {
        // For a load of 10, 8 received and 3 broken make 11 and are refused here, while 8 and 2
        // pass. A sum below the load passes too, so pieces may stay unaccounted for.
        if (received.value(i) + broken.value(i) > delivery.pieces.at(i)) {
            setError(u"المستلم والمكسور معًا أكثر مما في الشحنة."_s);
            co_return;
        }
    }
    const QJsonObject arguments{ { u"p_delivery"_s, delivery.id }, { u"p_received"_s, countsJson(received) },
        { u"p_broken"_s, countsJson(broken) }, { u"p_note"_s, _note->text().trimmed() } };
    setError(std::nullopt);
    setBusy(true);
    _sent = true;
    _setFieldsEnabled(false);
    const auto saved = co_await tovraAwait(this, _rpc(u"tovra_record_receipt"_s, arguments));
    if (!saved)
        co_return;
    setBusy(false);
    if (!saved.failed()) {
        finish(true);
        co_return;
    }
    if (tovraConnectionFailure(saved.failure)) {
        // The same receipt sent again is answered as the first: the values stay as sent.
        _saveButton->setEnabled(true);
        setError(lostAnswer);
        co_return;
    }
    // Cleared before the fields are enabled, because _setFieldsEnabled keeps the choice of load
    // disabled while _sent is true.
    _sent = false;
    _setFieldsEnabled(true);
    setError(failureText(saved.failure));
}

// Sends nothing itself: it closes with the trimmed reason, and whoever opened it acts on that. The
// action is the label of the confirming button.
TovraOrderReasonSheet::TovraOrderReasonSheet(QWidget *owner, const QString &title, const QString &action)
    : TovraSheet(owner, title)
{
    setObjectName(u"order-reason-sheet"_s);
    _reason = new QLineEdit(content()->parentWidget());
    _reason->setObjectName(u"order-reason"_s);
    _reason->setMaxLength(500);
    content()->addWidget(tovraFieldLabel(_reason, u"السبب"_s));
    content()->addWidget(_reason);
    connect(addButton(u"order-reason-back"_s, u"رجوع"_s), &QPushButton::clicked, this, [this] { dismiss(); });
    connect(addButton(u"order-reason-confirm"_s, action, true), &QPushButton::clicked, this, [this] {
        const QString reason = _reason->text().trimmed();
        // Checked after trimming, so a reason of spaces alone keeps the sheet open with an error.
        if (reason.isEmpty()) {
            setError(u"اكتب السبب."_s);
            return;
        }
        finish(reason);
    });
}

// Shows what is known from the given sizes right away and leaves loads and history to _load. The
// backend is kept by reference and must outlive the sheet.
TovraOrderGoodsSheet::TovraOrderGoodsSheet(QWidget *owner, TovraBackend &backend, TovraOrderRecord order,
    QList<TovraSizeProgress> sizes, Names names, TovraOrderViewer viewer)
    : TovraSheet(owner, u"الشحنات وسجل الطلب"_s, 640),
      _order(std::move(order)),
      _sizes(std::move(sizes)),
      _names(std::move(names)),
      _viewer(std::move(viewer)),
      _backend(backend)
{
    setObjectName(u"order-goods-sheet"_s);
    setBarrierDismissible(true);
    QWidget *column = content()->parentWidget();
    // Returns the text so that the caller can keep it, as is done for _status below.
    const auto line = [this, column](const QString &name, const QString &arabic) {
        auto *text = new TovraText(arabic, column);
        text->setObjectName(name);
        text->setWordWrap(true);
        content()->addWidget(text);
        return text;
    };
    for (qsizetype i = 0; i < _sizes.size(); ++i) {
        const TovraSizeProgress &size = _sizes.at(i);
        line(u"goods-size-"_s + QString::number(i + 1),
            sizeName(size) + u": مطلوب "_s + value(size.quantity) + u" • أُرسل "_s + value(size.sent)
                + u" • سليم "_s + value(size.received) + u" • مكسور "_s + value(size.broken) + u" • متبقٍ "_s
                + value(size.remaining()));
    }
    const TovraGoodsTotal remaining = tovraGoodsTotal(_sizes, tovraRemainingPieces(_sizes));
    line(u"goods-remaining"_s,
        u"المتبقي للتسليم: "_s + tovraIsolated(remaining.pieces) + u" قطعة • "_s
            + tovraIsolated(remaining.area) + u" م²"_s);
    content()->addWidget(new TovraPhotoStrip(column, TovraPhotoStore::of(backend),
        tovraPhotoFolder(TovraPhotoKind::Order, _order.id), u"صور الطلب"_s,
        tovraMayAddPhotos(_viewer, _order, TovraPhotoKind::Order), u"order-photos"_s));
    _status = line(u"goods-status"_s, u"جارٍ تحميل الشحنات…"_s);
    connect(
        addButton(u"goods-close"_s, u"إغلاق"_s, true), &QPushButton::clicked, this, [this] { dismiss(); });
    // Comes last because _load replaces or hides _status and appends its rows below everything
    // added here.
    _load(backend);
}

// Reads the loads, then the events, and adds rows only when both reads succeeded; if either
// failed, the status line says so and no partial history appears.
QCoro::Task<> TovraOrderGoodsSheet::_load(TovraBackend &backend)
{
    // Made before the co_await: GCC 12 destroys the captures of a lambda written inside a
    // co_await expression twice.
    std::function<QCoro::Task<QJsonArray>()> readEvents = [backend = &backend, id = _order.id] {
        TovraSelect query{ u"tovra_order_events"_s, tovraOrderEventColumns };
        query.eq(u"order_id"_s, id).order(u"id"_s);
        return backend->select(query);
    };
    const auto deliveries = co_await tovraAwait(this, tovraOrderDeliveries(backend, _order.id));
    if (!deliveries)
        co_return;
    const auto events = co_await tovraAwait(this, readEvents());
    if (!events)
        co_return;
    // Set on failure as well: it says that loading has ended, not that it succeeded.
    _loaded = true;
    if (deliveries.failed() || events.failed()) {
        _status->setSourceText(u"تعذر تحميل الشحنات. أعد فتح السجل."_s);
        co_return;
    }
    _status->hide();
    QWidget *column = content()->parentWidget();
    // Maps a load's id to its number. The loop over the loads fills it, so that loop must run
    // before the events are written.
    QHash<QString, int> numbers;
    const auto line = [this, column](const QString &name, const QString &arabic) {
        auto *text = new TovraText(arabic, column);
        text->setObjectName(name);
        text->setWordWrap(true);
        content()->addWidget(text);
        // Shown now, so that the sheet fits them: a layout shows what it takes only later.
        text->show();
    };
    for (const TovraDelivery &delivery : *deliveries.value) {
        numbers.insert(delivery.id, delivery.number);
        // The base name for the rows of this load: load 3 gives "goods-delivery-3", with "-load",
        // "-receipt" and "-note" added for its further rows.
        const QString name = u"goods-delivery-"_s + QString::number(delivery.number);
        QString heading = u"شحنة رقم "_s + value(delivery.number) + u" • "_s
            + tovraIsolated(tovraLocalTimeText(delivery.sentAt).left(10));
        if (!delivery.vehicle.isEmpty())
            heading += u" • "_s + tovraIsolated(delivery.vehicle);
        line(name, heading);
        const TovraGoodsTotal sent = tovraGoodsTotal(_sizes, delivery.pieces);
        line(name + u"-load"_s,
            u"في الشحنة: "_s + tovraIsolated(sent.pieces) + u" قطعة • "_s + tovraIsolated(sent.area)
                + u" م²"_s);
        if (delivery.received) {
            // The receipt is summed over all sizes: whole pieces of 6 and 4 show as 10.
            qint64 whole = 0;
            qint64 broken = 0;
            for (qint64 count : delivery.receivedPieces)
                whole += count;
            for (qint64 count : delivery.brokenPieces)
                broken += count;
            line(name + u"-receipt"_s, u"استُلمت: سليم "_s + value(whole) + u" • مكسور "_s + value(broken));
            if (!delivery.receiptNote.isEmpty())
                line(name + u"-note"_s, u"ملاحظة: "_s + tovraIsolated(delivery.receiptNote));
        } else {
            line(name + u"-receipt"_s, u"في الطريق"_s);
        }
        auto *print = new QPushButton(column);
        print->setObjectName(u"print-delivery-"_s + QString::number(delivery.number));
        tovraTranslatedText(print, u"إذن التسليم رقم "_s + value(delivery.number));
        content()->addWidget(print);
        print->show();
        // The load is captured by value, because the list it comes from belongs to this coroutine
        // and is gone by the time the button is clicked.
        connect(print, &QPushButton::clicked, this, [this, delivery] {
            tovraShowReport(this,
                tovraDeliveryNoteReport(
                    _order, _sizes, delivery, _names.project, _names.address, _names.factory));
        });
        // Two photo strips per load, one for its sending and one for its receipt, also while the
        // load is still on its way. Whether photos may be added is asked for each kind separately.
        for (const auto &[kind, title, key] :
            { std::tuple{ TovraPhotoKind::Delivery, u"صور الشحنة رقم "_s, u"delivery"_s },
                std::tuple{ TovraPhotoKind::Receipt, u"صور استلام الشحنة رقم "_s, u"receipt"_s } }) {
            auto *strip = new TovraPhotoStrip(column, TovraPhotoStore::of(_backend),
                tovraPhotoFolder(kind, _order.id, delivery.id), title + value(delivery.number),
                tovraMayAddPhotos(_viewer, _order, kind),
                key + u"-photos-"_s + QString::number(delivery.number));
            content()->addWidget(strip);
            strip->show();
        }
    }
    auto *heading = new TovraText(u"سجل الطلب"_s, column);
    heading->setObjectName(u"goods-history-heading"_s);
    content()->addWidget(heading);
    heading->show();
    int shown = 0;
    for (const QJsonValue &value : *events.value) {
        const QJsonObject event = value.toObject();
        const QString kind = event.value(u"kind"_s).toString();
        QString text = tovraIsolated(tovraLocalTimeText(event.value(u"at"_s).toString())) + u" • "_s
            + tovraIsolated(tovraOrderEventLabel(kind));
        // An event without a load, or with an id not in the map, yields 0 and gets no "#" number.
        // The loop variable hides the function value() here, so the number is isolated directly.
        if (const int number = numbers.value(event.value(u"delivery_id"_s).toString()); number > 0)
            text += u" "_s + tovraIsolated(u"#"_s + QString::number(number));
        if (const QString by = event.value(u"by_name"_s).toString(); !by.isEmpty())
            text += u" • "_s + tovraIsolated(by);
        if (const QString reason = event.value(u"reason"_s).toString(); !reason.isEmpty())
            text += u" • السبب: "_s + tovraIsolated(reason);
        auto *entry = new TovraText(text, column);
        entry->setObjectName(u"goods-event-"_s + QString::number(++shown));
        entry->setWordWrap(true);
        content()->addWidget(entry);
        entry->show();
    }
    // Once, after the last row, so that the sheet is fitted to the whole content.
    fitContent();
}

// Reads the loads of one order, sorted by their number. The id is taken by value so that it lives
// in the coroutine, while the backend is a reference and must outlast the read. An exception from
// the select passes on to whoever awaits the task.
QCoro::Task<QList<TovraDelivery>> tovraOrderDeliveries(TovraBackend &backend, QString orderId)
{
    TovraSelect query{ u"tovra_order_deliveries"_s, tovraDeliveryColumns };
    query.eq(u"order_id"_s, orderId).order(u"delivery_no"_s);
    const QJsonArray rows = co_await backend.select(query);
    QList<TovraDelivery> deliveries;
    for (const QJsonValue &row : rows)
        deliveries.append(tovraDeliveryOf(row.toObject()));
    co_return deliveries;
}
