/*
 * Three end-to-end checks on where secrets end up, run one after another in a single process. The
 * first drives a client against its own gateway with logging turned up, gathers the secrets used
 * along the way, then searches the logs and the backend's folder for them. The second starts a
 * private bus and keyring and follows one session into the keychain and out again. The third looks
 * at the permission bits of the settings file after repeated writes. Log handler, bus address and
 * umask belong to the whole process, so each test puts back what it changed at its end.
 */
#include "tovra_errors.h"
#include "tovra_realtime.h"
#include "tovra_session_storage.h"
#include "tovra_settings_preferences.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// No access or refresh token, password or secret key reaches a log line or a file others may
// read; the session goes to the keychain when a secret service runs, to an owner-only file
// otherwise.
class TestSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionWithEveryLogOnLeaksNothing();
    void keychainHoldsTheSessionWhenASecretServiceRuns();
    void fileStoreStaysOwnerOnly();
};

// Qt may call a message handler from several threads at once, so appends to clientLog go through
// this lock.
static QMutex logLock;
static QByteArray clientLog;

// While installed, this replaces Qt's own output: messages are collected in clientLog instead of
// being printed. The category goes in front, and a null category becomes an empty string.
static void keepMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker locker(&logLock);
    clientLog += QByteArray(context.category ? context.category : "") + ": " + message.toUtf8() + '\n';
}

// Every secret a session may hold, each also by its last part: a token's signature is enough
// to misuse it, and a log may cut a line short.
static QList<QByteArray> needles(const QStringList &secrets)
{
    QList<QByteArray> found;
    for (const QString &secret : secrets) {
        // An empty needle is found in every text and a very short one turns up by chance, so
        // anything under 8 characters is dropped, including a setting that is absent and reads as
        // an empty string.
        if (secret.size() < 8)
            continue;
        found.append(secret.toUtf8());
        // "Wrong-password-for-logs-1" also gives "sword-for-logs-1". A secret of 16 characters or
        // fewer is simply listed twice, which does no harm.
        found.append(secret.toUtf8().right(16));
    }
    return found;
}

// Returns the start of the first secret found, or an empty string when there is none. Only six
// characters come back because callers print the result in the failure message, which must not
// become a leak itself.
static QString leaked(const QByteArray &text, const QList<QByteArray> &secrets)
{
    for (const QByteArray &secret : secrets) {
        if (text.contains(secret))
            return QString::fromUtf8(secret.left(6)) + u"..."_s;
    }
    return {};
}

