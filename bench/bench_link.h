#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

class QTcpSocket;
class QThread;

namespace TovraBench {

// A link like the one between a site's computer and the hosted backend, on loopback: every
// byte reaches the other side `oneWay` later, and no faster than `bitsPerSecond` in each
// direction. It forwards TCP as it comes (HTTP and the realtime websocket alike) and counts
// the bytes that crossed it each way.
class LinkProxy : public QObject
{
public:
    LinkProxy(const QUrl &upstream, std::chrono::milliseconds oneWay, qint64 bitsPerSecond);
    ~LinkProxy() override;

    QUrl url() const;
    qint64 bytesUp() const { return _up.load(); }
    qint64 bytesDown() const { return _down.load(); }
    void resetCounts() { _up = 0, _down = 0; }

private:
    struct Direction;
    struct Pair;
    void _accept();

    QUrl _upstream;
    std::chrono::milliseconds _oneWay;
    qint64 _bitsPerSecond;
    QTcpServer _server;
    QList<std::shared_ptr<Pair>> _pairs;
    std::atomic<qint64> _up = 0;
    std::atomic<qint64> _down = 0;
};

// The link on a thread of its own, so that a client that blocks while it waits (the raw
// reference) still has its bytes carried.
class LinkThread
{
public:
    LinkThread(const QUrl &upstream, std::chrono::milliseconds oneWay, qint64 bitsPerSecond);
    ~LinkThread();
    QUrl url() const { return _url; }
    qint64 bytesUp() const;
    qint64 bytesDown() const;
    void resetCounts();

private:
    std::unique_ptr<QThread> _thread;
    LinkProxy *_proxy = nullptr;
    QUrl _url;
};

} // namespace TovraBench
