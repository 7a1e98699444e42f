/*
 * Gives each test program a database of its own, cloned from a template, and a gateway process
 * that serves it. The work is done on demand and in stages: companyDatabase() clones,
 * companyServed() adds the gateway and the adjusted settings, and requireCompany() ends the
 * program if either failed, while available() only warns. All stages share the one Company object.
 * PrivateGateway needs just the database stage, which is why companyServed() can start one without
 * calling itself. At the end dropCompany() stops the gateway, closes connections and drops the
 * database, in that order.
 */
#include "tovra_test_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TovraTestBackend {

namespace {

const QString templateName = u"tovra_template"_s;
const QString companyPrefix = u"tovra_test_"_s;
const QString clusterConnection = u"tovra-test-cluster"_s;

// This program's company: its database, its folder (the mailbox) and its gateway.
struct Company
{
    // Set on the first attempt to clone, whether it succeeds or not: a failed clone is not tried
    // again, and `error` keeps its reason for later callers.
    bool tried = false;
    QString database; // empty until made, or when it could not be
    QString folder;
    QString error;
    std::unique_ptr<PrivateGateway> gateway;
    QJsonObject settings;
};

Company &company()
{
    // Constructed on first use, which comes before companyDatabase() registers dropCompany() with
    // atexit. Exit handlers and static destructors run in reverse order, so the object still
    // exists when that handler runs.
    static Company made;
    return made;
}

const QJsonObject &backendSettings()
{
    // Read once per program. A file that is missing or does not parse gives an empty object, which
    // companyDatabase() reports as an error.
    static const QJsonObject cached = [] {
        QFile file(home() + u"/settings.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return cached;
}

// The administrator's connection to the cluster's own "postgres" database, from which companies
// are cloned and dropped: never one to a company, which a drop would cut.
QSqlDatabase cluster(QString *error)
{
    QSqlDatabase db
        = TovraTestBackend::connection(clusterConnection, backendSettings().value(u"database"_s).toObject());
    if (!db.isOpen())
        *error = u"cannot reach the test backend's database: "_s + db.lastError().text();
    return db;
}

QString companyFolder(const QString &database)
{
    return home() + u"/companies/"_s + database;
}

// A failed drop only warns, and the folders are removed in either case.
void dropDatabase(QSqlDatabase &db, const QString &database)
{
    // Connections left to it (a test's own gateway killed mid-request, a crashed program's
    // sessions) would keep a plain drop waiting.
    QSqlQuery drop(db);
    if (!drop.exec(u"drop database if exists \"%1\" with (force)"_s.arg(database)))
        qWarning(
            "cannot drop the test company %s: %s", qPrintable(database), qPrintable(drop.lastError().text()));
    QDir(companyFolder(database)).removeRecursively();
    // The gateway keeps a company's stored objects under <home>/storage/<database>.
    QDir(home() + u"/storage/"_s + database).removeRecursively();
}

// Companies of programs that are gone: one killed or crashed ends without dropping its own.
void dropLeftovers(QSqlDatabase &db)
{
    QSqlQuery list(db);
    // The escaped underscores match literally; a bare one in "like" stands for any character.
    if (!list.exec(u"select datname from pg_database where datname like 'tovra\\_test\\_%'"_s))
        return;
    static const QRegularExpression named(u"^tovra_test_(\\d+)_[0-9a-f]+$"_s);
    QStringList gone;
    while (list.next()) {
        const QString database = list.value(0).toString();
        const QRegularExpressionMatch match = named.match(database);
        // Signal 0 delivers nothing and only tests whether the process exists. For
        // tovra_test_4312_0a1b2c3d it asks about process 4312, and only ESRCH, no such process,
        // marks the database as left over. A failure such as EPERM means that the process is
        // there, so its database stays.
        if (match.hasMatch() && ::kill(pid_t(match.captured(1).toLongLong()), 0) != 0 && errno == ESRCH)
            gone.append(database);
    }
    for (const QString &database : std::as_const(gone))
        dropDatabase(db, database);
}

// Can run twice, as a post routine of the application object and again at exit; the name cleared
// at the end makes the second call return at once.
void dropCompany()
{
    Company &made = company();
    if (made.database.isEmpty())
        return;
    // Stops the gateway before its database goes, so it is not cut off by the forced drop.
    made.gateway.reset();
    for (const QString &name : QSqlDatabase::connectionNames()) {
        // The `false` keeps the lookup from opening a closed connection just to read its database
        // name.
        if (name != clusterConnection && QSqlDatabase::database(name, false).databaseName() == made.database)
            QSqlDatabase::database(name, false).close();
    }
    QString error;
    QSqlDatabase db = cluster(&error);
    if (db.isOpen())
        dropDatabase(db, made.database);
    db.close();
    made.database.clear();
}

// Clones the template into this program's database, once.
Company &companyDatabase()
{
    Company &made = company();
    if (made.tried)
        return made;
    made.tried = true;
    if (backendSettings().isEmpty()) {
        made.error = u"no settings in %1: start the test backend (scripts/test does)"_s.arg(home());
        return made;
    }
    QSqlDatabase db = cluster(&made.error);
    if (!db.isOpen())
        return made;
    dropLeftovers(db);
    // Process id and eight zero-padded hex digits, for example tovra_test_4312_0000beef.
    // dropLeftovers() reads the id back out of the name, so this format and its pattern must
    // change together.
    const QString database = u"%1%2_%3"_s.arg(companyPrefix)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
    QSqlQuery create(db);
    if (!create.exec(u"create database \"%1\" template %2"_s.arg(database, templateName))) {
        made.error
            = u"cannot clone %1 into this program's company (scripts/backend reset makes the template): %2"_s
                  .arg(templateName, create.lastError().text());
        return made;
    }
    // Set only once the clone exists, because the other functions take an empty name to mean that
    // there is no database.
    made.database = database;
    made.folder = companyFolder(database);
    QDir().mkpath(made.folder);
    // Leaves the folder, and the mail inside it, to the owner alone.
    QFile::setPermissions(made.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Gateways and connections go, and the database with them, as the application object ends;
    // a program without one drops its company at exit.
    if (QCoreApplication::instance())
        qAddPostRoutine(dropCompany);
    std::atexit(dropCompany);
    return made;
}

// This program's company with its gateway running.
Company &companyServed()
{
    Company &made = companyDatabase();
    // Unlike a failed clone, a gateway that failed to start is tried again on the next call.
    if (made.database.isEmpty() || made.gateway)
        return made;
    auto gateway = std::make_unique<PrivateGateway>();
    if (!gateway->start()) {
        made.error = u"the gateway of this program's company did not start"_s;
        return made;
    }
    // The copy differs from the settings file in two values, the gateway's port and the database
    // name, so whoever connects with settings() reaches this company and not the cluster's
    // "postgres" database.
    made.settings = backendSettings();
    made.settings.insert(u"gateway_port"_s, gateway->port());
    QJsonObject database = made.settings.value(u"database"_s).toObject();
    database.insert(u"dbname"_s, made.database);
    made.settings.insert(u"database"_s, database);
    // Stored last, so a gateway in place also means that the settings are complete.
    made.gateway = std::move(gateway);
    return made;
}

Company &requireCompany()
{
    Company &made = companyServed();
    if (!made.gateway)
        qFatal("cannot make this test program's company: %s", qPrintable(made.error));
    return made;
}

bool answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(port));
    return socket.waitForConnected(500);
}

} // namespace

QString home()
{
    const QString fromEnv = qEnvironmentVariable("TOVRA_BACKEND_HOME");
    return fromEnv.isEmpty() ? QStringLiteral(TOVRA_SOURCE_DIR "/.local-backend") : fromEnv;
}

QJsonObject settings()
{
    return requireCompany().settings;
}

QUrl url()
{
    return requireCompany().gateway->url();
}

QUrl sharedUrl()
{
    // Takes the port from the settings file, so it neither makes a company nor leads to this
    // program's own gateway.
    return QUrl(u"http://127.0.0.1:%1"_s.arg(backendSettings().value(u"gateway_port"_s).toInt(54321)));
}

QString clientKey()
{
    return backendSettings().value(u"publishable_key"_s).toString();
}

QString demoEmail(const QString &account)
{
    return account + u"@tovra.local"_s;
}

QString demoPassword(const QString &account)
{
    const QJsonObject passwords = backendSettings().value(u"demo_passwords"_s).toObject();
    // A password listed under the account's full e-mail address wins; otherwise the common demo
    // password applies.
    return passwords.value(demoEmail(account))
        .toString(backendSettings().value(u"demo_password"_s).toString());
}

bool available()
{
    const Company &made = companyServed();
    if (!made.gateway) {
        qWarning("cannot make this test program's company: %s", qPrintable(made.error));
        return false;
    }
    return answers(made.gateway->port());
}

QStringList gatewayArguments()
{
    const Company &made = companyDatabase();
    if (made.database.isEmpty())
        qFatal("cannot make this test program's company: %s", qPrintable(made.error));
    // mailTo() reads the same "mail" folder, so the two paths must stay equal.
    return { u"--home"_s, home(), u"--database"_s, made.database, u"--mailbox"_s, made.folder + u"/mail"_s };
}

QStringList mailTo(const QString &email)
{
    const QString folder = companyDatabase().folder;
    if (folder.isEmpty())
        return {};
    QDir dir(folder + u"/mail"_s);
    QStringList found;
    // Sorted by file name, and newestCode() takes the last entry, so "newest" holds only as far as
    // the names sort in the order of sending.
    for (const QString &name : dir.entryList({ u"*.eml"_s }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)
            && file.readAll().contains(QByteArray("\r\nTo: " + email.toUtf8() + "\r\n")))
            found.append(file.fileName());
    }
    return found;
}

