#pragma once

#include <QByteArray>
#include <QJsonObject>

// HS256 tokens, the legacy shared-secret form hosted projects still issue.
namespace Jwt {

enum class Failure { None, Malformed, BadSignature };

QByteArray sign(const QJsonObject &claims, const QByteArray &secret);
// Checks form and signature only; expiry is judged by each service with its own skew.
QJsonObject verify(const QByteArray &token, const QByteArray &secret, Failure *failure);

} // namespace Jwt

namespace Jwt {

enum class Problem { None, Malformed, BadSignature, Expired };

struct Inspection
{
    Problem problem = Problem::Malformed;
    QJsonObject claims;
    qint64 secondsPastExpiry = 0;
};

// Verifies a token and its "exp" with a tolerance of skewSeconds. A token without "exp" never expires.
Inspection inspect(const QByteArray &token, const QByteArray &secret, int skewSeconds);

} // namespace Jwt
