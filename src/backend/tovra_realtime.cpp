#include "tovra_realtime.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <cmath>

using namespace Qt::StringLiterals;

static constexpr int heartbeatIntervalMs = 25'000;
static constexpr int joinTimeoutMs = 10'000;
// A change carries one row; no frame of the service comes near this. A larger one is refused
// and the socket closed (then opened again), so a broken peer cannot fill memory.
static constexpr quint64 maxFrameBytes = 4 * 1024 * 1024;

TovraRealtimeChannel::TovraRealtimeChannel(TovraRealtime *realtime, QString name)
    : _realtime(realtime), _name(std::move(name))
{
    _joinTimeout.setSingleShot(true);
    _joinTimeout.setInterval(joinTimeoutMs);
    connect(&_joinTimeout, &QTimer::timeout, this, [this] {
        // No answer to the join: try again on the same socket.
        if (_state == State::Joining && _realtime->isConnected())
            _realtime->_join(this);
    });
    _rejoin.setSingleShot(true);
    connect(&_rejoin, &QTimer::timeout, this, [this] {
        if (_wanted && (_state == State::Closed || _state == State::Errored) && _realtime->isConnected())
            _realtime->_join(this);
    });
}

TovraRealtimeChannel &TovraRealtimeChannel::onPostgresChanges(
    const QString &event, const QString &schema, const QString &table, Listener listener)
{
    _bindings.push_back({ event, schema, table, std::move(listener), std::nullopt });
    return *this;
}

void TovraRealtimeChannel::subscribe()
{
    if (_wanted)
        return;
    _wanted = true;
    if (_realtime->isConnected())
        _realtime->_join(this);
    else
        _realtime->_ensureConnected();
}

void TovraRealtimeChannel::_setState(State state)
{
    _state = state;
    if (state != State::Joining)
        _joinTimeout.stop();
    if (state == State::Joining || state == State::Joined)
        _rejoin.stop();
}

void TovraRealtimeChannel::_scheduleRejoin()
{
    // Without a socket there is nothing to join on; the reconnect joins every wanted channel.
    if (!_wanted || !_realtime->isConnected())
        return;
    _rejoin.start(TovraRealtime::reconnectDelayMs(_rejoinAttempt));
    ++_rejoinAttempt;
}

TovraRealtime::TovraRealtime(const QUrl &backendUrl, QString clientKey, QObject *parent)
    : QObject(parent), _clientKey(std::move(clientKey))
{
    _socketUrl = backendUrl;
    _socketUrl.setScheme(backendUrl.scheme() == u"https"_s ? u"wss"_s : u"ws"_s);
    _socketUrl.setPath(backendUrl.path() + u"/realtime/v1/websocket"_s);
    _socketUrl.setQuery(
        u"apikey="_s + QString::fromLatin1(QUrl::toPercentEncoding(_clientKey)) + u"&vsn=1.0.0"_s);

    _heartbeat.setInterval(heartbeatIntervalMs);
    connect(&_heartbeat, &QTimer::timeout, this, &TovraRealtime::_sendHeartbeat);
    _reconnect.setSingleShot(true);
    connect(&_reconnect, &QTimer::timeout, this, [this] { _socket.open(_socketUrl); });

    _socket.setMaxAllowedIncomingMessageSize(maxFrameBytes);
    _socket.setMaxAllowedIncomingFrameSize(maxFrameBytes);
    connect(&_socket, &QWebSocket::connected, this, &TovraRealtime::_onConnected);
    connect(&_socket, &QWebSocket::disconnected, this, &TovraRealtime::_onDisconnected);
    connect(&_socket, &QWebSocket::textMessageReceived, this, &TovraRealtime::_onMessage);
}

TovraRealtime::~TovraRealtime()
{
    _closing = true;
    _socket.disconnect(this);
    _socket.abort();
}

int TovraRealtime::reconnectDelayMs(int attempt)
{
    static constexpr int delays[] = { 1000, 2000, 4000, 8000 };
    return attempt < 4 ? delays[attempt] : 10'000;
}

TovraRealtimeChannel *TovraRealtime::channel(const QString &name)
{
    _channels.push_back(std::unique_ptr<TovraRealtimeChannel>(new TovraRealtimeChannel(this, name)));
    return _channels.back().get();
}

void TovraRealtime::removeChannel(TovraRealtimeChannel *channel)
{
    const auto found = std::find_if(
        _channels.begin(), _channels.end(), [channel](const auto &owned) { return owned.get() == channel; });
    if (found == _channels.end())
        return;
    if (channel->_state == TovraRealtimeChannel::State::Joined
        || channel->_state == TovraRealtimeChannel::State::Joining) {
        _push(channel->topic(), u"phx_leave"_s, {}, channel->_joinRef);
    }
    // The service's reply and phx_close are not waited for; the channel is gone at once.
    // Deleted later: a listener may be removing its own channel from inside a dispatch.
    channel->_wanted = false;
    channel->_rejoin.stop();
    channel->_joinTimeout.stop();
    found->release()->deleteLater();
    _channels.erase(found);
    if (!_anyWanted()) {
        _closing = true;
        _reconnect.stop();
        _heartbeat.stop();
        _socket.close();
    }
}

