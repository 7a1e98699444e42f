#pragma once

#include "caller.h"
#include "gateway_types.h"
#include "invitations.h"
#include "pg_connection.h"

#include <QJsonObject>

// The company owner's two server functions, POST with a JSON object body:
//   tovra-invite-user  {"email", "role"}: an invited account ("viewer" or "project_supervisor",
//                      no scope) and a mailed link;
//   tovra-manage-user  {"action": "list", "page"} | {"action": "disable" | "enable", "userId"} |
//                      {"action": "set_access", "userId", "role", "projectIds", "factoryIds"}.
// Every call is one transaction. It starts in the caller's role and claims, so "owner" means
// exactly what the access rules' tovra_is_owner() says; the company tables are then written as
// the service role and the auth tables as the gateway's own login. Refusals answer
// {"error": <Arabic text>} and either come before any write or roll the transaction back.
class AccountFunctions
{
public:
    static constexpr int pageSize = 20; // accounts per "list" page, oldest account first

    AccountFunctions(PgConnection &db, InvitationService &invitations);
    GatewayResponse invite(const GatewayRequest &request, const Caller &caller);
    GatewayResponse manage(const GatewayRequest &request, const Caller &caller);

private:
    template <typename F> GatewayResponse run(F &&body, const QString &conflictText = {});
    void requireOwner(const GatewayRequest &request, const Caller &caller);
    QJsonObject list(const QJsonObject &body, const Caller &caller);
    QJsonObject setDisabled(const QJsonObject &body, const Caller &caller, bool disabled);
    QJsonObject setAccess(const QJsonObject &body, const Caller &caller);
    QString lockTarget(const QString &userId, const Caller &caller);
    void asServiceRole();
    void asGatewayLogin();

    PgConnection &_db;
    InvitationService &_invitations;
};
