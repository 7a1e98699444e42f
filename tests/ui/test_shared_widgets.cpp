#include "tovra_await.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_client.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_cell_widgets.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_sheet.h"

#include <QAccessible>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The parts every page is built on: the sheet dialog base, the card list and the await guard.
class TestSharedWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sheetDismissal_data();
    void sheetDismissal();
    void sheetResultReachesTheCallerWhenItsOwnerGoes();
    void enterPressesTheSheetsButton_data();
    void enterPressesTheSheetsButton();
    void sheetsAreHeardAsDialogs();
    void cardListKeepsPlaceOpenCardsAndSearch();
    void recordsPutInOrTakenOutKeepTheOtherCards_data();
    void recordsPutInOrTakenOutKeepTheOtherCards();
    void longCardListLaidOutInBatchesFromTheTopOnly();
    void alikeClosedCardsAreMeasuredWithoutComposing_data();
    void alikeClosedCardsAreMeasuredWithoutComposing();
    void openCardActionsAreRealButtons();
    void cardsAreReadAsShown();
    void cardListIsWalkedLikeTheScreen();
    void actionRowsThatGoLeaveTheViewSound_data();
    void actionRowsThatGoLeaveTheViewSound();
    void cellWidgetsFollowTheirRowsAndKeepTheKeyboard();
    void awaitGuardDropsAGoneWidget();
};

namespace {

// Ids and names depend only on the position, so numberedRows(2001) is numberedRows(2000) plus
// "row-2000". The reload tests rely on this: the rows from before keep their ids. A count of 0
// gives no rows.
TovraRows numberedRows(int count, const QString &prefix = u"بطاقة"_s)
{
    TovraRows rows;
    // The second arg() also scans the text the first one put in, so a prefix must not contain a
    // place marker such as %1.
    for (int i = 0; i < count; ++i)
        rows.append({ { u"id"_s, u"row-%1"_s.arg(i) }, { u"name"_s, u"%1 %2"_s.arg(prefix).arg(i) } });
    return rows;
}

// Title and details are data, the subtitle is a program text, so a language switch shows which
// parts are translated. Only the name goes into searchText, which is what the match counts in the
// search test rest on. The card has no actions.
TovraCard plainCard(const TovraRow &row, qsizetype)
{
    TovraCard card;
    card.title = TovraCardText::data(row.value(u"name"_s).toString());
    card.subtitle = { TovraCardText::arabic(u"العملاء"_s) };
    card.details = { TovraCardText::data(u"تفاصيل"_s) };
    card.searchText = row.value(u"name"_s).toString();
    return card;
}

// A record of a page's own kind, told apart by its id.
struct NamedRecord
{
    QString id;
    QString name;
    bool operator==(const NamedRecord &) const = default;
};

// Records by id; "id*" is the record of that id with another name, "-" a record without an id.
QList<NamedRecord> namedRecords(const QStringList &ids)
{
    QList<NamedRecord> records;
    for (const QString &written : ids) {
        const bool renamed = written.endsWith(u'*');
        const QString id = written == u"-"_s ? QString() : written.chopped(renamed ? 1 : 0);
        records.append(
            { id, u"بطاقة "_s + (id.isEmpty() ? u"بلا رقم"_s : id) + (renamed ? u" الجديدة"_s : u""_s) });
    }
    return records;
}

// Shows a card list that fills the window, under a page header of 80 pixels (returned), with
// Qt's model checks on its rows.
QLabel *showWithHeader(QWidget &window, QVBoxLayout &layout, TovraCardList *list)
{
    TovraGui::checkModels(list);
    layout.addWidget(list);
    auto *top = new QLabel(u"top"_s);
    top->setFixedHeight(80);
    list->setLeading(top);
    window.resize(600, 500);
    window.show();
    return top;
}

// Runs a sheet the way a page does and records what its caller got.
QCoro::Task<> runSheet(TovraSheet *sheet, std::optional<QVariant> &got)
{
    // The optional is held by reference while the coroutine is suspended, so it must outlive the
    // sheet's answer. An empty optional means no answer yet; one holding an invalid QVariant means
    // the sheet ended without a result.
    got = co_await sheet->open();
}

} // namespace

void TestSharedWidgets::sheetDismissal_data()
{
    QTest::addColumn<bool>("barrierDismissible");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("how"); // "escape", "barrier", or "title": a press on the sheet's own text
    QTest::addColumn<bool>("closes");
    QTest::newRow("escape closes") << true << false << u"escape"_s << true;
    QTest::newRow("escape closes a sheet the barrier cannot") << false << false << u"escape"_s << true;
    QTest::newRow("barrier closes when allowed") << true << false << u"barrier"_s << true;
    QTest::newRow("barrier does not close when not allowed") << false << false << u"barrier"_s << false;
    // A press that no control inside the sheet takes is still inside it, not on the barrier.
    QTest::newRow("a press on the sheet's title does not close") << true << false << u"title"_s << false;
    QTest::newRow("busy: escape does nothing") << true << true << u"escape"_s << false;
    QTest::newRow("busy: barrier does nothing") << true << true << u"barrier"_s << false;
}

