/*
 * Speaks HTTP/1.1 straight over TCP sockets. RawRequest::wire makes the bytes to send and
 * takeResponse cuts complete answers off the front of a receive buffer. RawConnection uses the
 * pair in blocking turns, and rawSignIn is one such exchange, while requestsPerSecond uses them
 * from socket signals on many connections at once. CountingRelay passes bytes on without parsing
 * them and needs a running event loop. Broken connections and missing answers on the blocking path
 * end the process.
 */
#include "bench_http.h"

#include "bench_common.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;

namespace TovraBench {

QByteArray RawRequest::wire(const QByteArray &host) const
{
    QByteArray out = verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: keep-alive\r\n";
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower();
        // These three are written here. A recorded request may carry its own, and copying them
        // would send duplicates or name the wrong host.
        if (lower == "host" || lower == "connection" || lower == "content-length")
            continue;
        out += name + ": " + value + "\r\n";
    }
    // A POST without a body still announces a length of 0; a GET without one sends no length at
    // all.
    if (!body.isEmpty() || verb == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n" + body;
    return out;
}

// Leaves the buffer untouched until the answer is complete, so callers append what arrives and ask
// again. With 100 bytes of headers and a Content-Length of 20 it waits for 100 + 4 + 20 = 124
// bytes, the 4 being the blank line.
bool takeResponse(QByteArray &buffer, int *status, QByteArray *body)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // An answer that states no length is taken to have no body.
    qsizetype length = 0;
    bool chunked = false;
    for (const QByteArray &raw : lines.mid(1)) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
        else if (name == "transfer-encoding" && line.toLower().contains("chunked"))
            chunked = true;
    }
    // Chunk framing is not parsed. Going on would take the length as 0 and read the chunks as the
    // start of the next answer.
    if (chunked)
        qFatal("chunked answers are not expected from the gateway");
    if (buffer.size() < end + 4 + length)
        return false;
    *status = lines.value(0).split(' ').value(1).toInt();
    if (body)
        *body = buffer.mid(end + 4, length);
    // Bytes past this answer stay, as they belong to the next one.
    buffer.remove(0, end + 4 + length);
    return true;
}

RawConnection::RawConnection(const QUrl &base)
    : _base(base), _host(base.host().toUtf8() + ':' + QByteArray::number(base.port(80)))
{ }

void RawConnection::_ensureOpen()
{
    if (_socket.state() == QAbstractSocket::ConnectedState)
        return;
    _socket.abort();
    // Leftovers of the old connection would otherwise be read as the start of the next answer.
    _buffered.clear();
    _socket.connectToHost(_base.host(), quint16(_base.port(80)));
    if (!_socket.waitForConnected(5000))
        qFatal("raw connection: %s", qPrintable(_socket.errorString()));
    // Turns off Nagle's algorithm, so small writes go out at once and no delay of the sender's own
    // enters the timing.
    _socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Counts reconnects too: 1 after many requests means the connection was kept alive throughout.
    ++_opened;
}

int RawConnection::send(const RawRequest &request, QByteArray *body)
{
    _ensureOpen();
    _socket.write(request.wire(_host));
    int status = 0;
    while (!takeResponse(_buffered, &status, body)) {
        // Works without an event loop and also pushes out the pending write. The 30 s limit
        // applies to each silence, not to the whole answer.
        if (!_socket.waitForReadyRead(30'000))
            qFatal("raw connection: no answer: %s", qPrintable(_socket.errorString()));
        _buffered += _socket.readAll();
    }
    return status;
}

RawSession rawSignIn(
    const QUrl &base, const QByteArray &clientKey, const QString &email, const QString &password)
{
    RawConnection connection(base);
    RawRequest request;
    request.verb = "POST";
    request.target = "/auth/v1/token?grant_type=password";
    // No session exists yet, so the client key also serves as the bearer token.
    request.headers = { { "apikey", clientKey }, { "Authorization", "Bearer " + clientKey },
        { "Content-Type", "application/json" } };
    request.body = QJsonDocument(QJsonObject{ { u"email"_s, email }, { u"password"_s, password } })
                       .toJson(QJsonDocument::Compact);
    QByteArray body;
    const int status = connection.send(request, &body);
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (status != 200)
        qFatal("sign-in of %s refused: %s", qPrintable(email), body.constData());
    return { answer.value(u"access_token"_s).toString().toUtf8(),
        answer.value(u"user"_s).toObject().value(u"id"_s).toString() };
}

CountingRelay::CountingRelay(quint16 targetPort) : _target(targetPort)
{
    connect(&_server, &QTcpServer::newConnection, this, [this] { _accept(); });
    // Port 0 lets the system pick a free port, which url() then reports.
    if (!_server.listen(QHostAddress::LocalHost, 0))
        qFatal("relay: cannot listen");
}

QUrl CountingRelay::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(_server.serverPort()));
}

