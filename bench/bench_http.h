#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

// HTTP without the client library: the floor the client is measured against, a relay that
// counts connections, and a load generator for the gateway.
namespace TovraBench {

// One request as it went out: verb, path with query, and its own headers.
struct RawRequest
{
    QByteArray verb;
    QByteArray target; // path?query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray wire(const QByteArray &host) const; // the request bytes, keep-alive
};

// One kept-alive connection used in turn: each request waits for the whole answer before the
// next goes out. Blocking, so nothing but the socket is measured.
class RawConnection
{
public:
    explicit RawConnection(const QUrl &base);
    // Sends and reads the answer; gives the status and fills body. Fails hard on no answer.
    int send(const RawRequest &request, QByteArray *body = nullptr);
    int connectionsOpened() const { return _opened; }

private:
    void _ensureOpen();
    QUrl _base;
    QByteArray _host;
    QTcpSocket _socket;
    QByteArray _buffered;
    int _opened = 0;
};

// The status and body of an answer at the start of buffer, removed from it; none when the
// answer is not complete yet.
bool takeResponse(QByteArray &buffer, int *status, QByteArray *body);

// Signs in over a raw connection: the access token and the user id.
struct RawSession
{
    QByteArray accessToken;
    QString userId;
};
RawSession rawSignIn(
    const QUrl &base, const QByteArray &clientKey, const QString &email, const QString &password);

// Accepts connections on a port of its own and relays each to the target, counting them.
class CountingRelay : public QObject
{
public:
    explicit CountingRelay(quint16 targetPort);
    QUrl url() const;
    int accepted() const { return _accepted; }

private:
    void _accept();
    QTcpServer _server;
    quint16 _target;
    int _accepted = 0;
};

// n connections that each send the same request again as soon as its answer is in, for a
// given time, in this thread's event loop. Gives the answers per second (non-2xx answers are
// counted apart and make the run fail).
double requestsPerSecond(
    const QUrl &base, const RawRequest &request, int connections, int seconds, int *failures);

} // namespace TovraBench
