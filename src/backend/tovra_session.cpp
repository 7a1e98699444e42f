/*
 * Turns the authentication service's JSON into a session, and a session into stored text and back.
 * Both ways in pass through parsed(), which refuses incomplete input and takes the token's own
 * "exp" as a first expiry; fromServer() and fromStored() then replace it when they have one
 * reckoned on this computer's clock. toStored() writes the keys that fromStored() reads, so the
 * expiry survives a restart unchanged.
 */
#include "tovra_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

using namespace Qt::StringLiterals;

QString TovraSession::userId() const
{
    return user.value(u"id"_s).toString();
}

QString TovraSession::email() const
{
    return user.value(u"email"_s).toString();
}

// Reads the claims from the middle of the token's three dot-separated parts; the signature is not
// checked here.
std::optional<qint64> tovraJwtExpiry(const QString &jwt)
{
    const QStringList parts = jwt.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    // Without the abort flag Qt would skip invalid characters and decode what is left.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument claims = QJsonDocument::fromJson(*decoded);
    const QJsonValue exp = claims.object().value(u"exp"_s);
    if (!claims.isObject() || !exp.isDouble())
        return std::nullopt;
    // A time beyond any clock is no expiry the service gives, and would not fit a count of seconds.
    const double expiry = exp.toDouble();
    if (!(expiry > -1e15 && expiry < 1e15))
        return std::nullopt;
    return qint64(expiry);
}

namespace {

std::optional<TovraSession> parsed(const QJsonObject &json)
{
    TovraSession session;
    session.accessToken = json.value(u"access_token"_s).toString();
    session.refreshToken = json.value(u"refresh_token"_s).toString();
    session.tokenType = json.value(u"token_type"_s).toString(u"bearer"_s);
    const double expiresIn = json.value(u"expires_in"_s).toDouble();
    // A missing or out-of-range lifetime becomes 0, which fromServer() takes as none given;
    // converting a double that qint64 cannot hold would be undefined.
    session.expiresIn = expiresIn > -1e15 && expiresIn < 1e15 ? qint64(expiresIn) : 0;
    session.user = json.value(u"user"_s).toObject();
    const auto expiry = tovraJwtExpiry(session.accessToken);
    // A readable "exp" is required even when the caller goes on to replace it.
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || !expiry
        || session.userId().isEmpty())
        return std::nullopt;
    session.expiresAt = *expiry;
    return session;
}

} // namespace

std::optional<TovraSession> TovraSession::fromServer(const QJsonObject &json, qint64 receivedAt)
{
    std::optional<TovraSession> session = parsed(json);
    // Received at 1000 with "expires_in" 3600, the session expires at 4600, whatever "exp" says.
    if (session && session->expiresIn > 0)
        session->expiresAt = receivedAt + session->expiresIn;
    return session;
}

std::optional<TovraSession> TovraSession::fromStored(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    std::optional<TovraSession> session = parsed(document.object());
    // The default of -1 makes a missing or non-numeric "expires_at" fail the range check below,
    // which leaves the expiry from "exp". "expires_in" cannot help here, as the text does not tell
    // when the answer arrived.
    const double stored = document.object().value(u"expires_at"_s).toDouble(-1);
    if (session && stored > 0 && stored < 1e15)
        session->expiresAt = qint64(stored);
    return session;
}

QString TovraSession::toStored() const
{
    // Every user key the official clients keep, null when the service did not send it.
    static const QStringList userKeys{ u"id"_s, u"app_metadata"_s, u"user_metadata"_s, u"aud"_s,
        u"confirmation_sent_at"_s, u"recovery_sent_at"_s, u"email_change_sent_at"_s, u"new_email"_s,
        u"invited_at"_s, u"action_link"_s, u"email"_s, u"phone"_s, u"created_at"_s, u"confirmed_at"_s,
        u"email_confirmed_at"_s, u"phone_confirmed_at"_s, u"last_sign_in_at"_s, u"role"_s, u"updated_at"_s,
        u"identities"_s, u"factors"_s, u"is_anonymous"_s };
    QJsonObject storedUser = user;
    for (const QString &key : userKeys) {
        // Only absent keys are filled in, so what the service sent, further keys included, is kept
        // as it came.
        if (!storedUser.contains(key))
            storedUser.insert(key, QJsonValue::Null);
    }
    const QJsonObject stored{ { u"access_token"_s, accessToken }, { u"expires_in"_s, expiresIn },
        { u"expires_at"_s, expiresAt }, { u"refresh_token"_s, refreshToken }, { u"token_type"_s, tokenType },
        { u"provider_token"_s, QJsonValue::Null }, { u"provider_refresh_token"_s, QJsonValue::Null },
        { u"user"_s, storedUser } };
    return QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
}
