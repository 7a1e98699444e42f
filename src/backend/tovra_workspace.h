#pragma once

#include "tovra_attendance.h"
#include "tovra_validation.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <type_traits>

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
    // The service's digest of each list (tovra_workspace_digest), asked for before the lists
    // were read: a list whose digest is still the same holds what a read would give now.
    QJsonObject digest;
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

// The one thread the workspace's work runs on. One, so the memory its work frees stays with it
// for the next load (each thread of its own would keep an allocator arena of its own), and the
// work is awaited in turn anyway.
QThreadPool &tovraWorkspaceThread();

// Runs `work` on a thread of the pool and resumes the awaiting coroutine on its own thread with
// what it gave, or with the exception it threw. For parsing answers and building rows, which
// at a company's scale would hold up the screen for a few hundred milliseconds.
template <typename Work> QCoro::Task<std::invoke_result_t<Work &>> tovraOffThread(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    // The work and what it gives travel by pointer: a list held by two copies would be copied
    // whole at its first change.
    auto job = std::make_shared<Work>(std::move(work));
    auto promise = std::make_shared<QPromise<std::shared_ptr<Result>>>();
    QFuture<std::shared_ptr<Result>> future = promise->future();
    promise->start();
    tovraWorkspaceThread().start([promise, job] {
        try {
            promise->addResult(std::make_shared<Result>((*job)()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    const std::shared_ptr<Result> result = co_await future;
    co_return std::move(*result);
}

// Loads the workspace of the signed-in account with one fixed sequence of requests, each
// waiting for the one before; which requests go out depends on the account's roles. A failure
// of the pay rate or the ledger only marks the statement unavailable; any other failure ends
// the load by throwing.
QCoro::Task<TovraWorkspace> tovraLoadWorkspace(TovraBackend &backend);

// The loaded workspace with every list that holds what the held one holds replaced by the held
// one's, shared: a page shown the workspace again then finds its lists unchanged at the cost of
// one pointer comparison, where comparing a company's orders and their lines again would cost
// it a frame. Meant for a thread of the pool.
TovraWorkspace tovraKeepUnchanged(TovraWorkspace loaded, const TovraWorkspace &held);

// Lets go of a workspace on a thread of the pool: freeing a company's orders and their lines
// takes the user-interface thread several milliseconds.
void tovraReleaseOffThread(TovraWorkspace workspace);

// Gives the memory free in the allocator back to the system, on the workspace's thread, after
// the work queued there. A full load reads a company's lists through JSON several times their
// size on that thread; what it frees stays in the thread's own allocator arena, where the
// user-interface thread, which composes the cards, cannot reuse it. A step frees about what
// the next one takes again, so it is not trimmed after: that would only make the next step
// fault the same pages in again.
void tovraTrimOffThread();

// What the realtime channel announced of one order, merged over its announcements.
struct TovraOrderChange
{
    QString id;
    bool inserted = false; // an insert of it was announced
    bool deleted = false; // the last announcement was its deletion
    bool operator==(const TovraOrderChange &) const = default;
};

// The change an event of the orders table tells of (its data object); none when the event names
// no order or reports an error, which only a full load can follow.
std::optional<TovraOrderChange> tovraOrderChangeOf(const QJsonObject &event);

// Merges a change into the pending ones, in the order the orders were first named.
void tovraNoteOrderChange(QList<TovraOrderChange> &pending, const TovraOrderChange &change);

// Puts an order where a full load would list it (newest first, then by id), in place of the
// order of its id if there is one.
void tovraPlaceOrder(TovraOrderRecords &orders, TovraOrderRecord order);

// Brings a loaded workspace up to the changes of orders announced since: each order changed is
// read by its id (row security decides whether it is still shown) and put in its place or taken
// out, and the other lists are read again where the service's digest says they changed. None
// when the changes cannot be applied so and only a full load gives the right lists: the
// account's roles, links or scope grants changed, or an update named an order the workspace does
// not hold. A failed read throws, as a load's does.
QCoro::Task<std::optional<TovraWorkspace>> tovraFollowOrderChanges(
    TovraBackend &backend, TovraWorkspace workspace, QList<TovraOrderChange> changes);
