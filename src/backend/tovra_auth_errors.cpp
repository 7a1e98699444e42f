#include "tovra_auth_errors.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

static bool apiVersionAtLeast2024(const QByteArray &header)
{
    const QDate date = QDate::fromString(QString::fromLatin1(header.trimmed()), Qt::ISODate);
    return date.isValid() && date >= QDate(2024, 1, 1);
}

static QString messageOf(const QJsonObject &body, const QByteArray &raw, int status)
{
    for (const auto &key : { u"msg"_s, u"message"_s, u"error_description"_s, u"error"_s }) {
        if (body.value(key).isString())
            return body.value(key).toString();
    }
    return tovraAnswerText(QString::fromUtf8(raw), status);
}

AuthError tovraAuthError(const TovraHttpResponse &response)
{
    if (!response.answered)
        return AuthError(response.transportError, {}, 0, true);
    // Neither a failing service nor a page that is not its JSON (a proxy's or gateway's error
    // page, a garbled body) is a refusal by the authentication service; both count as if no
    // answer had come. Their bodies are never the message, so no page text reaches a screen.
    if (response.status >= 500)
        return AuthError(
            u"The authentication service failed (HTTP %1)"_s.arg(response.status), {}, response.status, true);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return AuthError(
            u"An answer that is not the authentication service's (HTTP %1)"_s.arg(response.status), {},
            response.status, true);
    }
    const QJsonObject body = document.object();

    QString code;
    if (apiVersionAtLeast2024(response.header("X-Supabase-Api-Version")) && body.value(u"code"_s).isString())
        code = body.value(u"code"_s).toString();
    else if (body.value(u"error_code"_s).isString())
        code = body.value(u"error_code"_s).toString();

    if (code.isEmpty()) {
        const QJsonArray reasons = body.value(u"weak_password"_s).toObject().value(u"reasons"_s).toArray();
        const bool allTexts
            = std::all_of(reasons.begin(), reasons.end(), [](const QJsonValue &v) { return v.isString(); });
        if (!reasons.isEmpty() && allTexts)
            code = u"weak_password"_s;
    }
    if (code.isEmpty())
        code = QString::fromUtf8(response.header("x-sb-error-code"));
    if (code.isEmpty() && response.status == 429)
        code = u"over_request_rate_limit"_s;

    return AuthError(messageOf(body, response.body, response.status), code, response.status);
}
