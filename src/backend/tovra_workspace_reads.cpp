#include "tovra_workspace_reads.h"

#include "tovra_errors.h"
#include "tovra_workspace.h"
#include "tovra_workspace_thread.h"

#include <QDeadlineTimer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// An answer's rows.
TovraRows parsedRows(const QByteArray &body, const QString &table)
{
    return tovraMapped(tovraJsonList(body, table));
}

// One page of a long list as records, with each row's id when it was a text (only those are
// told apart when a row comes again on a later page).
template <typename Record> struct RecordsPage
{
    QList<Record> records;
    QList<std::optional<QString>> ids;
};

// A list that grows with the company, every page of it, as TovraBackend::selectAll reads it,
// each page read into records on the workspace's thread.
template <typename Record> QCoro::Task<QList<Record>> allRecords(TovraBackend &backend, TovraSelect select)
{
    QList<Record> all;
    const QString table = select.table;
    for (TovraPages pages(std::move(select), backend.options().tablePage); !pages.done();) {
        QByteArray body = co_await backend.selectBody(pages.next());
        const qsizetype bytes = body.size();
        auto parse = [body = std::move(body), table] {
            RecordsPage<Record> read;
            for (const TovraRow &row : parsedRows(body, table)) {
                read.records.append(Record::fromRow(row));
                const QJsonValue id = row.value(u"id"_s);
                read.ids.append(id.isString() ? std::optional(id.toString()) : std::nullopt);
            }
            return read;
        };
        RecordsPage<Record> part = co_await tovraReadAnswer(bytes, std::move(parse));
        for (qsizetype i = 0; i < part.records.size(); ++i) {
            if (pages.first(part.ids.at(i)))
                all.append(std::move(part.records[i]));
        }
        pages.answered(part.records.size());
    }
    co_return all;
}

// Every order, a page at a time, each page walked as the answer it is on a thread of the pool.
// A company's orders are most of what a load reads, so the pages follow the primary key (each
// page an index range, where an offset would make the database pass over every earlier page
// again), and the list is put in the order a single read gives: newest first, then by id.
QCoro::Task<TovraOrderRows> allOrders(TovraBackend &backend, TovraSelect select)
{
    TovraOrderRows all;
    const qint64 page = std::max<qint64>(1, backend.options().tablePage);
    select.orders = { TovraOrder{ u"id"_s, false, false } };
    for (;;) {
        TovraSelect slice = select;
        slice.limit = page;
        if (!all.orders.isEmpty())
            slice.after = qMakePair(u"id"_s, all.orders.last().id);
        QByteArray body = co_await backend.selectBody(slice);
        const qsizetype bytes = body.size();
        auto parse = [body = std::move(body)] { return tovraOrderRows(body); };
        TovraOrderRows part = co_await tovraReadAnswer(bytes, std::move(parse));
        const qsizetype answered = part.orders.size();
        for (TovraOrderRecord &order : part.orders) {
            if (all.lines.contains(order.id))
                continue;
            all.lines.insert(order.id, part.lines.value(order.id));
            all.orders.append(std::move(order));
        }
        if (answered != page)
            break;
    }
    const qsizetype sorted = all.orders.size();
    auto sort = [orders = std::move(all.orders)]() mutable {
        tovraSortNewestFirst(orders);
        return std::move(orders);
    };
    all.orders = co_await tovraReadAnswer(sorted * tovraInlineOrderBytes, std::move(sort));
    co_return all;
}

// The read of a list of records, every column the record describes.
template <typename Record> TovraSelect recordsQuery()
{
    return tovraQuery(Record::table, Record::columns);
}

// Every record of a list a load keeps whole, by `column`, then by id, both descending.
template <typename Record> QCoro::Task<QList<Record>> sortedRecords(TovraBackend &backend, QString column)
{
    co_return co_await allRecords<Record>(backend,
        recordsQuery<Record>().order(column, TovraOrder::Descending).order(u"id"_s, TovraOrder::Descending));
}

QCoro::Task<QStringList> factoryScope(TovraBackend &backend, QString uid, TovraEntityRecords entities)
{
    const TovraRows grants = co_await tovraReadRows(
        backend, tovraQuery(u"tovra_entity_user_access"_s, u"user_id,entity_id"_s).eq(u"user_id"_s, uid));
    co_return tovraFactoryIdsForUser(grants, entities, uid);
}

