/*
 * Writes projects, people, staff assignments and attendance days directly into the test company's
 * tables. The create calls return the new ids as text, which the assign, record and remove calls
 * take, so a test creates first and hands the same ids to the removal at its end. A statement the
 * database rejects ends the program inside the account helpers.
 */
#include "tovra_test_attendance.h"

#include "tovra_test_accounts.h"

using namespace Qt::StringLiterals;

namespace TovraTestAttendance {

QString createProject(const QString &name)
{
    return TovraTestAccounts::queryRow(u"insert into public.tovra_projects (name, created_by) values (?, "
                                       u"'a0000000-0000-4000-8000-000000000001') "
                                       "returning id::text"_s,
        { name })
        .value(0)
        .toString();
}

QString createPerson(
    const QString &shortName, const QString &code, const QString &wageType, const QString &homeEntity)
{
    // An empty `homeEntity` becomes null before the cast, since an empty string is not a valid
    // uuid.
    return TovraTestAccounts::queryRow(
        u"insert into public.tovra_people (person_code, full_name, short_name, wage_type, home_entity_id) "
        "values (?, ?, ?, ?, nullif(?, '')::uuid) returning id::text"_s,
        { code, QString(shortName + u" للاختبار"_s), shortName, wageType, homeEntity })
        .value(0)
        .toString();
}

void assign(const QString &projectId, const QString &personId)
{
    TovraTestAccounts::exec(
        u"insert into public.tovra_project_staff (project_id, person_id) values (?::uuid, ?::uuid)"_s,
        { projectId, personId });
}

void record(const QString &projectId, const QString &personId, const QString &day, const QString &state,
    const QString &shiftUnits, const QString &note)
{
    // Empty `shiftUnits` are stored as null, as '' cannot be cast to numeric. A null QString for
    // the note is bound as SQL null, which coalesce turns into an empty text.
    TovraTestAccounts::exec(
        u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units, note) "
        "values (?::uuid, ?::date, ?::uuid, ?, nullif(?, '')::numeric, coalesce(?, ''))"_s,
        { personId, day, projectId, state, shiftUnits, note });
}

void remove(const QStringList &projectIds, const QStringList &personIds)
{
    // The ids travel as one comma-joined value that the database splits again, which works because
    // a UUID holds no comma. They are compared as text, so they must be spelled as the create
    // calls returned them. An empty list needs no statement.
    if (!projectIds.isEmpty())
        TovraTestAccounts::exec(
            u"delete from public.tovra_projects where id::text = any(string_to_array(?, ','))"_s,
            { projectIds.join(u',') });
    if (!personIds.isEmpty())
        TovraTestAccounts::exec(
            u"delete from public.tovra_people where id::text = any(string_to_array(?, ','))"_s,
            { personIds.join(u',') });
}

} // namespace TovraTestAttendance
