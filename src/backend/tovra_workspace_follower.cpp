#include "tovra_workspace_follower.h"

#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_errors.h"
#include "tovra_realtime.h"

#include <QDeadlineTimer>
#include <QPointer>

using namespace Qt::StringLiterals;

TovraWorkspaceFollower::TovraWorkspaceFollower(TovraBackend &backend, QObject *parent)
    : QObject(parent), _backend(backend)
{ }

TovraWorkspaceFollower::~TovraWorkspaceFollower()
{
    if (_ordersChannel)
        _backend.removeChannel(_ordersChannel);
}

void TovraWorkspaceFollower::start()
{
    refresh();
    const auto &session = _backend.currentSession();
    _ordersChannel = _backend.channel(u"tovra_orders_live_"_s + (session ? session->userId() : QString()));
    _ordersChannel->onPostgresChanges(u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s,
        [this](const QJsonObject &change) { ordersChanged(change); });
    connect(_ordersChannel, &TovraRealtimeChannel::live, this, &TovraWorkspaceFollower::feedAttached);
    // What link() says follows the socket and the channel.
    for (auto signal : { &TovraRealtimeChannel::subscribed, &TovraRealtimeChannel::closed })
        connect(_ordersChannel, signal, this, &TovraWorkspaceFollower::linkChanged);
    connect(_ordersChannel, &TovraRealtimeChannel::channelError, this, &TovraWorkspaceFollower::linkChanged);
    connect(_backend.realtime(), &TovraRealtime::connected, this, &TovraWorkspaceFollower::linkChanged);
    connect(_backend.realtime(), &TovraRealtime::disconnected, this, &TovraWorkspaceFollower::linkChanged);
    _ordersChannel->subscribe();
}

void TovraWorkspaceFollower::feedAttached()
{
    _feedAttachedAt = QDeadlineTimer::current().deadline();
    // A load still running may have read the orders before the feed was there: it is followed
    // by one more.
    if (refreshing())
        _catchUpAfterLoad = true;
    else if (_workspace.role && _workspace.ordersReadAt < _feedAttachedAt)
        refresh(true);
    Q_EMIT linkChanged();
}

void TovraWorkspaceFollower::ordersChanged(const QJsonObject &event)
{
    const std::optional<TovraOrderChange> change = tovraOrderChangeOf(event);
    if (!change) {
        refresh(true);
        return;
    }
    _lastAnnouncedOrder = change->id;
    tovraNoteOrderChange(_orderChanges, *change);
    _followNoted();
}

QCoro::Task<> TovraWorkspaceFollower::followOrder(QString id, bool inserted)
{
    tovraNoteOrderChange(_orderChanges, TovraOrderChange{ std::move(id), inserted, false });
    co_await _followNoted();
}

QCoro::Task<> TovraWorkspaceFollower::_followNoted()
{
    // A load or step running now may have read the order before the change: the change is
    // followed once it ends.
    if (refreshing())
        co_return;
    _setState(_fullLoadDue ? State::Loading : State::Stepping);
    co_await _follow(false);
}

QCoro::Task<> TovraWorkspaceFollower::refresh(bool silent)
{
    if (refreshing()) {
        _reloadAgain = true;
        co_return;
    }
    _setState(State::Loading);
    if (!silent) {
        _loading = true;
        Q_EMIT loadStarted();
    }
    co_await _follow(true);
}

void TovraWorkspaceFollower::_setState(State state)
{
    if (std::exchange(_state, state) != state)
        Q_EMIT stateChanged(state);
}

QCoro::Task<> TovraWorkspaceFollower::_follow(bool full)
{
    for (;;) {
        if (full || _fullLoadDue) {
            _setState(State::Loading);
            // What was announced before the load is read by it.
            _orderChanges.clear();
            // Not const: what it holds is moved on, never copied (a copy left here would free a
            // company's orders on this thread).
            auto loaded = co_await tovraAwait(this, tovraLoadWorkspace(_backend));
            if (!loaded)
                co_return; // gone meanwhile: nothing is stored
            _trimDue = true;
            if (loaded.failed()) {
                _storeFailure(loaded.failure, loaded.failureText);
            } else {
                auto keep = [loaded = std::move(*loaded.value), held = _workspace]() mutable {
                    return tovraKeepUnchanged(std::move(loaded), held);
                };
                auto kept = co_await tovraAwait(this, tovraOffThread(std::move(keep)));
                if (!kept)
                    co_return;
                _store(std::move(*kept.value));
                _fullLoadDue = false;
                ++_fullLoads;
            }
        } else {
            _setState(State::Stepping);
            const QList<TovraOrderChange> changes = std::exchange(_orderChanges, {});
            auto stepped = co_await tovraAwait(this, tovraFollowOrderChanges(_backend, _workspace, changes));
            if (!stepped)
                co_return;
            if (stepped.failed() || !*stepped.value) {
                // Never a wrong list: what the step could not apply, a full load reads.
                full = true;
                continue;
            }
            _store(std::move(**stepped.value));
            ++_orderSteps;
        }
        const bool catchUp = std::exchange(_catchUpAfterLoad, false) && _workspace.role
            && _workspace.ordersReadAt < _feedAttachedAt;
        full = std::exchange(_reloadAgain, false) || catchUp;
        if (!full && _orderChanges.isEmpty())
            break;
        // Shown now; what follows runs silently behind it.
        if (!_workspaceStored())
            co_return;
    }
    _setState(State::Idle);
    _workspaceStored();
}

void TovraWorkspaceFollower::_store(TovraWorkspace workspace)
{
    // Let go of once the receivers were told of the new one, so that nothing shown holds its
    // lists then.
    _previous = std::exchange(_workspace, std::move(workspace));
    _error.reset();
    _offline = false;
    _loading = false;
    _lastLoadedAt = QDateTime::currentDateTime();
}

void TovraWorkspaceFollower::_storeFailure(const std::exception_ptr &failure, const QString &text)
{
    // The last good workspace stays: a load that failed says nothing about the company's data,
    // and an emptied workspace would read as an account without access. Before any good load
    // there is nothing to keep. Changes announced from now on are followed by a full load: what
    // was missed meanwhile is not known.
    _fullLoadDue = true;
    _error = text;
    _offline = tovraConnectionFailure(failure);
    _loading = false;
}

bool TovraWorkspaceFollower::_workspaceStored()
{
    const QPointer<TovraWorkspaceFollower> alive(this);
    Q_EMIT workspaceStored();
    if (!alive)
        return false;
    tovraReleaseOffThread(std::exchange(_previous, {}));
    if (std::exchange(_trimDue, false))
        tovraTrimOffThread();
    return true;
}

TovraWorkspaceFollower::Link TovraWorkspaceFollower::link() const
{
    if (_offline)
        return Link::Offline;
    const TovraRealtime *realtime = _backend.realtime();
    if (!_ordersChannel || !realtime)
        return Link::Joining;
    if (!realtime->isConnected())
        return _ordersChannel->everJoined() ? Link::Reconnecting : Link::Joining;
    return _ordersChannel->state() == TovraRealtimeChannel::State::Joined && _ordersChannel->feedAttached()
        ? Link::Live
        : Link::Joining;
}
