/*
 * Carries out the steps that the screen tools drive a window with, and reports the outcome as
 * text: empty for success, otherwise the reason. tovraRunStep() hands a kind and a value to run(),
 * which splits NAME=ARGUMENT, finds the target by object name and acts on it through Qt's test,
 * widget or clipboard calls. It then lets tovraSettle() wait for the loads and the theme fade the
 * step may have started, so the next step meets a window at rest. No state is kept between steps;
 * each one looks its widgets up again in the window.
 */
#include "tovra_steps.h"

#include "attendance/tovra_attendance_screen.h"
#include "settings/tovra_user_management.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_page.h"
#include "tovra_test_client.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_sheet.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The limit for one wait on a target inside a step; tovraSettle() has its own, longer limit of 20
// seconds.
constexpr int readyMilliseconds = 10'000;

// The shown widget of type T named `name` below `root`: a closed sheet may still wait for its
// deletion beside the one on screen.
template <typename T = QWidget> T *shownNamed(const QWidget *root, const QString &name)
{
    const auto found = root->findChildren<T *>(name);
    // isVisible() also needs every parent to be visible, so a widget on a tab page that is not
    // selected is passed over, while one merely scrolled out of sight still counts.
    for (T *widget : found) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Waits until the shown widget named `name` can be used (visible, enabled, laid out); none when
// it never could.
template <typename T> T *whenReady(const QWidget *root, const QString &name)
{
    T *ready = nullptr;
    waitUntil(
        [&] {
            // Looked up again on each try, because a screen may replace the widget while it loads
            // and a pointer from an earlier try would then be stale.
            ready = shownNamed<T>(root, name);
            return ready && ready->isEnabled() && !ready->rect().isEmpty();
        },
        readyMilliseconds);
    return ready && ready->isEnabled() ? ready : nullptr;
}

// The action named `name` of a menu whose button a user can press now.
QAction *menuAction(const QWidget *root, const QString &name)
{
    const auto menus = root->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        // A menu is tied to its button by parentage: one whose parent is not a widget is skipped,
        // and so is one whose button is hidden or disabled.
        auto *button = qobject_cast<QWidget *>(menu->parent());
        if (!button || !button->isVisible() || !button->isEnabled())
            continue;
        const auto actions = menu->actions();
        for (QAction *action : actions) {
            if (action->objectName() == name && action->isEnabled() && action->isVisible())
                return action;
        }
    }
    return nullptr;
}

QString openPage(QWidget *window, const QString &key)
{
    auto *home = window->findChild<TovraCloudHome *>();
    if (!home)
        return u"no home shell"_s;
    for (const TovraPageEntry &page : tovraPages()) {
        if (page.key != key)
            continue;
        // Menu entries are named after the page key, so "orders" is looked for as "menu-orders".
        auto *entry = shownNamed<QAbstractButton>(home, u"menu-"_s + key);
        if (entry && entry->isEnabled())
            QTest::mouseClick(entry, Qt::LeftButton);
        else
            home->select(page.id);
        // Read straight after the click or select() with no wait, so the shell has to change its
        // selection within that call.
        return home->selected() == page.id ? QString() : u"the page did not open"_s;
    }
    return u"no page "_s + key;
}

// Whether anything named `name` is there, shown or not: what a screen has not made at all is not
// waited for.
bool made(const QWidget *window, const QString &name)
{
    return window->findChild<QObject *>(name) != nullptr;
}

QString click(QWidget *window, const QString &name)
{
    QAbstractButton *button = nullptr;
    QAction *action = nullptr;
    // What is not made, or not shown, after the window settled is not offered here; what is shown
    // but disabled may be waiting for a load.
    if (!made(window, name) || (!shownNamed<QAbstractButton>(window, name) && !menuAction(window, name)))
        return u"no button "_s + name;
    waitUntil(
        [&] {
            button = shownNamed<QAbstractButton>(window, name);
            // A button wins over a menu action of the same name. menuAction() returns only
            // enabled, visible actions, so finding one ends the wait at once.
            action = button ? nullptr : menuAction(window, name);
            return action || (button && button->isEnabled() && !button->rect().isEmpty());
        },
        readyMilliseconds);
    if (action) {
        // Triggered directly, without opening the menu: a pop-up menu can run an event loop of its
        // own and hold up the step.
        action->trigger();
        return {};
    }
    if (!button)
        return u"no button "_s + name;
    if (!button->isEnabled())
        return u"the button "_s + name + u" stays disabled"_s;
    QTest::mouseClick(button, Qt::LeftButton);
    return {};
}

