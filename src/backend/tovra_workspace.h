#pragma once

#include "tovra_attendance.h"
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
    TovraEntityRecords entities;
    TovraPersonRecords people;
    TovraCustomerRecords customers;
    TovraProjectRecords projects;
    TovraOrderRecords orders; // their lines are in orderLines
    // The projects of the orders (id, name and address only) for an account that reads orders
    // but not their projects: a factory supervisor. Empty for everyone else.
    TovraProjectRecords orderProjects;
    // By order id, the JSON text of its "lines" as the backend sent it (tovraOrderLines reads it).
    QHash<QString, QByteArray> orderLines;
    // When the orders were asked for (QDeadlineTimer's clock, milliseconds), or 0 when they were not.
    qint64 ordersReadAt = 0;
    // The company's time zone, read for the accounts that record attendance.
    QString companyTimeZone = TovraAttendance::defaultTimeZone;
};

// A query result as rows: it must be a list whose every element is a JSON object.
TovraRows tovraMapped(const QJsonValue &result);

// Orders as one read ordered "created_at desc, id desc" gives them: newest first, then by id.
void tovraSortNewestFirst(TovraOrderRecords &orders);

// The answer of the orders request. A company's orders hold about ten line objects each, and read
// into Qt's JSON values they take several times the answer's size, while a page shows the lines of
// the few orders opened. So each order is read as a record, its "lines" kept as the bytes of
// their JSON, by order id, and read when an order is shown in full. Fails with FormatError when the answer is
// not a JSON list of objects.
struct TovraOrderRows
{
    TovraOrderRecords orders;
    QHash<QString, QByteArray> lines;
};
TovraOrderRows tovraOrderRows(const QByteArray &answer);

// Qt's JSON values hold a whole real as an integer (120.0 reads back as 120, even when made
// from a double), while an order line must show its numbers as they were stored. So reading the
// lines notes, per line, which numbers were written as reals.
enum TovraOrderLineReal : quint8 { TovraLengthReal = 1, TovraWidthReal = 2, TovraQtyReal = 4 };

// An order's lines as tovraOrderRows keeps them, read: the list (empty when the text is not a
// JSON list), and one byte of TovraOrderLineReal flags per line up to the last with a real.
struct TovraOrderLines
{
    QJsonArray list;
    QByteArray reals;
};
TovraOrderLines tovraOrderLines(QByteArrayView lines);

// Whether the kept lines of an order list at least one line, without reading them.
bool tovraHasOrderLines(QByteArrayView lines);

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
