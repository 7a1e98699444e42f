#include "tovra_errors.h"
#include "tovra_order_journal.h"
#include "tovra_order_requests.h"
#include "tovra_realtime.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The servers go away mid-session and come back: the gateway killed and started again, and
// separately the database restarted under a running gateway. The orders channel is back within
// 12 s and asks for exactly one reload; an order sent during the outage is never reported as
// saved, stays on the device for re-check, and is confirmed once the servers are back.
// The database restart takes down the cluster every test program's company lives in, so this
// test runs alone.
class TestServerRestarts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ordersSurviveAnOutage_data();
    void ordersSurviveAnOutage();

private:
    TovraTestAccounts::Account _account;
};

static const QString project = u"b0000000-0000-4000-8000-000000000001"_s;

void TestServerRestarts::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _account
        = TovraTestAccounts::createAccount(u"server-restarts"_s, u"A-long-test-password-1"_s, { u"owner"_s });
}

void TestServerRestarts::cleanupTestCase()
{
    if (!_account.id.isEmpty()) {
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where created_by = ?::uuid"_s, { _account.id });
    }
}

// pg_ctl on the test backend's cluster, as the cluster's owner.
static bool pgCtl(const QStringList &arguments)
{
    const QString pgCtl = u"/usr/lib/postgresql/15/bin/pg_ctl"_s;
    QStringList command{ pgCtl, u"-D"_s, TovraTestBackend::home() + u"/pgdata"_s, u"-w"_s, u"-t"_s, u"60"_s };
    command += arguments;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (getuid() == 0)
        process.start(u"runuser"_s, QStringList{ u"-u"_s, u"postgres"_s, u"--"_s } + command);
    else
        process.start(command.takeFirst(), command);
    return process.waitForFinished(90'000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

void TestServerRestarts::ordersSurviveAnOutage_data()
{
    QTest::addColumn<bool>("database"); // the database goes down, else the gateway is killed
    QTest::newRow("gateway killed") << false;
    QTest::newRow("database restarted") << true;
}

void TestServerRestarts::ordersSurviveAnOutage()
{
    QFETCH(bool, database);

    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraTestClient client(gateway.url());
    awaitTask(client.backend->signInWithPassword(_account.email, _account.password));

    int changes = 0;
    TovraRealtimeChannel *channel = client.backend->channel(u"tovra_orders_live_"_s + _account.id);
    QSignalSpy subscribed(channel, &TovraRealtimeChannel::subscribed);
    QSignalSpy rejoined(channel, &TovraRealtimeChannel::rejoined);
    channel->onPostgresChanges(
        u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s, [&changes](const QJsonObject &) { ++changes; });
    channel->subscribe();
    QVERIFY(subscribed.wait(10'000));

    TovraPreferencesOrderStorage storage(client.preferences);
    QString id;
    TovraOrderJournal journal(_account.id, storage, tovraOrderJournalInsert(*client.backend, _account.id),
        tovraOrderJournalFetch(*client.backend, _account.id),
        [&id] { return id = TovraOrderJournal::_uuid(); });
    const QList<TovraOrderLine> lines{ tovraManufacturingLine(
        u"رخام"_s, u"لامع"_s, u"120"_s, u"60.5"_s, u"2"_s) };

    if (database)
        QVERIFY(pgCtl({ u"-m"_s, u"fast"_s, u"stop"_s }));
    else
        gateway.kill();

    bool saved = false;
    QString failure;
    try {
        awaitTask(journal.submit(project, u"urgent"_s, lines));
        saved = true;
    } catch (const TovraFailure &error) {
        failure = error.text();
    }
    QVERIFY2(!saved, "an order sent while the servers were down was reported as saved");
    QVERIFY(!failure.isEmpty());
    const std::optional<TovraOrderDraft> draft = awaitTask(journal.load());
    QVERIFY2(draft && draft->id == id, "the unconfirmed order is no longer offered for re-check");

    QElapsedTimer back;
    if (database) {
        QVERIFY(pgCtl({ u"-l"_s, TovraTestBackend::home() + u"/pgdata/postgres.log"_s, u"-o"_s,
            u"-p %1"_s.arg(TovraTestBackend::settings().value(u"database_port"_s).toInt()), u"start"_s }));
        back.start();
        TovraTestAccounts::reconnect();
    } else {
        QVERIFY(gateway.start());
        back.start();
    }
    QVERIFY2(waitUntil([&] { return rejoined.size() >= 1; }, 12'000),
        qPrintable(u"the orders channel was not back within 12 s (state %1)"_s.arg(int(channel->state()))));
    const qint64 rejoinMs = back.elapsed();

    // The user presses re-check: the stored attempt is read back and confirmed.
    QVERIFY(waitUntil(
        [&] {
            try {
                awaitTask(journal.submit(draft->projectId, draft->priority, lines));
                return true;
            } catch (const TovraFailure &) {
                return false;
            }
        },
        15'000));
    QVERIFY(!client.preferences.contains(journal.key()));
    const QJsonArray rows = awaitTask(
        client.backend->select(TovraSelect{ u"tovra_manufacturing_orders"_s, u"id"_s }.eq(u"id"_s, id)));
    QCOMPARE(rows.size(), 1);

    // The change feed works again. It is attached a moment after the join is answered, so a
    // change made at once may come before it: orders are added until one is heard.
    const auto addOrder = [&] {
        QJsonObject line;
        line.insert(u"stone"_s, u"رخام"_s);
        line.insert(u"finish"_s, u"لامع"_s);
        line.insert(u"length_cm"_s, 100);
        line.insert(u"width_cm"_s, 50);
        line.insert(u"qty"_s, 1);
        QJsonObject row;
        row.insert(u"id"_s, TovraOrderJournal::_uuid());
        row.insert(u"created_by"_s, _account.id);
        row.insert(u"project_id"_s, project);
        row.insert(u"priority"_s, u"normal"_s);
        row.insert(u"lines"_s, QJsonArray{ line });
        awaitTask(client.backend->insert(u"tovra_manufacturing_orders"_s, row));
    };
    QVERIFY(waitUntil(
        [&] {
            if (changes >= 1)
                return true;
            addOrder();
            return waitUntil([&] { return changes >= 1; }, 1000);
        },
        10'000));
    QCOMPARE(rejoined.size(), 1);
    if (database) {
        // A gateway that served requests before the restart answers the first one after it: its
        // database connection is opened again instead of failing that request.
        TovraTestClient fresh(TovraTestBackend::url());
        awaitTask(fresh.backend->signInWithPassword(_account.email, _account.password));
    }
    qInfo().noquote() << u"%1: channel back %2 ms after the server; first send failed with \"%3\""_s.arg(
        database ? u"database"_s : u"gateway"_s, QString::number(rejoinMs), failure);
    client.backend->removeChannel(channel);
}

QTEST_MAIN(TestServerRestarts)
#include "test_server_restarts.moc"
