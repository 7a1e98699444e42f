/*
 * Drives the authentication side of the client against a running local backend, and checks
 * separately how a raw HTTP answer becomes an AuthError. The live tests create an account, sign in
 * through a TovraTestClient, and then look at the current session, the text kept in preferences
 * and the recorded events. Another device or a restart is played by a further TovraTestClient
 * whose preferences are filled with stored text before initialize() reads them. Tests that must
 * stop the gateway or shorten token life start a private one, so the shared gateway is left alone.
 */
#include "tovra_auth_errors.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs these slots in declaration order, with initTestCase() first. A slot ending in _data
// fills a table, and the slot named without that suffix then runs once per row.
class TestAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void codeDerivation_data();
    void codeDerivation();
    void signIn_data();
    void signIn();
    void signInPersistsAndSignOutForgets();
    void signOutWithoutAnAnswerEndsTheSessionLater();
    void refreshKeepsTheSessionUsableAcrossExpiry();
    void spentRefreshTokenIsRefused();
    void passwordUpdate_data();
    void passwordUpdate();
    void startUp_data();
    void startUp();

private:
    // Accounts in this class are created with this password, so rows can derive a wrong one from
    // it, such as the same text with a trailing space, and passwordUpdate() can sign in with it
    // again to show that a refused change altered nothing.
    QString _password = u"A-long-test-password-1"_s;
};

void TestAuth::initTestCase()
{
    // A failure here makes Qt Test skip the remaining test functions, so a missing backend gives
    // one clear message instead of a failure in each test.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

// Builds an answer by hand so the error mapping can be tested without a network. The answered flag
// must be set, because it separates a reply with a status from a request that got no reply at all.
static TovraHttpResponse answer(
    int status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    TovraHttpResponse response;
    response.answered = true;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

void TestAuth::codeDerivation_data()
{
    // Each row has to stream its values in this column order and with these types, since QFETCH
    // and QTEST look them up by column name.
    QTest::addColumn<TovraHttpResponse>("response");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retryable");

    // Decides where the code is read from: with this header a text in the body's "code" field
    // counts, without it that field is passed over.
    const QPair<QByteArray, QByteArray> version{ "X-Supabase-Api-Version", "2024-01-01" };
    QTest::newRow("shape A with the version echo")
        << answer(400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})", { version })
        << u"invalid_credentials"_s << u"Invalid login credentials"_s << false;
    // Same body as the row above. Only the header is gone, and the code becomes empty while the
    // message is still read.
    QTest::newRow("shape A without the echo has no code in the body")
        << answer(400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})") << u""_s
        << u"Invalid login credentials"_s << false;
    // The body does carry a "code", but without the version header it does not count, so the value
    // expected here can come only from the error header.
    QTest::newRow("the header fills a code the body lacks") << answer(400,
        R"({"code":"invalid_credentials","message":"m"})", { { "x-sb-error-code", "invalid_credentials" } })
                                                            << u"invalid_credentials"_s << u"m"_s << false;
    QTest::newRow("shape B reads error_code and msg")
        << answer(400, R"({"code":400,"error_code":"user_banned","msg":"User is banned"})")
        << u"user_banned"_s << u"User is banned"_s << false;
    // The version header makes "code" the first choice, but 422 is a number and not a text, so
    // same_password is taken from error_code.
    QTest::newRow("numeric code with the echo falls back to error_code")
        << answer(422, R"({"code":422,"error_code":"same_password","msg":"x"})", { version })
        << u"same_password"_s << u"x"_s << false;
    // Nothing names a code here. It is derived from the presence of a textual reason in
    // weak_password.
    QTest::newRow("weak password reasons alone") << answer(422,
        R"({"message":"Password should be at least 12 characters.","weak_password":{"reasons":["length"]}})")
                                                 << u"weak_password"_s
                                                 << u"Password should be at least 12 characters."_s << false;
    QTest::newRow("reasons that are not texts give no code")
        << answer(422, R"({"message":"m","weak_password":{"reasons":[1]}})") << u""_s << u"m"_s << false;
    // The "error" field is not taken over as a code. Only error_description is used, as the
    // message.
    QTest::newRow("OAuth shape") << answer(
        400, R"({"error":"invalid_grant","error_description":"refresh_token required"})")
                                 << u""_s << u"refresh_token required"_s << false;
    // The status alone supplies the code when the body has none, and the result still does not
    // count as retryable.
    QTest::newRow("codeless 429") << answer(429, R"({"message":"slow down"})") << u"over_request_rate_limit"_s
                                  << u"slow down"_s << false;
    // A 400 with a proper JSON object is a final refusal. The same status with a foreign body says
    // nothing about the request itself, so trying again makes sense.
    QTest::newRow("a gateway's HTML page is no refusal: retryable, and the page is not the message")
        << answer(400, "<html>bad gateway</html>") << u""_s
        << u"An answer that is not the authentication service's (HTTP 400)"_s << true;
    // Valid JSON that even contains a known code as text, yet only an object is accepted as the
    // service's error.
    QTest::newRow("a JSON list is not the service's error either")
        << answer(422, R"(["weak_password"])") << u""_s
        << u"An answer that is not the authentication service's (HTTP 422)"_s << true;
    // The body is a well-formed refusal on purpose: if it were read, the code would be
    // invalid_credentials and the client would take an outage for a wrong password.
    QTest::newRow("5xx is retryable and its body not read")
        << answer(503, R"({"error_code":"invalid_credentials","msg":"down"})") << u""_s
        << u"The authentication service failed (HTTP 503)"_s << true;
    // Left with answered at its default, so the transport error text becomes the message.
    TovraHttpResponse none;
    none.transportError = u"Connection refused"_s;
    QTest::newRow("no answer") << none << u""_s << u"Connection refused"_s << true;
}

