#pragma once

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_order_journal.h"
#include "tovra_test_client.h"

#include <QAbstractButton>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <memory>

class TovraLocaleScope;

// Driving screens in tests the way a user does: widgets are found by object name, buttons are
// clicked only when a user could click them, and every wait has a time limit.
class QAbstractItemView;

namespace TovraGui {

// The first widget of type T named `name` below `root` (none when there is none).
template <typename T = QWidget> T *find(const QObject *root, const QString &name)
{
    return root ? root->findChild<T *>(name) : nullptr;
}

// The first visible widget of type T below `root`, named `name` when a name is given: a closed
// sheet may still be waiting for its deletion beside the one a user sees.
template <typename T = QWidget> T *shown(const QObject *root, const QString &name = {})
{
    if (!root)
        return nullptr;
    const auto found = name.isEmpty() ? root->findChildren<T *>() : root->findChildren<T *>(name);
    for (T *widget : found) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Why a user could not click the button now (missing, hidden, disabled), or empty when they could.
QString whyNotClickable(const QWidget *button);

// Clicks the button named `name` below `root` if a user could; otherwise fails with the reason.
// Use through TOVRA_CLICK so a failure names the line.
QString click(const QObject *root, const QString &name);
// The same once the button is shown, enabled and laid out, waiting up to `timeoutMs` for it (a
// sheet that is still opening, a page that is still loading).
QString clickWhenReady(const QObject *root, const QString &name, int timeoutMs = 5'000);

// Replaces the text of the line edit named `name` as if typed. Empty on success, else the reason.
QString type(const QObject *root, const QString &name, const QString &text);
// Types into a cell of a table as a user does: the cell made current, the keys typed (the first
// starts the edit and replaces what the cell held; an empty text clears it), and Enter. Returns
// why it could not, or an empty text.
QString typeCell(QAbstractItemView *view, int row, int column, const QString &text);

// The Arabic source of the message bar of `window` while it is shown, else empty.
QString message(const QWidget *window);
// Waits until the message bar of `window` shows `text` (the Arabic source).
bool waitForMessage(const QWidget *window, const QString &text, int timeoutMs = 10'000);

// Waits until every row of `list` has its place: from the top, a long list is laid out a batch
// at a time over the events after it changed.
bool waitLaidOut(const QListView *list, int timeoutMs = 10'000);

// The visible text of a label (a TovraText's shown, translated text).
QString labelText(const QObject *root, const QString &name);
// The Arabic source of a TovraText.
QString sourceText(const QObject *root, const QString &name);

// A home shell of a signed-in account in a window of its own, under a language scope, with
// unconfirmed orders kept in the client's preference store. The client and the store are
// declared first so they outlive the window and the home shell inside it.
struct Home
{
    std::unique_ptr<TovraTestClient> client;
    std::unique_ptr<TovraPreferencesOrderStorage> orderStorage;
    QWidget window;
    TovraLocaleScope *scope = nullptr;
    QPointer<TovraCloudHome> home;

    // Waits until no load runs and the loading view is gone.
    bool loaded(int timeoutMs = 20'000) const;
    void setLanguage(const QString &code);
};

// Signs `account` in against `url` and shows its home shell, loaded.
std::unique_ptr<Home> openHome(const QUrl &url, const QString &account, int width = 1100, int height = 760,
    const QString &language = QStringLiteral("ar"), TovraHomeInputs inputs = {});
// The same for a client that is already signed in (an account a test made itself).
std::unique_ptr<Home> openHome(std::unique_ptr<TovraTestClient> client, int width = 1100, int height = 760,
    const QString &language = QStringLiteral("ar"), TovraHomeInputs inputs = {});
// Opens a page through its menu entry, as a user would; empty on success. The models of the
// window are checked from then on (see checkModels).
QString openPage(Home &shown, TovraPageId page);
// Puts Qt's model tester on every item model under root that has none yet: from then on each
// change of such a model is checked against the rules views rely on, and a breach fails the
// running test.
void checkModels(const QObject *root);

} // namespace TovraGui

#define TOVRA_CLICK(root, name)                                                                              \
    do {                                                                                                     \
        const QString why_ = TovraGui::click((root), (name));                                                \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                          \
    } while (false)

#define TOVRA_TYPE(root, name, text)                                                                         \
    do {                                                                                                     \
        const QString why_ = TovraGui::type((root), (name), (text));                                         \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                          \
    } while (false)