void TestSharedWidgets::sheetDismissal()
{
    QFETCH(bool, barrierDismissible);
    QFETCH(bool, busy);
    QFETCH(QString, how);
    QFETCH(bool, closes);
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    window.resize(800, 600);
    auto *owner = new QWidget(&window);
    window.show();
    auto *sheet = new TovraSheet(owner, u"عنوان"_s);
    auto *field = new QLineEdit(sheet);
    field->setObjectName(u"field"_s);
    sheet->content()->addWidget(field);
    sheet->setBarrierDismissible(barrierDismissible);
    sheet->setBusy(busy);
    std::optional<QVariant> got;
    runSheet(sheet, got);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(sheet->isVisible());
    QCOMPARE(QApplication::focusWidget(), field);
    if (how == u"escape"_s)
        QTest::keyClick(field, Qt::Key_Escape);
    else if (how == u"title"_s)
        QTest::mouseClick(sheet->findChild<QWidget *>(u"sheet-title"_s), Qt::LeftButton);
    else
        QTest::mouseClick(
            window.findChild<QWidget *>(u"tovra-sheet-barrier"_s), Qt::LeftButton, {}, QPoint(5, 5));
    if (closes) {
        QVERIFY(waitUntil([&] { return got.has_value(); }, 2000));
        QVERIFY(!got->isValid());
    } else {
        QTest::qWait(50);
        QVERIFY(!got.has_value());
        QVERIFY(sheet->isVisible());
        sheet->finish(42);
        QVERIFY(waitUntil([&] { return got.has_value(); }, 2000));
        QCOMPARE(got->toInt(), 42);
    }
}

void TestSharedWidgets::enterPressesTheSheetsButton_data()
{
    QTest::addColumn<QString>("focus"); // the widget that has the keyboard
    QTest::addColumn<bool>("primaryEnabled");
    QTest::addColumn<QString>("pressed"); // empty: none
    QTest::newRow("in a field: the primary button") << u"field"_s << true << u"save"_s;
    QTest::newRow("on a button: that button") << u"cancel"_s << true << u"cancel"_s;
    // Cancel stays enabled in this row, so an empty result also means that Enter does not fall
    // through to another button.
    QTest::newRow("the primary button disabled: nothing") << u"field"_s << false << QString();
    QTest::newRow("in a list: the list's, not the sheet's") << u"list"_s << true << QString();
}

void TestSharedWidgets::enterPressesTheSheetsButton()
{
    QFETCH(QString, focus);
    QFETCH(bool, primaryEnabled);
    QFETCH(QString, pressed);
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    window.resize(800, 600);
    window.show();
    auto *sheet = new TovraSheet(&window, u"عنوان"_s);
    auto *field = new QLineEdit(sheet);
    field->setObjectName(u"field"_s);
    sheet->content()->addWidget(field);
    auto *list = new QListView(sheet);
    list->setObjectName(u"list"_s);
    auto *rows = new QStringListModel({ u"a"_s }, sheet);
    list->setModel(rows);
    sheet->content()->addWidget(list);
    QStringList clicks;
    // Both buttons carry the same label; the recorded names alone tell which one was pressed.
    for (const auto &[name, primary] : { std::pair(u"cancel"_s, false), std::pair(u"save"_s, true) }) {
        QPushButton *button = sheet->addButton(name, u"إلغاء"_s, primary);
        button->setEnabled(primary ? primaryEnabled : true);
        // The init-capture copies the name into the handler. The binding refers to a pair in the
        // loop's initializer list, which is gone by the time a click arrives.
        connect(button, &QPushButton::clicked, [&clicks, name = name] { clicks.append(name); });
    }
    std::optional<QVariant> got;
    runSheet(sheet, got);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Field and list are found by the names set above. For "cancel" this relies on addButton()
    // using its first argument as the button's object name.
    auto *target = sheet->findChild<QWidget *>(focus);
    target->setFocus();
    // With a current row, Return has an item to act on in the list, so the key has a use there and
    // the sheet's primary button must stay unpressed.
    if (focus == u"list"_s)
        list->setCurrentIndex(rows->index(0));
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(clicks, pressed.isEmpty() ? QStringList() : QStringList{ pressed });
    // The caller learns the outcome later; it must before `got` goes.
    sheet->finish();
    QVERIFY(waitUntil([&] { return got.has_value(); }, 2000));
}

