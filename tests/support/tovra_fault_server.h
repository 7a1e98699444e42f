#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <optional>

// One HTTP request taken from the front of what a connection received so far: its head (request
// line and headers, ending in CRLF) and its body; none while it is still incomplete.
struct TovraHttpRequest
{
    QByteArray head;
    QByteArray body;
};
std::optional<TovraHttpRequest> tovraTakeHttpRequest(QByteArray &received);

// A loopback HTTP peer that misbehaves on purpose: it answers every request with fixed raw
// bytes (an HTML page, a cut-off body, a wrong shape), optionally closing right after, or never
// answers at all. Requests are read up to the end of their headers and announced body.
class TovraFaultServer : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Answer, Silent, Drip, Stream };

    explicit TovraFaultServer(QObject *parent = nullptr);
    void setAnswer(QByteArray raw, bool closeAfter = true);
    void setSilent();
    // The raw answer one byte per interval: a peer that never lets the transfer fall silent.
    void setDrip(QByteArray raw, std::chrono::milliseconds interval);
    // The head, then fillerBytes of filler sent as fast as the client takes them, then close.
    void setStream(QByteArray head, qint64 fillerBytes, char filler = ' ');
    QUrl url() const;
    int requests() const { return _requests; }
    QByteArray lastRequestHead() const { return _lastHead; }

    // A complete answer with a status line, Content-Type and Content-Length.
    static QByteArray response(int status, const QByteArray &contentType, const QByteArray &body);

private:
    void _onConnection();

    QTcpServer _server;
    Mode _mode = Mode::Answer;
    QByteArray _answer;
    bool _closeAfter = true;
    std::chrono::milliseconds _interval{ 0 };
    qint64 _fillerBytes = 0;
    char _filler = ' ';
    int _requests = 0;
    QByteArray _lastHead;
};
