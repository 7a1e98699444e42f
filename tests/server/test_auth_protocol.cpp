// The auth endpoints on the wire: both error formats and their codes, the session and its
// access token, refresh-token rotation, sign-out scopes, password changes and token expiry.

#include "server_fixture.h"

#include <QDateTime>

using namespace ServerFixture;

namespace {

// Seventeen ASCII characters, so 17 bytes against the minimum of 12. It is also the default of
// newAccount and thus the password of _account, on which the rows in errors_data for an unchanged
// password and for a correct current password rely.
const QString strongPassword = u"Granite-Slab-2024"_s;

using Headers = QList<QPair<QByteArray, QByteArray>>;

// An empty version means that the header is left out altogether, not sent with an empty value. The
// list is taken by value, so the caller's headers stay unchanged and can be reused for the next
// version.
Headers withVersion(Headers headers, const QByteArray &version)
{
    if (!version.isEmpty())
        headers.append(qMakePair(QByteArray("X-Supabase-Api-Version"), version));
    return headers;
}

// Besides the credentials, the body carries a captcha token of null, which the gateway has to
// accept as no captcha at all. The default base is evaluated at each call; tests with a gateway of
// their own pass its address instead.
Reply signIn(const QString &email, const QString &password, const QUrl &base = TovraTestBackend::url())
{
    return call("POST", u"/auth/v1/token?grant_type=password"_s, keyHeaders(),
        json({ { u"email"_s, email }, { u"password"_s, password },
            { u"gotrue_meta_security"_s, QJsonObject{ { u"captcha_token"_s, QJsonValue::Null } } } }),
        base);
}

// A successful call spends the token it was given, so a caller that wants to go on must take the
// new refresh token from the reply. Sending the old one again is what refreshRotation tests.
Reply refresh(const QString &refreshToken, const QUrl &base = TovraTestBackend::url())
{
    return call("POST", u"/auth/v1/token?grant_type=refresh_token"_s, keyHeaders(),
        json({ { u"refresh_token"_s, refreshToken } }), base);
}

Reply getUser(const QString &accessToken, const QUrl &base = TovraTestBackend::url())
{
    return call("GET", u"/auth/v1/user"_s, keyHeaders(accessToken), {}, base);
}

// A sign-in of the test's own with a strong password; the e-mail is unique per call.
struct Account
{
    // Filled from createUser after the account exists; tests compare it with the user id in
    // replies and with the sub claim of tokens.
    QString id;
    QString email;
    QString password;
};

// The password is not held to the minimum length here: session() creates an account with an
// 8-character one and expects the sign-in to work. The id stays empty until createUser returns it.
Account newAccount(const QString &prefix, const QString &password = strongPassword)
{
    Account account{ {}, uniqueEmail(u"auth-"_s + prefix), password };
    account.id = createUser(account.email, password);
    return account;
}

struct Session
{
    QString accessToken;
    QString refreshToken;
};

// Each call is a new sign-in, so two calls for one account give two separate sessions, as the
// sign-out and password tests need. The status is not looked at: a refused sign-in gives two empty
// strings, which show up in the caller's own checks.
Session sessionOf(const Account &account, const QUrl &base = TovraTestBackend::url())
{
    const QJsonObject session = signIn(account.email, account.password, base).json().toObject();
    return { session.value(u"access_token"_s).toString(), session.value(u"refresh_token"_s).toString() };
}

// Part 0 is the header and part 1 the claims. The signature is not verified here; session() does
// that itself. A missing part or text that is not JSON gives an empty object, so a later
// comparison fails instead of an index running out of range.
QJsonObject jwtPart(const QString &token, int part)
{
    const QByteArray text = token.toLatin1().split('.').value(part);
    return QJsonDocument::fromJson(QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding)).object();
}

} // namespace

// The three accounts are made once and shared by the rows of errors(), which may use them because
// Qt Test runs initTestCase before any data function. Tests that change a password, end sessions
// or ban a user create accounts of their own, so the order of the tests does not matter.
class TestAuthProtocol : public QObject
{
    Q_OBJECT

private:
    Account _account; // signs in; its password never changes
    // Its password is correct and known, so a refusal with the right password can come from
    // nothing but the ban.
    Account _banned;
    Account _unconfirmed;

private slots:
    void initTestCase()
    {
        requireBackend();
        _account = newAccount(u"plain"_s);
        _banned = newAccount(u"banned"_s);
        // The ban is written straight to the database. One day is long enough to outlast the run;
        // a time in the past would leave the account able to sign in.
        sql(u"update auth.users set banned_until = now() + interval '1 day' where id = cast(? as uuid)"_s,
            { _banned.id });
        _unconfirmed = newAccount(u"unconfirmed"_s);
        // Accounts from newAccount can sign in as they are, so this one has to lose its
        // confirmation for the email_not_confirmed row.
        sql(u"update auth.users set email_confirmed_at = null where id = cast(? as uuid)"_s,
            { _unconfirmed.id });
    }