void CountingRelay::_accept()
{
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // emptied.
    while (QTcpSocket *inbound = _server.nextPendingConnection()) {
        ++_accepted;
        // As a child of the inbound socket, the outbound one is deleted with it.
        auto *outbound = new QTcpSocket(inbound);
        connect(inbound, &QTcpSocket::readyRead, outbound,
            [inbound, outbound] { outbound->write(inbound->readAll()); });
        connect(outbound, &QTcpSocket::readyRead, inbound,
            [inbound, outbound] { inbound->write(outbound->readAll()); });
        // Sends on what the client wrote before the target was connected and is still unread.
        connect(outbound, &QTcpSocket::connected, outbound,
            [inbound, outbound] { outbound->write(inbound->readAll()); });
        // Either end closing takes down the pair: the target's close disconnects the client side,
        // whose own disconnect then deletes both. Deletion is deferred because the socket is still
        // emitting its signal.
        connect(inbound, &QTcpSocket::disconnected, inbound, [inbound] { inbound->deleteLater(); });
        connect(outbound, &QTcpSocket::disconnected, inbound, [inbound] { inbound->disconnectFromHost(); });
        outbound->connectToHost(QHostAddress::LocalHost, _target);
    }
}

double requestsPerSecond(
    const QUrl &base, const RawRequest &request, int connections, int seconds, int *failures)
{
    struct Client
    {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray buffer;
    };
    const QByteArray host = base.host().toUtf8() + ':' + QByteArray::number(base.port(80));
    const QByteArray wire = request.wire(host);
    std::vector<Client> clients;
    // Sized once, before the handlers take pointers to the elements' buffers; growing the vector
    // later would leave those pointers dangling.
    clients.resize(size_t(connections));
    qint64 answered = 0;
    qint64 inFlight = 0;
    *failures = 0;
    bool running = true;
    // All connections are made before the clock starts, so handshakes do not count.
    for (Client &client : clients) {
        client.socket = std::make_unique<QTcpSocket>();
        client.socket->connectToHost(base.host(), quint16(base.port(80)));
        if (!client.socket->waitForConnected(5000))
            qFatal("load: cannot connect");
        client.socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QTcpSocket *socket = client.socket.get();
        QByteArray *buffer = &client.buffer;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, buffer] {
            *buffer += socket->readAll();
            int status = 0;
            while (takeResponse(*buffer, &status, nullptr)) {
                ++answered;
                --inFlight;
                if (status < 200 || status >= 300)
                    ++*failures;
                // The next request goes out only in return for an answer, so a connection has at
                // most one under way. Once the time is up nothing new is sent and inFlight falls
                // to 0.
                if (running) {
                    socket->write(wire);
                    ++inFlight;
                }
            }
        });
    }
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, [&] {
        running = false;
        loop.quit();
    });
    const qint64 start = nowNs();
    for (Client &client : clients) {
        client.socket->write(wire);
        ++inFlight;
    }
    loop.exec();
    const double elapsed = msSince(start) / 1000.0;
    // Taken before the drain, whose answers would count without their time: 5,000 answers in 5.002
    // s give 999.6 per second. Refusals during the drain still add to failures.
    const qint64 counted = answered;
    // The answers in flight drain, so the next run starts on a quiet gateway.
    spinUntil([&] { return inFlight == 0; }, 30'000);
    for (Client &client : clients)
        client.socket->abort();
    return double(counted) / elapsed;
}

} // namespace TovraBench
