/*
 * Drives changeTovraPassword, which first proves the current password by signing in and then sends
 * the update. Outcomes are judged from both sides: the error and session the calling client is
 * left with, and which password the service accepts afterwards, asked through acceptsPassword.
 * Real accounts on the local backend serve for the changes and refusals. A fault server stands in
 * where requests must be counted or an answer replaced, and a proxy where an answer must be held
 * back.
 */
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_password_change.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The starting password of the accounts created here, so a probe with it tells whether a change
// took place.
const QString oldPassword = u"Granite-before-2024"_s;

// Signs in as `email` on a client of its own; true when the service accepts the password.
bool acceptsPassword(const QString &email, const QString &password)
{
    // A separate client keeps this sign-in from replacing the session or adding to the events of
    // the client under test. It goes straight to the backend, past any proxy.
    TovraTestClient probe(TovraTestBackend::url());
    try {
        awaitTask(probe.backend->signInWithPassword(email, password));
        return true;
    } catch (const AuthError &error) {
        // Another refusal also returns false, but is logged, since it says nothing about the
        // password. A transport failure is not caught and reaches the caller.
        if (error.code() != u"invalid_credentials"_s)
            qWarning() << "unexpected refusal" << error.code() << error.message();
        return false;
    }
}

} // namespace

// The password change against the local backend: a real change, the service's refusals, the
// checks of the session, and the two time limits.
class TestPasswordChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void withoutSessionNothingIsSent();
    void proofForAnotherAccountStopsTheChange();
    void silentServiceTimesOut_data();
    void silentServiceTimesOut();
};

void TestPasswordChange::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

void TestPasswordChange::outcomes_data()
{
    QTest::addColumn<QString>("current"); // typed as the current password
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("code"); // empty: the change goes through

    QTest::newRow("a real change") << oldPassword << u"Basalt-after-2025"_s << QString();
    // The spaces at both ends and the double one inside belong to the password; trimming them
    // anywhere would make the later sign-in with the same text fail.
    QTest::newRow("a new password of spaces and letters") << oldPassword << u"  slab  slab  "_s << QString();
    QTest::newRow("wrong current password: the sign-in refuses it")
        << u"Not-my-password-1"_s << u"Basalt-after-2025"_s << u"invalid_credentials"_s;
    QTest::newRow("current password with a trailing space is another password")
        << oldPassword + u" "_s << u"Basalt-after-2025"_s << u"invalid_credentials"_s;
    QTest::newRow("same password") << oldPassword << oldPassword << u"same_password"_s;
    // Refused at 11 characters, while the 14 of the row with spaces are enough.
    QTest::newRow("weak password: 11 characters") << oldPassword << u"Basalt-2025"_s << u"weak_password"_s;
}

void TestPasswordChange::outcomes()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, code);

    // A new account for each data row, because a successful change would leave the next row with
    // the wrong current password.
    const auto account = TovraTestAccounts::createAccount(u"password-change"_s, oldPassword, { u"viewer"_s });
    TovraTestClient client(TovraTestBackend::url());
    awaitTask(client.backend->signInWithPassword(account.email, account.password));
    // Drops the events of the sign-in above, so the list compared below holds those of the change
    // alone.
    client.events->clear();

    QString refused;
    try {
        awaitTask(changeTovraPassword(*client.backend, current, next));
    } catch (const AuthError &error) {
        refused = error.code();
        // Sending the same passwords again would not help, so a refusal must not be marked as
        // worth a retry.
        QVERIFY(!error.retryable());
    }
    QCOMPARE(refused, code);

    // The device stays signed in as the same account either way.
    QVERIFY(client.backend->currentSession());
    QCOMPARE(client.backend->currentSession()->userId(), account.id);
    const bool changed = code.isEmpty();
    // In the "same password" row the change is refused, yet next is still accepted because it
    // equals the old password; the second condition covers that.
    QCOMPARE(acceptsPassword(account.email, next), changed || next == oldPassword);
    QCOMPARE(acceptsPassword(account.email, oldPassword), !changed);
    if (changed) {
        // SignedIn comes from proving the current password and UserUpdated from the change.
        // Compared before the refresh below, which could add an event of its own.
        QCOMPARE(client.eventKinds(),
            (QList<TovraAuthEvent>{ TovraAuthEvent::SignedIn, TovraAuthEvent::UserUpdated }));
        // The session the change leaves behind still works.
        awaitTask(client.backend->refreshSession());
        QCOMPARE(client.backend->currentSession()->userId(), account.id);
    }
}