void TestAuth::codeDerivation()
{
    QFETCH(TovraHttpResponse, response);
    // Calls the mapping directly; each QTEST then compares against the column of the given name in
    // the current row.
    const AuthError error = tovraAuthError(response);
    QTEST(error.code(), "code");
    QTEST(error.message(), "message");
    QTEST(error.retryable(), "retryable");
}

void TestAuth::signIn_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");

    // The data function runs once before the rows, so both accounts are shared by them. That works
    // because no row changes an account.
    const auto plain = TovraTestAccounts::createAccount(u"signin"_s, _password);
    const auto banned = TovraTestAccounts::createAccount(u"banned"_s, _password, {}, true);
    QTest::newRow("correct password") << plain.email << _password << u""_s;
    QTest::newRow("wrong password") << plain.email << u"not-the-password"_s << u"invalid_credentials"_s;
    // Fails if anything on the way trims the password, because the trimmed text would be the right
    // one.
    QTest::newRow("password with a trailing space")
        << plain.email << _password + u" "_s << u"invalid_credentials"_s;
    // The time in milliseconds keeps the address from matching an existing account. The code
    // expected is the same as for a wrong password, so the answer does not tell whether an account
    // exists.
    QTest::newRow("unknown account") << u"nobody-%1@tovra.test"_s.arg(QDateTime::currentMSecsSinceEpoch())
                                     << _password << u"invalid_credentials"_s;
    QTest::newRow("banned, right password") << banned.email << _password << u"user_banned"_s;
    QTest::newRow("banned, wrong password: the ban is checked first")
        << banned.email << u"wrong"_s << u"user_banned"_s;
}

void TestAuth::signIn()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, code);
    TovraTestClient client(TovraTestBackend::url());
    try {
        const TovraSession session = awaitTask(client.backend->signInWithPassword(email, password));
        // An empty code column means the sign-in must succeed; a row that names a code must have
        // thrown before this point.
        QVERIFY2(code.isEmpty(), "signed in where a refusal was expected");
        QCOMPARE(session.email(), email);
        QVERIFY(client.backend->currentSession());
        // The whole list is compared, so a second event would fail too. There is no InitialSession
        // in it because initialize() was not called.
        QCOMPARE(client.eventKinds(), QList<TovraAuthEvent>{ TovraAuthEvent::SignedIn });
    } catch (const AuthError &error) {
        QCOMPARE(error.code(), code);
        QVERIFY(!error.message().isEmpty());
        // A refused sign-in must leave no trace: neither a session nor an event.
        QVERIFY(!client.backend->currentSession());
        QCOMPARE(client.events->size(), 0);
    }
}

