#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrl>

// An HTTP proxy in front of a real gateway that refuses chosen requests: a request whose first
// line matches the pattern gets the fixed raw answer, every other request goes through to the
// gateway unchanged. One request per connection (it answers "Connection: close").
class TovraFaultProxy : public QObject
{
    Q_OBJECT

public:
    TovraFaultProxy(const QUrl &upstream, QObject *parent = nullptr);
    void refuse(const QRegularExpression &requestLine, QByteArray rawAnswer);
    QUrl url() const;
    int refused() const { return _refused; }

private:
    void _onConnection();

    QUrl _upstream;
    QTcpServer _server;
    QRegularExpression _pattern;
    QByteArray _answer;
    int _refused = 0;
};
