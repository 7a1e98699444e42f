#pragma once

#include <QString>
#include <QStringList>

// Sites and staff of a test's own for the attendance tests, made and removed as the database
// administrator, so tests that save days never share a person with another test.
namespace TovraTestAttendance {

// A project (the owner and the accounts manager see every project) named `name`; its id.
QString createProject(const QString &name);
// A person with this short name, person code and wage type, at `homeEntity` when given; its id.
QString createPerson(const QString &shortName, const QString &code, const QString &wageType,
    const QString &homeEntity = QString());
// Assigns the person to the project's staff.
void assign(const QString &projectId, const QString &personId);
// A record of the person's day at a project, as a supervisor would have saved it.
void record(const QString &projectId, const QString &personId, const QString &day, const QString &state,
    const QString &shiftUnits, const QString &note);
// Removes the projects and people, with every day recorded for them.
void remove(const QStringList &projectIds, const QStringList &personIds);

} // namespace TovraTestAttendance
