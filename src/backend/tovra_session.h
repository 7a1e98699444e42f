#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A sign-in session as the authentication service issues it. Its expiry is reckoned on this
// computer's clock: the time the answer arrived plus the "expires_in" it gives. The token's own
// "exp" is the server's clock, and an office computer's clock is often an hour off (a wrong time
// zone): measured against it, every request would be sent with an "expired" token, or every tick
// would renew one that is not.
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

    // The session JSON of a sign-in or refresh that arrived at receivedAt (Unix seconds, this
    // computer's clock); none when a required part is missing.
    static std::optional<TovraSession> fromServer(const QJsonObject &json, qint64 receivedAt);
    // The stored text, with the expiry reckoned when it arrived; none when it cannot be parsed.
    static std::optional<TovraSession> fromStored(const QString &text);
    // The text kept on the device (the same shape the official clients store).
    QString toStored() const;
};

// The "exp" claim of a JWT, or none when the token cannot be read.
std::optional<qint64> tovraJwtExpiry(const QString &jwt);
