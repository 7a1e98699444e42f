#pragma once

#include "tovra_cloud/tovra_page.h"

class TovraAttendanceScreen;

// The "الحضور" page (attendance mode) or the "إنتاج بالمتر" page (metre mode) of the home
// shell: the attendance screen over the sites the account may record for, calling procedures
// through the home shell. Each new workspace hands the screen the sites again; the screen
// keeps its site, day, search and roster unless the selected site is gone.
class TovraAttendancePage : public TovraPage
{
    Q_OBJECT

public:
    TovraAttendancePage(TovraCloudHome &home, bool meterMode, QWidget *parent = nullptr);
    void showWorkspace(const TovraWorkspace &workspace) override;

    TovraAttendanceScreen *screen() const { return _screen; }

private:
    bool _meterMode;
    TovraAttendanceScreen *_screen;
};
