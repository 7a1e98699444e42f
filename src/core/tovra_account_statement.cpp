/*
 * Turns a person's ledger rows into the sums and Arabic texts of a pay statement, without state of
 * its own beyond constant tables. The list of entry types drives the rest: labels are looked up in
 * it, totals follow its order, and the balance adds those totals up with the sign of each type.
 * The balance is built on the totals, so a row that spoils the totals withholds the balance too.
 */
#include "tovra_account_statement.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

const QList<QPair<QString, QString>> &tovraLedgerEntryTypes()
{
    static const QList<QPair<QString, QString>> types{ { u"earning"_s, u"استحقاق"_s },
        { u"payment"_s, u"دفعة"_s }, { u"advance"_s, u"سلفة"_s }, { u"deduction"_s, u"خصم"_s },
        { u"refund"_s, u"استرداد"_s } };
    return types;
}

QString tovraLedgerTypeLabel(const QJsonValue &entryType)
{
    if (entryType.isString()) {
        for (const auto &[type, label] : tovraLedgerEntryTypes()) {
            if (type == entryType.toString())
                return label;
        }
    }
    return u"نوع غير معتمد"_s;
}

TovraStatementState tovraStatementState(bool hasPerson, const std::optional<QString> &error)
{
    // A missing person is told before a load error, so both together give NoPerson.
    if (!hasPerson)
        return TovraStatementState::NoPerson;
    if (error)
        return TovraStatementState::Unavailable;
    return TovraStatementState::Shown;
}

int tovraLedgerSign(const QString &entryType)
{
    if (entryType == u"earning"_s || entryType == u"refund"_s)
        return 1;
    if (entryType == u"payment"_s || entryType == u"advance"_s || entryType == u"deduction"_s)
        return -1;
    return 0;
}

namespace {

bool isReversal(const TovraRow &entry)
{
    // An absent key reads as undefined and a database null as null, so both must be ruled out. Any
    // other value marks the entry as a reversal.
    const QJsonValue reverses = entry.value(u"reverses"_s);
    return !reverses.isUndefined() && !reverses.isNull();
}

} // namespace

TovraStatementTotals tovraStatementTotals(const TovraRows &entries)
{
    TovraStatementTotals result;
    // Each type starts with a zero total, so a type without entries still has its place and the
    // order never depends on the rows.
    for (const auto &[type, label] : tovraLedgerEntryTypes())
        result.totals.append({ type, TovraLedgerAmount() });
    for (const TovraRow &entry : entries) {
        const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(entry.value(u"amount"_s));
        // The type as text: an absent or odd value becomes a text that is no type.
        const QString type = tovraValueText(entry.value(u"entry_type"_s)).value_or(QString());
        qsizetype slot = -1;
        for (qsizetype i = 0; i < result.totals.size(); ++i) {
            if (result.totals.at(i).first == type)
                slot = i;
        }
        // Amounts are stored positive, and only "reverses" turns one around, so a zero or negative
        // amount counts as unreadable. The loop goes on after such a row, but `confirmed` stays
        // false.
        if (!amount || amount->units() <= 0 || slot < 0) {
            result.confirmed = false;
            continue;
        }
        // A payment of 200.00 and the reversal of it, also stored as 200.00, leave the payment
        // total at zero.
        result.totals[slot].second
            = result.totals.at(slot).second + (isReversal(entry) ? amount->negated() : *amount);
    }
    return result;
}

std::optional<TovraStatementBalance> tovraStatementBalance(const TovraRows &entries)
{
    const TovraStatementTotals totals = tovraStatementTotals(entries);
    if (!totals.confirmed)
        return std::nullopt;
    // Finds the latest "period_to" among the entries that are not reversals. An absent or
    // malformed date parses as invalid and is passed over; if no valid one is left, there is no
    // balance.
    QDate postedUpTo;
    for (const TovraRow &entry : entries) {
        const QDate day = QDate::fromString(entry.value(u"period_to"_s).toString(), Qt::ISODate);
        if (day.isValid() && !isReversal(entry) && (!postedUpTo.isValid() || day > postedUpTo))
            postedUpTo = day;
    }
    if (!postedUpTo.isValid())
        return std::nullopt;
    TovraStatementBalance balance{ TovraLedgerAmount(), postedUpTo };
    // Earnings of 1000 and a refund of 50, less a payment of 300, an advance of 200 and a
    // deduction of 50, give 500 owed. Whatever has no positive sign is subtracted, so a type added
    // to the list needs its sign in tovraLedgerSign as well.
    for (const auto &[type, total] : totals.totals)
        balance.owed = balance.owed + (tovraLedgerSign(type) > 0 ? total : total.negated());
    return balance;
}

