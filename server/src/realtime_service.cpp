/*
 * Serves database changes to WebSocket clients as Phoenix-style channel messages. adopt() takes a
 * socket over from another thread, onFrame() handles its messages, and join() turns a request into
 * a Channel with bindings and a Caller. A PostgreSQL notification brings a change id to
 * readNotifications(); deliver() loads the change, matches it with the attached channels and asks
 * maySee() before sending. One connection listens while a second runs the queries. A one-second
 * tick() repairs the listening connection, closes idle sockets and expired channels, and deletes
 * old changes.
 */
#include "realtime_service.h"

#include "jwt.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// Seconds without a text frame before tick() closes a socket. The test there is "greater than":
// last seen at 1000, a socket is kept at 1060 and closed at 1061.
constexpr qint64 idleSocketSeconds = 60;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A stable integer per subscription entry, as the hosted service derives one from the entry.
qint64 entryId(const QJsonObject &entry)
{
    // QJsonObject keeps its keys sorted, so entries with the same content give the same id in
    // whatever order the client wrote the keys.
    const QByteArray hash = QCryptographicHash::hash(compact(entry), QCryptographicHash::Sha1);
    // The quint8 casts keep a byte of 0x80 or more from being sign-extended over its neighbours.
    // Bytes 12 34 56 78 (hex) give 0x12345678; the mask keeps the low 27 bits, 0x2345678.
    const quint32 value = (quint32(quint8(hash[0])) << 24) | (quint32(quint8(hash[1])) << 16)
        | (quint32(quint8(hash[2])) << 8) | quint32(quint8(hash[3]));
    return qint64(value & 0x7ffffff);
}

// Gives a column value as the plain text a filter is compared with: a string loses its quotes, and
// the number 42 becomes 42. A column the row lacks gives an empty text.
QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // A JSON document needs an array or object at its top, so the value is wrapped and the
    // brackets are cut off again: true becomes [true], then true.
    if (value.isDouble() || value.isBool() || value.isNull())
        return QString::fromUtf8(
            QJsonDocument(QJsonArray{ value }).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
}

} // namespace

RealtimeService::RealtimeService(const GatewaySettings &settings, QObject *parent)
    : QObject(parent), _settings(settings), _db(settings.database), _listener(settings.database)
{ }

RealtimeService::~RealtimeService()
{
    for (Client *client : std::as_const(_clients))
        delete client;
}

// Call this on the thread the service lives on: the timer and the notifier become children of the
// service, and Qt wants parent and child on one thread.
bool RealtimeService::start(QString *error)
{
    if (!_db.connect(error) || !listen(error))
        return false;
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &RealtimeService::tick);
    _timer->start(1000);
    return true;
}

// Used at the start and again after a lost connection. On failure no notifier is made, and tick()
// takes a missing notifier as the sign to try again.
bool RealtimeService::listen(QString *error)
{
    if (!_listener.connect(error))
        return false;
    try {
        _listener.exec("listen local_realtime");
    } catch (const PgError &failure) {
        *error = u"cannot listen for changes: "_s + failure.message;
        return false;
    }
    _notifier = new QSocketNotifier(qintptr(_listener.socket()), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &RealtimeService::readNotifications);
    return true;
}

// The listening connection died with the database. Changes made until it listens again are
// never announced, so once it does, every socket is closed: the clients connect and join
// again, and reload what they show, as after any lost connection.
void RealtimeService::listenAgain()
{
    // The old notifier watches the descriptor of the dead connection, so it goes before listen()
    // makes one for the new connection.
    if (_notifier) {
        delete _notifier;
        _notifier = nullptr;
    }
    QString error;
    if (!listen(&error))
        return; // tried again on the next tick
    // A copy, because closing a socket can lead to dropClient(), which takes entries out of
    // _clients.
    const QList<Client *> clients = _clients;
    for (Client *client : clients)
        client->socket->close(QWebSocketProtocol::CloseCodeGoingAway, u"change feed restarted"_s);
}

