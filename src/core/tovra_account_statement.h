#pragma once

#include "tovra_ledger_amount.h"
#include "tovra_validation.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QTimeZone>

#include <optional>

// The rules of a person's pay statement: what it shows, the totals per transaction type, the
// pay line and the texts of each entry. Nothing here is ever a balance: totals are per type
// and withheld as soon as one entry cannot be read.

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

// The totals of the entries, one per type in the fixed order. `confirmed` is false as soon as
// one entry has an amount that does not parse, is zero, or has a type outside the five; the
// totals must then not be shown.
struct TovraStatementTotals
{
    QList<QPair<QString, TovraLedgerAmount>> totals;
    bool confirmed = true;
};
TovraStatementTotals tovraStatementTotals(const TovraRows &entries);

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
