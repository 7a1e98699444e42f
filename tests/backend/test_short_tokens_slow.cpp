#include "tovra_errors.h"
#include "tovra_realtime.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

// Ten minutes of use against a gateway that issues 60-second access tokens and accepts none a
// second past expiry: reads, saves and a live channel, with bursts of requests that all want a
// fresh token at once. No request may meet an authentication error, no expired token may go out
// (the gateway would answer 401), and one renewal at a time: with no reuse window a second
// renewal with the same refresh token would be refused and sign the user out.
class TestShortTokens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tenMinutesWithOneMinuteTokens();
};

static qint64 seconds()
{
    // TOVRA_LONG_USE_SECONDS shortens the run while working on it; the suite runs it in full.
    const qint64 chosen = qEnvironmentVariableIntValue("TOVRA_LONG_USE_SECONDS");
    return chosen > 0 ? chosen : 600;
}

void TestShortTokens::tenMinutesWithOneMinuteTokens()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    TovraTestBackend::PrivateGateway gateway({ u"--access-token-lifetime"_s, u"60"_s, u"--jwt-skew"_s, u"0"_s,
        u"--refresh-reuse-window"_s, u"0"_s });
    QVERIFY(gateway.start());
    TovraTestClient client(gateway.url());
    client.signIn(u"owner"_s);

    TovraRealtimeChannel *channel = client.backend->channel(u"long_use"_s);
    QSignalSpy subscribed(channel, &TovraRealtimeChannel::subscribed);
    QSignalSpy channelErrors(channel, &TovraRealtimeChannel::channelError);
    QSignalSpy closed(channel, &TovraRealtimeChannel::closed);
    channel->onPostgresChanges(
        u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s, [](const QJsonObject &) {});
    channel->subscribe();
    QVERIFY(subscribed.wait(10'000));

    int reads = 0;
    int saves = 0;
    int bursts = 0;
    QStringList failures;
    const auto attempt = [&failures](QCoro::Task<> task) {
        try {
            awaitTask(std::move(task));
            return true;
        } catch (const TovraFailure &error) {
            failures.append(error.text());
            return false;
        }
    };
    const auto read = [](TovraBackend &backend) -> QCoro::Task<> {
        co_await backend.select(TovraSelect{ u"tovra_manufacturing_orders"_s, u"id"_s }.range(0, 20));
    };

    QElapsedTimer timer;
    timer.start();
    for (int step = 0; timer.elapsed() < seconds() * 1000; ++step) {
        reads += attempt(read(*client.backend)) ? 1 : 0;
        if (step % 5 == 0) {
            const auto save = [](TovraBackend &backend, int number) -> QCoro::Task<> {
                QJsonObject data;
                data.insert(u"long_use_step"_s, number);
                QJsonObject attributes;
                attributes.insert(u"data"_s, data);
                co_await backend.updateUser(attributes);
            };
            saves += attempt(save(*client.backend, step)) ? 1 : 0;
        }
        if (step % 7 == 0) {
            // Several screens load at once; each may find the token due.
            const auto burst = [](TovraBackend &backend) -> QCoro::Task<> {
                auto a = backend.select(TovraSelect{ u"tovra_projects"_s, u"id"_s });
                auto b = backend.rpc(u"tovra_is_owner"_s);
                auto c = backend.select(TovraSelect{ u"tovra_access_roles"_s, u"role"_s });
                co_await a;
                co_await b;
                co_await c;
            };
            bursts += attempt(burst(*client.backend)) ? 1 : 0;
        }
        QTest::qWait(1000);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u" | "_s)));

    const QStringList log = gateway.requestLog();
    const QStringList refreshes = log.filter(u"grant_type=refresh_token"_s);
    QStringList refused;
    for (const QString &line : log) {
        if (line.endsWith(u" 401"_s) || line.endsWith(u" 403"_s)
            || (line.contains(u"/auth/v1/token"_s) && !line.endsWith(u" 200"_s)))
            refused.append(line);
    }
    const QList<TovraAuthEvent> events = client.eventKinds();
    const qsizetype renewed = events.count(TovraAuthEvent::TokenRefreshed);
    qInfo().noquote() << u"short tokens: %1 s, %2 reads, %3 saves, %4 bursts, %5 requests, %6 renewals"_s
                             .arg(seconds())
                             .arg(reads)
                             .arg(saves)
                             .arg(bursts)
                             .arg(log.size())
                             .arg(renewed);
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u" | "_s)));
    QVERIFY(!events.contains(TovraAuthEvent::SignedOut));
    // Every renewal that went out was one the client took up: none ran twice.
    QCOMPARE(refreshes.size(), renewed);
    QVERIFY(renewed >= seconds() / 60);
    QCOMPARE(channelErrors.size(), 0);
    QCOMPARE(closed.size(), 0);
    QCOMPARE(channel->state(), TovraRealtimeChannel::State::Joined);
    client.backend->removeChannel(channel);
}

int main(int argc, char *argv[])
{
    // Ten minutes of use outlast QtTest's five-minute limit for one test function.
    qputenv("QTEST_FUNCTION_TIMEOUT", "840000");
    QCoreApplication app(argc, argv);
    TestShortTokens test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_short_tokens_slow.moc"
