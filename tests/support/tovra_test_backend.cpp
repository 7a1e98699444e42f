#include "tovra_test_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace TovraTestBackend {

QString home()
{
    const QString fromEnv = qEnvironmentVariable("TOVRA_BACKEND_HOME");
    return fromEnv.isEmpty() ? QStringLiteral(TOVRA_SOURCE_DIR "/.local-backend") : fromEnv;
}

QJsonObject settings()
{
    static const QJsonObject cached = [] {
        QFile file(home() + u"/settings.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return cached;
}

QUrl url()
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(settings().value(u"gateway_port"_s).toInt(54321)));
}

QString clientKey()
{
    return settings().value(u"publishable_key"_s).toString();
}

QString demoEmail(const QString &account)
{
    return account + u"@tovra.local"_s;
}

QString demoPassword(const QString &account)
{
    const QJsonObject passwords = settings().value(u"demo_passwords"_s).toObject();
    return passwords.value(demoEmail(account)).toString(settings().value(u"demo_password"_s).toString());
}

static bool answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(port));
    return socket.waitForConnected(500);
}

bool available()
{
    return !settings().isEmpty() && answers(url().port());
}

QStringList mailTo(const QString &email)
{
    QDir dir(home() + u"/mail"_s);
    QStringList found;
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
    QFile file(messages.isEmpty() ? QString() : messages.last());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The templates show the code in an element of class "code".
    static const QRegularExpression code(u"class=\"code\"[^>]*>(\\d+)<"_s);
    return code.match(QString::fromUtf8(file.readAll())).captured(1);
}

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

PrivateGateway::PrivateGateway(QStringList extraArguments) : _arguments(std::move(extraArguments))
{
    static std::atomic<int> made = 0;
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

bool PrivateGateway::start()
{
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies must not leave its gateway behind holding the test runner's pipes.
    _process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The gateway binds a port the system chooses (the one it had, on a restart) and names it
    // in the port file once it answers: no other process's listener is ever taken for it.
    QFile::remove(_portPath);
    QStringList arguments{ u"--home"_s, home(), u"--port"_s, QString::number(_port), u"--port-file"_s,
        _portPath, u"--request-log"_s, _logPath };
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
        if (_process->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return false;
}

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
    QFile file(_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}
} // namespace TovraTestBackend
