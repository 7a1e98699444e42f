#include "tovra_workspace.h"

#include "tovra_account_statement.h"
#include "tovra_backend.h"
#include "tovra_errors.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <vector>

using namespace Qt::StringLiterals;

void tovraSortNewestFirst(TovraOrderRecords &orders)
{
    // Times of one offset compare as text: the service writes them alike, with the fraction's
    // trailing zeros dropped, and '+' sorts before '.' and the digits. Orders of several offsets
    // (a database in a time zone with summer time) are compared as instants.
    const auto offset = [](const QString &time) { return time.right(6); };
    const QString first = orders.isEmpty() ? QString() : offset(orders.first().createdAt);
    const bool oneOffset = std::all_of(orders.cbegin(), orders.cend(),
        [&](const TovraOrderRecord &order) { return offset(order.createdAt) == first; });
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(std::size_t(orders.size()));
    for (qsizetype i = 0; i < orders.size(); ++i) {
        const qint64 instant = oneOffset
            ? 0
            : QDateTime::fromString(orders[i].createdAt, Qt::ISODateWithMs).toMSecsSinceEpoch();
        keys.emplace_back(instant, i);
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const TovraOrderRecord &x = orders[a.second];
        const TovraOrderRecord &y = orders[b.second];
        if (oneOffset ? x.createdAt != y.createdAt : a.first != b.first)
            return oneOffset ? x.createdAt > y.createdAt : a.first > b.first;
        return x.id > y.id;
    });
    TovraOrderRecords sorted;
    sorted.reserve(orders.size());
    for (const auto &[instant, index] : keys)
        sorted.append(std::move(orders[index]));
    orders = std::move(sorted);
}

TovraRows tovraMapped(const QJsonValue &result)
{
    if (!result.isArray())
        throw FormatError(u"Unexpected answer: not a list of rows"_s);
    TovraRows rows;
    const QJsonArray list = result.toArray();
    rows.reserve(list.size());
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            throw FormatError(u"Unexpected answer: a row is not a JSON object"_s);
        rows.append(element.toObject());
    }
    return rows;
}

void tovraPlaceOrder(TovraOrderRecords &orders, TovraOrderRecord order)
{
    orders.removeIf([&](const TovraOrderRecord &held) { return held.id == order.id; });
    // The order of a full load (tovraSortNewestFirst): while every time has the new one's offset,
    // the times compare as text and the place is found by halving; otherwise the list is sorted
    // again as a load sorts it.
    const auto offset = [](const QString &time) { return QStringView(time).right(6); };
    const QStringView own = offset(order.createdAt);
    const bool oneOffset = std::all_of(orders.cbegin(), orders.cend(),
        [&](const TovraOrderRecord &held) { return offset(held.createdAt) == own; });
    if (!oneOffset) {
        orders.append(std::move(order));
        tovraSortNewestFirst(orders);
        return;
    }
    const auto after = std::partition_point(orders.begin(), orders.end(), [&](const TovraOrderRecord &held) {
        return held.createdAt != order.createdAt ? held.createdAt > order.createdAt : held.id > order.id;
    });
    orders.insert(after, std::move(order));
}

TovraWorkspace tovraKeepUnchanged(TovraWorkspace loaded, const TovraWorkspace &held)
{
    const auto keep = [](auto &list, const auto &kept) {
        if (list == kept)
            list = kept;
    };
    keep(loaded.entities, held.entities);
    keep(loaded.people, held.people);
    keep(loaded.customers, held.customers);
    keep(loaded.projects, held.projects);
    keep(loaded.orderProjects, held.orderProjects);
    keep(loaded.orders, held.orders);
    keep(loaded.ledgerRows, held.ledgerRows);
    if (loaded.orderLines == held.orderLines) {
        // The held lines, known by their version.
        loaded.orderLines = held.orderLines;
        if (held.orderLinesVersion != 0)
            loaded.orderLinesVersion = held.orderLinesVersion;
    }
    return loaded;
}

