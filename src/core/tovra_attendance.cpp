/*
 * Holds the attendance rules that need no screen, from choosing the sites to confirming a save.
 * Staff and saved records are both checked by "person_id", so a record can be matched to its
 * worker. initialEntry makes an editable entry from such a record, and changeState and
 * chooseShifts keep its state and shift count in agreement as either is edited. saveRefusal has to
 * pass before saveParameters is used, since the latter sends an unreadable number as null instead
 * of refusing it. The procedure name and its parameters must be made from the same kind, because
 * the two procedures take different arguments.
 */
#include "tovra_attendance.h"

#include "tovra_errors.h"
#include "tovra_search.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> idText(const QJsonValue &value)
{
    return tovraValueText(value);
}

// A row's "person_id" when it is a non-empty text.
std::optional<QString> personId(const TovraRow &row)
{
    const QJsonValue id = row.value(u"person_id"_s);
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    return id.toString();
}

const QString shiftMessage = u"اختر عدد ورديات من 0 إلى 2 بزيادات نصف وردية، بما يناسب حالة الحضور."_s;
const QString metresMessage = u"أدخل عدد أمتار صحيحًا غير سالب. الأرقام العربية مدعومة."_s;
const QString metresDecimalsMessage = u"أدخل الأمتار بخانتين عشريتين على الأكثر."_s;

bool isShiftChoice(const std::optional<double> &shifts)
{
    // Comparing doubles exactly works here because multiples of a half have an exact binary form.
    return shifts && TovraAttendance::shiftChoices().contains(*shifts);
}

} // namespace

QJsonObject TovraAttendanceSite::parameters() const
{
    // Both names are sent each time, the unused one as an explicit null, so the set of arguments
    // is the same for a project and an entity.
    return { { u"p_project"_s, projectId ? QJsonValue(*projectId) : QJsonValue(QJsonValue::Null) },
        { u"p_entity"_s, entityId ? QJsonValue(*entityId) : QJsonValue(QJsonValue::Null) } };
}

bool TovraAttendanceSite::isValid() const
{
    // The comparison is true when both ids are set or neither is, so past this line exactly one is
    // set and can be read.
    if (key.isEmpty() || name.isEmpty() || projectId.has_value() == entityId.has_value())
        return false;
    return !(projectId ? *projectId : *entityId).isEmpty();
}