void TestSecrets::sessionWithEveryLogOnLeaksNothing()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    const QString home = TovraTestBackend::home();
    const QJsonObject settings = TovraTestBackend::settings();

    // A gateway of its own with every Qt log category on and its output kept.
    QTemporaryDir folder;
    const QString gatewayLog = folder.filePath(u"gateway.out"_s);
    const QString requestLog = folder.filePath(u"requests.log"_s);
    const QString portFile = folder.filePath(u"port"_s);
    QProcess gateway;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Filter rules set in code reach only the process that sets them, so the gateway gets its
    // rules through the environment.
    environment.insert(u"QT_LOGGING_RULES"_s, u"*=true"_s);
    gateway.setProcessEnvironment(environment);
    // Qt's log goes to stderr by default; merging the channels brings it into the same file as
    // stdout.
    gateway.setProcessChannelMode(QProcess::MergedChannels);
    gateway.setStandardOutputFile(gatewayLog);
    gateway.start(QStringLiteral(TOVRA_GATEWAY_BINARY),
        TovraTestBackend::gatewayArguments()
            + QStringList{ u"--port"_s, u"0"_s, u"--port-file"_s, portFile, u"--request-log"_s, requestLog });
    QVERIFY(gateway.waitForStarted(5000));
    int port = 0;
    QVERIFY(waitUntil(
        [&] {
            // A port file that is missing or still empty gives 0, which keeps the wait going until
            // a real port can be read.
            QFile file(portFile);
            port = file.open(QIODevice::ReadOnly) ? file.readAll().toInt() : 0;
            return port > 0;
        },
        15'000));
    const QUrl url(u"http://127.0.0.1:%1"_s.arg(port));

    QLoggingCategory::setFilterRules(u"*=true"_s);
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    QStringList secrets{ TovraTestBackend::demoPassword(u"owner"_s), u"Wrong-password-for-logs-1"_s,
        settings.value(u"jwt_secret"_s).toString(),
        settings.value(u"database"_s).toObject().value(u"password"_s).toString(),
        settings.value(u"gateway_database"_s).toObject().value(u"password"_s).toString() };
    // Declared outside the block because the path is needed after the client is gone.
    QString storeFile;
    // Counts the two calls that must throw, the wrong password and the unknown table. If either
    // went through, its error path would not have been logged and the search would prove less.
    int failures = 0;
    {
        // The client lives in this block so that it is destroyed while keepMessage is still
        // installed, and what it logs on the way down is searched too.
        TovraTestClient client(url);
        storeFile = client.preferences.filePath();
        try {
            awaitTask(client.backend->signInWithPassword(
                TovraTestBackend::demoEmail(u"owner"_s), u"Wrong-password-for-logs-1"_s));
        } catch (const AuthError &) {
            ++failures;
        }
        client.signIn(u"owner"_s);
        secrets << client.backend->currentSession()->accessToken
                << client.backend->currentSession()->refreshToken;
        TovraRealtimeChannel *channel = client.backend->channel(u"secrets"_s);
        QSignalSpy subscribed(channel, &TovraRealtimeChannel::subscribed);
        channel->onPostgresChanges(
            u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s, [](const QJsonObject &) {});
        channel->subscribe();
        QVERIFY(subscribed.wait(10'000));
        awaitTask(client.backend->select(TovraSelect{ u"tovra_projects"_s }));
        try {
            awaitTask(client.backend->select(TovraSelect{ u"no_such_table"_s }));
        } catch (const DatabaseError &) {
            ++failures;
        }
        awaitTask(client.backend->refreshSession());
        // The tokens are collected again after the renewal and before sign-out, so both the first
        // pair and the renewed pair are searched for.
        secrets << client.backend->currentSession()->accessToken
                << client.backend->currentSession()->refreshToken;
        // The realtime socket is handed the renewed token.
        QTest::qWait(200);
        client.backend->removeChannel(channel);
        awaitTask(client.backend->signOut());
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(u"*=false\ndefault=true"_s);
    QCOMPARE(failures, 2);
    gateway.terminate();
    // The gateway has to be finished before its files are read, or its last lines could be missed.
    QVERIFY(gateway.waitForFinished(5000));

    const QList<QByteArray> search = needles(secrets);
    // Guards against an empty pass: a log that was never captured would hold no secret either.
    QVERIFY2(clientLog.size() > 1000, "with every log on, the client wrote almost nothing");
    QVERIFY2(leaked(clientLog, search).isEmpty(), qPrintable(u"client log: "_s + leaked(clientLog, search)));
    for (const QString &path : QStringList{ gatewayLog, requestLog, home + u"/pgdata/postgres.log"_s }) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray text = file.readAll();
        QVERIFY2(leaked(text, search).isEmpty(), qPrintable(path + u": "_s + leaked(text, search)));
    }

    // Whatever holds a secret, on disk, only its owner may read.
    QStringList files{ storeFile, requestLog, gatewayLog };
    QDirIterator walk(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(walk.next());
    int holding = 0;
    for (const QString &path : files) {
        QFile file(path);
        // Files over 32 MiB and files this process cannot open are left out of the check.
        if (file.size() > 32 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        if (leaked(file.readAll(), search).isEmpty())
            continue;
        ++holding;
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask is 0066, read and write for group and others: mode 0640 leaves 0040 and fails,
        // 0600 leaves 0 and passes.
        QVERIFY2((info.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) == 0,
            qPrintable(path + u" holds a secret and others may read it"_s));
    }
    QVERIFY2(holding > 0, "the settings file holds the key and the passwords; none was found");
}

// A private session bus with an unlocked GNOME keyring on it, as a desktop session has.
void TestSecrets::keychainHoldsTheSessionWhenASecretServiceRuns()
{
    QTemporaryDir folder;
    QProcess bus;
    bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    QVERIFY2(bus.waitForStarted(5000), "dbus-daemon is missing: scripts/setup installs it");
    QVERIFY(bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Set before the environment is copied below, so that the keyring, dbus-send and the storage
    // in this process all meet on the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QProcess keyring;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, data and runtime folders point into the temporary folder, which keeps the user's own
    // keyring out of the test.
    environment.insert(u"HOME"_s, folder.path());
    environment.insert(u"XDG_DATA_HOME"_s, folder.filePath(u"data"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, folder.path());
    keyring.setProcessEnvironment(environment);
    keyring.start(u"gnome-keyring-daemon"_s, { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s });
    QVERIFY2(keyring.waitForStarted(5000), "gnome-keyring-daemon is missing: scripts/setup installs it");
    keyring.write("keyring-test-password\n");
    // With --unlock the daemon reads the password from stdin up to its end, so the channel must be
    // closed.
    keyring.closeWriteChannel();
    // The keyring is up once it owns its name on the bus.
    QVERIFY(waitUntil(
        [&] {
            QProcess ask;
            ask.start(u"dbus-send"_s,
                { u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.DBus"_s,
                    u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus.NameHasOwner"_s,
                    u"string:org.freedesktop.secrets"_s });
            // dbus-send prints the reply as "boolean true" or "boolean false", so looking for the
            // word is enough.
            return ask.waitForFinished(2000) && ask.readAllStandardOutput().contains("true");
        },
        10'000));

    const QString key = u"sb-keychain-test-auth-token"_s;
    // The time in the token makes it differ from run to run, so an entry left by an earlier run
    // cannot pass for this one.
    const QString session
        = uR"({"access_token":"keychain-test-token-%1"})"_s.arg(QDateTime::currentMSecsSinceEpoch());
    {
        // One storage per process, as the program has: the keychain library keeps its
        // connection to the secret service for the rest of the process.
        TovraTemporaryPreferences preferences;
        TovraKeychainSessionStorage storage(preferences);
        QVERIFY(awaitTask(storage.write(key, session)));
        QVERIFY2(!storage.usesFallback(), "the keychain was not used although a secret service runs");
        QVERIFY(!preferences.contains(key));
        QFile file(preferences.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches the raw file as well, which would also catch the token stored under some other
        // key.
        QVERIFY(!file.readAll().contains("keychain-test-token"));
        // The file store holds nothing, so what is read back came from the keychain.
        QCOMPARE(awaitTask(storage.read(key)), std::optional(session));
        QVERIFY(awaitTask(storage.remove(key)));
        QCOMPARE(awaitTask(storage.read(key)), std::nullopt);
        // Still no fallback, so the empty read above was not merely the file store's answer.
        QVERIFY(!storage.usesFallback());
    }
    // The keyring is a client of the bus, so it is stopped first.
    keyring.terminate();
    keyring.waitForFinished(5000);
    bus.terminate();
    bus.waitForFinished(5000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
}

// The file store is written through a new file each time (write and rename); each must be as
// private as the first, whatever the process's umask.
void TestSecrets::fileStoreStaysOwnerOnly()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"settings/tovra-desktop.ini"_s);
    // With a umask of 0 nothing is masked away: a file created with 0666 would stay 0666, so 0600
    // can only come from the store itself.
    const mode_t oldMask = ::umask(0);
    TovraSettingsPreferences preferences(path);
    TovraPreferenceSessionStorage storage(preferences);
    for (int write = 0; write < 3; ++write) {
        QVERIFY(awaitTask(storage.write(u"sb-file-auth-token"_s, u"refresh-%1-secret"_s.arg(write))));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // st_mode also carries the file type; 0100600 & 0777 leaves 0600.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }
    ::umask(oldMask);
}

QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