// A sheet is heard as a dialog named by its title, in the language shown. (Its opening and the
// messages are announced as events, which the offscreen platform does not deliver.)
void TestSharedWidgets::sheetsAreHeardAsDialogs()
{
    QWidget window;
    auto *scope = new TovraLocaleScope(&window, u"ar"_s);
    window.resize(800, 600);
    window.show();
    // This title has an English form, so the language switch below is visible in the dialog's
    // name.
    auto *sheet = new TovraSheet(&window, u"إلغاء"_s);
    std::optional<QVariant> got;
    runSheet(sheet, got);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(sheet);
    QVERIFY(dialog);
    QCOMPARE(dialog->role(), QAccessible::Dialog);
    QCOMPARE(dialog->text(QAccessible::Name), u"إلغاء"_s);
    scope->setLanguage(u"en"_s);
    // The same interface is asked again with the sheet still open, so the name has to follow the
    // language and not be fixed at opening.
    QCOMPARE(dialog->text(QAccessible::Name), u"Cancel"_s);
    sheet->finish();
    QVERIFY(waitUntil([&] { return got.has_value(); }, 2000));
}

void TestSharedWidgets::sheetResultReachesTheCallerWhenItsOwnerGoes()
{
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *owner = new QWidget(&window);
    window.show();
    // QPointer turns null when the sheet is deleted, which lets the test watch a deletion it does
    // not perform directly.
    QPointer<TovraSheet> sheet = new TovraSheet(owner);
    std::optional<QVariant> got;
    runSheet(sheet, got);
    // The screen that opened it closes (a sign-out, another user): the sheet goes with it and
    // the caller still resumes, with no result.
    delete owner;
    // The waiting coroutine must be resumed, not left suspended, when the sheet goes. Its result
    // is the same invalid QVariant as for a dismissal.
    QVERIFY(waitUntil([&] { return got.has_value(); }, 2000));
    QVERIFY(!got->isValid());
    QVERIFY(waitUntil([&] { return sheet.isNull(); }, 2000));
    // Deleted or merely hidden are both accepted for the barrier; what matters is that it no
    // longer covers the window.
    QVERIFY(!window.findChild<QWidget *>(u"tovra-sheet-barrier"_s)
        || !window.findChild<QWidget *>(u"tovra-sheet-barrier"_s)->isVisible());
}

void TestSharedWidgets::alikeClosedCardsAreMeasuredWithoutComposing_data()
{
    QTest::addColumn<int>("subtitleLines");
    QTest::addColumn<bool>("chips");
    QTest::newRow("one line") << 1 << false;
    QTest::newRow("two lines and chips") << 2 << true;
}

