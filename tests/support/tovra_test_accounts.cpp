/*
 * Writes test fixtures straight into the database of this program's company, using the settings
 * from TovraTestBackend, so the first call may have to clone that database and start its gateway.
 * Every statement passes through run(), which ends the program on failure, so callers have no
 * error to check. The account functions build on one another: a linked account is a plain one plus
 * a person and a link, and both end in createAccountWithEmail().
 */
#include "tovra_test_accounts.h"

#include "tovra_test_backend.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace TovraTestAccounts {

QSqlDatabase database(const QString &name)
{
    QSqlDatabase db
        = TovraTestBackend::connection(name, TovraTestBackend::settings().value(u"database"_s).toObject());
    if (!db.isOpen())
        qFatal("cannot open the database: %s", qPrintable(db.lastError().text()));
    return db;
}

static QSqlQuery run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(database());
    // An empty list skips prepare(), so a statement with placeholders must come with its values.
    if (values.isEmpty()) { // DDL cannot be prepared
        if (!query.exec(sql))
            qFatal("cannot run %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return query;
    }
    if (!query.prepare(sql))
        qFatal("cannot prepare %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qFatal("cannot run %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return query;
}

void reconnect()
{
    // A handle whose server went away can still report itself open, so it is closed before it is
    // opened again. Only the default connection name is renewed.
    QSqlDatabase db = database();
    db.close();
    if (!db.open())
        qFatal("cannot open the test database: %s", qPrintable(db.lastError().text()));
}

QVariantList queryRow(const QString &sql, const QVariantList &values)
{
    // Gives the columns of the first row only; an empty list means that no row came back.
    QSqlQuery query = run(sql, values);
    QVariantList row;
    if (query.next()) {
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i));
    }
    return row;
}

void exec(const QString &sql, const QVariantList &values)
{
    run(sql, values);
}

Account createAccount(const QString &prefix, const QString &password, const QStringList &roles, bool banned)
{
    return createAccountWithEmail(
        prefix + u"-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12) + u"@tovra.test"_s, password,
        roles, banned);
}

Account createLinkedAccount(const QString &prefix, const QString &password, const QStringList &roles)
{
    const Account account = createAccount(prefix, password, roles);
    // The first 13 characters cover the UUID's first two groups, so 3f2a9c01-b7de-... gives the
    // person code T-3f2a9c01-b7de.
    const QString person = QUuid::createUuid().toString(QUuid::WithoutBraces);
    exec(
        u"insert into public.tovra_people (id, person_code, full_name, short_name) values (?::uuid, ?, ?, ?)"_s,
        { person, QString(u"T-"_s + person.left(13)), QString(u"Test person "_s + prefix), prefix });
    exec(
        u"insert into public.tovra_user_links (user_id, person_id, is_active) values (?::uuid, ?::uuid, true)"_s,
        { account.id, person });
    return account;
}

// The "case" in the insert has no else branch, so banned_until is null unless `banned` is true.
// Role rows follow the user row because they carry its id.
Account createAccountWithEmail(
    const QString &email, const QString &password, const QStringList &roles, bool banned)
{
    Account account;
    account.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.email = email;
    account.password = password;
    // Cost 4 keeps the hashing cheap; the strength of a test password is not under test.
    exec(u"insert into auth.users (id, aud, role, email, encrypted_password, email_confirmed_at, "
         "raw_app_meta_data, raw_user_meta_data, banned_until) "
         "values (?::uuid, 'authenticated', 'authenticated', ?, "
         "extensions.crypt(?, extensions.gen_salt('bf', 4)), now(), "
         "'{\"provider\":\"email\",\"providers\":[\"email\"]}'::jsonb, '{}'::jsonb, "
         "case when ? then now() + interval '1 day' end)"_s,
        { account.id, account.email, password, banned });
    for (const QString &role : roles)
        exec(u"insert into public.tovra_access_roles (user_id, role) values (?::uuid, ?)"_s,
            { account.id, role });
    return account;
}
} // namespace TovraTestAccounts

QDate TovraTestAccounts::companyToday()
{
    return QDate::fromString(
        queryRow(u"select tovra_private.tovra_company_today()::text"_s).value(0).toString(), Qt::ISODate);
}
