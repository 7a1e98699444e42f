// The auth service's mailed codes and admin API on the wire, as the hosted service answers
// them: a password recovery asked for a known or an unknown address, the code that opens a
// session, the password chosen through it, and the admin routes only the service role reaches.

#include "server_fixture.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace ServerFixture;

namespace {

// The two must differ: after a change, the tests tell which one holds by signing in with each.
const QString oldPassword = u"Limestone-Old-Pass-1"_s;
const QString newPassword = u"Limestone-New-Pass-2"_s;

// Asks with the publishable key alone, as someone who cannot sign in would. The address goes out
// exactly as given, so a test can send odd spacing or case.
Reply recover(const QString &email)
{
    return call("POST", u"/auth/v1/recover"_s, keyHeaders(), json({ { u"email"_s, email } }));
}

// Trades a mailed code for a session. On success the reply carries its access token.
Reply verify(const QString &type, const QString &email, const QString &code)
{
    return call("POST", u"/auth/v1/verify"_s, keyHeaders(),
        json({ { u"type"_s, type }, { u"email"_s, email }, { u"token"_s, code } }));
}

// The project's service role key, made the way the hosted project's legacy key is.
QString serviceKey()
{
    // Signed with the backend's own secret and valid for ten minutes. A new key is made at each
    // call, so a long run does not outlive it.
    const QByteArray secret = TovraTestBackend::settings().value(u"jwt_secret"_s).toString().toUtf8();
    return QString::fromLatin1(signToken({ { u"role"_s, u"service_role"_s }, { u"iss"_s, u"supabase"_s },
                                             { u"exp"_s, QDateTime::currentSecsSinceEpoch() + 600 } },
        secret));
}

// The apikey is the service key whatever the bearer is. The test of refused callers builds its own
// headers, since there the apikey must be the publishable one.
QList<QPair<QByteArray, QByteArray>> adminHeaders(const QString &bearer)
{
    return { { "apikey", serviceKey().toUtf8() }, { "Authorization", "Bearer " + bearer.toUtf8() } };
}

} // namespace

