#include "tovra_directory_sheet.h"

#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_panel.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QDateTime>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Whether the row may be on the server although the insert did not say so: the answer was lost
// (or the service failed after the commit), or an earlier try of this dialog already stored its
// key. Every other refusal is the server's decision about this row.
bool mayHaveLanded(const std::exception_ptr &failure)
{
    if (tovraConnectionFailure(failure))
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        return error.code() == u"23505"_s;
    } catch (...) {
        return false;
    }
}

// Whether a row read back holds exactly what `payload` sent: the same text or null in every
// column the payload names.
bool holds(const QJsonObject &row, const TovraJson &payload, const QStringList &columns)
{
    for (const auto &item : payload.items()) {
        const QString column = QString::fromStdString(item.key());
        if (!columns.contains(column))
            continue;
        const TovraJson &value = item.value();
        const QJsonValue stored = row.value(column);
        if (value.is_null()
                ? !stored.isNull()
                : !stored.isString() || stored.toString().toStdString() != value.get<std::string>())
            return false;
    }
    return true;
}

// The action perform runs: the insert, then the dialog closes, before the success message and
// the reload. An insert that may have landed unseen is looked up by the dialog's key: a row
// found that holds what was sent (in the columns the account may read back) is the dialog's
// own row, saved; anything else leaves the insert's failure to be told (a row of that key with
// other values is another client's).
QCoro::Task<> insertThenClose(QPointer<TovraBackend> backend, QString table, QString keyColumn, QString key,
    QStringList unread, TovraJson payload, QPointer<TovraSheet> sheet)
{
    if (!backend)
        throw TransportError(u"The backend client was closed"_s);
    std::exception_ptr failure;
    try {
        co_await backend->insertJson(table, tovraPayloadBytes(payload));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!mayHaveLanded(failure) || !backend)
            std::rethrow_exception(failure);
        TovraSelect lookup;
        lookup.table = table;
        QStringList columns;
        for (const auto &item : payload.items()) {
            if (const QString column = QString::fromStdString(item.key()); !unread.contains(column))
                columns.append(column);
        }
        lookup.columns = columns.join(u',');
        lookup.eq(keyColumn, key).range(0, 1);
        QJsonArray found;
        try {
            found = co_await backend->select(std::move(lookup));
        } catch (...) {
            // Nothing learnt: the insert's own failure is what happened.
        }
        if (found.isEmpty() || !holds(found.first().toObject(), payload, columns))
            std::rethrow_exception(failure);
    }
    if (sheet)
        sheet->finish(true);
}

} // namespace

