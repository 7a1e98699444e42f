#pragma once

#include "gateway_settings.h"
#include "gateway_types.h"
#include "mail_templates.h"
#include "mailbox.h"
#include "pg_connection.h"

class AuthService;

// The auth service's mailed one-time codes: an invitation's code (sent by the admin invite) and
// a password recovery's (POST /recover), each checked by POST /verify {type, email, token},
// which opens a session signed in by "otp". A code is kept only as the hosted service keeps it,
// the SHA-224 of the address and the code; it works once, for invitation_lifetime seconds, and
// otp_max_attempts wrong codes for one address spend it.
class AuthCodes
{
public:
    enum class Kind { Invite, Recovery };

    AuthCodes(PgConnection &db, const GatewaySettings &settings, AuthService &auth);

    // Inside the caller's open transaction, as the gateway's own login: gives the user a new
    // code of this kind, which ends any earlier one, and mails it. Returns the message's file.
    QString sendCode(const QString &userId, const QString &email, Kind kind);
    GatewayResponse verify(const GatewayRequest &request);
    GatewayResponse recover(const GatewayRequest &request);

private:
    PgConnection &_db;
    const GatewaySettings &_settings;
    AuthService &_auth;
    LocalMailbox _mailbox;
    MailTemplates _templates;
};

// The auth service's address rule, after trimming and lower-casing: empty when invalid.
QString authValidEmail(const QString &email);