// A list whose closed cards are alike lays out 20,000 of them composing only those painted, at
// the heights the composed cards would have had; an open card is measured from its content.
void TestSharedWidgets::alikeClosedCardsAreMeasuredWithoutComposing()
{
    QFETCH(int, subtitleLines);
    QFETCH(bool, chips);
    int composed = 0;
    // Both lists use this function and so share one counter. It takes its shape from the same two
    // values that are passed to setUniformClosedCards(); if they differed, the promised heights
    // would not fit the cards.
    const auto compose = [&](const TovraRow &row, qsizetype index) {
        ++composed;
        TovraCard card = plainCard(row, index);
        card.subtitle = QList<TovraCardText>(subtitleLines, TovraCardText::arabic(u"العملاء"_s));
        if (chips)
            card.chips = { TovraCardText::arabic(u"مالك"_s) };
        return card;
    };
    // Goes from id to source row, through the filter to the view's index, and takes the height of
    // its rectangle. A card without a place yet has an empty rectangle and gives 0, which is why
    // the last card is checked to be above 0.
    const auto heights = [](TovraCardList *list, const QStringList &ids) {
        QList<int> measured;
        for (const QString &id : ids) {
            const QModelIndex index
                = list->filter()->mapFromSource(list->rowsModel()->index(list->rowsModel()->rowOfId(id)));
            measured.append(list->visualRect(index).height());
        }
        return measured;
    };
    // The first card, the one opened later and the last of 20,000. The checks below pick them by
    // position: at(0), at(1), at(2).
    const QStringList ids{ u"row-0"_s, u"row-3"_s, u"row-19999"_s };

    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    auto *alike = TovraCardList::of<TovraRow>(compose, &window);
    auto *plain = TovraCardList::of<TovraRow>(compose, &window);
    layout->addWidget(alike);
    layout->addWidget(plain);
    // Only this list is told that its closed cards are alike. The other composes as usual and
    // supplies the heights to compare with.
    alike->rowsModel()->setUniformClosedCards(subtitleLines, chips);
    window.resize(600, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Both lists are laid out to their last card before they are compared.
    alike->setRecords(numberedRows(20'000));
    alike->doItemsLayout();
    QVERIFY(TovraGui::waitLaidOut(alike));
    // repaint() paints at once and not on a later event, so the cards composed for painting are in
    // the count when it is checked.
    alike->viewport()->repaint();
    // This must come before the second list gets its rows, because composing those raises the same
    // counter.
    QVERIFY2(composed < 100, qPrintable(QString::number(composed)));
    plain->setRecords(numberedRows(20'000));
    plain->doItemsLayout();
    QVERIFY(TovraGui::waitLaidOut(plain));
    // The scroll range follows the summed height of the cards, so it covers those the three ids
    // leave out: one pixel wrong on each card would add up to 20,000 here.
    QCOMPARE(alike->verticalScrollBar()->maximum(), plain->verticalScrollBar()->maximum());
    QCOMPARE(heights(alike, ids), heights(plain, ids));
    QVERIFY(heights(alike, ids).at(2) > 0); // the last card was measured too

    alike->setOpen(u"row-3"_s, true);
    plain->setOpen(u"row-3"_s, true);
    alike->doItemsLayout();
    plain->doItemsLayout();
    QVERIFY(TovraGui::waitLaidOut(alike) && TovraGui::waitLaidOut(plain));
    QCOMPARE(heights(alike, ids), heights(plain, ids));
    // Card 3 is open and card 0 closed, so this shows that the open one did not just keep the
    // common closed height.
    QVERIFY(heights(alike, ids).at(1) > heights(alike, ids).at(0));
}

void TestSharedWidgets::longCardListLaidOutInBatchesFromTheTopOnly()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *list = TovraCardList::of<TovraRow>(plainCard, &window);
    layout->addWidget(list);
    window.resize(600, 500);
    window.show();
    list->setRecords(numberedRows(5000));
    // visualRect() gives an invalid rectangle for a row that has not been laid out, which makes it
    // a test for having a place.
    const auto placed = [list](int row) { return list->visualRect(list->model()->index(row, 0)).isValid(); };

    // From the top the first cards have their place at once, the last ones over the next events.
    list->doItemsLayout();
    // No events may run between the layout and these two checks, or later batches could already
    // have placed row 4999.
    QVERIFY(placed(0));
    QVERIFY(!placed(4999));
    QVERIFY(TovraGui::waitLaidOut(list));

    // Far down, a reload keeps the place: the list is laid out to its end at once.
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    // The value is read back from the bar and compared after the reload with no events run in
    // between, so setRecords() itself has to keep the place.
    const int middle = bar->value();
    list->setRecords(numberedRows(5001));
    QCOMPARE(bar->value(), middle);
    QVERIFY(placed(5000));
}

void TestSharedWidgets::cardListKeepsPlaceOpenCardsAndSearch()
{
    QWidget window;
    auto *scope = new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    auto *list = TovraCardList::of<TovraRow>(plainCard, &window);
    QLabel *top = showWithHeader(window, *layout, list);
    list->setRecords(numberedRows(2000));
    QCOMPARE(list->visibleCards(), 2000);

    list->verticalScrollBar()->setValue(20'000);
    const int scrolled = list->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    list->setOpen(u"row-5"_s, true);

    // A reload with one row more, as when a colleague's order arrives: the place and the open
    // card stay.
    TovraRows more = numberedRows(2001);
    list->setRecords(more);
    QCOMPARE(list->verticalScrollBar()->value(), scrolled);
    QVERIFY(list->isOpen(u"row-5"_s));
    // The same rows again change nothing.
    list->setRecords(more);
    QCOMPARE(list->verticalScrollBar()->value(), scrolled);

    list->setSearch(u"1999"_s);
    QCOMPARE(list->visibleCards(), 1);
    list->setSearch(u"  بطاقة   200 "_s);
    QCOMPARE(list->visibleCards(), 3); // 200, 1200 and 2000
    list->setRecords(more);
    QCOMPARE(list->visibleCards(), 3);
    list->setSearch(QString());
    QCOMPARE(list->visibleCards(), 2001);

    // The leading slot scrolls with the cards.
    list->verticalScrollBar()->setValue(0);
    QCOMPARE(top->geometry().top(), 0);
    list->verticalScrollBar()->setValue(40);
    QCOMPARE(top->geometry().top(), -40);

    // Composed Arabic texts follow the language; data stays as typed.
    scope->setLanguage(u"en"_s);
    QCOMPARE(list->model()->index(1, 0).data().toString(), u"بطاقة 0\nCustomers"_s);
}

void TestSharedWidgets::recordsPutInOrTakenOutKeepTheOtherCards_data()
{
    // Each list is followed by the same 60 records, so it scrolls.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("told"); // what the view is told: inserted, removed, changed or reset
    QTest::newRow("one put in at the top") << QStringList{ u"a"_s, u"b"_s, u"c"_s }
                                           << QStringList{ u"n"_s, u"a"_s, u"b"_s, u"c"_s } << u"inserted"_s;
    QTest::newRow("one taken out in the middle")
        << QStringList{ u"a"_s, u"b"_s, u"c"_s } << QStringList{ u"a"_s, u"c"_s } << u"removed"_s;
    QTest::newRow("a run put in after the first")
        << QStringList{ u"a"_s, u"b"_s } << QStringList{ u"a"_s, u"x"_s, u"y"_s, u"b"_s } << u"inserted"_s;
    QTest::newRow("the first taken out, another renamed")
        << QStringList{ u"a"_s, u"b"_s, u"c"_s } << QStringList{ u"b"_s, u"c*"_s } << u"removed"_s;
    QTest::newRow("one renamed") << QStringList{ u"a"_s, u"b"_s, u"c"_s }
                                 << QStringList{ u"a"_s, u"b*"_s, u"c"_s } << u"changed"_s;
    QTest::newRow("two put in apart")
        << QStringList{ u"a"_s, u"b"_s } << QStringList{ u"n"_s, u"a"_s, u"m"_s, u"b"_s } << u"reset"_s;
    QTest::newRow("one put in, another taken out")
        << QStringList{ u"a"_s, u"b"_s, u"c"_s } << QStringList{ u"n"_s, u"a"_s, u"b"_s } << u"reset"_s;
    QTest::newRow("two swapped") << QStringList{ u"a"_s, u"b"_s, u"c"_s }
                                 << QStringList{ u"b"_s, u"a"_s, u"c"_s } << u"reset"_s;
    QTest::newRow("one without an id put in")
        << QStringList{ u"a"_s, u"b"_s } << QStringList{ u"a"_s, u"-"_s, u"b"_s } << u"reset"_s;
}

// A colleague's new order comes into a list of thousands: the view is told of that row only,
// and the cards already composed stay, but for records that changed. The user's place, the open
// card and the search stay as a reload keeps them, and the model keeps the rules views rely on.
void TestSharedWidgets::recordsPutInOrTakenOutKeepTheOtherCards()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, told);
    QStringList filler;
    for (int i = 0; i < 60; ++i)
        filler.append(u"f%1"_s.arg(i));
    const QList<NamedRecord> held = namedRecords(before + filler);
    const QList<NamedRecord> records = namedRecords(after + filler);

    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    QStringList composed;
    auto *list = TovraCardList::of<NamedRecord>(
        [&composed](const NamedRecord &record, qsizetype) {
            composed.append(record.id);
            TovraCard card;
            card.title = TovraCardText::data(record.name);
            card.details = { TovraCardText::data(u"تفاصيل"_s) };
            card.searchText = record.name;
            return card;
        },
        &window);
    showWithHeader(window, *layout, list);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TovraRowsModel *model = list->rowsModel();
    const auto texts = [model] {
        QStringList shown;
        for (int row = 1; row < model->rowCount(); ++row)
            shown.append(model->index(row).data().toString());
        return shown;
    };
    list->setRecords(held);
    texts(); // every card composed
    list->setOpen(u"f3"_s, true);
    QVERIFY(TovraGui::waitLaidOut(list));
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    QVERIFY(place > 0);

    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    composed.clear();
    list->setRecords(records);
    QCOMPARE(told == u"reset"_s, resets.size() == 1);
    QCOMPARE(told == u"inserted"_s, inserted.size() == 1);
    QCOMPARE(told == u"removed"_s, removed.size() == 1);
    // The rows the view was told of, counted after the leading slot.
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype first = 0;
    while (first < common && before.at(first) == after.at(first))
        ++first;
    if (told == u"inserted"_s)
        QCOMPARE(inserted.at(0).mid(1),
            (QVariantList{ int(first) + 1, int(first + after.size() - before.size()) }));
    if (told == u"removed"_s)
        QCOMPARE(removed.at(0).mid(1),
            (QVariantList{ int(first) + 1, int(first + before.size() - after.size()) }));

    QCOMPARE(bar->value(), place);
    QVERIFY(list->isOpen(u"f3"_s));
    QStringList expected;
    for (const NamedRecord &record : records)
        expected.append(record.name + (record.id == u"f3"_s ? u"\nتفاصيل"_s : u""_s));
    QCOMPARE(texts(), expected);
    // Composed again: every card after a reset, else only the new and the changed records.
    QStringList fresh;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (told == u"reset"_s || !held.contains(records.at(i)))
            fresh.append(records.at(i).id);
    }
    composed.sort();
    fresh.sort();
    QCOMPARE(composed, fresh);
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!records.at(i).id.isEmpty())
            QCOMPARE(model->rowOfId(records.at(i).id), int(i) + 1);
    }
    QCOMPARE(model->rowOfId(u"gone"_s), -1);

    // Back and forth under a search: it keeps what it shows.
    list->setSearch(u"بطاقة f1"_s); // f1 and f10 to f19
    QCOMPARE(list->visibleCards(), 11);
    list->setRecords(held);
    QCOMPARE(list->visibleCards(), 11);
    list->setRecords(records);
    QCOMPARE(list->visibleCards(), 11);
}

