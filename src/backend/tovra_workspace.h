#pragma once

#include "tovra_attendance.h"
#include "tovra_order_answer.h"
#include "tovra_validation.h"
#include "tovra_workspace_step.h"
#include "tovra_workspace_thread.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class TovraBackend;

// The workspace: its load here, the step that follows order changes in tovra_workspace_step.h,
// the reads both are made of in tovra_workspace_reads.h, the thread their large answers are read
// on in tovra_workspace_thread.h; which lists an account reads is tovra_workspace_plan.h's, and
// the orders answer with its lines kept as bytes tovra_order_answer.h's (both in src/core).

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
    // Which orderLines these are: a number new to the process whenever a load or a step makes
    // them (0 for lines made elsewhere), the same when a load finds them unchanged. A step also
    // names the lines it started from and the orders whose lines it put in, replaced or took
    // out, so a page that shows cards of those lines reads only these orders' lines again.
    quint64 orderLinesVersion = 0;
    quint64 orderLinesSteppedFrom = 0;
    QStringList orderLinesStepped;
    // When the orders were asked for (QDeadlineTimer's clock, milliseconds), or 0 when they were not.
    qint64 ordersReadAt = 0;
    // The company's time zone, read for the accounts that record attendance.
    QString companyTimeZone = TovraAttendance::defaultTimeZone;
    // After how many days an accepted order not yet sent counts as late (a company setting).
    int lateDeliveryDays = 14;
    // The oldest program version the company lets write (none: every version), read for every
    // account with a role; the load hands it to the backend client, which refuses writes of an
    // older program.
    std::optional<QString> oldestWriter;
    // The service's digest of each list (tovra_workspace_digest), asked for before the lists
    // were read: a list whose digest is still the same holds what a read would give now.
    QJsonObject digest;
};

// A query result as rows: it must be a list whose every element is a JSON object.
TovraRows tovraMapped(const QJsonValue &result);

// Orders as one read ordered "created_at desc, id desc" gives them: newest first, then by id.
void tovraSortNewestFirst(TovraOrderRecords &orders);

// Rows of one ledger request; the ledger is read in pages of this many, newest first.
inline constexpr qint64 tovraLedgerPage = 500;

// Loads the workspace of the signed-in account with one fixed sequence of requests, each
// waiting for the one before: the digest, the account's roles and links, its own person with
// pay rate and ledger, then the lists its roles read (tovraWorkspaceReads). A failure
// of the pay rate or the ledger only marks the statement unavailable; any other failure ends
// the load by throwing.
QCoro::Task<TovraWorkspace> tovraLoadWorkspace(TovraBackend &backend);

// The loaded workspace with every list that holds what the held one holds replaced by the held
// one's, shared: a page shown the workspace again then finds its lists unchanged at the cost of
// one pointer comparison, where comparing a company's orders and their lines again would cost
// it a frame. Meant for a thread of the pool.
TovraWorkspace tovraKeepUnchanged(TovraWorkspace loaded, const TovraWorkspace &held);
