#include "tovra_session_storage.h"
#include "tovra_settings_preferences.h"
#include "tovra_test_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Outcome = TovraKeychainRequest::Outcome;

namespace {

const QString key = u"sb-127-auth-token"_s;

// A keychain held in memory, for what no test machine has: one that answers, one that fails,
// one that takes requests and never answers (a hung secret service).
class MemoryKeychain : public TovraKeychain
{
public:
    enum class Mode { Answers, Fails, Silent };

    QHash<QString, QString> entries;
    Mode mode = Mode::Answers;
    int requests = 0;

    std::shared_ptr<TovraKeychainRequest> read(const QString &name) override
    {
        return _answer([this, name] {
            return entries.contains(name) ? std::pair(Outcome::Done, entries.value(name))
                                          : std::pair(Outcome::NotFound, QString());
        });
    }
    std::shared_ptr<TovraKeychainRequest> write(const QString &name, const QString &text) override
    {
        return _answer([this, name, text] {
            entries.insert(name, text);
            return std::pair(Outcome::Done, QString());
        });
    }
    std::shared_ptr<TovraKeychainRequest> remove(const QString &name) override
    {
        return _answer([this, name] {
            return std::pair(entries.remove(name) ? Outcome::Done : Outcome::NotFound, QString());
        });
    }

private:
    template <typename Act> std::shared_ptr<TovraKeychainRequest> _answer(Act act)
    {
        ++requests;
        auto request = std::make_shared<TovraKeychainRequest>();
        if (mode == Mode::Silent)
            return request;
        // Answers come later, from the event loop, as a real keychain's do.
        QTimer::singleShot(0, request.get(), [this, act, target = request.get()] {
            const auto [outcome, text] = mode == Mode::Fails ? std::pair(Outcome::Failed, QString()) : act();
            Q_EMIT target->answered(outcome, text);
        });
        return request;
    }
};

struct Storage
{
    explicit Storage(MemoryKeychain::Mode mode, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        auto owned = std::make_unique<MemoryKeychain>();
        owned->mode = mode;
        keychain = owned.get();
        storage = std::make_unique<TovraKeychainSessionStorage>(preferences, std::move(owned), limit);
    }

    TovraTemporaryPreferences preferences;
    MemoryKeychain *keychain;
    std::unique_ptr<TovraKeychainSessionStorage> storage;
};

template <typename T> T run(QCoro::Task<T> &&task)
{
    return awaitTask(std::move(task));
}

} // namespace

class TestSessionStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void withoutSessionBusTheFileAtOnce();
    void read_data();
    void read();
    void writeLeavesOneCopy_data();
    void writeLeavesOneCopy();
    void removeForgetsBothCopies();
    void silentKeychainIsWaitedForOnce();
    void unconfirmedRemovalStaysRemoved_data();
    void unconfirmedRemovalStaysRemoved();
    void hungSessionBusDoesNotStallTheCaller();

private:
    // A session bus that takes connections and never says a word, so that the system
    // keychain's first call hangs. It has to be in place before anything talks to D-Bus.
    std::unique_ptr<QLocalServer> _silentBus;
    QTemporaryDir _busFolder;
};

void TestSessionStorage::initTestCase()
{
    _silentBus = std::make_unique<QLocalServer>();
    _silentBus->setSocketOptions(QLocalServer::UserAccessOption);
    QVERIFY(_silentBus->listen(_busFolder.filePath(u"bus"_s)));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + _silentBus->fullServerName().toUtf8());
}

void TestSessionStorage::cleanupTestCase()
{
    // Closing the bus ends the call that hung on it.
    _silentBus.reset();
}

