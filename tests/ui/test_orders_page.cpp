/*
 * Drives complete home windows through Qt Test and checks both the widgets and the rows that end
 * up in the database. Free helper functions insert and delete orders, look up a card by order id
 * and read its accept buttons, and the test slots combine them with waits on the event loop. Data
 * reaches a page in two ways, through the load at opening or through the follower's reload after a
 * change, so tests of the second way first wait for the orders channel to be joined. Inserted
 * order ids are gathered in one list that the final cleanup empties from the table, so rows of
 * earlier tests are present in later ones. The last test replaces the orders answer with a
 * generated one and inserts nothing.
 */
#include "orders/tovra_order_dialog.h"
#include "orders/tovra_orders_page.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_realtime.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_card_list.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The orders page of real home shells against the local backend: who sees which buttons, the
// texts of a card, a new order reaching another client, the race of two factories, the guards of
// the new-order action, and a workspace of 20,000 orders.

namespace {

const QString inScope = u"b0000000-0000-4000-8000-000000000001"_s; // برج النيل السكني, of the supervisor
const QString firstFactory = u"e0000000-0000-4000-8000-000000000001"_s; // the supervisor's factory
const QString secondFactory = u"e0000000-0000-4000-8000-000000000002"_s;
// The factory names and the messages below are Arabic source texts. Cards and message bars keep
// these sources, and the English checks translate them explicitly, so the constants are compared
// as they stand.
const QString firstFactoryName = u"مصنع العاشر من رمضان"_s;
const QString secondFactoryName = u"مصنع شق الثعبان"_s;
const QString noFactoryText = u"لم يُربط حسابك بمصنع. اطلب من المالك مراجعة بيانات المنشأة."_s;
const QString unreadableText = u"تعذر فتح الطلب المحفوظ. أعد التحقق ولا تحذف بيانات المحاولة."_s;
const QString refusedText
    = u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. مقاساتك محفوظة في هذه النافذة."_s;
const QString password = u"Orders page test 2025!"_s;

// Opens the orders page through the shell's own navigation. A non-empty answer from openPage
// counts as failure and gives null, as does a page of another type through qobject_cast, so a test
// that can't rely on the page checks the pointer first.
TovraOrdersPage *ordersPage(TovraGui::Home &shown)
{
    if (!TovraGui::openPage(shown, TovraPageId::Orders).isEmpty())
        return nullptr;
    return qobject_cast<TovraOrdersPage *>(shown.home->page(TovraView::Orders));
}

// A pending order of the project supervisor with two sizes, inserted as the journal sends one.
QString insertOrder(TovraTestClient &supervisor, const QString &priority = u"normal"_s)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    awaitTask(supervisor.backend->insertJson(u"tovra_manufacturing_orders"_s,
        R"({"id":")" + id.toUtf8() + R"(","created_by":")"
            + supervisor.backend->currentSession()->userId().toUtf8() + R"(","project_id":")"
            + inScope.toUtf8() + R"(","priority":")" + priority.toUtf8()
            + R"(","lines":[{"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":24},)"
              R"({"stone":"جرانيت","finish":"غشيم","length_cm":60.5,"width_cm":40.0,"qty":3}]})"));
    return id;
}

// Runs as plain SQL outside any client session, so the deletion doesn't depend on what a signed-in
// role may delete.
void removeOrder(const QString &id)
{
    TovraTestAccounts::exec(u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id });
}

// Gives null while the model has no row for the id, which is what hasCard polls for. The pointer
// leads into the model's own storage, so ask again after opening a card or after a reload instead
// of keeping an old one.
const TovraCard *cardOf(const TovraOrdersPage *page, const QString &id)
{
    const TovraRowsModel *model = page->orders()->rowsModel();
    const int row = model->rowOfId(id);
    return row < 0 ? nullptr : &model->card(model->rowIndex(row));
}