void TestSharedWidgets::openCardActionsAreRealButtons()
{
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    // The compose function reads this by reference whenever it runs, so a change shows in the
    // cards only after recompose().
    bool locked = false;
    auto *list = TovraCardList::of<TovraRow>(
        [&locked](const TovraRow &row, qsizetype) {
            TovraCard card;
            card.title = TovraCardText::data(row.value(u"name"_s).toString());
            card.actions = { { u"accept"_s, u"accept-button"_s, u"قبول: مصنع"_s, !locked } };
            return card;
        },
        &window);
    layout->addWidget(list);
    window.resize(600, 500);
    window.show();
    list->setRecords(numberedRows(3));
    // The card has an action, but its row of buttons exists only while the card is open.
    QVERIFY(!list->actionRow(u"row-1"_s));
    list->setOpen(u"row-1"_s, true);
    QWidget *row = list->actionRow(u"row-1"_s);
    QVERIFY(row);
    auto *button = row->findChild<QPushButton *>(u"accept-button"_s);
    QVERIFY(button);
    QCOMPARE(button->text(), u"قبول: مصنع"_s);
    QSignalSpy triggered(list, &TovraCardList::actionTriggered);
    // The row exists as soon as the card is open, but it may need events before it is shown, and
    // the click has to land on a visible button.
    QVERIFY(waitUntil([&] { return button->isVisible(); }, 2000));
    QTest::mouseClick(button, Qt::LeftButton);
    // One click gives one signal, carrying the id of the card and the id of the action, not the
    // button's object name.
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(triggered.at(0).at(0).toString(), u"row-1"_s);
    QCOMPARE(triggered.at(0).at(1).toString(), u"accept"_s);

    // A page's lookups change (an acceptance started): the same button is disabled in place.
    locked = true;
    list->recompose();
    // The row must be the same widget, not a rebuilt one. The check after it uses the button found
    // before recompose(), so that has to survive as well.
    QCOMPARE(list->actionRow(u"row-1"_s), row);
    QVERIFY(!button->isEnabled());
    list->setOpen(u"row-1"_s, false);
    QVERIFY(!list->actionRow(u"row-1"_s));
}

