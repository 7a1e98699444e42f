// The client under what the hosted services do: lists longer than the REST service's row cap
// read whole, a computer clock an hour off, a token the service finds expired before this
// computer does, and a rate-limited renewal.

#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "tovra_workspace.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

template <typename Record> QStringList ids(const QList<Record> &records)
{
    QStringList list;
    for (const Record &record : records)
        list.append(record.id);
    return list;
}

int count(const QString &table)
{
    return TovraTestAccounts::queryRow(u"select count(*) from public."_s + table).value(0).toInt();
}

} // namespace

class TestHostedBehaviour : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    }

    // Read in pages under a cap of seven rows, the owner's workspace is the one a single read
    // of each list gives, row for row; read in one request, the same lists are cut at the cap.
    void listsLongerThanTheRowCap()
    {
        // The seed holds fewer orders than two pages; nine more make the orders span three.
        const QString tag = u"row-cap "_s + QString::number(QDateTime::currentMSecsSinceEpoch());
        TovraTestAccounts::exec(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, priority, lines) "
            u"select (select id from public.tovra_projects order by id limit 1), "
            u"'a0000000-0000-4000-8000-000000000001', 'normal', "
            u"jsonb_build_array(jsonb_build_object('stone', ?::text, 'finish', 'لامع', "
            u"'length_cm', 10.0 + n, 'width_cm', 10.0, 'qty', n)) "
            u"from generate_series(1, 9) n"_s,
            { tag });
        const auto removeOrders = qScopeGuard([&] {
            TovraTestAccounts::exec(
                u"delete from public.tovra_manufacturing_orders where lines -> 0 ->> 'stone' = ?"_s, { tag });
        });
        TovraTestBackend::PrivateGateway capped({ u"--max-rows"_s, u"7"_s });
        QVERIFY(capped.start());
        TovraBackendOptions paged;
        paged.tablePage = 7;
        TovraTestClient small(capped.url(), paged);
        small.signIn(u"owner"_s);
        TovraTestClient whole(TovraTestBackend::url());
        whole.signIn(u"owner"_s);
        const TovraWorkspace byPages = awaitTask(tovraLoadWorkspace(*small.backend));
        const TovraWorkspace once = awaitTask(tovraLoadWorkspace(*whole.backend));

        QCOMPARE(ids(byPages.people), ids(once.people));
        QCOMPARE(ids(byPages.customers), ids(once.customers));
        QCOMPARE(ids(byPages.projects), ids(once.projects));
        QCOMPARE(ids(byPages.entities), ids(once.entities));
        QCOMPARE(ids(byPages.orders), ids(once.orders));
        QCOMPARE(byPages.orders, once.orders);
        QCOMPARE(byPages.orderLines, once.orderLines);
        QCOMPARE(byPages.people.size(), count(u"tovra_people"_s));
        QVERIFY(byPages.people.size() > 7 && byPages.orders.size() > 7);

        TovraTestClient trusting(capped.url());
        trusting.signIn(u"owner"_s);
        const TovraWorkspace cut = awaitTask(tovraLoadWorkspace(*trusting.backend));
        QCOMPARE(cut.people.size(), 7);
    }

    // A token's expiry is reckoned on this computer's clock: an hour off, the session neither
    // renews itself at every tick nor sends requests the service calls expired.
    void clockAnHourOff_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("an hour ahead") << 3600;
        QTest::newRow("an hour behind") << -3600;
    }
    void clockAnHourOff()
    {
        QFETCH(int, offset);
        TovraBackendOptions options;
        options.refreshTick = std::chrono::milliseconds(50);
        options.clock = [offset] { return QDateTime::currentSecsSinceEpoch() + offset; };
        TovraTestClient client(TovraTestBackend::url(), options);
        client.signIn(u"viewer"_s);
        const TovraSession session = *client.backend->currentSession();
        QVERIFY(qAbs(session.expiresAt - (options.clock() + session.expiresIn)) <= 2);
        client.events->clear();
        QTest::qWait(600);
        QVERIFY(!client.eventKinds().contains(TovraAuthEvent::TokenRefreshed));
        TovraSelect projects;
        projects.table = u"tovra_projects"_s;
        projects.columns = u"id"_s;
        QVERIFY(!awaitTask(client.backend->select(projects)).isEmpty());
    }

    // The computer's clock went back after sign-in: the service finds the token expired while
    // the client does not. A read renews the token once and is sent again; a write is not sent
    // again, but the token is renewed for the next one.
    void serviceFindsTheTokenExpired()
    {
        TovraTestBackend::PrivateGateway gateway(
            { u"--access-token-lifetime"_s, u"2"_s, u"--jwt-skew"_s, u"0"_s });
        QVERIFY(gateway.start());
        qint64 offset = 0;
        TovraBackendOptions options;
        options.refreshTick = std::chrono::hours(1);
        options.refreshMargin = std::chrono::seconds(0);
        options.clock = [&offset] { return QDateTime::currentSecsSinceEpoch() + offset; };
        TovraTestClient client(gateway.url(), options);
        client.signIn(u"owner"_s);
        offset = -100;
        QTest::qWait(3100);
        gateway.clearRequestLog();

        TovraSelect entities;
        entities.table = u"tovra_entities"_s;
        entities.columns = u"id"_s;
        QCOMPARE(awaitTask(client.backend->select(entities)).size(), count(u"tovra_entities"_s));
        const QStringList log = gateway.requestLog();
        QCOMPARE(log.size(), 3);
        QVERIFY2(log[0].startsWith(u"GET /rest/v1/tovra_entities"_s) && log[0].endsWith(u" 401"_s),
            qPrintable(log[0]));
        QCOMPARE(log[1], u"POST /auth/v1/token?grant_type=refresh_token 200"_s);
        QVERIFY2(log[2].startsWith(u"GET /rest/v1/tovra_entities"_s) && log[2].endsWith(u" 200"_s),
            qPrintable(log[2]));

        // Expiry is counted in whole seconds: past two seconds and a fraction is not always past
        // the token's second.
        QTest::qWait(3100);
        offset = -200; // and back once more
        gateway.clearRequestLog();
        QJsonObject customer{ { u"customer_code"_s,
                                  QString(u"EXP-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8)) },
            { u"customer_name"_s, u"عميل بعد انتهاء الرمز"_s } };
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, awaitTask(client.backend->insert(u"tovra_customers"_s, customer)));
        QCOMPARE(gateway.requestLog().filter(u"POST /rest/v1/tovra_customers"_s).size(), 1);
        QCOMPARE(gateway.requestLog().filter(u"grant_type=refresh_token 200"_s).size(), 1);
        awaitTask(client.backend->insert(u"tovra_customers"_s, customer));
        QVERIFY(client.backend->currentSession());
    }

    // A renewal the auth service refuses for its rate limit is tried again later; the user stays
    // signed in.
    void rateLimitedRenewalKeepsTheSession()
    {
        TovraTestBackend::PrivateGateway gateway(
            { u"--rate-limit-token-refresh"_s, u"3"_s, u"--rate-limit-burst"_s, u"1"_s });
        QVERIFY(gateway.start());
        TovraBackendOptions options;
        options.refreshTick = std::chrono::hours(1);
        TovraTestClient client(gateway.url(), options);
        client.signIn(u"worker"_s);
        awaitTask(client.backend->refreshSession());
        client.events->clear();
        try {
            awaitTask(client.backend->refreshSession());
            QFAIL("the second renewal was not refused");
        } catch (const AuthError &error) {
            QCOMPARE(error.status(), 429);
            QVERIFY(error.retryable());
        }
        QVERIFY(client.backend->currentSession());
        QVERIFY(!client.eventKinds().contains(TovraAuthEvent::SignedOut));
    }
};

QTEST_GUILESS_MAIN(TestHostedBehaviour)
#include "test_hosted_behaviour.moc"