void TestAuth::signInPersistsAndSignOutForgets()
{
    const auto account = TovraTestAccounts::createAccount(u"signout"_s, _password);
    TovraTestClient client(TovraTestBackend::url());
    const QString key = client.backend->storageKey();
    // Pinned as literal text because a later start looks for the saved session under this key; a
    // different key would leave sessions already stored unread.
    QCOMPARE(key, u"sb-127-auth-token"_s);

    const TovraSession session
        = awaitTask(client.backend->signInWithPassword(account.email, account.password));
    // Reads the preferences instead of the client's memory, which shows that sign-in wrote the
    // session out and that the text can be parsed back.
    const auto stored = TovraSession::fromStored(client.preferences.text(key).value_or(QString()));
    QVERIFY(stored);
    QCOMPARE(stored->refreshToken, session.refreshToken);
    QCOMPARE(stored->userId(), account.id);

    awaitTask(client.backend->signOut());
    QVERIFY(!client.backend->currentSession());
    QVERIFY(!client.preferences.contains(key));
    // This key is filled when the service could not be told about a sign-out. Here it answered, so
    // nothing may be left pending.
    QVERIFY(!client.preferences.contains(client.backend->untoldSignOutKey()));
    QCOMPARE(client.eventKinds().last(), TovraAuthEvent::SignedOut);

    // The service ended that session too: its refresh token no longer renews anything.
    TovraTestClient other(TovraTestBackend::url());
    // Plays a device that still holds a copy of the ended session. The text must be in place
    // before initialize(), which loads it.
    other.preferences.setText(key, session.toStored());
    awaitTask(other.backend->initialize());
    try {
        awaitTask(other.backend->refreshSession());
        QFAIL("a signed-out session was renewed");
    } catch (const AuthError &error) {
        // A lost connection gives an AuthError with an empty code, so a non-empty one proves that
        // the service itself refused the renewal.
        QVERIFY2(!error.code().isEmpty(), qPrintable(error.message()));
    }
    QVERIFY(!other.backend->currentSession());
}