void TovraRealtime::setAccessToken(const std::optional<QString> &token)
{
    if (_accessToken == token)
        return;
    _accessToken = token;
    if (!isConnected())
        return;
    for (const auto &channel : _channels) {
        if (channel->_state == TovraRealtimeChannel::State::Joined) {
            _push(
                channel->topic(), u"access_token"_s, { { u"access_token"_s, _token() } }, channel->_joinRef);
        } else if (token && channel->_rejoin.isActive()) {
            // A channel ended or refused for its token need not wait out the pause for a new one.
            channel->_rejoin.stop();
            _join(channel.get());
        }
    }
}

bool TovraRealtime::_anyWanted() const
{
    return std::any_of(
        _channels.begin(), _channels.end(), [](const auto &channel) { return channel->_wanted; });
}

QString TovraRealtime::_token() const
{
    return _accessToken.value_or(_clientKey);
}

void TovraRealtime::_ensureConnected()
{
    _closing = false;
    if (_socket.state() == QAbstractSocket::UnconnectedState && !_reconnect.isActive())
        _socket.open(_socketUrl);
}

void TovraRealtime::_onConnected()
{
    _attempt = 0;
    _pendingHeartbeat.clear();
    _heartbeat.start();
    for (const auto &channel : _channels) {
        if (channel->_wanted)
            _join(channel.get());
    }
    Q_EMIT connected();
}

void TovraRealtime::_onDisconnected()
{
    _heartbeat.stop();
    for (const auto &channel : _channels) {
        if (channel->_state != TovraRealtimeChannel::State::Closed)
            channel->_setState(TovraRealtimeChannel::State::Errored);
    }
    Q_EMIT disconnected();
    if (_closing || !_anyWanted())
        return;
    _reconnect.start(reconnectDelayMs(_attempt));
    ++_attempt;
}

