#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrl>

// An HTTP proxy in front of a real gateway that refuses chosen requests: a request whose first
// line matches the pattern gets the fixed raw answer, every other request goes through to the
// gateway unchanged. It can also withhold answers: a matching request reaches the gateway, but
// its answer never comes back and the connection stays open, as when a connection dies after
// the request went out. One request per connection (it answers "Connection: close").
class TovraFaultProxy : public QObject
{
    Q_OBJECT

public:
    TovraFaultProxy(const QUrl &upstream, QObject *parent = nullptr);
    void refuse(const QRegularExpression &requestLine, QByteArray rawAnswer);
    void withhold(const QRegularExpression &requestLine);
    QUrl url() const;
    int refused() const { return _refused; }
    int withheld() const { return _withheld; }

private:
    void _onConnection();

    QUrl _upstream;
    QTcpServer _server;
    QRegularExpression _pattern;
    QByteArray _answer;
    QRegularExpression _withholdPattern;
    int _refused = 0;
    int _withheld = 0;
};
