/*
 * Sends HTTP requests as a test writes them, waits for the answers and reads them as JSON, while
 * rows are prepared by SQL that does not pass through the gateway. A request runs from send()
 * through makeRequest() to one shared network manager, and finish() turns the answer into a plain
 * Reply value; call() joins the two. Access tokens come from a real sign-in or from signToken()
 * and reach a request through keyHeaders(). The manager and the demo accounts' tokens last as long
 * as the process. requireBackend() belongs before the other calls, which need a running backend.
 */
#pragma once

// Shared helpers of the server tests: plain HTTP calls against a gateway, sign-ins of the demo
// accounts, and an administrator connection for creating each test's own rows.

#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace ServerFixture {

struct Reply
{
    // Stays 0 when no HTTP status arrived, as with a refused connection.
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QJsonValue json() const
    {
        // QJsonDocument parses only an object or array at the top level, so the brackets let a
        // bare value through: the body true is parsed as [true] and comes back as true. An empty
        // or malformed body gives a null value.
        const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']');
        return document.array().isEmpty() ? QJsonValue() : document.array().first();
    }
    // Going through QVariant keeps a numeric code as well: 400 becomes "400", where
    // QJsonValue::toString() would give an empty string. A body that is no object gives an empty
    // code.
    QString code() const { return json().toObject().value(u"code"_s).toVariant().toString(); }
};

inline QNetworkAccessManager &network()
{
    static QNetworkAccessManager manager;
    return manager;
}

inline QNetworkRequest makeRequest(
    const QString &pathAndQuery, const QList<QPair<QByteArray, QByteArray>> &headers, const QUrl &base)
{
    // The query goes out exactly as written: tests choose its encoding.
    QNetworkRequest request(QUrl(base.toString() + pathAndQuery, QUrl::StrictMode));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// Blocks in a local event loop until the reply ends or 30 seconds pass, then copies out what has
// arrived. It takes over the reply, which the caller must not use afterwards.
inline Reply finish(QNetworkReply *reply)
{
    // A reply that ended earlier will not emit finished again, so waiting for it would last the
    // full 30 seconds.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return result;
}

// Returns without waiting, so a test can have several requests under way; hand the replies to
// finish(), which also frees them.
inline QNetworkReply *send(const QByteArray &method, const QString &pathAndQuery,
    QList<QPair<QByteArray, QByteArray>> headers = {}, const QByteArray &body = {},
    const QUrl &base = TovraTestBackend::url())
{
    // Added last, so with a body it replaces a Content-Type the caller passed; without a body none
    // is added.
    if (!body.isEmpty())
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return network().sendCustomRequest(makeRequest(pathAndQuery, headers, base), method, body);
}

inline Reply call(const QByteArray &method, const QString &pathAndQuery,
    QList<QPair<QByteArray, QByteArray>> headers = {}, const QByteArray &body = {},
    const QUrl &base = TovraTestBackend::url())
{
    return finish(send(method, pathAndQuery, std::move(headers), body, base));
}

// Without an access token the client key also serves as the bearer, which makes the request an
// anonymous one.
inline QList<QPair<QByteArray, QByteArray>> keyHeaders(const QString &accessToken = {})
{
    QList<QPair<QByteArray, QByteArray>> headers{ { "apikey", TovraTestBackend::clientKey().toUtf8() } };
    headers.append(qMakePair(QByteArray("Authorization"),
        QByteArray(
            "Bearer " + (accessToken.isEmpty() ? TovraTestBackend::clientKey() : accessToken).toUtf8())));
    return headers;
}

// Any status but 200 gives an empty object, so a refused sign-in shows as an empty access_token.
inline QJsonObject signInWith(
    const QString &email, const QString &password, const QUrl &base = TovraTestBackend::url())
{
    const Reply reply = call("POST", u"/auth/v1/token?grant_type=password"_s, keyHeaders(),
        QJsonDocument(QJsonObject{ { u"email"_s, email }, { u"password"_s, password } }).toJson(), base);
    return reply.status == 200 ? reply.json().toObject() : QJsonObject();
}

// Access token of a demo account, signed in once per test process.
inline QString token(const QString &account)
{
    static QHash<QString, QString> tokens;
    if (!tokens.contains(account))
        tokens.insert(account,
            signInWith(TovraTestBackend::demoEmail(account), TovraTestBackend::demoPassword(account))
                .value(u"access_token"_s)
                .toString());
    return tokens.value(account);
}

// The claims an access token carries, as the REST service sets them for a request
// (request.jwt.claims).
inline QJsonObject claimsOf(const QString &accessToken)
{
    // The payload is the middle of the three dot-separated parts. The signature is not checked,
    // and text without a second part gives an empty object.
    const QByteArray payload = accessToken.toLatin1().split('.').value(1);
    return QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding)).object();
}

