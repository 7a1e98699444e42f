#pragma once

#include "gateway_settings.h"
#include "gateway_types.h"
#include "pg_connection.h"

// The password policy of the auth service: empty when the password passes, else its message.
QString passwordWeakness(const QString &password, int minLength);

// /auth/v1: password sign-in, refresh with rotation, sign-out, reading and updating the
// signed-in user. Errors are AuthFailure / OAuthFailure; the router picks their shape.
class AuthService
{
public:
    AuthService(PgConnection &db, const GatewaySettings &settings);
    GatewayResponse handle(const GatewayRequest &request, const QString &route);

private:
    GatewayResponse token(const GatewayRequest &request);
    GatewayResponse passwordGrant(const QJsonObject &body);
    GatewayResponse refreshGrant(const QJsonObject &body);
    GatewayResponse logout(const GatewayRequest &request);
    GatewayResponse getUser(const GatewayRequest &request);
    GatewayResponse updateUser(const GatewayRequest &request);

    struct BearerUser
    {
        QString userId;
        QString sessionId;
    };
    BearerUser requireBearer(const GatewayRequest &request);
    QByteArray sessionJson(const QString &userId, const QString &sessionId, const QByteArray &refreshToken,
                           const QJsonValue &weakPassword);
    QJsonObject userObject(const QString &userId);
    QByteArray newRefreshToken(const QString &userId, const QString &sessionId, const QString &parentDigest);
    QString issuer() const;

    PgConnection &_db;
    const GatewaySettings &_settings;
};
