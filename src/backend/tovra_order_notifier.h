#pragma once

#include "tovra_order_notices.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class TovraBackend;
class TovraWorkspaceFollower;

// Tells of the changes of orders that concern the signed-in account, as its workspace follower
// stores them: a new order for a factory supervisor, and for the order's sender and project
// supervisors its acceptance, each load sent and each load received, read from the order's
// history. What the first load finds, and what the account did itself, is never told; each
// change is told once, by its key, however often announcements, reconnects and catch-up loads
// bring it again. It shows nothing: the home shell shows what it tells.
class TovraOrderNotifier : public QObject
{
    Q_OBJECT

public:
    TovraOrderNotifier(TovraBackend &backend, TovraWorkspaceFollower &follower, QObject *parent = nullptr);

    // Whether the history read after the first load has found where it starts.
    bool started() const { return _eventsAfter.has_value(); }
    // How many changes were told.
    int told() const { return _told.size(); }

Q_SIGNALS:
    void notice(const TovraOrderNotice &notice);

private:
    void _workspaceStored();
    // The newest history row there is at sign-in: only rows after it are told.
    QCoro::Task<> _readStart();
    // Reads the history of the orders queued, one order at a time, one read running at once.
    QCoro::Task<> _readEvents();
    void _tell(const TovraOrderNotice &change);

    TovraBackend &_backend;
    TovraWorkspaceFollower &_follower;
    QString _userId;
    bool _baseline = false;
    // The order list last looked at; a store that kept it unchanged shares it.
    const TovraOrderRecord *_ordersSeen = nullptr;
    QHash<QString, size_t> _states; // by order id, tovraOrderNoticeState
    std::optional<QString> _eventsAfter;
    bool _startRunning = false;
    QStringList _eventOrders;
    bool _reading = false;
    QSet<QString> _told;
};
