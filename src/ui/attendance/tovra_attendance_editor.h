#pragma once

#include "tovra_attendance.h"
#include "widgets/tovra_sheet.h"

#include <QJsonObject>
#include <QJsonValue>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TovraText;

// Calls a remote procedure of the backend with named parameters and gives its decoded answer;
// failures pass through. The home shell hands the attendance screen its own.
using TovraAttendanceRpc = std::function<QCoro::Task<QJsonValue>(QString procedure, QJsonObject parameters)>;

// The dialog that saves one person's day at one site: state and shift units for a daily
// person, the state for monthly staff and subcontractors, completed metres for a person paid
// by the metre, each with a note. A save counts only when the server answers with the saved
// record's id; anything else keeps the entries here for a retry of the same day and site. It
// answers true after a confirmed save and nothing when cancelled; while saving it cannot be
// dismissed, and it lives no longer than the screen that opened it.
class TovraAttendanceEditor : public TovraSheet
{
    Q_OBJECT

public:
    TovraAttendanceEditor(QWidget *owner, TovraRow person, std::optional<TovraRow> record,
        TovraAttendanceSite site, QString day, TovraAttendanceRpc rpc);

    QCoro::Task<> _save();
    // Removes the day's record after a confirmation; the editor closes with "deleted".
    QCoro::Task<> _delete();
    void _changeState(const std::optional<QString> &state);
    void _chooseShifts(double shifts);

    TovraAttendanceKind kind() const { return _kind; }
    const TovraAttendanceEntry &entry() const { return _entry; }
    bool saving() const { return _saving; }

private:
    void _showEntry();
    void _setSaving(bool saving);
    void _noteChanged();

    TovraRow _person;
    TovraAttendanceSite _site;
    QString _day;
    TovraAttendanceRpc _rpc;
    TovraAttendanceKind _kind;
    TovraAttendanceEntry _entry;
    bool _saving = false;

    QComboBox *_stateBox = nullptr;
    QComboBox *_shiftBox = nullptr;
    QLineEdit *_metersField = nullptr;
    QPlainTextEdit *_noteField = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_saveButton = nullptr;
    QPushButton *_deleteButton = nullptr;
    QString _recordId;
};
