/*
 * Builds three sheets for pay: one only asks for a confirmation, two collect values and send them
 * to the server themselves. A saving sheet checks its input, marks itself busy, awaits the
 * procedure through the TovraPayRpc it was given, then finishes with true or stays open with an
 * error line. Typed amounts pass one shared check and travel as text. A ledger entry also carries
 * an id made at its first save, so its fields stay locked as sent while the outcome is unknown.
 */
#include "tovra_pay_sheets.h"

#include "pay/tovra_pay_parts.h"
#include "tovra_account_statement.h"
#include "tovra_await.h"
#include "tovra_localization.h"
#include "tovra_localization_widgets.h"
#include "tovra_validation.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A line of the confirmation: its Arabic name, translated (and a colon after it when the name
// is a word of its own, such as an entry type), then the value as data, read left to right.
void addFact(TovraSheet *sheet, const QString &objectName, const QString &label, const QString &value,
    bool colon = false)
{
    auto *line = new QLabel(sheet);
    line->setObjectName(objectName);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    tovraAlignToLayout(line);
    // The label is captured in Arabic and translated at each call, so the reader can compose the
    // whole line again; the direct call below gives the first text.
    const auto show = [line, label, value, colon] {
        line->setText(
            tovraTranslate(line, label) + (colon ? u":"_s : QString()) + u' ' + tovraPayLeftToRight(value));
    };
    new TovraLocaleReader(line, show);
    show();
    sheet->content()->addWidget(line);
}

// A typed amount with two decimals at most (12.500 is 12.50, 12.505 is refused), greater than
// zero or, for a rate, zero or more; none with the sheet's error line set.
std::optional<TovraLedgerAmount> typedAmount(TovraSheet *sheet, const QString &typed, bool zeroAllowed)
{
    // A number that can be read in two ways is stopped before parsing, so neither reading is
    // picked silently.
    if (const std::optional<QString> grouped = tovraAmbiguousNumber(typed)) {
        sheet->setError(
            tovraAmbiguousNumberText(typed, *grouped, normalizeTovraNumber(typed).value_or(typed)));
        return std::nullopt;
    }
    const std::optional<QString> normal = normalizeTovraNumber(typed);
    const std::optional<TovraLedgerAmount> amount
        = normal ? TovraLedgerAmount::parse(QJsonValue(*normal)) : std::nullopt;
    // The number of smallest units in a hundredth. At scale 3 the loop runs once and gives 10:
    // 12500 units leave no rest and pass, 12505 leave 5 and are refused. At scale 2 or less it
    // stays 1 and divides any amount.
    TovraLedgerAmount::Units cents = 1;
    for (qint64 i = 2; amount && i < amount->scale(); ++i)
        cents *= 10;
    // The missing amount is tested first, since the later tests read it.
    if (!amount || amount->units() < 0 || (!zeroAllowed && amount->units() == 0)
        || amount->units() % cents != 0) {
        sheet->setError(zeroAllowed ? u"أدخل أجرًا من صفر فأكثر بخانتين عشريتين على الأكثر."_s
                                    : u"أدخل مبلغًا أكبر من صفر بخانتين عشريتين على الأكثر."_s);
        return std::nullopt;
    }
    return amount;
}

// The entry types in the order the office records them most: payments first, earnings last.
const QStringList recordedTypes{ u"payment"_s, u"advance"_s, u"deduction"_s, u"refund"_s, u"earning"_s };

} // namespace

