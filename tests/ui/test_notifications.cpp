#include "orders/tovra_orders_page.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_desktop_notifications.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_order_notifier.h"
#include "tovra_realtime.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_rows_filter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString siteProject = u"b0000000-0000-4000-8000-000000000001"_s; // of the project supervisor
const QString siteFactory = u"e0000000-0000-4000-8000-000000000001"_s; // of the factory supervisor

// A notification service of its own on the private bus, as a desktop's would be: it keeps what
// it was asked to show and can activate a notice as a user's click does.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id;
        QString app;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;

    // Counts the notices of one order by its number.
    qsizetype of(const QString &orderNo) const
    {
        return std::count_if(
            shown.cbegin(), shown.cend(), [&](const Shown &notice) { return notice.body.contains(orderNo); });
    }

public Q_SLOTS:
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int)
    {
        const uint id = uint(shown.size()) + 1;
        shown.append({ id, app, icon, summary, body, actions, hints });
        return id;
    }
    QStringList GetCapabilities() { return { u"actions"_s, u"body"_s }; }
    void CloseNotification(uint) { }
};

QString orderNo(const QString &orderId)
{
    return TovraTestAccounts::queryRow(
        u"select order_no::text from public.tovra_manufacturing_orders where id = ?::uuid"_s, { orderId })
        .value(0)
        .toString();
}

// A signed-in account's window with its home shell loaded, its orders' feed attached and its
// notices' start read.
struct Window
{
    explicit Window(const QString &account) : client(TovraTestBackend::url())
    {
        client.signIn(account);
        app = std::make_unique<TovraOnlineApp>(*client.backend, client.preferences);
        app->resize(1100, 700);
        app->show();
    }
    TovraCloudHome *home() const { return app->findChild<TovraCloudHome *>(); }
    bool ready() const
    {
        return waitUntil(
            [&] {
                TovraCloudHome *shown = home();
                return shown && shown->follower().loadedOnce() && !shown->follower().refreshing()
                    && shown->follower().ordersChannel()->feedAttached() && shown->notifier().started();
            },
            20'000);
    }
    // The order is in the workspace with this stage, and the follower is at rest.
    bool shows(const QString &orderId, const QString &stage) const
    {
        return waitUntil(
            [&] {
                const TovraWorkspace &workspace = home()->workspace();
                return !home()->follower().refreshing()
                    && std::any_of(workspace.orders.cbegin(), workspace.orders.cend(),
                        [&](const TovraOrderRecord &order) {
                            return order.id == orderId && order.stage == stage;
                        });
            },
            15'000);
    }

    TovraTestClient client;
    std::unique_ptr<TovraOnlineApp> app;
};

} // namespace

// The desktop notices of a signed-in account's orders, against a notification service on a
// private session bus: who is told of what, exactly once, not when switched off, and what
// activating a notice opens.
class TestNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void colleaguesOrderReachesTheFactoryOnce();
    void movesAreToldToTheSenderNotToWhoMadeThem();
    void switchedOffTellsNothing();
    void activatingANoticeOpensItsOrder();
    void withoutAServiceTheTrayTells();

private:
    QProcess _bus;
    QByteArray _oldAddress;
    FakeNotificationService _service;
};

void TestNotifications::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    QVERIFY2(_bus.waitForStarted(5000), "dbus-daemon is missing: scripts/setup installs it");
    QVERIFY(_bus.waitForReadyRead(5000));
    const QByteArray address = _bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before the program's first use of the session bus, which connects once per process.
    _oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection service
        = QDBusConnection::connectToBus(QString::fromUtf8(address), u"fake-notifications"_s);
    QVERIFY(service.isConnected());
    QVERIFY(
        service.registerObject(TovraDesktopNotifications::path, &_service, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(TovraDesktopNotifications::service));
}

void TestNotifications::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"fake-notifications"_s);
    _bus.terminate();
    _bus.waitForFinished(5000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", _oldAddress);
}

void TestNotifications::init()
{
    _service.shown.clear();
}

