#pragma once

#include "tovra_validation.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class TovraBackend;

// Everything the home shell's pages show for the signed-in account, as one load gives it.
struct TovraWorkspace
{
    std::optional<QString> role;
    TovraRoleSet roles;
    QStringList factoryIds;
    QStringList projectIds;
    std::optional<QString> displayName;
    std::optional<QString> personCode;
    std::optional<QString> personId;
    std::optional<QString> wageType;
    std::optional<QJsonValue> payRate;
    std::optional<QString> statementStatus;
    TovraRows ledgerRows;
    TovraRows entityRows;
    TovraRows peopleRows;
    TovraRows customerRows;
    TovraRows projectRows;
    TovraRows orderRows;
    // By order id, one byte per line of the order: which of its numbers were written as reals
    // (TovraOrderLineReal). Only orders with such a number are listed.
    QHash<QString, QByteArray> orderLineReals;
};

// A query result as rows: it must be a list whose every element is a JSON object.
TovraRows tovraMapped(const QJsonValue &result);

// Qt's JSON values hold a whole real as an integer (120.0 reads back as 120, even when made
// from a double), while an order line must show its numbers as they were stored. So the load
// notes, per line, which numbers were written as reals.
enum TovraOrderLineReal : quint8 { TovraLengthReal = 1, TovraWidthReal = 2, TovraQtyReal = 4 };

// The answer of the orders request: its rows, and for each order whose lines hold a number
// written with a point or an exponent, one byte per line of TovraOrderLineReal flags.
struct TovraOrderRows
{
    TovraRows rows;
    QHash<QString, QByteArray> lineReals;
};
// Fails with FormatError when the answer is not a JSON list of objects.
TovraOrderRows tovraOrderRows(const QByteArray &answer);

// A number of an order line as the backend returned it: with its fraction when it was written
// as a real (120.0), else as tovraValueText gives it; an empty text for none.
QString tovraOrderLineNumber(const QJsonValue &value, bool real);

// Rows of one ledger request; the ledger is read in pages of this many, newest first.
inline constexpr qint64 tovraLedgerPage = 500;

// Loads the workspace of the signed-in account with one fixed sequence of requests, each
// waiting for the one before; which requests go out depends on the account's roles. A failure
// of the pay rate or the ledger only marks the statement unavailable; any other failure ends
// the load by throwing.
QCoro::Task<TovraWorkspace> tovraLoadWorkspace(TovraBackend &backend);