// With no session bus in the environment nor at its usual place, the keychain is not tried at
// all: no D-Bus autolaunch (a dbus-launch on PATH that leaves a mark shows one), the session is
// read from and written to the owner-only file. Runs before anything in this process uses D-Bus.
void TestSessionStorage::withoutSessionBusTheFileAtOnce()
{
    QTemporaryDir folder;
    const QString mark = folder.filePath(u"autolaunched"_s);
    QFile launcher(folder.filePath(u"dbus-launch"_s));
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\ntouch '" + mark.toUtf8() + "'\nexit 1\n");
    launcher.close();
    launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS"), runtime = qgetenv("XDG_RUNTIME_DIR"),
                     path = qgetenv("PATH"), display = qgetenv("DISPLAY");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DISPLAY", ":97"); // autolaunch goes through the X display
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    qputenv("PATH", folder.path().toUtf8() + ':' + path);
    const auto restore = qScopeGuard([&] {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("PATH", path);
        if (display.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", display);
    });

    TovraTemporaryPreferences preferences;
    preferences.setText(key, u"A"_s);
    TovraKeychainSessionStorage storage(preferences, tovraSystemKeychain(), std::chrono::milliseconds(5000));
    // Read at once, without waiting for an event: start-up builds the first screen right after.
    QCoro::Task<std::optional<QString>> reading = storage.read(key);
    QVERIFY(reading.isReady());
    QCOMPARE(run(std::move(reading)), std::optional<QString>(u"A"_s));
    QVERIFY(run(storage.write(key, u"B"_s)));
    QCOMPARE(preferences.text(key), std::optional<QString>(u"B"_s));
    QVERIFY2(!QFile::exists(mark), "D-Bus autolaunch was tried");
}

void TestSessionStorage::read_data()
{
    QTest::addColumn<MemoryKeychain::Mode>("mode");
    QTest::addColumn<QString>("inKeychain"); // empty: no entry
    QTest::addColumn<QString>("inFile"); // empty: no entry
    QTest::addColumn<QString>("read"); // empty: nothing
    QTest::addColumn<QString>("keychainAfter");
    QTest::addColumn<QString>("fileAfter");

    using Mode = MemoryKeychain::Mode;
    QTest::newRow("in the keychain only") << Mode::Answers << u"A"_s << u""_s << u"A"_s << u"A"_s << u""_s;
    QTest::newRow("keychain without an entry, the file has one: read and moved into the keychain")
        << Mode::Answers << u""_s << u"B"_s << u"B"_s << u"B"_s << u""_s;
    QTest::newRow("both: the file's copy is the newer one and replaces the keychain's")
        << Mode::Answers << u"A"_s << u"B"_s << u"B"_s << u"B"_s << u""_s;
    QTest::newRow("nowhere") << Mode::Answers << u""_s << u""_s << u""_s << u""_s << u""_s;
    QTest::newRow("keychain never answers: the file is read, nothing moves")
        << Mode::Silent << u"A"_s << u"B"_s << u"B"_s << u"A"_s << u"B"_s;
    QTest::newRow("keychain never answers and the file is empty")
        << Mode::Silent << u"A"_s << u""_s << u""_s << u"A"_s << u""_s;
    QTest::newRow("keychain fails: the file is read")
        << Mode::Fails << u""_s << u"B"_s << u"B"_s << u""_s << u"B"_s;
}

void TestSessionStorage::read()
{
    QFETCH(MemoryKeychain::Mode, mode);
    QFETCH(QString, inKeychain);
    QFETCH(QString, inFile);
    QFETCH(QString, read);
    QFETCH(QString, keychainAfter);
    QFETCH(QString, fileAfter);

    Storage s(mode, std::chrono::milliseconds(300));
    if (!inKeychain.isEmpty())
        s.keychain->entries.insert(key, inKeychain);
    if (!inFile.isEmpty())
        s.preferences.setText(key, inFile);

    QCOMPARE(run(s.storage->read(key)).value_or(QString()), read);
    QCOMPARE(s.keychain->entries.value(key), keychainAfter);
    QCOMPARE(s.preferences.text(key).value_or(QString()), fileAfter);
}

void TestSessionStorage::writeLeavesOneCopy_data()
{
    QTest::addColumn<MemoryKeychain::Mode>("mode");
    QTest::addColumn<QString>("keychainAfter");
    QTest::addColumn<QString>("fileAfter");
    QTest::newRow("keychain answers: the file's old copy goes")
        << MemoryKeychain::Mode::Answers << u"new"_s << u""_s;
    QTest::newRow("keychain never answers: the file holds it")
        << MemoryKeychain::Mode::Silent << u"old"_s << u"new"_s;
    QTest::newRow("keychain fails: the file holds it") << MemoryKeychain::Mode::Fails << u"old"_s << u"new"_s;
}

void TestSessionStorage::writeLeavesOneCopy()
{
    QFETCH(MemoryKeychain::Mode, mode);
    QFETCH(QString, keychainAfter);
    QFETCH(QString, fileAfter);
    Storage s(mode, std::chrono::milliseconds(300));
    s.keychain->entries.insert(key, u"old"_s);
    s.preferences.setText(key, u"old"_s);

    QVERIFY(run(s.storage->write(key, u"new"_s)));
    QCOMPARE(s.keychain->entries.value(key), keychainAfter);
    QCOMPARE(s.preferences.text(key).value_or(QString()), fileAfter);
    QCOMPARE(run(s.storage->read(key)).value_or(QString()), u"new"_s);
}

void TestSessionStorage::removeForgetsBothCopies()
{
    Storage s(MemoryKeychain::Mode::Answers);
    s.keychain->entries.insert(key, u"A"_s);
    s.preferences.setText(key, u"B"_s);
    QVERIFY(run(s.storage->remove(key)));
    QVERIFY(!s.keychain->entries.contains(key));
    QVERIFY(!s.preferences.contains(key));
    QVERIFY(!run(s.storage->read(key)));
}

void TestSessionStorage::silentKeychainIsWaitedForOnce()
{
    Storage s(MemoryKeychain::Mode::Silent, std::chrono::milliseconds(400));
    s.preferences.setText(key, u"B"_s);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run(s.storage->read(key)), std::optional<QString>(u"B"_s));
    QVERIFY(clock.elapsed() >= 380); // a coarse timer may end up to 5 % early
    QVERIFY(s.storage->usesFallback());

    // From then on the keychain is not asked again, so nothing waits for it; a removal leaves
    // the store's marker, since the keychain's copy could not be removed.
    QVERIFY(run(s.storage->write(key, u"C"_s)));
    QCOMPARE(run(s.storage->read(key)), std::optional<QString>(u"C"_s));
    QVERIFY(run(s.storage->remove(key)));
    QCOMPARE(s.keychain->requests, 1);
    QCOMPARE(s.preferences.text(key), std::optional(TovraKeychainSessionStorage::removedMarker));
    QCOMPARE(run(s.storage->read(key)), std::nullopt);
}

