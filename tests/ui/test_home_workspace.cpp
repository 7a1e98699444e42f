#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_realtime.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QRandomGenerator>
#include <QSqlQuery>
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
    void failedReloadKeepsTheWorkspace_data();
    void failedReloadKeepsTheWorkspace();
    void failedFirstLoadIsNoLackOfAccess();
    void changeByAnotherSessionReloadsSilently();
    void eventsDuringALoadBringOneMoreLoad();
    void closingDuringALoadStoresNothing();
    void serverRestartStillReloadsOnChanges();
    void orderBeforeTheFeedIsAttachedIsShown();
    void workspaceFollowsChangesDuringLoads();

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

// A reload that fails, silent (a colleague's change) or asked for (the refresh button), says
// nothing about the company's data: every page keeps what the last good load showed, the role
// stays, and only the banner with its retry tells of the failure, in the program's own words.
void TestHomeWorkspace::failedReloadKeepsTheWorkspace_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("a silent reload") << true;
    QTest::newRow("the refresh button") << false;
}
void TestHomeWorkspace::failedReloadKeepsTheWorkspace()
{
    QFETCH(bool, silent);
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(3000);
    TovraTestClient client(gateway.url(), options);
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    const TovraOrderRecords orders = home->workspace().orders;
    const auto role = home->workspace().role;
    QVERIFY(!orders.isEmpty() && role);
    QVERIFY(home->loadedOnce());

    gateway.stop();
    awaitTask(home->refresh(silent));
    QVERIFY(home->error().has_value());
    QVERIFY(!home->loading());
    QCOMPARE(home->workspace().role, role);
    QCOMPARE(home->workspace().orders, orders);
    QCOMPARE(home->shownView(), TovraView::Overview);
    QVERIFY(home->findChild<QWidget *>(u"load-error-banner"_s)->isVisibleTo(home.get()));
    QCOMPARE(qobject_cast<TovraText *>(home->findChild<QWidget *>(u"load-error-text"_s))->sourceText(),
        u"تعذر تحميل البيانات: "_s + tovraIsolated(u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s));
    QCOMPARE(home->link(), TovraCloudHome::Link::Offline);

    // Back up: a later load clears the error.
    QVERIFY(gateway.start());
    awaitTask(home->refresh());
    QCOMPARE(home->error(), std::nullopt);
    QVERIFY(!home->workspace().orders.isEmpty());
}

