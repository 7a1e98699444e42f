#include "attendance/tovra_attendance_screen.h"
#include "settings/tovra_user_management.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_gui.h"
#include "tovra_steps.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_card_list.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TovraPageId)

// What a screen reader meets on each page of each role, the add dialogs, the attendance picker
// and editor, the order dialog and the settings tabs, in both languages: every control is on
// the accessible tree walked from the window, and has a name; under an open sheet nothing is.
// A control the walk cannot reach, or without a name, cannot be found by a screen reader or by
// the GUI checks that drive the program by name.
class TestAccessibleNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void loginScreenAndItsSheets_data();
    void loginScreenAndItsSheets();
    void unlabelledControlsSayWhatTheyAsk_data();
    void unlabelledControlsSayWhatTheyAsk();
    void focusFollowsReadingOrder_data();
    void focusFollowsReadingOrder();
};

namespace {

// The name assistive technology reads for the widget: its own accessible name, else what Qt
// derives from its text, its label's buddy or its title.
QString spokenName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

bool isPartOfAnotherControl(const QWidget *widget)
{
    // A line edit's clear button, a view's header: the control they belong to is checked.
    const QWidget *owner = widget->parentWidget();
    if (qobject_cast<const QLineEdit *>(owner) || qobject_cast<const QHeaderView *>(widget))
        return true;
    // The editor inside a spin box or a drop-down.
    for (const QWidget *parent = owner; parent; parent = parent->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox *>(parent) || qobject_cast<const QComboBox *>(parent))
            return true;
    }
    return qobject_cast<const QScrollBar *>(widget) || widget->objectName().startsWith(u"qt_"_s);
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget)
        || qobject_cast<const QTabBar *>(widget)
        // Tiles and other widgets given a name to be read.
        || !widget->accessibleName().isEmpty();
}

QString described(const QWidget *widget)
{
    return u"%1 '%2'"_s.arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
}

// The widgets reached by walking the accessible tree from the window through child(), as screen
// readers and the desktop's GUI checks walk it; list entries reached without a name are added to
// `problems`.
QSet<const QObject *> reachedWidgets(QWidget *window, QStringList &problems)
{
    QSet<const QObject *> reached;
    QSet<QAccessible::Id> seen;
    QList<QAccessibleInterface *> pending{ QAccessible::queryAccessibleInterface(window) };
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeLast();
        if (!node || !node->isValid() || seen.contains(QAccessible::uniqueId(node)))
            continue;
        seen.insert(QAccessible::uniqueId(node));
        if (QObject *object = node->object())
            reached.insert(object);
        else if (node->role() == QAccessible::ListItem && node->text(QAccessible::Name).trimmed().isEmpty())
            problems.append(u"a nameless entry of "_s + node->parent()->text(QAccessible::Name));
        for (int at = 0; at < node->childCount(); ++at)
            pending.append(node->child(at));
    }
    return reached;
}

// What is wrong with the window as a screen reader meets it: each visible control a user can
// operate that the walk from the window does not reach, that has no name, or that is reachable
// under an open sheet.
QStringList accessibilityProblems(QWidget *window)
{
    QStringList problems;
    const QSet<const QObject *> reached = reachedWidgets(window, problems);
    const QWidget *sheetOver = nullptr;
    for (QObject *child : window->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->isVisible() && widget->objectName() == u"tovra-sheet-barrier"_s)
            sheetOver = widget;
    }
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || isPartOfAnotherControl(widget) || !isControl(widget))
            continue;
        if (sheetOver && !sheetOver->isAncestorOf(widget)) {
            if (reached.contains(widget))
                problems.append(u"reachable under the sheet: "_s + described(widget));
            continue;
        }
        if (!reached.contains(widget)) {
            problems.append(u"unreachable: "_s + described(widget));
            continue;
        }
        if (auto *bar = qobject_cast<QTabBar *>(widget)) {
            for (int at = 0; at < bar->count(); ++at) {
                if (bar->tabText(at).trimmed().isEmpty() && bar->accessibleTabName(at).trimmed().isEmpty())
                    problems.append(u"tab %1 of '%2'"_s.arg(at).arg(bar->objectName()));
            }
            continue;
        }
        if (spokenName(widget).isEmpty())
            problems.append(u"nameless: "_s + described(widget));
    }
    return problems;
}

