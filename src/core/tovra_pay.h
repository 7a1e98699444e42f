#pragma once

#include "tovra_account_statement.h"
#include "tovra_ledger_amount.h"

#include <QDate>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The office's pay: a pay run as the server computes it, and a person's ledger with its balance.
// Every amount is a TovraLedgerAmount; none passes through arithmetic in floating point.

// An amount, a rate or a count of units of the pay tables, all `numeric` with at most two
// decimals. Qt's JSON reader holds a number as a double; below 2^53 / 100 each two-decimal value
// has a double nearer to it than to any other two-decimal value, so printing that double with
// two decimals gives the stored value back exactly. A text is read as it is. None for anything
// else, or for a number at or beyond that bound.
std::optional<TovraLedgerAmount> tovraPayAmount(const QJsonValue &value);

// One rate a line applied, from the day it came in force, with the units worked at it.
struct TovraPayRate
{
    TovraLedgerAmount rate;
    QDate from;
    TovraLedgerAmount units;
};

// One person's line of a run.
struct TovraPayLine
{
    QString personId;
    QString personCode;
    QString shortName;
    QString fullName;
    QString wageType;
    TovraLedgerAmount units;
    TovraLedgerAmount amount;
    bool missingRate = false;
    QList<TovraPayRate> rates;
};

// The posted run that already covers days of the period.
struct TovraPostedRun
{
    QString id;
    QDate from;
    QDate to;
    QString projectId;
    QString entityId;
};

struct TovraPayRun
{
    QDate from;
    QDate to;
    TovraLedgerAmount total;
    QList<TovraPayLine> lines;
    std::optional<TovraPostedRun> posted;

    bool missingRate() const;
};

// The answer of tovra_pay_run, or none when any part of it does not read (an amount that is no
// amount, a line without its person): a run that cannot be read whole must not be posted.
std::optional<TovraPayRun> tovraReadPayRun(const QJsonValue &answer);

// The rates of a line: the one rate, or each rate with the day it came in force after the
// first ("300.00 · 2025-03-15: 320.00"). Days are ISO dates, data shown alike in both languages.
QString tovraPayRatesText(const QList<TovraPayRate> &rates);

// One entry of a person's ledger as the office reads it.
struct TovraLedgerLine
{
    QString id;
    QString entryType;
    std::optional<TovraLedgerAmount> amount; // none when the stored value does not read
    QString reason;
    QJsonValue occurredAt;
    QString reverses; // the entry this one reverses, or empty
};

// What the company owes the person: the sum of sign × amount, a reversal counted against the
// entry it reverses. None as soon as one entry's amount or type does not read.
std::optional<QString> tovraLedgerBalanceText(const QList<TovraLedgerLine> &lines);

// Whether an entry may still be reversed: it is no reversal itself and none of `lines` reverses it.
bool tovraReversible(const TovraLedgerLine &line, const QList<TovraLedgerLine> &lines);

// The Arabic message of a refusal of the pay procedures, from the server's message; none for a
// message that is none of theirs.
std::optional<QString> tovraPayRefusalText(const QString &message);
