#include "tovra_fault_proxy.h"

#include "tovra_fault_server.h"

#include <QTcpSocket>

#include <memory>

using namespace Qt::StringLiterals;

TovraFaultProxy::TovraFaultProxy(const QUrl &upstream, QObject *parent) : QObject(parent), _upstream(upstream)
{
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, &TovraFaultProxy::_onConnection);
}

void TovraFaultProxy::refuse(const QRegularExpression &requestLine, QByteArray rawAnswer)
{
    _pattern = requestLine;
    _answer = std::move(rawAnswer);
}

void TovraFaultProxy::withhold(const QRegularExpression &requestLine)
{
    _withholdPattern = requestLine;
}

static bool matches(const QRegularExpression &pattern, const QString &line)
{
    return pattern.isValid() && !pattern.pattern().isEmpty() && pattern.match(line).hasMatch();
}

QUrl TovraFaultProxy::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(_server.serverPort()));
}

// The request with its Connection header replaced by "close", so each connection carries one.
static QByteArray oneShot(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    QByteArray out;
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("connection:") || line.trimmed().isEmpty())
            continue;
        out += line + '\n';
    }
    return out + "Connection: close\r\n\r\n";
}

void TovraFaultProxy::_onConnection()
{
    while (QTcpSocket *client = _server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
            buffer->append(client->readAll());
            const auto taken = tovraTakeHttpRequest(*buffer);
            if (!taken)
                return;
            const QByteArray head = taken->head;
            const QByteArray body = taken->body;
            const QString firstLine = QString::fromUtf8(head.left(head.indexOf("\r\n")));
            if (matches(_pattern, firstLine)) {
                ++_refused;
                client->write(_answer);
                client->disconnectFromHost();
                return;
            }
            auto *upstream = new QTcpSocket(client);
            connect(upstream, &QTcpSocket::connected, upstream,
                [upstream, head, body] { upstream->write(oneShot(head) + body); });
            if (matches(_withholdPattern, firstLine)) {
                ++_withheld;
                connect(upstream, &QTcpSocket::readyRead, upstream, [upstream] { upstream->readAll(); });
            } else {
                connect(upstream, &QTcpSocket::readyRead, client,
                    [upstream, client] { client->write(upstream->readAll()); });
                connect(
                    upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            }
            upstream->connectToHost(_upstream.host(), quint16(_upstream.port()));
        });
    }
}
