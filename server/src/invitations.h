#pragma once

#include "gateway_settings.h"
#include "gateway_types.h"
#include "mailbox.h"
#include "pg_connection.h"

#include <optional>

// Invitations of new login accounts. An invited account has no password and an unconfirmed
// address, so it cannot sign in; its one-time token (kept only as a SHA-256 digest) is mailed
// as a link to /auth/v1/verify?type=invite, where the invited person chooses a password and a
// name. Completing the page confirms the address, links the account to a new staff person
// with that name (roles other than owner and accounts manager need an active link) and spends
// the token. Links expire after invitation_lifetime seconds (settings.json, default one day).
class InvitationService
{
public:
    InvitationService(PgConnection &db, const GatewaySettings &settings);

    // Runs inside the caller's open transaction as the gateway's own login: gives the account a
    // fresh token, which ends any earlier link, and writes the message. Returns the message file.
    QString issue(const QString &userId, const QString &email, const QString &roleLabel);
    // GET shows the page, POST takes its form.
    GatewayResponse handle(const GatewayRequest &request);

private:
    struct Invitation
    {
        QString userId;
        QString email;
        bool expired = false;
    };
    std::optional<Invitation> find(const QString &token, bool lock);
    GatewayResponse form(int status, const QString &token, const QString &email, const QString &name,
        const QString &error) const;
    GatewayResponse complete(const GatewayRequest &request);
    QString linkFor(const QByteArray &token) const;

    PgConnection &_db;
    const GatewaySettings &_settings;
    LocalMailbox _mailbox;
};
