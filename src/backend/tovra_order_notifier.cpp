#include "tovra_order_notifier.h"

#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_workspace_follower.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QString eventsTable = u"tovra_order_events"_s;

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return {};
}

} // namespace

TovraOrderNotifier::TovraOrderNotifier(
    TovraBackend &backend, TovraWorkspaceFollower &follower, QObject *parent)
    : QObject(parent), _backend(backend), _follower(follower)
{
    if (const auto &session = _backend.currentSession())
        _userId = session->userId();
    connect(
        &_follower, &TovraWorkspaceFollower::workspaceStored, this, &TovraOrderNotifier::_workspaceStored);
    // Asked beside the first load: a row made after this answer belongs to an order change the
    // follower announces after it, whose order then looks changed.
    _readStart();
}

QCoro::Task<> TovraOrderNotifier::_readStart()
{
    TovraSelect newest{ eventsTable, u"id"_s };
    newest.order(u"id"_s, TovraOrder::Descending).range(0, 1);
    // Until the start is known no history is read; a failure is tried again at the next store.
    _startRunning = true;
    const auto rows = co_await tovraAwait(this, _backend.select(newest));
    if (!rows)
        co_return;
    _startRunning = false;
    if (rows.failed())
        co_return;
    _eventsAfter = rows.value->isEmpty() ? u"0"_s : textOf(rows.value->first().toObject().value(u"id"_s));
    _readEvents();
}

void TovraOrderNotifier::_workspaceStored()
{
    const TovraWorkspace &workspace = _follower.workspace();
    if (!workspace.role || !_follower.loadedOnce())
        return;
    if (!_eventsAfter && !_startRunning)
        _readStart();
    if (_baseline && workspace.orders.constData() == _ordersSeen)
        return;
    _ordersSeen = workspace.orders.constData();

    QHash<QString, size_t> states;
    states.reserve(workspace.orders.size());
    const bool first = !std::exchange(_baseline, true);
    if (!first) {
        for (const TovraOrderNotice &notice :
            tovraNewOrderNotices(_states, workspace.orders, _userId, workspace.roles, workspace.factoryIds))
            _tell(notice);
    }
    for (const TovraOrderRecord &order : workspace.orders) {
        const size_t state = tovraOrderNoticeState(order);
        const auto seen = _states.constFind(order.id);
        // Only an accepted order has a way to the site; a change of one the account follows may
        // be a move another account made.
        if (!first && order.stage != u"pending"_s && (seen == _states.cend() || *seen != state)
            && tovraFollowsOrderGoods(order, _userId, workspace.roles, workspace.projectIds)
            && !_eventOrders.contains(order.id))
            _eventOrders.append(order.id);
        states.insert(order.id, state);
    }
    _states = std::move(states);
    if (!_eventOrders.isEmpty())
        _readEvents();
}

QCoro::Task<> TovraOrderNotifier::_readEvents()
{
    if (_reading || !_eventsAfter)
        co_return;
    _reading = true;
    while (!_eventOrders.isEmpty()) {
        const QString orderId = _eventOrders.takeFirst();
        TovraSelect read{ eventsTable, u"id,order_id,kind,by_account"_s };
        read.eq(u"order_id"_s, orderId).order(u"id"_s);
        read.after = qMakePair(u"id"_s, *_eventsAfter);
        const auto rows = co_await tovraAwait(this, _backend.select(read));
        if (!rows)
            co_return;
        if (rows.failed()) {
            // Read again when the order is next seen changed; what was told stays told.
            _states.remove(orderId);
            continue;
        }
        QList<TovraOrderEventRow> events;
        for (const QJsonValue &value : std::as_const(*rows.value)) {
            const QJsonObject row = value.toObject();
            events.append({ textOf(row.value(u"id"_s)), textOf(row.value(u"order_id"_s)),
                textOf(row.value(u"kind"_s)), textOf(row.value(u"by_account"_s)) });
        }
        for (const TovraOrderNotice &notice : tovraEventNotices(events, _userId))
            _tell(notice);
    }
    _reading = false;
}

void TovraOrderNotifier::_tell(const TovraOrderNotice &change)
{
    if (_told.contains(change.key))
        return;
    _told.insert(change.key);
    Q_EMIT notice(change);
}