// Signed out while the service cannot be reached: the device forgets the session at once, and
// the next start that reaches the service ends it there, so its refresh token renews nothing.
void TestAuth::signOutWithoutAnAnswerEndsTheSessionLater()
{
    const auto account = TovraTestAccounts::createAccount(u"untold"_s, _password);
    // A private gateway, because the test stops it midway and the shared one serves the other
    // tests.
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    // Bounds how long a request made while the gateway is down can hold up the test.
    options.requestTimeout = std::chrono::milliseconds(2000);
    TovraTestClient client(gateway.url(), options);
    const TovraSession session
        = awaitTask(client.backend->signInWithPassword(account.email, account.password));
    gateway.stop();
    // Must finish without throwing although nobody answers; an exception here would fail the test.
    awaitTask(client.backend->signOut());
    QVERIFY(!client.backend->currentSession());
    QVERIFY(!client.preferences.contains(client.backend->storageKey()));
    const QString untold = client.backend->untoldSignOutKey();
    QVERIFY(client.preferences.contains(untold));
    // Nothing has ended it on the service yet.
    const auto sessions = [&] {
        // Asks the database directly, so the count can be taken while the gateway is stopped.
        return TovraTestAccounts::queryRow(
            u"select count(*) from auth.sessions where user_id = ?::uuid"_s, { account.id })
            .value(0)
            .toInt();
    };
    QCOMPARE(sessions(), 1);

    QVERIFY(gateway.start());
    TovraTestClient next(gateway.url(), options);
    // Carries over only the pending sign-out and not the session, which is what the device has
    // left after signing out offline.
    next.preferences.setText(untold, client.preferences.text(untold).value_or(QString()));
    awaitTask(next.backend->initialize());
    QVERIFY(!next.backend->currentSession());
    // The service is told in the background after initialize(), so the test waits for the note to
    // disappear. It may go only once the session has ended, which the count of 0 confirms.
    QVERIFY(waitUntil([&] { return !next.preferences.contains(untold); }, 10'000));
    QCOMPARE(sessions(), 0);
    TovraTestClient other(gateway.url(), options);
    other.preferences.setText(other.backend->storageKey(), session.toStored());
    awaitTask(other.backend->initialize());
    // The old session text is restored on a third client, and its refresh token must now be
    // refused.
    QVERIFY_THROWS_EXCEPTION(AuthError, awaitTask(other.backend->refreshSession()));
}

void TestAuth::refreshKeepsTheSessionUsableAcrossExpiry()
{
    // Tokens live 8 s; the client ticks every second and renews with 3 ticks left.
    TovraTestBackend::PrivateGateway gateway(
        { u"--access-token-lifetime"_s, u"8"_s, u"--jwt-skew"_s, u"0"_s });
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    options.refreshTick = std::chrono::milliseconds(1000);
    options.refreshMargin = std::chrono::seconds(3);
    TovraTestClient client(gateway.url(), options);
    awaitTask(client.backend->initialize());

    const auto account = TovraTestAccounts::createAccount(u"refresh"_s, _password, { u"viewer"_s });
    const TovraSession first = awaitTask(client.backend->signInWithPassword(account.email, account.password));
    // With 8 s of life and a 3 s margin, renewals fall about 5 s and 10 s after sign-in. Waiting
    // for the second one puts the test past the first token's expiry at 8 s, which the check on
    // first.expiresAt relies on.
    QVERIFY(
        waitUntil([&] { return client.eventKinds().count(TovraAuthEvent::TokenRefreshed) >= 2; }, 20'000));

    const TovraSession now = *client.backend->currentSession();
    QVERIFY(now.refreshToken != first.refreshToken);
    QVERIFY(now.expiresAt > first.expiresAt);
    QVERIFY(QDateTime::currentSecsSinceEpoch() > first.expiresAt); // the first token has expired
    QCOMPARE(
        TovraSession::fromStored(client.preferences.text(client.backend->storageKey()).value())->refreshToken,
        now.refreshToken);
    // A real query shows that the service accepts the renewed access token. The single row is the
    // viewer role given when the account was created.
    const QJsonArray roles = awaitTask(client.backend->select(
        TovraSelect{ u"tovra_access_roles"_s, u"user_id,role"_s }.eq(u"user_id"_s, account.id)));
    QCOMPARE(roles.size(), 1);
    QVERIFY(!client.eventKinds().contains(TovraAuthEvent::SignedOut));
}

// The session with its access token's expiry moved into the past (the client reads expiry from
// the token itself, so the stored "expires_at" alone would not do).
static TovraSession expired(TovraSession session)
{
    // A JWT is header, payload and signature joined by dots, and part 1 holds the claims. The
    // token must have these parts, since the index is not checked.
    QStringList parts = session.accessToken.split(u'.');
    QJsonObject claims
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding))
              .object();
    claims[u"exp"_s] = double(QDateTime::currentSecsSinceEpoch() - 60);
    // JWT parts use URL-safe base64 without padding. The signature is not recomputed, so the
    // result suits only the client's own reading of the expiry and not a request to the service.
    parts[1]
        = QString::fromLatin1(QJsonDocument(claims)
                                  .toJson(QJsonDocument::Compact)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    session.accessToken = parts.join(u'.');
    // Kept in step with the claim, so the two sources of the expiry agree.
    session.expiresAt = QDateTime::currentSecsSinceEpoch() - 60;
    return session;
}

void TestAuth::spentRefreshTokenIsRefused()
{
    const auto account = TovraTestAccounts::createAccount(u"rotate"_s, _password);
    TovraTestClient client(TovraTestBackend::url());
    const TovraSession first = awaitTask(client.backend->signInWithPassword(account.email, account.password));
    // Renewing hands out a new refresh token and spends the one held in "first", which the clients
    // below then replay.
    awaitTask(client.backend->refreshSession());
    QVERIFY(client.backend->currentSession()->refreshToken != first.refreshToken);

    // Replayed while its access token still works: the refusal is swallowed and the session kept.
    TovraTestClient stillValid(TovraTestBackend::url());
    stillValid.preferences.setText(stillValid.backend->storageKey(), first.toStored());
    awaitTask(stillValid.backend->initialize());
    awaitTask(stillValid.backend->refreshSession());
    QVERIFY(stillValid.backend->currentSession());

    // Replayed with an expired access token: refused, and that device signs out.
    TovraTestClient replay(TovraTestBackend::url());
    replay.preferences.setText(replay.backend->storageKey(), expired(first).toStored());
    awaitTask(replay.backend->initialize());
    // Start-up finds the access token expired and tries to renew it in the background, so the
    // session disappears some time after initialize() returns.
    QVERIFY(waitUntil([&] { return !replay.backend->currentSession(); }, 5000));
    QCOMPARE(replay.eventKinds().last(), TovraAuthEvent::SignedOut);
    QVERIFY(!replay.preferences.contains(replay.backend->storageKey()));
    // The renewed session of the first device is untouched.
    awaitTask(client.backend->refreshSession());
    QVERIFY(client.backend->currentSession());
}

void TestAuth::passwordUpdate_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("code");
    QTest::newRow("accepted") << _password << u"Another-long-password-2"_s << u""_s;
    QTest::newRow("too short") << _password << u"short-1"_s << u"weak_password"_s;
    QTest::newRow("same as before") << _password << _password << u"same_password"_s;
    // The new password is the one accepted in the first row, so the wrong current password is the
    // only ground for refusal.
    QTest::newRow("wrong current password")
        << u"not-my-password"_s << u"Another-long-password-2"_s << u"current_password_invalid"_s;
}

void TestAuth::passwordUpdate()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, code);
    // A new account per row, because the accepted row changes the password and would spoil the
    // starting point of the others.
    const auto account = TovraTestAccounts::createAccount(u"password"_s, _password);
    TovraTestClient client(TovraTestBackend::url());
    awaitTask(client.backend->signInWithPassword(account.email, account.password));
    try {
        const QJsonObject user = awaitTask(
            client.backend->updateUser({ { u"password"_s, next }, { u"current_password"_s, current } }));
        QVERIFY2(code.isEmpty(), "the update went through where a refusal was expected");
        QCOMPARE(user.value(u"id"_s).toString(), account.id);
        QCOMPARE(client.eventKinds().last(), TovraAuthEvent::UserUpdated);
        TovraTestClient again(TovraTestBackend::url());
        // A fresh sign-in proves the change on the service. If it is refused, the exception lands
        // in the catch below, where its code differs from the empty one expected and the row
        // fails.
        awaitTask(again.backend->signInWithPassword(account.email, next));
    } catch (const AuthError &error) {
        QCOMPARE(error.code(), code);
        TovraTestClient again(TovraTestBackend::url());
        awaitTask(again.backend->signInWithPassword(account.email, _password)); // unchanged
    }
}

