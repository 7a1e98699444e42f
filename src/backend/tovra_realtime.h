#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TovraRealtime;

// One named channel of the realtime service, listening for database changes. Join, rejoin
// after a dropped socket or a channel the service ended, and token updates are handled by
// TovraRealtime. A subscribed channel stays subscribed until it is removed.
class TovraRealtimeChannel : public QObject
{
    Q_OBJECT

public:
    enum class State { Closed, Joining, Joined, Errored, Leaving };
    using Listener = std::function<void(const QJsonObject &change)>;

    // event is "*", "INSERT", "UPDATE" or "DELETE". Each matching change calls listener once
    // with the change's data (schema, table, commit_timestamp, type, record, old_record, ...).
    TovraRealtimeChannel &onPostgresChanges(
        const QString &event, const QString &schema, const QString &table, Listener listener);
    void subscribe();

    QString name() const { return _name; }
    QString topic() const { return u"realtime:" + _name; }
    State state() const { return _state; }
    // The service attached the change feed of the current join (live() was sent for it).
    bool feedAttached() const { return _liveSinceJoin; }
    bool everJoined() const { return _everJoined; }

Q_SIGNALS:
    void subscribed(); // the service accepted the join (each time it does)
    // The service attached the change feed after a join ("Subscribed to PostgreSQL"). It comes a
    // while after the join's reply, and changes committed before it were not delivered: whoever
    // keeps data the changes would refresh should read it again unless it read it after this.
    void live();
    // Joined again after the channel was lost (the service ended it, or the socket dropped).
    // Changes made in between were never delivered: whoever keeps data the changes would have
    // refreshed should reload it once.
    void rejoined();
    void channelError(const QString &reason);
    void closed(); // ended by the service; it is joined again with the current token

private:
    friend class TovraRealtime;
    TovraRealtimeChannel(TovraRealtime *realtime, QString name);

    struct Binding
    {
        QString event;
        QString schema;
        QString table;
        Listener listener;
        std::optional<qint64> id;
    };

    void _setState(State state);
    // Joins again after the next pause of the back-off, unless the socket's reconnect does it.
    void _scheduleRejoin();

    TovraRealtime *_realtime;
    QString _name;
    State _state = State::Closed;
    bool _wanted = false; // subscribed by the application and not removed
    bool _everJoined = false;
    bool _liveSinceJoin = false; // the feed of the current join was announced
    int _rejoinAttempt = 0;
    QString _joinRef;
    std::vector<Binding> _bindings;
    QTimer _joinTimeout;
    QTimer _rejoin;
};

// The realtime socket (Phoenix channels, JSON frames of protocol 1.0.0): heartbeats, reconnect
// with back-off, rejoin of every subscribed channel, access-token updates.
class TovraRealtime : public QObject
{
    Q_OBJECT

public:
    TovraRealtime(const QUrl &backendUrl, QString clientKey, QObject *parent = nullptr);
    ~TovraRealtime() override;

    TovraRealtimeChannel *channel(const QString &name);
    // Leaves the channel (without waiting for the answer) and forgets it.
    void removeChannel(TovraRealtimeChannel *channel);
    const std::vector<std::unique_ptr<TovraRealtimeChannel>> &channels() const { return _channels; }

    // The token joins carry: the user's access token, or none for the client key.
    void setAccessToken(const std::optional<QString> &token);
    bool isConnected() const { return _socket.state() == QAbstractSocket::ConnectedState; }

    // Reconnect delays: 1 s, 2 s, 4 s, 8 s, then 10 s.
    static int reconnectDelayMs(int attempt);

Q_SIGNALS:
    void connected();
    void disconnected();

private:
    friend class TovraRealtimeChannel;

    void _ensureConnected();
    void _onConnected();
    void _onDisconnected();
    void _onMessage(const QString &text);
    void _sendHeartbeat();
    void _join(TovraRealtimeChannel *channel);
    QString _push(
        const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef = {});
    QString _token() const;
    bool _anyWanted() const; // some channel is subscribed by the application
    TovraRealtimeChannel *_byTopic(const QString &topic) const;

    QUrl _socketUrl;
    QString _clientKey;
    std::optional<QString> _accessToken;
    QWebSocket _socket;
    QTimer _heartbeat;
    QTimer _reconnect;
    int _attempt = 0;
    qint64 _ref = 0;
    QString _pendingHeartbeat;
    bool _closing = false;
    std::vector<std::unique_ptr<TovraRealtimeChannel>> _channels;
};
