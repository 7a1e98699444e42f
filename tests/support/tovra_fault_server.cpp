/*
 * Plays a scripted HTTP peer on a loopback port so that a test can see how a client copes with
 * slow, silent, broken or oversized answers. The set calls store a mode and its data in members
 * shared by all connections, and the read handler looks at them once a whole request has arrived,
 * so a mode has to be set before the request it is meant for. Drip and stream answers keep their
 * own copy of what they send and continue from the event loop, which must keep running.
 */
#include "tovra_fault_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

TovraFaultServer::TovraFaultServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port, which url() reads back from the server.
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

void TovraFaultServer::setDrip(QByteArray raw, std::chrono::milliseconds interval)
{
    _mode = Mode::Drip;
    _answer = std::move(raw);
    _interval = interval;
}

void TovraFaultServer::setStream(QByteArray head, qint64 fillerBytes, char filler)
{
    _mode = Mode::Stream;
    _answer = std::move(head);
    _fillerBytes = fillerBytes;
    _filler = filler;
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
    // With "GET / HTTP/1.1", one header "A: b" and the blank line, `end` is 20: the head is the
    // first 22 bytes, its last CRLF included, and the body starts at 24.
    const QByteArray head = received.left(end + 2);
    qsizetype length = 0;
    for (const QByteArray &line : head.split('\n')) {
        // The name is 15 characters long with its colon, and trimmed() takes off the CR that
        // splitting at LF leaves. Without this header the length stays 0 and the request ends at
        // the blank line.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // `received` is left untouched here, so the caller can append more bytes and try again.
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
        // Each connection has its own buffer, kept alive by the handler that captures it, since a
        // request may arrive in several reads.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const auto request = tovraTakeHttpRequest(*buffer);
            if (!request)
                return;
            // Counted before the mode is looked at, so requests left unanswered show up in
            // requests() too.
            ++_requests;
            _lastHead = request->head;
            if (_mode == Mode::Silent)
                return;
            if (_mode == Mode::Drip) {
                // The timer is a child of the socket, so a client that hangs up early ends the
                // drip as well.
                auto *timer = new QTimer(socket);
                auto sent = std::make_shared<qsizetype>(0);
                connect(timer, &QTimer::timeout, socket, [socket, timer, sent, answer = _answer] {
                    // The close comes one interval after the last byte: 3 bytes at 10 ms go out at
                    // 10, 20 and 30 ms, and the connection ends at 40 ms.
                    if (*sent >= answer.size()) {
                        timer->stop();
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(answer.mid((*sent)++, 1));
                });
                timer->start(_interval);
                return;
            }
            if (_mode == Mode::Stream) {
                // Written as the client drains it, so the peer holds only a chunk, not the body.
                socket->write(_answer);
                auto left = std::make_shared<qint64>(_fillerBytes);
                const QByteArray chunk(64 * 1024, _filler);
                const auto more = [socket, left, chunk] {
                    // Stops queueing at 256 KiB unsent, so memory stays bounded however large the
                    // filler is. For 100000 filler bytes the writes are 65536 and then 34464.
                    while (*left > 0 && socket->bytesToWrite() < 4 * chunk.size()) {
                        const qint64 n = qMin<qint64>(*left, chunk.size());
                        socket->write(chunk.constData(), n);
                        *left -= n;
                    }
                    if (*left == 0 && socket->bytesToWrite() == 0)
                        socket->disconnectFromHost();
                };
                // Each drained write calls `more` again, which refills the queue and, once nothing
                // is left or unsent, closes.
                connect(socket, &QTcpSocket::bytesWritten, socket, more);
                more();
                return;
            }
            socket->write(_answer);
            socket->flush();
            if (_closeAfter)
                socket->disconnectFromHost();
        });
    }
}