TovraDirectorySheet::TovraDirectorySheet(TovraCloudHome &home, QWidget *owner, const QString &title,
    QString table, QString keyColumn, const QString &prefix)
    : TovraSheet(owner, title), _home(home), _table(std::move(table)), _keyColumn(std::move(keyColumn))
{
    setObjectName(prefix + u"-dialog"_s);
    _cancel = addButton(prefix + u"-cancel"_s, u"إلغاء"_s);
    _save = addButton(prefix + u"-save"_s, u"حفظ"_s, true);
    connect(_cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    connect(this, &TovraSheet::busyChanged, this, &TovraDirectorySheet::_showBusy);
}

QCoro::Task<> TovraDirectorySheet::save()
{
    if (busy() || outcome()->done())
        co_return;
    if (_edited) {
        co_await _saveEdit();
        co_return;
    }
    // The key is made at the first save and kept for every later one, so a second press after
    // a lost answer finds the first row instead of adding another.
    if (!_key)
        _key = newKey();
    TovraJson body;
    try {
        body = payload(*_key);
    } catch (const TovraError &refused) {
        tovraMessage(this, refused.message());
        co_return;
    }
    if (_addAnyway != body) {
        setBusy(true);
        const auto found = co_await tovraAwait(this, findSimilar());
        if (!found)
            co_return;
        setBusy(false);
        // A check that could not be made does not hold the record back.
        _showSimilar(found.failed() ? QList<Similar>{} : *found.value);
        if (!_similar.isEmpty()) {
            _addAnyway = body;
            co_return;
        }
    }
    setBusy(true);
    const auto action
        = [backend = QPointer<TovraBackend>(&_home.backend()), table = _table, column = _keyColumn,
              key = *_key, unread = _unread, body, sheet = QPointer<TovraSheet>(this)] {
              return insertThenClose(backend, table, column, key, unread, body, sheet);
          };
    const auto performed = co_await tovraAwait(this, _home.perform(action));
    if (!performed || outcome()->done())
        co_return;
    // Not saved: perform told why; everything typed stays for another try.
    setBusy(false);
}

void TovraDirectorySheet::setEdited(QString procedure, QString id, QString seenUpdatedAt)
{
    _edited = Edited{ std::move(procedure), std::move(id), std::move(seenUpdatedAt) };
}

QCoro::Task<> TovraDirectorySheet::_saveEdit()
{
    QJsonObject arguments;
    try {
        arguments = editArguments();
    } catch (const TovraError &refused) {
        tovraMessage(this, refused.message());
        co_return;
    }
    arguments.insert(u"p_id"_s, _edited->id);
    arguments.insert(u"p_seen_updated_at"_s, _edited->seenUpdatedAt);
    setError(std::nullopt);
    setBusy(true);
    const auto saved = co_await tovraAwait(this, _home.backend().rpc(_edited->procedure, arguments));
    if (!saved)
        co_return;
    setBusy(false);
    if (!saved.failed()) {
        TovraCloudHome &home = _home;
        finish(true);
        tovraMessage(&home, u"تم الحفظ أونلاين"_s);
        co_await home.follower().refresh(true);
        co_return;
    }
    try {
        saved.rethrow();
    } catch (const DatabaseError &refused) {
        if (refused.code() == u"PT409"_s) {
            // The server names the record as it is now; the next save is made on it.
            const QJsonObject fresh = QJsonDocument::fromJson(refused.details().toString().toUtf8()).object();
            if (!fresh.isEmpty()) {
                showRow(fresh);
                _edited->seenUpdatedAt = fresh.value(u"updated_at"_s).toString();
            }
            setError(u"عدّل مستخدم آخر هذا السجل بعد أن فتحته. هذه قيمه الآن؛ راجعها ثم احفظ من جديد."_s);
            co_return;
        }
        if (refused.code() == u"PT404"_s) {
            setError(u"لم يعد هذا السجل موجودًا."_s);
            co_return;
        }
    } catch (...) { }
    tovraMessage(this, u"تعذر الحفظ: "_s + tovraIsolated(saved.failureText));
}

QString TovraDirectorySheet::similarLine(const QString &code, const QString &phone)
{
    QStringList values{ code, phone };
    values.removeAll(QString());
    return values.join(u" • "_s);
}

void TovraDirectorySheet::_showSimilar(QList<Similar> similar)
{
    _similar = std::move(similar);
    delete _similarBox;
    _similarBox = nullptr;
    tovraTranslatedText(_save, _similar.isEmpty() ? u"حفظ"_s : u"إضافة على أي حال"_s);
    if (_similar.isEmpty())
        return;
    QWidget *fields = content()->parentWidget();
    _similarBox = new QWidget(fields);
    _similarBox->setObjectName(u"similar-records"_s);
    auto *column = new QVBoxLayout(_similarBox);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(4);
    auto *warning = new TovraText(
        u"يوجد سجل مسجل بنفس البيانات. راجعه قبل الإضافة؛ إن كان سجلًا آخر فاضغط «إضافة على أي حال»."_s,
        _similarBox);
    warning->setObjectName(u"similar-warning"_s);
    warning->setWordWrap(true);
    warning->setForegroundRole(QPalette::BrightText);
    column->addWidget(warning);
    for (const Similar &record : std::as_const(_similar)) {
        // Each as its card shows it: the name, then its code and phone and what is the same.
        auto *card = new TovraPanel(_similarBox);
        card->setObjectName(u"similar-record"_s);
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(12, 8, 12, 8);
        lines->setSpacing(2);
        auto *title = new TovraText(tovraIsolated(record.title), card);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        lines->addWidget(title);
        QStringList same;
        if (record.sameAs & TovraSameName)
            same.append(tovraIsolated(u"نفس الاسم"_s));
        if (record.sameAs & TovraSamePhone)
            same.append(tovraIsolated(u"نفس الهاتف"_s));
        if (record.sameAs & TovraSameNationalId)
            same.append(tovraIsolated(u"نفس الرقم القومي"_s));
        QString line = same.join(u" • "_s);
        if (!record.line.isEmpty())
            line = tovraIsolated(record.line) + u" — "_s + line;
        // The line opens with values set apart, which give it no direction of its own: it reads
        // in the page's.
        auto *detail = new QLabel(card);
        detail->setObjectName(u"similar-line"_s);
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        const auto show = [detail, line] {
            detail->setText(QChar(tovraDirection(detail) == Qt::RightToLeft ? 0x200F : 0x200E)
                + tovraTranslate(detail, line));
        };
        new TovraLocaleReader(detail, show);
        show();
        lines->addWidget(detail);
        column->addWidget(card);
    }
    // Above the fields, where the sheet shows it at once, however far down it was scrolled.
    content()->insertWidget(0, _similarBox);
    _similarBox->show();
    if (auto *area = findChild<QScrollArea *>(u"sheet-scroll"_s)) {
        QTimer::singleShot(
            0, _similarBox, [area, box = _similarBox] { area->ensureWidgetVisible(box, 0, 0); });
    }
}

void TovraDirectorySheet::_entriesChanged()
{
    // Other entries are another record: the next save checks them again.
    if (_addAnyway) {
        _addAnyway.reset();
        tovraTranslatedText(_save, u"حفظ"_s);
    }
}

QLineEdit *TovraDirectorySheet::addField(const QString &objectName, const QString &arabicLabel)
{
    QWidget *fields = content()->parentWidget();
    auto *group = _group();
    auto *caption = new QLabel(fields);
    tovraAlignToLayout(caption);
    group->addWidget(caption);
    auto *field = new QLineEdit(fields);
    field->setObjectName(objectName);
    caption->setBuddy(field);
    auto *decorator = new TovraFieldDecorator(field, caption);
    decorator->setDecoration({ arabicLabel, {}, {}, {} });
    group->addWidget(field);
    connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(field, &QLineEdit::textEdited, this, &TovraDirectorySheet::_entriesChanged);
    return field;
}

QComboBox *TovraDirectorySheet::addChoice(
    const QString &objectName, const QString &arabicLabel, bool labelShown)
{
    QWidget *fields = content()->parentWidget();
    auto *group = _group();
    auto *box = new QComboBox(fields);
    box->setObjectName(objectName);
    if (labelShown) {
        auto *caption = new QLabel(fields);
        tovraAlignToLayout(caption);
        group->addWidget(caption);
        caption->setBuddy(box);
        auto *decorator = new TovraFieldDecorator(box, caption);
        decorator->setDecoration({ arabicLabel, {}, {}, {} });
    } else {
        // Named by what it asks for, not by the item it shows. Qt names a drop-down on Linux by
        // its item and lets screen readers find what it is for through the label it is the buddy
        // of; other systems read its accessible name. The label is there for that alone, hidden.
        auto *caption = new QLabel(fields);
        caption->hide();
        caption->setBuddy(box);
        const auto name = [caption, arabicLabel] { caption->setText(tovraTranslate(caption, arabicLabel)); };
        new TovraLocaleReader(caption, name);
        name();
        tovraTranslatedAccessibleName(box, arabicLabel);
    }
    group->addWidget(box);
    return box;
}

void TovraDirectorySheet::setChoices(QComboBox *box, const QList<TovraChoice> &choices)
{
    box->clear();
    for (const TovraChoice &choice : choices)
        box->addItem(tovraTranslate(box, choice.label), choice.value);
    new TovraLocaleReader(box, [box, choices] {
        for (qsizetype i = 0; i < choices.size() && i < box->count(); ++i)
            box->setItemText(int(i), tovraTranslate(box, choices.at(i).label));
    });
}

QVBoxLayout *TovraDirectorySheet::_group()
{
    // A label sits close to its own field, further from the field above it.
    auto *group = new QVBoxLayout;
    group->setSpacing(4);
    content()->addLayout(group);
    return group;
}

void TovraDirectorySheet::_showBusy(bool busy)
{
    // Nothing can be changed or closed while the row is on its way.
    content()->parentWidget()->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _save->setEnabled(!busy);
}
