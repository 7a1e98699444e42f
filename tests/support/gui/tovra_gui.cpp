/*
 * Drives the program's widgets in tests as a user would and opens its main window on a test
 * client. The input helpers look a widget up by name, check that it can take input now, then act;
 * they return an empty string on success and the reason otherwise, so a test can compare with an
 * empty string and see the cause. The waiting helpers poll a condition until it holds or time runs
 * out. openHome builds the window, and openPage goes through its menu and puts testers on the
 * models found there.
 */
#include "tovra_gui.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_message.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace TovraGui {

// Gives the first reason that applies. The null check comes first because the others read the
// button, and a hidden or disabled parent counts too, as Qt passes both states down.
QString whyNotClickable(const QWidget *button)
{
    if (!button)
        return u"no such button"_s;
    if (!button->isVisible())
        return u"'%1' is not visible"_s.arg(button->objectName());
    if (!button->isEnabled())
        return u"'%1' is disabled"_s.arg(button->objectName());
    return {};
}

// Success means that the click was delivered, not that the button's action worked.
QString click(const QObject *root, const QString &name)
{
    auto *button = find<QAbstractButton>(root, name);
    if (!button)
        return u"no button named '%1'"_s.arg(name);
    const QString why = whyNotClickable(button);
    if (!why.isEmpty())
        return why;
    QTest::mouseClick(button, Qt::LeftButton);
    return {};
}

QString clickWhenReady(const QObject *root, const QString &name, int timeoutMs)
{
    // The result of the wait is dropped on purpose: click() repeats the checks, so a timeout ends
    // in its specific reason.
    waitUntil(
        [&] {
            const auto *button = find<QAbstractButton>(root, name);
            // A null button already fails the first test, so rect() is not reached. A button
            // without a size has no inside for the click to land on.
            return whyNotClickable(button).isEmpty() && !button->rect().isEmpty();
        },
        timeoutMs);
    return click(root, name);
}

// Replaces the old text and sends no Return, so whatever waits for Return is not set off.
QString type(const QObject *root, const QString &name, const QString &text)
{
    auto *field = find<QLineEdit>(root, name);
    if (!field)
        return u"no field named '%1'"_s.arg(name);
    if (!field->isVisible() || !field->isEnabled())
        return u"field '%1' cannot take input now"_s.arg(name);
    field->setFocus();
    field->selectAll();
    field->del();
    field->insert(text);
    return {};
}

QString typeCell(QAbstractItemView *view, int row, int column, const QString &text)
{
    // A null view, a view without a model and a cell out of range all end in an invalid index and
    // one message.
    const QModelIndex cell = view && view->model() ? view->model()->index(row, column) : QModelIndex();
    if (!cell.isValid())
        return u"no cell %1,%2"_s.arg(row).arg(column);
    // Typing opens the editor only if the view has the AnyKeyPressed trigger, so without it the
    // helper refuses instead of forcing an edit no user could make.
    if (!view->isVisible() || !view->isEnabled() || !(cell.flags() & Qt::ItemIsEditable)
        || !(view->editTriggers() & QAbstractItemView::AnyKeyPressed))
        return u"cell %1,%2 cannot take input now"_s.arg(row).arg(column);
    view->setFocus();
    view->setCurrentIndex(cell);
    // Sends the events straight to the widget and at once, so it does not depend on the window
    // having keyboard focus.
    const auto key = [](QWidget *target, Qt::Key code, const QString &typed) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, typed);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    };
    // A view that edits the current cell has its editor open now, its text selected; another
    // opens it on the first key.
    QString rest = text;
    // The view passes the opening key on to the new editor. For "125" the view gets "1" and the
    // editor then gets "25"; sending the whole text again would give "1125".
    if (!view->indexWidget(cell) && !text.isEmpty()) {
        key(view, Qt::Key_unknown, text.left(1));
        rest = text.mid(1);
    }
    // Empty text has no first key to open the editor with, so it is opened directly.
    if (!view->indexWidget(cell))
        view->edit(cell);
    QWidget *editor = view->indexWidget(cell);
    if (!editor)
        return u"typing into cell %1,%2 opened no editor"_s.arg(row).arg(column);
    // No key is typed for empty text, so the old value has to be removed here.
    if (auto *field = qobject_cast<QLineEdit *>(editor); field && text.isEmpty())
        field->clear();
    for (const QChar ch : std::as_const(rest))
        key(editor, Qt::Key_unknown, QString(ch));
    // Return commits the value and closes the editor. Qt's own delegates queue that step, so the
    // model may change only once the event loop runs.
    key(editor, Qt::Key_Return, QString());
    return {};
}