QString tovraStatementNotice(const std::optional<TovraStatementBalance> &balance)
{
    return balance
        ? u"الرصيد يشمل كل الحركات المسجلة والأجور المرحّلة حتى نهاية آخر فترة مقفلة؛ العمل بعدها لم يُرحّل بعد."_s
        : u"الإجماليات حسب نوع الحركة، وليست رصيدًا: لم تُرحّل أجور أي فترة لهذا الشخص بعد."_s;
}

QString tovraBalanceText(const TovraStatementBalance &balance)
{
    // The wording carries the direction, so a negative balance is negated before it is printed.
    // Zero takes the wording for money owed to the person.
    const bool owesTheCompany = balance.owed.units() < 0;
    const QString day = u"%1/%2/%3"_s.arg(balance.postedUpTo.day())
                            .arg(balance.postedUpTo.month())
                            .arg(balance.postedUpTo.year());
    return (owesTheCompany ? u"الرصيد المستحق عليك حتى "_s : u"الرصيد المستحق لك حتى "_s) + day + u": "_s
        + (owesTheCompany ? balance.owed.negated() : balance.owed).text();
}

QString tovraPaySuffix(const std::optional<QString> &wageType)
{
    // An empty optional equals none of these names and ends at the empty suffix.
    if (wageType == u"daily"_s)
        return u"للوردية"_s;
    if (wageType == u"meter"_s)
        return u"للمتر"_s;
    if (wageType == u"monthly"_s)
        return u"شهريًا"_s;
    if (wageType == u"subcontractor"_s)
        return u"للمقاول"_s;
    return {};
}

QString tovraPayLine(const std::optional<QJsonValue> &payRate, const std::optional<QString> &wageType)
{
    const std::optional<TovraLedgerAmount> rate
        = payRate ? TovraLedgerAmount::parse(*payRate) : std::optional<TovraLedgerAmount>();
    if (!rate)
        return u"الأجر المسجل: غير محدد"_s;
    return u"الأجر المسجل: "_s + rate->text() + u' ' + tovraPaySuffix(wageType);
}

QString tovraTotalText(const QString &label, const TovraLedgerAmount &total)
{
    return label + u": "_s + total.text();
}

QString tovraLedgerEntryTitle(const TovraRow &entry)
{
    const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(entry.value(u"amount"_s));
    return tovraLedgerTypeLabel(entry.value(u"entry_type"_s)) + u" • "_s
        + (amount ? amount->text() : u"قيمة غير معتمدة"_s);
}

QString tovraLedgerEntryLines(const TovraRow &entry, const QTimeZone &zone)
{
    return tovraValueText(entry.value(u"reason"_s)).value_or(QString()) + u'\n'
        + tovraLedgerDate(entry.value(u"occurred_at"_s), zone);
}

QString tovraLedgerDate(const QJsonValue &value, const QTimeZone &zone)
{
    const QString unavailable = u"التاريخ غير متاح"_s;
    if (!value.isString())
        return unavailable;
    // A date, or a date and a time after "T" or a space, with optional fractional seconds and
    // an optional "Z" or numeric offset. Without a zone the time is the device's.
    static const QRegularExpression pattern(
        u"^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d+))?)?(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"_s);
    const QRegularExpressionMatch match = pattern.match(value.toString());
    if (!match.hasMatch())
        return unavailable;
    // The pattern checks only the shape; QDate refuses days that do not exist, such as 2025-02-30.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return unavailable;
    // A date without a time is no moment, so it is printed as it stands. Converting it between
    // zones could move it to another day.
    if (match.captured(4).isEmpty())
        return u"%1/%2/%3"_s.arg(date.day()).arg(date.month()).arg(date.year());
    // Cut or filled up to milliseconds: "5" becomes "500", "123456" becomes "123", and no fraction
    // becomes "000".
    const QString fraction = match.captured(7).left(3).leftJustified(3, u'0');
    // Seconds left out are captured as empty text, which toInt reads as 0.
    const QTime time(
        match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), fraction.toInt());
    if (!time.isValid())
        return unavailable;
    const QString offset = match.captured(8);
    QDateTime moment;
    if (offset.isEmpty()) {
        moment = QDateTime(date, time, zone);
    } else if (offset == u"Z"_s) {
        moment = QDateTime(date, time, QTimeZone::utc());
    } else {
        const int sign = offset.startsWith(u'-') ? -1 : 1;
        // The colon is dropped so that both spellings read alike: "+05:30" and "+0530" give 5
        // hours and 30 minutes, 19800 seconds. "-03" has no minutes and gives -10800.
        const QString digits = QString(offset.mid(1)).remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return unavailable;
        moment = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    }
    // Also catches an offset that passed the check above but lies beyond what QTimeZone accepts.
    if (!moment.isValid())
        return unavailable;
    // The day is taken only after the move to `zone`: 2025-01-31T22:30:00Z is shown as 1/2/2025 in
    // a zone three hours ahead of UTC.
    const QDate local = moment.toTimeZone(zone).date();
    return u"%1/%2/%3"_s.arg(local.day()).arg(local.month()).arg(local.year());
}
