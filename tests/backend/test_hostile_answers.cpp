#include "tovra_errors.h"
#include "tovra_fault_realtime.h"
#include "tovra_fault_server.h"
#include "tovra_realtime.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "tovra_workspace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <zlib.h>

using namespace Qt::StringLiterals;

// Every kind of request the client makes, answered by a peer that is broken or hostile: no
// crash, no hang, memory bounded by the client's answer limits, and a failure of the request's
// own kind with a short message (never a page of markup, never a success for a refusal).
class TestHostileAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyRequestSurvives_data();
    void everyRequestSurvives();
    void wellCompressedAnswerIsRead();
    void realtimePeerSendingGarbage_data();
    void realtimePeerSendingGarbage();

private:
    QString _storedSession; // a real session of the local backend, handed out by the peer
};

// How far one request may go, with room for the sanitizers' shadow memory and slower code.
#if defined(__SANITIZE_ADDRESS__)
static constexpr qint64 growthLimitKb = 160 * 1024;
static constexpr qint64 durationLimitMs = 10'000;
#else
static constexpr qint64 growthLimitKb = 40 * 1024;
static constexpr qint64 durationLimitMs = 4000;
#endif

// What an answer means to the client, whatever request it came for.
enum class Meaning {
    NoAnswer, // nothing complete came: cut, over a limit, too slow
    Refusal, // an error status
    Garbled, // a success status whose body is not what the protocol promises, or unreadable
};

struct Hostile
{
    const char *name;
    Meaning meaning;
    QByteArray raw; // the answer as sent, or the head of a streamed or dripped one
    qint64 streamed = 0; // filler bytes after the head, sent as fast as the client takes them
    bool drip = false; // the raw answer one byte at a time
};

static QByteArray answer(int status, const QByteArray &type, const QByteArray &body)
{
    return TovraFaultServer::response(status, type, body);
}

// The bytes gzip-compressed, as a gateway compresses an answer.
static QByteArray gzipped(const QByteArray &plain)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("no deflate");
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate did not finish");
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

