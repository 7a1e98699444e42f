#include "tovra_realtime.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "tovra_workspace_follower.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

using State = TovraWorkspaceFollower::State;

// The workspace's load and follow without a window, against the seeded local backend: the
// first load, a colleague's order followed by a step, what is asked for while a load or step
// runs (merged into one more, never queued), and the catch-up when the channel was lost.
class TestWorkspaceFollower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstLoadStoresTheWorkspace();
    void colleaguesOrderIsFollowedByAStep();
    void eventsDuringALoadBringOneMoreLoad();
    void changesDuringAStepBringOneMoreStep();
    void endedDuringALoadStoresNothing();
    void lostChannelIsCaughtUpOnRejoin_data();
    void lostChannelIsCaughtUpOnRejoin();
    void orderBeforeTheFeedIsAttachedIsShown();

private:
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

// A follower of a demo account signed in through `url`, started, with what it told recorded.
struct Followed
{
    Followed(const QUrl &url, const QString &account) : client(url)
    {
        client.signIn(account);
        follower = std::make_unique<TovraWorkspaceFollower>(*client.backend);
        loadsStarted = std::make_unique<QSignalSpy>(follower.get(), &TovraWorkspaceFollower::loadStarted);
        stores = std::make_unique<QSignalSpy>(follower.get(), &TovraWorkspaceFollower::workspaceStored);
        QObject::connect(follower.get(), &TovraWorkspaceFollower::stateChanged,
            [this](TovraWorkspaceFollower::State state) { states.append(state); });
        follower->start();
    }