QString message(const QWidget *window)
{
    if (!window)
        return {};
    const auto *bar
        = window->findChild<TovraMessageBar *>(u"tovra-message-bar"_s, Qt::FindDirectChildrenOnly);
    // A hidden bar counts as no message, so text left in it is not reported.
    return bar && bar->isVisible() ? bar->sourceText() : QString();
}

// The match is exact. Waiting for an empty text waits until no message is shown.
bool waitForMessage(const QWidget *window, const QString &text, int timeoutMs)
{
    return waitUntil([&] { return message(window) == text; }, timeoutMs);
}

bool waitLaidOut(const QListView *list, int timeoutMs)
{
    const QAbstractItemModel *rows = list->model();
    return waitUntil(
        [&] {
            // A list may lay its rows out in batches, so a valid place for the last row means the
            // layout is through. An empty list has nothing to wait for.
            return rows->rowCount() == 0 || list->visualRect(rows->index(rows->rowCount() - 1, 0)).isValid();
        },
        timeoutMs);
}

QString labelText(const QObject *root, const QString &name)
{
    const auto *label = find<QLabel>(root, name);
    // The placeholder keeps a missing label apart from one whose text is empty.
    return label ? label->text() : u"<missing %1>"_s.arg(name);
}

QString sourceText(const QObject *root, const QString &name)
{
    const auto *text = find<TovraText>(root, name);
    return text ? text->sourceText() : u"<missing %1>"_s.arg(name);
}

bool Home::loaded(int timeoutMs) const
{
    return waitUntil(
        [this] { return home && !home->follower().refreshing() && !home->follower().loading(); }, timeoutMs);
}

void Home::setLanguage(const QString &code)
{
    scope->setLanguage(code);
}

std::unique_ptr<Home> openHome(const QUrl &url, const QString &account, int width, int height,
    const QString &language, TovraHomeInputs inputs)
{
    auto client = std::make_unique<TovraTestClient>(url);
    client->signIn(account);
    return openHome(std::move(client), width, height, language, std::move(inputs));
}

std::unique_ptr<Home> openHome(std::unique_ptr<TovraTestClient> client, int width, int height,
    const QString &language, TovraHomeInputs inputs)
{
    // The client is stored first because the order storage and the home refer to objects inside
    // it. Moving the pointer leaves the client itself where it is.
    auto shown = std::make_unique<Home>();
    shown->client = std::move(client);
    shown->orderStorage = std::make_unique<TovraPreferencesOrderStorage>(shown->client->preferences);
    shown->scope = new TovraLocaleScope(&shown->window, language);
    auto *layout = new QVBoxLayout(&shown->window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Overwrites the language and order storage the caller may have set in inputs. The storage
    // stays owned by the returned Home.
    inputs.language = language;
    inputs.orderStorage = shown->orderStorage.get();
    shown->home = new TovraCloudHome(*shown->client->backend, std::move(inputs), &shown->window);
    layout->addWidget(shown->home);
    shown->window.resize(width, height);
    shown->window.show();
    // The result is not checked, so a window that is still loading at the timeout is returned as
    // well. A test that depends on the data can call loaded() itself.
    shown->loaded();
    return shown;
}

QString openPage(Home &shown, TovraPageId page)
{
    const QString why = click(shown.home, u"menu-"_s + tovraPage(page).key);
    if (!why.isEmpty())
        return why;
    // Checked right after the click without waiting, so the menu has to switch pages at once.
    if (shown.home->selected() != page)
        return u"the menu did not open the page"_s;
    checkModels(shown.home->window());
    return {};
}

void checkModels(const QObject *root)
{
    // Finds models that are descendants of root in the object tree. One with no parent there is
    // not tested.
    for (QAbstractItemModel *model : root->findChildren<QAbstractItemModel *>()) {
        // The mark stays on the model, so opening a page again does not add a second tester.
        if (model->property("tovraModelTested").toBool())
            continue;
        model->setProperty("tovraModelTested", true);
        // The tester is a child of the model and goes with it. Until then it checks the model on
        // each change and reports faults as test failures.
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    }
}

} // namespace TovraGui
