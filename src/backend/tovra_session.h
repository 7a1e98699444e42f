#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A sign-in session as the authentication service issues it. Expiry is taken from the access
// token's own "exp" claim, so a session restored from the device expires when its token does.
struct TovraSession
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0; // Unix seconds
    QJsonObject user;

    QString userId() const;
    QString email() const;

    // Seconds until the access token expires (negative once it has).
    qint64 secondsLeft(qint64 nowSeconds) const { return expiresAt - nowSeconds; }

    // The session JSON of a sign-in or refresh; none when a required part is missing.
    static std::optional<TovraSession> fromServer(const QJsonObject &json);
    // The stored text; none when it cannot be parsed.
    static std::optional<TovraSession> fromStored(const QString &text);
    // The text kept on the device (the same shape the official clients store).
    QString toStored() const;
};

// The "exp" claim of a JWT, or none when the token cannot be read.
std::optional<qint64> tovraJwtExpiry(const QString &jwt);