    // Idle, and the change feed attached with the catch-up load it brings done.
    bool live(int timeoutMs = 20'000) const
    {
        return waitUntil(
            [this] { return follower->ordersChannel()->feedAttached() && !follower->refreshing(); },
            timeoutMs);
    }
    bool holds(const QString &order) const
    {
        const TovraOrderRecords &orders = follower->workspace().orders;
        return std::any_of(
            orders.cbegin(), orders.cend(), [&](const TovraOrderRecord &held) { return held.id == order; });
    }

    TovraTestClient client;
    std::unique_ptr<TovraWorkspaceFollower> follower;
    std::unique_ptr<QSignalSpy> loadsStarted;
    std::unique_ptr<QSignalSpy> stores;
    QList<State> states;
};

// An order a colleague sends through the test company's own gateway, and its id.
static QString colleaguesOrder()
{
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    return supervisor.insertOrder();
}

// The loads the gateway served: each begins with the account's roles.
static qsizetype loadsServed(const TovraTestBackend::PrivateGateway &gateway)
{
    return gateway.requestLog().filter(u"/rest/v1/tovra_access_roles"_s).size();
}

void TestWorkspaceFollower::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

// The first load is one the user waits for: told as it starts and stored once; the load the
// channel's feed brings when it is attached after that load read the orders is a silent one.
void TestWorkspaceFollower::firstLoadStoresTheWorkspace()
{
    Followed followed(_gateway->url(), u"factory"_s);
    TovraWorkspaceFollower &follower = *followed.follower;
    QCOMPARE(follower.state(), State::Loading);
    QVERIFY(follower.loading());
    QVERIFY(!follower.loadedOnce());
    QCOMPARE(followed.loadsStarted->size(), 1);

    QVERIFY(waitUntil([&] { return !follower.refreshing(); }, 20'000));
    QCOMPARE(followed.states, (QList<State>{ State::Loading, State::Idle }));
    QCOMPARE(followed.stores->size(), 1);
    QVERIFY(!follower.loading());
    QVERIFY(follower.loadedOnce());
    QCOMPARE(follower.error(), std::nullopt);
    QCOMPARE(follower.fullLoads(), 1);
    QCOMPARE(follower.workspace().role, std::optional(u"factory_supervisor"_s));
    QVERIFY(!follower.workspace().orders.isEmpty());

    QVERIFY(followed.live());
    QCOMPARE(follower.link(), TovraWorkspaceFollower::Link::Live);
    QCOMPARE(followed.loadsStarted->size(), 1);
    QCOMPARE(follower.fullLoads() + follower.orderSteps(), followed.stores->size());
}

// A colleague's new order is announced on the channel and read by id in a step: no full load,
// and the announcement is the last one named.
void TestWorkspaceFollower::colleaguesOrderIsFollowedByAStep()
{
    Followed followed(_gateway->url(), u"factory"_s);
    TovraWorkspaceFollower &follower = *followed.follower;
    QVERIFY(followed.live());
    const int fullLoads = follower.fullLoads();
    followed.states.clear();
    _gateway->clearRequestLog();

    const QString order = colleaguesOrder();
    QVERIFY(waitUntil([&] { return followed.holds(order) && !follower.refreshing(); }, 10'000));
    QCOMPARE(follower.lastAnnouncedOrder(), order);
    QCOMPARE(follower.orderSteps(), 1);
    QCOMPARE(follower.fullLoads(), fullLoads);
    QCOMPARE(followed.states, (QList<State>{ State::Stepping, State::Idle }));
    QCOMPARE(loadsServed(*_gateway), 0);
    QCOMPARE(followed.loadsStarted->size(), 1);
}

// Changes announced while a load runs may have come after it read: exactly one more load
// follows, however many came, within the same run of loading.
void TestWorkspaceFollower::eventsDuringALoadBringOneMoreLoad()
{
    Followed followed(_gateway->url(), u"viewer"_s);
    TovraWorkspaceFollower &follower = *followed.follower;
    // The catch-up after the change feed is attached is a load of its own; it is done first.
    QVERIFY(followed.live());
    const int fullLoads = follower.fullLoads();
    followed.states.clear();
    _gateway->clearRequestLog();
    QCoro::Task<> load = follower.refresh(true);
    QVERIFY(follower.refreshing());
    follower.ordersChanged();
    follower.ordersChanged();
    follower.refresh(true);
    awaitTask(std::move(load));
    QVERIFY(!follower.refreshing());
    // The one more load comes, and a while later no third one has.
    QTRY_COMPARE_WITH_TIMEOUT(loadsServed(*_gateway), 2, 10'000);
    QTest::qWait(500);
    QCOMPARE(loadsServed(*_gateway), 2);
    QCOMPARE(follower.fullLoads() - fullLoads, 2);
    QCOMPARE(followed.states, (QList<State>{ State::Loading, State::Idle }));
    QCOMPARE(followed.loadsStarted->size(), 1);
}

// Orders announced while a step reads the ones before are read by exactly one more step, and
// no full load follows.
void TestWorkspaceFollower::changesDuringAStepBringOneMoreStep()
{
    Followed followed(_gateway->url(), u"viewer"_s);
    TovraWorkspaceFollower &follower = *followed.follower;
    QVERIFY(followed.live());
    // Orders the realtime feed does not announce (change capture off for this connection), so
    // the announcements are only those made here.
    QSqlDatabase quiet = TovraTestAccounts::database(u"tovra-test-quiet"_s);
    QSqlQuery query(quiet);
    QVERIFY(query.exec(u"set session_replication_role = replica"_s));
    QStringList orders;
    for (int n = 0; n < 3; ++n) {
        orders.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
        query.prepare(
            u"insert into public.tovra_manufacturing_orders (id, project_id, created_by, lines) "
            u"values (?::uuid, 'b0000000-0000-4000-8000-000000000001', "
            u"'a0000000-0000-4000-8000-000000000004', "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10,\"width_cm\":10,\"qty\":1}]')"_s);
        query.addBindValue(orders.last());
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    const auto insert = [](const QString &id) {
        return QJsonObject{ { u"type"_s, u"INSERT"_s }, { u"record"_s, QJsonObject{ { u"id"_s, id } } },
            { u"errors"_s, QJsonValue::Null } };
    };
    const int steps = follower.orderSteps();
    const int fullLoads = follower.fullLoads();
    followed.states.clear();
    follower.ordersChanged(insert(orders.at(0)));
    QVERIFY(follower.refreshing());
    follower.ordersChanged(insert(orders.at(1)));
    follower.ordersChanged(insert(orders.at(2)));
    QVERIFY(waitUntil([&] { return !follower.refreshing(); }, 10'000));
    QCOMPARE(follower.orderSteps() - steps, 2);
    QCOMPARE(follower.fullLoads(), fullLoads);
    QCOMPARE(followed.states, (QList<State>{ State::Stepping, State::Idle }));
    for (const QString &id : std::as_const(orders))
        QVERIFY2(followed.holds(id), qPrintable(id));
    QCOMPARE(follower.lastAnnouncedOrder(), orders.at(2));
}

void TestWorkspaceFollower::endedDuringALoadStoresNothing()
{
    Followed followed(_gateway->url(), u"owner"_s);
    QVERIFY(followed.follower->refreshing());
    // The user signs out mid-load and the shell that owns the follower closes: the load runs
    // out against a signed-out client and must touch nothing.
    awaitTask(followed.client.backend->signOut());
    followed.follower.reset();
    QTest::qWait(1500);
    QVERIFY(!followed.client.backend->currentSession());
    QCOMPARE(followed.stores->size(), 0);
}

// The gateway goes away and comes back: the server closed the orders channel, and what was
// committed meanwhile was never announced. Once the channel is joined again and the feed
// attached, one full load catches up, with no step; the changes after it are followed by steps
// for the rest of the session.
void TestWorkspaceFollower::lostChannelIsCaughtUpOnRejoin_data()
{
    QTest::addColumn<bool>("orderWhileLost");
    QTest::newRow("the gateway restarted at once") << false;
    QTest::newRow("a colleague's order while the gateway was down") << true;
}

void TestWorkspaceFollower::lostChannelIsCaughtUpOnRejoin()
{
    QFETCH(bool, orderWhileLost);
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    Followed followed(gateway.url(), u"factory"_s);
    TovraWorkspaceFollower &follower = *followed.follower;
    QVERIFY(followed.live());
    const int fullLoads = follower.fullLoads();
    const int steps = follower.orderSteps();
    QSignalSpy rejoined(follower.ordersChannel(), &TovraRealtimeChannel::rejoined);

    QString lost;
    if (orderWhileLost) {
        gateway.stop();
        QVERIFY(
            waitUntil([&] { return follower.link() == TovraWorkspaceFollower::Link::Reconnecting; }, 10'000));
        // The colleague's gateway serves the same company.
        lost = colleaguesOrder();
        QVERIFY(!followed.holds(lost));
        QVERIFY(gateway.start());
    } else {
        QVERIFY(gateway.restart());
    }
    QVERIFY(waitUntil([&] { return rejoined.size() == 1; }, 15'000));
    QVERIFY(followed.live(15'000));
    QCOMPARE(follower.fullLoads(), fullLoads + 1);
    QCOMPARE(follower.orderSteps(), steps);
    QCOMPARE(follower.error(), std::nullopt);
    QCOMPARE(follower.link(), TovraWorkspaceFollower::Link::Live);
    if (orderWhileLost)
        QVERIFY(followed.holds(lost));

    const QString after = colleaguesOrder();
    QVERIFY(waitUntil([&] { return followed.holds(after) && !follower.refreshing(); }, 10'000));
    QCOMPARE(follower.fullLoads(), fullLoads + 1);
    QVERIFY(follower.orderSteps() > steps);
}

// An order committed after the first load read the orders, but before the service attached the
// change feed, is never announced; the load when the feed is attached shows it.
void TestWorkspaceFollower::orderBeforeTheFeedIsAttachedIsShown()
{
    TovraTestBackend::PrivateGateway gateway({ u"--realtime-attach-delay"_s, u"2500"_s });
    QVERIFY(gateway.start());
    Followed followed(gateway.url(), u"factory"_s);
    TovraWorkspaceFollower &follower = *followed.follower;
    QVERIFY(waitUntil([&] { return follower.loadedOnce() && !follower.refreshing(); }, 20'000));
    QVERIFY(!follower.ordersChannel()->feedAttached());
    QCOMPARE(follower.link(), TovraWorkspaceFollower::Link::Joining);
    const QString order = colleaguesOrder();
    QVERIFY(!followed.holds(order));
    QVERIFY(waitUntil([&] { return follower.ordersChannel()->feedAttached(); }, 10'000));
    QVERIFY(waitUntil([&] { return followed.holds(order); }, 10'000));
    QCOMPARE(follower.fullLoads(), 2);
}

QTEST_GUILESS_MAIN(TestWorkspaceFollower)
#include "test_workspace_follower.moc"
