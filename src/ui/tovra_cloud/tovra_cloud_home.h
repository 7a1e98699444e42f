#pragma once

#include "tovra_validation.h"
#include "tovra_workspace.h"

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
class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class TovraBackend;
class TovraRealtimeChannel;
class TovraText;

// What the application shell hands the home shell: the device preferences and their setters.
struct TovraHomeInputs
{
    int theme = 0;
    std::function<void(int)> onTheme;
    QString language = u"ar"_s;
    std::function<void(const QString &)> onLanguage;
    bool sound = true;
    std::function<void(bool)> onSound;
    std::function<QCoro::Task<>()> onPlaySound;
};

// The frame of a signed-in account: the workspace it loads and keeps live, the role-filtered
// menu (a side column on wide windows, a drawer on narrow ones), the status strip, the load
// error banner and the selected page. One home shell belongs to one user id.
class TovraCloudHome : public QWidget
{
    Q_OBJECT

public:
    // Menu and page titles, in menu order.
    static const QStringList &pageTitles();
    // Windows at least this wide keep the menu as a column on the start side.
    static constexpr int wideLayoutWidth = 850;
    static constexpr int menuWidth = 215;

    TovraCloudHome(TovraBackend &backend, TovraHomeInputs inputs, QWidget *parent = nullptr);
    ~TovraCloudHome() override;

    void setInputs(TovraHomeInputs inputs);
    const TovraHomeInputs &inputs() const { return _inputs; }
    QString userId() const { return _userId; }

    // Reloads the whole workspace; never fails towards the caller (a failure is kept in
    // error()). A call while a load runs is dropped.
    QCoro::Task<> refresh(bool silent = false);
    // Runs a save, reports its outcome in the message bar and, after success, reloads silently.
    QCoro::Task<> perform(std::function<QCoro::Task<>()> action, QString success = u"تم الحفظ أونلاين"_s);
    // The remote-procedure caller handed to the attendance screen: the result unchanged,
    // failures passed through.
    QCoro::Task<QJsonValue> rpc(QString function, QJsonObject parameters);

    // The title row of a page: the title in large bold type and, when `add` is given, a filled
    // button with a plus icon labelled `button` that runs it.
    QWidget *_header(const QString &title, std::function<void()> add = {}, const QString &button = {});

    // The workspace, as the pages read it.
    QString selected() const { return _selected; }
    void select(const QString &title);
    bool loading() const { return _loading; }
    bool refreshing() const { return _refreshing; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &displayName() const { return _workspace.displayName; }
    const std::optional<QString> &personCode() const { return _workspace.personCode; }
    const std::optional<QString> &role() const { return _workspace.role; }
    const TovraRoleSet &roles() const { return _workspace.roles; }
    const QStringList &factoryIds() const { return _workspace.factoryIds; }
    const QStringList &projectIds() const { return _workspace.projectIds; }
    const std::optional<QString> &personId() const { return _workspace.personId; }
    const std::optional<QString> &wageType() const { return _workspace.wageType; }
    const std::optional<QJsonValue> &payRate() const { return _workspace.payRate; }
    const std::optional<QString> &statementStatus() const { return _workspace.statementStatus; }
    const TovraRows &ledgerRows() const { return _workspace.ledgerRows; }
    const TovraRows &entityRows() const { return _workspace.entityRows; }
    const TovraRows &peopleRows() const { return _workspace.peopleRows; }
    const TovraRows &customerRows() const { return _workspace.customerRows; }
    const TovraRows &projectRows() const { return _workspace.projectRows; }
    const TovraRows &orderRows() const { return _workspace.orderRows; }
    QStringList &accepting() { return _accepting; }
    bool &openingOrder() { return _openingOrder; }
    TovraRealtimeChannel *ordersChannel() const { return _ordersChannel; }

    bool owner() const { return TovraRoles::owner(_workspace.roles); }
    bool accountsAdmin() const { return TovraRoles::accountsAdmin(_workspace.roles); }
    bool workerOnly() const { return TovraRoles::workerOnly(_workspace.roles); }
    bool canManageAttendance() const { return TovraRoles::canManageAttendance(_workspace.roles); }

    // A change of the order table arrived on the realtime channel.
    void _ordersChanged();

Q_SIGNALS:
    // After every store of the workspace (success or failure) and every redraw of the page.
    void workspaceChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _buildFrame();
    void _redraw();
    void _placeMenu();
    void _setDrawerOpen(bool open);
    void _fillMenu();
    QWidget *_page();
    QWidget *_noAccess();
    QWidget *_titleOnly(const QString &title);
    QIcon _icon(const QString &title) const;
    QIcon _powerIcon() const;
    QStringList _menuTitles() const;
    void _store(TovraWorkspace workspace);
    void _storeFailure(const QString &text);

    TovraBackend &_backend;
    TovraHomeInputs _inputs;
    QString _userId;
    QString _email;

    // The workspace.
    QString _selected = u"الرئيسية"_s;
    bool _loading = true;
    bool _refreshing = false;
    std::optional<QString> _error;
    // Everything a load replaces in one step.
    TovraWorkspace _workspace;
    QStringList _accepting;
    bool _openingOrder = false;
    TovraRealtimeChannel *_ordersChannel = nullptr;

    // The frame.
    QWidget *_menu = nullptr;
    QBoxLayout *_menuEntries = nullptr;
    TovraText *_accountLine = nullptr;
    TovraText *_roleLine = nullptr;
    QLabel *_emailLine = nullptr;
    QWidget *_menuColumn = nullptr;
    QWidget *_drawer = nullptr;
    QWidget *_drawerBarrier = nullptr;
    QToolButton *_drawerButton = nullptr;
    QFrame *_statusStrip = nullptr;
    QFrame *_errorBanner = nullptr;
    TovraText *_errorText = nullptr;
    QBoxLayout *_body = nullptr;
    QPointer<QWidget> _pageWidget;
};