// A screen reader reads a card in the language it is shown in, data as stored, and an open
// card's details too.
void TestSharedWidgets::cardsAreReadAsShown()
{
    QWidget window;
    auto *scope = new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    auto *list = TovraCardList::of<TovraRow>(
        [](const TovraRow &row, qsizetype) {
            TovraCard card;
            card.title = TovraCardText::arabic(u"إلغاء"_s);
            card.subtitle = { TovraCardText::data(row.value(u"name"_s).toString()) };
            // The name is isolated inside a program text: in English the words around it are
            // translated and the name itself is left alone.
            card.details = { TovraCardText::arabic(u"قبول: "_s + tovraIsolated(u"Nile"_s)) };
            return card;
        },
        &window);
    layout->addWidget(list);
    window.show();
    // The stored name is the same word as the title, so one card shows a translated and an
    // untranslated use of it side by side.
    list->setRecords(TovraRows{ { { u"id"_s, u"a"_s }, { u"name"_s, u"إلغاء"_s } } });
    // Takes the first child with an item or cell role and asks anew on each call, so it reads the
    // current state. With no interface or no such child it returns an empty string, which fails
    // the comparisons.
    const auto read = [&] {
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
        for (int i = 0; view && i < view->childCount(); ++i) {
            if (view->child(i)->role() == QAccessible::ListItem
                || view->child(i)->role() == QAccessible::Cell)
                return view->child(i)->text(QAccessible::Name);
        }
        return QString();
    };
    QCOMPARE(read(), u"إلغاء\nإلغاء"_s);
    scope->setLanguage(u"en"_s);
    // The data line stays as stored even where it reads like a text of the program.
    QCOMPARE(read(), u"Cancel\nإلغاء"_s);
    list->setOpen(u"a"_s, true);
    QCOMPARE(read(), u"Cancel\nإلغاء\nAccept: "_s + tovraIsolated(u"Nile"_s));
}

