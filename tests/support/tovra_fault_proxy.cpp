/*
 * Stands between a client and a gateway on loopback and decides, per request, whether to pass it
 * on or spoil it. A test arms a fault, which _set stores with its pattern and its remaining count;
 * _onConnection then collects a whole request, asks _meetsFault once, records the request and
 * either ends the connection there or opens a second socket to the gateway. From then on the
 * signals of the two sockets carry the answer, and the chosen fault decides which of them are
 * wired together.
 */
#include "tovra_fault_proxy.h"

#include "tovra_fault_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

TovraFaultProxy::TovraFaultProxy(const QUrl &upstream, QObject *parent) : QObject(parent), _upstream(upstream)
{
    // Port 0 lets the system pick a free port, which url() reads back.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, &TovraFaultProxy::_onConnection);
}

void TovraFaultProxy::_set(Fault fault, const QRegularExpression &requestLine, int times)
{
    _fault = fault;
    _pattern = requestLine;
    _times = times;
    // Counting starts again with each fault set, clear() included, so read faulted() before
    // changing the fault. The recorded requests stay.
    _faulted = 0;
}

void TovraFaultProxy::refuse(const QRegularExpression &requestLine, QByteArray rawAnswer, int times)
{
    _set(Fault::Refuse, requestLine, times);
    _answer = std::move(rawAnswer);
}

void TovraFaultProxy::cutBeforeServer(const QRegularExpression &requestLine, int times)
{
    _set(Fault::CutBeforeServer, requestLine, times);
}

void TovraFaultProxy::cutAfterCommit(const QRegularExpression &requestLine, int times)
{
    _set(Fault::CutAfterCommit, requestLine, times);
}

void TovraFaultProxy::delay(const QRegularExpression &requestLine, std::chrono::milliseconds hold, int times)
{
    _set(Fault::Delay, requestLine, times);
    _hold = hold;
}

void TovraFaultProxy::withhold(const QRegularExpression &requestLine, int times)
{
    _set(Fault::Withhold, requestLine, times);
}

void TovraFaultProxy::clear()
{
    _set(Fault::None, QRegularExpression(), -1);
}

QUrl TovraFaultProxy::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(_server.serverPort()));
}

QList<QByteArray> TovraFaultProxy::forwardedBodies(const QRegularExpression &requestLine) const
{
    QList<QByteArray> bodies;
    for (const Request &request : _requests) {
        // Refused requests and those cut before the gateway are recorded too, but skipped here.
        if (request.forwarded && requestLine.match(request.line).hasMatch())
            bodies.append(request.body);
    }
    return bodies;
}

bool TovraFaultProxy::_meetsFault(const QString &requestLine)
{
    // A count of 2 spoils two matching requests (2, 1, 0) and lets the third through; -1 is never
    // counted down, so it never runs out.
    if (_fault == Fault::None || _times == 0 || !_pattern.match(requestLine).hasMatch())
        return false;
    if (_times > 0)
        --_times;
    ++_faulted;
    return true;
}

// The request with its Connection header replaced by "close", so each connection carries one.
static QByteArray oneShot(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    QByteArray out;
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("connection:") || line.trimmed().isEmpty())
            continue;
        // Splitting at the line feed leaves the carriage return on each line, so adding the line
        // feed restores the original ending. The blank line that ends the head was dropped above
        // and is written again after the new header.
        out += line + '\n';
    }
    return out + "Connection: close\r\n\r\n";
}

void TovraFaultProxy::_onConnection()
{
    while (QTcpSocket *client = _server.nextPendingConnection()) {
        // A request may arrive in several pieces; the buffer is shared with the handler so that
        // they add up across its calls.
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
            // Decided once and kept in a local, so arming another fault later does not change a
            // request already under way.
            const Fault fault = _meetsFault(firstLine) ? _fault : Fault::None;
            const bool forwarded = fault != Fault::Refuse && fault != Fault::CutBeforeServer;
            _requests.append({ firstLine, body, forwarded });

            if (fault == Fault::Refuse) {
                client->write(_answer);
                client->disconnectFromHost();
                return;
            }
            if (fault == Fault::CutBeforeServer) {
                client->abort();
                return;
            }

            // As a child of the client socket, the gateway connection goes away with it.
            auto *upstream = new QTcpSocket(client);
            connect(upstream, &QTcpSocket::connected, upstream,
                [upstream, head, body] { upstream->write(oneShot(head) + body); });
            if (fault == Fault::CutAfterCommit) {
                connect(upstream, &QTcpSocket::readyRead, client, [client] { client->abort(); });
            } else if (fault == Fault::Withhold) {
                // The answer is read and dropped, and the gateway's disconnect is not passed on
                // below, so the client keeps waiting on an open connection.
                connect(upstream, &QTcpSocket::readyRead, upstream, [upstream] { upstream->readAll(); });
            } else if (fault == Fault::Delay) {
                // The answer collects here until the hold is over, then flows on as it comes.
                auto held = std::make_shared<QByteArray>();
                // The flags are shared because three handlers use them after this function has
                // returned.
                auto released = std::make_shared<bool>(false);
                auto upstreamDone = std::make_shared<bool>(false);
                connect(upstream, &QTcpSocket::readyRead, client, [upstream, client, held, released] {
                    if (*released)
                        client->write(upstream->readAll());
                    else
                        held->append(upstream->readAll());
                });
                // The gateway closes after its answer, often before the hold is over. Closing the
                // client then would lose the held bytes, so this only notes it and leaves the
                // closing to the timer.
                connect(upstream, &QTcpSocket::disconnected, client, [client, released, upstreamDone] {
                    *upstreamDone = true;
                    if (*released)
                        client->disconnectFromHost();
                });
                QTimer::singleShot(_hold, client, [client, held, released, upstreamDone] {
                    *released = true;
                    client->write(*held);
                    if (*upstreamDone)
                        client->disconnectFromHost();
                });
            } else {
                connect(upstream, &QTcpSocket::readyRead, client,
                    [upstream, client] { client->write(upstream->readAll()); });
            }
            // Delay closes the client itself once the held bytes are written.
            if (fault != Fault::Delay && fault != Fault::Withhold)
                connect(
                    upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            // The URL must name its port, as port() gives -1 without one.
            upstream->connectToHost(_upstream.host(), quint16(_upstream.port()));
        });
    }
}
