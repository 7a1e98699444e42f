/*
 * Opens home windows signed in as different demo accounts and checks what the dashboard and the
 * account page show on first load, after a language switch, after reloads and when a request
 * fails. One gateway, started in initTestCase, stands between the windows and the local backend,
 * and its request log lets a test count what a window asked for. Orders sent by a second client
 * reach an open window through its realtime channel, so those tests wait for the channel to join
 * first. Qt Test runs the slots in declaration order, which puts the exact order counts of
 * tilesPerRole ahead of the two tests that insert orders.
 */
#include "dashboard/tovra_my_account_page.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_realtime.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_sheet.h"
#include "widgets/tovra_widgets.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The pages Home opens, and how every page lives through reloads: the dashboard with its tiles
// and locations, My account with the statement, against the seeded local backend.
class TestDashboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tilesPerRole_data();
    void tilesPerRole();
    void reloadKeepsOpenDialogTypedTextAndUpdatesTheList();
    void figuresAreNotAskedAgainForAnOrder();
    void statementOfAWorker();
    void statementScrollSurvivesAReload();
    void accountWithoutAPerson();
    void statementUnavailable();

private:
    // Shared by all the tests, log included, so a test that expects an exact number of requests
    // must clear the log itself.
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

namespace {

// Labels of the tiles not hidden within the page, in child order. The order matters because
// callers compare the whole list: a missing, extra or moved tile fails.
QStringList tileTexts(const QWidget *page)
{
    QStringList tiles;
    const auto found = page->findChildren<QWidget *>(u"stat-tile"_s);
    for (const QWidget *tile : found) {
        if (tile->isVisibleTo(page))
            tiles.append(TovraGui::sourceText(tile, u"stat-label"_s));
    }
    return tiles;
}

// Gives -1 when no tile carries the label, so an absent tile cannot pass for a count of 0.
// Visibility is not checked here, unlike in tileTexts, and text that does not parse as a number
// reads as 0.
int tileCount(const QWidget *page, const QString &label)
{
    const auto found = page->findChildren<QWidget *>(u"stat-tile"_s);
    for (const QWidget *tile : found) {
        if (TovraGui::sourceText(tile, u"stat-label"_s) == label)
            return TovraGui::labelText(tile, u"stat-count"_s).toInt();
    }
    return -1;
}

// Waits up to ten seconds for the orders channel. Call it before a second client changes anything,
// or the event may be sent while the window is not yet listening.
bool joined(TovraCloudHome &home)
{
    return waitUntil(
        [&] { return home.follower().ordersChannel()->state() == TovraRealtimeChannel::State::Joined; },
        10'000);
}

} // namespace

void TestDashboard::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the other slots, so an absent backend
    // gives this one message instead of a timeout per test.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

void TestDashboard::tilesPerRole_data()
{
    // Column names and types must match the QFETCH lines in tilesPerRole, which runs once per row.
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<bool>("greeted"); // "أهلًا " + the linked person's short name
    // The lists, then where the orders stand, then the office's records.
    const QStringList three{ u"المنشآت الظاهرة"_s, u"المشاريع"_s, u"طلبات التصنيع"_s, u"بانتظار القبول"_s,
        u"قيد التصنيع"_s, u"مشحون ولم يُستلم"_s, u"طلبات متأخرة"_s };
    // The names leave out the four tiles of order states: three holds 3 + 4 = 7 labels, and five
    // holds 7 + 2 = 9.
    const QStringList five = three + QStringList{ u"العملاء"_s, u"الأشخاص"_s };
    QTest::newRow("owner: five, no person") << u"owner"_s << five << false;
    QTest::newRow("accounts manager: five") << u"accounts"_s << five << true;
    QTest::newRow("factory supervisor: three") << u"factory"_s << three << true;
    QTest::newRow("viewer: three") << u"viewer"_s << three << true;
}

void TestDashboard::tilesPerRole()
{
    QFETCH(QString, account);
    QFETCH(QStringList, tiles);
    QFETCH(bool, greeted);
    auto shown = TovraGui::openHome(_gateway->url(), account);
    TovraCloudHome &home = *shown->home;
    QCOMPARE(home.shownView(), TovraView::Overview);
    QWidget *page = home.page(TovraView::Overview);
    QVERIFY(page && page->isVisible());
    QCOMPARE(tileTexts(page), tiles);
    // These counts are compared with the window's own workspace, so they hold for each role
    // however much it may see; the state tiles below are fixed by the seeded data.
    QCOMPARE(tileCount(page, u"المنشآت الظاهرة"_s), home.workspace().entities.size());
    QCOMPARE(tileCount(page, u"طلبات التصنيع"_s), home.workspace().orders.size());
    // The demo company's orders: three waiting, one in production, one sent; none late yet.
    QCOMPARE(tileCount(page, u"بانتظار القبول"_s), 3);
    QCOMPARE(tileCount(page, u"قيد التصنيع"_s), 1);
    QCOMPARE(tileCount(page, u"مشحون ولم يُستلم"_s), 1);
    QCOMPARE(tileCount(page, u"طلبات متأخرة"_s), 0);
    const QString title = TovraGui::sourceText(page, u"page-title"_s);
    // displayName is dereferenced only on the greeted branch, since the owner account has no
    // linked person to take a name from.
    QCOMPARE(title, greeted ? u"أهلًا "_s + tovraIsolated(*home.workspace().displayName) : u"لوحة المتابعة"_s);
    auto *locations = TovraGui::find<TovraCardList>(page, u"overview-locations"_s);
    QCOMPARE(locations->visibleCards(), home.workspace().entities.size());
    QVERIFY(TovraGui::find<QWidget>(page, u"overview-note"_s)->isVisibleTo(page));

    // The page pointer is kept across the switch, so the texts must change in place on the open
    // page.
    shown->setLanguage(u"en"_s);
    QCOMPARE(TovraGui::labelText(page, u"page-title"_s),
        greeted ? u"Welcome "_s + tovraIsolated(*home.workspace().displayName) : u"Dashboard"_s);
    QCOMPARE(TovraGui::labelText(page, u"overview-note"_s),
        u"Older device preview data has not been imported automatically."_s);
}

void TestDashboard::reloadKeepsOpenDialogTypedTextAndUpdatesTheList()
{
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraCloudHome &home = *shown->home;
    QVERIFY(joined(home));
    QWidget *page = home.page(TovraView::Overview);
    // Compared relatively, so orders left by earlier runs do no harm: from 5 the test waits for 6.
    const int before = tileCount(page, u"طلبات التصنيع"_s);

    // A dialog of the page is open with text typed into it.
    auto *sheet = new TovraSheet(page, u"عميل جديد"_s);
    // The sheet is a child of the page and the field a child of the sheet, so replacing the page
    // on reload would destroy both along with the typed text.
    auto *field = new QLineEdit(sheet);
    field->setObjectName(u"typed-field"_s);
    sheet->content()->addWidget(field);
    sheet->open();
    QTest::keyClicks(field, u"Nile Marble Co"_s);

    // A colleague sends an order: the realtime event reloads the workspace silently.
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    supervisor.insertOrder();
    // The page is looked up anew on each poll instead of using the saved pointer, which would
    // dangle if the reload had replaced the page.
    const bool updated = waitUntil(
        [&] { return tileCount(home.page(TovraView::Overview), u"طلبات التصنيع"_s) == before + 1; }, 10'000);
    QVERIFY2(updated,
        qPrintable(u"orders tile %1 (was %2), loading %3, reloading %4, channel joined %5, error: %6"_s
                       .arg(tileCount(home.page(TovraView::Overview), u"طلبات التصنيع"_s))
                       .arg(before)
                       .arg(home.follower().loading())
                       .arg(home.follower().refreshing())
                       .arg(home.follower().ordersChannel()->state() == TovraRealtimeChannel::State::Joined)
                       .arg(home.follower().error().value_or(QString()))));

    // Checked ahead of the sheet and the field: QCOMPARE leaves the test on a mismatch, before
    // their pointers are touched.
    QCOMPARE(home.page(TovraView::Overview), page);
    QVERIFY(sheet->isVisible());
    QCOMPARE(field->text(), u"Nile Marble Co"_s);
    QCOMPARE(QApplication::focusWidget(), field);
    sheet->finish();
}

// The charts' figures are of day records: a colleague's order followed by a step leaves them as
// they are, without asking the server again; a reload asks again.
void TestDashboard::figuresAreNotAskedAgainForAnOrder()
{
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraCloudHome &home = *shown->home;
    QVERIFY(joined(home));
    const auto asked = [this] { return _gateway->requestLog().filter(u"tovra_dashboard_figures"_s).size(); };
    // The first load and the catch-up load that follows the channel's join have asked.
    QVERIFY(waitUntil([&] { return asked() >= 1; }, 10'000));
    // An idle follower plus half a second of quiet lets late requests of the opening loads land
    // before the log is cleared; one arriving afterwards would be counted against the order.
    QVERIFY(
        waitUntil([&] { return home.follower().state() == TovraWorkspaceFollower::State::Idle; }, 10'000));
    QTest::qWait(500);
    const qsizetype before = asked();
    _gateway->clearRequestLog();
    const int orders = tileCount(home.page(TovraView::Overview), u"طلبات التصنيع"_s);

    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    supervisor.insertOrder();
    QVERIFY(waitUntil(
        [&] { return tileCount(home.page(TovraView::Overview), u"طلبات التصنيع"_s) == orders + 1; }, 10'000));
    // Zero means something only now that the tile has moved, which proves the order's reload has
    // reached the page.
    QVERIFY2(asked() == 0, qPrintable(_gateway->requestLog().join(u'\n')));

    home.follower().refresh();
    // The log was cleared above and still held no match, so one match is exactly what this refresh
    // asked.
    QVERIFY(waitUntil([&] { return asked() == 1; }, 10'000));
    Q_UNUSED(before);
}

void TestDashboard::statementOfAWorker()
{
    auto shown = TovraGui::openHome(_gateway->url(), u"worker"_s);
    TovraCloudHome &home = *shown->home;
    QCOMPARE(home.shownView(), TovraView::MyAccount);
    QWidget *page = home.page(TovraView::MyAccount);
    QVERIFY(page && page->isVisible());
    QCOMPARE(TovraGui::sourceText(page, u"page-title"_s), u"حسابي"_s);
    // fullText is compared because an elided label may paint a shortened text when space is tight.
    QCOMPARE(TovraGui::find<TovraElidedLabel>(page, u"account-title"_s)->fullText(),
        *home.workspace().displayName);
    QCOMPARE(TovraGui::sourceText(page, u"account-subtitle"_s),
        *home.workspace().personCode + u" • "_s + TovraTestBackend::demoEmail(u"worker"_s));
    // Only the two ends are checked, leaving the rate itself free to change with the seeded data.
    QVERIFY(TovraGui::sourceText(page, u"statement-pay-line"_s).startsWith(u"الأجر المسجل: "_s));
    QVERIFY(TovraGui::sourceText(page, u"statement-pay-line"_s).endsWith(u" للوردية"_s));
    auto *entries = TovraGui::find<TovraCardList>(page, u"statement-entries"_s);
    QCOMPARE(entries->visibleCards(), 1000);
    QVERIFY(TovraGui::find<QWidget>(page, u"statement-totals"_s)->isVisibleTo(page));
    QVERIFY(!TovraGui::find<QWidget>(page, u"statement-warning"_s)->isVisibleTo(page));
    QVERIFY(!TovraGui::find<QWidget>(page, u"statement-message"_s)->isVisibleTo(page));

    // English: the pay line translates by its fragment and suffix; entry cards stay as composed.
    shown->setLanguage(u"en"_s);
    QVERIFY(TovraGui::labelText(page, u"statement-pay-line"_s).startsWith(u"Recorded pay rate: "_s));
    QVERIFY(TovraGui::labelText(page, u"statement-pay-line"_s).endsWith(u" per shift"_s));
    // Row 1 is read, and it must still hold the Arabic fragment although the window is now in
    // English.
    const QString firstCard = entries->model()->index(1, 0).data().toString();
    QVERIFY2(firstCard.contains(u" • "_s) && firstCard.contains(u"حركة رقم"_s), qPrintable(firstCard));
}

void TestDashboard::statementScrollSurvivesAReload()
{
    auto shown = TovraGui::openHome(_gateway->url(), u"worker"_s, 1100, 700);
    TovraCloudHome &home = *shown->home;
    auto *entries = TovraGui::find<TovraCardList>(home.page(TovraView::MyAccount), u"statement-entries"_s);
    // A scroll bar clamps setValue to its range, so the list must be laid out and long before the
    // position is set.
    QVERIFY(waitUntil([&] { return entries->verticalScrollBar()->maximum() > 10'000; }, 5000));
    entries->verticalScrollBar()->setValue(12'345);
    // Read back instead of assumed: with a maximum of 11,000 the bar would stand at 11,000, not
    // 12,345.
    const int scrolled = entries->verticalScrollBar()->value();
    awaitTask(home.follower().refresh(true));
    // The same list object must survive, which also keeps the entries pointer valid for the checks
    // that follow.
    QCOMPARE(home.page(TovraView::MyAccount)->findChild<TovraCardList *>(u"statement-entries"_s), entries);
    QCOMPARE(entries->verticalScrollBar()->value(), scrolled);
    // A reload that shows the loading view keeps the page and its place too.
    awaitTask(home.follower().refresh());
    QCOMPARE(entries->verticalScrollBar()->value(), scrolled);
}

void TestDashboard::accountWithoutAPerson()
{
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraCloudHome &home = *shown->home;
    // The page is built and filled by hand, apart from the home's own pages. Declared after the
    // window, it is destroyed before the home it refers to.
    TovraMyAccountPage page(home);
    page.showWorkspace(home.workspace());
    QCOMPARE(TovraGui::find<TovraElidedLabel>(&page, u"account-title"_s)->fullText(),
        TovraTestBackend::demoEmail(u"owner"_s));
    const QString subtitle = u"لا يوجد كود شخص • "_s + TovraTestBackend::demoEmail(u"owner"_s);
    QCOMPARE(TovraGui::sourceText(&page, u"account-subtitle"_s), subtitle);
    QCOMPARE(TovraGui::sourceText(&page, u"statement-message"_s),
        u"لا يوجد ملف شخص نشط مرتبط بحسابك لعرض كشفه."_s);
    QCOMPARE(page.entries()->visibleCards(), 0);
}

void TestDashboard::statementUnavailable()
{
    // Declared before the window so that it outlives it, and told what to refuse before openHome,
    // because the statement is requested while the window loads.
    TovraFaultProxy proxy(_gateway->url());
    // The pattern is anchored at the start only, so it matches the ledger path with any query
    // string after it, while requests for other paths do not match.
    proxy.refuse(QRegularExpression(u"^GET /rest/v1/tovra_person_ledger"_s),
        TovraFaultServer::response(
            500, "application/json", R"({"code":"XX000","message":"down","details":null,"hint":null})"));
    auto shown = TovraGui::openHome(proxy.url(), u"worker"_s);
    QWidget *page = shown->home->page(TovraView::MyAccount);
    QVERIFY(page);
    QCOMPARE(TovraGui::sourceText(page, u"statement-message"_s),
        u"تعذر تحميل كشف الحساب. أعد تحديث البيانات للمحاولة."_s);
    QVERIFY(!TovraGui::find<QWidget>(page, u"statement-pay-line"_s)->isVisibleTo(page));
    QCOMPARE(TovraGui::find<TovraCardList>(page, u"statement-entries"_s)->visibleCards(), 0);
    // The rest of the page is there.
    QCOMPARE(TovraGui::sourceText(page, u"page-title"_s), u"حسابي"_s);
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// the class.
QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
