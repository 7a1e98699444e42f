#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_realtime.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The home shell's reloads against the seeded local backend: what a failed, overlapping or
// abandoned load leaves, and the silent reload a colleague's change causes.
class TestHomeWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failureAfterSuccessEmptiesButKeepsTheName();
    void changeByAnotherSessionReloadsSilently();
    void eventsDuringALoadAreDropped();
    void closingDuringALoadStoresNothing();
    void serverRestartStillReloadsOnChanges();
    void orderBeforeTheFeedIsAttachedIsShown();

private:
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

static std::unique_ptr<TovraCloudHome> homeFor(TovraTestClient &client)
{
    auto home = std::make_unique<TovraCloudHome>(*client.backend, TovraHomeInputs{});
    home->resize(1100, 700);
    return home;
}

static bool loaded(const TovraCloudHome &home, int timeoutMs = 20'000)
{
    return waitUntil([&] { return !home.refreshing() && !home.loading(); }, timeoutMs);
}

void TestHomeWorkspace::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

void TestHomeWorkspace::failureAfterSuccessEmptiesButKeepsTheName()
{
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(3000);
    TovraTestClient client(gateway.url(), options);
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    const auto name = home->displayName();
    QVERIFY(name && *name != TovraTestBackend::demoEmail(u"factory"_s));
    QVERIFY(!home->orderRows().isEmpty());

    gateway.stop();
    awaitTask(home->refresh(true));
    QVERIFY(home->error().has_value());
    QVERIFY(!home->loading());
    QCOMPARE(home->role(), std::nullopt);
    QVERIFY(home->roles().isEmpty() && home->factoryIds().isEmpty());
    QVERIFY(home->entityRows().isEmpty() && home->projectRows().isEmpty() && home->orderRows().isEmpty());
    QCOMPARE(home->personId(), std::nullopt);
    QCOMPARE(home->displayName(), name);
    QVERIFY(home->findChild<QWidget *>(u"load-error-banner"_s)->isVisibleTo(home.get()));

    // Back up: a later load clears the error.
    QVERIFY(gateway.start());
    awaitTask(home->refresh());
    QCOMPARE(home->error(), std::nullopt);
    QVERIFY(!home->orderRows().isEmpty());
}

void TestHomeWorkspace::changeByAnotherSessionReloadsSilently()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QSignalSpy subscribed(home->ordersChannel(), &TovraRealtimeChannel::subscribed);
    QVERIFY(home->ordersChannel()->state() == TovraRealtimeChannel::State::Joined || subscribed.wait(10'000));
    QTest::qWait(300);
    const qsizetype before = home->orderRows().size();
    bool showedLoading = false;
    connect(home.get(), &TovraCloudHome::workspaceChanged, this, [&] { showedLoading |= home->loading(); });

    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    supervisor.insertOrder();
    QVERIFY(waitUntil([&] { return home->orderRows().size() == before + 1 && !home->refreshing(); }, 10'000));
    QVERIFY2(!showedLoading, "a reload caused by a change must not replace the page with the loading view");
}

void TestHomeWorkspace::eventsDuringALoadAreDropped()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"viewer"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    // The catch-up after the change feed is attached is a load of its own; it is done first.
    QVERIFY(waitUntil([&] { return home->ordersChannel()->feedAttached() && !home->refreshing(); }, 10'000));
    _gateway->clearRequestLog();
    QCoro::Task<> load = home->refresh(true);
    QVERIFY(home->refreshing());
    home->_ordersChanged();
    home->_ordersChanged();
    awaitTask(std::move(load));
    QTest::qWait(500);
    QCOMPARE(_gateway->requestLog().filter(u"/rest/v1/tovra_access_roles"_s).size(), 1);
}

void TestHomeWorkspace::closingDuringALoadStoresNothing()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"owner"_s);
    auto home = homeFor(client);
    QVERIFY(home->refreshing());
    // The user signs out mid-load and the shell closes the home shell: the load runs out
    // against a signed-out client and must touch nothing.
    awaitTask(client.backend->signOut());
    home.reset();
    QTest::qWait(1500);
    QVERIFY(!client.backend->currentSession());
}

void TestHomeWorkspace::serverRestartStillReloadsOnChanges()
{
    // The gateway goes away and comes back: the server closed the orders channel, and live
    // reloads must not stop for the rest of the session.
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraTestClient client(gateway.url());
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    TovraRealtimeChannel *channel = home->ordersChannel();
    QVERIFY(waitUntil([&] { return channel->state() == TovraRealtimeChannel::State::Joined; }, 10'000));
    QSignalSpy rejoined(channel, &TovraRealtimeChannel::rejoined);
    QVERIFY(gateway.restart());
    QVERIFY(waitUntil([&] { return rejoined.size() == 1; }, 15'000));
    // The rejoin itself brings one silent reload, for the changes missed meanwhile.
    QVERIFY(waitUntil([&] { return !home->refreshing(); }, 10'000));
    const qsizetype before = home->orderRows().size();

    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    supervisor.insertOrder();
    QVERIFY(waitUntil([&] { return home->orderRows().size() == before + 1 && !home->refreshing(); }, 10'000));
}

// An order committed after the first load read the orders, but before the service attached the
// change feed, is never announced; the reload when the feed is attached shows it.
void TestHomeWorkspace::orderBeforeTheFeedIsAttachedIsShown()
{
    TovraTestBackend::PrivateGateway gateway({ u"--realtime-attach-delay"_s, u"2500"_s });
    QVERIFY(gateway.start());
    TovraTestClient client(gateway.url());
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QVERIFY(!home->ordersChannel()->feedAttached());
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    const QString order = supervisor.insertOrder();
    const auto shown = [&] {
        const TovraRows &rows = home->orderRows();
        return std::any_of(rows.begin(), rows.end(), [&](const TovraRow &row) { return row.value(u"id"_s) == order; });
    };
    QVERIFY(!shown());
    QVERIFY(waitUntil([&] { return home->ordersChannel()->feedAttached(); }, 10'000));
    QVERIFY(waitUntil(shown, 10'000));
}

QTEST_MAIN(TestHomeWorkspace)
#include "test_home_workspace.moc"