std::optional<TovraOrderChange> tovraOrderChangeOf(const QJsonObject &event)
{
    const QString type = event.value(u"type"_s).toString();
    const bool deleted = type == u"DELETE"_s;
    if (!deleted && type != u"INSERT"_s && type != u"UPDATE"_s)
        return std::nullopt;
    // A change the service could not check or send whole ("Error 413: Payload Too Large").
    const QJsonValue errors = event.value(u"errors"_s);
    if (!errors.isNull() && !errors.isUndefined() && !(errors.isArray() && errors.toArray().isEmpty()))
        return std::nullopt;
    const QJsonValue id = event.value(deleted ? u"old_record"_s : u"record"_s).toObject().value(u"id"_s);
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    return TovraOrderChange{ id.toString(), type == u"INSERT"_s, deleted };
}

void tovraNoteOrderChange(QList<TovraOrderChange> &pending, const TovraOrderChange &change)
{
    const auto held = std::find_if(
        pending.begin(), pending.end(), [&](const TovraOrderChange &noted) { return noted.id == change.id; });
    TovraOrderChange &noted
        = held != pending.end() ? *held : pending.emplaceBack(TovraOrderChange{ change.id });
    noted.inserted = noted.inserted || change.inserted;
    noted.deleted = change.deleted;
}

