/*
 * Relays TCP through a local port so that each connection sees a set delay and line rate. A client
 * connects to the address `url()` gives; `_accept` pairs it with a socket to the upstream, and
 * each direction reads chunks, stamps them with a due time, queues them and writes them from a
 * single-shot timer. `LinkThread` runs the proxy on its own event loop, so its sockets and timers
 * must be created and deleted on that thread, while the byte counts are atomic and can be read
 * from outside.
 */
#include "bench_link.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <deque>

namespace TovraBench {

namespace {

qint64 nowNs()
{
    // Monotonic, so a change of the system clock does not move the due times.
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}

} // namespace

// One direction of a connection: what was read, each chunk with the time it may be written.
struct LinkProxy::Direction
{
    QTcpSocket *from = nullptr;
    QTcpSocket *to = nullptr;
    std::deque<std::pair<qint64, QByteArray>> queue;
    qint64 lineFreeNs = 0; // when the last chunk has finished crossing the line
    QTimer timer;
    // Shared by all connections of the proxy; it grows when a chunk is read, before its delay has
    // passed.
    std::atomic<qint64> *counted = nullptr;
};

struct LinkProxy::Pair
{
    std::unique_ptr<QTcpSocket> accepted;
    QTcpSocket server;
    Direction up;
    Direction down;
    bool closing = false;
};

LinkProxy::LinkProxy(const QUrl &upstream, std::chrono::milliseconds oneWay, qint64 bitsPerSecond)
    : _upstream(upstream), _oneWay(oneWay), _bitsPerSecond(bitsPerSecond)
{
    connect(&_server, &QTcpServer::newConnection, this, [this] { _accept(); });
    if (!_server.listen(QHostAddress::LocalHost, 0))
        qFatal("the link proxy cannot listen");
}

LinkProxy::~LinkProxy()
{
    // Destroying a connected socket can emit `disconnected`, whose handler would flush directions
    // already destroyed.
    for (const std::shared_ptr<Pair> &pair : std::as_const(_pairs)) {
        pair->accepted->disconnect();
        pair->server.disconnect();
        pair->up.timer.disconnect();
        pair->down.timer.disconnect();
    }
}

QUrl LinkProxy::url() const
{
    QUrl url = _upstream;
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_server.serverPort());
    return url;
}

void LinkProxy::_accept()
{
    while (QTcpSocket *incoming = _server.nextPendingConnection()) {
        auto pair = std::make_shared<Pair>();
        // The server is the parent of its pending sockets; from here the pair alone owns this one.
        incoming->setParent(nullptr);
        pair->accepted.reset(incoming);
        pair->up.from = incoming;
        pair->up.to = &pair->server;
        pair->up.counted = &_up;
        pair->down.from = &pair->server;
        pair->down.to = incoming;
        pair->down.counted = &_down;
        _pairs.append(pair);
        // The handlers hold a plain pointer; `_pairs` keeps the pair alive until the proxy goes.
        Pair *raw = pair.get();
        const auto flush = [this, raw](Direction &direction) {
            const qint64 now = nowNs();
            while (!direction.queue.empty() && direction.queue.front().first <= now) {
                if (direction.to->state() == QAbstractSocket::ConnectedState)
                    direction.to->write(direction.queue.front().second);
                // Dropped even when it was not written, so a side that has gone cannot hold up the
                // close.
                direction.queue.pop_front();
            }
            if (!direction.queue.empty())
                direction.timer.start(
                    int(std::max<qint64>(0, (direction.queue.front().first - now) / 1'000'000)));
            else if (raw->closing)
                direction.to->disconnectFromHost();
        };
        const auto take = [this](Direction &direction) {
            // Bytes for a side not connected yet wait where they are.
            if (direction.to->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray data = direction.from->readAll();
            if (data.isEmpty())
                return;
            *direction.counted += data.size();
            const qint64 now = nowNs();
            // The chunk enters the line when it is free, takes its size's time on it, and
            // arrives one way's delay after it left.
            const qint64 transmitNs
                = _bitsPerSecond > 0 ? data.size() * 8 * 1'000'000'000LL / _bitsPerSecond : 0;
            // At 100,000,000 bits a second, 12,500 bytes take 1 ms. With 20 ms one way, two such
            // chunks read together on an idle line are due after 21 and 22 ms: the delay does not
            // occupy the line.
            direction.lineFreeNs = std::max(direction.lineFreeNs, now) + transmitNs;
            const qint64 due = direction.lineFreeNs + qint64(_oneWay.count()) * 1'000'000;
            direction.queue.emplace_back(due, data);
            // Due times never decrease, so a running timer already waits for the front chunk. Its
            // wait is cut to whole milliseconds; a flush that comes early writes nothing and
            // starts it again.
            if (!direction.timer.isActive())
                direction.timer.start(
                    int(std::max<qint64>(0, (direction.queue.front().first - now) / 1'000'000)));
        };
        for (Direction *direction : { &raw->up, &raw->down }) {
            direction->timer.setSingleShot(true);
            connect(&direction->timer, &QTimer::timeout, this, [flush, direction] { flush(*direction); });
            connect(direction->from, &QTcpSocket::readyRead, this, [take, direction] { take(*direction); });
        }
        // Chunks still queued keep their due times; each direction disconnects its target once its
        // queue is empty.
        const auto close = [this, raw, flush] {
            raw->closing = true;
            flush(raw->up);
            flush(raw->down);
        };
        connect(raw->accepted.get(), &QTcpSocket::disconnected, this, close);
        connect(&raw->server, &QTcpSocket::disconnected, this, close);
        // Bytes the client sent before the server side was up wait in the client socket.
        connect(&raw->server, &QTcpSocket::connected, this, [take, raw] { take(raw->up); });
        // The upstream URL must name its port: without one `port()` is -1, which the cast turns
        // into 65535.
        raw->server.connectToHost(_upstream.host(), quint16(_upstream.port()));
    }
}

LinkThread::LinkThread(const QUrl &upstream, std::chrono::milliseconds oneWay, qint64 bitsPerSecond)
    : _thread(std::make_unique<QThread>())
{
    QSemaphore listening;
    // With no context object the handler runs on the new thread, which therefore owns the proxy.
    QObject::connect(_thread.get(), &QThread::started, [&] {
        _proxy = new LinkProxy(upstream, oneWay, bitsPerSecond);
        _url = _proxy->url();
        listening.release();
    });
    _thread->start();
    // The handler uses this constructor's locals by reference, and `_url` and `_proxy` are set
    // only once it has run.
    listening.acquire();
}

LinkThread::~LinkThread()
{
    // Blocks until the proxy is deleted on its own thread, while the event loop still runs;
    // calling this from that thread would deadlock.
    QMetaObject::invokeMethod(
        _proxy, [proxy = _proxy] { delete proxy; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
}

qint64 LinkThread::bytesUp() const
{
    return _proxy->bytesUp();
}

qint64 LinkThread::bytesDown() const
{
    return _proxy->bytesDown();
}

void LinkThread::resetCounts()
{
    _proxy->resetCounts();
}

} // namespace TovraBench
