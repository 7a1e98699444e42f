#pragma once

#include "tovra_validation.h"
#include "widgets/tovra_icons.h"

#include <QString>
#include <QWidget>

class TovraCloudHome;
struct TovraWorkspace;

// The pages of the home shell, in menu order.
enum class TovraPageId { Home, Projects, Orders, Attendance, Meter, Customers, Staff, Pay, Settings };

// What the body shows for a page: Home is the dashboard, or My account for a worker-only
// account; a page the roles do not open is the no-access view.
enum class TovraView {
    Overview,
    MyAccount,
    Projects,
    Orders,
    Attendance,
    Meter,
    Customers,
    Staff,
    Pay,
    Settings,
    NoAccess
};

// One row of the page table, read by the menu and the body alike.
struct TovraPageEntry
{
    TovraPageId id;
    QString title; // Arabic, shown translated in the menu
    TovraIcon icon;
    QString key; // the menu entry is named "menu-" + key
    bool (*inMenu)(const TovraRoleSet &roles);
    TovraView (*view)(const TovraRoleSet &roles);
};

const QList<TovraPageEntry> &tovraPages();
const TovraPageEntry &tovraPage(TovraPageId id);

// A page of the home shell. It is made the first time it is shown and lives as long as the
// home shell, so its dialogs, typed text, tabs, open cards and scroll position survive every
// reload: a new workspace is shown, never rebuilt.
class TovraPage : public QWidget
{
    Q_OBJECT

public:
    explicit TovraPage(TovraCloudHome &home, QWidget *parent = nullptr);

    // A new workspace was stored (after a load, a failed load or a change of the shell's own
    // guard sets). Called before the page is first shown and whenever it is shown after a change.
    virtual void showWorkspace(const TovraWorkspace &workspace) = 0;
    // The device preferences the shell was handed changed (theme, language, sound).
    virtual void inputsChanged() { }

protected:
    TovraCloudHome &home() const { return _home; }

private:
    TovraCloudHome &_home;
};

// Makes the page of a view; the no-access view is the shell's own.
TovraPage *tovraMakePage(TovraView view, TovraCloudHome &home);