// Runs what opening a screen left for later: a layout shows the widgets added to a window on
// screen, and lays them out, from the event queue; the account list reads its first page when it
// is first shown.
void settle(const QWidget *window)
{
    const auto flush = [] {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    flush();
    waitUntil(
        [window] {
            const auto lists = window->findChildren<TovraUserManagement *>();
            return std::none_of(lists.cbegin(), lists.cend(),
                [](const TovraUserManagement *list) { return list->isVisible() && list->loading(); });
        },
        15'000);
    flush();
}

// Where a widget is in the window, and whether `b` comes after `a` in reading order: a line
// further down, or on the same line further along the reading direction.
QRect placeOf(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

bool readsAfter(const QRect &a, const QRect &b, Qt::LayoutDirection direction)
{
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    const bool sameLine = overlap > std::min(a.height(), b.height()) / 2;
    if (!sameLine)
        return b.top() > a.top();
    return direction == Qt::RightToLeft ? b.center().x() < a.center().x() : b.center().x() > a.center().x();
}

} // namespace

void TestAccessibleNames::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

void TestAccessibleNames::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<TovraPageId>("page");
    QTest::addColumn<QStringList>("steps");

    struct Screen
    {
        const char *name;
        QString account;
        TovraPageId page;
        QStringList steps;
    };
    const QList<Screen> screens{
        { "dashboard", u"owner"_s, TovraPageId::Home, {} },
        { "my account with the statement", u"ledger"_s, TovraPageId::Home, {} },
        { "projects", u"owner"_s, TovraPageId::Projects, {} },
        { "add project", u"owner"_s, TovraPageId::Projects, { u"click:page-add"_s } },
        { "customers", u"owner"_s, TovraPageId::Customers, {} },
        { "edit customer", u"owner"_s, TovraPageId::Customers,
            { u"open:customers-list=0"_s, u"first:customers-edit"_s } },
        { "edit person", u"owner"_s, TovraPageId::Staff,
            { u"open:people-list=0"_s, u"first:people-edit"_s } },
        { "edit project", u"owner"_s, TovraPageId::Projects,
            { u"open:projects-list=0"_s, u"first:projects-edit"_s } },
        { "project staff", u"accounts"_s, TovraPageId::Projects,
            { u"open:projects-list=0"_s, u"first:projects-staff"_s, u"type:project-staff-search=PER"_s } },
        { "add customer", u"owner"_s, TovraPageId::Customers, { u"click:page-add"_s } },
        { "staff with search", u"owner"_s, TovraPageId::Staff, {} },
        { "add person", u"owner"_s, TovraPageId::Staff, { u"click:page-add"_s } },
        { "orders of the owner", u"owner"_s, TovraPageId::Orders, {} },
        { "orders of a factory", u"factory"_s, TovraPageId::Orders, {} },
        { "order dialog", u"projects"_s, TovraPageId::Orders, { u"click:page-add"_s, u"click:add-size"_s } },
        { "attendance", u"projects"_s, TovraPageId::Attendance, {} },
        { "attendance person picker", u"projects"_s, TovraPageId::Attendance,
            { u"click:attendance-add-person"_s, u"type:attendance-person-search=PER"_s } },
        { "attendance editor", u"projects"_s, TovraPageId::Attendance,
            { u"click:attendance-add-person"_s, u"type:attendance-person-search=PER"_s,
                u"first:attendance-pick-"_s } },
        { "metre editor", u"projects"_s, TovraPageId::Meter,
            { u"click:attendance-add-person"_s, u"type:attendance-person-search=PER"_s,
                u"first:attendance-pick-"_s } },
        { "copy yesterday", u"factory"_s, TovraPageId::Attendance,
            { u"click:attendance-copy-yesterday"_s, u"shown:attendance-copy-sheet"_s } },
        { "keyboard shortcuts", u"owner"_s, TovraPageId::Home, { u"key:F1"_s, u"shown:shortcuts-sheet"_s } },
        { "cutting list", u"owner"_s, TovraPageId::Orders,
            { u"open:orders-list=0"_s, u"first:order-cutting-list"_s, u"shown:report-sheet"_s } },
        // A dispatched load's goods: its photo strips with their add and paste buttons.
        { "order goods with photos", u"owner"_s, TovraPageId::Orders,
            { u"open:orders-list=3"_s, u"first:order-goods"_s, u"shown:order-goods-sheet"_s,
                u"wait:1500"_s } },
        // The accepting factory's load of the dispatched order, and the sender cancelling its own.
        { "order load", u"factory"_s, TovraPageId::Orders,
            { u"open:orders-list=3"_s, u"first:order-deliver"_s, u"shown:order-delivery-sheet"_s } },
        { "order cancelling", u"projects"_s, TovraPageId::Orders,
            { u"open:orders-list=0"_s, u"first:order-cancel"_s, u"shown:order-reason-sheet"_s } },
        { "statement period", u"ledger"_s, TovraPageId::Home, { u"click:statement-print"_s } },
        { "statement preview", u"ledger"_s, TovraPageId::Home,
            { u"click:statement-print"_s, u"click:statement-period-show"_s, u"shown:report-sheet"_s } },
        { "day sheet", u"projects"_s, TovraPageId::Attendance,
            { u"click:attendance-day-sheet"_s, u"shown:report-sheet"_s } },
        { "month sheet", u"projects"_s, TovraPageId::Attendance,
            { u"click:attendance-month-sheet"_s, u"shown:report-sheet"_s } },
        { "pay run", u"accounts"_s, TovraPageId::Pay, { u"click:pay-compute"_s, u"wait:500"_s } },
        { "pay run posting", u"accounts"_s, TovraPageId::Pay,
            { u"click:pay-compute"_s, u"click:pay-post"_s, u"shown:pay-post-sheet"_s } },
        { "pay money", u"owner"_s, TovraPageId::Pay,
            { u"tab:pay-tabs=1"_s, u"type:pay-person-search=PER-1002"_s, u"open:pay-people=0"_s,
                u"wait:500"_s } },
        { "pay entry", u"accounts"_s, TovraPageId::Pay,
            { u"tab:pay-tabs=1"_s, u"type:pay-person-search=PER-1002"_s, u"open:pay-people=0"_s,
                u"click:pay-record"_s, u"shown:pay-entry-sheet"_s } },
        { "pay rate", u"accounts"_s, TovraPageId::Pay,
            { u"tab:pay-tabs=1"_s, u"type:pay-person-search=PER-1002"_s, u"open:pay-people=0"_s,
                u"click:pay-rate"_s, u"shown:pay-rate-sheet"_s } },
        { "pay reversal", u"accounts"_s, TovraPageId::Pay,
            { u"tab:pay-tabs=1"_s, u"type:pay-person-search=PER-1002"_s, u"open:pay-people=0"_s,
                u"wait:1500"_s, u"first:pay-reverse-"_s, u"shown:pay-reverse-sheet"_s } },
        { "settings appearance", u"owner"_s, TovraPageId::Settings, { u"tab:settings-tabs=0"_s } },
        { "settings hierarchy", u"owner"_s, TovraPageId::Settings, { u"tab:settings-tabs=1"_s } },
        { "settings invitations", u"owner"_s, TovraPageId::Settings, { u"tab:settings-tabs=2"_s } },
        { "settings users", u"owner"_s, TovraPageId::Settings, { u"tab:settings-tabs=3"_s } },
    };
    for (const Screen &screen : screens) {
        for (const QString &language : { u"ar"_s, u"en"_s }) {
            QTest::addRow("%s, %s", screen.name, qPrintable(language))
                << screen.account << screen.page << (QStringList{ u"language:"_s + language } + screen.steps);
        }
    }
}

void TestAccessibleNames::everyControlIsNamed()
{
    QFETCH(QString, account);
    QFETCH(TovraPageId, page);
    QFETCH(QStringList, steps);

    const QString language = steps.takeFirst().section(u':', 1);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), account, 1100, 760, language);
    QVERIFY(shown->loaded());
    if (page != TovraPageId::Home) {
        const QString opened = TovraGui::openPage(*shown, page);
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
    }
    for (const QString &what : std::as_const(steps)) {
        const QString why = tovraRunStep(&shown->window, { what.section(u':', 0, 0), what.section(u':', 1) });
        QVERIFY2(why.isEmpty(), qPrintable(what + u": "_s + why));
    }
    settle(&shown->window);
    const QStringList problems = accessibilityProblems(&shown->window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u", "_s)));
}

