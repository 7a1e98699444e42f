#include "tovra_workspace_step.h"

#include "tovra_workspace.h"
#include "tovra_workspace_plan.h"
#include "tovra_workspace_reads.h"
#include "tovra_workspace_thread.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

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

QCoro::Task<std::optional<TovraWorkspace>> tovraFollowOrderChanges(
    TovraBackend &backend, TovraWorkspace workspace, QList<TovraOrderChange> changes)
{
    const QString uid = tovraSignedInUser(backend);
    // An account without a role reads no orders, so it has nothing to follow.
    if (!workspace.role)
        co_return std::nullopt;
    const QJsonObject digest = co_await tovraListDigest(backend);
    const auto changed
        = [&](QLatin1StringView list) { return digest.value(list) != workspace.digest.value(list); };
    // Who the account is and what it may see: everything a load reads depends on them. The
    // count of their writes moves also when a grant was given and taken away again, which may
    // have let a load read and keep the orders of that project meanwhile.
    if (std::any_of(tovraWorkspaceAccessDigests.cbegin(), tovraWorkspaceAccessDigests.cend(), changed))
        co_return std::nullopt;
    // The lists a load reads, each again where its digest moved.
    for (const TovraListRead &list : tovraWorkspaceReads(workspace.roles)) {
        if (!list.digestKey.isEmpty() && changed(list.digestKey))
            co_await tovraReadList(backend, workspace, list.list, uid);
    }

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
            TovraOrderRows row = co_await tovraOrderById(backend, change.id);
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
    workspace.orderLinesSteppedFrom = std::exchange(workspace.orderLinesVersion, tovraNewLinesVersion());
    workspace.orderLinesStepped.clear();
    for (const TovraOrderChange &change : std::as_const(changes))
        workspace.orderLinesStepped.append(change.id);
    workspace.digest = digest;
    co_return workspace;
}
