#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// The local backend a test runs against. scripts/test starts a throwaway one and exports
// TOVRA_BACKEND_HOME; the settings file in that folder tells ports, keys and demo passwords.
//
// Each test program works on a company of its own: at its first use of the backend (url(),
// settings(), available(), an administrator connection, a PrivateGateway) the program clones the
// freshly seeded demo company, the backend's tovra_template database, into a database of its
// own and starts a gateway of its own in front of it. Rows a program adds, changes it makes and
// mail its gateways send are seen by no other program. The database goes when the program ends;
// scripts/backend stop drops what a crashed program left.
namespace TovraTestBackend {

QString home(); // $TOVRA_BACKEND_HOME, or <source>/.local-backend
// <home>/settings.json as this program's company sees it: "gateway_port" is its gateway's,
// "database"/"dbname" its database.
QJsonObject settings();
QUrl url(); // this program's gateway
QString clientKey(); // publishable key
QString demoEmail(
    const QString &account); // account: owner, accounts, factory, projects, worker, viewer, norole, disabled
QString demoPassword(const QString &account);
bool available(); // this program's company is made and its gateway answers
// The arguments that point a gateway at this program's company: the backend folder, the
// database and the mailbox. PrivateGateway passes them; a test starting the binary itself does.
QStringList gatewayArguments();
// The backend's own gateway, in front of the demo company everyone shares: for tools that show
// that company (tovra-screenshot), never for tests.
QUrl sharedUrl();
// The mailbox of this program's gateways: every message to this address, oldest first, and the
// one-time code of the newest (empty when there is none).
QStringList mailTo(const QString &email);
QString newestCode(const QString &email);

// A gateway of its own in front of this program's company, so that a test can set token
// lifetimes, keep a request log or restart it. It binds a port the system chooses (the one it
// had, on a restart) and names it in a port file once it answers.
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

// A port that refuses every connection for as long as this object lives: it is bound but never
// listened on, so no other process can listen there meanwhile. For a peer that is down.
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    int port() const { return _port; }
    QUrl url() const;

private:
    int _socket = -1;
    int _port = 0;
};

// A connection named `name` to the database a "database" settings entry names (host, port,
// dbname, user, password), made and opened once and kept by Qt; check isOpen().
QSqlDatabase connection(const QString &name, const QJsonObject &database);
} // namespace TovraTestBackend