// A screen reader walking a card list meets what the screen shows, in its order: the page's own
// widgets above the cards, then each card, which says whether it is open and opens by its
// action as by a click, with its buttons inside it.
void TestSharedWidgets::cardListIsWalkedLikeTheScreen()
{
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    auto *list = TovraCardList::of<TovraRow>(
        [](const TovraRow &row, qsizetype at) {
            TovraCard card = plainCard(row, at);
            card.actions = { { u"accept"_s, u"accept-button"_s, u"قبول: مصنع"_s, true } };
            return card;
        },
        &window);
    layout->addWidget(list);
    auto *top = new QWidget;
    auto *add = new QPushButton(u"إضافة عميل"_s, top);
    (new QVBoxLayout(top))->addWidget(add);
    list->setLeading(top);
    auto *note = new QLabel(u"ملاحظة"_s);
    list->setTrailing(note);
    window.resize(600, 500);
    window.show();
    list->setRecords(numberedRows(3));

    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::List);
    // Leading widget, three cards and trailing widget: the cards are children 1 to 3 and the note
    // is child 4. indexOfChild() must give back the number that child() was asked with.
    QCOMPARE(view->childCount(), 5);
    QCOMPARE(view->child(0)->object(), top);
    QCOMPARE(view->child(4)->object(), note);
    QCOMPARE(view->indexOfChild(view->child(0)), 0);
    QCOMPARE(view->indexOfChild(view->child(4)), 4);
    QAccessibleInterface *addButton = nullptr;
    // The button is looked for by object, so the test does not depend on its position among the
    // children of the leading widget.
    for (int i = 0; i < view->child(0)->childCount(); ++i) {
        if (view->child(0)->child(i)->object() == add)
            addButton = view->child(0)->child(i);
    }
    QVERIFY(addButton);
    QCOMPARE(addButton->text(QAccessible::Name), u"إضافة عميل"_s);

    // This interface is kept through opening and closing, so state, name and children must be
    // worked out when asked for.
    QAccessibleInterface *card = view->child(1);
    QCOMPARE(card->role(), QAccessible::ListItem);
    QCOMPARE(view->indexOfChild(card), 1);
    QCOMPARE(card->parent(), view);
    QCOMPARE(card->text(QAccessible::Name), u"بطاقة 0\nالعملاء"_s);
    QVERIFY(card->state().expandable && card->state().collapsed && !card->state().expanded);
    // A closed card has no children even though it has an action; opening it adds one, its action
    // row.
    QCOMPARE(card->childCount(), 0);
    QVERIFY(card->actionInterface());
    QVERIFY(card->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    card->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(list->isOpen(u"row-0"_s));
    QVERIFY(card->state().expanded && !card->state().collapsed);
    QCOMPARE(card->text(QAccessible::Name), u"بطاقة 0\nالعملاء\nتفاصيل"_s);
    QCOMPARE(card->childCount(), 1);
    QCOMPARE(card->child(0)->object(), list->actionRow(u"row-0"_s));
    auto *accept = list->actionRow(u"row-0"_s)->findChild<QPushButton *>(u"accept-button"_s);
    bool reached = false;
    for (int i = 0; i < card->child(0)->childCount(); ++i)
        reached = reached || card->child(0)->child(i)->object() == accept;
    QVERIFY(reached);
    card->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!list->isOpen(u"row-0"_s));

    // A search leaves fewer rows; the walk follows it.
    list->setSearch(u"بطاقة 2"_s);
    // Of the names ending in 0, 1 and 2 only one matches, so the leading widget, that card and the
    // note remain. The card is now child 1, although its row in the source is 2.
    QCOMPARE(view->childCount(), 3);
    QCOMPARE(view->child(1)->text(QAccessible::Name), u"بطاقة 2\nالعملاء"_s);
    QCOMPARE(view->child(2)->object(), note);
}

void TestSharedWidgets::actionRowsThatGoLeaveTheViewSound_data()
{
    QTest::addColumn<bool>("byClosing"); // else the open card loses its actions
    QTest::newRow("the card is closed") << true;
    QTest::newRow("the open card has no actions any more") << false;
}

void TestSharedWidgets::actionRowsThatGoLeaveTheViewSound()
{
    // The view lays out its index widgets again after the row went; it must not find the
    // deleted row among them.
    QFETCH(bool, byClosing);
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    bool accepted = false;
    auto *list = TovraCardList::of<TovraRow>(
        [&accepted](const TovraRow &row, qsizetype) {
            TovraCard card;
            card.title = TovraCardText::data(row.value(u"name"_s).toString());
            card.details = { TovraCardText::data(u"تفاصيل"_s) };
            if (!accepted)
                card.actions = { { u"accept"_s, u"accept-button"_s, u"قبول: مصنع"_s, true } };
            return card;
        },
        &window);
    layout->addWidget(list);
    window.resize(600, 500);
    window.show();
    list->setRecords(numberedRows(5));
    list->setOpen(u"row-2"_s, true);
    QPointer<QWidget> row = list->actionRow(u"row-2"_s);
    QVERIFY(row);
    // The row should be on screen before it is taken away, so that the view really has it among
    // its index widgets.
    QVERIFY(waitUntil([&] { return row->isVisible(); }, 2000));
    if (byClosing) {
        list->setOpen(u"row-2"_s, false);
    } else {
        accepted = true;
        list->recompose();
    }
    // The list must forget the row at once, while the widget itself may be deleted later from the
    // event loop. The layouts below run only after that deletion.
    QVERIFY(!list->actionRow(u"row-2"_s));
    QVERIFY(waitUntil([&] { return row.isNull(); }, 2000));
    list->doItemsLayout();
    // After closing, this passes false for a card that is already closed. In the other case it
    // opens card 3, which by then is composed without actions.
    list->setOpen(u"row-3"_s, !byClosing);
    list->doItemsLayout();
    // Losing its actions does not close a card: card 2 is still open in that case.
    QCOMPARE(list->isOpen(u"row-2"_s), !byClosing);
}

