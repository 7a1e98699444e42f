#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

// A realtime peer that misbehaves on purpose: it takes the client's WebSocket, keeps what the
// client sends, and sends back whatever frames a test gives it, garbage included.
class TovraFaultRealtime : public QObject
{
    Q_OBJECT

public:
    explicit TovraFaultRealtime(QObject *parent = nullptr);
    ~TovraFaultRealtime() override;

    QUrl url() const; // the backend address a client is given; it adds the realtime path
    int connections() const { return _connections; }
    bool connected() const;
    // The client's frames on the current connection, parsed (a frame that is no JSON object
    // is kept as an empty object).
    const QList<QJsonObject> &received() const { return _received; }
    QJsonObject lastReceived(const QString &event) const;

    void sendText(const QString &frame);
    void sendBinary(const QByteArray &frame);

private:
    void _onConnection();

    QWebSocketServer _server;
    std::unique_ptr<QWebSocket> _socket;
    int _connections = 0;
    QList<QJsonObject> _received;
};