QString newestCode(const QString &email)
{
    const QStringList messages = mailTo(email);
    // Without a message the file name is empty and open() fails, so the caller gets an empty
    // string, just as when no code is found in the text.
    QFile file(messages.isEmpty() ? QString() : messages.last());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The templates show the code in an element of class "code".
    static const QRegularExpression code(u"class=\"code\"[^>]*>(\\d+)<"_s);
    return code.match(QString::fromUtf8(file.readAll())).captured(1);
}

PrivateGateway::PrivateGateway(QStringList extraArguments) : _arguments(std::move(extraArguments))
{
    static std::atomic<int> made = 0;
    // The process id and a counter keep the files of gateways apart, across programs and within
    // one, as in tovra-gateway-4312-2.log.
    const QString name = u"%1/tovra-gateway-%2-%3"_s.arg(QDir::tempPath())
                             .arg(QCoreApplication::applicationPid())
                             .arg(++made);
    _logPath = name + u".log"_s;
    _portPath = name + u".port"_s;
}

PrivateGateway::~PrivateGateway()
{
    stop();
    QFile::remove(_logPath);
    QFile::remove(_portPath);
}

// Returns true once the port file holds a positive number. The file of an earlier start is removed
// before the launch, since the loop would otherwise take its old port as the new process's answer.
// The death signal is tied to the thread that calls start(), so the gateway ends when that thread
// does.
bool PrivateGateway::start()
{
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies must not leave its gateway behind holding the test runner's pipes.
    _process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The gateway binds a port the system chooses (the one it had, on a restart) and names it
    // in the port file once it answers: no other process's listener is ever taken for it.
    QFile::remove(_portPath);
    QStringList arguments = gatewayArguments();
    arguments
        += { u"--port"_s, QString::number(_port), u"--port-file"_s, _portPath, u"--request-log"_s, _logPath };
    arguments += _arguments;
    _process->start(QStringLiteral(TOVRA_GATEWAY_BINARY), arguments);
    if (!_process->waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QFile portFile(_portPath);
        if (portFile.open(QIODevice::ReadOnly)) {
            _port = portFile.readAll().toInt();
            return _port > 0;
        }
        // Nothing to wait on but the file: the gateway is another process.
        if (_process->waitForFinished(20))
            return false;
    }
    return false;
}

