#pragma once

#include "pg_connection.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Whom a request runs as: the database role and the JWT claims that auth.uid() and the
// access rules read. Only the three API roles exist; any other role claim is refused.
struct Caller
{
    QByteArray role = "anon";
    QJsonObject claims;
    bool anonymous() const { return role == "anon"; }
    QString userId() const;
};

// Switches the open transaction to the caller's role and sets request.jwt.claims (and the
// request method and path), the way PostgREST prepares each request.
void enterCallerRole(PgConnection &db, const Caller &caller, const QByteArray &method, const QString &path);
// The same as statements, for a pipeline that also carries the request's own statement.
QList<PgStatement> callerRoleStatements(const Caller &caller, const QByteArray &method, const QString &path);
bool isApiRole(const QString &role);
