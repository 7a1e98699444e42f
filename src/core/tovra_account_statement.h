#pragma once

#include "tovra_ledger_amount.h"
#include "tovra_validation.h"

#include <QDate>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QTimeZone>

#include <optional>

// The rules of a person's pay statement: what it shows, the totals per transaction type, the
// balance once pay is posted, the pay line and the texts of each entry. Totals and balance are
// withheld as soon as one entry cannot be read.

// The columns a statement reads of a ledger row: the pay slip's and the balance's among them.
inline constexpr QStringView tovraLedgerColumns
    = u"id,entry_type,amount,reason,occurred_at,reverses,period_from,period_to,units,detail";

// The transaction types in the order their totals are shown, each with its Arabic label.
const QList<QPair<QString, QString>> &tovraLedgerEntryTypes();

// The Arabic label of an entry type, or "نوع غير معتمد" for any other value.
QString tovraLedgerTypeLabel(const QJsonValue &entryType);

// What the statement shows as a whole, in the order the checks are made.
enum class TovraStatementState {
    NoPerson, // "لا يوجد ملف شخص نشط مرتبط بحسابك لعرض كشفه."
    Unavailable, // "تعذر تحميل كشف الحساب. أعد تحديث البيانات للمحاولة."
    Shown,
};
TovraStatementState tovraStatementState(bool hasPerson, const std::optional<QString> &error);

// The sign of an entry type in what the company owes the person: +1 for an earning and a refund
// (money the person gives back), -1 for a payment, an advance and a deduction, 0 for any other
// value. The server's rule (tovra_ledger_sign) is the same; a backend test compares the two.
int tovraLedgerSign(const QString &entryType);

// The totals of the entries, one per type in the fixed order; a reversing entry (one that names
// the entry it reverses in "reverses") counts against its type. `confirmed` is false as soon as
// one entry has an amount that does not parse, is zero, or has a type outside the five; the
// totals must then not be shown.
struct TovraStatementTotals
{
    QList<QPair<QString, TovraLedgerAmount>> totals;
    bool confirmed = true;
};
TovraStatementTotals tovraStatementTotals(const TovraRows &entries);

// What the company owes the person (negative: what the person owes), from every entry, and the
// last day of pay posted for them ("period_to" of their posted earnings): the balance holds up
// to that day. None while no pay is posted for the person or the totals are not confirmed.
struct TovraStatementBalance
{
    TovraLedgerAmount owed;
    QDate postedUpTo;
};
std::optional<TovraStatementBalance> tovraStatementBalance(const TovraRows &entries);

// "الرصيد المستحق لك حتى 31/1/2027: 1250.00" or, when the person owes, "الرصيد المستحق عليك ...".
QString tovraBalanceText(const TovraStatementBalance &balance);

// The notice under the totals: what the balance covers, or that there is none yet.
QString tovraStatementNotice(const std::optional<TovraStatementBalance> &balance);

// The ending of the pay line for a wage type ("للوردية", "للمتر", "شهريًا", "للمقاول"), or empty.
QString tovraPaySuffix(const std::optional<QString> &wageType);

// "الأجر المسجل: " + the rate + " " + the suffix, or "الأجر المسجل: غير محدد" when the rate does
// not read as an amount.
QString tovraPayLine(const std::optional<QJsonValue> &payRate, const std::optional<QString> &wageType);

// The chip of one total: the Arabic label, ": " and the amount.
QString tovraTotalText(const QString &label, const TovraLedgerAmount &total);

// An entry's card: its title (type label, " • ", amount or "قيمة غير معتمدة") and its second
// line (reason, a line break, the date).
QString tovraLedgerEntryTitle(const TovraRow &entry);
QString tovraLedgerEntryLines(const TovraRow &entry, const QTimeZone &zone = QTimeZone::systemTimeZone());

// "occurred_at" as day/month/year in `zone`, without leading zeros, or "التاريخ غير متاح" when it
// is absent or not an ISO 8601 date or date-time (a time without a zone is read in `zone`).
QString tovraLedgerDate(const QJsonValue &value, const QTimeZone &zone = QTimeZone::systemTimeZone());
