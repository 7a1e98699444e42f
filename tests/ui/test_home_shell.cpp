/*
 * Opens the real home window for demo accounts against a local backend and checks what the user
 * gets: the menu per role, the narrow layout, accessible actions, shortcuts, and the message and
 * reload after a save. The setup step starts one gateway that the tests share, and each test then
 * opens a window of its own through show(), so a page or language chosen in one does not carry
 * over to the next. Input goes in as clicks, keys or accessible actions, and results are read from
 * named widgets and from the gateway's request log. Waits are bounded, because resizes and loads
 * finish in the event loop.
 */
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_errors.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "widgets/tovra_sheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

// The home shell as a user meets it, driven by object names on the offscreen platform.
class TestHomeShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void menuPerRole_data();
    void menuPerRole();
    void narrowWindowUsesTheDrawer();
    void menuEntryActionOpensItsPage();
    void keyboardReachesTheShell();
    void performReportsAndReloads_data();
    void performReportsAndReloads();

private:
    // Shared by all the tests and logs their requests, so a test that counts requests must clear
    // the log first.
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

// The default width of 1100 keeps the menu column in view; only the drawer test asks for another.
static std::unique_ptr<TovraGui::Home> show(const QUrl &url, const QString &account, int width = 1100)
{
    return TovraGui::openHome(url, account, width, 720);
}

// Names come out in the order of tovraPages(), which the expected lists and the Ctrl+<n> check
// rely on. isVisibleTo() asks about the entry relative to the shell, so the answer does not depend
// on the window being on screen.
static QStringList visibleEntries(const TovraCloudHome &home)
{
    QStringList names;
    for (const TovraPageEntry &page : tovraPages()) {
        const auto *entry = home.findChild<QAbstractButton *>(u"menu-"_s + page.key);
        if (entry && entry->isVisibleTo(&home))
            names.append(page.key);
    }
    return names;
}

using TovraGui::labelText;

void TestHomeShell::initTestCase()
{
    // When a check fails here, Qt Test skips the test functions, so none of them meets a null
    // _gateway.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

void TestHomeShell::menuPerRole_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("roleLine");
    QTest::addColumn<bool>("projectsOpen"); // the projects page, or the no-access view
    // QCOMPARE on lists is sensitive to order, so these keys must stand in the order of
    // tovraPages().
    const QStringList all{ u"home"_s, u"projects"_s, u"orders"_s, u"attendance"_s, u"meter"_s, u"customers"_s,
        u"staff"_s, u"pay"_s, u"settings"_s };
    QTest::newRow("owner") << u"owner"_s << all << u"المالك"_s << true;
    QTest::newRow("accounts manager") << u"accounts"_s << all << u"مدير الحسابات"_s << true;
    QTest::newRow("factory supervisor")
        << u"factory"_s
        << QStringList{ u"home"_s, u"projects"_s, u"orders"_s, u"attendance"_s, u"meter"_s, u"settings"_s }
        << u"مشرف مصنع"_s << true;
    QTest::newRow("viewer") << u"viewer"_s
                            << QStringList{ u"home"_s, u"projects"_s, u"orders"_s, u"settings"_s }
                            << u"مشاهدة فقط"_s << true;
    // The last column is not read for this row: the projects check runs only when the expected
    // entries include that page.
    QTest::newRow("worker only") << u"worker"_s << QStringList{ u"home"_s, u"settings"_s } << u"العامل"_s
                                 << true;
    // Without a role the menu matches the viewer's, yet opening projects must lead to the
    // no-access view.
    QTest::newRow("no role") << u"norole"_s
                             << QStringList{ u"home"_s, u"projects"_s, u"orders"_s, u"settings"_s }
                             << u"بدون صلاحية"_s << false;
    QTest::newRow("inactive link") << u"disabled"_s
                                   << QStringList{ u"home"_s, u"projects"_s, u"orders"_s, u"settings"_s }
                                   << u"بدون صلاحية"_s << false;
}

void TestHomeShell::menuPerRole()
{
    QFETCH(QString, account);
    QFETCH(QStringList, entries);
    QFETCH(QString, roleLine);
    QFETCH(bool, projectsOpen);
    auto shown = show(_gateway->url(), account);
    TovraCloudHome &home = *shown->home;
    QCOMPARE(visibleEntries(home), entries);
    QCOMPARE(labelText(&home, u"menu-role"_s), roleLine);
    QCOMPARE(labelText(&home, u"menu-email"_s), TovraTestBackend::demoEmail(account));
    if (!home.workspace().personId)
        QCOMPARE(labelText(&home, u"menu-account-fallback"_s), u"حساب الشركة"_s);

    if (entries.contains(u"projects"_s)) {
        QCOMPARE(TovraGui::openPage(*shown, TovraPageId::Projects), QString());
        // The view and the widget must agree. For "no role", projectsOpen is false, so the view
        // has to be NoAccess and the widget visible; for "owner" both comparisons expect false.
        QCOMPARE(home.shownView() == TovraView::NoAccess, !projectsOpen);
        QCOMPARE(home.findChild<QWidget *>(u"no-access"_s)->isVisible(), !projectsOpen);
    }
    // Settings stay open to an account without roles.
    QCOMPARE(TovraGui::openPage(*shown, TovraPageId::Settings), QString());
    QCOMPARE(home.shownView(), TovraView::Settings);
    QVERIFY(!home.findChild<QWidget *>(u"no-access"_s)->isVisible());

    // English flips the menu's texts through the scope.
    shown->scope->setLanguage(u"en"_s);
    QCOMPARE(labelText(home.findChild<QAbstractButton *>(u"menu-settings"_s), u"menu-entry-title"_s),
        u"Settings"_s);
    QCOMPARE(home.layoutDirection(), Qt::LeftToRight);
}

