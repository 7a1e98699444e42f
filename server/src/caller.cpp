/*
 * Turns a Caller into the SQL that makes one transaction run as it: first the role switch, then
 * the settings with the claims, method and path. All of it is local to the transaction, so it must
 * run inside an open one and ends with it.
 */
#include "caller.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

// Empty when the claims hold no string sub, as in a default Caller.
QString Caller::userId() const
{
    return claims.value(u"sub"_s).toString();
}

bool isApiRole(const QString &role)
{
    return role == u"anon"_s || role == u"authenticated"_s || role == u"service_role"_s;
}

QList<PgStatement> callerRoleStatements(const Caller &caller, const QByteArray &method, const QString &path)
{
    QList<PgStatement> statements;
    // The statement is chosen from fixed texts; the role name never comes from the request.
    if (caller.role == "authenticated")
        statements.append(PgStatement{ "set local role authenticated", {} });
    else if (caller.role == "service_role")
        statements.append(PgStatement{ "set local role service_role", {} });
    else
        statements.append(PgStatement{ "set local role anon", {} });
    QJsonObject claims = caller.claims;
    // A token without a role claim gets the role added, so the claims name the same role as the
    // SQL.
    if (!claims.contains(u"role"_s))
        claims.insert(u"role"_s, QString::fromLatin1(caller.role));
    statements.append(PgStatement{
        "select set_config('request.jwt.claims', $1, true), set_config('request.method', $2, true), "
        "set_config('request.path', $3, true)",
        { QJsonDocument(claims).toJson(QJsonDocument::Compact), method, path.toUtf8() } });
    return statements;
}

void enterCallerRole(PgConnection &db, const Caller &caller, const QByteArray &method, const QString &path)
{
    for (const PgStatement &statement : callerRoleStatements(caller, method, path))
        db.exec(statement.sql, statement.params);
}