// Twenty orders of a colleague, each told once to the factory supervisor with the program's
// name, icon and default action, however often the change comes again: announced once more, a
// catch-up load as after a rejoin, a full reload.
void TestNotifications::colleaguesOrderReachesTheFactoryOnce()
{
    Window factory(u"factory"_s);
    QVERIFY(factory.ready());
    TovraTestClient site(TovraTestBackend::url());
    site.signIn(u"projects"_s);

    for (int run = 0; run < 20; ++run) {
        const QString id = site.insertOrder(siteProject);
        const QString number = orderNo(id);
        QVERIFY(waitUntil([&] { return _service.of(number) > 0; }, 15'000));
        TovraWorkspaceFollower &follower = factory.home()->follower();
        switch (run % 3) {
        case 0:
            follower.ordersChanged(QJsonObject{ { u"type"_s, u"UPDATE"_s },
                { u"record"_s, QJsonObject{ { u"id"_s, id }, { u"stage"_s, u"pending"_s } } } });
            break;
        case 1:
            follower.feedAttached();
            break;
        case 2:
            awaitTask(follower.refresh(true));
            break;
        }
        QVERIFY(factory.shows(id, u"pending"_s));
        QTest::qWait(100);
        QCOMPARE(_service.of(number), 1);
    }
    QCOMPARE(_service.shown.size(), 20);
    const FakeNotificationService::Shown &notice = _service.shown.last();
    QCOMPARE(notice.app, u"TOVRA"_s);
    // The name the installed program's icons and menu entry carry (packaging/).
    QCOMPARE(notice.icon, u"app.tovra.Tovra"_s);
    QCOMPARE(notice.hints.value(u"desktop-entry"_s).toString(), u"app.tovra.Tovra"_s);
    QCOMPARE(notice.summary, u"طلب تصنيع جديد"_s);
    QCOMPARE(notice.actions.value(0), u"default"_s);
}

// The sender hears of the factory's acceptance and of a load sent, and nothing of the moves it
// made itself; the factory supervisor is not told of its own order's acceptance nor of the sender's
// own moves.
void TestNotifications::movesAreToldToTheSenderNotToWhoMadeThem()
{
    Window sender(u"projects"_s);
    QVERIFY(sender.ready());
    TovraTestClient factory(TovraTestBackend::url());
    factory.signIn(u"factory"_s);

    // Its own order: nothing, also once the factory saw it.
    const QString id = sender.client.insertOrder(siteProject);
    const QString number = orderNo(id);
    QVERIFY(sender.shows(id, u"pending"_s));

    awaitTask(factory.backend->rpc(u"tovra_accept_manufacturing_order"_s,
        QJsonObject{ { u"p_order_id"_s, id }, { u"p_factory_id"_s, siteFactory } }));
    QVERIFY(waitUntil([&] { return _service.of(number) == 1; }, 15'000));
    QCOMPARE(_service.shown.last().summary, u"قبل المصنع طلب التصنيع"_s);

    awaitTask(factory.backend->rpc(u"tovra_order_ready"_s, QJsonObject{ { u"p_order"_s, id } }));
    QVERIFY(sender.shows(id, u"ready"_s));
    const QString load = QUuid::createUuid().toString(QUuid::WithoutBraces);
    awaitTask(factory.backend->rpc(u"tovra_record_delivery"_s,
        QJsonObject{ { u"p_id"_s, load }, { u"p_order"_s, id }, { u"p_pieces"_s, QJsonArray{ 10 } },
            { u"p_vehicle"_s, u""_s }, { u"p_note"_s, u""_s } }));
    QVERIFY(waitUntil([&] { return _service.of(number) == 2; }, 15'000));
    QCOMPARE(_service.shown.last().summary, u"خرجت شحنة من المصنع"_s);

    // The sender's own receipt is told to nobody here: the sender made it.
    awaitTask(sender.client.backend->rpc(u"tovra_record_receipt"_s,
        QJsonObject{ { u"p_delivery"_s, load }, { u"p_received"_s, QJsonArray{ 10 } },
            { u"p_broken"_s, QJsonArray{ 0 } }, { u"p_note"_s, u""_s } }));
    QVERIFY(sender.shows(id, u"received"_s));
    QTest::qWait(500);
    QCOMPARE(_service.of(number), 2);
    // Ready is no move the sender is told of; what is told is the acceptance and the load.
    QCOMPARE(sender.home()->notifier().told(), 2);
}

// Switched off on this device: a colleague's order reaches the page, not the desktop.
void TestNotifications::switchedOffTellsNothing()
{
    Window factory(u"factory"_s);
    QVERIFY(factory.ready());
    factory.app->_setNotifications(false);
    QCOMPARE(factory.client.preferences.boolean(TovraOnlineApp::notificationsKey), std::optional(false));
    TovraTestClient site(TovraTestBackend::url());
    site.signIn(u"projects"_s);
    const QString id = site.insertOrder(siteProject);
    QVERIFY(factory.shows(id, u"pending"_s));
    QTest::qWait(500);
    QCOMPARE(_service.of(orderNo(id)), 0);

    // Back on: the next order is told again.
    factory.app->_setNotifications(true);
    const QString next = site.insertOrder(siteProject);
    QVERIFY(waitUntil([&] { return _service.of(orderNo(next)) == 1; }, 15'000));
}

// A notice that comes while the window is minimised counts on the tray; activating its default
// action brings the window back on the orders page with that order open.
void TestNotifications::activatingANoticeOpensItsOrder()
{
    Window factory(u"factory"_s);
    QVERIFY(factory.ready());
    factory.app->showMinimized();
    QVERIFY(waitUntil([&] { return factory.app->isMinimized(); }, 5000));
    TovraTestClient site(TovraTestBackend::url());
    site.signIn(u"projects"_s);
    const QString id = site.insertOrder(siteProject);
    const QString number = orderNo(id);
    QVERIFY(waitUntil([&] { return _service.of(number) == 1; }, 15'000));
    TovraDesktopNotifications *desktop = factory.app->desktopNotifications();
    QCOMPARE(desktop->unseen(), 1);
    QVERIFY(desktop->tray()->toolTip().endsWith(u"1"_s));

    const uint noticeId = _service.shown.last().id;
    QDBusMessage invoked = QDBusMessage::createSignal(
        TovraDesktopNotifications::path, TovraDesktopNotifications::service, u"ActionInvoked"_s);
    invoked << noticeId << u"default"_s;
    QVERIFY(QDBusConnection(u"fake-notifications"_s).send(invoked));

    QVERIFY(waitUntil([&] { return factory.home()->shownView() == TovraView::Orders; }, 5000));
    QVERIFY(!factory.app->isMinimized());
    auto *page = qobject_cast<TovraOrdersPage *>(factory.home()->page(TovraView::Orders));
    QVERIFY(page);
    QVERIFY(page->orders()->isOpen(id));
    TovraCardList *list = page->orders();
    QCOMPARE(list->currentIndex(),
        list->filter()->mapFromSource(list->rowsModel()->index(list->rowsModel()->rowOfId(id))));
    QCOMPARE(desktop->unseen(), 0);
}

// No notification service on the bus: the notice goes to the tray's balloon, and clicking the
// balloon opens the order as the notice's action does.
void TestNotifications::withoutAServiceTheTrayTells()
{
    QDBusConnection service(u"fake-notifications"_s);
    QVERIFY(service.unregisterService(TovraDesktopNotifications::service));
    const auto back = qScopeGuard([&] { service.registerService(TovraDesktopNotifications::service); });
    Window factory(u"factory"_s);
    QVERIFY(factory.ready());
    TovraTestClient site(TovraTestBackend::url());
    site.signIn(u"projects"_s);
    const QString id = site.insertOrder(siteProject);
    TovraDesktopNotifications *desktop = factory.app->desktopNotifications();
    QVERIFY(waitUntil([&] { return desktop->usedBalloon(); }, 15'000));
    QVERIFY(_service.shown.isEmpty());

    Q_EMIT desktop->tray()->messageClicked();
    QVERIFY(waitUntil([&] { return factory.home()->shownView() == TovraView::Orders; }, 5000));
    auto *page = qobject_cast<TovraOrdersPage *>(factory.home()->page(TovraView::Orders));
    QVERIFY(page && page->orders()->isOpen(id));
}

QTEST_MAIN(TestNotifications)
#include "test_notifications.moc"