void TestAuth::startUp_data()
{
    QTest::addColumn<QString>("stored"); // "valid", "expired-bad-refresh", "garbage", "none"
    QTest::addColumn<bool>("currentAtFirstScreen");
    QTest::addColumn<bool>("signedInAfterRecovery");
    QTest::newRow("valid session") << u"valid"_s << true << true;
    // The one row whose two flags differ: the stored session is offered at once and withdrawn when
    // its renewal is refused.
    QTest::newRow("expired session that cannot be renewed") << u"expired-bad-refresh"_s << true << false;
    QTest::newRow("unreadable stored text") << u"garbage"_s << false << false;
    QTest::newRow("nothing stored") << u"none"_s << false << false;
}

void TestAuth::startUp()
{
    QFETCH(QString, stored);
    QFETCH(bool, currentAtFirstScreen);
    QFETCH(bool, signedInAfterRecovery);
    const auto account = TovraTestAccounts::createAccount(u"startup"_s, _password);
    // This client only obtains a genuine session; the start-up under test is that of the second
    // client.
    TovraTestClient first(TovraTestBackend::url());
    const TovraSession session
        = awaitTask(first.backend->signInWithPassword(account.email, account.password));

    TovraTestClient client(TovraTestBackend::url());
    const QString key = client.backend->storageKey();
    // The "none" row matches no branch and leaves the preferences empty.
    if (stored == u"valid"_s) {
        client.preferences.setText(key, session.toStored());
    } else if (stored == u"expired-bad-refresh"_s) {
        TovraSession broken = expired(session);
        // Both changes are needed: the past expiry forces a renewal, and the bad token makes it
        // fail.
        broken.refreshToken = u"not-a-token"_s;
        client.preferences.setText(key, broken.toStored());
    } else if (stored == u"garbage"_s) {
        // Cut-off JSON with a number where a text belongs, so it cannot be parsed into a session.
        client.preferences.setText(key, u"{\"access_token\": 12"_s);
    }

    awaitTask(client.backend->initialize());
    // Right after initialisation, before anything was asked of the server, as the first screen sees it.
    QCOMPARE(bool(client.backend->currentSession()), currentAtFirstScreen);
    // Comes first in all four rows, even when there is no session to report.
    QCOMPARE(client.eventKinds().first(), TovraAuthEvent::InitialSession);
    if (stored == u"garbage"_s)
        QVERIFY(!client.preferences.contains(key));

    if (currentAtFirstScreen && !signedInAfterRecovery) {
        QVERIFY(waitUntil([&] { return !client.backend->currentSession(); }, 5000));
        QCOMPARE(client.eventKinds().last(), TovraAuthEvent::SignedOut);
        QVERIFY(!client.preferences.contains(key));
    } else {
        // Nothing is expected to change here, so there is no condition to wait for. The pause runs
        // the event loop long enough for a mistaken late sign-out to show.
        QTest::qWait(300);
        QCOMPARE(bool(client.backend->currentSession()), signedInAfterRecovery);
    }
}

// Runs the tests under a QCoreApplication, which gives an event loop without a GUI. The moc
// include below is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAuth)
#include "test_auth.moc"