QString clickFirst(QWidget *window, const QString &prefix)
{
    QAbstractButton *found = nullptr;
    const auto buttons = window->findChildren<QAbstractButton *>();
    // Hidden and disabled buttons count here: they may become usable during the wait below, while
    // a prefix that no button has fails without waiting.
    if (std::none_of(buttons.cbegin(), buttons.cend(),
            [&prefix](const QAbstractButton *button) { return button->objectName().startsWith(prefix); }))
        return u"no button "_s + prefix;
    waitUntil(
        [&] {
            const auto shown = window->findChildren<QAbstractButton *>();
            for (QAbstractButton *button : shown) {
                if (button->objectName().startsWith(prefix) && button->isVisible() && button->isEnabled()) {
                    found = button;
                    return true;
                }
            }
            return false;
        },
        readyMilliseconds);
    if (!found)
        return u"no enabled button "_s + prefix;
    QTest::mouseClick(found, Qt::LeftButton);
    return {};
}

QString pickLanguage(QWidget *window, const QString &code)
{
    auto *picker = whenReady<QComboBox>(window, u"tovra-language"_s);
    // Matched by the item's data, the language code, and not by the text shown, which may be
    // translated.
    const int index = picker ? picker->findData(code) : -1;
    if (index < 0)
        return picker ? u"no language "_s + code : u"no language picker shown"_s;
    // A language that is already current succeeds without a signal, so nothing is retranslated.
    if (picker->currentIndex() == index)
        return {};
    // A pick from the list: the item made current and reported as chosen, as the pop-up does.
    picker->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so code
    // listening to that signal would miss the pick.
    Q_EMIT picker->activated(index);
    return {};
}

QString pickTheme(QWidget *window, const QString &value)
{
    auto *option = whenReady<QAbstractButton>(window, u"theme-option-"_s + value);
    if (!option)
        return u"no theme option "_s + value + u" shown"_s;
    if (!option->isChecked())
        QTest::mouseClick(option, Qt::LeftButton);
    // The fade and the resulting theme can be checked only on a TovraOnlineApp; for another window
    // the click alone counts as success.
    auto *app = qobject_cast<TovraOnlineApp *>(window);
    if (app && !waitUntil([app] { return !app->transitionRunning(); }, readyMilliseconds))
        return u"the theme did not finish fading in"_s;
    return app && app->theme() != value.toInt() ? u"the theme did not change"_s : QString();
}

