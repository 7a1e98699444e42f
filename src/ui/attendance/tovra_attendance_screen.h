#pragma once

#include "attendance/tovra_attendance_editor.h"
#include "attendance/tovra_attendance_roster.h"
#include "tovra_attendance.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TovraText;

// One screen for both pages: the attendance of a site's daily, monthly and subcontracted staff
// on a day, or (metre mode) the metres of its staff paid by the metre. It loads the roster of
// the selected site and day through `rpc` (the staff of the site and the day's records, both
// asked at once; only the newest load applies), lists the people recorded that day, and opens
// the picker and the editor. New inputs from the home shell keep the selection, the day and
// the search unless the site is gone or the mode changed.
class TovraAttendanceScreen : public QWidget
{
    Q_OBJECT

public:
    // Days count in the company's `timeZone`: the screen opens on its today, and the day
    // picker offers the days around it.
    TovraAttendanceScreen(QList<TovraAttendanceSite> sites, TovraAttendanceRpc rpc, bool meterMode,
        QWidget *parent = nullptr, QString timeZone = TovraAttendance::defaultTimeZone);
    ~TovraAttendanceScreen() override;

    // The company's time zone of a newer workspace; the day shown stays as chosen.
    void setTimeZone(QString timeZone) { _timeZone = std::move(timeZone); }

    // New inputs from the home shell: after a reload of the workspace, or another mode.
    void setInputs(QList<TovraAttendanceSite> sites, bool meterMode);

    // The usable sites, and the selected one.
    const QList<TovraAttendanceSite> &_sites() const { return _usableSites; }
    std::optional<TovraAttendanceSite> _site() const;

    void _changeSite(const std::optional<QString> &key);
    QCoro::Task<> _pickDate();
    // Loads the roster of the selected site and day; true when it was loaded and shown.
    QCoro::Task<bool> _load();
    QCoro::Task<> _addPerson();
    QCoro::Task<> _edit(TovraRow person);

    const std::optional<QString> &siteKey() const { return _siteKey; }
    const QDate &day() const { return _day; }
    bool meterMode() const { return _meterMode; }
    bool loading() const { return _loading; }
    bool marking() const { return _marking; }
    // The people the last action on many saved as the server confirmed, and those it did not:
    // what its summary said.
    const QStringList &lastSaved() const { return _lastSaved; }
    const QStringList &lastFailed() const { return _lastFailed; }
    const std::optional<QString> &error() const { return _error; }
    const TovraRows &staff() const { return _staff; }
    const QHash<QString, TovraRow> &records() const { return _records; }
    quint64 loadGeneration() const { return _loadGeneration; }
    TovraAttendanceRosterView *roster() const { return _table; }
    const TovraAttendanceRosterModel *rosterModel() const { return _model; }

private:
    void _searchChanged();
    void _clearRoster();
    void _showSites();
    void _show();
    void _retranslate();
    void _layOutColumns();
    void _editPerson(const QString &personId);

public:
    // Saves "present" with one shift for every person shown (or selected) who has no record
    // that day and is paid by the day or the month, each save confirmed as the editor's is.
    QCoro::Task<> _markAllPresent();
    // Proposes the day before's states for the people shown (or selected) not recorded that
    // day, and saves those the user keeps, each confirmed as the editor's save is.
    QCoro::Task<> _copyYesterday();

private:
    struct Planned
    {
        TovraRow person;
        TovraAttendanceEntry entry;
    };
    // The not-recorded people of the roster a day's action is for: the selected rows when some
    // are selected, else every row shown.
    QList<TovraRow> _unrecorded() const;
    QList<TovraRow> _unrecordedToMark() const;
    // Saves each entry for the day, one after another, with a progress line, then reloads and
    // says how many of them the server confirmed, under `summary` ("تسجيل حضور الجميع: ").
    QCoro::Task<> _saveEach(QList<Planned> plan, QString summary);
    void _showProgress(int done, int of);

    // Inputs.
    QList<TovraAttendanceSite> _usableSites;
    TovraAttendanceRpc _rpc;
    bool _meterMode;
    QString _timeZone;

    // State.
    std::optional<QString> _siteKey;
    QDate _day;
    TovraRows _staff;
    QStringList _staffKeys; // search keys of _staff, made once per load
    QHash<QString, TovraRow> _records;
    bool _loading = false;
    std::optional<QString> _error;
    quint64 _loadGeneration = 0;
    bool _marking = false;
    QStringList _lastSaved; // person ids
    QStringList _lastFailed;

    // Controls.
    QComboBox *_siteBox;
    QPushButton *_dateButton;
    QToolButton *_refreshButton;
    QPushButton *_addButton;
    QPushButton *_markAllButton;
    QPushButton *_copyButton;
    QLabel *_markProgress;
    QPushButton *_daySheetButton;
    QPushButton *_monthSheetButton;
    QLineEdit *_search;
    QProgressBar *_progress;
    QLabel *_heading;
    TovraText *_errorText;
    TovraText *_hint;
    QStackedWidget *_main;
    TovraText *_noSites;
    TovraText *_noResults;
    TovraAttendanceRosterView *_table;
    TovraAttendanceRosterModel *_model;
};
