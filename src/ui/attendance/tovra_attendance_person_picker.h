#pragma once

#include "attendance/tovra_attendance_picker_list.h"
#include "tovra_attendance.h"
#include "widgets/tovra_cell_widgets.h"
#include "widgets/tovra_sheet.h"

#include <QSet>

class QLineEdit;
class QListView;
class TovraText;

// The dialog that picks one more person to record for the day: a search over the people
// assigned to the site whose pay suits the mode, listing nothing before something is typed
// and at most twenty matches after. It answers with the picked staff row, or nothing when it
// is cancelled or a click lands outside it. Search keys are made once when it opens, so typing
// stays quick with thousands of people, and only the matches shown have widgets.
class TovraAttendancePersonPicker : public TovraSheet
{
    Q_OBJECT

public:
    TovraAttendancePersonPicker(QWidget *owner, TovraRows staff, QSet<QString> recorded, bool meterMode);

    QListView *list() const { return _list; }
    const TovraAttendancePickerModel *matches() const { return _model; }

private:
    void _searchChanged();
    void _pick(qsizetype staffIndex);

    TovraRows _staff;
    QStringList _keys;
    QSet<QString> _recorded;
    QLineEdit *_search;
    TovraText *_prompt;
    TovraText *_none;
    TovraText *_more;
    QListView *_list;
    TovraAttendancePickerModel *_model;
    TovraCellWidgets *_entries;
};
