// What the hosted services do that a client must cope with, on the gateway's wire: a table read
// answers at most max_rows rows, statements run under the role's timeout, a procedure called
// with GET runs read-only, the realtime change feed is attached a while after the join reply,
// the auth service keeps per-address buckets, and an unknown address is answered as slowly as
// a wrong password.

#include "realtime_socket.h"
#include "server_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>

using namespace ServerFixture;

namespace {

// Passing the private gateway's own URL as the last argument keeps the request off the shared
// gateway, whose limits are the defaults. The empty braces stand for the body a GET does not have.
Reply get(const TovraTestBackend::PrivateGateway &gateway, const QString &path, const QString &accessToken)
{
    return call("GET", path, keyHeaders(accessToken), {}, gateway.url());
}

// The name is appended to the path unescaped, so it must be a bare function name. The keys of the
// arguments must match the SQL parameter names, such as p_seconds for tovra_test_wait.
Reply rpc(const TovraTestBackend::PrivateGateway &gateway, const QString &name, const QJsonObject &arguments,
    const QString &accessToken)
{
    return call("POST", u"/rest/v1/rpc/"_s + name, keyHeaders(accessToken), json(arguments), gateway.url());
}

// There is no session yet, so keyHeaders() gets no token. The whole Reply is returned because
// callers look at refusals as well as at the tokens of a success.
Reply signIn(const TovraTestBackend::PrivateGateway &gateway, const QString &email, const QString &password)
{
    return call("POST", u"/auth/v1/token?grant_type=password"_s, keyHeaders(),
        json({ { u"email"_s, email }, { u"password"_s, password } }), gateway.url());
}

// The list is taken by value, so sorting it leaves the caller's samples in the order they were
// measured.
double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    // The middle element by integer division: five samples give index 2, the third smallest. An
    // even count gives the upper of the two middle values, and an empty list gives 0 rather than
    // an access out of range.
    return values.isEmpty() ? 0 : double(values[values.size() / 2]);
}

} // namespace

class TestHostedLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        requireBackend();
        // Fixtures of this test only: a procedure that waits, and one that writes.
        sql(u"create or replace function public.tovra_test_wait(p_seconds float8) returns int "
            u"language sql volatile as $$ select 1 from pg_sleep(p_seconds) $$"_s);
        // It draws a number as the schema's owner: no API role may use the sequence itself.
        sql(u"create or replace function public.tovra_test_writes() returns bigint "
            u"language sql volatile security definer set search_path = pg_catalog "
            u"as $$ select nextval('public.tovra_project_code_seq') $$"_s);
        sql(u"grant execute on function public.tovra_test_wait(float8), public.tovra_test_writes() "
            u"to anon, authenticated"_s);
    }
    void cleanupTestCase()
    {
        sql(u"drop function if exists public.tovra_test_wait(float8)"_s);
        sql(u"drop function if exists public.tovra_test_writes()"_s);
    }

    // The sevens expected here are the --max-rows value that rowCap() passes to its gateway;
    // change the two together.
    void rowCap_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::newRow("no limit asked: the cap") << u"select=id&order=id"_s << 7;
        QTest::newRow("a larger limit asked: the cap") << u"select=id&order=id&limit=50"_s << 7;
        QTest::newRow("a smaller limit asked: that limit") << u"select=id&order=id&limit=3"_s << 3;
        // Skips the first seven ids and expects the next seven, the limit of 1000 being cut to the
        // cap. A full second page needs at least 14 people, which rowCap() checks before it reads.
        QTest::newRow("a later page: the cap") << u"select=id&order=id&offset=7&limit=1000"_s << 7;
    }
    void rowCap()
    {
        QFETCH(QString, query);
        QFETCH(int, rows);
        TovraTestBackend::PrivateGateway capped({ u"--max-rows"_s, u"7"_s });
        QVERIFY(capped.start());
        // Thirty demo people and more: far over the cap, and no error says so.
        QVERIFY(sql(u"select count(*) from public.tovra_people"_s).toInt() > 14);
        const Reply reply = get(capped, u"/rest/v1/tovra_people?"_s + query, token(u"owner"_s));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().size(), rows);
    }

    // The waits are chosen around the limits set below, 500 ms signed in and 200 ms anonymous.
    // 0.05 s is under both and 0.8 s is over 500 ms. The anonymous 0.4 s lies between them, so it
    // fails only if the anonymous limit is really applied separately.
    void statementTimeouts_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("status");
        QTest::newRow("signed in, within the timeout") << u"owner"_s << 0.05 << 200;
        QTest::newRow("signed in, past the timeout") << u"owner"_s << 0.8 << 500;
        QTest::newRow("anonymous, within the signed-in timeout but past its own") << u"anon"_s << 0.4 << 500;
    }
    void statementTimeouts()
    {
        QFETCH(QString, caller);
        QFETCH(double, seconds);
        QFETCH(int, status);
        TovraTestBackend::PrivateGateway gateway(
            { u"--statement-timeout"_s, u"500"_s, u"--anon-statement-timeout"_s, u"200"_s });
        QVERIFY(gateway.start());
        // An empty access token is what makes the call anonymous; otherwise caller names the
        // account whose token is used.
        const Reply reply = rpc(gateway, u"tovra_test_wait"_s, { { u"p_seconds"_s, seconds } },
            caller == u"anon"_s ? QString() : token(caller));
        QVERIFY2(reply.status == status, reply.body.constData());
        // 57014 is PostgreSQL's code for a cancelled query whatever cancelled it, so the message
        // is compared too, to pin the cause to the timeout.
        if (status == 500) {
            QCOMPARE(reply.json()[u"code"_s].toString(), u"57014"_s);
            QCOMPARE(
                reply.json()[u"message"_s].toString(), u"canceling statement due to statement timeout"_s);
        }
    }

    // The hosted defaults are seconds long: the same wait passes on the shared gateway.
    void defaultTimeoutsAllowSeconds()
    {
        // 1.2 s is beyond both limits used in statementTimeouts(), so a gateway started with those
        // flags would answer 500 here.
        const Reply reply = call("POST", u"/rest/v1/rpc/tovra_test_wait"_s, keyHeaders(token(u"owner"_s)),
            json({ { u"p_seconds"_s, 1.2 } }));
        QVERIFY2(reply.status == 200, reply.body.constData());
    }

    // The same procedure is called twice and only the HTTP method differs, so the refusal of the
    // GET cannot come from a missing function or a missing grant. 25006 is PostgreSQL's code for a
    // write in a read-only transaction.
    void getProcedureRunsReadOnly()
    {
        const Reply read = call("GET", u"/rest/v1/rpc/tovra_test_writes"_s, keyHeaders(token(u"owner"_s)));
        QCOMPARE(read.status, 405);
        QCOMPARE(read.json()[u"code"_s].toString(), u"25006"_s);
        const Reply written
            = call("POST", u"/rest/v1/rpc/tovra_test_writes"_s, keyHeaders(token(u"owner"_s)), "{}");
        QCOMPARE(written.status, 200);
        // A procedure that only reads answers to GET as before.
        const Reply owner = call("GET", u"/rest/v1/rpc/tovra_is_owner"_s, keyHeaders(token(u"owner"_s)));
        QCOMPARE(owner.status, 200);
        QCOMPARE(owner.body.trimmed(), QByteArray("true"));
    }

    // A change committed between the join reply and "Subscribed to PostgreSQL" is not delivered;
    // one committed after it is.
    void changesBeforeTheFeedIsAttached()
    {
        // The delay, in milliseconds, holds the gap between the join reply and the attached feed
        // open long enough to commit an insert inside it.
        TovraTestBackend::PrivateGateway gateway({ u"--realtime-attach-delay"_s, u"1500"_s });
        QVERIFY(gateway.start());
        RealtimeSocket socket(gateway.url());
        QVERIFY(socket.open());
        const QString topic = u"realtime:attach-"_s + QUuid::createUuid().toString(QUuid::Id128);
        const QJsonObject entry{ { u"event"_s, u"*"_s }, { u"schema"_s, u"public"_s },
            { u"table"_s, u"tovra_manufacturing_orders"_s } };
        const QString ref = socket.join(topic, QJsonArray{ entry }, token(u"owner"_s));
        QVERIFY(socket.waitForReply(ref));
        // Silence here proves the feed is not attached yet. The 300 ms spent waiting come out of
        // the 1500 ms delay, so a longer wait would leave the insert below less room.
        QVERIFY(!socket.waitForEvent(topic, u"system"_s, 300));

        // The id is made here so that the change can be looked for later. A refused insert gives
        // an empty string, which the callers check, since QVERIFY returns without a value and
        // cannot be used in a lambda that returns one.
        const auto insert = [] {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QJsonObject order{ { u"id"_s, id },
                { u"created_by"_s, u"a0000000-0000-4000-8000-000000000001"_s },
                { u"project_id"_s, projectOne }, { u"priority"_s, u"normal"_s },
                { u"lines"_s,
                    QJsonArray{ QJsonObject{ { u"stone"_s, u"جرانيت"_s }, { u"finish"_s, u"مطفي"_s },
                        { u"length_cm"_s, 30 }, { u"width_cm"_s, 30 }, { u"qty"_s, 1 } } } } };
            return call("POST", u"/rest/v1/tovra_manufacturing_orders"_s, keyHeaders(token(u"owner"_s)),
                       json(order))
                        .status
                    == 201
                ? id
                : QString();
        };
        const QString inTheGap = insert();
        QVERIFY(!inTheGap.isEmpty());
        const auto attached = socket.waitForEvent(topic, u"system"_s, 5000);
        QVERIFY(attached);
        QCOMPARE(
            socket.frames()[*attached][u"payload"_s][u"message"_s].toString(), u"Subscribed to PostgreSQL"_s);
        const QString after = insert();
        QVERIFY(socket.waitForChange(topic, after, 10000, u"INSERT"_s));
        // Looked for last and without waiting: the later order has already arrived, so a push of
        // the earlier one would be expected among the frames by now.
        QVERIFY(!socket.waitForChange(topic, inTheGap, 0));
    }

    // Three sign-ins with the right password use up the burst of 3, so successes count against the
    // bucket too. The fourth and fifth calls must come before the first refill.
    void signInBucket()
    {
        TovraTestBackend::PrivateGateway gateway(
            { u"--rate-limit-sign-in"_s, u"6"_s, u"--rate-limit-burst"_s, u"3"_s });
        QVERIFY(gateway.start());
        const QString email = TovraTestBackend::demoEmail(u"viewer"_s);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(signIn(gateway, email, TovraTestBackend::demoPassword(u"viewer"_s)).status, 200);
        // Refused whatever the password: the bucket is the address's, not the account's.
        const Reply refused = signIn(gateway, email, u"not the password at all"_s);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.json()[u"error_code"_s].toString(), u"over_request_rate_limit"_s);
        // Six a five minutes: one more after fifty seconds, not before.
        QCOMPARE(signIn(gateway, email, TovraTestBackend::demoPassword(u"viewer"_s)).status, 429);
    }

    // With a burst of 2 the first two renewals pass and the next two are refused. At 3 in five
    // minutes a new one is due after 100 seconds, far longer than the loop takes. The sign-in
    // before it does not draw on this bucket.
    void refreshBucket()
    {
        TovraTestBackend::PrivateGateway gateway(
            { u"--rate-limit-token-refresh"_s, u"3"_s, u"--rate-limit-burst"_s, u"2"_s });
        QVERIFY(gateway.start());
        QString refresh = signIn(
            gateway, TovraTestBackend::demoEmail(u"worker"_s), TovraTestBackend::demoPassword(u"worker"_s))
                              .json()[u"refresh_token"_s]
                              .toString();
        QList<int> statuses;
        for (int i = 0; i < 4; ++i) {
            const Reply renewed = call("POST", u"/auth/v1/token?grant_type=refresh_token"_s, keyHeaders(),
                json({ { u"refresh_token"_s, refresh } }), gateway.url());
            statuses.append(renewed.status);
            // A renewal hands out a new refresh token, and the next round goes on with that one. A
            // refusal brings none, so the fourth call repeats the token of the third.
            if (renewed.status == 200)
                refresh = renewed.json()[u"refresh_token"_s].toString();
        }
        // The list is in parentheses because the preprocessor would otherwise split the macro's
        // arguments at the commas inside the braces.
        QCOMPARE(statuses, (QList<int>{ 200, 200, 429, 429 }));
    }

    // An unknown address takes as long as a wrong password, so the time of the answer does not
    // tell which addresses have an account.
    void unknownAddressAnsweredAsSlowly()
    {
        // The two kinds of request alternate within a round, so a change in the machine's load
        // during the test falls on both sets of samples.
        QList<qint64> unknown;
        QList<qint64> wrong;
        QByteArray unknownBody;
        QByteArray wrongBody;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            const Reply a = call("POST", u"/auth/v1/token?grant_type=password"_s, keyHeaders(),
                json(
                    { { u"email"_s, uniqueEmail(u"nobody"_s) }, { u"password"_s, u"Some-Password-123"_s } }));
            // restart() returns the time so far and starts again from zero, so one timer measures
            // both requests.
            unknown.append(timer.restart());
            const Reply b = call("POST", u"/auth/v1/token?grant_type=password"_s, keyHeaders(),
                json({ { u"email"_s, TovraTestBackend::demoEmail(u"viewer"_s) },
                    { u"password"_s, u"Some-Password-123"_s } }));
            wrong.append(timer.elapsed());
            unknownBody = a.body;
            wrongBody = b.body;
            QCOMPARE(a.status, 400);
            QCOMPARE(b.status, 400);
        }
        QCOMPARE(unknownBody, wrongBody);
        // The medians keep a single slow answer from deciding the result. With a wrong password at
        // 80 ms, an unknown address must take at least 40 ms.
        QVERIFY2(median(unknown) >= 0.5 * median(wrong),
            qPrintable(u"unknown %1 ms, wrong password %2 ms"_s.arg(median(unknown)).arg(median(wrong))));
    }
};

QTEST_GUILESS_MAIN(TestHostedLimits)
#include "test_hosted_limits.moc"
