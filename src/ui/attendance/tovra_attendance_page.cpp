/*
 * Joins the attendance screen to the home shell: the constructor builds the screen from the
 * current workspace with a function that forwards its procedure calls to the shell, and later
 * workspaces are handed to that same screen instead of a new one.
 */
#include "tovra_attendance_page.h"

#include "attendance/tovra_attendance_screen.h"
#include "tovra_cloud/tovra_cloud_home.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The constructor and showWorkspace both get their sites here, so the screen follows one rule at
// the start and after a workspace change.
QList<TovraAttendanceSite> sitesOf(const TovraWorkspace &workspace)
{
    return TovraAttendance::_attendanceSites(
        workspace.roles, workspace.projectIds, workspace.factoryIds, workspace.projects, workspace.entities);
}

} // namespace

TovraAttendancePage::TovraAttendancePage(TovraCloudHome &home, bool meterMode, QWidget *parent)
    : TovraPage(home, parent), _meterMode(meterMode)
{
    setObjectName(meterMode ? u"meter-page"_s : u"attendance-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page lives inside the home shell, so the shell outlives every call made through it.
    TovraCloudHome *shell = &home;
    _screen = new TovraAttendanceScreen(
        sitesOf(home.workspace()),
        [shell](QString procedure, QJsonObject parameters) { return shell->rpc(procedure, parameters); },
        meterMode, this, home.workspace().companyTimeZone);
    layout->addWidget(_screen);
}

void TovraAttendancePage::showWorkspace(const TovraWorkspace &workspace)
{
    _screen->setTimeZone(workspace.companyTimeZone);
    _screen->setInputs(sitesOf(workspace), _meterMode);
}