// Runs on the thread that owns the socket, since Qt lets an object be moved away only from its own
// thread. A refused socket is closed, then destroyed with the unique_ptr on return.
void RealtimeService::adopt(std::unique_ptr<QWebSocket> socket, QTcpSocket *connection)
{
    const QUrlQuery query(socket->requestUrl());
    const QString path = socket->requestUrl().path();
    if (path != u"/realtime/v1/websocket"_s) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"unknown path"_s);
        return;
    }
    if (query.queryItemValue(u"apikey"_s, QUrl::FullyDecoded) != _settings.publishableKey) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"Invalid API key"_s);
        return;
    }
    // Connected before the move, so no frame is missed: one that arrives before the queued
    // registration below runs registers the client itself.
    QWebSocket *raw = socket.release();
    connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString &text) {
        if (Client *client = clientOf(raw))
            onFrame(client, text);
    });
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { dropClient(raw); });
    // Qt does not move an object that has a parent, so the connection is cut loose first. It and
    // the WebSocket on top of it must end up on the same thread.
    connection->setParent(nullptr);
    connection->moveToThread(thread());
    raw->moveToThread(thread());
    // Queued to the service's thread, where the client list is changed. The QPointer is null by
    // then if the socket was already dropped and deleted.
    QMetaObject::invokeMethod(this, [this, socket = QPointer<QWebSocket>(raw)] {
        if (socket)
            clientOf(socket);
    });
}

// Finds the client of a socket or registers it on first use; null means the socket had closed
// before that. The frame handler and adopt()'s queued call both come through here, so whichever
// runs first creates the one Client.
RealtimeService::Client *RealtimeService::clientOf(QWebSocket *socket)
{
    for (Client *client : std::as_const(_clients))
        if (client->socket.get() == socket)
            return client;
    // Gone before it was registered: its disconnected signal has come and gone.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->disconnect(this);
        socket->deleteLater();
        return nullptr;
    }
    auto *client = new Client;
    client->socket.reset(socket);
    // Idle time counts from registration; without this a socket that has sent nothing yet could be
    // closed on the next tick().
    client->lastSeen = QDateTime::currentSecsSinceEpoch();
    _clients.append(client);
    return client;
}

void RealtimeService::dropClient(QWebSocket *socket)
{
    const auto it = std::find_if(_clients.begin(), _clients.end(),
        [socket](const Client *client) { return client->socket.get() == socket; });
    socket->disconnect(this);
    if (it == _clients.end()) {
        socket->deleteLater();
        return;
    }
    Client *client = *it;
    _clients.erase(it);
    // The socket is taken out of the Client first: deleting the Client with it inside would
    // destroy the socket while its own disconnected signal is still being handled.
    client->socket.release()->deleteLater();
    delete client;
}

void RealtimeService::onFrame(Client *client, const QString &text)
{
    client->lastSeen = QDateTime::currentSecsSinceEpoch();
    // Broken JSON gives an empty object, so topic and event are empty and the frame is dropped
    // without a reply. It has still counted as a sign of life.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = frame.value(u"topic"_s).toString();
    const QString event = frame.value(u"event"_s).toString();
    const QJsonValue ref = frame.value(u"ref"_s);
    const QJsonObject payload = frame.value(u"payload"_s).toObject();
    if (topic.isEmpty() || event.isEmpty())
        return;

    // Heartbeats and joins come before the channel lookup because they need no joined channel;
    // other events are refused for a topic that was not joined.
    if (topic == u"phoenix"_s && event == u"heartbeat"_s) {
        reply(client, topic, ref, u"ok"_s, {});
        return;
    }
    if (event == u"phx_join"_s) {
        join(client, topic, ref, frame.value(u"join_ref"_s), payload);
        return;
    }
    auto channel = client->channels.find(topic);
    if (channel == client->channels.end()) {
        reply(client, topic, ref, u"error"_s, { { u"reason"_s, u"unmatched topic"_s } });
        return;
    }
    if (event == u"access_token"_s) {
        updateToken(client, *channel, payload.value(u"access_token"_s).toString());
    } else if (event == u"phx_leave"_s) {
        reply(client, topic, ref, u"ok"_s, {});
        closeChannel(client, topic, {});
    } else {
        reply(client, topic, ref, u"ok"_s, {});
    }
}