void TestPasswordChange::withoutSessionNothingIsSent()
{
    TovraFaultServer peer;
    // An answer that would show up as a different error, should a request go out after all.
    peer.setAnswer(TovraFaultServer::response(500, "text/plain", "unexpected"));
    TovraTestClient client(peer.url());
    try {
        awaitTask(changeTovraPassword(*client.backend, oldPassword, u"Basalt-after-2025"_s));
        QFAIL("changed a password without a session");
    } catch (const AuthError &error) {
        QCOMPARE(error.message(), u"Sign in required"_s);
        QCOMPARE(error.code(), u"session_expired"_s);
    }
    QCOMPARE(peer.requests(), 0);
}

void TestPasswordChange::proofForAnotherAccountStopsTheChange()
{
    const auto mine = TovraTestAccounts::createAccount(u"password-mine"_s, oldPassword);
    const auto other = TovraTestAccounts::createAccount(u"password-other"_s, oldPassword);
    TovraTestClient real(TovraTestBackend::url());
    // Both sessions come from one client; the second sign-in takes the first one's place there, so
    // each is kept as a returned value.
    const TovraSession mySession = awaitTask(real.backend->signInWithPassword(mine.email, mine.password));
    const TovraSession otherSession
        = awaitTask(real.backend->signInWithPassword(other.email, other.password));

    // A peer that answers the proving sign-in with a session of another account.
    TovraFaultServer peer;
    // The proving sign-in therefore succeeds, but for the wrong account, which only a comparison
    // of user ids can reveal.
    peer.setAnswer(TovraFaultServer::response(200, "application/json", otherSession.toStored().toUtf8()));
    TovraTestClient client(peer.url());
    // The session must be in the preferences before initialize reads them. That signs the client
    // in as the first account without asking the peer.
    client.preferences.setText(client.backend->storageKey(), mySession.toStored());
    awaitTask(client.backend->initialize());
    try {
        awaitTask(changeTovraPassword(*client.backend, oldPassword, u"Basalt-after-2025"_s));
        QFAIL("changed the password of an account that was not proven");
    } catch (const AuthError &error) {
        QCOMPARE(error.message(), u"Account changed"_s);
        QCOMPARE(error.code(), u"session_expired"_s);
    }
    // The count also covers initialize, so restoring the stored session must not have sent a
    // request.
    QCOMPARE(peer.requests(), 1); // the sign-in; no update went out
    QVERIFY(acceptsPassword(mine.email, oldPassword));
}

void TestPasswordChange::silentServiceTimesOut_data()
{
    QTest::addColumn<QString>("silentOn"); // the request line whose answer never comes
    QTest::addColumn<bool>("changed"); // whether the password did change after all

    // The question mark is escaped because it is special in a pattern, and the closing space ends
    // the match at the end of the request path.
    QTest::newRow("the proving sign-in") << u"^POST /auth/v1/token\\?grant_type=password "_s << false;
    QTest::newRow("the update, which reached the service") << u"^PUT /auth/v1/user "_s << true;
}

void TestPasswordChange::silentServiceTimesOut()
{
    QFETCH(QString, silentOn);
    QFETCH(bool, changed);

    const auto account = TovraTestAccounts::createAccount(u"password-silent"_s, oldPassword, { u"viewer"_s });
    TovraFaultProxy proxy(TovraTestBackend::url());
    TovraTestClient client(proxy.url());
    awaitTask(client.backend->signInWithPassword(account.email, account.password));
    // Set after the sign-in above, which sends the same request line as the proving one and would
    // otherwise be left without an answer.
    proxy.withhold(QRegularExpression(silentOn));

    const QString next = u"Basalt-after-2025"_s;
    const auto limit = std::chrono::milliseconds(1500);
    QElapsedTimer clock;
    clock.start();
    // The three outcomes become texts, so a failed comparison names what happened instead.
    QString failure;
    try {
        awaitTask(changeTovraPassword(*client.backend, oldPassword, next, limit));
        failure = u"success"_s;
    } catch (const AuthError &error) {
        failure = u"AuthError "_s + error.code();
    } catch (const TransportError &) {
        failure = u"time-out"_s;
    }
    QCOMPARE(failure, u"time-out"_s);
    // Exactly one answer was held back, so the silent request was not repeated within the limit.
    QCOMPARE(proxy.withheld(), 1);
    // Given up at the limit, long before the client's own 30 s request time-out.
    QVERIFY2(clock.elapsed() < 15'000, qPrintable(QString::number(clock.elapsed())));

    // Why a time-out is no refusal: the update may have gone through all the same.
    QVERIFY(waitUntil([&] { return acceptsPassword(account.email, next) == changed; }, 5000));
    // The old password is the counterpart: still valid if the proving sign-in stayed silent,
    // replaced if the update had reached the service.
    QCOMPARE(acceptsPassword(account.email, oldPassword), !changed);
}

QTEST_GUILESS_MAIN(TestPasswordChange)
#include "test_password_change.moc"
