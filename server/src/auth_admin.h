#pragma once

#include "gateway_settings.h"
#include "gateway_types.h"
#include "pg_connection.h"

class AuthCodes;
class AuthService;

// The part of the auth service's admin API the project's server functions use, for callers
// holding the service role: POST /invite (a new or still pending account, mailed a code),
// GET /admin/users (pages, newest first, with the paging headers the official client reads),
// GET, PUT (ban_duration, user_metadata, app_metadata, email_confirm) and DELETE
// /admin/users/<id>.
class AuthAdmin
{
public:
    AuthAdmin(PgConnection &db, const GatewaySettings &settings, AuthService &auth, AuthCodes &codes);
    GatewayResponse handle(const GatewayRequest &request, const QString &route);

private:
    void requireAdmin(const GatewayRequest &request) const;
    GatewayResponse invite(const GatewayRequest &request);
    GatewayResponse listUsers(const GatewayRequest &request);
    GatewayResponse updateUser(const GatewayRequest &request, const QString &userId);
    QString requireUser(const QString &userId);

    PgConnection &_db;
    const GatewaySettings &_settings;
    AuthService &_auth;
    AuthCodes &_codes;
};

// A duration in Go's notation ("876000h", "1h30m", "90s", "none" is not one): seconds, or -1.
double goDurationSeconds(const QString &text);
