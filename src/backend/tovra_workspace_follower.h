#pragma once

#include "tovra_workspace.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

class TovraBackend;
class TovraRealtimeChannel;

// The workspace of the signed-in account, loaded and kept live: the first load, the reloads
// asked for, and the changes of orders the realtime channel announces, each followed by a step
// that reads those orders by id, or by a full load where a step cannot follow. One load or step
// runs at a time; what is asked for meanwhile is merged into what runs after it, never queued.
// It shows nothing: the home shell shows what it stores, when it says so.
class TovraWorkspaceFollower : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle, // nothing runs; the workspace is the one stored last
        Loading, // a full load reads every list
        Stepping, // a step reads the orders announced changed, and the lists whose digest moved
    };
    Q_ENUM(State)
    // What can be said of the connection.
    enum class Link { Live, Joining, Reconnecting, Offline };
    Q_ENUM(Link)

    explicit TovraWorkspaceFollower(TovraBackend &backend, QObject *parent = nullptr);
    // Not waited for: the leave goes out and the channel is forgotten at once.
    ~TovraWorkspaceFollower() override;

    // Starts the first load and joins the orders' channel of the signed-in user.
    void start();

    // Reloads the whole workspace; never fails towards the caller (a failure is kept in
    // error()). A call while a load or step runs cannot know what that one read before it: it
    // is followed by exactly one more full load, however many calls came. A load that is not
    // silent is one the user waits for (loading() until it is stored). A failed load keeps the
    // last good workspace.
    QCoro::Task<> refresh(bool silent = false);
    // Follows an order this window put in (`inserted`) or changed itself, as the channel's
    // announcement of it is followed: read by id in a step, after the load or step running now,
    // and by a full load whenever a step cannot be applied. Resolves once it was followed, or at
    // once when a load or step runs (it takes the order up when it ends).
    QCoro::Task<> followOrder(QString id, bool inserted);
    // A change of the order table arrived on the channel (its data object). The orders it names
    // are read by id and put in place; one that names no order brings a full load.
    void ordersChanged(const QJsonObject &event = {});
    // The service attached the orders' change feed (after every join). Changes committed before
    // (after the first join, and while the channel was lost) were never announced: unless the
    // workspace read the orders since, a silent load catches up.
    void feedAttached();

    State state() const { return _state; }
    // Whether a load or a step runs.
    bool refreshing() const { return _state != State::Idle; }
    // Whether a load the user waits for runs: the first, or one not silent.
    bool loading() const { return _loading; }
    const TovraWorkspace &workspace() const { return _workspace; }
    // The text of the last load's failure, none once a load succeeded.
    const std::optional<QString> &error() const { return _error; }
    // Whether any load has succeeded, and when the last one did (this computer's clock).
    bool loadedOnce() const { return _lastLoadedAt.isValid(); }
    QDateTime lastLoadedAt() const { return _lastLoadedAt; }
    // How many full loads and how many steps following changed orders have been stored.
    int fullLoads() const { return _fullLoads; }
    int orderSteps() const { return _orderSteps; }
    // The order the channel's last change of an order named. It names them in the order they
    // were committed, so once it named an order, every change before that one has been announced.
    const QString &lastAnnouncedOrder() const { return _lastAnnouncedOrder; }
    TovraRealtimeChannel *ordersChannel() const { return _ordersChannel; }
    Link link() const;

Q_SIGNALS:
    void stateChanged(TovraWorkspaceFollower::State state);
    // A load the user waits for began.
    void loadStarted();
    // After every store of the workspace, or of a load's failure. What the workspace replaced is
    // let go of once the receivers returned, so that nothing shown holds its lists then.
    void workspaceStored();
    // link() may have changed.
    void linkChanged();

private:
    void _setState(State state);
    // Runs full loads and steps that follow changed orders, one at a time, until none is due.
    QCoro::Task<> _follow(bool full);
    // Follows the order changes noted, unless a load or step runs, which takes them up.
    QCoro::Task<> _followNoted();
    void _store(TovraWorkspace workspace);
    void _storeFailure(const std::exception_ptr &failure, const QString &text);
    // Tells of the store; false when a receiver ended this follower.
    bool _workspaceStored();

    TovraBackend &_backend;
    State _state = State::Idle;
    bool _loading = true;
    qint64 _feedAttachedAt = 0; // when the orders' change feed was last attached (QDeadlineTimer ms)
    bool _catchUpAfterLoad = false;
    bool _reloadAgain = false; // asked for while a load ran: one more load follows it
    // Only a full load gives the right lists: before the first, after a failure, and when a
    // step could not be applied.
    bool _fullLoadDue = true;
    // Orders announced changed and not read since, in the order they were first named.
    QList<TovraOrderChange> _orderChanges;
    int _fullLoads = 0;
    int _orderSteps = 0;
    QString _lastAnnouncedOrder;
    std::optional<QString> _error;
    bool _offline = false; // the last load got no answer it could use
    QDateTime _lastLoadedAt;
    // Everything a load replaces in one step, and what it replaced until the receivers of
    // workspaceStored returned.
    TovraWorkspace _workspace;
    TovraWorkspace _previous;
    // A full load ran: what its reading freed is given back once the workspace was shown.
    bool _trimDue = false;
    TovraRealtimeChannel *_ordersChannel = nullptr;
};
