#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// The local backend a test runs against. scripts/test starts a throwaway one and exports
// TOVRA_BACKEND_HOME; the settings file in that folder tells ports, keys and demo passwords.
namespace TovraTestBackend {

QString home(); // $TOVRA_BACKEND_HOME, or <source>/.local-backend
QJsonObject settings(); // <home>/settings.json, read once
QUrl url(); // the shared gateway, http://127.0.0.1:<gateway_port>
QString clientKey(); // publishable key
QString demoEmail(
    const QString &account); // account: owner, accounts, factory, projects, worker, viewer, norole, disabled
QString demoPassword(const QString &account);
bool available(); // the shared gateway answers
// The local mailbox: every message to this address, oldest first, and the one-time code of the
// newest (empty when there is none).
QStringList mailTo(const QString &email);
QString newestCode(const QString &email);

// A gateway of its own on a free port, against the shared database, so that a test can set
// token lifetimes, keep a request log or restart it without disturbing other tests.
class PrivateGateway
{
public:
    explicit PrivateGateway(QStringList extraArguments = {});
    ~PrivateGateway();
    PrivateGateway(const PrivateGateway &) = delete;
    PrivateGateway &operator=(const PrivateGateway &) = delete;

    bool start(); // starts and waits until it answers (false on failure)
    void stop();
    void kill(); // SIGKILL: no chance to close its sockets or finish a request
    bool restart()
    {
        stop();
        return start();
    }
    QUrl url() const;
    int port() const { return _port; }
    QString requestLogPath() const { return _logPath; }
    QStringList requestLog() const; // one "METHOD path?query status" line per request
    void clearRequestLog() const;

private:
    QStringList _arguments;
    int _port = 0; // 0 until started: the system chooses
    QString _logPath;
    QString _portPath;
    std::unique_ptr<QProcess> _process;
};

// A port nobody listened on a moment ago: for a peer that is down, never for a server to start.
int freePort();
} // namespace TovraTestBackend