QString run(QWidget *window, const QString &kind, const QString &value)
{
    const QString name = value.section(u'=', 0, 0);
    // Everything after the first "=" is kept, so "note=a=b" gives the name "note" and the argument
    // "a=b". Without "=" the argument is empty.
    const QString argument = value.section(u'=', 1);
    if (kind == u"page"_s)
        return openPage(window, value);
    if (kind == u"click"_s)
        return click(window, value);
    if (kind == u"first"_s)
        return clickFirst(window, value);
    if (kind == u"type"_s) {
        auto *field = whenReady<QLineEdit>(window, name);
        if (!field)
            return u"no field "_s + name;
        field->setFocus();
        field->selectAll();
        // insert() replaces the selection made above, so an empty argument clears the field.
        field->insert(argument);
        return {};
    }
    if (kind == u"scroll"_s) {
        auto *area = shownNamed<QAbstractScrollArea>(window, name);
        if (!area)
            return u"no scrolling list "_s + name;
        // The scroll bar keeps the value within its range, so a number past the end scrolls to the
        // end.
        area->verticalScrollBar()->setValue(argument.toInt());
        return {};
    }
    if (kind == u"tab"_s) {
        auto *tabs = whenReady<QTabWidget>(window, name);
        if (!tabs || argument.toInt() >= tabs->count())
            return u"no tab "_s + value;
        tabs->setCurrentIndex(argument.toInt());
        return {};
    }
    if (kind == u"open"_s) {
        auto *list = shownNamed<TovraCardList>(window, name);
        // Counted from zero: "customers-list=0" opens the first card.
        const qsizetype at = argument.toLongLong();
        // A plain list or table: its row made current, as a click on it does.
        if (auto *view = list ? nullptr : shownNamed<QAbstractItemView>(window, name)) {
            if (!view->model() || at < 0 || at >= view->model()->rowCount())
                return u"no row "_s + value;
            view->setCurrentIndex(view->model()->index(int(at), 0));
            return {};
        }
        if (!list || at < 0 || at >= list->rowsModel()->recordCount())
            return u"no card "_s + value;
        // A copy: opening the card composes it again, and a reference into the old one dangles.
        const QString id = list->rowsModel()->card(at).id;
        list->setOpen(id, true);
        return {};
    }
    if (kind == u"shown"_s) {
        return waitUntil([&] { return shownNamed<QWidget>(window, value) != nullptr; }, readyMilliseconds)
            ? QString()
            : value + u" not shown"_s;
    }
    if (kind == u"key"_s) {
        QTest::keySequence(window, QKeySequence(value));
        return {};
    }
    if (kind == u"clipboard"_s) {
        QGuiApplication::clipboard()->setText(value);
        return {};
    }
    if (kind == u"escape"_s) {
        QWidget *target = QApplication::focusWidget();
        // Focus outside this window, or nowhere, sends the key to the window itself.
        QTest::keyClick(target && window->isAncestorOf(target) ? target : window, Qt::Key_Escape);
        return {};
    }
    if (kind == u"language"_s)
        return pickLanguage(window, value);
    if (kind == u"theme"_s)
        return pickTheme(window, value);
    if (kind == u"wait"_s) {
        QTest::qWait(value.toInt());
        return {};
    }
    return u"unknown step "_s + kind;
}

} // namespace

QString tovraRunStep(QWidget *window, const TovraStep &step)
{
    const QString why = run(window, step.kind, step.value);
    // Settles after a failed step too, since it may have started something before it failed.
    tovraSettle(window);
    return why;
}

void tovraSettle(QWidget *window)
{
    // Deleting what was let go (a closed sheet) too: a page opens no second dialog while its last
    // one still exists, and without an event loop running nothing else deletes it.
    const auto flush = [] {
        // Several rounds, because handling or deleting one object can post events for others.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    flush();
    waitUntil(
        [window] {
            // Searched afresh on each try, as screens come and go while events run. Hidden ones
            // are ignored, so a load behind another page does not hold up the step.
            const auto homes = window->findChildren<TovraCloudHome *>();
            for (const TovraCloudHome *home : homes) {
                if (home->isVisible() && (home->follower().loading() || home->follower().refreshing()))
                    return false;
            }
            const auto lists = window->findChildren<TovraUserManagement *>();
            for (const TovraUserManagement *list : lists) {
                if (list->isVisible() && list->loading())
                    return false;
            }
            const auto rosters = window->findChildren<TovraAttendanceScreen *>();
            for (const TovraAttendanceScreen *roster : rosters) {
                if (roster->isVisible() && roster->loading())
                    return false;
            }
            auto *app = qobject_cast<TovraOnlineApp *>(window);
            return !app || !app->transitionRunning();
        },
        20'000);
    // Loads that ended during the wait may have posted events or let go of widgets, so these are
    // cleared before returning.
    flush();
}

QWidget *tovraOpenSheet(const QWidget *window)
{
    const auto sheets = window->findChildren<TovraSheet *>();
    // Closed sheets awaiting deletion are skipped, so callers can repeat Escape until this returns
    // none.
    for (TovraSheet *sheet : sheets) {
        if (sheet->isVisible())
            return sheet;
    }
    return nullptr;
}
