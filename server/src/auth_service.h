#pragma once

#include "gateway_settings.h"
#include "gateway_types.h"
#include "pg_connection.h"

#include <memory>

// The password policy of the auth service: empty when the password passes, else its message.
QString passwordWeakness(const QString &password, int minLength);

class AuthCodes;
class AuthAdmin;

// /auth/v1: password sign-in, refresh with rotation, sign-out, reading and updating the
// signed-in user; mailed one-time codes (AuthCodes) and the admin API (AuthAdmin). Errors are
// AuthFailure / OAuthFailure; the router picks their shape.
class AuthService
{
public:
    AuthService(PgConnection &db, const GatewaySettings &settings);
    ~AuthService();
    GatewayResponse handle(const GatewayRequest &request, const QString &route);

    // A new session of the user, signed in by `method` ("password", "otp"): the session JSON.
    QByteArray openSession(const QString &userId, const QString &method, const QJsonValue &weakPassword);
    // The user object as the service shows it.
    QJsonObject userObject(const QString &userId);
    QString issuer() const;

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
    QByteArray newRefreshToken(const QString &userId, const QString &sessionId, const QString &parentDigest);

    PgConnection &_db;
    const GatewaySettings &_settings;
    std::unique_ptr<AuthCodes> _codes;
    std::unique_ptr<AuthAdmin> _admin;
};

// Parses a JSON object body the way the auth service does: empty is {}, anything else that is
// not an object is a bad_json refusal.
QJsonObject authRequestObject(const QByteArray &body);