// Each test that changes an account makes a new one under a unique address, so its mail count
// starts at zero and the pause between mails in one test cannot hold up another. Requests go over
// HTTP as a client's would, and the mailed codes are read from the test backend. SQL is used to
// check what was stored, and to set the times a test cannot wait for.
class TestAuthCodes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireBackend(); }

    // A known address and an unknown one get the same answer; only the known one gets mail.
    void recoveryAnswersAlike()
    {
        const QString known = uniqueEmail(u"recover-known"_s);
        createUser(known, oldPassword, { u"viewer"_s });
        const QString unknown = uniqueEmail(u"recover-unknown"_s);
        // The address goes out in capitals with spaces before it, while the mail is looked up
        // under its first spelling. The service therefore has to tidy the address before it
        // searches.
        const Reply forKnown = recover(u"  "_s + known.toUpper());
        const Reply forUnknown = recover(unknown);
        QCOMPARE(forKnown.status, 200);
        QCOMPARE(forUnknown.status, forKnown.status);
        // The bodies must match byte for byte, since a difference would tell the caller which
        // address has an account.
        QCOMPARE(forUnknown.body, forKnown.body);
        QCOMPARE(TovraTestBackend::mailTo(known).size(), 1);
        QVERIFY(TovraTestBackend::mailTo(unknown).isEmpty());
        // The code is handled as text throughout, so one that begins with a zero keeps its six
        // digits.
        QVERIFY(QRegularExpression(u"^\\d{6}$"_s).match(TovraTestBackend::newestCode(known)).hasMatch());

        // A second request within the pause is the mail rate limit, and sends nothing.
        const Reply again = recover(known);
        QCOMPARE(again.status, 429);
        QCOMPARE(again.json()[u"error_code"_s].toString(), u"over_email_send_rate_limit"_s);
        QCOMPARE(TovraTestBackend::mailTo(known).size(), 1);
        // A malformed address may get an answer of its own, as that says nothing about who has an
        // account.
        QCOMPARE(recover(u"not an address"_s).status, 400);
    }

    // The code opens a session signed in by "otp", which may set a password without the current
    // one; a password sign-in's session may not.
    void recoveryCodeSetsTheNewPassword()
    {
        const QString email = uniqueEmail(u"recover-sets"_s);
        createUser(email, oldPassword, { u"viewer"_s });
        QCOMPARE(recover(email).status, 200);
        const QString code = TovraTestBackend::newestCode(email);

        const Reply opened = verify(u"recovery"_s, email, code);
        QVERIFY2(opened.status == 200, opened.body.constData());
        const QString access = opened.json()[u"access_token"_s].toString();
        // The claims are read from the token's second part without checking the signature, which
        // is enough to see how the session was opened.
        const QJsonObject claims = QJsonDocument::fromJson(
            QByteArray::fromBase64(access.section(u'.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding))
                                       .object();
        QCOMPARE(claims[u"amr"_s][0][u"method"_s].toString(), u"otp"_s);
        // A code works once. This has to follow the successful use above, which is what spends it.
        QCOMPARE(verify(u"recovery"_s, email, code).status, 403);

        const Reply set
            = call("PUT", u"/auth/v1/user"_s, keyHeaders(access), json({ { u"password"_s, newPassword } }));
        QVERIFY2(set.status == 200, set.body.constData());
        // signInWith() gives an empty object when the sign-in is refused.
        QVERIFY(signInWith(email, oldPassword).isEmpty());
        const QJsonObject signedIn = signInWith(email, newPassword);
        QVERIFY(!signedIn.isEmpty());

        // The rule depends on the backend's settings and is taken as on when the setting is
        // missing. Where it is off, the last check is left out.
        const bool requireCurrent
            = TovraTestBackend::settings().value(u"require_current_password"_s).toBool(true);
        if (requireCurrent) {
            // The token is now the password sign-in's and not the recovery's, and the request
            // leaves out the current password.
            const Reply withoutCurrent = call("PUT", u"/auth/v1/user"_s,
                keyHeaders(signedIn[u"access_token"_s].toString()), json({ { u"password"_s, oldPassword } }));
            QCOMPARE(withoutCurrent.status, 400);
            QCOMPARE(withoutCurrent.json()[u"error_code"_s].toString(), u"current_password_required"_s);
        }
    }

    // A disabled account is sent no code and may not use one.
    void bannedAccount()
    {
        const QString email = uniqueEmail(u"recover-banned"_s);
        const QString id = createUser(email, oldPassword, { u"viewer"_s });
        QCOMPARE(recover(email).status, 200);
        // The code has to be mailed before the ban is set, because a banned account is sent none.
        const QString code = TovraTestBackend::newestCode(email);
        sql(u"update auth.users set banned_until = now() + interval '1 day' where id = cast(? as uuid)"_s,
            { id });
        const Reply used = verify(u"recovery"_s, email, code);
        QCOMPARE(used.status, 403);
        QCOMPARE(used.json()[u"error_code"_s].toString(), u"user_banned"_s);
        // The last mail is moved an hour back, past the pause. Otherwise the next request would
        // meet the rate limit and answer 429, and the missing mail would prove nothing about the
        // ban.
        sql(u"update auth.users set recovery_sent_at = now() - interval '1 hour' where id = cast(? as uuid)"_s,
            { id });
        // The answer is the same 200 that an unknown address gets. The one mail counted below is
        // the one sent before the ban.
        QCOMPARE(recover(email).status, 200);
        QCOMPARE(TovraTestBackend::mailTo(email).size(), 1);
    }

    void adminRoutesNeedTheServiceRole_data()
    {
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // An owner in the application is still an ordinary signed-in user to the auth service.
        QTest::newRow("a signed-in owner") << token(u"owner"_s) << 403 << u"not_admin"_s;
        QTest::newRow("the publishable key") << TovraTestBackend::clientKey() << 403 << u"bad_jwt"_s;
        // A missing bearer is 401, while one that is present but not entitled is 403.
        QTest::newRow("no bearer") << QString() << 401 << u"no_authorization"_s;
    }
    void adminRoutesNeedTheServiceRole()
    {
        QFETCH(QString, bearer);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The apikey is the same in each row, so the bearer alone decides the answer.
        QList<QPair<QByteArray, QByteArray>> headers{ { "apikey", TovraTestBackend::clientKey().toUtf8() } };
        if (!bearer.isEmpty())
            headers.append({ "Authorization", "Bearer " + bearer.toUtf8() });
        // One list, one creating and one changing route, so that reads and writes are refused
        // alike.
        for (const auto &[method, path] : QList<QPair<QByteArray, QString>>{
                 { "GET", u"/auth/v1/admin/users"_s }, { "POST", u"/auth/v1/invite"_s },
                 { "PUT", u"/auth/v1/admin/users/a0000000-0000-4000-8000-000000000006"_s } }) {
            const Reply refused
                = call(method, path, headers, json({ { u"email"_s, uniqueEmail(u"admin"_s) } }));
            QVERIFY2(refused.status == status, qPrintable(path + u' ' + QString::fromUtf8(refused.body)));
            QCOMPARE(refused.json()[u"error_code"_s].toString(), code);
        }
        QCOMPARE(
            sql(u"select banned_until is null from auth.users where id = 'a0000000-0000-4000-8000-000000000006'"_s)
                .toBool(),
            true);
    }

    // The list's paging headers as the official client reads them, newest account first.
    void adminListPages()
    {
        // Page one must be full and have a page after it, so the database needs at least four
        // accounts.
        const Reply first
            = call("GET", u"/auth/v1/admin/users?page=1&per_page=3"_s, adminHeaders(serviceKey()));
        QCOMPARE(first.status, 200);
        const QJsonArray users = first.json()[u"users"_s].toArray();
        QCOMPARE(users.size(), 3);
        const qint64 total = first.headers.value("x-total-count").toLongLong();
        // The header counts all accounts, not those on the page. An account added between the two
        // reads would break the match.
        QCOMPARE(total, sql(u"select count(*) from auth.users"_s).toLongLong());
        QVERIFY2(first.headers.value("link").contains("page=2&per_page=3>; rel=\"next\""),
            first.headers.value("link").constData());
        // Times written in one ISO format sort as text in the order of time. Equal times are
        // allowed.
        QVERIFY(users[0][u"created_at"_s].toString() >= users[2][u"created_at"_s].toString());

        // Rounds up to the number of the last page: 7 accounts give (7 + 2) / 3 = 3, and 6 give 8
        // / 3 = 2.
        const qint64 last = (total + 2) / 3;
        const Reply end
            = call("GET", u"/auth/v1/admin/users?page=%1&per_page=3"_s.arg(last), adminHeaders(serviceKey()));
        QVERIFY(!end.headers.value("link").contains("rel=\"next\""));
        // Pages count from 1, so 0 is an error and not another name for the first page.
        QCOMPARE(call("GET", u"/auth/v1/admin/users?page=0"_s, adminHeaders(serviceKey())).status, 400);
    }

    void adminBanDuration_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("banned");
        // 876000 hours are 36500 days, about a hundred years.
        QTest::newRow("hours") << u"876000h"_s << 200 << true;
        QTest::newRow("hours and minutes") << u"1h30m"_s << 200 << true;
        QTest::newRow("none lifts it") << u"none"_s << 200 << false;
        // For a refused duration the last column is false because nothing may be stored.
        QTest::newRow("no unit") << u"100"_s << 400 << false;
        QTest::newRow("unknown unit") << u"3d"_s << 400 << false;
    }
    void adminBanDuration()
    {
        QFETCH(QString, duration);
        QFETCH(int, status);
        QFETCH(bool, banned);
        // Each row bans a new account, so no ban is left over from the row before.
        const QString id = createUser(uniqueEmail(u"ban"_s), oldPassword, { u"viewer"_s });
        const Reply reply = call("PUT", u"/auth/v1/admin/users/"_s + id, adminHeaders(serviceKey()),
            json({ { u"ban_duration"_s, duration } }));
        QVERIFY2(reply.status == status, reply.body.constData());
        // An account never banned has null here, which coalesce turns into false. A time already
        // past counts as not banned too.
        QCOMPARE(
            sql(u"select coalesce(banned_until > now(), false) from auth.users where id = cast(? as uuid)"_s,
                { id })
                .toBool(),
            banned);
    }
};

QTEST_GUILESS_MAIN(TestAuthCodes)
#include "test_auth_codes.moc"