// The run is turned into text here and not kept, so the sheet goes on showing the figures it was
// opened with. Nothing is posted from this class: confirm passes true to finish, cancel calls it
// without a value.
TovraPayPostSheet::TovraPayPostSheet(QWidget *owner, const TovraPayRun &run, const QString &siteName)
    : TovraSheet(owner, u"ترحيل الفترة"_s)
{
    setObjectName(u"pay-post-sheet"_s);
    addFact(this, u"pay-post-period"_s, u"الفترة:"_s,
        run.from.toString(Qt::ISODate) + u" – "_s + run.to.toString(Qt::ISODate));
    addFact(this, u"pay-post-site"_s, u"الموقع:"_s, siteName);
    addFact(this, u"pay-post-people"_s, u"عدد العاملين:"_s, QString::number(run.lines.size()));
    addFact(this, u"pay-post-total"_s, u"الإجمالي:"_s, run.total.text());
    auto *note = new TovraText(u"تُسجَّل لكل عامل حركة استحقاق وتُغلق أيام الفترة."_s, this);
    note->setWordWrap(true);
    content()->addWidget(note);
    connect(addButton(u"pay-post-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this, [this] { finish(); });
    connect(addButton(u"pay-post-confirm"_s, u"ترحيل"_s, true), &QPushButton::clicked, this,
        [this] { finish(true); });
}

// The base is built before the members, so the title can still be chosen from the parameter; then
// it is moved into _reversed, and the body must ask _reversed instead.
TovraLedgerEntrySheet::TovraLedgerEntrySheet(QWidget *owner, TovraPayRpc rpc, QString personId,
    const QString &personName, const QDate &today, std::optional<TovraLedgerLine> reversed)
    : TovraSheet(owner, reversed ? u"عكس الحركة"_s : u"تسجيل حركة"_s),
      _rpc(std::move(rpc)),
      _personId(std::move(personId)),
      _reversed(std::move(reversed))
{
    setObjectName(_reversed ? u"pay-reverse-sheet"_s : u"pay-entry-sheet"_s);
    QWidget *column = content()->parentWidget();
    auto *who = new QLabel(column);
    who->setObjectName(u"pay-entry-person"_s);
    who->setTextFormat(Qt::PlainText);
    who->setText(personName);
    tovraAlignToLayout(who);
    content()->addWidget(who);

    _type = new QComboBox(column);
    _type->setObjectName(u"pay-entry-type"_s);
    // On the first run the box is empty and its index is -1, which qMax turns into 0, so payment
    // is preselected. Later runs keep the chosen row, which is still the same type because
    // recordedTypes has a fixed order. The type code goes along as item data, and _arguments sends
    // that, not the translated label.
    const auto fillTypes = [this] {
        const int chosen = qMax(0, _type->currentIndex());
        const QSignalBlocker quiet(_type);
        _type->clear();
        for (const QString &type : recordedTypes)
            _type->addItem(tovraTranslate(this, tovraLedgerTypeLabel(type)), type);
        _type->setCurrentIndex(chosen);
    };
    new TovraLocaleReader(_type, fillTypes);
    fillTypes();
    _amount = new QLineEdit(column);
    _amount->setObjectName(u"pay-entry-amount"_s);
    _amount->setLayoutDirection(Qt::LeftToRight);
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _day = new TovraPayDateEdit(today, column);
    _day->setObjectName(u"pay-entry-day"_s);
    _reason = new QLineEdit(column);
    _reason->setObjectName(u"pay-entry-reason"_s);
    _reason->setMaxLength(500);

    if (_reversed) {
        // A reversal has its entry's person, type and amount: only the reason is the user's.
        const QString amount = _reversed->amount ? _reversed->amount->text() : QString();
        addFact(this, u"pay-reverse-entry"_s, tovraLedgerTypeLabel(_reversed->entryType), amount, true);
        // These fields exist but are in no layout, so they must be hidden or they would lie over
        // the sheet. _setFieldsEnabled can still reach them, and _arguments reads the reversal's
        // day from _day.
        _type->hide();
        _amount->hide();
        _day->hide();
    } else {
        content()->addWidget(tovraPayFieldLabel(_type, u"نوع الحركة"_s));
        content()->addWidget(_type);
        content()->addWidget(tovraPayFieldLabel(_amount, u"المبلغ"_s));
        content()->addWidget(_amount);
        content()->addWidget(tovraPayFieldLabel(_day, u"التاريخ"_s));
        content()->addWidget(_day);
    }
    content()->addWidget(tovraPayFieldLabel(_reason, _reversed ? u"سبب العكس"_s : u"السبب"_s));
    content()->addWidget(_reason);

    connect(addButton(u"pay-entry-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this, [this] { dismiss(); });
    _saveButton = addButton(u"pay-entry-save"_s, u"حفظ"_s, true);
    // The returned task is dropped: QCoro starts it at the call and it runs on by itself.
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });
}

// Collects every parameter but p_id, which _save adds. Refused input changes nothing except the
// error line.
std::optional<QJsonObject> TovraLedgerEntrySheet::_arguments()
{
    const QString reason = _reason->text().trimmed();
    QJsonObject arguments{ { u"p_person"_s, _personId }, { u"p_reason"_s, reason } };
    if (_reversed) {
        // The reason is already trimmed, so blanks alone do not count. Only a reversal insists on
        // one; a new entry may send it empty.
        if (reason.isEmpty()) {
            setError(u"اكتب سبب العكس."_s);
            return std::nullopt;
        }
        if (!_reversed->amount) {
            setError(u"لا يمكن عكس هذه الحركة."_s);
            return std::nullopt;
        }
        // Type and amount come from the entry itself, because the hidden type box just stands at
        // its first item. The amount keeps its sign; p_reverses is what tells a reversal apart.
        arguments.insert(u"p_type"_s, _reversed->entryType);
        arguments.insert(u"p_amount"_s, _reversed->amount->text());
        arguments.insert(u"p_day"_s, _day->date().toString(Qt::ISODate));
        arguments.insert(u"p_reverses"_s, _reversed->id);
        return arguments;
    }
    const std::optional<TovraLedgerAmount> amount = typedAmount(this, _amount->text(), false);
    if (!amount)
        return std::nullopt;
    // The amount travels as its text, so the server's numeric gets it exactly.
    arguments.insert(u"p_type"_s, _type->currentData().toString());
    arguments.insert(u"p_amount"_s, amount->text());
    arguments.insert(u"p_day"_s, _day->date().toString(Qt::ISODate));
    // A default QJsonValue is null, so the parameter is still present in the call.
    arguments.insert(u"p_reverses"_s, QJsonValue());
    return arguments;
}

// The save button is locked with the fields, so after a lost answer _save has to enable it on its
// own.
void TovraLedgerEntrySheet::_setFieldsEnabled(bool enabled)
{
    for (QWidget *field :
        { static_cast<QWidget *>(_type), static_cast<QWidget *>(_amount), static_cast<QWidget *>(_day),
            static_cast<QWidget *>(_reason), static_cast<QWidget *>(_saveButton) })
        field->setEnabled(enabled);
}

// Sorts the answer into three: recorded ends the sheet, unknown keeps the values locked, refused
// opens them for correction. The id survives the last two, as nothing here clears it.
QCoro::Task<> TovraLedgerEntrySheet::_save()
{
    if (busy())
        co_return;
    std::optional<QJsonObject> arguments = _arguments();
    if (!arguments)
        co_return;
    // One id from the first press until the server confirmed: an entry whose answer was lost is
    // sent again under it and found, never recorded twice.
    if (_entryId.isEmpty())
        _entryId = tovraPayNewId();
    arguments->insert(u"p_id"_s, _entryId);
    setError(std::nullopt);
    setBusy(true);
    _setFieldsEnabled(false);
    const auto saved = co_await tovraAwait(this, _rpc(u"tovra_record_ledger_entry"_s, *arguments));
    if (!saved)
        co_return;
    // Cleared before the sheet stays open, or the busy check at the top would swallow the next
    // press.
    setBusy(false);
    if (!saved.failed()) {
        finish(true);
        co_return;
    }
    // Disabled fields still give their values, so the next press builds the same arguments again.
    if (tovraPayAnswerLost(saved.failure)) {
        // The entry may be stored under this id with these values: they stay as sent, and only
        // saving again (the same id, the same values) is offered.
        _saveButton->setEnabled(true);
        setError(u"لم نتلق تأكيد الحفظ. قيمك باقية هنا؛ اضغط حفظ مرة أخرى ولن تُسجَّل الحركة مرتين."_s);
        co_return;
    }
    _setFieldsEnabled(true);
    setError(tovraPayFailureText(saved.failure));
}

TovraPayRateSheet::TovraPayRateSheet(QWidget *owner, TovraPayRpc rpc, QString personId,
    const QString &personName, const QDate &today, const QList<Rate> &history)
    : TovraSheet(owner, u"الأجر"_s), _rpc(std::move(rpc)), _personId(std::move(personId))
{
    setObjectName(u"pay-rate-sheet"_s);
    QWidget *column = content()->parentWidget();
    auto *who = new QLabel(column);
    who->setObjectName(u"pay-rate-person"_s);
    who->setTextFormat(Qt::PlainText);
    who->setText(personName);
    tovraAlignToLayout(who);
    content()->addWidget(who);
    if (history.isEmpty()) {
        auto *none = new TovraText(u"لا يوجد أجر مسجل بعد."_s, column);
        none->setObjectName(u"pay-rate-none"_s);
        content()->addWidget(none);
    }
    // The rates appear in the order given, with object names counted from 1.
    for (qsizetype i = 0; i < history.size(); ++i)
        addFact(this, u"pay-rate-"_s + QString::number(i + 1), u"يسري من"_s,
            history.at(i).from.toString(Qt::ISODate) + u": "_s + history.at(i).rate);
    _rate = new QLineEdit(column);
    _rate->setObjectName(u"pay-rate-amount"_s);
    _rate->setLayoutDirection(Qt::LeftToRight);
    _rate->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _from = new TovraPayDateEdit(today, column);
    _from->setObjectName(u"pay-rate-from"_s);
    content()->addWidget(tovraPayFieldLabel(_rate, u"الأجر الجديد"_s));
    content()->addWidget(_rate);
    content()->addWidget(tovraPayFieldLabel(_from, u"يسري من"_s));
    content()->addWidget(_from);
    auto *note = new TovraText(u"تُحسب أيام الفترة بأجر يومها؛ الأيام المرحّلة لا تتغير."_s, column);
    note->setObjectName(u"pay-rate-note"_s);
    note->setWordWrap(true);
    content()->addWidget(note);
    connect(addButton(u"pay-rate-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this, [this] { dismiss(); });
    _saveButton = addButton(u"pay-rate-save"_s, u"حفظ الأجر"_s, true);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });
}

// Zero is accepted as a rate, unlike in a ledger entry. The call carries no client-made id, so
// every failure is treated alike: the error is shown and the values can be sent again for the same
// day.
QCoro::Task<> TovraPayRateSheet::_save()
{
    if (busy())
        co_return;
    const std::optional<TovraLedgerAmount> rate = typedAmount(this, _rate->text(), true);
    if (!rate)
        co_return;
    const QJsonObject arguments{ { u"p_person"_s, _personId }, { u"p_rate"_s, rate->text() },
        { u"p_effective_from"_s, _from->date().toString(Qt::ISODate) } };
    setError(std::nullopt);
    setBusy(true);
    // Only the button is locked. The arguments were built before the wait, so typing meanwhile
    // does not change the call under way.
    _saveButton->setEnabled(false);
    const auto saved = co_await tovraAwait(this, _rpc(u"tovra_set_pay_rate"_s, arguments));
    if (!saved)
        co_return;
    setBusy(false);
    _saveButton->setEnabled(true);
    if (!saved.failed()) {
        finish(true);
        co_return;
    }
    setError(tovraPayFailureText(saved.failure));
}