// Returns an empty string when the token is accepted, else the refusal text. Both outputs are
// reset first, so a refusal leaves a default Caller and an expiry of 0.
QString RealtimeService::authorize(const QString &token, Caller *caller, qint64 *expiresAt) const
{
    *caller = Caller();
    *expiresAt = 0;
    // Without a user token the channel keeps the default Caller, and the expiry of 0 tells tick()
    // not to close it for age.
    if (token.isEmpty() || token.startsWith(u"sb_"_s) || token == _settings.publishableKey)
        return {};
    // Realtime applies no clock skew: a token is usable until its exp.
    const Jwt::Inspection inspection = Jwt::inspect(token.toUtf8(), _settings.jwtSecret, 0);
    if (inspection.problem == Jwt::Problem::Expired)
        return u"InvalidJWTToken: Token has expired %1 seconds ago"_s.arg(inspection.secondsPastExpiry);
    if (inspection.problem != Jwt::Problem::None)
        return u"InvalidJWTToken: Invalid token"_s;
    const QString role = inspection.claims.value(u"role"_s).toString();
    // inspect() lets a token without exp pass, so it is demanded here; tick() needs it to end the
    // channel in time.
    if (role.isEmpty() || !inspection.claims.value(u"exp"_s).isDouble())
        return u"InvalidJWTToken: Fields `role` and `exp` are required in JWT"_s;
    if (!isApiRole(role))
        return u"InvalidJWTToken: Unknown role"_s;
    caller->role = role.toLatin1();
    caller->claims = inspection.claims;
    *expiresAt = qint64(inspection.claims.value(u"exp"_s).toDouble());
    return {};
}

// Token and filters are checked before anything is stored, so a refused join leaves an earlier
// channel of the same topic as it was. An accepted join is answered at once but receives changes
// only after the attach delay.
void RealtimeService::join(Client *client, const QString &topic, const QJsonValue &ref,
    const QJsonValue &joinRef, const QJsonObject &payload)
{
    if (!topic.startsWith(u"realtime:"_s)) {
        reply(client, topic, ref, u"error"_s, { { u"reason"_s, u"unmatched topic"_s } });
        return;
    }
    Channel channel;
    channel.topic = topic;
    channel.joinRef = joinRef.isString() ? joinRef.toString() : ref.toString();
    const QString refusal
        = authorize(payload.value(u"access_token"_s).toString(), &channel.caller, &channel.expiresAt);
    if (!refusal.isEmpty()) {
        reply(client, topic, ref, u"error"_s, { { u"reason"_s, refusal } });
        return;
    }

    QJsonArray echoed;
    const QJsonArray entries = payload.value(u"config"_s).toObject().value(u"postgres_changes"_s).toArray();
    for (const QJsonValue &value : entries) {
        QJsonObject entry = value.toObject();
        Binding binding;
        binding.event = entry.value(u"event"_s).toString();
        binding.schema = entry.value(u"schema"_s).toString();
        binding.table = entry.value(u"table"_s).toString();
        const QString filter = entry.value(u"filter"_s).toString();
        if (!filter.isEmpty()) {
            // For project_id=eq.42 the operator is found at 10, which gives the column project_id
            // and, from position 14, the value 42. Position 0 (no column) and -1 (no =eq.) are
            // both refused, so equality is the only filter.
            const qsizetype equals = filter.indexOf(u"=eq."_s);
            if (equals <= 0) {
                reply(client, topic, ref, u"error"_s,
                    { { u"reason"_s, QString(u"Error parsing `filter` params: "_s + filter) } });
                return;
            }
            binding.filterColumn = filter.left(equals);
            binding.filterValue = filter.mid(equals + 4);
        }
        // Computed before the id is put into the entry, so the id is not part of its own hash. The
        // client gets it in the join reply and again in the ids of each matching change.
        binding.id = entryId(entry);
        channel.bindings.append(binding);
        entry.insert(u"id"_s, binding.id);
        echoed.append(entry);
    }

    // A second join of a topic replaces the first, which the client hears as closed.
    if (client->channels.contains(topic))
        closeChannel(client, topic, {});
    client->channels.insert(topic, channel);
    reply(client, topic, ref, u"ok"_s, { { u"postgres_changes"_s, echoed } });
    if (channel.bindings.isEmpty())
        return;
    // After this error the channel stays joined but is not attached, so deliver() passes over it.
    if (const QString problem = subscriptionProblem(channel); !problem.isEmpty()) {
        systemMessage(client, channel, u"error"_s, problem);
        return;
    }
    const QString joinedRef = channel.joinRef;
    // A negative delay from settings.json counts as 0. The join ref tells two joins of a topic
    // apart: after joins with refs 1 and 5, the first timer finds 5 and stops, and the second
    // attaches the channel.
    QTimer::singleShot(std::max(0, _settings.realtimeAttachDelayMs), this, [this, client, topic, joinedRef] {
        // The client may have left, closed the socket or joined the topic again meanwhile.
        if (!_clients.contains(client))
            return;
        const auto it = client->channels.find(topic);
        if (it == client->channels.end() || it->joinRef != joinedRef)
            return;
        it->attached = true;
        systemMessage(client, *it, u"ok"_s, u"Subscribed to PostgreSQL"_s);
    });
}