// Asks the process to end and forces it after five seconds. The port and the files stay, so a
// later start() asks for the same port again.
void PrivateGateway::stop()
{
    if (!_process)
        return;
    _process->terminate();
    if (!_process->waitForFinished(5000)) {
        _process->kill();
        _process->waitForFinished(2000);
    }
    _process.reset();
}

// Ends the gateway at once, with no chance to finish what it is doing, as in a crash; start() can
// follow as after stop().
void PrivateGateway::kill()
{
    if (!_process)
        return;
    _process->kill();
    _process->waitForFinished(5000);
    _process.reset();
}

QUrl PrivateGateway::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(_port));
}

QStringList PrivateGateway::requestLog() const
{
    QFile file(_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void PrivateGateway::clearRequestLog() const
{
    // Emptied and not removed, so a gateway that holds the log open still writes to the file that
    // requestLog() reads.
    QFile file(_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

// Binds a port but never listens on it, so connections are refused, while the bound socket keeps
// other processes from being given the port. The port field stays zero, which lets the system
// choose, and getsockname() then tells which one it was.
ClosedPort::ClosedPort()
{
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_socket < 0 || ::bind(_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("cannot bind a closed port: %s", std::strerror(errno));
    _port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (_socket >= 0)
        ::close(_socket);
}

QUrl ClosedPort::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(_port));
}
QSqlDatabase connection(const QString &name, const QJsonObject &database)
{
    // For a known name the `database` argument is ignored: the existing connection comes back,
    // reopened if it was closed.
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    db.setHostName(database.value(u"host"_s).toString(u"127.0.0.1"_s));
    db.setPort(database.value(u"port"_s).toInt());
    db.setDatabaseName(database.value(u"dbname"_s).toString(u"postgres"_s));
    db.setUserName(database.value(u"user"_s).toString(u"postgres"_s));
    db.setPassword(database.value(u"password"_s).toString());
    // The result is left for the caller to check with isOpen(). The name stays registered after a
    // failure, so the next call tries to open it again.
    db.open();
    return db;
}
} // namespace TovraTestBackend
