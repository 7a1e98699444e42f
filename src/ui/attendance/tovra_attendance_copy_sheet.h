#pragma once

#include "tovra_attendance.h"
#include "widgets/tovra_sheet.h"

class QCheckBox;

// "نسخ أمس": the people not recorded on a day whom the day before names, each with the state
// (and a daily person's shifts) recorded then, to be saved for the day after review. Everyone
// is checked at first; "حفظ المحدد" answers the places of those left checked, as a list.
class TovraAttendanceCopySheet : public TovraSheet
{
    Q_OBJECT

public:
    struct Proposal
    {
        TovraRow person;
        TovraAttendanceEntry entry;
    };

    TovraAttendanceCopySheet(
        QWidget *owner, const QString &yesterday, const QString &day, QList<Proposal> proposals);

    const QList<Proposal> &proposals() const { return _proposals; }

private:
    void _chosenChanged();

    QList<Proposal> _proposals;
    QList<QCheckBox *> _boxes;
    QPushButton *_save;
};