// Returns the text for the first binding that cannot be served, or an empty string. One bad
// binding keeps the whole channel from being attached, and a failed query counts as a table that
// is not published.
QString RealtimeService::subscriptionProblem(const Channel &channel)
{
    for (const Binding &binding : channel.bindings) {
        static const QStringList events{ u"*"_s, u"INSERT"_s, u"UPDATE"_s, u"DELETE"_s };
        bool published = false;
        try {
            published = _db.exec("select 1 from pg_publication_tables where pubname = 'supabase_realtime' "
                                 "and schemaname = $1 and tablename = $2",
                               { binding.schema.toUtf8(), binding.table.toUtf8() })
                            .rows()
                > 0;
        } catch (const PgError &) {
            published = false;
        }
        if (!events.contains(binding.event) || !published)
            return u"Unable to subscribe to changes with given parameters. Please check Realtime is enabled "
                   u"for the "
                   u"given connect parameters: [event: %1, schema: %2, table: %3, filters: []]"_s.arg(
                       binding.event, binding.schema, binding.table);
    }
    return {};
}

// Swaps the identity of a joined channel without a new join: bindings and attachment stay, and
// deliver() checks later changes against the new Caller.
void RealtimeService::updateToken(Client *client, Channel &channel, const QString &token)
{
    Caller caller;
    qint64 expiresAt = 0;
    const QString refusal = authorize(token, &caller, &expiresAt);
    if (!refusal.isEmpty()) {
        closeChannel(client, channel.topic, refusal.section(u": "_s, 1));
        return;
    }
    channel.caller = caller;
    channel.expiresAt = expiresAt;
    // A channel still waiting for its attach delay is not told yet; the timer in join() sends it
    // this message.
    if (!channel.bindings.isEmpty() && channel.attached)
        systemMessage(client, channel, u"ok"_s, u"Subscribed to PostgreSQL"_s);
}

// An empty reason marks an ordinary end, a leave or a repeated join, and sends phx_close alone.
// With a reason, a system error goes out first. A topic that is not joined is ignored.
void RealtimeService::closeChannel(Client *client, const QString &topic, const QString &reason)
{
    const auto it = client->channels.find(topic);
    if (it == client->channels.end())
        return;
    const Channel channel = it.value();
    client->channels.erase(it);
    if (!reason.isEmpty())
        systemMessage(client, channel, u"error"_s, reason);
    push(client, topic, u"phx_close"_s, {},
        channel.joinRef.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(channel.joinRef));
}

void RealtimeService::reply(Client *client, const QString &topic, const QJsonValue &ref,
    const QString &status, const QJsonObject &response)
{
    push(client, topic, u"phx_reply"_s, { { u"status"_s, status }, { u"response"_s, response } }, ref);
}

