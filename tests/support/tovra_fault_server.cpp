#include "tovra_fault_server.h"

#include <QPointer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

TovraFaultServer::TovraFaultServer(QObject *parent) : QObject(parent)
{
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, &TovraFaultServer::_onConnection);
}

void TovraFaultServer::setAnswer(QByteArray raw, bool closeAfter)
{
    _mode = Mode::Answer;
    _answer = std::move(raw);
    _closeAfter = closeAfter;
}

void TovraFaultServer::setSilent()
{
    _mode = Mode::Silent;
}

QUrl TovraFaultServer::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(_server.serverPort()));
}

std::optional<TovraHttpRequest> tovraTakeHttpRequest(QByteArray &received)
{
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QByteArray head = received.left(end + 2);
    qsizetype length = 0;
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (received.size() < end + 4 + length)
        return std::nullopt;
    TovraHttpRequest request{ head, received.mid(end + 4, length) };
    received.remove(0, end + 4 + length);
    return request;
}

QByteArray TovraFaultServer::response(int status, const QByteArray &contentType, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void TovraFaultServer::_onConnection()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!tovraTakeHttpRequest(*buffer))
                return;
            ++_requests;
            if (_mode == Mode::Silent)
                return;
            socket->write(_answer);
            socket->flush();
            if (_closeAfter)
                socket->disconnectFromHost();
        });
    }
}