void TestHomeShell::narrowWindowUsesTheDrawer()
{
    auto shown = show(_gateway->url(), u"owner"_s, 1000);
    TovraCloudHome &home = *shown->home;
    // Looked up once and used after every resize below, so the shell must keep these widgets when
    // it switches layout instead of building new ones.
    auto *column = home.findChild<QWidget *>(u"home-menu-column"_s);
    auto *drawer = home.findChild<QWidget *>(u"home-drawer"_s);
    auto *opener = home.findChild<QAbstractButton *>(u"open-menu"_s);
    QVERIFY(column->isVisible());
    QCOMPARE(column->width(), 215);
    QVERIFY(!opener->isVisible());
    // In Arabic the column stands on the right.
    QVERIFY(column->mapTo(&home, QPoint(0, 0)).x() > home.width() / 2);

    // The column stays down to a shell 850 pixels wide and gives way to the drawer at 849.
    const int frame = shown->window.width() - home.width();
    // The limit applies to the shell's own width, so the window gets the difference on top: if it
    // is 10 pixels wider than the shell, 860 gives a shell of 850.
    shown->window.resize(850 + frame, 720);
    QVERIFY(waitUntil([&] { return home.width() == 850; }, 2000));
    QVERIFY(column->isVisible() && !opener->isVisible());
    shown->window.resize(849 + frame, 720);
    QVERIFY(waitUntil([&] { return home.width() == 849 && !column->isVisible(); }, 2000));
    QVERIFY(opener->isVisible());

    shown->window.resize(700, 720);
    QVERIFY(waitUntil([&] { return !column->isVisible(); }, 2000));
    QVERIFY(opener->isVisible());
    QVERIFY(!drawer->isVisible());
    QTest::mouseClick(opener, Qt::LeftButton);
    QVERIFY(drawer->isVisible());
    // Searched from the drawer and not from the shell, so the entry has to sit inside the drawer.
    auto *orders = drawer->findChild<QAbstractButton *>(u"menu-orders"_s);
    QVERIFY(orders && orders->isVisible());
    QTest::mouseClick(orders, Qt::LeftButton);
    // There is no wait here: the click must have closed the drawer and selected the page by the
    // time mouseClick() returns.
    QVERIFY(!drawer->isVisible());
    QCOMPARE(home.selected(), TovraPageId::Orders);

    // 900 is above the limit again, so the column returns, and the page picked in the drawer must
    // stay selected.
    shown->window.resize(900, 720);
    QVERIFY(waitUntil([&] { return column->isVisible(); }, 2000));
    QCOMPARE(home.selected(), TovraPageId::Orders);
}

// A screen reader opens a page through the menu entry's accessible action, as a click does:
// exactly one entry is then marked, and the open page's entry cannot be unmarked.
void TestHomeShell::menuEntryActionOpensItsPage()
{
    auto shown = show(_gateway->url(), u"owner"_s);
    TovraCloudHome &home = *shown->home;
    const auto act = [&home](const QString &key) {
        QAccessibleInterface *entry
            = QAccessible::queryAccessibleInterface(home.findChild<QAbstractButton *>(u"menu-"_s + key));
        QVERIFY(entry && entry->actionInterface());
        const QStringList actions = entry->actionInterface()->actionNames();
        QVERIFY(!actions.isEmpty());
        // Runs whichever action the interface names first, so the order of actionNames() matters
        // to this test.
        entry->actionInterface()->doAction(actions.first());
    };
    // Gathers every marked entry, so comparing with a one-item list also proves that no other is
    // marked. It needs an entry for each page in tovraPages(), hence the owner account.
    const auto checked = [&home] {
        QStringList keys;
        for (const TovraPageEntry &page : tovraPages()) {
            if (home.findChild<QAbstractButton *>(u"menu-"_s + page.key)->isChecked())
                keys.append(page.key);
        }
        return keys;
    };
    QCOMPARE(home.selected(), TovraPageId::Home);

    act(u"orders"_s);
    QVERIFY(waitUntil([&] { return home.selected() == TovraPageId::Orders; }, 2000));
    QCOMPARE(home.shownView(), TovraView::Orders);
    QCOMPARE(checked(), QStringList{ u"orders"_s });

    act(u"orders"_s);
    // Nothing should change, so there is no condition to wait for; the pause gives a wrong change
    // time to appear.
    QTest::qWait(100);
    QCOMPARE(home.selected(), TovraPageId::Orders);
    QCOMPARE(checked(), QStringList{ u"orders"_s });
}