void RealtimeService::push(Client *client, const QString &topic, const QString &event,
    const QJsonObject &payload, const QJsonValue &ref)
{
    // An undefined value would leave the key out of the object, so a missing ref is sent as null.
    const QJsonObject frame{ { u"topic"_s, topic }, { u"event"_s, event }, { u"payload"_s, payload },
        { u"ref"_s, ref.isUndefined() ? QJsonValue(QJsonValue::Null) : ref } };
    client->socket->sendTextMessage(QString::fromUtf8(compact(frame)));
}

void RealtimeService::systemMessage(
    Client *client, const Channel &channel, const QString &status, const QString &message)
{
    // Position 9 is the end of the prefix join() insists on: realtime:room1 gives room1.
    push(client, channel.topic, u"system"_s,
        { { u"extension"_s, u"postgres_changes"_s }, { u"status"_s, status }, { u"message"_s, message },
            { u"channel"_s, channel.topic.mid(9) } });
}

void RealtimeService::readNotifications()
{
    // Notifications that came in while the earlier ones were delivered are taken in the same turn.
    for (QList<QByteArray> payloads = _listener.takeNotifications(); !payloads.isEmpty();
         payloads = _listener.takeNotifications())
        for (const QByteArray &payload : std::as_const(payloads))
            deliver(payload.toLongLong());
    // libpq lets go of the socket of a connection it found dead.
    if (_notifier && _listener.socket() < 0) {
        // The system reuses descriptor numbers, so no notifier may stay on the old one. The null
        // pointer makes the next tick() listen again.
        delete _notifier;
        _notifier = nullptr;
    }
}

void RealtimeService::deliver(qint64 changeId)
{
    bool any = false;
    for (const Client *client : std::as_const(_clients))
        if (!client->channels.isEmpty())
            any = true;
    if (!any)
        return;
    PgResult change;
    try {
        // The notification carries just the id; the content is read here. A change without a row
        // key gets {}, which maySee() decides by the table right.
        change = _db.exec(
            "select schema_name, table_name, change_type, data::text, coalesce(row_key, '{}'::jsonb)::text "
            "from local_realtime.changes where id = $1",
            { QByteArray::number(changeId) });
    } catch (const PgError &error) {
        qWarning("realtime: cannot read change %lld: %s", changeId, qPrintable(error.message));
        return;
    }
    if (change.rows() == 0)
        return;
    const QString schema = change.text(0, 0);
    const QString table = change.text(0, 1);
    const QString type = change.text(0, 2);
    const QByteArray dataText = change.bytes(0, 3);
    const QJsonObject data = QJsonDocument::fromJson(dataText).object();
    const QJsonObject rowKey = QJsonDocument::fromJson(change.bytes(0, 4)).object();
    // A deletion has no new row, so filters are matched against the old one.
    const QJsonObject row = data.value(type == u"DELETE"_s ? u"old_record"_s : u"record"_s).toObject();
    QJsonObject columnTypes;
    for (const QJsonValue &column : data.value(u"columns"_s).toArray())
        columnTypes.insert(column[u"name"_s].toString(), column[u"type"_s]);

    const QList<Client *> clients = _clients;
    for (Client *client : clients) {
        for (const Channel &channel : std::as_const(client->channels)) {
            if (!channel.attached)
                continue;
            // A channel gets one frame per change with the ids of all its matching bindings: an
            // insert matched by both * and INSERT lists two ids.
            QJsonArray ids;
            for (const Binding &binding : channel.bindings) {
                if (binding.schema != schema || binding.table != table)
                    continue;
                if (binding.event != u"*"_s && binding.event != type)
                    continue;
                // Compared as text, so the filter value 42 matches the number 42 and the string
                // "42" alike.
                if (!binding.filterColumn.isEmpty()
                    && jsonText(row.value(binding.filterColumn)) != binding.filterValue)
                    continue;
                ids.append(binding.id);
            }
            if (ids.isEmpty() || !maySee(channel.caller, type, table, rowKey, columnTypes))
                continue;
            // Joined as text to pass the database's JSON on unchanged; a trip through QJsonObject
            // could round long decimals. The topic goes through the JSON writer so that quotes in
            // it are escaped.
            const QByteArray frame = "{\"topic\":"
                + QJsonDocument(QJsonArray{ channel.topic }).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                + ",\"event\":\"postgres_changes\",\"payload\":{\"ids\":"
                + QJsonDocument(ids).toJson(QJsonDocument::Compact) + ",\"data\":" + dataText
                + "},\"ref\":null}";
            client->socket->sendTextMessage(QString::fromUtf8(frame));
        }
    }
}

