#pragma once

#include "tovra_cloud/tovra_page.h"
#include "tovra_validation.h"
#include "tovra_workspace.h"

#include <QDateTime>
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
class TovraElidedLabel;
class TovraOrderStorage;
class TovraPageHeader;
class TovraRealtimeChannel;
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
    // Outlives the home shell; none only where no device store is at hand.
    TovraOrderStorage *orderStorage = nullptr;
};

// The frame of a signed-in account: the workspace it loads and keeps live, the role-filtered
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
    ~TovraCloudHome() override;

    void setInputs(TovraHomeInputs inputs);
    const TovraHomeInputs &inputs() const { return _inputs; }
    TovraBackend &backend() const { return _backend; }
    QString userId() const { return _userId; }
    QString email() const { return _email; }

    // Reloads the whole workspace; never fails towards the caller (a failure is kept in
    // error()). A call while a load runs cannot know what that load read before it: it is
    // followed by exactly one more silent load, however many calls came (never a queue). A failed
    // silent load keeps the last good workspace and shows the error banner.
    QCoro::Task<> refresh(bool silent = false);
    // Runs a save, reports its outcome in the message bar and, after success, reloads silently;
    // a save that changed one order only (`changedOrder`) follows that order instead.
    QCoro::Task<> perform(std::function<QCoro::Task<>()> action, QString success = u"تم الحفظ أونلاين"_s,
        QString changedOrder = {});
    // Follows an order this window put in (`inserted`) or changed itself, as the channel's
    // announcement of it is followed: read by id in a step, after the load or step running now,
    // and by a full load whenever a step cannot be applied. Resolves once it was followed, or at
    // once when a load or step runs (it takes the order up when it ends).
    QCoro::Task<> followOrder(QString id, bool inserted);
    // The remote-procedure caller handed to the attendance screen: the result unchanged,
    // failures passed through.
    QCoro::Task<QJsonValue> rpc(QString function, QJsonObject parameters);

    // The page shown, by the menu's choice; survives every reload.
    TovraPageId selected() const { return _selected; }
    void select(TovraPageId page);
    // The view the body shows now, and the page widget of a view once it has been made.
    TovraView shownView() const;
    TovraPage *page(TovraView view) const { return _pages.value(view); }

    // The workspace, as the pages read it.
    const TovraWorkspace &workspace() const { return _workspace; }
    bool loading() const { return _loading; }
    // Whether a load or a step following the orders' changes runs.
    bool refreshing() const { return _refreshing; }
    // How many full loads and how many steps following changed orders have been stored.
    int fullLoads() const { return _fullLoads; }
    int orderSteps() const { return _orderSteps; }
    // The order the channel's last change of an order named. It names them in the order they
    // were committed, so once it named an order, every change before that one has been announced.
    const QString &lastAnnouncedOrder() const { return _lastAnnouncedOrder; }
    const std::optional<QString> &error() const { return _error; }
    TovraRealtimeChannel *ordersChannel() const { return _ordersChannel; }
    // Whether any load has succeeded, and when the last one did (this computer's clock).
    bool loadedOnce() const { return _lastLoadedAt.isValid(); }
    QDateTime lastLoadedAt() const { return _lastLoadedAt; }
    // What the status strip says of the connection.
    enum class Link { Live, Joining, Reconnecting, Offline };
    Link link() const;

    // The account's display line: its own name when a linked person gave one, else none.
    bool hasOwnName() const { return _workspace.displayName && *_workspace.displayName != _email; }

    // The service attached the orders' change feed (after every join).
    void _feedAttached();
    // A change of the order table arrived on the realtime channel (its data object). The orders
    // it names are read by id and put in place; one that names no order brings a full load.
    void _ordersChanged(const QJsonObject &event = {});

Q_SIGNALS:
    // After every store of the workspace (success or failure) and every change of the body.
    void workspaceChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _buildFrame();
    void _buildMenu();
    // The keyboard's way to the shell: refresh, find, new and the pages by their place.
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
    // Runs full loads and steps that follow changed orders, one at a time, until none is due.
    QCoro::Task<> _follow(bool full);
    // Follows the order changes noted, unless a load or step runs, which takes them up.
    QCoro::Task<> _followNoted();
    void _store(TovraWorkspace workspace);
    void _storeFailure(const std::exception_ptr &failure, const QString &text);
    void _workspaceStored();

    TovraBackend &_backend;
    TovraHomeInputs _inputs;
    QString _userId;
    QString _email;

    // The workspace.
    TovraPageId _selected = TovraPageId::Home;
    bool _loading = true;
    bool _refreshing = false;
    qint64 _feedAttachedAt = 0; // when the orders' change feed was last attached (QDeadlineTimer ms)
    bool _catchUpAfterLoad = false;
    bool _reloadAgain = false; // asked for while a load ran: one more load follows it
    // Only a full load gives the right lists: before the first, after a failure, and when a
    // step could not be applied.
    bool _fullLoadDue = true;
    // Orders announced changed and not read since, in the order they were first named.
    QList<TovraOrderChange> _orderChanges;
    int _fullLoads = 0;
    int _orderSteps = 0;
    QString _lastAnnouncedOrder;
    std::optional<QString> _error;
    bool _offline = false; // the last load got no answer it could use
    QDateTime _lastLoadedAt;
    // Everything a load replaces in one step, and what it replaced until the pages were shown.
    TovraWorkspace _workspace;
    TovraWorkspace _previous;
    // A full load ran: what its reading freed is given back once the pages were shown.
    bool _trimDue = false;
    TovraRealtimeChannel *_ordersChannel = nullptr;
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
    QStackedWidget *_body = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_noAccessView = nullptr;
    QWidget *_loadErrorView = nullptr;
    TovraText *_loadErrorText = nullptr;
    QHash<TovraView, TovraPage *> _pages;
};
