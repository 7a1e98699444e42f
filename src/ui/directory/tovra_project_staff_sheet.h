#pragma once

#include "tovra_records.h"
#include "widgets/tovra_sheet.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QCoro/QCoroTask>

class QLineEdit;
class QVBoxLayout;
class TovraCloudHome;
class TovraText;

// The people on a project's site: who is assigned and since when (people who left marked so),
// each with a button that takes them off the site, and a search among the people who may be
// added, each with a button that puts them on it. Every change is the server's (its row rules
// keep a project supervisor to their own projects) and the lists are read again after it, so
// the attendance roster and picker offer exactly these people.
class TovraProjectStaffSheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraProjectStaffSheet(TovraCloudHome &home, QWidget *owner, const TovraProjectRecord &project);

    // Reads both lists again; the sheet shows them when they come.
    QCoro::Task<> reload();
    bool loading() const { return _loading; }

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<> _assign(QString personId);
    QCoro::Task<> _remove(QString personId);
    // Runs one change of the site's staff; on success says `done` and reads the lists again.
    QCoro::Task<bool> _change(QString procedure, QJsonObject arguments, QString done);
    void _showAssigned();
    void _showAssignable();

    TovraCloudHome &_home;
    QString _projectId;
    bool _loading = false;
    QJsonArray _assigned;
    QJsonArray _assignable;
    QVBoxLayout *_assignedRows;
    TovraText *_none;
    QLineEdit *_search;
    QVBoxLayout *_assignableRows;
    TovraText *_noMatch;
};
