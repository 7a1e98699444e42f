/*
 * Keeps the home shell's pages in one table, from which the menu and the body both work. Each row
 * carries two role checks: one decides whether the menu lists the page, the other which view the
 * body shows for it. That view then goes to tovraMakePage, which builds the widget. Rows are found
 * by position, so the table and the page enum must keep the same order.
 */
#include "attendance/tovra_attendance_page.h"
#include "dashboard/tovra_my_account_page.h"
#include "dashboard/tovra_overview_page.h"
#include "directory/tovra_directory_pages.h"
#include "orders/tovra_orders_page.h"
#include "pay/tovra_pay_page.h"
#include "settings/tovra_settings_page.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_page.h"

using namespace Qt::StringLiterals;

namespace {

bool always(const TovraRoleSet &)
{
    return true;
}

bool notWorkerOnly(const TovraRoleSet &roles)
{
    return !TovraRoles::workerOnly(roles);
}

// Both conditions must hold, so a worker-only account gets no such entry whatever the second check
// says.
bool adminMenu(const TovraRoleSet &roles)
{
    return notWorkerOnly(roles) && TovraRoles::accountsAdmin(roles);
}

bool attendanceMenu(const TovraRoleSet &roles)
{
    return notWorkerOnly(roles) && TovraRoles::canManageAttendance(roles);
}

// A table row stores a bare function pointer that receives only the roles, so the view to return
// is fixed as a template argument.
template <TovraView shown> TovraView plain(const TovraRoleSet &)
{
    return shown;
}

// The roles are asked again here instead of relying on the menu: a page chosen while the roles
// allowed it turns into the no-access view once they no longer do.
template <TovraView shown> TovraView forAdmins(const TovraRoleSet &roles)
{
    return TovraRoles::accountsAdmin(roles) ? shown : TovraView::NoAccess;
}

template <TovraView shown> TovraView forAttendance(const TovraRoleSet &roles)
{
    return TovraRoles::canManageAttendance(roles) ? shown : TovraView::NoAccess;
}

// One menu entry leads to two different pages, so Home needs no second row for workers.
TovraView homeView(const TovraRoleSet &roles)
{
    return TovraRoles::workerOnly(roles) ? TovraView::MyAccount : TovraView::Overview;
}

} // namespace

// Built on the first call and shared afterwards. A new page needs its row at the same position as
// its enum value.
const QList<TovraPageEntry> &tovraPages()
{
    static const QList<TovraPageEntry> pages{
        { TovraPageId::Home, u"الرئيسية"_s, TovraIcon::Dashboard, u"home"_s, always, homeView },
        { TovraPageId::Projects, u"المشاريع"_s, TovraIcon::Building, u"projects"_s, notWorkerOnly,
            plain<TovraView::Projects> },
        { TovraPageId::Orders, u"طلبات التصنيع"_s, TovraIcon::Clipboard, u"orders"_s, notWorkerOnly,
            plain<TovraView::Orders> },
        { TovraPageId::Attendance, u"الحضور"_s, TovraIcon::CalendarCheck, u"attendance"_s, attendanceMenu,
            forAttendance<TovraView::Attendance> },
        { TovraPageId::Meter, u"إنتاج بالمتر"_s, TovraIcon::Ruler, u"meter"_s, attendanceMenu,
            forAttendance<TovraView::Meter> },
        { TovraPageId::Customers, u"العملاء"_s, TovraIcon::Group, u"customers"_s, adminMenu,
            forAdmins<TovraView::Customers> },
        { TovraPageId::Staff, u"العاملون"_s, TovraIcon::Badge, u"staff"_s, adminMenu,
            forAdmins<TovraView::Staff> },
        { TovraPageId::Pay, u"الأجور"_s, TovraIcon::Bank, u"pay"_s, adminMenu, forAdmins<TovraView::Pay> },
        { TovraPageId::Settings, u"الإعدادات"_s, TovraIcon::Gear, u"settings"_s, always,
            plain<TovraView::Settings> },
    };
    return pages;
}

const TovraPageEntry &tovraPage(TovraPageId id)
{
    // The enum value is the row number: Meter is 4 and reads the fifth row.
    return tovraPages().at(qsizetype(id));
}

TovraPage::TovraPage(TovraCloudHome &home, QWidget *parent) : QWidget(parent), _home(home)
{
    setAutoFillBackground(false);
}

TovraPage *tovraMakePage(TovraView view, TovraCloudHome &home)
{
    switch (view) {
    case TovraView::Overview:
        return new TovraOverviewPage(home);
    case TovraView::MyAccount:
        return new TovraMyAccountPage(home);
    case TovraView::Projects:
        return new TovraProjectsPage(home);
    case TovraView::Orders:
        return new TovraOrdersPage(home);
    case TovraView::Attendance:
        // Attendance and metre production share one page class; the flag tells them apart.
        return new TovraAttendancePage(home, false);
    case TovraView::Meter:
        return new TovraAttendancePage(home, true);
    case TovraView::Customers:
        return new TovraCustomersPage(home);
    case TovraView::Staff:
        return new TovraPeoplePage(home);
    case TovraView::Pay:
        return new TovraPayPage(home);
    case TovraView::Settings:
        return new TovraSettingsPage(home);
    // No widget is made here, so the caller must expect null. Without a default label, compilers
    // can warn when a new view has no case.
    case TovraView::NoAccess:
        break;
    }
    return nullptr;
}