void TovraRealtime::_sendHeartbeat()
{
    if (!_pendingHeartbeat.isEmpty()) {
        // The last heartbeat went unanswered: the connection is dead even if TCP says otherwise.
        _pendingHeartbeat.clear();
        _socket.close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    _pendingHeartbeat = _push(u"phoenix"_s, u"heartbeat"_s, {});
}

QString TovraRealtime::_push(
    const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef)
{
    const QString ref = QString::number(++_ref);
    QJsonObject frame{ { u"topic"_s, topic }, { u"event"_s, event }, { u"payload"_s, payload },
        { u"ref"_s, ref } };
    if (!joinRef.isEmpty())
        frame.insert(u"join_ref"_s, joinRef);
    _socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    return ref;
}

void TovraRealtime::_join(TovraRealtimeChannel *channel)
{
    QJsonArray changes;
    for (auto &binding : channel->_bindings) {
        binding.id.reset();
        changes.append(QJsonObject{
            { u"event"_s, binding.event }, { u"schema"_s, binding.schema }, { u"table"_s, binding.table } });
    }
    const QJsonObject config{ { u"broadcast"_s, QJsonObject{ { u"ack"_s, false }, { u"self"_s, false } } },
        { u"presence"_s, QJsonObject{ { u"key"_s, u""_s }, { u"enabled"_s, false } } },
        { u"postgres_changes"_s, changes }, { u"private"_s, false } };
    const QString ref = QString::number(_ref + 1);
    channel->_joinRef = ref;
    channel->_setState(TovraRealtimeChannel::State::Joining);
    _push(channel->topic(), u"phx_join"_s, { { u"config"_s, config }, { u"access_token"_s, _token() } }, ref);
    channel->_joinTimeout.start();
}

TovraRealtimeChannel *TovraRealtime::_byTopic(const QString &topic) const
{
    for (const auto &channel : _channels) {
        if (channel->topic() == topic)
            return channel.get();
    }
    return nullptr;
}

// The service's id of a binding: a whole JSON number. Anything else is no id the service gives.
static std::optional<qint64> bindingId(const QJsonValue &id)
{
    if (!id.isDouble())
        return std::nullopt;
    const double value = id.toDouble();
    if (!(value >= -9007199254740991.0 && value <= 9007199254740991.0) || value != std::trunc(value))
        return std::nullopt;
    return qint64(value);
}

static bool sameBinding(
    const QJsonObject &answered, const QString &event, const QString &schema, const QString &table)
{
    return answered.value(u"event"_s).toString() == event && answered.value(u"schema"_s).toString() == schema
        && answered.value(u"table"_s).toString() == table && !answered.contains(u"filter"_s)
        && bindingId(answered.value(u"id"_s));
}

void TovraRealtime::_onMessage(const QString &text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = frame.value(u"topic"_s).toString();
    const QString event = frame.value(u"event"_s).toString();
    const QJsonObject payload = frame.value(u"payload"_s).toObject();
    const QString ref = frame.value(u"ref"_s).toString();

    if (topic == u"phoenix"_s) {
        if (event == u"phx_reply"_s && ref == _pendingHeartbeat)
            _pendingHeartbeat.clear();
        return;
    }
    TovraRealtimeChannel *channel = _byTopic(topic);
    if (!channel)
        return;
    QPointer<TovraRealtimeChannel> alive(channel);

    if (event == u"phx_reply"_s && ref == channel->_joinRef
        && channel->_state == TovraRealtimeChannel::State::Joining) {
        const QJsonObject response = payload.value(u"response"_s).toObject();
        if (payload.value(u"status"_s).toString() != u"ok"_s) {
            // Often an expired token after a long pause; a renewed one is sent with the retry.
            channel->_setState(TovraRealtimeChannel::State::Errored);
            channel->_scheduleRejoin();
            Q_EMIT channel->channelError(response.value(u"reason"_s).toString());
            return;
        }
        // Entry i of the answer belongs to binding i; a mismatch means the service attached
        // something else, and listening on it would be wrong.
        const QJsonArray answered = response.value(u"postgres_changes"_s).toArray();
        bool matches = answered.size() == qsizetype(channel->_bindings.size());
        for (qsizetype i = 0; matches && i < answered.size(); ++i) {
            const auto &binding = channel->_bindings[std::size_t(i)];
            matches = sameBinding(answered.at(i).toObject(), binding.event, binding.schema, binding.table);
        }
        if (!matches) {
            // Joining again would attach the same wrong feed: the channel ends here.
            channel->_wanted = false;
            channel->_setState(TovraRealtimeChannel::State::Errored);
            _push(topic, u"phx_leave"_s, {}, channel->_joinRef);
            Q_EMIT channel->channelError(
                u"mismatch between server and client bindings for postgres changes"_s);
            return;
        }
        for (qsizetype i = 0; i < answered.size(); ++i)
            channel->_bindings[std::size_t(i)].id = bindingId(answered.at(i)[u"id"_s]);
        channel->_setState(TovraRealtimeChannel::State::Joined);
        channel->_rejoinAttempt = 0;
        channel->_liveSinceJoin = false;
        const bool again = channel->_everJoined;
        channel->_everJoined = true;
        Q_EMIT channel->subscribed();
        if (again && alive)
            Q_EMIT channel->rejoined();
        return;
    }
    if (event == u"postgres_changes"_s) {
        const QJsonArray ids = payload.value(u"ids"_s).toArray();
        const QJsonObject data = payload.value(u"data"_s).toObject();
        const QString type = data.value(u"type"_s).toString();
        for (const auto &binding : channel->_bindings) {
            const bool listed = binding.id && ids.contains(QJsonValue(double(*binding.id)));
            if (listed && (binding.event == u"*"_s || binding.event == type)) {
                binding.listener(data);
                if (!alive)
                    return; // the listener removed its own channel
            }
        }
        return;
    }
    if (event == u"system"_s) {
        const QString status = payload.value(u"status"_s).toString();
        if (status == u"error"_s) {
            Q_EMIT channel->channelError(payload.value(u"message"_s).toString());
        } else if (status == u"ok"_s && channel->_state == TovraRealtimeChannel::State::Joined
            && !channel->_liveSinceJoin) {
            // Later "ok"s re-attach the feed after a new access token; only the first follows
            // a gap in which changes were not delivered.
            channel->_liveSinceJoin = true;
            Q_EMIT channel->live();
        }
        return;
    }
    // Both carry the ref of the join they end. One of an earlier join (the service closes the
    // old one when a join is sent again after a time-out) says nothing about the current one.
    if ((event == u"phx_error"_s || event == u"phx_close"_s) && !ref.isEmpty() && ref != channel->_joinRef)
        return;
    if (event == u"phx_error"_s) {
        // The channel crashed on the server: join again after a pause.
        channel->_setState(TovraRealtimeChannel::State::Errored);
        channel->_scheduleRejoin();
        return;
    }
    if (event == u"phx_close"_s) {
        // The service ended the channel (its token expired, it restarted, it was told to leave).
        // The application still wants the changes, so it is joined again with the current token.
        channel->_setState(TovraRealtimeChannel::State::Closed);
        channel->_scheduleRejoin();
        Q_EMIT channel->closed();
    }
}