void TestAccessibleNames::loginScreenAndItsSheets_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("clicks");
    for (const QString &language : { u"ar"_s, u"en"_s }) {
        QTest::addRow("login, %s", qPrintable(language)) << language << QStringList();
        QTest::addRow("invitation, %s", qPrintable(language))
            << language << QStringList{ u"login-invitation"_s };
        QTest::addRow("recovery, %s", qPrintable(language)) << language << QStringList{ u"login-forgot"_s };
        QTest::addRow("recovery code, %s", qPrintable(language))
            << language << QStringList{ u"login-forgot"_s, u"recovery-send"_s };
    }
}

void TestAccessibleNames::loginScreenAndItsSheets()
{
    QFETCH(QString, language);
    QFETCH(QStringList, clicks);
    TovraTestClient client(TovraTestBackend::url());
    client.preferences.setText(TovraOnlineApp::languageKey, language);
    TovraOnlineApp app(*client.backend, client.preferences);
    app.resize(900, 700);
    app.show();
    for (const QString &name : std::as_const(clicks)) {
        if (name == u"recovery-send"_s)
            QCOMPARE(TovraGui::type(&app, u"recovery-email"_s, u"someone@example.com"_s), QString());
        const QString why = TovraGui::clickWhenReady(&app, name);
        QVERIFY2(why.isEmpty(), qPrintable(name + u": "_s + why));
    }
    if (clicks.endsWith(u"recovery-send"_s))
        QVERIFY(waitUntil([&] { return TovraGui::shown(&app, u"recovery-code"_s) != nullptr; }, 10'000));
    settle(&app);
    const QStringList problems = accessibilityProblems(&app);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u", "_s)));
}

