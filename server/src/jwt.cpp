/*
 * Builds and checks three-part HS256 tokens, in which the last part is an HMAC-SHA256 over the
 * first two. verify settles form and signature and returns the claims only when both hold;
 * otherwise the object is empty and the failure tells why. inspect calls verify first and only
 * then weighs "exp" against the system clock, so an unsigned expiry is not looked at.
 */
#include "jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

using namespace Qt::StringLiterals;

namespace Jwt {

static constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray sign(const QJsonObject &claims, const QByteArray &secret)
{
    const QByteArray header = QJsonDocument(QJsonObject{ { u"alg"_s, u"HS256"_s }, { u"typ"_s, u"JWT"_s } })
                                  .toJson(QJsonDocument::Compact)
                                  .toBase64(base64url);
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(base64url);
    const QByteArray signingInput = header + '.' + payload;
    const QByteArray signature
        = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256);
    return signingInput + '.' + signature.toBase64(base64url);
}

// failure is written without a null check, so callers must pass a real pointer. It starts as
// Malformed, which lets the early returns below leave it alone.
QJsonObject verify(const QByteArray &token, const QByteArray &secret, Failure *failure)
{
    *failure = Failure::Malformed;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return {};
    const auto decode = [](const QByteArray &part, bool *ok) {
        // Without the abort option Qt skips characters outside the alphabet, and many different
        // texts would decode to the same bytes.
        const auto result
            = QByteArray::fromBase64Encoding(part, base64url | QByteArray::AbortOnBase64DecodingErrors);
        *ok = bool(result);
        return result.decoded;
    };
    bool ok = false;
    const QJsonObject header = QJsonDocument::fromJson(decode(parts[0], &ok)).object();
    // The token's own header does not choose the algorithm: "none" or anything else but HS256 ends
    // here, before an HMAC is computed.
    if (!ok || header.value(u"alg"_s).toString() != u"HS256"_s)
        return {};
    const QByteArray payloadBytes = decode(parts[1], &ok);
    if (!ok)
        return {};
    QJsonParseError parseError;
    const QJsonDocument payload = QJsonDocument::fromJson(payloadBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !payload.isObject())
        return {};
    const QByteArray signature = decode(parts[2], &ok);
    if (!ok)
        return {};
    // The HMAC covers the parts as received. Encoding the parsed JSON again could change key order
    // or spacing and break the tokens of other issuers.
    const QByteArray expected
        = QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret, QCryptographicHash::Sha256);
    // Constant-time comparison, so the signature cannot be guessed byte by byte.
    if (signature.size() != expected.size()) {
        *failure = Failure::BadSignature;
        return {};
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(signature[i] ^ expected[i]);
    if (difference != 0) {
        *failure = Failure::BadSignature;
        return {};
    }
    *failure = Failure::None;
    return payload.object();
}

} // namespace Jwt

#include <QDateTime>

namespace Jwt {

Inspection inspect(const QByteArray &token, const QByteArray &secret, int skewSeconds)
{
    Inspection result;
    Failure failure = Failure::Malformed;
    result.claims = verify(token, secret, &failure);
    if (failure == Failure::Malformed) {
        result.problem = Problem::Malformed;
        return result;
    }
    if (failure == Failure::BadSignature) {
        result.problem = Problem::BadSignature;
        return result;
    }
    const QJsonValue exp = result.claims.value(u"exp"_s);
    if (!exp.isUndefined()) {
        if (!exp.isDouble()) {
            result.problem = Problem::Malformed;
            return result;
        }
        // A time beyond any clock is no expiry its issuer meant, and would not fit a count of seconds.
        const double expiry = exp.toDouble();
        if (!(expiry > -1e15 && expiry < 1e15)) {
            result.problem = Problem::Malformed;
            return result;
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        result.secondsPastExpiry = now - qint64(expiry);
        // The difference is negative before expiry. With exp 1000 and a skew of 30, second 1030
        // still passes and 1031 is Expired; the claims stay filled in either way.
        if (result.secondsPastExpiry > skewSeconds) {
            result.problem = Problem::Expired;
            return result;
        }
    }
    result.problem = Problem::None;
    return result;
}

} // namespace Jwt
