#pragma once

#include "tovra_cloud/tovra_page.h"
#include "tovra_validation.h"
#include "tovra_workspace_follower.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TovraBackend;
class TovraDesktopNotifications;
class TovraElidedLabel;
class TovraOrderNotifier;
struct TovraOrderNotice;
class TovraOrderStorage;
class TovraPageHeader;
class TovraText;

// What the application shell hands the home shell: the device preferences and their setters,
// and the store of unconfirmed manufacturing orders on the device.
struct TovraHomeInputs
{
    int theme = 0;
    std::function<void(int)> onTheme;
    QString language = u"ar"_s;
    std::function<void(const QString &)> onLanguage;
    bool sound = true;
    std::function<void(bool)> onSound;
    std::function<QCoro::Task<>()> onPlaySound;
    // Desktop notifications of the account's orders, and the service that shows them (none where
    // no window is at hand).
    bool notifications = true;
    std::function<void(bool)> onNotifications;
    TovraDesktopNotifications *desktop = nullptr;
    // Outlives the home shell; none only where no device store is at hand.
    TovraOrderStorage *orderStorage = nullptr;
};

// The frame of a signed-in account: the workspace its follower loads and keeps live, the role-filtered
// menu (a side column on wide windows, a drawer on narrow ones), the status strip, the load
// error banner and the pages. Pages are made on first use and kept: a reload shows them the new
// workspace instead of rebuilding them. One home shell belongs to one user id.
class TovraCloudHome : public QWidget
{
    Q_OBJECT

public:
    // Windows at least this wide keep the menu as a column on the start side.
    static constexpr int wideLayoutWidth = 850;
    static constexpr int menuWidth = 215;

    TovraCloudHome(TovraBackend &backend, TovraHomeInputs inputs, QWidget *parent = nullptr);

    void setInputs(TovraHomeInputs inputs);
    const TovraHomeInputs &inputs() const { return _inputs; }
    TovraBackend &backend() const { return _backend; }
    QString userId() const { return _userId; }
    QString email() const { return _email; }

    // Runs a save, reports its outcome in the message bar and, after success, reloads silently;
    // a save that changed one order only (`changedOrder`) follows that order instead.
    QCoro::Task<> perform(std::function<QCoro::Task<>()> action, QString success = u"تم الحفظ أونلاين"_s,
        QString changedOrder = {});
    // The remote-procedure caller handed to the attendance screen: the result unchanged,
    // failures passed through.
    QCoro::Task<QJsonValue> rpc(QString function, QJsonObject parameters);

    // The page shown, by the menu's choice; survives every reload.
    TovraPageId selected() const { return _selected; }
    void select(TovraPageId page);
    // The view the body shows now, and the page widget of a view once it has been made.
    TovraView shownView() const;
    TovraPage *page(TovraView view) const { return _pages.value(view); }

    // Shows the orders page with this order opened, as activating its notice does.
    void openOrder(const QString &orderId);
    // What tells of the account's orders on the desktop.
    TovraOrderNotifier &notifier() const { return *_notifier; }

    // The workspace's load and follow, whose stores the shell shows.
    TovraWorkspaceFollower &follower() const { return *_follower; }
    // The workspace, as the pages read it.
    const TovraWorkspace &workspace() const { return _follower->workspace(); }

    // The account's display line: its own name when a linked person gave one, else none.
    bool hasOwnName() const { return workspace().displayName && *workspace().displayName != _email; }

Q_SIGNALS:
    // After every store of the workspace (success or failure) and every change of the body.
    void workspaceChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _buildFrame();
    void _buildMenu();
    struct Shortcut;
    // The keyboard's way to the shell: refresh, find, new, the pages by their place, sign-out
    // and this list itself; the actions and the F1 sheet both read it.
    QList<Shortcut> _shortcuts();
    void _addShortcuts();
    // F1: the keyboard's shortcuts, in a sheet.
    void _showShortcuts();
    void _redraw();
    void _styleFrame();
    void _showBody();
    void _placeMenu();
    void _setDrawerOpen(bool open);
    QWidget *_noAccess();
    QWidget *_loadError();
    void _showLink();
    void _workspaceStored();
    void _tell(const TovraOrderNotice &notice);

    TovraBackend &_backend;
    TovraHomeInputs _inputs;
    QString _userId;
    QString _email;

    // The workspace.
    TovraPageId _selected = TovraPageId::Home;
    TovraWorkspaceFollower *_follower = nullptr;
    TovraOrderNotifier *_notifier = nullptr;
    // Counts stores of the workspace, so a page shown later learns of what it missed.
    quint64 _generation = 0;
    QHash<TovraView, quint64> _shownGeneration;
    int _styledTheme = -1;

    // The frame.
    QWidget *_menu = nullptr;
    QHash<TovraPageId, QPushButton *> _menuEntries;
    QHash<TovraPageId, QLabel *> _menuIcons;
    TovraText *_accountFallback = nullptr;
    TovraElidedLabel *_accountName = nullptr;
    TovraText *_roleLine = nullptr;
    TovraElidedLabel *_emailLine = nullptr;
    QWidget *_menuColumn = nullptr;
    QWidget *_drawer = nullptr;
    QWidget *_drawerBarrier = nullptr;
    QToolButton *_drawerButton = nullptr;
    QToolButton *_refreshButton = nullptr;
    QToolButton *_signOutButton = nullptr;
    QFrame *_statusStrip = nullptr;
    TovraText *_statusText = nullptr;
    TovraText *_loadedText = nullptr;
    QLabel *_loadedTime = nullptr;
    QFrame *_errorBanner = nullptr;
    TovraText *_errorText = nullptr;
    QFrame *_outdatedBanner = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_noAccessView = nullptr;
    QWidget *_loadErrorView = nullptr;
    TovraText *_loadErrorText = nullptr;
    QHash<TovraView, TovraPage *> _pages;
};
