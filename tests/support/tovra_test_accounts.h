#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Direct access to the local backend's database as its administrator, for setting up what a
// test needs that no client may do (its own sign-ins, bans, roles).
namespace TovraTestAccounts {

// An administrator's connection to the database, opened once per connection name; a test that
// changes its session (roles, settings) takes a name of its own.
QSqlDatabase database(const QString &connectionName = QStringLiteral("tovra-test-admin"));

// Runs one statement with bound values; fails the test run (qFatal) when it cannot.
QVariantList queryRow(const QString &sql, const QVariantList &values = {});
void exec(const QString &sql, const QVariantList &values = {});
// Today where the company works, as the attendance procedures count days.
QDate companyToday();
// Opens the administrator's connection anew, after the database was restarted under it.
void reconnect();

// A sign-in of the test's own: a unique e-mail from the prefix, the given password, an
// optional ban until a time in the future, and optional role rows. Returns the user's id.
struct Account
{
    QString id;
    QString email;
    QString password;
};
Account createAccount(
    const QString &prefix, const QString &password, const QStringList &roles = {}, bool banned = false);
// The same with a person of its own and an active link to it, which every role but owner and
// accounts manager needs to count.
Account createLinkedAccount(const QString &prefix, const QString &password, const QStringList &roles);
// The same with a given e-mail address.
Account createAccountWithEmail(
    const QString &email, const QString &password, const QStringList &roles = {}, bool banned = false);
} // namespace TovraTestAccounts
