#include "tovra_realtime.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// Changes made by another session reach a channel's listener once each, also after the
// gateway went away and came back.
class TestRealtime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void changeReachesTheListenerAgainAfterRestart();
    void channelClosedByTheServiceIsJoinedAgain();
    void reconnectDelays();

private:
};

void TestRealtime::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

void TestRealtime::changeReachesTheListenerAgainAfterRestart()
{
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());

    TovraTestClient watcher(gateway.url());
    watcher.signIn(u"factory"_s);
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    const QString projectId = supervisor.firstProject();

    QList<QJsonObject> changes;
    TovraRealtimeChannel *channel
        = watcher.backend->channel(u"tovra_orders_live_"_s + watcher.backend->currentSession()->userId());
    QSignalSpy subscribed(channel, &TovraRealtimeChannel::subscribed);
    QSignalSpy live(channel, &TovraRealtimeChannel::live);
    channel->onPostgresChanges(u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s,
        [&](const QJsonObject &change) { changes.append(change); });
    channel->subscribe();
    QVERIFY(subscribed.wait(10'000));
    // Changes are delivered once the service has attached the change feed.
    QVERIFY(waitUntil([&] { return live.size() == 1; }, 10'000));

    supervisor.insertOrder(projectId);
    QVERIFY(waitUntil([&] { return changes.size() >= 1; }, 10'000));
    QTest::qWait(500);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0)[u"type"_s].toString(), u"INSERT"_s);
    QCOMPARE(changes.at(0)[u"table"_s].toString(), u"tovra_manufacturing_orders"_s);

    QSignalSpy rejoined(channel, &TovraRealtimeChannel::rejoined);
    QVERIFY(gateway.restart());
    QVERIFY(waitUntil(
        [&] { return channel->state() == TovraRealtimeChannel::State::Joined && subscribed.size() >= 2; },
        20'000));
    QCOMPARE(rejoined.size(), 1); // changes during the restart were missed: one reload is due
    QVERIFY(waitUntil([&] { return live.size() == 2; }, 10'000));
    supervisor.insertOrder(projectId);
    QVERIFY(waitUntil([&] { return changes.size() >= 2; }, 10'000));
    QTest::qWait(500);
    QCOMPARE(changes.size(), 2);

    watcher.backend->removeChannel(channel);
    supervisor.insertOrder(projectId);
    QTest::qWait(1000);
    QCOMPARE(changes.size(), 2);
}

void TestRealtime::channelClosedByTheServiceIsJoinedAgain()
{
    // Tokens of 10 s, and a client that renews nothing by itself (it is never initialised): the
    // service ends the channel when the token expires, as after a sleep or a failed renewal.
    TovraTestBackend::PrivateGateway gateway({ u"--access-token-lifetime"_s, u"10"_s });
    QVERIFY(gateway.start());
    TovraTestClient watcher(gateway.url());
    watcher.signIn(u"factory"_s);
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    const QString projectId = supervisor.firstProject();

    QList<QJsonObject> changes;
    TovraRealtimeChannel *channel
        = watcher.backend->channel(u"tovra_orders_live_"_s + watcher.backend->currentSession()->userId());
    QSignalSpy subscribed(channel, &TovraRealtimeChannel::subscribed);
    QSignalSpy closed(channel, &TovraRealtimeChannel::closed);
    QSignalSpy rejoined(channel, &TovraRealtimeChannel::rejoined);
    QSignalSpy live(channel, &TovraRealtimeChannel::live);
    channel->onPostgresChanges(u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s,
        [&](const QJsonObject &change) { changes.append(change); });
    channel->subscribe();
    QVERIFY(subscribed.wait(10'000));
    QCOMPARE(rejoined.size(), 0); // the first join is no rejoin

    QVERIFY(waitUntil([&] { return closed.size() == 1; }, 20'000));
    QCOMPARE(watcher.backend->realtime()->isConnected(), true); // the socket stayed; the channel ended
    // A renewed session hands the channel a token the service accepts again.
    awaitTask(watcher.backend->refreshSession());
    QVERIFY(waitUntil([&] { return channel->state() == TovraRealtimeChannel::State::Joined; }, 8'000));
    QCOMPARE(rejoined.size(), 1);
    // Changes are delivered once the service has attached the change feed again.
    QVERIFY(waitUntil([&] { return live.size() == 2; }, 10'000));

    supervisor.insertOrder(projectId);
    QVERIFY(waitUntil([&] { return changes.size() >= 1; }, 5'000));
    QCOMPARE(changes.at(0)[u"type"_s].toString(), u"INSERT"_s);
    QCOMPARE(rejoined.size(), 1);
    watcher.backend->removeChannel(channel);
}

void TestRealtime::reconnectDelays()
{
    QCOMPARE((QList<int>{ TovraRealtime::reconnectDelayMs(0), TovraRealtime::reconnectDelayMs(1),
                 TovraRealtime::reconnectDelayMs(2), TovraRealtime::reconnectDelayMs(3),
                 TovraRealtime::reconnectDelayMs(4), TovraRealtime::reconnectDelayMs(9) }),
        (QList<int>{ 1000, 2000, 4000, 8000, 10'000, 10'000 }));
}

QTEST_GUILESS_MAIN(TestRealtime)
#include "test_realtime.moc"