    // Every coded failure, in each error format the version header selects.
    void errors_data()
    {
        // An empty body object means that no request body is sent. The message is compared as a
        // part of the answer's text, so an empty one accepts any text that is not empty. An empty
        // weakReasons demands that the answer has no weak_password object.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("bearer"); // none, key, forged, ended, account
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("weakReasons");

        const QString token = u"/auth/v1/token?grant_type=password"_s;
        const QString invalid = u"Invalid login credentials"_s;
        auto login = [](const QString &email, const QString &password) {
            return QJsonObject{ { u"email"_s, email }, { u"password"_s, password } };
        };
        // An undefined current password leaves the field out of the body, while an empty string is
        // sent as it is. Two rows need that difference to show that both end in
        // current_password_required.
        auto change = [](const QString &password, const QJsonValue &current) {
            QJsonObject body{ { u"password"_s, password } };
            if (!current.isUndefined())
                body.insert(u"current_password"_s, current);
            return body;
        };
        // This row and the next expect the same status, code and text, so the answer does not tell
        // a caller whether the e-mail belongs to an account.
        QTest::newRow("wrong password")
            << QByteArray("POST") << token << u"none"_s << login(_account.email, u"Wrong-Password-99"_s)
            << 400 << u"invalid_credentials"_s << invalid << QStringList();
        QTest::newRow("unknown user")
            << QByteArray("POST") << token << u"none"_s << login(uniqueEmail(u"nobody"_s), strongPassword)
            << 400 << u"invalid_credentials"_s << invalid << QStringList();
        QTest::newRow("e-mail in other letter case still checks the password")
            << QByteArray("POST") << token << u"none"_s
            << login(_account.email.toUpper(), u"Wrong-Password-99"_s) << 400 << u"invalid_credentials"_s
            << invalid << QStringList();
        QTest::newRow("banned with the right password")
            << QByteArray("POST") << token << u"none"_s << login(_banned.email, _banned.password) << 400
            << u"user_banned"_s << u"User is banned"_s << QStringList();
        QTest::newRow("banned with a wrong password: the ban comes first")
            << QByteArray("POST") << token << u"none"_s << login(_banned.email, u"Wrong-Password-99"_s) << 400
            << u"user_banned"_s << u"User is banned"_s << QStringList();
        QTest::newRow("e-mail not confirmed")
            << QByteArray("POST") << token << u"none"_s << login(_unconfirmed.email, _unconfirmed.password)
            << 400 << u"email_not_confirmed"_s << u"Email not confirmed"_s << QStringList();
        // The credentials are right, so the grant type is the sole cause of the refusal. The name
        // of the fault appears in the text, while the code is the general invalid_credentials.
        QTest::newRow("unsupported grant type")
            << QByteArray("POST") << u"/auth/v1/token?grant_type=magic_link"_s << u"none"_s
            << login(_account.email, _account.password) << 400 << u"invalid_credentials"_s
            << u"unsupported_grant_type"_s << QStringList();
        QTest::newRow("unknown refresh token")
            << QByteArray("POST") << u"/auth/v1/token?grant_type=refresh_token"_s << u"none"_s
            << QJsonObject{ { u"refresh_token"_s, u"abcdefghijkl"_s } } << 400 << u"refresh_token_not_found"_s
            << u"Invalid Refresh Token: Refresh Token Not Found"_s << QStringList();
        // A missing token is answered with 401, whereas the rows below, which do send one, get
        // 403.
        QTest::newRow("user without bearer")
            << QByteArray("GET") << u"/auth/v1/user"_s << u"none"_s << QJsonObject() << 401
            << u"no_authorization"_s << QString() << QStringList();
        QTest::newRow("user with the client key as bearer")
            << QByteArray("GET") << u"/auth/v1/user"_s << u"key"_s << QJsonObject() << 403 << u"bad_jwt"_s
            << u"invalid JWT"_s << QStringList();
        QTest::newRow("user with a forged token")
            << QByteArray("GET") << u"/auth/v1/user"_s << u"forged"_s << QJsonObject() << 403 << u"bad_jwt"_s
            << u"invalid JWT"_s << QStringList();
        // The token passes the signature and expiry checks and names a real user, but its session
        // id is a random UUID. The gateway must therefore look the session up and cannot rely on
        // the token alone.
        QTest::newRow("user of a session that no longer exists")
            << QByteArray("GET") << u"/auth/v1/user"_s << u"ended"_s << QJsonObject() << 403
            << u"session_not_found"_s << QString() << QStringList();
        QTest::newRow("sign-out of a session that no longer exists")
            << QByteArray("POST") << u"/auth/v1/logout?scope=local"_s << u"ended"_s << QJsonObject() << 403
            << u"session_not_found"_s << QString() << QStringList();
        // The current password is right, so length alone decides: "Marble-2024" has 6 + 1 + 4 = 11
        // characters, one short of the minimum.
        QTest::newRow("new password of 11 characters is weak")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s
            << change(u"Marble-2024"_s, strongPassword) << 422 << u"weak_password"_s
            << u"at least 12 characters"_s << QStringList{ u"length"_s };
        QTest::newRow("new password equal to the old one")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s
            << change(strongPassword, strongPassword) << 422 << u"same_password"_s
            << u"different from the old password"_s << QStringList();
        // A wrong and a missing current password share status 400 and the same text; the code
        // alone tells them apart, as current_password_invalid here and current_password_required
        // in the next two rows.
        QTest::newRow("wrong current password")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s
            << change(u"Another-Slab-2025"_s, u"Not-The-Password-1"_s) << 400 << u"current_password_invalid"_s
            << u"Current password required"_s << QStringList();
        QTest::newRow("current password missing")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s
            << change(u"Another-Slab-2025"_s, QJsonValue::Undefined) << 400 << u"current_password_required"_s
            << u"Current password required"_s << QStringList();
        QTest::newRow("current password empty")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s
            << change(u"Another-Slab-2025"_s, u""_s) << 400 << u"current_password_required"_s
            << u"Current password required"_s << QStringList();
        // Both passwords are bad here, which fixes the order of the checks: the length rule
        // answers first with 422, and the wrong current password is not reported.
        QTest::newRow("a weak new password is refused before the current one is checked")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s
            << change(u"Marble-2024"_s, u"Not-The-Password-1"_s) << 422 << u"weak_password"_s
            << u"at least 12 characters"_s << QStringList{ u"length"_s };
        QTest::newRow("a weak new password is refused even without a current one")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s
            << change(u"short"_s, QJsonValue::Undefined) << 422 << u"weak_password"_s
            << u"at least 12 characters"_s << QStringList{ u"length"_s };
        // Each of these letters takes two bytes in UTF-8, so 5 letters make 10, below 12. The
        // accepted side of the limit, 6 letters and 12 bytes, is in passwordLengthCountsBytes.
        QTest::newRow("five Arabic letters are 10 bytes: weak")
            << QByteArray("PUT") << u"/auth/v1/user"_s << u"account"_s << change(u"رخامي"_s, strongPassword)
            << 422 << u"weak_password"_s << u"at least 12 characters"_s << QStringList{ u"length"_s };
    }
    // Each row sends its request four times, once per version header, with the same token. A
    // refused request must therefore leave no trace, or the later variants would get another
    // answer.
    void errors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, bearer);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QStringList, weakReasons);

        // The client key goes along in every row, so a refusal concerns the credentials or the
        // body and not a missing key.
        Headers headers{ { "apikey", TovraTestBackend::clientKey().toUtf8() } };
        const QByteArray secret = TovraTestBackend::settings().value(u"jwt_secret"_s).toString().toUtf8();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The claims describe a real user and are valid for another ten minutes, so neither the
        // user nor expiry can be the reason for a refusal. The forged and the ended token share
        // them and differ in the signing secret.
        const QJsonObject claims{ { u"sub"_s, _account.id }, { u"role"_s, u"authenticated"_s },
            { u"aud"_s, u"authenticated"_s }, { u"exp"_s, now + 600 }, { u"iat"_s, now },
            { u"session_id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) } };
        QByteArray token;
        // The "account" case signs in anew for its row, since the password rows need a session
        // that really exists.
        if (bearer == u"key"_s)
            token = TovraTestBackend::clientKey().toUtf8();
        else if (bearer == u"forged"_s)
            token = signToken(claims, "a-secret-that-is-not-the-gateway-secret!");
        else if (bearer == u"ended"_s)
            token = signToken(claims, secret); // well signed, but no such session
        else if (bearer == u"account"_s)
            token = sessionOf(_account).accessToken.toUtf8();
        // The value "none" matches no branch and leaves the token empty, and then no Authorization
        // header is sent at all.
        if (!token.isEmpty())
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token));

        struct Variant
        {
            QByteArray header;
            bool dated;
        };
        // The header is treated as a date and not as an exact name. 2026-03-01 lies after
        // 2024-01-01 and selects the dated format; 2023-06-30 lies before it and gets the initial
        // format, just like no header.
        const QList<Variant> variants{ { {}, false }, { "2024-01-01", true }, { "2026-03-01", true },
            { "2023-06-30", false } };
        for (const Variant &variant : variants) {
            const QByteArray sent = body.isEmpty() ? QByteArray() : json(body);
            const Reply reply = call(method, path, withVersion(headers, variant.header), sent);
            // Added to the failure messages, because the row name alone does not say which of the
            // four variants failed.
            const QByteArray context = "version header '" + variant.header + "': " + reply.body;
            QVERIFY2(reply.status == status, context.constData());
            const QJsonObject answer = reply.json().toObject();
            // The response header carries the code in both formats, so a client can read it
            // without knowing which body it got.
            QCOMPARE(reply.headers.value("x-sb-error-code"), code.toUtf8());
            QString text;
            if (variant.dated) {
                // Format of 2024-01-01: string code, "message", and the version echoed.
                QVERIFY2(answer.value(u"code"_s).isString(), context.constData());
                QCOMPARE(answer.value(u"code"_s).toString(), code);
                QVERIFY2(
                    !answer.contains(u"error_code"_s) && !answer.contains(u"msg"_s), context.constData());
                // The answer names the format actually used, not the date requested: a request
                // with 2026-03-01 also gets 2024-01-01 back.
                QCOMPARE(reply.headers.value("x-supabase-api-version"), QByteArray("2024-01-01"));
                text = answer.value(u"message"_s).toString();
            } else {
                // The initial format: the status as a number, the code in error_code, "msg".
                QVERIFY2(answer.value(u"code"_s).isDouble(), context.constData());
                QCOMPARE(answer.value(u"code"_s).toInt(), status);
                QCOMPARE(answer.value(u"error_code"_s).toString(), code);
                QVERIFY2(!answer.contains(u"message"_s), context.constData());
                QVERIFY2(!reply.headers.contains("x-supabase-api-version"), context.constData());
                text = answer.value(u"msg"_s).toString();
            }
            QVERIFY2(!text.isEmpty() && text.contains(message), context.constData());
            if (weakReasons.isEmpty()) {
                QVERIFY(!answer.contains(u"weak_password"_s));
            } else {
                QStringList reasons;
                // If the weak_password object is missing, the lookup gives an undefined value and
                // then an empty array, so the comparison below fails as it should.
                for (const QJsonValue &reason : answer.value(u"weak_password"_s)[u"reasons"_s].toArray())
                    reasons.append(reason.toString());
                QCOMPARE(reasons, weakReasons);
            }
        }
        // A refused password change leaves the password as it was.
        if (method == "PUT")
            QCOMPARE(signIn(_account.email, _account.password).status, 200);
    }

    // Some token-endpoint faults keep the OAuth format whatever the version header says.
    void refreshWithoutTokenUsesTheOAuthFormat_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("without version header") << QByteArray();
        QTest::newRow("with version header") << QByteArray("2024-01-01");
    }
    // The body is valid JSON but has no refresh_token field. That is a malformed request and is
    // answered with error and error_description; a token that is present but unknown gets the
    // usual coded format, as a row of errors() shows.
    void refreshWithoutTokenUsesTheOAuthFormat()
    {
        QFETCH(QByteArray, version);
        const Reply reply = call(
            "POST", u"/auth/v1/token?grant_type=refresh_token"_s, withVersion(keyHeaders(), version), "{}");
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json()[u"error"_s].toString(), u"invalid_request"_s);
        QVERIFY(!reply.json()[u"error_description"_s].toString().isEmpty());
    }

    // The session JSON and its access token, after a sign-in and after a refresh.
    void session_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("viaRefresh");
        QTest::addColumn<bool>("weak");
        QTest::newRow("sign-in with a strong password") << strongPassword << false << false;
        // Eight characters are under the minimum, yet the sign-in succeeds: the length rule
        // refuses new passwords, while for an existing one it just adds a note to the session.
        QTest::newRow("sign-in with a password under the minimum notes it as weak")
            << u"short-pw"_s << false << true;
        // "Marble-Slab1" has 6 + 1 + 4 + 1 = 12 characters, so the minimum itself still counts as
        // long enough.
        QTest::newRow("password of exactly 12 characters is not weak") << u"Marble-Slab1"_s << false << false;
        QTest::newRow("refresh gives the same shape") << strongPassword << true << false;
    }
    void session()
    {
        QFETCH(QString, password);
        QFETCH(bool, viaRefresh);
        QFETCH(bool, weak);
        const Account account = newAccount(u"session"_s, password);
        Reply reply = signIn(account.email, account.password);
        QCOMPARE(reply.status, 200);
        // Read before a refresh replaces the reply, because the session id of the first token is
        // needed at the end to show that the refresh stayed in the same session.
        const QString firstSession
            = jwtPart(reply.json()[u"access_token"_s].toString(), 1).value(u"session_id"_s).toString();
        if (viaRefresh) {
            reply = refresh(reply.json()[u"refresh_token"_s].toString());
            QCOMPARE(reply.status, 200);
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QJsonObject session = reply.json().toObject();
        const int lifetime = TovraTestBackend::settings().value(u"access_token_lifetime"_s).toInt(3600);

        QCOMPARE(session.value(u"token_type"_s).toString(), u"bearer"_s);
        QCOMPARE(session.value(u"expires_in"_s).toInt(), lifetime);
        // The clock is read after the reply arrived, so the two times can differ a little. If the
        // token was issued at 1000 and now is 1001, a lifetime of 3600 gives 4600 against 4601,
        // well within the 5 seconds allowed.
        QVERIFY(qAbs(session.value(u"expires_at"_s).toInteger() - (now + lifetime)) <= 5);
        QVERIFY(!session.value(u"refresh_token"_s).toString().isEmpty());
        QCOMPARE(session.contains(u"weak_password"_s), weak);
        if (weak)
            QCOMPARE(session.value(u"weak_password"_s)[u"reasons"_s].toArray(), QJsonArray{ u"length"_s });

        const QJsonObject user = session.value(u"user"_s).toObject();
        // The keys must be present even where the value is null or empty; the types and values
        // that matter are checked one by one below.
        for (const QString &key : { u"id"_s, u"aud"_s, u"role"_s, u"email"_s, u"phone"_s, u"app_metadata"_s,
                 u"user_metadata"_s, u"identities"_s, u"created_at"_s, u"updated_at"_s, u"is_anonymous"_s })
            QVERIFY2(user.contains(key), qPrintable(key));
        QCOMPARE(user.value(u"id"_s).toString(), account.id);
        QCOMPARE(user.value(u"email"_s).toString(), account.email);
        QCOMPARE(user.value(u"aud"_s).toString(), u"authenticated"_s);
        // The account was created without a phone number, and the field must still be a string and
        // not null.
        QVERIFY(user.value(u"phone"_s).isString());
        QVERIFY(user.value(u"identities"_s).isArray());
        QVERIFY(QDateTime::fromString(user.value(u"created_at"_s).toString(), Qt::ISODateWithMs).isValid());

        // The access token: HS256, signed with the project's secret, with the claims clients read.
        const QString accessToken = session.value(u"access_token"_s).toString();
        const QList<QByteArray> parts = accessToken.toLatin1().split('.');
        // A failed comparison leaves the test here, so the accesses to parts[1] and parts[2] below
        // stay in range.
        QCOMPARE(parts.size(), 3);
        QCOMPARE(jwtPart(accessToken, 0).value(u"alg"_s).toString(), u"HS256"_s);
        QCOMPARE(jwtPart(accessToken, 0).value(u"typ"_s).toString(), u"JWT"_s);
        const QByteArray secret = TovraTestBackend::settings().value(u"jwt_secret"_s).toString().toUtf8();
        // A JWT signature covers the encoded header and claims with the dot between them, so the
        // HMAC is taken over that text and not over the decoded JSON.
        const QByteArray signature
            = QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret, QCryptographicHash::Sha256);
        QCOMPARE(QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding), signature);
        const QJsonObject claims = jwtPart(accessToken, 1);
        QCOMPARE(claims.value(u"sub"_s).toString(), account.id);
        // The JWT standard also allows an array for the audience, so the type is checked on its
        // own.
        QVERIFY(claims.value(u"aud"_s).isString());
        QCOMPARE(claims.value(u"aud"_s).toString(), u"authenticated"_s);
        QCOMPARE(claims.value(u"role"_s).toString(), u"authenticated"_s);
        QCOMPARE(claims.value(u"email"_s).toString(), account.email);
        QCOMPARE(claims.value(u"iss"_s).toString(), TovraTestBackend::url().toString() + u"/auth/v1"_s);
        // The session JSON and the token must agree to the second. Without the clock tolerance
        // used above, exp minus iat has to be exactly the lifetime, for example 3600.
        QCOMPARE(claims.value(u"exp"_s).toInteger(), session.value(u"expires_at"_s).toInteger());
        QCOMPARE(claims.value(u"exp"_s).toInteger() - claims.value(u"iat"_s).toInteger(), qint64(lifetime));
        QCOMPARE(claims.value(u"aal"_s).toString(), u"aal1"_s);
        // The row that goes through a refresh runs this as well: the renewed token still names the
        // password as the way the user signed in.
        QCOMPARE(claims.value(u"amr"_s)[0][u"method"_s].toString(), u"password"_s);
        // Compared as a JSON value because toBool() would also return false for a missing claim,
        // whereas an undefined value is not equal to false.
        QVERIFY(claims.value(u"is_anonymous"_s) == QJsonValue(false));
        QVERIFY(!QUuid::fromString(claims.value(u"session_id"_s).toString()).isNull());
        // A refresh continues the session it came from.
        QCOMPARE(claims.value(u"session_id"_s).toString(), firstSession);

        // GET /user answers the user object itself, not wrapped.
        const Reply me = getUser(accessToken);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json()[u"id"_s].toString(), account.id);
        QCOMPARE(me.json()[u"email"_s].toString(), account.email);
        QVERIFY(!me.json().toObject().contains(u"user"_s));
    }

    // A spent refresh token is refused, and with it the rest of its session's tokens; inside a
    // reuse window a retry of the same refresh is still served.
    void refreshRotation_data()
    {
        QTest::addColumn<int>("reuseWindow");
        QTest::newRow("no reuse window") << 0;
        QTest::newRow("reuse window of 5 s") << 5;
    }
    // The reuse window is a start option, so each row runs a gateway of its own. The account is
    // created without naming that gateway, yet signs in there, so it must work on the same
    // accounts as the shared backend.
    void refreshRotation()
    {
        QFETCH(int, reuseWindow);
        TovraTestBackend::PrivateGateway gateway(
            { u"--refresh-reuse-window"_s, QString::number(reuseWindow) });
        QVERIFY(gateway.start());
        const Account account = newAccount(u"rotation"_s);
        const Session first = sessionOf(account, gateway.url());
        const Reply rotated = refresh(first.refreshToken, gateway.url());
        QCOMPARE(rotated.status, 200);
        const QString second = rotated.json()[u"refresh_token"_s].toString();
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first.refreshToken);

        // The first token was spent by the rotation just above. Sent at once, this second use
        // falls inside a 5-second window and outside one of 0.
        const Reply again = refresh(first.refreshToken, gateway.url());
        if (reuseWindow == 0) {
            QCOMPARE(again.status, 400);
            QCOMPARE(again.json()[u"error_code"_s].toString(), u"refresh_token_already_used"_s);
            QCOMPARE(again.json()[u"msg"_s].toString(), u"Invalid Refresh Token: Already Used"_s);
            // The reuse looks like a leak: the token handed out by the rotation is spent too.
            const Reply child = refresh(second, gateway.url());
            QCOMPARE(child.status, 400);
            QCOMPARE(child.json()[u"error_code"_s].toString(), u"refresh_token_already_used"_s);
        } else {
            QCOMPARE(again.status, 200);
            // The retry may hand out any usable token except the spent one; whether it equals the
            // token from the first rotation is left open.
            const QString retried = again.json()[u"refresh_token"_s].toString();
            QVERIFY(!retried.isEmpty() && retried != first.refreshToken);
            // Unlike the case without a window, the retry must not end the session, so the token
            // from the first rotation still works.
            QCOMPARE(refresh(second, gateway.url()).status, 200);
            // Past the window the spent token is refused.
            QTest::qWait((reuseWindow + 2) * 1000);
            // With a window of 5 the wait was 7 seconds, counted from a moment after the token was
            // spent, so the window has surely closed.
            const Reply late = refresh(first.refreshToken, gateway.url());
            QCOMPARE(late.status, 400);
            QCOMPARE(late.json()[u"error_code"_s].toString(), u"refresh_token_already_used"_s);
        }
    }

    // Two sessions of one account; the first signs out with a scope.
    void logoutScopes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("callerSurvives");
        QTest::addColumn<bool>("otherSurvives");
        QTest::newRow("local ends only the calling session") << u"?scope=local"_s << false << true;
        QTest::newRow("global ends every session") << u"?scope=global"_s << false << false;
        QTest::newRow("no scope means global") << QString() << false << false;
        QTest::newRow("others keeps the calling session") << u"?scope=others"_s << true << false;
    }
    // Both sessions belong to one account, and a third belongs to someone else. After a single
    // sign-out by the caller, each is probed with its access token and with its refresh token.
    void logoutScopes()
    {
        QFETCH(QString, query);
        QFETCH(bool, callerSurvives);
        QFETCH(bool, otherSurvives);
        const Account account = newAccount(u"logout"_s);
        const Session caller = sessionOf(account);
        const Session other = sessionOf(account);
        const Account bystander = newAccount(u"bystander"_s);
        const Session unrelated = sessionOf(bystander);

        const Reply reply = call("POST", u"/auth/v1/logout"_s + query, keyHeaders(caller.accessToken), "{}");
        QCOMPARE(reply.status, 204);
        QVERIFY(reply.body.isEmpty());

        // The access token is tried first because a successful refresh spends the refresh token,
        // so each session can be checked once. An ended session answers refresh_token_not_found
        // and not already_used. A failed comparison leaves just the lambda but still marks the
        // test as failed, so the other sessions are checked too.
        auto check = [](const Session &session, bool survives) {
            const Reply user = getUser(session.accessToken);
            QCOMPARE(user.status, survives ? 200 : 403);
            if (!survives)
                QCOMPARE(user.json()[u"error_code"_s].toString(), u"session_not_found"_s);
            const Reply renewed = refresh(session.refreshToken);
            QCOMPARE(renewed.status, survives ? 200 : 400);
            if (!survives)
                QCOMPARE(renewed.json()[u"error_code"_s].toString(), u"refresh_token_not_found"_s);
        };
        check(caller, callerSurvives);
        check(other, otherSurvives);
        check(unrelated, true); // another account's session is never touched
    }

    // A password change keeps the calling session and ends the account's others.
    void passwordChange()
    {
        const Account account = newAccount(u"change"_s);
        const Session caller = sessionOf(account);
        const Session other = sessionOf(account);
        const QString newPassword = u"Basalt-Block-12"_s;
        const Reply reply = call("PUT", u"/auth/v1/user"_s, keyHeaders(caller.accessToken),
            json({ { u"password"_s, newPassword }, { u"current_password"_s, account.password } }));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json()[u"id"_s].toString(), account.id);
        QVERIFY(!reply.json().toObject().contains(u"access_token"_s)); // no new tokens

        // The same access token goes on working after the change, which is why the reply needs no
        // new tokens.
        QCOMPARE(getUser(caller.accessToken).status, 200);
        const Reply ended = getUser(other.accessToken);
        QCOMPARE(ended.status, 403);
        QCOMPARE(ended.json()[u"error_code"_s].toString(), u"session_not_found"_s);
        QCOMPARE(refresh(other.refreshToken).status, 400);
        // Done after the access token was checked, since this call spends the caller's refresh
        // token.
        QCOMPARE(refresh(caller.refreshToken).status, 200);

        QCOMPARE(signIn(account.email, newPassword).status, 200);
        const Reply old = signIn(account.email, account.password);
        QCOMPARE(old.status, 400);
        QCOMPARE(old.json()[u"error_code"_s].toString(), u"invalid_credentials"_s);
    }

    // The policy measures UTF-8 bytes like the hosted service: six Arabic letters are twelve.
    void passwordLengthCountsBytes()
    {
        const Account account = newAccount(u"bytes"_s);
        const Session caller = sessionOf(account);
        // Counted as letters this password would have 6 and be refused; counted as bytes it
        // reaches the minimum of 12 exactly.
        const QString arabic = u"رخامة"_s + u"ص"_s; // six letters, twelve bytes
        const Reply reply = call("PUT", u"/auth/v1/user"_s, keyHeaders(caller.accessToken),
            json({ { u"password"_s, arabic }, { u"current_password"_s, account.password } }));
        QVERIFY2(reply.status == 200, reply.body.constData());
        QCOMPARE(signIn(account.email, arabic).status, 200);
        // The sign-in has to measure bytes too: if it counted letters, the password just accepted
        // would be noted as weak.
        QVERIFY(!signIn(account.email, arabic).json().toObject().contains(u"weak_password"_s));
    }

    // With "secure password change" on, a session signed in more than a day ago must
    // reauthenticate; a fresh one changes the password as usual.
    void reauthentication_data()
    {
        QTest::addColumn<int>("sessionAgeHours");
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Ages of 23 and 25 hours lie on either side of the one-day limit. A nonce that was not
        // issued is a different fault from a missing one, so it has its own code and status 422
        // instead of 400.
        QTest::newRow("fresh session") << 0 << QString() << 200 << QString();
        QTest::newRow("session of 23 hours") << 23 << QString() << 200 << QString();
        QTest::newRow("session of 25 hours") << 25 << QString() << 400 << u"reauthentication_needed"_s;
        QTest::newRow("session of 25 hours with a nonce never sent")
            << 25 << u"123456"_s << 422 << u"reauthentication_not_valid"_s;
    }
    void reauthentication()
    {
        QFETCH(int, sessionAgeHours);
        QFETCH(QString, nonce);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The rule is off unless this option is given, as passwordChange, which runs on the shared
        // backend, sends no nonce.
        TovraTestBackend::PrivateGateway gateway({ u"--require-reauthentication"_s });
        QVERIFY(gateway.start());
        const Account account = newAccount(u"reauth"_s);
        const Session caller = sessionOf(account, gateway.url());
        const QString sessionId = jwtPart(caller.accessToken, 1).value(u"session_id"_s).toString();
        // The session is made older in the database instead of waiting. The token keeps its own
        // times and stays valid, so the age must be taken from the session's created_at and not
        // from the token.
        sql(u"update auth.sessions set created_at = now() - make_interval(hours => ?) where id = cast(? as uuid)"_s,
            { sessionAgeHours, sessionId });

        // The new password is long enough and the current one is right, so the age of the session
        // and the nonce alone decide the result.
        QJsonObject body{ { u"password"_s, u"Basalt-Block-12"_s },
            { u"current_password"_s, account.password } };
        if (!nonce.isEmpty())
            body.insert(u"nonce"_s, nonce);
        // The dated format is requested because it puts the string code into the field "code"; in
        // the initial format that field holds the status number.
        const Reply reply = call("PUT", u"/auth/v1/user"_s,
            withVersion(keyHeaders(caller.accessToken), "2024-01-01"), json(body), gateway.url());
        QVERIFY2(reply.status == status, reply.body.constData());
        // An empty code marks the rows in which the change goes through; in the others the old
        // password must still sign in.
        if (!code.isEmpty()) {
            QCOMPARE(reply.code(), code);
            QCOMPARE(signIn(account.email, account.password).status, 200); // unchanged
        }
    }

    // A user banned after signing in loses the Bearer endpoints and the refresh.
    void banAfterSignIn()
    {
        // The tokens are issued before the ban, so they are well formed and unexpired. The
        // refusals below show that the ban is looked up at each request and not just at sign-in.
        // The Bearer endpoint answers 403, the refresh 400, both with user_banned.
        const Account account = newAccount(u"laterban"_s);
        const Session session = sessionOf(account);
        sql(u"update auth.users set banned_until = now() + interval '1 hour' where id = cast(? as uuid)"_s,
            { account.id });
        const Reply user = getUser(session.accessToken);
        QCOMPARE(user.status, 403);
        QCOMPARE(user.json()[u"error_code"_s].toString(), u"user_banned"_s);
        const Reply renewed = refresh(session.refreshToken);
        QCOMPARE(renewed.status, 400);
        QCOMPARE(renewed.json()[u"error_code"_s].toString(), u"user_banned"_s);
        QCOMPARE(renewed.json()[u"msg"_s].toString(), u"Invalid Refresh Token: User Banned"_s);
    }

    // One token that expires after 2 s, shown to gateways with and without clock skew: auth
    // allows no skew, REST allows the configured one.
    void expiredAccessToken_data()
    {
        QTest::addColumn<int>("skew");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QString rest = u"/rest/v1/tovra_access_roles?select=role"_s;
        QTest::newRow("auth user, no skew: bad_jwt") << 0 << u"/auth/v1/user"_s << 403 << u"bad_jwt"_s;
        QTest::newRow("auth user, 30 s skew still refuses: bad_jwt")
            << 30 << u"/auth/v1/user"_s << 403 << u"bad_jwt"_s;
        QTest::newRow("REST, no skew: PGRST303") << 0 << rest << 401 << u"PGRST303"_s;
        // The token is about two seconds past its expiry when it is shown, well inside 30 seconds,
        // so REST treats it as valid.
        QTest::newRow("REST within a 30 s skew accepts it") << 30 << rest << 200 << QString();
    }
    void expiredAccessToken()
    {
        QFETCH(int, skew);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The lifetime is set at the gateway that issues the token, so the sign-in below must go
        // to this one. The first request then has to follow within the 2 seconds.
        TovraTestBackend::PrivateGateway gateway(
            { u"--access-token-lifetime"_s, u"2"_s, u"--jwt-skew"_s, QString::number(skew) });
        QVERIFY(gateway.start());
        const Account account = newAccount(u"expiry"_s);
        const Reply signedIn = signIn(account.email, account.password, gateway.url());
        QCOMPARE(signedIn.status, 200);
        QCOMPARE(signedIn.json()[u"expires_in"_s].toInt(), 2);
        const QString accessToken = signedIn.json()[u"access_token"_s].toString();
        // Accepted everywhere while fresh.
        QCOMPARE(call("GET", path, keyHeaders(accessToken), {}, gateway.url()).status, 200);
        const qint64 exp = jwtPart(accessToken, 1).value(u"exp"_s).toInteger();
        // The loop ends at exp + 2 at the earliest. With exp = 1002 it runs until the clock shows
        // 1004, which is clearly expired without skew and still far from the 30 seconds allowed in
        // the other rows.
        while (QDateTime::currentSecsSinceEpoch() <= exp + 1)
            QTest::qWait(200);
        const Reply reply = call("GET", path, keyHeaders(accessToken), {}, gateway.url());
        QVERIFY2(reply.status == status, reply.body.constData());
        // No version header was sent, so auth answers in the initial format with error_code, while
        // REST errors carry their code differently. The accepted REST row has no code and is
        // settled by its status.
        if (path.startsWith(u"/auth/"_s))
            QCOMPARE(reply.json()[u"error_code"_s].toString(), code);
        else if (!code.isEmpty())
            QCOMPARE(reply.code(), code);
    }
};

// The guiless main sets up a QCoreApplication, which is enough for the event loop and needs no
// display. The moc file is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAuthProtocol)
#include "test_auth_protocol.moc"