namespace TovraAttendance {

const QList<QPair<QString, QString>> &states()
{
    static const QList<QPair<QString, QString>> list{
        { u"present"_s, u"حاضر"_s },
        { u"absent"_s, u"غائب"_s },
        { u"half"_s, u"نصف وردية"_s },
    };
    return list;
}

QString stateLabel(const QJsonValue &state)
{
    for (const auto &[value, label] : states()) {
        if (state.isString() && state.toString() == value)
            return label;
    }
    return u"حالة غير معروفة"_s;
}

const QList<double> &shiftChoices()
{
    static const QList<double> choices{ 0.0, 0.5, 1.0, 1.5, 2.0 };
    return choices;
}

QString shiftText(double shifts)
{
    return QString::number(shifts, 'f', 1);
}

namespace {

std::optional<QString> storedText(const QJsonValue &value, int decimals)
{
    // A JSON number gets a fixed count of decimals, so 2 reads "2.0" for shifts and "2.00" for
    // metres. Other values are left to tovraValueText.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', decimals);
    return tovraValueText(value);
}

} // namespace

std::optional<QString> storedShiftsText(const QJsonValue &value)
{
    return storedText(value, 1);
}

std::optional<QString> storedMetresText(const QJsonValue &value)
{
    return storedText(value, 2);
}

QList<TovraAttendanceSite> _attendanceSites(const TovraRoleSet &roles, const QStringList &projectIds,
    const QStringList &factoryIds, const TovraProjectRecords &projects, const TovraEntityRecords &entities)
{
    const bool everySite = roles.contains(u"owner"_s) || roles.contains(u"accounts_manager"_s);
    const bool projectSupervisor = roles.contains(u"project_supervisor"_s);
    const bool factorySupervisor = roles.contains(u"factory_supervisor"_s);
    QList<TovraAttendanceSite> sites;
    for (const TovraProjectRecord &project : projects) {
        // The project must be open whatever the role, while entities below have no such condition.
        // A supervisor needs both the role and the id among the assigned ones; someone with both
        // supervisor roles gets both sorts of site.
        if ((everySite || (projectSupervisor && projectIds.contains(project.id))) && project.isOpen())
            sites.append({ u"project:"_s + project.id, project.name, project.id, std::nullopt });
    }
    for (const TovraEntityRecord &entity : entities) {
        if (everySite || (factorySupervisor && factoryIds.contains(entity.id)))
            sites.append({ u"entity:"_s + entity.id, entity.name, std::nullopt, entity.id });
    }
    return sites;
}

QList<TovraAttendanceSite> _sites(const QList<TovraAttendanceSite> &sites)
{
    QList<TovraAttendanceSite> usable;
    QSet<QString> keys;
    for (const TovraAttendanceSite &site : sites) {
        // The first site of a key wins. An invalid one is skipped before its key is noted, so it
        // cannot push out a valid one that follows.
        if (!site.isValid() || keys.contains(site.key))
            continue;
        keys.insert(site.key);
        usable.append(site);
    }
    return usable;
}

QString _dayText(const QDate &day)
{
    // Padded with zeros to the ISO form, so 7 March 2025 gives "2025-03-07". These placeholders
    // ignore the locale, so the digits stay ASCII on an Arabic device.
    return u"%1-%2-%3"_s.arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QDate companyToday(const QString &timeZone)
{
    // An unknown zone name falls back to the device's own date. Otherwise the day is worked out
    // from UTC, so the device's zone has no part in it: at 22:30 UTC a zone three hours ahead is
    // already on the next day.
    const QTimeZone zone(timeZone.toUtf8());
    if (!zone.isValid())
        return QDate::currentDate();
    return QDateTime::currentDateTimeUtc().toTimeZone(zone).date();
}

QDate earliestDay(const QDate &today)
{
    return today.addDays(-daysBack);
}

QDate latestDay(const QDate &today)
{
    return today.addDays(daysAhead);
}

QDate pickerStart(const QDate &day, const QDate &today)
{
    // Both ends of the range are allowed. A day outside it gives today, not the nearer end, and so
    // does an invalid date, which sorts before the valid ones.
    return day >= earliestDay(today) && day <= latestDay(today) ? day : today;
}

TovraRows _rows(const QJsonValue &result)
{
    if (!result.isArray())
        throw FormatError(u"Invalid attendance response"_s);
    TovraRows rows;
    const QJsonArray array = result.toArray();
    rows.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One malformed row fails the whole answer, so that a worker is not left out of the list
        // unnoticed.
        if (!element.isObject())
            throw FormatError(u"Invalid attendance row"_s);
        rows.append(element.toObject());
    }
    return rows;
}

TovraRows keptStaff(const TovraRows &staff, bool meterMode)
{
    TovraRows kept;
    QSet<QString> ids;
    for (const TovraRow &row : staff) {
        const QJsonValue wage = row.value(u"wage_type"_s);
        const bool meter = wage.isString() && wage.toString() == u"meter"_s;
        // Rows of the other mode are passed over before their id is looked at, so a bad id there
        // does not stop this list. A missing or unknown wage type counts as not paid by the metre.
        if (meter != meterMode)
            continue;
        const std::optional<QString> id = personId(row);
        if (!id || ids.contains(*id))
            throw FormatError(u"Invalid or duplicated attendance staff"_s);
        ids.insert(*id);
        kept.append(row);
    }
    return kept;
}

QHash<QString, TovraRow> recordsByPerson(const TovraRows &records)
{
    QHash<QString, TovraRow> byPerson;
    for (const TovraRow &row : records) {
        const std::optional<QString> id = personId(row);
        // Inserting a repeated id would silently replace the earlier record, so a duplicate is an
        // error.
        if (!id || byPerson.contains(*id))
            throw FormatError(u"Invalid or duplicated attendance entries"_s);
        byPerson.insert(*id, row);
    }
    return byPerson;
}

QString _attendanceError(const std::exception_ptr &failure, bool saving)
{
    const QString unconfirmed
        = u"لم نتلق تأكيد حفظ الحضور. مدخلاتك محفوظة هنا؛ أعد المحاولة لنفس اليوم والموقع."_s;
    const QString unloaded = u"تعذّر تحميل الحضور. تحقق من الاتصال ثم أعد المحاولة."_s;
    // Rethrowing is how the failure's type is found out. With no failure, or a connection failure,
    // nothing is thrown and control drops to the final return.
    try {
        // A failing service or a page that is not its answer decided nothing: kept for a retry.
        if (failure && !tovraConnectionFailure(failure))
            std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        // Lowered once, so the phrases given to `mentions` must be written in lower case to match.
        const QString message = error.message().toLower();
        const auto mentions = [&message](std::initializer_list<QString> words) {
            for (const QString &word : words) {
                if (message.contains(word))
                    return true;
            }
            return false;
        };
        // PostgREST's code for a function it cannot find by that name and those arguments.
        if (error.code() == u"PGRST202"_s)
            return u"وحدة الحضور غير متاحة على الخادم. راجع المسؤول ثم أعد المحاولة."_s;
        // 42501 is PostgreSQL's code for insufficient privilege; the phrases cover refusals that
        // come with another code.
        if (mentions({ u"access denied"_s, u"not assigned"_s, u"account disabled"_s })
            || error.code() == u"42501"_s)
            return u"حسابك لا يملك صلاحية تسجيل الحضور لهذا الموقع."_s;
        if (mentions({ u"date outside"_s }))
            return u"التاريخ خارج المدة المسموح بها. اختر يومًا خلال آخر 31 يومًا أو حتى الغد."_s;
        // Closed days and closed projects: the server's rules, told as such.
        if (mentions({ u"period closed"_s }))
            return u"أجور هذا اليوم رُحّلت فأُقفل؛ التصحيح يكون بقيد تسوية في فترة لاحقة."_s;
        if (mentions({ u"project closed"_s }))
            return u"المشروع مكتمل أو ملغى؛ لا يقبل سجلات جديدة."_s;
        if (mentions({ u"daily limit"_s, u"shifts across all sites"_s, u"two shifts"_s, u"2 shifts"_s,
                u"shift limit"_s }))
            return u"إجمالي ورديات العامل في هذا اليوم تجاوز الحد المسموح. راجع حضوره بالمواقع الأخرى."_s;
        // Here the database did answer, so a save is told as refused. The text at the end differs
        // because without an answer the save may have gone through.
        return saving ? u"الخادم رفض الحفظ. راجع الحضور والصلاحيات ثم أعد المحاولة. مدخلاتك محفوظة هنا."_s
                      : unloaded;
    } catch (...) {
        // No answer, an answer of the wrong shape, or no confirmation: nothing says the
        // server refused, so the entries are kept for a retry.
    }
    return saving ? unconfirmed : unloaded;
}

QString query(const QString &text)
{
    // Folded the same way as searchKey, so both sides of the match are in one form.
    return tovraSearchFold(text.trimmed());
}

QString searchKey(const TovraRow &staff)
{
    // The space keeps the end of the name and the start of the code from running together into a
    // match that is in neither.
    return tovraSearchFold(QString(tovraValueText(staff.value(u"short_name"_s)).value_or(QString()) + u' '
        + tovraValueText(staff.value(u"person_code"_s)).value_or(QString())));
}

TovraPickerMatches pickerMatches(const QStringList &keys, const QString &queryText)
{
    TovraPickerMatches matches;
    for (qsizetype index = 0; index < keys.size(); ++index) {
        // An empty query is contained in every key, so it lists the first `pickerLimit` rows.
        if (!keys.at(index).contains(queryText))
            continue;
        // Reached only by a matching key, so `more` is set when at least one match was left out,
        // and not when the matches exactly fill the limit.
        if (matches.rows.size() == pickerLimit) {
            matches.more = true;
            break;
        }
        // These are positions in `keys`, not person ids, so they hold only while the list keeps
        // its order.
        matches.rows.append(index);
    }
    return matches;
}

TovraAttendanceKind kind(const QJsonValue &wageType)
{
    if (wageType.isString() && wageType.toString() == u"daily"_s)
        return TovraAttendanceKind::Shifts;
    if (wageType.isString() && wageType.toString() == u"meter"_s)
        return TovraAttendanceKind::Metres;
    // Other wage types, such as "monthly", record a state without shifts or metres.
    return TovraAttendanceKind::Plain;
}

TovraAttendanceEntry initialEntry(const std::optional<TovraRow> &record)
{
    // A worker without a record starts as present for one shift.
    TovraAttendanceEntry entry{ u"present"_s, 1.0, u"0"_s, QString() };
    if (!record)
        return entry;
    const QJsonValue state = record->value(u"state"_s);
    // A stored state that is not in the list leaves "present" in place.
    for (const auto &[value, label] : states()) {
        if (state.isString() && state.toString() == value)
            entry.state = value;
    }
    const std::optional<double> shifts = tovraNumber(record->value(u"shift_units"_s));
    // A count outside the choices is left empty instead of being replaced, so for a worker paid by
    // shifts saveRefusal blocks saving until one is chosen.
    entry.shifts = isShiftChoice(shifts) ? shifts : std::nullopt;
    entry.meters = storedMetresText(record->value(u"completed_meters"_s)).value_or(u"0"_s);
    entry.note = tovraValueText(record->value(u"note"_s)).value_or(QString());
    return entry;
}

void changeState(TovraAttendanceEntry &entry, TovraAttendanceKind kind, const std::optional<QString> &state)
{
    if (!state)
        return;
    entry.state = *state;
    // Only the shift kind ties a count to the state; for the others the count stays as it was.
    if (kind != TovraAttendanceKind::Shifts)
        return;
    // Absent and half each fix the count. Present keeps one already chosen, such as 1.5, and
    // replaces only an empty or zero count by one shift.
    if (*state == u"absent"_s)
        entry.shifts = 0.0;
    else if (*state == u"half"_s)
        entry.shifts = 0.5;
    else if (*state == u"present"_s && (!entry.shifts || *entry.shifts == 0.0))
        entry.shifts = 1.0;
}

void chooseShifts(TovraAttendanceEntry &entry, double shifts)
{
    entry.shifts = shifts;
    // The reverse of changeState: zero means absent, and a count above zero lifts an absent worker
    // to present. Half survives only with 0.5, so choosing 1.5 makes it present, while a present
    // worker given 0.5 stays present.
    if (shifts == 0.0)
        entry.state = u"absent"_s;
    else if (entry.state == u"absent"_s || (entry.state == u"half"_s && shifts != 0.5))
        entry.state = u"present"_s;
}

std::optional<QString> saveRefusal(TovraAttendanceKind kind, const TovraAttendanceEntry &entry)
{
    switch (kind) {
    case TovraAttendanceKind::Shifts: {
        if (!isShiftChoice(entry.shifts))
            return shiftMessage;
        const double shifts = *entry.shifts;
        // Half goes with exactly 0.5, absent with 0, and present with 0.5 up to 2.
        if ((entry.state == u"half"_s && shifts != 0.5) || (entry.state == u"absent"_s && shifts != 0.0)
            || (entry.state == u"present"_s && shifts < 0.5))
            return shiftMessage;
        return std::nullopt;
    }
    case TovraAttendanceKind::Metres: {
        // Asked first, so that a number readable in two ways gets its own message before it is
        // parsed as one of them.
        if (const std::optional<QString> ambiguous = tovraAmbiguousNumber(entry.meters))
            return ambiguous;
        const std::optional<double> meters = tovraNumber(QJsonValue(entry.meters));
        if (!meters || *meters < 0)
            return metresMessage;
        // Stored with two decimals: a third that counts is refused, never rounded away.
        QString typed = normalizeTovraNumber(entry.meters).value_or(QString());
        // Trailing zeros do not count: "12.500" becomes "12.5", one decimal, and passes, while
        // "3.125" keeps three and is refused. "7.00" stops at "7.", as the point ends the loop.
        // Without a point nothing may be chopped, or "100" would shrink to "1".
        if (const qsizetype point = typed.indexOf(u'.'); point >= 0) {
            while (typed.endsWith(u'0'))
                typed.chop(1);
            if (typed.size() - point - 1 > 2)
                return metresDecimalsMessage;
        }
        return std::nullopt;
    }
    case TovraAttendanceKind::Plain:
        break;
    }
    return std::nullopt;
}

QString saveProcedure(TovraAttendanceKind kind)
{
    return kind == TovraAttendanceKind::Metres ? u"tovra_save_meter_work"_s : u"tovra_save_attendance"_s;
}

QJsonObject saveParameters(TovraAttendanceKind kind, const QString &personId, const QString &day,
    const TovraAttendanceSite &site, const TovraAttendanceEntry &entry)
{
    QJsonObject parameters = site.parameters();
    parameters.insert(u"p_person"_s, personId);
    parameters.insert(u"p_day"_s, day);
    // The metre procedure gets neither a state nor shifts, only the metres. Text that does not
    // read as a number would go out as null.
    if (kind == TovraAttendanceKind::Metres) {
        const std::optional<double> meters = tovraNumber(QJsonValue(entry.meters));
        parameters.insert(u"p_meters"_s, meters ? QJsonValue(*meters) : QJsonValue(QJsonValue::Null));
    } else {
        parameters.insert(u"p_state"_s, entry.state);
        // The count is sent only for the shift kind. A plain entry also carries one from
        // initialEntry, which must not reach the server as worked shifts.
        parameters.insert(u"p_shifts"_s,
            kind == TovraAttendanceKind::Shifts && entry.shifts ? QJsonValue(*entry.shifts)
                                                                : QJsonValue(QJsonValue::Null));
        parameters.insert(u"p_meters"_s, QJsonValue(QJsonValue::Null));
    }
    parameters.insert(u"p_note"_s, entry.note);
    return parameters;
}

QString confirmedId(const QJsonValue &result)
{
    static const QRegularExpression uuid(
        QRegularExpression::anchoredPattern(u"[0-9a-fA-F]{8}-(?:[0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12}"_s));
    // The whole text must be a UUID, since the pattern is anchored at both ends. Anything else
    // throws, so an answer without an id is not taken for a completed save.
    if (!result.isString() || !uuid.match(result.toString()).hasMatch())
        throw FormatError(u"Missing attendance confirmation"_s);
    return result.toString();
}

} // namespace TovraAttendance