// Before any good load, a failure shows the load-error view with its retry, never the view of
// an account without access.
void TestHomeWorkspace::failedFirstLoadIsNoLackOfAccess()
{
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(3000);
    TovraTestClient client(gateway.url(), options);
    client.signIn(u"owner"_s);
    gateway.stop();
    auto home = homeFor(client);
    home->show();
    QVERIFY(loaded(*home));
    QVERIFY(home->error().has_value());
    QVERIFY(!home->loadedOnce());
    QVERIFY(home->findChild<QWidget *>(u"load-error-view"_s)->isVisible());
    QVERIFY(!home->findChild<QWidget *>(u"no-access"_s)->isVisible());
    QVERIFY(home->findChild<QWidget *>(u"retry-first-load"_s)->isVisible());
    QCOMPARE(home->findChild<TovraText *>(u"home-status-text"_s)->sourceText(), u"غير متصل بالخادم."_s);
    QVERIFY2(!home->findChild<QWidget *>(u"menu-role"_s)->isVisible(), "no load has read the role");

    QVERIFY(gateway.start());
    QCOMPARE(TovraGui::click(home.get(), u"retry-first-load"_s), QString());
    QVERIFY(waitUntil([&] { return home->loadedOnce() && !home->refreshing(); }, 20'000));
    QVERIFY(!home->findChild<QWidget *>(u"load-error-view"_s)->isVisible());
    QCOMPARE(home->shownView(), TovraView::Overview);
}

void TestHomeWorkspace::changeByAnotherSessionReloadsSilently()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    // Changes are delivered once the change feed is attached, and the catch-up load it brings
    // is done first.
    QVERIFY(waitUntil([&] { return home->ordersChannel()->feedAttached() && !home->refreshing(); }, 10'000));
    const qsizetype before = home->workspace().orders.size();
    bool showedLoading = false;
    connect(home.get(), &TovraCloudHome::workspaceChanged, this, [&] { showedLoading |= home->loading(); });

    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    supervisor.insertOrder();
    QVERIFY(waitUntil(
        [&] { return home->workspace().orders.size() == before + 1 && !home->refreshing(); }, 10'000));
    QVERIFY2(!showedLoading, "a reload caused by a change must not replace the page with the loading view");
}

// Changes announced while a load runs may have come after it read: exactly one more load
// follows, however many came.
void TestHomeWorkspace::eventsDuringALoadBringOneMoreLoad()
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
    home->refresh(true);
    awaitTask(std::move(load));
    QVERIFY(!home->refreshing());
    // The one more load comes, and a while later no third one has.
    const auto loads
        = [this] { return _gateway->requestLog().filter(u"/rest/v1/tovra_access_roles"_s).size(); };
    QTRY_COMPARE_WITH_TIMEOUT(loads(), 2, 10'000);
    QTest::qWait(500);
    QCOMPARE(loads(), 2);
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
    const qsizetype before = home->workspace().orders.size();

    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    supervisor.insertOrder();
    QVERIFY(waitUntil(
        [&] { return home->workspace().orders.size() == before + 1 && !home->refreshing(); }, 10'000));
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
        const TovraOrderRecords &orders = home->workspace().orders;
        return std::any_of(orders.begin(), orders.end(),
            [&](const TovraOrderRecord &shownOrder) { return shownOrder.id == order; });
    };
    QVERIFY(!shown());
    QVERIFY(waitUntil([&] { return home->ordersChannel()->feedAttached(); }, 10'000));
    QVERIFY(waitUntil(shown, 10'000));
}

// Orders and customers added by colleagues, and customers saved here, at random moments while
// loads run: once the changes stop, the workspace is the database's, every order and customer.
void TestHomeWorkspace::workspaceFollowsChangesDuringLoads()
{
    TovraTestClient client(TovraTestBackend::url());
    client.signIn(u"owner"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QVERIFY(waitUntil([&] { return home->ordersChannel()->feedAttached() && !home->refreshing(); }, 10'000));
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    TovraTestClient accounts(TovraTestBackend::url());
    accounts.signIn(u"accounts"_s);

    const QString tag = u"RACE-"_s + QUuid::createUuid().toString(QUuid::Id128).left(6) + u'-';
    const auto customer = [&tag](int n) {
        return QJsonObject{ { u"customer_code"_s, QString(tag + QString::number(n)) },
            { u"customer_name"_s, QString(u"عميل سباق "_s + QString::number(n)) } };
    };
    QStringList orders;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int saves = 0;
    for (int n = 0; n < 150; ++n) {
        switch (random.bounded(3)) {
        case 0:
            orders.append(supervisor.insertOrder());
            break;
        case 1:
            awaitTask(accounts.backend->insert(u"tovra_customers"_s, customer(n)));
            break;
        default: {
            // A save of this window's own, reloading as the pages' saves do.
            const QJsonObject row = customer(n);
            home->perform([&client, row]() { return client.backend->insert(u"tovra_customers"_s, row); });
            ++saves;
            break;
        }
        }
        QTest::qWait(int(random.bounded(25)));
    }
    // The last change announces itself, so a load follows everything before it.
    orders.append(supervisor.insertOrder());
    QVERIFY(saves > 0);

    const auto fromDatabase = [](const QString &sql) {
        QStringList ids;
        QSqlQuery query(TovraTestAccounts::database());
        query.exec(sql);
        while (query.next())
            ids.append(query.value(0).toString());
        ids.sort();
        return ids;
    };
    const auto shown = [](const auto &records) {
        QStringList ids;
        for (const auto &record : records)
            ids.append(record.id);
        ids.sort();
        return ids;
    };
    const auto settled = [&] {
        return !home->refreshing()
            && shown(home->workspace().orders)
            == fromDatabase(u"select id::text from public.tovra_manufacturing_orders"_s)
            && shown(home->workspace().customers)
            == fromDatabase(u"select id::text from public.tovra_customers"_s);
    };
    const bool equal = waitUntil(settled, 20'000);
    TovraTestAccounts::exec(
        u"delete from public.tovra_customers where customer_code like ?"_s, { QString(tag + u'%') });
    TovraTestAccounts::exec(
        u"delete from public.tovra_manufacturing_orders where id::text = any (string_to_array(?, ','))"_s,
        { orders.join(u',') });
    QVERIFY2(equal, "the workspace did not end equal to the database");
}

QTEST_MAIN(TestHomeWorkspace)
#include "test_home_workspace.moc"
