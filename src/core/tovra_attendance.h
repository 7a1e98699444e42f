#pragma once

#include "tovra_validation.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// The rules of attendance and metre production that need no screen: the sites an account may
// record for, the day text, reading the roster procedures' answers, the messages of every load
// and save failure, and the editor's values, its state and shift coupling and its save checks.

// One site attendance can be recorded for: a project ("project:" + id) or an entity
// ("entity:" + id). Exactly one of the two ids names it.
struct TovraAttendanceSite
{
    QString key;
    QString name;
    std::optional<QString> projectId;
    std::optional<QString> entityId;

    // "p_project" and "p_entity", both always present; the one that does not name the site is
    // JSON null.
    QJsonObject parameters() const;
    bool isValid() const;

    bool operator==(const TovraAttendanceSite &) const = default;
};

// How one person's day is entered, by the person's wage type.
enum class TovraAttendanceKind {
    Shifts, // "daily": state and shift units
    Plain, // "monthly", "subcontractor" or anything else: state only
    Metres, // "meter": completed metres
};

// What the editor holds for one person's day: the state, the shift units (none when the
// stored value is not one of the five choices), the metres and the note exactly as typed.
struct TovraAttendanceEntry
{
    QString state;
    std::optional<double> shifts;
    QString meters;
    QString note;

    bool operator==(const TovraAttendanceEntry &) const = default;
};

namespace TovraAttendance {

// The three attendance states in the order the state selector lists them, with their labels.
const QList<QPair<QString, QString>> &states();
// The label of a record's state, or "حالة غير معروفة" for any other value.
QString stateLabel(const QJsonValue &state);
// The shift units a daily person can have in one day at one site.
const QList<double> &shiftChoices();
// How a shift value is shown in the selector: "0.0" … "2.0".
QString shiftText(double shifts);
// A stored day value as the server writes it, whatever the JSON reader made of it: shift units
// with one decimal ("1.0"), metres with two ("12.00"). A value that is no number shows as its
// text; none for null or a missing value.
std::optional<QString> storedShiftsText(const QJsonValue &value);
std::optional<QString> storedMetresText(const QJsonValue &value);

// The longest note the editor takes, in UTF-16 code units.
inline constexpr qsizetype noteLimit = 250;
// The picker lists at most this many matches.
inline constexpr qsizetype pickerLimit = 20;
// The date window of the day picker, and of the server: 31 days back to tomorrow.
inline constexpr int daysBack = 31;
inline constexpr int daysAhead = 1;

// The sites of an account: its projects first, then its entities, each in the order given.
// The owner and the accounts manager get every one; a project supervisor the projects of
// `projectIds`, a factory supervisor the entities of `factoryIds`. Closed projects (completed or
// cancelled) are no sites.
QList<TovraAttendanceSite> _attendanceSites(const TovraRoleSet &roles, const QStringList &projectIds,
    const QStringList &factoryIds, const TovraProjectRecords &projects, const TovraEntityRecords &entities);

// The sites a screen offers: the valid ones, and of several with one key only the first.
QList<TovraAttendanceSite> _sites(const QList<TovraAttendanceSite> &sites);

// YYYY-MM-DD, the year padded to four digits.
QString _dayText(const QDate &day);

// Where the company works unless its settings name another zone.
inline const QString defaultTimeZone = QStringLiteral("Africa/Cairo");
// Today's date in the company's time zone (an IANA name such as "Africa/Cairo"); the
// device's date when the zone is unknown here.
QDate companyToday(const QString &timeZone);

// The first and last day the day picker offers around `today`, and the day it opens on.
QDate earliestDay(const QDate &today);
QDate latestDay(const QDate &today);
QDate pickerStart(const QDate &day, const QDate &today);

// A roster procedure's answer as rows: a JSON array of objects, else FormatError
// "Invalid attendance response" / "Invalid attendance row".
TovraRows _rows(const QJsonValue &result);

// The staff rows that suit the mode (metre mode keeps "meter", attendance mode everybody
// else), in order. FormatError "Invalid or duplicated attendance staff" when a kept row has no
// "person_id" text or two kept rows share one.
TovraRows keptStaff(const TovraRows &staff, bool meterMode);

// The day's records by person id. FormatError "Invalid or duplicated attendance entries" when
// a record has no "person_id" text or two share one.
QHash<QString, TovraRow> recordsByPerson(const TovraRows &records);

// The message for a failed load (saving false) or save (saving true): the rules of the table
// in order, the message tests made on the lower-cased database message.
QString _attendanceError(const std::exception_ptr &failure, bool saving = false);

// The search query of a text: trimmed and folded as every search folds (tovraSearchFold).
QString query(const QString &text);
// What a staff row is searched by: "short_name", a space, "person_code", folded.
QString searchKey(const TovraRow &staff);

// The picker's matches among `keys` (one per staff row, from searchKey): at most pickerLimit
// row indexes in order, and whether more matched. Stops looking at the first extra match.
struct TovraPickerMatches
{
    QList<qsizetype> rows;
    bool more = false;
};
TovraPickerMatches pickerMatches(const QStringList &keys, const QString &query);

// The editor kind of a wage type.
TovraAttendanceKind kind(const QJsonValue &wageType);

// The editor's values when it opens, from the person's record of the day (none for a person
// without one).
TovraAttendanceEntry initialEntry(const std::optional<TovraRow> &record);

// The state selector changed (nothing for none): the state, and for a daily person the shift
// units that follow it.
void changeState(TovraAttendanceEntry &entry, TovraAttendanceKind kind, const std::optional<QString> &state);
// A daily person's shift units were chosen: the state follows them.
void chooseShifts(TovraAttendanceEntry &entry, double shifts);

// The refusal of a save before anything is sent, or none: the shift message for a daily
// combination the server would refuse, the metres message for metres that do not read as a
// number of zero or more.
std::optional<QString> saveRefusal(TovraAttendanceKind kind, const TovraAttendanceEntry &entry);
// The procedure a save of this kind calls.
QString saveProcedure(TovraAttendanceKind kind);
// The named parameters of the save; call only after saveRefusal gave none.
QJsonObject saveParameters(TovraAttendanceKind kind, const QString &personId, const QString &day,
    const TovraAttendanceSite &site, const TovraAttendanceEntry &entry);

// The saved record's id from a save's answer: a text in canonical UUID form (any letter case),
// else FormatError "Missing attendance confirmation".
QString confirmedId(const QJsonValue &result);

} // namespace TovraAttendance