// The sleep keeps the task suspended long enough for a test to delete the owner before the answer
// comes.
static QCoro::Task<int> slowAnswer()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return 7;
}

// It throws only after a suspension, so the error has to travel through the awaiting coroutine and
// not out of the first call.
static QCoro::Task<int> slowFailure()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    throw TovraError(u"تعذر"_s);
}

// The task is taken by value, so it lives in this coroutine's frame and not in the caller's
// temporary. The coroutine starts at once, so the owner has been handed on before the test goes on
// to delete it.
static QCoro::Task<> guarded(QObject *owner, QCoro::Task<int> step, std::optional<TovraOutcome<int>> &got)
{
    got = co_await tovraAwait(owner, std::move(step));
}

// The widgets in a view's cells are the view's: they follow their rows, and Tab moves on from one
// to the next as between any buttons (an editor's delegate would close it on Tab instead).
void TestSharedWidgets::cellWidgetsFollowTheirRowsAndKeepTheKeyboard()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QListView(&window);
    layout->addWidget(view);
    QStringListModel model({ u"a"_s, u"b"_s, u"c"_s });
    view->setModel(&model);
    int updates = 0;
    // The first function makes a bare button and the second names it after its row's data. The
    // object name therefore shows which row a widget follows, and `updates` counts the runs of the
    // second.
    auto *cells = new TovraCellWidgets(
        view, [](QWidget *parent, const QModelIndex &) { return new QPushButton(parent); },
        [&updates](QWidget *widget, const QModelIndex &index) {
            ++updates;
            widget->setObjectName(u"cell-"_s + index.data().toString());
        });
    view->setItemDelegate(cells);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto button
        = [&](const QString &name) { return window.findChild<QPushButton *>(u"cell-"_s + name); };
    cells->showIn({ model.index(0), model.index(1), model.index(2) });
    QVERIFY(button(u"a"_s) && button(u"b"_s) && button(u"c"_s));

    button(u"a"_s)->setFocus();
    QTest::keyClick(button(u"a"_s), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button(u"b"_s));
    // The button that lost the keyboard must still exist, as it would not if Tab had closed it
    // like an editor.
    QVERIFY(button(u"a"_s));

    // A row's data changes: its widget follows.
    model.setData(model.index(1), u"B"_s);
    QVERIFY(button(u"B"_s) && !button(u"b"_s));
    // A row goes: so does its widget, at once nameless.
    QPointer<QPushButton> gone = button(u"a"_s);
    model.removeRows(0, 1);
    QVERIFY(!button(u"a"_s));
    QVERIFY(waitUntil([&] { return !gone; }, 2000));
    // Fewer cells asked for: the others let go.
    cells->showIn({ model.index(1) });
    QVERIFY(!button(u"B"_s) && button(u"c"_s));
    const int before = updates;
    cells->updateAll();
    // One cell is left, so updating all of them runs the update function exactly once.
    QCOMPARE(updates, before + 1);
}

void TestSharedWidgets::awaitGuardDropsAGoneWidget()
{
    // On the heap so that it can be deleted while a task is still running. The first two cases
    // need it alive, so the deletion comes last.
    auto *alive = new QObject;
    std::optional<TovraOutcome<int>> first;
    guarded(alive, slowAnswer(), first);
    QVERIFY(waitUntil([&] { return first.has_value(); }, 2000));
    QVERIFY(first->alive && !first->failed());
    QCOMPARE(*first->value, 7);

    std::optional<TovraOutcome<int>> failed;
    guarded(alive, slowFailure(), failed);
    QVERIFY(waitUntil([&] { return failed.has_value(); }, 2000));
    QVERIFY(failed->alive && failed->failed());
    // The thrown error arrives as text in the outcome, so a caller checks failed() and needs no
    // try block around the await.
    QCOMPARE(failed->failureText, u"تعذر"_s);

    std::optional<TovraOutcome<int>> orphan;
    guarded(alive, slowAnswer(), orphan);
    // slowAnswer() is still in its 50 ms sleep here. The awaiting coroutine must resume all the
    // same, and `alive` tells it not to touch the owner.
    delete alive;
    QVERIFY(waitUntil([&] { return orphan.has_value(); }, 2000));
    QVERIFY(!orphan->alive);
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class definition.
QTEST_MAIN(TestSharedWidgets)
#include "test_shared_widgets.moc"