// For inserts and updates with a key, this asks whether the caller can read the row as it stands
// now, not as it was at the change: if the row has been deleted meanwhile, the earlier change is
// withheld.
bool RealtimeService::maySee(const Caller &caller, const QString &changeType, const QString &table,
    const QJsonObject &rowKey, const QJsonObject &columnTypes)
{
    try {
        if (changeType == u"DELETE"_s || rowKey.isEmpty()) {
            // A deleted row can no longer be checked against the policies; the table right decides.
            return _db.exec("select has_table_privilege($1, format('public.%I', $2::text), 'SELECT')",
                          { caller.role, table.toUtf8() })
                       .text(0, 0)
                == u"t"_s;
        }
        QStringList conditions;
        // For the key {"id":7} of type int8, $1 is the whole key as JSON and $2 the name id; the
        // condition reads "id" = cast(cast($1 as json) ->> $2 as "int8"). Key values travel only
        // as parameters, and the names put into the SQL are quoted identifiers.
        PgParams params{ QJsonDocument(rowKey).toJson(QJsonDocument::Compact) };
        for (auto it = rowKey.begin(); it != rowKey.end(); ++it) {
            const QString type = columnTypes.value(it.key()).toString();
            // A key column of unknown type cannot be compared, so the change is held back.
            if (type.isEmpty())
                return false;
            params.append(it.key().toUtf8());
            conditions.append(u"%1 = cast(cast($1 as json) ->> $%2 as %3)"_s.arg(
                pgQuoteIdentifier(it.key()), QString::number(params.size()), pgQuoteIdentifier(type)));
        }
        const QByteArray sql = (u"select exists (select 1 from public."_s + pgQuoteIdentifier(table)
            + u" where "_s + conditions.join(u" and "_s) + u')')
                                   .toUtf8();
        // Taking on the caller's role and reading the row share one transaction, so the row
        // policies judge the caller. A row hidden from the caller makes exists false.
        return _db.transaction([&] {
            enterCallerRole(_db, caller, "GET", u"/realtime/v1/websocket"_s);
            return _db.exec(sql, params).text(0, 0) == u"t"_s;
        });
    } catch (const PgError &) {
        return false; // a refusal of the read means the caller may not see the row
    }
}

void RealtimeService::tick()
{
    if (!_notifier || _listener.socket() < 0)
        listenAgain();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QList<Client *> clients = _clients;
    for (Client *client : clients) {
        if (now - client->lastSeen > idleSocketSeconds) {
            client->socket->close(QWebSocketProtocol::CloseCodeNormal, u"heartbeat timeout"_s);
            continue;
        }
        // The keys are copied because closeChannel() removes entries from the map during the loop.
        const QList<QString> topics = client->channels.keys();
        for (const QString &topic : topics) {
            const Channel &channel = client->channels[topic];
            // An expiry of 0 means none. The channel closes at the expiry second itself, with "0
            // seconds ago" in its message.
            if (channel.expiresAt != 0 && now >= channel.expiresAt)
                closeChannel(
                    client, topic, u"Token has expired %1 seconds ago"_s.arg(now - channel.expiresAt));
        }
    }
    if (now - _lastCleanup >= std::max(1, _settings.realtimeCleanupIntervalSeconds)) {
        // Set before the deletion, so after a failure the next try waits for the interval instead
        // of coming every second.
        _lastCleanup = now;
        try {
            _db.exec("delete from local_realtime.changes where created_at < now() - interval '10 minutes'");
        } catch (const PgError &error) {
            qWarning("realtime: cleanup failed: %s", qPrintable(error.message));
        }
    }
}
