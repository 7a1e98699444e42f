/*
 * Plays the server end of a WebSocket for one client at a time. _onConnection adopts each new
 * socket and files its text frames in _received, which lastReceived searches, while the send
 * methods write a test's frames to the current socket unchecked.
 */
#include "tovra_fault_realtime.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

TovraFaultRealtime::TovraFaultRealtime(QObject *parent)
    : QObject(parent), _server(u"tovra-fault-realtime"_s, QWebSocketServer::NonSecureMode)
{
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QWebSocketServer::newConnection, this, &TovraFaultRealtime::_onConnection);
}

TovraFaultRealtime::~TovraFaultRealtime()
{
    if (_socket)
        _socket->abort();
}

QUrl TovraFaultRealtime::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(_server.serverPort()));
}

bool TovraFaultRealtime::connected() const
{
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

QJsonObject TovraFaultRealtime::lastReceived(const QString &event) const
{
    // Searched from the newest frame back; an empty object means no such event came.
    for (auto it = _received.crbegin(); it != _received.crend(); ++it) {
        if (it->value(u"event"_s).toString() == event)
            return *it;
    }
    return {};
}

void TovraFaultRealtime::sendText(const QString &frame)
{
    // Without a client so far, the frame is silently dropped.
    if (_socket)
        _socket->sendTextMessage(frame);
}

void TovraFaultRealtime::sendBinary(const QByteArray &frame)
{
    if (_socket)
        _socket->sendBinaryMessage(frame);
}

void TovraFaultRealtime::_onConnection()
{
    while (QWebSocket *next = _server.nextPendingConnection()) {
        // One client at a time: a new connection replaces the one before.
        if (_socket)
            _socket.release()->deleteLater();
        // The server is the socket's parent too; _socket is declared after _server, so it is
        // destroyed first and not deleted twice.
        _socket.reset(next);
        ++_connections;
        _received.clear();
        connect(next, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            _received.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
    }
}