void TestSessionStorage::unconfirmedRemovalStaysRemoved_data()
{
    QTest::addColumn<int>("atRemoval"); // how the keychain behaves when the session is removed
    QTest::addColumn<bool>("slowAtStart"); // it did not answer the first read in time
    QTest::newRow("slow at start, answering at removal") << int(MemoryKeychain::Mode::Answers) << true;
    QTest::newRow("failing at removal") << int(MemoryKeychain::Mode::Fails) << false;
    QTest::newRow("hanging at removal") << int(MemoryKeychain::Mode::Silent) << false;
}

// Signing out while the keychain cannot confirm the removal: the next start, with a keychain
// that answers again and still holds the old session, reads no session and clears the copy.
void TestSessionStorage::unconfirmedRemovalStaysRemoved()
{
    QFETCH(int, atRemoval);
    QFETCH(bool, slowAtStart);
    Storage s(slowAtStart ? MemoryKeychain::Mode::Silent : MemoryKeychain::Mode::Answers,
        std::chrono::milliseconds(300));
    s.keychain->entries.insert(key, u"A"_s);
    QCOMPARE(run(s.storage->read(key)), slowAtStart ? std::nullopt : std::optional<QString>(u"A"_s));
    s.keychain->mode = MemoryKeychain::Mode(atRemoval);
    QVERIFY(run(s.storage->remove(key)));
    QVERIFY(s.keychain->entries.contains(key));

    auto keychain = std::make_unique<MemoryKeychain>();
    keychain->entries = s.keychain->entries;
    MemoryKeychain *answering = keychain.get();
    TovraKeychainSessionStorage nextStart(s.preferences, std::move(keychain), std::chrono::milliseconds(300));
    QCOMPARE(run(nextStart.read(key)), std::nullopt);
    QVERIFY(!answering->entries.contains(key));
    QVERIFY(!s.preferences.contains(key));
    QCOMPARE(run(nextStart.read(key)), std::nullopt);
    // A new sign-in is kept as usual.
    QVERIFY(run(nextStart.write(key, u"B"_s)));
    QCOMPARE(run(nextStart.read(key)), std::optional<QString>(u"B"_s));
}

void TestSessionStorage::hungSessionBusDoesNotStallTheCaller()
{
    TovraTemporaryPreferences preferences;
    preferences.setText(key, u"B"_s);
    TovraKeychainSessionStorage storage(preferences, tovraSystemKeychain(), std::chrono::milliseconds(1000));

    // The event loop keeps turning while the keychain hangs on the bus.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run(storage.read(key)), std::optional<QString>(u"B"_s));
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
    QVERIFY(storage.usesFallback());
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

QTEST_GUILESS_MAIN(TestSessionStorage)
#include "test_session_storage.moc"
