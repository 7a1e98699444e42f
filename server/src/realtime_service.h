#pragma once

#include "caller.h"
#include "gateway_settings.h"
#include "pg_connection.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QWebSocket>

#include <memory>

class QSocketNotifier;
class QTcpSocket;
class QTimer;

// /realtime/v1/websocket with the Phoenix 1.0.0 JSON frames: channel joins for
// postgres_changes, heartbeats, token updates, leave. Row changes arrive as NOTIFY ids from the
// capture trigger; each change is read once and pushed to the channels whose caller may
// select the row.
//
// The listening connection runs LISTEN and nothing else: a statement run on it while a NOTIFY
// arrives has libpq read the notification into its own queue along with the statement's
// result, the socket never turns readable for it, and the change waits unannounced until a
// later one comes. Change reads, access checks and the cleanup run on a connection of their own.
class RealtimeService : public QObject
{
    Q_OBJECT
public:
    explicit RealtimeService(const GatewaySettings &settings, QObject *parent = nullptr);
    ~RealtimeService() override;
    // Called on the service's thread.
    bool start(QString *error);
    // Called on the thread the socket was accepted on: the service takes the socket and the
    // connection under it (which the socket does not own) over to its own.
    void adopt(std::unique_ptr<QWebSocket> socket, QTcpSocket *connection);

private:
    struct Binding
    {
        QString event;
        QString schema;
        QString table;
        QString filterColumn; // empty without a filter
        QString filterValue;
        qint64 id = 0;
    };
    struct Channel
    {
        QString topic;
        QString joinRef;
        Caller caller;
        qint64 expiresAt = 0; // 0: the anonymous key, which does not expire
        QList<Binding> bindings;
        // The change feed is attached a while after the join reply, as on the hosted service:
        // changes committed before then are not delivered.
        bool attached = false;
    };
    struct Client
    {
        std::unique_ptr<QWebSocket> socket;
        QHash<QString, Channel> channels;
        qint64 lastSeen = 0;
    };

    void onFrame(Client *client, const QString &text);
    void join(Client *client, const QString &topic, const QJsonValue &ref, const QJsonValue &joinRef,
        const QJsonObject &payload);
    void updateToken(Client *client, Channel &channel, const QString &token);
    void closeChannel(Client *client, const QString &topic, const QString &reason);
    void reply(Client *client, const QString &topic, const QJsonValue &ref, const QString &status,
        const QJsonObject &response);
    void push(Client *client, const QString &topic, const QString &event, const QJsonObject &payload,
        const QJsonValue &ref = QJsonValue::Null);
    void systemMessage(Client *client, const Channel &channel, const QString &status, const QString &message);
    // Checks a join or access_token; on success fills caller and expiry, else gives the refusal.
    QString authorize(const QString &token, Caller *caller, qint64 *expiresAt) const;
    QString subscriptionProblem(const Channel &channel);
    void readNotifications();
    bool listen(QString *error);
    void listenAgain();
    void deliver(qint64 changeId);
    bool maySee(const Caller &caller, const QString &changeType, const QString &table,
        const QJsonObject &rowKey, const QJsonObject &columnTypes);
    void tick();
    // The client of a socket handed over, registered at its first use.
    Client *clientOf(QWebSocket *socket);
    void dropClient(QWebSocket *socket);

    const GatewaySettings &_settings;
    PgConnection _db;
    PgConnection _listener;
    QSocketNotifier *_notifier = nullptr;
    QTimer *_timer = nullptr;
    qint64 _lastCleanup = 0;
    QList<Client *> _clients;
};