// A control the layout gives no visible label is named by what it asks for, not by the value it
// shows (which a screen reader reads as its value anyway), in the language shown.
void TestAccessibleNames::unlabelledControlsSayWhatTheyAsk_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<TovraPageId>("page");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("customer type, ar")
        << u"ar"_s << TovraPageId::Customers << u"customer-type"_s << u"نوع العميل"_s;
    QTest::newRow("customer type, en")
        << u"en"_s << TovraPageId::Customers << u"customer-type"_s << u"Customer type"_s;
}

void TestAccessibleNames::unlabelledControlsSayWhatTheyAsk()
{
    QFETCH(QString, language);
    QFETCH(TovraPageId, page);
    QFETCH(QString, control);
    QFETCH(QString, name);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s, 1100, 760, language);
    QVERIFY(shown->loaded());
    const QString opened = TovraGui::openPage(*shown, page);
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    const QString clicked = TovraGui::clickWhenReady(&shown->window, u"page-add"_s);
    QVERIFY2(clicked.isEmpty(), qPrintable(clicked));
    auto *widget = TovraGui::shown<QComboBox>(&shown->window, control);
    QVERIFY(widget);
    // On Linux Qt names a drop-down by its item and points screen readers to the label it is the
    // buddy of; other systems read the accessible name.
    const auto labelledBy = [widget] {
        const auto labels = QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    };
    QCOMPARE(labelledBy(), name);
    QCOMPARE(widget->accessibleName(), name);
    // Choosing another item leaves the name alone.
    widget->setCurrentIndex(widget->count() - 1);
    QCOMPARE(labelledBy(), name);
    QCOMPARE(widget->accessibleName(), name);
}

void TestAccessibleNames::focusFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<TovraPageId>("page");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("scope"); // the sheet or page whose controls Tab goes through

    struct Screen
    {
        const char *name;
        QString account;
        TovraPageId page;
        QStringList steps;
        QString scope;
    };
    const QList<Screen> screens{
        { "add customer", u"owner"_s, TovraPageId::Customers, { u"click:page-add"_s }, u"customer-dialog"_s },
        { "add person", u"owner"_s, TovraPageId::Staff, { u"click:page-add"_s }, u"person-dialog"_s },
        { "edit person", u"owner"_s, TovraPageId::Staff, { u"open:people-list=0"_s, u"first:people-edit"_s },
            u"person-dialog"_s },
        { "order dialog", u"projects"_s, TovraPageId::Orders, { u"click:page-add"_s, u"click:add-size"_s },
            u"order-dialog"_s },
        { "attendance editor", u"projects"_s, TovraPageId::Attendance,
            { u"click:attendance-add-person"_s, u"type:attendance-person-search=PER"_s,
                u"first:attendance-pick-"_s },
            u"attendance-editor"_s },
        { "attendance tools", u"projects"_s, TovraPageId::Attendance, {}, u"attendance-tools"_s },
        { "customers list tools", u"owner"_s, TovraPageId::Customers, {}, u"customers-tools"_s },
        { "projects list tools", u"owner"_s, TovraPageId::Projects, {}, u"projects-tools"_s },
        { "pay entry", u"accounts"_s, TovraPageId::Pay,
            { u"tab:pay-tabs=1"_s, u"type:pay-person-search=PER-1002"_s, u"open:pay-people=0"_s,
                u"click:pay-record"_s },
            u"pay-entry-sheet"_s },
    };
    for (const Screen &screen : screens) {
        for (const QString &language : { u"ar"_s, u"en"_s }) {
            QTest::addRow("%s, %s", screen.name, qPrintable(language))
                << screen.account << screen.page << (QStringList{ u"language:"_s + language } + screen.steps)
                << screen.scope;
        }
    }
}