// The shell's shortcuts act on the page shown, and not behind an open sheet.
void TestHomeShell::keyboardReachesTheShell()
{
    auto shown = show(_gateway->url(), u"owner"_s);
    TovraCloudHome &home = *shown->home;
    // Shortcuts are matched only in an active window, so it must be exposed and activated before
    // the first key press.
    QVERIFY(QTest::qWaitForWindowExposed(&shown->window));
    shown->window.activateWindow();
    const QStringList entries = visibleEntries(home);
    const auto press = [&](const QKeySequence &keys) { QTest::keySequence(&shown->window, keys); };

    // Ctrl+<n> opens the nth page the menu offers.
    press(QKeySequence(Qt::CTRL | Qt::Key_3));
    // Index 2 is the third entry, counting from zero: for the owner's home, projects, orders it is
    // orders.
    const auto *third = home.findChild<QAbstractButton *>(u"menu-"_s + entries.at(2));
    QVERIFY(waitUntil([&] { return third->isChecked(); }, 2000));
    QCOMPARE(TovraGui::openPage(*shown, TovraPageId::Customers), QString());
    press(QKeySequence::Find);
    QVERIFY(waitUntil(
        [] {
            return QApplication::focusWidget()
                && QApplication::focusWidget()->objectName() == u"customers-search"_s;
        },
        2000));
    press(QKeySequence::New);
    QVERIFY(waitUntil([&] { return TovraGui::shown<TovraSheet>(&shown->window) != nullptr; }, 2000));
    // Behind the sheet the shell stays as it is.
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    QTest::qWait(50);
    QCOMPARE(home.selected(), TovraPageId::Customers);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return TovraGui::shown<TovraSheet>(&shown->window) == nullptr; }, 2000));
    // The same keys now work, which shows that it was the sheet that held them back before and not
    // a dead shortcut.
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    QVERIFY(waitUntil([&] { return home.selected() == TovraPageId::Home; }, 2000));
    // F5 reloads, as the refresh button does.
    press(QKeySequence::Refresh);
    // Read without a wait, so the key press itself must have started the load; a later check could
    // find it already finished.
    QVERIFY(home.follower().refreshing());
    QVERIFY(shown->loaded());
    QVERIFY(home.findChild<QAbstractButton *>(u"refresh-data"_s)
                ->toolTip()
                .contains(QKeySequence(QKeySequence::Refresh).toString(QKeySequence::NativeText)));
    // Only the tooltip is read; the shortcut is not pressed in this test.
    QVERIFY(home.findChild<QAbstractButton *>(u"sign-out"_s)->toolTip().contains(u"Ctrl+Shift+Q"_s));
    // F1 lists the shortcuts, each line read with its keys; Escape closes it.
    press(QKeySequence::HelpContents);
    QVERIFY(
        waitUntil([&] { return TovraGui::shown<TovraSheet>(&shown->window, u"shortcuts-sheet"_s); }, 2000));
    const auto lines = shown->window.findChildren<QWidget *>(u"shortcut-what"_s);
    // The exact count means that adding or removing a listed shortcut must change this number too.
    QCOMPARE(lines.size(), 8);
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QWidget *line) {
        return line->accessibleName().endsWith(
            QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText));
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return TovraGui::shown<TovraSheet>(&shown->window) == nullptr; }, 2000));
}

void TestHomeShell::performReportsAndReloads_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("message");
    // How many logged requests must mention the access roles table, which stands for the number of
    // reloads.
    QTest::addColumn<int>("reloads");
    QTest::newRow("success: the text, then a silent reload") << false << u"تم حفظ العميل أونلاين"_s << 1;
    QTest::newRow("own check fails: its message alone, no reload")
        << true << u"تعذر الحفظ: "_s + tovraIsolated(u"أدخل اسمًا صحيحًا"_s) << 0;
}

// Finishes without sending a request, so whatever the log holds afterwards does not come from the
// action itself.
static QCoro::Task<> succeed()
{
    co_return;
}

static QCoro::Task<> failWithOwnCheck()
{
    throw TovraError(u"أدخل اسمًا صحيحًا"_s);
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call directly instead of being kept in the task and thrown when that is awaited.
    co_return;
}

void TestHomeShell::performReportsAndReloads()
{
    QFETCH(bool, fails);
    QFETCH(QString, message);
    QFETCH(int, reloads);
    auto shown = show(_gateway->url(), u"owner"_s);
    // Opening the window has already loaded the workspace; without clearing, those requests would
    // count as reloads.
    _gateway->clearRequestLog();
    // The success text is passed in both rows, so the failing row also proves that it is not shown
    // after an error.
    awaitTask(shown->home->perform(fails ? failWithOwnCheck : succeed, u"تم حفظ العميل أونلاين"_s));
    auto *bar = shown->window.findChild<QLabel *>(u"tovra-message-text"_s);
    QVERIFY(bar);
    QCOMPARE(bar->text(), message);
    QCOMPARE(_gateway->requestLog().filter(u"tovra_access_roles"_s).size(), reloads);
    QVERIFY(!shown->home->follower().loading());
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestHomeShell)
#include "test_home_shell.moc"
