#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

// An HTTP proxy in front of a real gateway that spoils chosen requests: a request whose first
// line matches the fault's pattern meets the fault, every other request goes through to the
// gateway unchanged. One request per connection (it asks the gateway for "Connection: close").
class TovraFaultProxy : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        None,
        // A fixed raw answer; the gateway never sees the request.
        Refuse,
        // The connection closes once the whole request is in; the gateway never sees it.
        CutBeforeServer,
        // The request goes through, and the connection closes as the gateway's answer arrives,
        // without a byte of it reaching the client. The gateway answers only after its
        // transaction ended, so whatever the request wrote is committed.
        CutAfterCommit,
        // The request goes through at once; the gateway's answer is held back for a while.
        Delay,
        // The request goes through, its answer never comes back and the connection stays open,
        // as when a connection dies after the request went out.
        Withhold,
    };

    // What the proxy took in: the request line, the body, and whether it reached the gateway.
    struct Request
    {
        QString line;
        QByteArray body;
        bool forwarded = false;
    };

    TovraFaultProxy(const QUrl &upstream, QObject *parent = nullptr);

    // Each sets the one fault, replacing the one before. `times` matching requests meet it
    // (every one when negative); later ones go through.
    void refuse(const QRegularExpression &requestLine, QByteArray rawAnswer, int times = -1);
    void cutBeforeServer(const QRegularExpression &requestLine, int times = -1);
    void cutAfterCommit(const QRegularExpression &requestLine, int times = -1);
    void delay(const QRegularExpression &requestLine, std::chrono::milliseconds hold, int times = -1);
    void withhold(const QRegularExpression &requestLine, int times = -1);
    void clear();

    QUrl url() const;
    int faulted() const { return _faulted; } // requests that met a fault
    int refused() const { return _fault == Fault::Refuse ? _faulted : 0; }
    int withheld() const { return _fault == Fault::Withhold ? _faulted : 0; }
    const QList<Request> &requests() const { return _requests; }
    // The bodies of the requests that matched and reached the gateway, in order.
    QList<QByteArray> forwardedBodies(const QRegularExpression &requestLine) const;

private:
    void _set(Fault fault, const QRegularExpression &requestLine, int times);
    void _onConnection();
    bool _meetsFault(const QString &requestLine);

    QUrl _upstream;
    QTcpServer _server;
    Fault _fault = Fault::None;
    QRegularExpression _pattern;
    int _times = -1;
    QByteArray _answer;
    std::chrono::milliseconds _hold{ 0 };
    int _faulted = 0;
    QList<Request> _requests;
};