namespace {

const QString ordersTable = u"tovra_manufacturing_orders"_s;

TovraSelect query(const QString &table, const QString &columns)
{
    TovraSelect select;
    select.table = table;
    select.columns = columns;
    return select;
}

quint64 newLinesVersion()
{
    static std::atomic<quint64> last{ 0 };
    return ++last;
}

// An answer's rows.
TovraRows parsedRows(const QByteArray &body, const QString &table)
{
    return tovraMapped(tovraJsonList(body, table));
}

QCoro::Task<TovraRows> rows(TovraBackend &backend, TovraSelect select)
{
    const QString table = select.table;
    QByteArray body = co_await backend.selectBody(std::move(select));
    const qsizetype bytes = body.size();
    // Made before the co_await, as every lambda awaited here: GCC 12 destroys the captures of a
    // lambda written inside a co_await expression twice.
    auto parse = [body = std::move(body), table] { return parsedRows(body, table); };
    co_return co_await tovraReadAnswer(bytes, std::move(parse));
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

// The order of an id as a load reads it, lines kept as sent; none when row security hides it
// or it is gone.
QCoro::Task<TovraOrderRows> orderById(TovraBackend &backend, QString id)
{
    TovraSelect select = query(ordersTable, TovraOrderRecord::columns);
    select.eq(u"id"_s, id);
    QByteArray body = co_await backend.selectBody(std::move(select));
    const qsizetype bytes = body.size();
    auto parse = [body = std::move(body)] { return tovraOrderRows(body); };
    co_return co_await tovraReadAnswer(bytes, std::move(parse));
}

QCoro::Task<QJsonObject> listDigest(TovraBackend &backend)
{
    const QJsonValue answer = co_await backend.rpc(u"tovra_workspace_digest"_s);
    if (!answer.isObject())
        throw FormatError(u"Unexpected answer: the lists' digest is not a JSON object"_s);
    co_return answer.toObject();
}

// The text of a column, or none when it is null or missing.
std::optional<QString> columnText(const TovraRow &row, const QString &column)
{
    return tovraValueText(row.value(column));
}

QString signedInUser(TovraBackend &backend)
{
    // Copied now: a token refresh during the awaits that follow replaces the session object, and
    // the work belongs to the user it began for.
    const std::optional<TovraSession> &session = backend.currentSession();
    if (!session)
        throw AuthError(u"Auth session missing!"_s);
    return session->userId();
}

// The lists of the workspace, each read as a load reads it.
QCoro::Task<TovraEntityRecords> entities(TovraBackend &backend)
{
    co_return co_await allRecords<TovraEntityRecord>(
        backend, query(u"tovra_entities"_s, TovraEntityRecord::columns).order(u"code"_s).order(u"id"_s));
}

QCoro::Task<QStringList> factoryScope(TovraBackend &backend, QString uid, TovraEntityRecords entities)
{
    const TovraRows grants = co_await rows(
        backend, query(u"tovra_entity_user_access"_s, u"user_id,entity_id"_s).eq(u"user_id"_s, uid));
    co_return tovraFactoryIdsForUser(grants, entities, uid);
}

QCoro::Task<TovraCustomerRecords> customers(TovraBackend &backend)
{
    co_return co_await allRecords<TovraCustomerRecord>(backend,
        query(u"tovra_customers"_s, TovraCustomerRecord::columns).order(u"customer_name"_s).order(u"id"_s));
}

QCoro::Task<TovraPersonRecords> people(TovraBackend &backend)
{
    co_return co_await allRecords<TovraPersonRecord>(
        backend, query(u"tovra_people"_s, TovraPersonRecord::columns).order(u"short_name"_s).order(u"id"_s));
}

QCoro::Task<TovraProjectRecords> projects(TovraBackend &backend)
{
    co_return co_await allRecords<TovraProjectRecord>(backend,
        query(u"tovra_projects"_s, TovraProjectRecord::columns).order(u"created_at"_s).order(u"id"_s));
}

QCoro::Task<QStringList> projectScope(TovraBackend &backend, QString uid, TovraProjectRecords projects)
{
    const TovraRows grants = co_await rows(
        backend, query(u"tovra_project_user_access"_s, u"user_id,project_id"_s).eq(u"user_id"_s, uid));
    co_return tovraProjectIdsForUser(grants, projects, uid);
}

// A factory supervisor reads every order but no project; the projects of its orders are named
// by a procedure of their own (name and address only), 1,000 a call.
bool readsOrderProjects(const TovraRoleSet &roles)
{
    return roles.contains(u"factory_supervisor"_s) && !TovraRoles::accountsAdmin(roles)
        && !roles.contains(u"viewer"_s);
}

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

QCoro::Task<TovraWorkspace> tovraLoadWorkspace(TovraBackend &backend)
{
    const QString uid = signedInUser(backend);
    const QString email = backend.currentSession()->email();
    TovraWorkspace workspace;

    // First, so that whatever changes while the lists are read makes the digest differ from
    // the next one and the change is read then.
    workspace.digest = co_await listDigest(backend);
    const TovraRows roleRows
        = co_await rows(backend, query(u"tovra_access_roles"_s, u"user_id,role"_s).eq(u"user_id"_s, uid));
    workspace.displayName = email;
    const TovraRows linkRows = co_await rows(
        backend, query(u"tovra_user_links"_s, u"user_id,person_id,is_active"_s).eq(u"user_id"_s, uid));
    workspace.role = tovraRoleForUser(linkRows, roleRows, uid);
    workspace.roles = tovraRolesForUser(linkRows, roleRows, uid);
    // Row security shows a disabled account nothing, which reads like an account without a
    // role; the authentication service tells the two apart.
    if (!workspace.role && !co_await backend.verifyAccount())
        throw AuthError(u"Auth session missing!"_s);

    TovraRows activeLinks;
    for (const TovraRow &link : linkRows) {
        if (link.value(u"is_active"_s) == QJsonValue(true))
            activeLinks.append(link);
    }
    if (workspace.role && !activeLinks.isEmpty()) {
        const QString linkedPerson
            = tovraValueText(activeLinks.first().value(u"person_id"_s)).value_or(QString());
        TovraSelect personQuery = query(u"tovra_people"_s, u"id,short_name,person_code,wage_type"_s);
        personQuery.eq(u"id"_s, linkedPerson).limit = 1;
        const TovraRows people = co_await rows(backend, personQuery);
        if (!people.isEmpty()) {
            const TovraRow &person = people.first();
            workspace.displayName = columnText(person, u"short_name"_s);
            workspace.personCode = columnText(person, u"person_code"_s);
            workspace.personId = columnText(person, u"id"_s);
            workspace.wageType = columnText(person, u"wage_type"_s);
            const QString personId = workspace.personId.value_or(QString());
            try {
                TovraSelect rateQuery = query(u"tovra_person_pay_rates"_s, u"rate"_s);
                rateQuery.eq(u"person_id"_s, personId).limit = 1;
                const TovraRows rates = co_await rows(backend, rateQuery);
                if (!rates.isEmpty())
                    workspace.payRate = rates.first().value(u"rate"_s);
                for (qint64 offset = 0;; offset += tovraLedgerPage) {
                    TovraSelect page = query(u"tovra_person_ledger"_s, tovraLedgerColumns.toString());
                    page.eq(u"person_id"_s, personId)
                        .order(u"occurred_at"_s)
                        .order(u"id"_s)
                        .range(offset, tovraLedgerPage);
                    const TovraRows entries = co_await rows(backend, page);
                    workspace.ledgerRows += entries;
                    if (entries.size() < tovraLedgerPage)
                        break;
                }
            } catch (const std::exception &) {
                workspace.ledgerRows.clear();
                workspace.payRate.reset();
                workspace.statementStatus = u"statement_unavailable"_s;
            }
        }
    }

    if (workspace.role) {
        workspace.entities = co_await entities(backend);
        if (workspace.roles.contains(u"factory_supervisor"_s))
            workspace.factoryIds = co_await factoryScope(backend, uid, workspace.entities);
        if (TovraRoles::accountsAdmin(workspace.roles)) {
            workspace.customers = co_await customers(backend);
            workspace.people = co_await people(backend);
        }
        workspace.projects = co_await projects(backend);
        if (workspace.roles.contains(u"project_supervisor"_s))
            workspace.projectIds = co_await projectScope(backend, uid, workspace.projects);
        if (TovraRoles::canManageAttendance(workspace.roles)) {
            const TovraRows settings
                = co_await rows(backend, query(u"tovra_company_settings"_s, u"time_zone"_s).range(0, 1));
            if (!settings.isEmpty() && settings.first().value(u"time_zone"_s).isString())
                workspace.companyTimeZone = settings.first().value(u"time_zone"_s).toString();
        }
        workspace.ordersReadAt = QDeadlineTimer::current().deadline();
        // Read from the answer's bytes, so the lengths of the lines keep the form they were
        // stored in (120.0, not 120).
        TovraOrderRows orders = co_await allOrders(backend, query(ordersTable, TovraOrderRecord::columns));
        workspace.orders = std::move(orders.orders);
        workspace.orderLines = std::move(orders.lines);
        workspace.orderLinesVersion = newLinesVersion();
        if (readsOrderProjects(workspace.roles))
            workspace.orderProjects = co_await orderProjects(backend);
    }
    co_return workspace;
}

QCoro::Task<std::optional<TovraWorkspace>> tovraFollowOrderChanges(
    TovraBackend &backend, TovraWorkspace workspace, QList<TovraOrderChange> changes)
{
    const QString uid = signedInUser(backend);
    // An account without a role reads no orders, so it has nothing to follow.
    if (!workspace.role)
        co_return std::nullopt;
    const QJsonObject digest = co_await listDigest(backend);
    const auto changed
        = [&](const QString &list) { return digest.value(list) != workspace.digest.value(list); };
    // Who the account is and what it may see: everything a load reads depends on them. The
    // count of their writes moves also when a grant was given and taken away again, which may
    // have let a load read and keep the orders of that project meanwhile.
    for (const QString &access :
        { u"roles"_s, u"links"_s, u"entity_grants"_s, u"project_grants"_s, u"access_changes"_s }) {
        if (changed(access))
            co_return std::nullopt;
    }
    const TovraRoleSet &roles = workspace.roles;
    if (changed(u"entities"_s)) {
        workspace.entities = co_await entities(backend);
        if (roles.contains(u"factory_supervisor"_s))
            workspace.factoryIds = co_await factoryScope(backend, uid, workspace.entities);
    }
    if (TovraRoles::accountsAdmin(roles)) {
        if (changed(u"customers"_s))
            workspace.customers = co_await customers(backend);
        if (changed(u"people"_s))
            workspace.people = co_await people(backend);
    }
    if (changed(u"projects"_s)) {
        workspace.projects = co_await projects(backend);
        if (roles.contains(u"project_supervisor"_s))
            workspace.projectIds = co_await projectScope(backend, uid, workspace.projects);
    }
    if (readsOrderProjects(roles) && changed(u"order_projects"_s))
        workspace.orderProjects = co_await orderProjects(backend);

    // Each order as it is now, or none for one deleted or no longer shown.
    struct Read
    {
        TovraOrderChange change;
        std::optional<TovraOrderRecord> order;
        QByteArray lines;
    };
    QList<Read> reads;
    for (const TovraOrderChange &change : std::as_const(changes)) {
        Read read{ change, std::nullopt, {} };
        if (!change.deleted) {
            TovraOrderRows row = co_await orderById(backend, change.id);
            if (!row.orders.isEmpty() && row.orders.first().id == change.id) {
                read.order = std::move(row.orders.first());
                read.lines = row.lines.value(change.id);
            }
        }
        reads.append(std::move(read));
    }
    struct Orders
    {
        TovraOrderRecords orders;
        QHash<QString, QByteArray> lines;
        bool applied = true;
    };
    // Put in place on the workspace's thread when the orders are many: the lists are the
    // company's orders. The new list is made in one allocation beside the held one, which pages
    // still show meanwhile.
    const qsizetype heldOrders = workspace.orders.size();
    auto apply = [held = std::move(workspace.orders), lines = std::move(workspace.orderLines),
                     reads = std::move(reads)]() mutable {
        Orders result{ {}, std::move(lines) };
        QSet<QString> changedIds;
        for (const Read &read : std::as_const(reads)) {
            const QString &id = read.change.id;
            const auto sameId = [&](const TovraOrderRecord &order) { return order.id == id; };
            // An update of an order never held means announcements were missed.
            if (read.order && !read.change.inserted && !changedIds.contains(id)
                && std::none_of(held.cbegin(), held.cend(), sameId)) {
                result.applied = false;
                return result;
            }
            changedIds.insert(id);
        }
        result.orders.reserve(held.size() + reads.size());
        for (const TovraOrderRecord &order : std::as_const(held)) {
            if (!changedIds.contains(order.id))
                result.orders.append(order);
        }
        for (Read &read : reads) {
            if (!read.order) {
                result.orders.removeIf(
                    [&](const TovraOrderRecord &order) { return order.id == read.change.id; });
                result.lines.remove(read.change.id);
                continue;
            }
            result.lines.insert(read.change.id, read.lines);
            tovraPlaceOrder(result.orders, std::move(*read.order));
        }
        return result;
    };
    Orders followed = co_await tovraReadAnswer(heldOrders * tovraInlineOrderBytes, std::move(apply));
    if (!followed.applied)
        co_return std::nullopt;
    workspace.orders = std::move(followed.orders);
    workspace.orderLines = std::move(followed.lines);
    workspace.orderLinesSteppedFrom = std::exchange(workspace.orderLinesVersion, newLinesVersion());
    workspace.orderLinesStepped.clear();
    for (const TovraOrderChange &change : std::as_const(changes))
        workspace.orderLinesStepped.append(change.id);
    workspace.digest = digest;
    co_return workspace;
}