static QByteArray gzipAnswer(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

static QList<Hostile> corpus()
{
    // 200 MB of one JSON string inflating from about 200 kB: far past every answer limit.
    static const QByteArray bomb = gzipped('"' + QByteArray(200 * 1024 * 1024, 'a') + '"');
    static const QByteArray rows = gzipped(
        QByteArray("[") + QByteArray("{\"id\":\"a\",\"name\":\"x\"},").repeated(2000) + "{\"id\":\"b\"}]");
    const QByteArray json = "application/json";
    const QByteArray html502 = "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                               "Gateway</h1></center><hr><center>nginx</center></body></html>\n";
    const qint64 fiftyMegabytes = 50LL * 1024 * 1024;
    return {
        { "HTML 502 of a proxy", Meaning::Refusal, answer(502, "text/html", html502) },
        { "HTML 503 of a load balancer", Meaning::Refusal,
            answer(503, "text/html", "<!DOCTYPE html><html><body>Service Unavailable</body></html>") },
        { "HTML 200 of a captive portal", Meaning::Garbled,
            answer(200, "text/html", "<html><body>Log in to Wi-Fi</body></html>") },
        { "plain text 500", Meaning::Refusal, answer(500, "text/plain", "Internal Server Error") },
        { "empty 500", Meaning::Refusal, answer(500, json, "") },
        { "error object without code", Meaning::Refusal, answer(400, json, R"({"message":7,"details":[]})") },
        { "error object with wrong types", Meaning::Refusal,
            answer(400, json, R"({"code":42,"message":{"x":1},"msg":[1],"error":null})") },
        { "error array", Meaning::Refusal, answer(401, json, R"([1,2,3])") },
        { "error bare number", Meaning::Refusal, answer(403, json, "404") },
        { "error of 100,000 characters on one line", Meaning::Refusal,
            answer(409, "text/plain", QByteArray(100'000, 'x')) },
        { "error JSON string of 1 MB", Meaning::Refusal,
            answer(400, json, '"' + QByteArray(1024 * 1024, 'y') + '"') },
        { "unknown status 799", Meaning::Refusal, answer(799, json, "{}") },
        { "status 404 with NUL bytes", Meaning::Refusal, answer(404, json, QByteArray("\0\0\0{", 4)) },
        { "success that is not JSON", Meaning::Garbled, answer(200, json, "this is not json") },
        { "success with truncated JSON", Meaning::Garbled, answer(200, json, R"([{"id":"a","name":)") },
        { "success with a bare string", Meaning::Garbled, answer(200, json, R"("ok")") },
        { "success with invalid UTF-8", Meaning::Garbled, answer(200, json, "[\"\xff\xfe\xfd\"") },
        { "success with deep nesting", Meaning::Garbled,
            answer(200, json, QByteArray(100'000, '[') + QByteArray(100'000, ']').left(99'999)) },
        { "success with 1 MB of whitespace", Meaning::Garbled,
            answer(200, json, QByteArray(1024 * 1024, ' ')) },
        { "success with an object of wrong types", Meaning::Garbled,
            answer(200, json,
                R"({"access_token":1,"refresh_token":[],"user":"x","expires_in":"soon","id":5})") },
        { "success with missing keys", Meaning::Garbled, answer(200, json, R"({"token_type":"bearer"})") },
        { "success with null", Meaning::Garbled, answer(200, json, "null") },
        { "body shorter than announced", Meaning::NoAnswer,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n[{\"id\":1}" },
        { "connection closed before any byte", Meaning::NoAnswer, QByteArray() },
        { "head cut in the middle", Meaning::NoAnswer, "HTTP/1.1 200 OK\r\nContent-Ty" },
        { "not HTTP at all", Meaning::NoAnswer, "SSH-2.0-OpenSSH_9.2\r\n" },
        { "broken chunked encoding", Meaning::Garbled,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: "
            "chunked\r\n\r\nzz\r\n[]\r\n" },
        // A small compressed body that inflates past the limit is cut as it grows, never read whole.
        { "gzip bomb", Meaning::NoAnswer, gzipAnswer(bomb) },
        { "gzip stream cut short", Meaning::Garbled, gzipAnswer(rows.left(rows.size() / 2)) },
        { "gzip that is not gzip", Meaning::Garbled,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
            "8\r\n\r\nnotgzip!" },
        { "50 MB announced", Meaning::NoAnswer,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(fiftyMegabytes) + "\r\n\r\n",
            fiftyMegabytes },
        { "50 MB without a length", Meaning::NoAnswer,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n",
            fiftyMegabytes },
        { "50 MB error page", Meaning::NoAnswer,
            "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: "
                + QByteArray::number(fiftyMegabytes) + "\r\n\r\n",
            fiftyMegabytes },
        { "slow drip that never falls silent", Meaning::NoAnswer,
            answer(200, json, QByteArray(4000, ' ') + "[]"), 0, true },
    };
}

void TestHostileAnswers::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    TovraTestClient real(TovraTestBackend::url());
    real.signIn(u"owner"_s);
    _storedSession = real.backend->currentSession()->toStored();
}

// The peak memory of this process since the last reset, and the reset.
static qint64 peakKilobytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

static bool resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A real answer that compresses very well — 12 MB of alike rows in about 40 kB — is read whole,
// under the answer limit; only its size after inflating counts, never its ratio.
void TestHostileAnswers::wellCompressedAnswerIsRead()
{
    TovraBackendOptions options;
    options.maxTableAnswerBytes = 16 * 1024 * 1024;
    TovraFaultServer peer;
    const QByteArray row = R"({"id":"00000000-0000-4000-8000-000000000001","priority":"normal"},)";
    const int count = 12 * 1024 * 1024 / int(row.size());
    const QByteArray plain = '[' + row.repeated(count) + R"({"id":"last"}])";
    const QByteArray body = gzipped(plain);
    QVERIFY(plain.size() / body.size() > 100);
    peer.setAnswer(gzipAnswer(body));
    TovraTestClient client(peer.url(), options);
    client.preferences.setText(client.backend->storageKey(), _storedSession);
    awaitTask(client.backend->initialize());
    const QJsonArray rows = awaitTask(client.backend->select(TovraSelect{ u"tovra_manufacturing_orders"_s }));
    QCOMPARE(rows.size(), count + 1);
    QCOMPARE(rows.last().toObject().value(u"id"_s).toString(), u"last"_s);
}

void TestHostileAnswers::everyRequestSurvives_data()
{
    QTest::addColumn<int>("meaning");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("streamed");
    QTest::addColumn<bool>("drip");
    for (const Hostile &hostile : corpus()) {
        QTest::newRow(hostile.name) << int(hostile.meaning) << hostile.raw << hostile.streamed
                                    << hostile.drip;
    }
}

// Each request kind with what it must raise for each meaning of the answer. An insert reads no
// body: its success is confirmed by reading the row back, so a garbled success passes here.
void TestHostileAnswers::everyRequestSurvives()
{
    QFETCH(int, meaning);
    QFETCH(QByteArray, raw);
    QFETCH(qint64, streamed);
    QFETCH(bool, drip);
    const auto means = Meaning(meaning);

    TovraBackendOptions options;
    // Small enough for a test to see them bite; the defaults are far above anything here.
    options.maxAnswerBytes = 8 * 1024 * 1024;
    options.maxTableAnswerBytes = 16 * 1024 * 1024;
    options.requestDeadline = std::chrono::milliseconds(1500);
    options.requestTimeout = std::chrono::milliseconds(5000);

    TovraFaultServer peer;
    struct Kind
    {
        QString name;
        std::function<QCoro::Task<>(TovraBackend &)> run;
    };
    const QList<Kind> kinds{
        { u"sign-in"_s,
            [](TovraBackend &b) -> QCoro::Task<> {
                co_await b.signInWithPassword(u"owner@example.com"_s, u"a-password"_s);
            } },
        { u"refresh"_s, [](TovraBackend &b) -> QCoro::Task<> { co_await b.refreshSession(); } },
        { u"user update"_s,
            [](TovraBackend &b) -> QCoro::Task<> {
                QJsonObject data;
                data.insert(u"language"_s, u"ar"_s);
                QJsonObject attributes;
                attributes.insert(u"data"_s, data);
                co_await b.updateUser(attributes);
            } },
        { u"table read"_s,
            [](TovraBackend &b) -> QCoro::Task<> {
                co_await b.select(TovraSelect{ u"tovra_manufacturing_orders"_s });
            } },
        { u"insert"_s,
            [](TovraBackend &b) -> QCoro::Task<> {
                QJsonObject row;
                row.insert(u"priority"_s, u"normal"_s);
                co_await b.insert(u"tovra_manufacturing_orders"_s, row);
            } },
        { u"procedure"_s, [](TovraBackend &b) -> QCoro::Task<> { co_await b.rpc(u"tovra_my_roles"_s); } },
        { u"server function"_s,
            [](TovraBackend &b) -> QCoro::Task<> { co_await b.invoke(u"tovra-admin-users"_s); } },
        { u"workspace load"_s, [](TovraBackend &b) -> QCoro::Task<> { co_await tovraLoadWorkspace(b); } },
        { u"storage upload"_s,
            [](TovraBackend &b) -> QCoro::Task<> {
                co_await b.uploadObject(u"tovra-photos"_s, u"orders/o/order/p.jpg"_s, QByteArray(1000, 'x'),
                    QByteArray("image/jpeg"));
            } },
        { u"storage download"_s,
            [](TovraBackend &b) -> QCoro::Task<> {
                co_await b.downloadObject(u"tovra-photos"_s, u"orders/o/order/p.jpg"_s);
            } },
        { u"storage list"_s,
            [](TovraBackend &b) -> QCoro::Task<> {
                co_await b.listObjects(u"tovra-photos"_s, u"orders/o/order"_s);
            } },
        { u"sign-out"_s, [](TovraBackend &b) -> QCoro::Task<> { co_await b.signOut(); } },
    };

    for (const Kind &kind : kinds) {
        TovraTestClient client(peer.url(), options);
        client.preferences.setText(client.backend->storageKey(), _storedSession);
        awaitTask(client.backend->initialize());
        QVERIFY(client.backend->currentSession());

        if (drip)
            peer.setDrip(raw, std::chrono::milliseconds(2));
        else if (streamed > 0)
            peer.setStream(raw, streamed);
        else
            peer.setAnswer(raw);

        QVERIFY(resetPeak());
        const qint64 before = peakKilobytes();
        QElapsedTimer timer;
        timer.start();
        std::exception_ptr failure;
        try {
            awaitTask(kind.run(*client.backend));
        } catch (...) {
            failure = std::current_exception();
        }
        const qint64 took = timer.elapsed();
        const QString where = kind.name;
        QVERIFY2(took < durationLimitMs, qPrintable(where + u" took %1 ms"_s.arg(took)));
        // Nothing beyond the answer limit is ever held, nor a copy of it per layer.
        QVERIFY2(peakKilobytes() - before < growthLimitKb,
            qPrintable(where + u" grew by %1 kB"_s.arg(peakKilobytes() - before)));

        if (kind.name == u"sign-out"_s) {
            // The device forgets the session whatever the service says.
            QVERIFY2(!failure, qPrintable(where));
            QVERIFY(!client.backend->currentSession());
            continue;
        }
        // These hand the body on (or read none); their callers check its shape.
        const bool garbledSuccessPasses = means == Meaning::Garbled
            && (kind.name == u"insert"_s || kind.name == u"server function"_s || kind.name == u"procedure"_s
                || kind.name == u"storage download"_s);
        if (garbledSuccessPasses && !failure)
            continue;
        if (kind.name == u"workspace load"_s) {
            // Its parts may stand in for a refused read; it must not crash or hang, and what it
            // raises is one of the request failures.
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const TovraFailure &) {
                } catch (...) {
                    QFAIL("the workspace load raised something that is no request failure");
                }
            }
            continue;
        }
        QVERIFY2(failure, qPrintable(where + u" succeeded"_s));
        try {
            std::rethrow_exception(failure);
        } catch (const AuthError &error) {
            QVERIFY2(kind.name == u"sign-in"_s || kind.name == u"refresh"_s || kind.name == u"user update"_s,
                qPrintable(where + u" raised an AuthError"_s));
            // Only a service's own refusal is final; anything else is retried and keeps the
            // session, so a broken proxy never signs anyone out.
            if (means != Meaning::Refusal || raw.contains("text/html") || raw.contains("text/plain"))
                QVERIFY2(error.retryable(), qPrintable(where + u": "_s + error.message()));
            if (error.retryable() && kind.name != u"sign-in"_s)
                QVERIFY2(client.backend->currentSession(), qPrintable(where + u" signed out"_s));
        } catch (const DatabaseError &error) {
            QVERIFY2(kind.name == u"table read"_s || kind.name == u"insert"_s || kind.name == u"procedure"_s,
                qPrintable(where + u" raised a DatabaseError"_s));
            QCOMPARE(means, Meaning::Refusal);
        } catch (const StorageError &) {
            QVERIFY2(kind.name.startsWith(u"storage"_s), qPrintable(where + u" raised a StorageError"_s));
            QCOMPARE(means, Meaning::Refusal);
        } catch (const FormatError &) {
            QVERIFY2(kind.name == u"table read"_s || kind.name == u"procedure"_s
                    || kind.name == u"storage upload"_s || kind.name == u"storage list"_s,
                qPrintable(where + u" raised a FormatError"_s));
            QCOMPARE(means, Meaning::Garbled);
        } catch (const TransportError &) {
            QVERIFY2(kind.name == u"table read"_s || kind.name == u"insert"_s || kind.name == u"procedure"_s
                    || kind.name.startsWith(u"storage"_s),
                qPrintable(where + u" raised a TransportError"_s));
            QCOMPARE(means, Meaning::NoAnswer);
        } catch (const FunctionError &error) {
            QCOMPARE(kind.name, u"server function"_s);
            QCOMPARE(error.status() == 0, means == Meaning::NoAnswer);
        } catch (const TovraFailure &) {
            QFAIL(qPrintable(where + u" raised an unexpected kind of failure"_s));
        }
        try {
            std::rethrow_exception(failure);
        } catch (const TovraFailure &error) {
            // A message fit for a banner: a line, no markup, no megabytes.
            QVERIFY2(!error.text().isEmpty(), qPrintable(where));
            QVERIFY2(error.text().size() <= 300, qPrintable(where + u": "_s + error.text().left(300)));
            QVERIFY2(!error.text().contains(u"<html"_s, Qt::CaseInsensitive), qPrintable(where));
        }
    }
}

void TestHostileAnswers::realtimePeerSendingGarbage_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<bool>("dropsSocket"); // the client must close and open the socket again

    const QString topic = u"realtime:orders"_s;
    const auto frame = [&](const QString &event, const QString &payload, const QString &ref = u"x"_s) {
        return uR"({"topic":"%1","event":"%2","payload":%3,"ref":"%4"})"_s.arg(topic, event, payload, ref);
    };
    QTest::newRow("not JSON") << QStringList{ u"}{ not json"_s } << QByteArray() << false;
    QTest::newRow("empty frame") << QStringList{ QString() } << QByteArray() << false;
    QTest::newRow("JSON array") << QStringList{ u"[1,2,3]"_s } << QByteArray() << false;
    QTest::newRow("fields of wrong types")
        << QStringList{ uR"({"topic":7,"event":["phx_reply"],"payload":"x","ref":null})"_s } << QByteArray()
        << false;
    QTest::newRow("reply to a join never sent")
        << QStringList{ frame(u"phx_reply"_s, uR"({"status":"ok","response":{}})"_s, u"999"_s) }
        << QByteArray() << false;
    QTest::newRow("change for unknown binding ids")
        << QStringList{ frame(u"postgres_changes"_s, uR"({"ids":[123456],"data":{"type":"INSERT"}})"_s) }
        << QByteArray() << false;
    QTest::newRow("change with ids of wrong type")
        << QStringList{ frame(u"postgres_changes"_s, uR"({"ids":"all","data":"INSERT"})"_s) } << QByteArray()
        << false;
    QTest::newRow("system error without message")
        << QStringList{ frame(u"system"_s, uR"({"status":"error","message":{}})"_s) } << QByteArray()
        << false;
    QTest::newRow("close of an earlier join")
        << QStringList{ frame(u"phx_close"_s, u"{}"_s, u"0"_s) } << QByteArray() << false;
    QTest::newRow("heartbeat reply of nonsense")
        << QStringList{ uR"({"topic":"phoenix","event":"phx_reply","payload":null,"ref":{}})"_s }
        << QByteArray() << false;
    QTest::newRow("binary frame") << QStringList{} << QByteArray("\x00\xff\x01garbage", 10) << false;
    QTest::newRow("one frame of 8 MB")
        << QStringList{ QString(8 * 1024 * 1024, u'a') } << QByteArray() << true;
    QTest::newRow("a thousand frames of garbage")
        << QStringList(1000, frame(u"postgres_changes"_s, u"[null]"_s)) << QByteArray() << false;
}

// The garbage changes nothing: no listener call, and the channel then joins and delivers a real
// change exactly once.
void TestHostileAnswers::realtimePeerSendingGarbage()
{
    QFETCH(QStringList, frames);
    QFETCH(QByteArray, binary);
    QFETCH(bool, dropsSocket);

    TovraFaultRealtime peer;
    TovraTestClient client(peer.url());
    int changes = 0;
    TovraRealtimeChannel *channel = client.backend->channel(u"orders"_s);
    channel->onPostgresChanges(
        u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s, [&changes](const QJsonObject &) { ++changes; });
    channel->subscribe();
    QVERIFY(waitUntil([&] { return !peer.lastReceived(u"phx_join"_s).isEmpty(); }, 5000));

    for (const QString &text : frames)
        peer.sendText(text);
    if (!binary.isEmpty())
        peer.sendBinary(binary);
    if (dropsSocket)
        QVERIFY(waitUntil(
            [&] { return peer.connections() == 2 && !peer.lastReceived(u"phx_join"_s).isEmpty(); }, 8000));
    else
        QTest::qWait(0);

    // The peer now behaves: it accepts the join and sends one change.
    const QJsonObject join = peer.lastReceived(u"phx_join"_s);
    QVERIFY(!join.isEmpty());
    const QString ref = join.value(u"ref"_s).toString();
    peer.sendText(uR"({"topic":"realtime:orders","event":"phx_reply","ref":"%1","payload":{"status":"ok",)"
                  uR"("response":{"postgres_changes":[{"id":77,"event":"*","schema":"public",)"
                  uR"("table":"tovra_manufacturing_orders"}]}}})"_s.arg(ref));
    QVERIFY(waitUntil([&] { return channel->state() == TovraRealtimeChannel::State::Joined; }, 5000));
    QCOMPARE(changes, 0);
    peer.sendText(
        uR"({"topic":"realtime:orders","event":"postgres_changes","ref":null,"payload":{"ids":[77],)"
        uR"("data":{"type":"INSERT","schema":"public","table":"tovra_manufacturing_orders",)"
        uR"("record":{"id":"a"}}}})"_s);
    QVERIFY(waitUntil([&] { return changes == 1; }, 5000));
    QCOMPARE(peer.connections(), dropsSocket ? 2 : 1);
}

QTEST_MAIN(TestHostileAnswers)
#include "test_hostile_answers.moc"