// Runs one statement as administrator and gives the first column of the first row.
inline QVariant sql(const QString &statement, const QVariantList &values = {})
{
    const QVariantList row = TovraTestAccounts::queryRow(statement, values);
    return row.isEmpty() ? QVariant() : row.first();
}

inline QString uniqueEmail(const QString &prefix)
{
    // Id128 text has no braces or hyphens, so the 12 characters are hexadecimal digits, enough to
    // keep repeated runs from colliding.
    return prefix + u"-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12) + u"@test.tovra.local"_s;
}

// A login account of the test's own, with these roles.
inline QString createUser(const QString &email, const QString &password, const QStringList &roles = {})
{
    return TovraTestAccounts::createAccountWithEmail(email, password, roles).id;
}

inline QString createPerson(const QString &wageType, const QVariant &homeEntity = QVariant())
{
    // An absent home entity is bound as a null of string type, which the cast turns into a null
    // uuid.
    return sql(
        u"insert into public.tovra_people (person_code, full_name, short_name, wage_type, home_entity_id) "
        u"values ('T-' || gen_random_uuid(), 'شخص للاختبار', 'اختبار', ?, cast(? as uuid)) returning id::text"_s,
        { wageType, homeEntity.isNull() ? QVariant(QMetaType::fromType<QString>()) : homeEntity })
        .toString();
}

inline void link(const QString &userId, const QString &personId, bool active)
{
    sql(u"insert into public.tovra_user_links (user_id, person_id, is_active) values (cast(? as uuid), cast(? as uuid), ?)"_s,
        { userId, personId, active });
}

// An HS256 token made independently of the gateway, to forge and expire tokens at will.
inline QByteArray signToken(const QJsonObject &claims, const QByteArray &secret)
{
    // JWT parts use the URL-safe alphabet without '=' padding.
    constexpr auto encoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray input = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(encoding) + '.'
        + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(encoding);
    // The signature covers exactly the encoded header, dot and payload sent. The claims go in
    // unchecked, so a past or missing exp is signed as given.
    return input + '.'
        + QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256).toBase64(encoding);
}

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Demo rows the tests read but never change.
inline const QString factoryOne = u"e0000000-0000-4000-8000-000000000001"_s;
inline const QString factoryTwo = u"e0000000-0000-4000-8000-000000000002"_s;
inline const QString warehouse = u"e0000000-0000-4000-8000-000000000003"_s;
inline const QString projectOne
    = u"b0000000-0000-4000-8000-000000000001"_s; // in the project supervisor's scope
inline const QString projectThree = u"b0000000-0000-4000-8000-000000000003"_s; // outside it

inline void requireBackend()
{
    // QFAIL returns from this function only, so the caller runs on; when called from
    // initTestCase(), the recorded failure keeps Qt Test from running the test functions.
    if (!TovraTestBackend::available())
        QFAIL("the local backend is not running: start it with scripts/backend start (scripts/test does)");
}

} // namespace ServerFixture