QCoro::Task<QStringList> projectScope(TovraBackend &backend, QString uid, TovraProjectRecords projects)
{
    const TovraRows grants = co_await tovraReadRows(
        backend, tovraQuery(u"tovra_project_user_access"_s, u"user_id,project_id"_s).eq(u"user_id"_s, uid));
    co_return tovraProjectIdsForUser(grants, projects, uid);
}

// The projects of the orders, named 1,000 a call.
QCoro::Task<TovraProjectRecords> orderProjects(TovraBackend &backend)
{
    constexpr qsizetype pageSize = 1000;
    TovraProjectRecords all;
    QJsonObject parameters;
    for (;;) {
        const TovraRows page = tovraMapped(co_await backend.rpc(u"tovra_order_projects"_s, parameters));
        all += tovraRecords<TovraProjectRecord>(page);
        if (page.size() < pageSize)
            break;
        parameters.insert(u"p_after"_s, page.last().value(u"id"_s));
    }
    co_return all;
}

} // namespace

TovraSelect tovraQuery(const QString &table, const QString &columns)
{
    TovraSelect select;
    select.table = table;
    select.columns = columns;
    return select;
}

QCoro::Task<TovraRows> tovraReadRows(TovraBackend &backend, TovraSelect select)
{
    const QString table = select.table;
    QByteArray body = co_await backend.selectBody(std::move(select));
    const qsizetype bytes = body.size();
    // Made before the co_await, as every lambda awaited here: GCC 12 destroys the captures of a
    // lambda written inside a co_await expression twice.
    auto parse = [body = std::move(body), table] { return parsedRows(body, table); };
    co_return co_await tovraReadAnswer(bytes, std::move(parse));
}

QString tovraSignedInUser(TovraBackend &backend)
{
    const std::optional<TovraSession> &session = backend.currentSession();
    if (!session)
        throw AuthError(u"Auth session missing!"_s);
    return session->userId();
}

QCoro::Task<QJsonObject> tovraListDigest(TovraBackend &backend)
{
    const QJsonValue answer = co_await backend.rpc(u"tovra_workspace_digest"_s);
    if (!answer.isObject())
        throw FormatError(u"Unexpected answer: the lists' digest is not a JSON object"_s);
    co_return answer.toObject();
}

quint64 tovraNewLinesVersion()
{
    static std::atomic<quint64> last{ 0 };
    return ++last;
}

QCoro::Task<> tovraReadList(
    TovraBackend &backend, TovraWorkspace &workspace, TovraWorkspaceList list, QString uid)
{
    switch (list) {
    case TovraWorkspaceList::Entities:
        workspace.entities = co_await sortedRecords<TovraEntityRecord>(backend, u"code"_s);
        break;
    case TovraWorkspaceList::FactoryScope:
        workspace.factoryIds = co_await factoryScope(backend, uid, workspace.entities);
        break;
    case TovraWorkspaceList::Customers:
        workspace.customers = co_await sortedRecords<TovraCustomerRecord>(backend, u"customer_name"_s);
        break;
    case TovraWorkspaceList::People:
        workspace.people = co_await sortedRecords<TovraPersonRecord>(backend, u"short_name"_s);
        break;
    case TovraWorkspaceList::Projects:
        workspace.projects = co_await sortedRecords<TovraProjectRecord>(backend, u"created_at"_s);
        break;
    case TovraWorkspaceList::ProjectScope:
        workspace.projectIds = co_await projectScope(backend, uid, workspace.projects);
        break;
    case TovraWorkspaceList::Orders: {
        workspace.ordersReadAt = QDeadlineTimer::current().deadline();
        // Read from the answer's bytes, so the lengths of the lines keep the form they were
        // stored in (120.0, not 120).
        TovraOrderRows orders = co_await allOrders(backend, recordsQuery<TovraOrderRecord>());
        workspace.orders = std::move(orders.orders);
        workspace.orderLines = std::move(orders.lines);
        workspace.orderLinesVersion = tovraNewLinesVersion();
        break;
    }
    case TovraWorkspaceList::OrderProjects:
        workspace.orderProjects = co_await orderProjects(backend);
        break;
    }
}

QCoro::Task<TovraOrderRows> tovraOrderById(TovraBackend &backend, QString id)
{
    TovraSelect select = recordsQuery<TovraOrderRecord>();
    select.eq(u"id"_s, id);
    QByteArray body = co_await backend.selectBody(std::move(select));
    const qsizetype bytes = body.size();
    auto parse = [body = std::move(body)] { return tovraOrderRows(body); };
    co_return co_await tovraReadAnswer(bytes, std::move(parse));
}