// Tab goes through a sheet's or a line's controls in reading order, right to left in Arabic and
// left to right in English, and Shift+Tab goes back the same way.
void TestAccessibleNames::focusFollowsReadingOrder()
{
    QFETCH(QString, account);
    QFETCH(TovraPageId, page);
    QFETCH(QStringList, steps);
    QFETCH(QString, scope);

    const QString language = steps.takeFirst().section(u':', 1);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), account, 1100, 760, language);
    QVERIFY(shown->loaded());
    QWidget *window = &shown->window;
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    if (page != TovraPageId::Home)
        QCOMPARE(TovraGui::openPage(*shown, page), QString());
    for (const QString &what : std::as_const(steps)) {
        const QString why = tovraRunStep(window, { what.section(u':', 0, 0), what.section(u':', 1) });
        QVERIFY2(why.isEmpty(), qPrintable(what + u": "_s + why));
    }
    settle(window);
    // A roster still loading has its buttons disabled, out of the keyboard's way.
    for (const auto *screen : window->findChildren<TovraAttendanceScreen *>())
        QVERIFY(waitUntil([screen] { return !screen->loading(); }, 15'000));
    QWidget *root = TovraGui::shown(window, scope);
    QVERIFY2(root, qPrintable(scope));
    // The first control of the scope in reading order takes the keyboard.
    QList<QWidget *> controls;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy())
            controls.append(widget);
    }
    QVERIFY(controls.size() >= 2);
    const Qt::LayoutDirection direction = root->layoutDirection();
    QCOMPARE(direction, language == u"ar"_s ? Qt::RightToLeft : Qt::LeftToRight);
    QWidget *first = *std::min_element(controls.cbegin(), controls.cend(), [&](QWidget *a, QWidget *b) {
        return readsAfter(placeOf(a, window), placeOf(b, window), direction);
    });
    first->setFocus(Qt::TabFocusReason);
    QVERIFY(waitUntil([first] { return first->hasFocus(); }, 2'000));

    // Forward until the keyboard leaves the scope or comes back to where it started.
    QList<QWidget *> visited{ first };
    for (int press = 0; press < 60; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        // A sheet keeps the keyboard: its last control leads back to the first.
        if (!now || visited.contains(now) || !root->isAncestorOf(now))
            break;
        visited.append(now);
    }
    QStringList order;
    for (const QWidget *widget : std::as_const(visited))
        order.append(described(widget));
    qInfo().noquote() << order.join(u" → "_s) << "then" << described(QApplication::focusWidget());
    QVERIFY(visited.size() >= 2);
    QStringList wrong;
    for (qsizetype i = 1; i < visited.size(); ++i) {
        if (!readsAfter(placeOf(visited.at(i - 1), window), placeOf(visited.at(i), window), direction))
            wrong.append(described(visited.at(i - 1)) + u" → "_s + described(visited.at(i)));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u", "_s)));

    // And back: the same controls in the opposite order.
    visited.last()->setFocus(Qt::TabFocusReason);
    QVERIFY(waitUntil([&] { return visited.last()->hasFocus(); }, 2'000));
    for (qsizetype i = visited.size() - 2; i >= 0; --i) {
        // Shift+Tab as the keyboard sends it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(described(QApplication::focusWidget()), described(visited.at(i)));
    }
}

QTEST_MAIN(TestAccessibleNames)
#include "test_accessible_names.moc"