// Waits with the event loop running, so a realtime reload can arrive meanwhile. The default of 15
// seconds leaves room for the channel message and the request that follows it.
bool hasCard(const TovraOrdersPage *page, const QString &id, int timeoutMs = 15'000)
{
    return waitUntil([&] { return cardOf(page, id) != nullptr; }, timeoutMs);
}

// The accept buttons of an opened card: object name and Arabic label, in order.
QList<QPair<QString, QString>> acceptButtons(const TovraOrdersPage *page, const QString &id)
{
    QList<QPair<QString, QString>> buttons;
    if (QWidget *row = page->orders()->actionRow(id)) {
        for (const QPushButton *button : row->findChildren<QPushButton *>()) {
            if (button->objectName().startsWith(u"accept-"_s))
                buttons.append({ button->objectName(), button->property("tovraTextSource").toString() });
        }
    }
    return buttons;
}

// Walks the same buttons in the same order as acceptButtons, so position n in both lists is the
// same factory. For the owner, { false, false } means that both factories' buttons are blocked.
QList<bool> buttonsEnabled(const TovraOrdersPage *page, const QString &id)
{
    QList<bool> enabled;
    if (QWidget *row = page->orders()->actionRow(id)) {
        for (const QPushButton *button : row->findChildren<QPushButton *>()) {
            if (button->objectName().startsWith(u"accept-"_s))
                enabled.append(button->isEnabled());
        }
    }
    return enabled;
}

// Reduces card lines to their texts so that a whole block can be compared at once. A closed card
// gives one empty string, not an empty list.
QStringList texts(const QList<TovraCardText> &lines)
{
    QStringList out;
    for (const TovraCardText &line : lines)
        out.append(line.text);
    return out;
}

// Has to hold before a test changes a row that a page should notice through the channel; a change
// made earlier could pass before the client listens.
bool joined(TovraCloudHome &home)
{
    return waitUntil(
        [&] { return home.follower().ordersChannel()->state() == TovraRealtimeChannel::State::Joined; },
        10'000);
}

// For accounts created by this test, which sign in by email and password; the demo accounts go by
// name through signIn instead. The caller owns the client and hands it on to openHome.
std::unique_ptr<TovraTestClient> signedIn(const TovraTestAccounts::Account &account, const QUrl &url)
{
    auto client = std::make_unique<TovraTestClient>(url);
    awaitTask(client->backend->signInWithPassword(account.email, account.password));
    return client;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot ending in
// _data first to fill the rows of the slot it is named after. initTestCase and cleanupTestCase
// frame the whole run, not each test, so the members below are shared by all tests.
class TestOrdersPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void buttonsPerRoleAndScope_data();
    void buttonsPerRoleAndScope();
    void cardTextsInBothLanguages();
    void sortedAndCounted();
    void newOrderReachesAnotherClient();
    void twoFactoriesRace();
    void newOrderGuards_data();
    void newOrderGuards();
    void secondPressWhileOpeningDoesNothing();
    void refusedAttemptIsDiscarded();
    void twentyThousandOrders();

private:
    TovraTestAccounts::Account _unassignedFactory; // a factory supervisor without a factory
    TovraTestAccounts::Account _projectless; // a project supervisor without a project
    // Ids of the orders inserted so far, deleted together at the end. An id belongs here as soon
    // as it is known, before the next check, because a failed check leaves the test function at
    // once.
    QStringList _orders;
};

// A failure here stops Qt Test from running any test slot, so without a backend the run ends with
// this one message instead of a timeout in each test. The accounts are created after that check
// since they need the backend themselves.
void TestOrdersPage::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _unassignedFactory = TovraTestAccounts::createLinkedAccount(
        u"factory-unassigned"_s, password, { u"factory_supervisor"_s });
    _projectless
        = TovraTestAccounts::createLinkedAccount(u"projectless"_s, password, { u"project_supervisor"_s });
}

void TestOrdersPage::cleanupTestCase()
{
    for (const QString &id : std::as_const(_orders))
        removeOrder(id);
}

// The rows differ in three independent results: whether the add button shows, which factories a
// pending order offers, and whether a card explains why it offers none. An empty factory list
// occurs with and without that note, so the two are separate columns.
void TestOrdersPage::buttonsPerRoleAndScope_data()
{
    QTest::addColumn<QString>(
        "account"); // a demo account, or "unassigned" for the supervisor without a factory
    QTest::addColumn<bool>("addButton");
    QTest::addColumn<QStringList>("factories"); // whose accept buttons a pending order shows
    QTest::addColumn<bool>("noFactoryNote");
    QTest::newRow("owner: every factory")
        << u"owner"_s << true << QStringList{ firstFactory, secondFactory } << false;
    QTest::newRow("factory supervisor: its own factory")
        << u"factory"_s << false << QStringList{ firstFactory } << false;
    QTest::newRow("factory supervisor without a factory: the note")
        << u"unassigned"_s << false << QStringList() << true;
    QTest::newRow("project supervisor: adds, never accepts")
        << u"projects"_s << true << QStringList() << false;
    QTest::newRow("viewer: neither") << u"viewer"_s << false << QStringList() << false;
}

// Checks each order the account sees against expectations built from the account's own workspace.
// Pending orders must show the accept buttons of the row's factories, and orders in another status
// must show none.
void TestOrdersPage::buttonsPerRoleAndScope()
{
    QFETCH(QString, account);
    QFETCH(bool, addButton);
    QFETCH(QStringList, factories);
    QFETCH(bool, noFactoryNote);
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    // Inserted before the window opens, so it comes with the first load and no realtime wait is
    // needed.
    _orders.append(insertOrder(supervisor)); // at least one pending order for everyone to see

    auto shown = account == u"unassigned"_s
        ? TovraGui::openHome(signedIn(_unassignedFactory, TovraTestBackend::url()))
        : TovraGui::openHome(TovraTestBackend::url(), account);
    TovraOrdersPage *page = ordersPage(*shown);
    QVERIFY(page && page->isVisible());
    QCOMPARE(TovraGui::sourceText(page, u"page-title"_s), u"طلبات التصنيع أونلاين"_s);
    QCOMPARE(TovraGui::find<QWidget>(page, u"page-add"_s)->isVisible(), addButton);
    QVERIFY(TovraGui::find<QWidget>(page, u"orders-note"_s)->isVisible());
    QVERIFY(!TovraGui::find<QWidget>(page, u"orders-empty"_s)->isVisible());
    // Nothing is searched yet, so the number of cards must equal the number of loaded orders.
    QCOMPARE(page->orders()->visibleCards(), shown->home->workspace().orders.size());

    int pending = 0;
    for (const TovraOrderRecord &order : shown->home->workspace().orders) {
        const QString &id = order.id;
        const bool isPending = order.status == u"pending"_s;
        // Counted so that the test can't pass on a workspace without pending orders, where each
        // comparison would be between two empty lists.
        pending += isPending ? 1 : 0;
        // Opened before its buttons are read and closed again at the end of the step, so one card
        // at a time is open.
        page->orders()->setOpen(id, true);
        // One button per factory in scope, in the order of the entity rows.
        QList<QPair<QString, QString>> expected;
        for (const TovraEntityRecord &entity : shown->home->workspace().entities) {
            if (factories.contains(entity.id)) {
                expected.append({ u"accept-"_s + entity.id, u"قبول: "_s + tovraIsolated(entity.name) });
            }
        }
        // Guards the expectation itself: a factory absent from the workspace entities would
        // shorten the expected list, and a page lacking the same button would then agree with it.
        QCOMPARE(expected.size(), factories.size());
        QCOMPARE(acceptButtons(page, id), (isPending ? expected : QList<QPair<QString, QString>>()));
        const TovraCard *card = cardOf(page, id);
        // The note is tied to the order as well as the account: the supervisor without a factory
        // sees it on pending orders and not on accepted ones.
        QCOMPARE(card->note.has_value(), isPending && noFactoryNote);
        if (card->note)
            QCOMPARE(card->note->text, noFactoryText);
        page->orders()->setOpen(id, false);
    }
    QVERIFY(pending > 0);
}

// Follows one urgent order through four states: closed, opened, shown in English and accepted from
// outside. The card texts remain Arabic sources throughout, and tovraTranslate gives what the list
// would show in the current language.
void TestOrdersPage::cardTextsInBothLanguages()
{
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    // The order is inserted after the window has loaded, so its card can come only through the
    // channel, which must be joined first.
    QVERIFY(joined(*shown->home));
    TovraOrdersPage *page = ordersPage(*shown);
    const QString id = insertOrder(supervisor, u"urgent"_s);
    _orders.append(id);
    QVERIFY(hasCard(page, id));
    // The inserted JSON carries no order number, so the number is read back from the table for the
    // expected title.
    const QString number = TovraTestAccounts::queryRow(
        u"select order_no::text from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id })
                               .value(0)
                               .toString();

    // Closed, a card composes none of its sizes.
    const TovraCard *card = cardOf(page, id);
    QCOMPARE(card->title.text, u"طلب #"_s + number + u" • "_s + tovraIsolated(u"برج النيل السكني"_s));
    QCOMPARE(texts(card->subtitle), QStringList{ u"بانتظار قبول مصنع • "_s + tovraIsolated(u"عاجل"_s) });
    QCOMPARE(texts(card->details), QStringList{ QString() });
    // Opening makes the card compose its details, so the card is looked up again before they are
    // read.
    page->orders()->setOpen(id, true);
    card = cardOf(page, id);
    // Where the stone goes, then what is cut.
    const QStringList lines{ u"العنوان: "_s + tovraIsolated(u"كورنيش المعادي"_s),
        tovraIsolated(u"رخام"_s) + u" • "_s + tovraIsolated(u"لامع"_s), u"120.0 × 60.0 سم • 24 قطعة"_s,
        tovraIsolated(u"جرانيت"_s) + u" • "_s + tovraIsolated(u"غشيم"_s), u"60.5 × 40.0 سم • 3 قطعة"_s };
    QCOMPARE(texts(card->details), lines);

    shown->setLanguage(u"en"_s);
    // The list serves as the context widget for tovraTranslate. Address, stone, finish and
    // priority are translated inside the composed line, while the project's name and the address
    // itself stay as stored.
    const QWidget *list = page->orders();
    QCOMPARE(tovraTranslate(list, card->title.text),
        u"Order #"_s + number + u" • "_s + tovraIsolated(u"برج النيل السكني"_s));
    QCOMPARE(tovraTranslate(list, card->subtitle[0].text),
        u"Awaiting factory acceptance • "_s + tovraIsolated(u"Urgent"_s));
    QCOMPARE(
        tovraTranslate(list, card->details[0].text), u"Address: "_s + tovraIsolated(u"كورنيش المعادي"_s));
    QCOMPARE(tovraTranslate(list, card->details[2].text), u"120.0 × 60.0 cm • 24 pieces"_s);
    QCOMPARE(tovraTranslate(list, card->details[1].text),
        tovraIsolated(u"Marble"_s) + u" • "_s + tovraIsolated(u"Polished"_s));
    // Here the button's visible text() is compared, which shows that buttons already on screen
    // follow the language switch too.
    QCOMPARE(TovraGui::find<QPushButton>(page->orders()->actionRow(id), u"accept-"_s + firstFactory)->text(),
        u"Accept: "_s + tovraIsolated(firstFactoryName));
    QCOMPARE(TovraGui::labelText(page, u"page-title"_s), u"Manufacturing orders"_s);

    // Accepted elsewhere: the reload shows the factory and no buttons; the card stays open.
    TovraTestAccounts::exec(u"update public.tovra_manufacturing_orders set status = 'accepted', "
                            "factory_entity_id = ?::uuid where id = ?::uuid"_s,
        { secondFactory, id });
    // The change was made in SQL, behind the page's back, so nothing but the follower's reload can
    // bring it. The expected subtitle is still Arabic although the window is in English, because
    // the model holds the sources.
    QVERIFY(waitUntil(
        [&] {
            return cardOf(page, id)->subtitle[0].text
                == u"قبله "_s + tovraIsolated(secondFactoryName) + u" • "_s + tovraIsolated(u"قيد التصنيع"_s)
                + u" • "_s + tovraIsolated(u"عاجل"_s);
        },
        15'000));
    QCOMPARE(tovraTranslate(list, cardOf(page, id)->subtitle[0].text),
        u"Accepted by "_s + tovraIsolated(secondFactoryName) + u" • "_s + tovraIsolated(u"In production"_s)
            + u" • "_s + tovraIsolated(u"Urgent"_s));
    // The reload replaces the card's texts but must keep it open. An accepted order gains one line
    // at the end: 24 + 3 = 27 pieces, and 17.28 + 0.726 = 18.006 m², shown as 18.01.
    QVERIFY(page->orders()->isOpen(id));
    // Its sizes, then what remains to deliver of them: all of it, 24 × 1.2 × 0.6 and 3 × 0.605 × 0.4 m².
    QCOMPARE(texts(cardOf(page, id)->details),
        lines
            + QStringList{ u"المتبقي للتسليم: "_s + tovraIsolated(u"27"_s) + u" قطعة • "_s
                + tovraIsolated(u"18.01"_s) + u" م²"_s });
    // This works as a check on the status because the card is still open, the state in which the
    // same order showed its buttons before.
    QVERIFY(acceptButtons(page, id).isEmpty());
}

// Newest first as loaded, by number as a number, by the project's name; counted in both
// languages, within a search too.
void TestOrdersPage::sortedAndCounted()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    TovraOrdersPage *page = ordersPage(*shown);
    QVERIFY(page);
    const QAbstractItemModel *list = page->orders()->model();
    // Rows without a card are skipped. The number is cut out of the title: from "طلب #1000 • ..."
    // the first section leaves "1000 • ..." and the second "1000". Converting it to an integer
    // lets the lists be compared as numbers.
    const auto shownNumbers = [&] {
        QList<qlonglong> numbers;
        for (int row = 0; row < list->rowCount(); ++row) {
            if (const TovraCard *card = TovraRowsModel::cardAt(list->index(row, 0)))
                numbers.append(card->title.text.section(u'#', 1).section(u' ', 0, 0).toLongLong());
        }
        return numbers;
    };
    const TovraOrderRecords &orders = shown->home->workspace().orders;
    QVERIFY(orders.size() >= 3);
    QList<qlonglong> loaded;
    for (const TovraOrderRecord &order : orders)
        loaded.append(order.orderNo.toLongLong());
    // The sort box hasn't been touched, so the cards must stand in the order in which the
    // workspace holds them.
    QCOMPARE(shownNumbers(), loaded);

    auto *sort = TovraGui::find<QComboBox>(page, u"orders-sort"_s);
    sort->setCurrentIndex(1);
    // Sorted as integers, so 9 comes before 10; a comparison of texts would put 10 first.
    QList<qlonglong> ascending = loaded;
    std::sort(ascending.begin(), ascending.end());
    QCOMPARE(shownNumbers(), ascending);

    // By project: every order of a project together, the projects in their names' order.
    sort->setCurrentIndex(2);
    // Takes what follows the first separator of each title, the project's name, in the order
    // shown.
    QStringList projects;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (const TovraCard *card = TovraRowsModel::cardAt(list->index(row, 0)))
            projects.append(card->title.text.section(u" • "_s, 1));
    }
    QStringList grouped = projects;
    grouped.removeDuplicates();
    // A project's cards are adjacent when the span from first to last equals their count. At rows
    // 3, 4 and 5 that is 5 - 3 + 1 = 3 for three cards; at rows 3, 4 and 8 it would be 6 for
    // three.
    for (const QString &project : std::as_const(grouped))
        QCOMPARE(projects.lastIndexOf(project) - projects.indexOf(project) + 1, projects.count(project));
    QVERIFY(projects.indexOf(tovraIsolated(u"برج النيل السكني"_s))
        < projects.indexOf(tovraIsolated(u"مول الدلتا التجاري"_s)));

    auto *count = TovraGui::find<QLabel>(page, u"orders-count"_s);
    const QString all = QString::number(orders.size());
    QCOMPARE(count->text(), u"عدد الطلبات: "_s + tovraIsolated(all));
    TOVRA_TYPE(page, u"orders-search"_s, u"مول الدلتا"_s);
    // At least one match, but fewer than all, proves that the search really narrowed the list;
    // otherwise the "of" form of the counter below would have nothing to show.
    QVERIFY(page->orders()->visibleCards() >= 1 && page->orders()->visibleCards() < orders.size());
    // Switched while the search is active, so the counter has to rebuild its filtered form in the
    // new language, and the sort box has to translate its entries without losing the choice.
    shown->setLanguage(u"en"_s);
    QCOMPARE(count->text(),
        u"Orders: "_s + tovraIsolated(QString::number(page->orders()->visibleCards())) + u" of "_s
            + tovraIsolated(all));
    QCOMPARE(sort->currentText(), u"Project"_s);
}

// Creates an order through the real dialog of one window and follows it into a second window
// signed in as a factory, which isn't touched until its card has arrived.
void TestOrdersPage::newOrderReachesAnotherClient()
{
    auto factory = TovraGui::openHome(TovraTestBackend::url(), u"factory"_s);
    QVERIFY(joined(*factory->home));
    TovraOrdersPage *factoryPage = ordersPage(*factory);
    // Taken before the order exists; later the factory's workspace must have grown by exactly one.
    const qsizetype before = factory->home->workspace().orders.size();

    auto supervisor = TovraGui::openHome(TovraTestBackend::url(), u"projects"_s);
    TovraOrdersPage *page = ordersPage(*supervisor);
    QVERIFY(joined(*supervisor->home));
    // A refresh still running from the opening could raise the full-load counter after it was read
    // and spoil the comparison below.
    QVERIFY(waitUntil([&] { return !supervisor->home->follower().refreshing(); }, 10'000));
    const int fullLoads = supervisor->home->follower().fullLoads();
    TOVRA_CLICK(page, u"page-add"_s);
    auto *dialog = supervisor->window.findChild<TovraOrderDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->draftLocked());
    // A width of its own finds the order on the server.
    const QString width = QString::number(10 + QRandomGenerator::global()->bounded(100000) / 1000.0, 'f', 3);
    auto *lines = TovraGui::find<QAbstractItemView>(dialog, u"order-lines-table"_s);
    // Columns 2, 3 and 4 are length, width and quantity of the first line. The length is typed in
    // Arabic digits and must be stored as 200. An empty answer from typeCell means the cell took
    // the text. Stone and finish keep their preset values, which the last check expects as
    // polished marble.
    for (const auto &[column, text] : { std::pair(2, u"٢٠٠"_s), std::pair(3, width), std::pair(4, u"5"_s) })
        QCOMPARE(TovraGui::typeCell(lines, 0, column, text), QString());
    TOVRA_CLICK(dialog, u"submit-order"_s);
    QVERIFY(TovraGui::waitForMessage(&supervisor->window, u"تم تأكيد طلب التصنيع أونلاين"_s));
    const QString id
        = TovraTestAccounts::queryRow(u"select id::text from public.tovra_manufacturing_orders "
                                      "where (lines -> 0 ->> 'width_cm')::numeric = ?::numeric"_s,
            { width })
              .value(0)
              .toString();
    QVERIFY(!id.isEmpty());
    _orders.append(id);
    QVERIFY(hasCard(page, id));
    // The action ends once its own window followed the new order, by its id: no full load.
    QVERIFY(waitUntil(
        [&] { return !page->openingOrder() && !supervisor->home->follower().refreshing(); }, 10'000));
    QCOMPARE(supervisor->home->follower().fullLoads(), fullLoads);

    // The factory's page learns of it through the realtime reload alone.
    QVERIFY(hasCard(factoryPage, id));
    // One more than before, with the new order in front: the reload neither dropped an order nor
    // added one twice.
    QCOMPARE(factory->home->workspace().orders.size(), before + 1);
    QCOMPARE(factory->home->workspace().orders.first().id, id); // newest first
    factoryPage->orders()->setOpen(id, true);
    QCOMPARE(acceptButtons(factoryPage, id),
        (QList<QPair<QString, QString>>{
            { u"accept-"_s + firstFactory, u"قبول: "_s + tovraIsolated(firstFactoryName) } }));
    // A factory reads no project, yet its card names the order's project and where it goes.
    const QVariantList project = TovraTestAccounts::queryRow(
        u"select p.name, p.address from public.tovra_projects p join public.tovra_manufacturing_orders o "
        "on o.project_id = p.id where o.id = ?::uuid"_s,
        { id });
    QVERIFY(
        cardOf(factoryPage, id)->title.text.endsWith(u" • "_s + tovraIsolated(project.value(0).toString())));
    QCOMPARE(texts(cardOf(factoryPage, id)->details),
        (QStringList{ u"العنوان: "_s + tovraIsolated(project.value(1).toString()),
            tovraIsolated(u"رخام"_s) + u" • "_s + tovraIsolated(u"لامع"_s),
            u"200.0 × "_s + QString::number(width.toDouble()) + u" سم • 5 قطعة"_s }));
}

// One window is a factory supervisor with a single button, the other an owner with one for each
// factory. Either may win, so the checks after the race first find out which did and build their
// expectations from that.
void TestOrdersPage::twoFactoriesRace()
{
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    auto factory = TovraGui::openHome(TovraTestBackend::url(), u"factory"_s);
    auto owner = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    QVERIFY(joined(*factory->home) && joined(*owner->home));
    TovraOrdersPage *factoryPage = ordersPage(*factory);
    TovraOrdersPage *ownerPage = ordersPage(*owner);
    const QString contested = insertOrder(supervisor);
    // The second order is a control: nobody accepts it, so its buttons show whether the blocking
    // and the reloads stay limited to the contested one.
    const QString other = insertOrder(supervisor);
    _orders << contested << other;
    for (TovraOrdersPage *page : { factoryPage, ownerPage }) {
        QVERIFY(hasCard(page, contested) && hasCard(page, other));
        page->orders()->setOpen(contested, true);
        page->orders()->setOpen(other, true);
    }
    // Both followers must be idle before their counters are read, or a refresh caused by the two
    // inserts could be counted as part of the race.
    QVERIFY(waitUntil(
        [&] { return !factory->home->follower().refreshing() && !owner->home->follower().refreshing(); },
        10'000));
    // Summed over both windows, so a single comparison at the end covers whichever of them wins.
    const int fullLoads = factory->home->follower().fullLoads() + owner->home->follower().fullLoads();

    // Both factories press at once; the server lets one of them take the order.
    TOVRA_CLICK(factoryPage->orders()->actionRow(contested), u"accept-"_s + firstFactory);
    // Pressed without waiting for the first answer. The owner accepts for the second factory, so
    // the two requests name different factories for the same order.
    TOVRA_CLICK(ownerPage->orders()->actionRow(contested), u"accept-"_s + secondFactory);
    // In flight: every button of that order is disabled, those of the other order are not.
    QCOMPARE(buttonsEnabled(ownerPage, contested), (QList<bool>{ false, false }));
    QCOMPARE(buttonsEnabled(ownerPage, other), (QList<bool>{ true, true }));
    QCOMPARE(buttonsEnabled(factoryPage, contested), QList<bool>{ false });
    QCOMPARE(ownerPage->accepting(), QStringList{ contested });

    const QString won = u"تم قبول الطلب للمصنع المحدد"_s;
    const QString lost = u"تعذر الحفظ: "_s + tovraIsolated(u"المصنع الآخر سبقك في قبول الطلب"_s);
    // Reads both windows in the same poll: one must show the success and the other the refusal.
    // Two successes or two refusals run into the timeout.
    QVERIFY(waitUntil(
        [&] {
            const QStringList shown{ TovraGui::message(&factory->window), TovraGui::message(&owner->window) };
            return shown.contains(won) && shown.contains(lost);
        },
        15'000));
    const bool factoryWon = TovraGui::message(&factory->window) == won;
    // The winner clears its guard after its reload, the loser at once.
    QVERIFY(waitUntil(
        [&] { return factoryPage->accepting().isEmpty() && ownerPage->accepting().isEmpty(); }, 15'000));
    const QString winner = factoryWon ? firstFactory : secondFactory;
    // The message alone isn't proof: the stored row must name the factory of the window that
    // reported success.
    QCOMPARE(TovraTestAccounts::queryRow(u"select status, factory_entity_id::text from "
                                         "public.tovra_manufacturing_orders where id = ?::uuid"_s,
                 { contested }),
        (QVariantList{ u"accepted"_s, winner }));
    // Both pages end with the winner named and no buttons on that order.
    const QString accepted = u"قبله "_s + tovraIsolated(factoryWon ? firstFactoryName : secondFactoryName)
        + u" • "_s + tovraIsolated(u"قيد التصنيع"_s) + u" • "_s + tovraIsolated(u"عادي"_s);
    for (TovraOrdersPage *page : { factoryPage, ownerPage }) {
        // The losing window must also come to show the winner's name, so the wait covers both
        // pages and not just the one that saved.
        QVERIFY(waitUntil([&] { return cardOf(page, contested)->subtitle[0].text == accepted; }, 15'000));
        QVERIFY(acceptButtons(page, contested).isEmpty());
        // The reload of one order must leave the other card's action row in place.
        QVERIFY(page->orders()->actionRow(other));
    }
    QCOMPARE(buttonsEnabled(ownerPage, other), (QList<bool>{ true, true }));
    // The winner followed the order it accepted by its id, the loser needed nothing new.
    QCOMPARE(factory->home->follower().fullLoads() + owner->home->follower().fullLoads(), fullLoads);

    // English: the whole lost-race message, its prefix and the reason.
    owner->setLanguage(u"en"_s);
    // Prefix and reason are separate source texts joined into one message, so this shows that the
    // reason inside the isolated part is translated as well.
    QCOMPARE(tovraTranslate(ownerPage, lost),
        u"Unable to save: "_s + tovraIsolated(u"The other factory has already accepted this order"_s));
}

// Pairs the state of the account with the state of the device. A stored attempt is looked at
// before the projects: without a project and without an attempt the press is answered with a
// message, but with an attempt the dialog opens all the same.
void TestOrdersPage::newOrderGuards_data()
{
    QTest::addColumn<bool>("projectless"); // the account has no project; else the supervisor of two
    QTest::addColumn<QString>("stored"); // the record on the device; %1 the account id; empty: none
    QTest::addColumn<QString>("message"); // empty: the dialog opens, locked
    // %1 stays a placeholder here, because the account id is known only once the test has signed
    // in.
    const QString attempt
        = uR"({"id":"0b6f1c3e-9a1d-4c2e-8f00-1234567890ab","created_by":"%1",)"
          uR"("project_id":"b0000000-0000-4000-8000-000000000001","priority":"normal",)"
          uR"("lines":[{"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":1}],"version":1})"_s;
    // Breaks off after a colon, so it can't be parsed as JSON. The next row is well-formed and
    // differs from a readable attempt in its version alone; both must end in the same message.
    QTest::newRow("a corrupt stored attempt")
        << false << u"{\"id\":\"x\",\"created_by\":"_s << unreadableText;
    QTest::newRow("a stored attempt of version 2")
        << false << QString(attempt).replace(u"\"version\":1"_s, u"\"version\":2"_s) << unreadableText;
    QTest::newRow("no project and no stored attempt") << true << QString() << u"سجّل مشروعًا أولًا"_s;
    QTest::newRow("no project but a stored attempt: the locked dialog") << true << attempt << QString();
}

// Presses the add button with a prepared device record and follows one of two paths: a message and
// no dialog, or a locked dialog that is closed again.
void TestOrdersPage::newOrderGuards()
{
    QFETCH(bool, projectless);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    auto shown = projectless ? TovraGui::openHome(signedIn(_projectless, TovraTestBackend::url()))
                             : TovraGui::openHome(TovraTestBackend::url(), u"projects"_s);
    QCOMPARE(shown->home->workspace().projects.isEmpty(), projectless);
    // The key ends in the user id, so an attempt belongs to one account on the device.
    const QString key = u"tovra.pending_order.v1."_s + shown->home->userId();
    stored.replace(u"%1"_s, shown->home->userId());
    // Written before the orders page is opened. An empty text means that no record is stored at
    // all, which the last check expects to read back as nullopt.
    if (!stored.isEmpty())
        QVERIFY(shown->client->preferences.setText(key, stored));
    TovraOrdersPage *page = ordersPage(*shown);
    TOVRA_CLICK(page, u"page-add"_s);

    auto *dialog = shown->window.findChild<TovraOrderDialog *>();
    if (!message.isEmpty()) {
        QVERIFY(TovraGui::waitForMessage(&shown->window, message));
        QVERIFY(!dialog);
        // A refused opening must release the guard, or the add button would stay without effect
        // afterwards.
        QVERIFY(!page->openingOrder());
    } else {
        // This account has no project, so the name of the stored one can't be looked up; the box
        // shows a general label for the saved order's project instead.
        QVERIFY(dialog && dialog->isVisible() && dialog->draftLocked());
        QCOMPARE(
            TovraGui::find<QComboBox>(dialog, u"order-project"_s)->currentText(), u"مشروع الطلب المحفوظ"_s);
        TOVRA_CLICK(dialog, u"order-close"_s);
        QVERIFY(waitUntil([&] { return !page->openingOrder(); }, 5000));
    }
    // Whatever happened, the stored record is exactly as it was.
    QCOMPARE(shown->client->preferences.text(key), stored.isEmpty() ? std::nullopt : std::optional(stored));
}

// The guard openingOrder() spans the time from the press until the dialog is done, and the test
// checks that it blocks in between and is released afterwards.
void TestOrdersPage::secondPressWhileOpeningDoesNothing()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"projects"_s);
    TovraOrdersPage *page = ordersPage(*shown);
    TOVRA_CLICK(page, u"page-add"_s);
    QVERIFY(page->openingOrder());
    // Called directly as well as through the button, so the guard inside the method is tested even
    // where the click itself would be swallowed by the open dialog.
    page->_addOrder();
    TOVRA_CLICK(page, u"page-add"_s);
    QCOMPARE(shown->window.findChildren<TovraOrderDialog *>().size(), 1);
    TOVRA_CLICK(shown->window.findChild<TovraOrderDialog *>(), u"order-close"_s);
    QVERIFY(waitUntil([&] { return !page->openingOrder(); }, 5000));
    TOVRA_CLICK(page, u"page-add"_s);
    // Shows that closing released the guard: a further press opens a dialog again, and just one
    // exists.
    QVERIFY(waitUntil([&] { return shown->window.findChildren<TovraOrderDialog *>().size() == 1; }, 5000));
}

// An attempt stored for a project the account may not order for is refused at every re-check.
// Once one failed, the user may drop it; after the confirmation and a read that finds no row
// it is gone, and the next new order starts empty, offering only the account's own projects.
void TestOrdersPage::refusedAttemptIsDiscarded()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"projects"_s);
    const QString key = u"tovra.pending_order.v1."_s + shown->home->userId();
    // arg() with two values fills %1 and %2 by number, not by position, so the user id goes to
    // created_by although %2 comes first. The order id is new on each run, so the server can't
    // hold a row for it.
    const QString attempt
        = uR"({"id":"%2","created_by":"%1","project_id":"b0000000-0000-4000-8000-000000000003","priority":"normal",)"
          uR"("lines":[{"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":1}],"version":1})"_s
              .arg(shown->home->userId(), QUuid::createUuid().toString(QUuid::WithoutBraces));
    QVERIFY(shown->client->preferences.setText(key, attempt));
    TovraOrdersPage *page = ordersPage(*shown);
    TOVRA_CLICK(page, u"page-add"_s);
    // A QPointer turns null when the dialog is deleted. The wait after the discard relies on that;
    // a plain pointer would dangle and still look set.
    QPointer<TovraOrderDialog> dialog;
    QVERIFY(waitUntil([&] { return (dialog = shown->window.findChild<TovraOrderDialog *>()); }, 5000));
    QVERIFY(dialog->draftLocked());
    // Nothing to drop before a re-check told what the server holds.
    QVERIFY(!TovraGui::find<QPushButton>(dialog, u"discard-order"_s)->isVisible());

    // In a locked dialog this button sends the stored attempt again. The error is read once saving
    // has ended, so that it is the final answer.
    TOVRA_CLICK(dialog, u"submit-order"_s);
    QVERIFY(waitUntil([&] { return dialog->error().has_value() && !dialog->saving(); }, 10'000));
    QCOMPARE(*dialog->error(), refusedText);
    QVERIFY(TovraGui::find<QPushButton>(dialog, u"discard-order"_s)->isVisible());

    // Cancelling the confirmation keeps the attempt.
    TOVRA_CLICK(dialog, u"discard-order"_s);
    QWidget *confirmation = nullptr;
    QVERIFY(waitUntil(
        [&] { return (confirmation = TovraGui::find<QWidget>(&shown->window, u"discard-order-sheet"_s)); },
        5000));
    TOVRA_CLICK(confirmation, u"discard-order-cancel"_s);
    QVERIFY(
        waitUntil([&] { return !TovraGui::find<QWidget>(&shown->window, u"discard-order-sheet"_s); }, 5000));
    QVERIFY(dialog && dialog->isVisible());
    // Compared as a whole text, so neither the failed re-check nor the cancelled discard may have
    // rewritten the record.
    QCOMPARE(shown->client->preferences.text(key), std::optional(attempt));

    // The confirmation is a new sheet, so it is looked up again; the pointer from the cancelled
    // one is no longer valid.
    TOVRA_CLICK(dialog, u"discard-order"_s);
    QVERIFY(waitUntil(
        [&] { return (confirmation = TovraGui::find<QWidget>(&shown->window, u"discard-order-sheet"_s)); },
        5000));
    TOVRA_CLICK(confirmation, u"discard-order-confirm"_s);
    QVERIFY(TovraGui::waitForMessage(&shown->window, u"تم تجاهل الطلب غير المرسل"_s));
    QVERIFY(waitUntil([&] { return !dialog && !page->openingOrder(); }, 5000));
    QCOMPARE(shown->client->preferences.text(key), std::nullopt);

    // The next order is a new one, for the supervisor's own projects only.
    TOVRA_CLICK(page, u"page-add"_s);
    QVERIFY(waitUntil([&] { return (dialog = shown->window.findChild<TovraOrderDialog *>()); }, 5000));
    QVERIFY(!dialog->draftLocked());
    // Each entry keeps its project id as item data, which allows comparing with the workspace
    // without relying on names.
    auto *projects = TovraGui::find<QComboBox>(dialog, u"order-project"_s);
    QStringList offered;
    for (int i = 0; i < projects->count(); ++i)
        offered.append(projects->itemData(i).toString());
    // Without this an empty box would pass, since the loop below would have nothing to check.
    QVERIFY(!offered.isEmpty());
    for (const QString &id : std::as_const(offered))
        QVERIFY2(shown->home->workspace().projectIds.contains(id), qPrintable(id));
    TOVRA_CLICK(dialog, u"order-close"_s);
}

// The answer of the orders request for `count` generated orders of ten sizes each, newest
// first. Orders 1000, 2000, ... name a project that no workspace holds, and the accepted
// orders 1001, 2001, ... a factory that none holds; `acceptedNow` is pending in the first answer and accepted
// in the next.
static QByteArray generatedOrders(int count, int acceptedNow, bool reloaded)
{
    static const QList<QByteArray> projects{ "b0000000-0000-4000-8000-000000000001",
        "b0000000-0000-4000-8000-000000000002", "b0000000-0000-4000-8000-000000000003",
        "b0000000-0000-4000-8000-000000000004" };
    static const QList<QByteArray> priorities{ "normal", "urgent", "emergency" };
    QByteArray body;
    // Reserves 1,300 bytes an order, 26 MB for 20,000, so the text needn't be copied over and over
    // as it grows.
    body.reserve(count * 1300);
    body += '[';
    for (int i = 0; i < count; ++i) {
        // Counts down, so the first element has the highest number, newest first as the page
        // expects it.
        const int number = count - i;
        const bool unknownProject = number % 1000 == 0;
        const bool unknownFactory = number % 1000 == 1;
        // Odd numbers are accepted and even ones pending, half of each. For 12346 the first test
        // is false, so it turns accepted only in the reloaded answer.
        const bool accepted = number % 2 == 1 || (reloaded && number == acceptedNow);
        // Accepted orders are odd, so the remainder is 1 or 3 and they alternate between the two
        // factories. 12346 leaves 2 and therefore goes to the second one.
        QByteArray factory = number % 4 == 1 ? firstFactory.toUtf8() : secondFactory.toUtf8();
        if (unknownFactory)
            factory = "e0000000-0000-4000-8000-0000000000ff";
        if (i > 0)
            body += ',';
        // The number padded to twelve digits forms the end of the id: order 1000 ends in
        // 000000001000. Tests build ids the same way.
        body += R"({"id":"00000000-0000-4000-8000-)" + QByteArray::number(number).rightJustified(12, '0')
            + R"(","order_no":)" + QByteArray::number(number) + R"(,"project_id":")"
            + (unknownProject ? QByteArray("b0000000-0000-4000-8000-0000000000ff") : projects.at(number % 4))
            + R"(","created_by":"a0000000-0000-4000-8000-000000000004","priority":")"
            + priorities.at(number % 3) + R"(","lines":[)";
        // Lengths run from 100 to 109 and quantities from 1 to 10 along the ten lines, while the
        // width depends on the order: for 12346 it is 50 + 46 and a half, 96.5.
        for (int line = 0; line < 10; ++line) {
            body += (line ? "," : "") + QByteArray(R"({"stone":"رخام","finish":"لامع","length_cm":)")
                + QByteArray::number(100 + line) + R"(.0,"width_cm":)" + QByteArray::number(50 + number % 50)
                + R"(.5,"qty":)" + QByteArray::number(line + 1) + "}";
        }
        body += R"(],"status":")" + QByteArray(accepted ? "accepted" : "pending")
            + R"(","factory_entity_id":)" + (accepted ? "\"" + factory + "\"" : QByteArray("null"))
            + R"(,"created_at":"2025-01-01T00:00:00+00:00"})";
    }
    body += ']';
    return body;
}

void TestOrdersPage::twentyThousandOrders()
{
    // The orders request of this owner is answered with 20,000 generated orders; everything
    // else comes from the local backend. Timings are printed for the note, never asserted.
    constexpr int count = 20'000;
    // Must be even, or the generator would mark it accepted in the first answer already.
    constexpr int watched = 12'346; // pending at first, accepted by the reload
    const QString watchedId
        = u"00000000-0000-4000-8000-0000000"_s + QString::number(watched).rightJustified(5, u'0');
    // Anchored to a GET with a query on the orders table, so other methods and other tables don't
    // match.
    const QRegularExpression ordersRead(u"^GET /rest/v1/tovra_manufacturing_orders\\?"_s);
    TovraFaultProxy proxy(TovraTestBackend::url());
    // Used here to give a complete 200 answer in place of the backend's; the same call further
    // down supplies the changed answer for the reload.
    proxy.refuse(ordersRead,
        TovraFaultServer::response(200, "application/json", generatedOrders(count, watched, false)));
    auto client = std::make_unique<TovraTestClient>(proxy.url());
    client->signIn(u"owner"_s);

    QElapsedTimer clock;
    clock.start();
    auto shown = TovraGui::openHome(std::move(client));
    QVERIFY(shown->loaded(120'000));
    QCOMPARE(shown->home->workspace().orders.size(), count);
    // restart() returns the time since the last start and begins anew, so each figure covers the
    // steps between two calls, including the checks among them.
    const qint64 loadMs = clock.restart();
    TovraOrdersPage *page = ordersPage(*shown);
    QVERIFY(page);
    TovraCardList *list = page->orders();
    // repaint() paints at once instead of queueing an update, so the time of painting falls within
    // the measured step.
    list->viewport()->repaint();
    const qint64 showMs = clock.restart();
    QCOMPARE(list->visibleCards(), count);

    // Cards compose their sizes only when opened.
    const TovraRowsModel *model = list->rowsModel();
    QCOMPARE(texts(model->card(0).details), QStringList{ QString() });
    list->setOpen(watchedId, true);
    list->viewport()->repaint();
    const qint64 openMs = clock.restart();
    const TovraCard *opened = cardOf(page, watchedId);
    QCOMPARE(opened->details.size(), 21); // the project's address, then two lines per size
    QVERIFY(opened->details.at(0).text.startsWith(u"العنوان: "_s));
    // Index 1 is stone and finish of the first size and index 2 its measures, so the tenth size's
    // measures stand at 2 + 9 × 2 = 20.
    QCOMPARE(opened->details.at(2).text, u"100.0 × 96.5 سم • 1 قطعة"_s);
    QCOMPARE(opened->details.at(20).text, u"109.0 × 96.5 سم • 10 قطعة"_s);
    // The owner gets one button for each of the two factories while the order is pending.
    QCOMPARE(acceptButtons(page, watchedId).size(), 2);
    // A neighbour that was never opened must still be without details; opening one card may not
    // compose the others.
    QCOMPARE(texts(model->card(1).details), QStringList{ QString() });

    // What the workspace cannot name.
    const TovraCard *unknown = cardOf(page, u"00000000-0000-4000-8000-000000001000"_s);
    QCOMPARE(unknown->title.text, u"طلب #1000 • مشروع غير متاح"_s);
    // 11000 is even, so pending, and 11000 % 3 = 2 picks the emergency priority. 1001 below is
    // odd, so accepted, with a factory id the workspace lacks and the same priority.
    QCOMPARE(cardOf(page, u"00000000-0000-4000-8000-000000011000"_s)->subtitle.at(0).text,
        u"بانتظار قبول مصنع • "_s + tovraIsolated(u"طارئ"_s));
    const TovraCard *acceptedUnknown = cardOf(page, u"00000000-0000-4000-8000-000000001001"_s);
    QCOMPARE(acceptedUnknown->subtitle.at(0).text,
        u"قبله لم يحدد • "_s + tovraIsolated(u"قيد التصنيع"_s) + u" • "_s + tovraIsolated(u"طارئ"_s));

    // The search box filters the same list, and clearing it brings every card back.
    TOVRA_TYPE(page, u"orders-search"_s, u"#12346"_s);
    list->doItemsLayout();
    list->viewport()->repaint();
    QCOMPARE(list->visibleCards(), 1);
    // The English word finds the cards although the page is in Arabic, so the search isn't limited
    // to the texts on show.
    TOVRA_TYPE(page, u"orders-search"_s, u"emergency"_s);
    int emergencies = 0;
    // Counts the numbers with remainder 2, the generator's rule for emergencies: 2, 5, ... 20000,
    // which makes 6,667.
    for (int number = 1; number <= count; ++number)
        emergencies += number % 3 == 2 ? 1 : 0;
    QCOMPARE(list->visibleCards(), emergencies);
    TOVRA_TYPE(page, u"orders-search"_s, QString());
    list->doItemsLayout();
    list->viewport()->repaint();
    const qint64 filterMs = clock.restart(); // three searches, each laid out and painted
    QCOMPARE(list->visibleCards(), count);
    // From the top the rest of the list is laid out over the next events.
    QVERIFY(TovraGui::waitLaidOut(list));

    // Scrolling through the whole list page by page, painting each page.
    QScrollBar *bar = list->verticalScrollBar();
    // The scroll range is meaningful only once the layout is complete, hence the wait above.
    QVERIFY(bar->maximum() > 100'000);
    int pages = 0;
    // Each step moves on by forty page steps and paints there, so the figure covers samples along
    // the whole list.
    for (int at = 0; at <= bar->maximum(); at += bar->pageStep() * 40, ++pages) {
        bar->setValue(at);
        list->viewport()->repaint();
    }
    const qint64 scrollMs = clock.restart();

    // A silent reload with one order accepted keeps the place in the list and the open card.
    list->scrollTo(list->filter()->mapFromSource(model->index(model->rowOfId(watchedId))),
        QAbstractItemView::PositionAtTop);
    const int place = bar->value();
    QVERIFY(place > 0);
    proxy.refuse(ordersRead,
        TovraFaultServer::response(200, "application/json", generatedOrders(count, watched, true)));
    clock.restart();
    // Called directly because the generated orders aren't rows of the backend, so no realtime
    // message about them could start this reload.
    awaitTask(shown->home->follower().refresh(true));
    list->viewport()->repaint();
    const qint64 reloadMs = clock.restart();
    QVERIFY(cardOf(page, watchedId)->subtitle.at(0).text.startsWith(u"قبله "_s));
    // The scroll value must match exactly: neither the new subtitle nor the added detail line of
    // the open card may shift the list.
    QCOMPARE(bar->value(), place);
    QVERIFY(list->isOpen(watchedId));
    // Its sizes and what remains to deliver of them.
    QCOMPARE(cardOf(page, watchedId)->details.size(), 22);
    QVERIFY(acceptButtons(page, watchedId).isEmpty());

    qInfo().noquote() << u"20,000 orders x 10 sizes: load %1 ms, first page %2 ms, open a card %3 ms, "
                         "filter %4 ms, %5 scroll steps %6 ms, silent reload %7 ms"_s.arg(loadMs)
                             .arg(showMs)
                             .arg(openMs)
                             .arg(filterMs)
                             .arg(pages)
                             .arg(scrollMs)
                             .arg(reloadMs);
}

// Starts a QApplication, which the widgets need, and runs the slots. The class with Q_OBJECT is
// declared in this source file, so its moc output is included below.
QTEST_MAIN(TestOrdersPage)
#include "test_orders_page.moc"
