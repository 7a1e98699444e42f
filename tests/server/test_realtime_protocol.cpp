// The realtime socket on the wire (Phoenix frames, version 1.0.0): joins and their replies, the
// system message, changes pushed from real inserts to those who may read them, heartbeats,
// token updates and expiry, leaving.

#include "realtime_socket.h"
#include "server_fixture.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QWebSocket>

#include <functional>
#include <memory>

using namespace ServerFixture;

namespace {

// Default table of entry() and the value a pushed change is compared with. The REST path and the
// SQL statements below spell the name out themselves, so a rename has to reach them too.
const QString ordersTable = u"tovra_manufacturing_orders"_s;
const QString supervisorId = u"a0000000-0000-4000-8000-000000000004"_s; // the demo project supervisor

// Builds one element of a join's change list. With no filter the key is left out altogether, so
// entry("*") gives just event, schema and table; joinReply() compares this object key for key with
// what the gateway echoes.
QJsonObject entry(const QString &event, const QString &table = ordersTable, const QString &filter = {})
{
    QJsonObject object{ { u"event"_s, event }, { u"schema"_s, u"public"_s }, { u"table"_s, table } };
    if (!filter.isEmpty())
        object.insert(u"filter"_s, filter);
    return object;
}

// A new order of the demo project supervisor in one of its projects, sent through REST.
QNetworkReply *sendOrder(const QString &id, const QUrl &base = TovraTestBackend::url())
{
    const QJsonObject line{ { u"stone"_s, u"رخام"_s }, { u"finish"_s, u"لامع"_s }, { u"length_cm"_s, 80 },
        { u"width_cm"_s, 40 }, { u"qty"_s, 1 } };
    // The reply is returned while still running: insertOrder() finishes it at once, whereas
    // framesServedWhileARequestWaits() keeps it pending behind a lock. The caller picks the id, so
    // it can look for the pushed change without reading the response.
    return send("POST", u"/rest/v1/tovra_manufacturing_orders"_s, keyHeaders(token(u"projects"_s)),
        json({ { u"id"_s, id }, { u"created_by"_s, supervisorId }, { u"project_id"_s, projectOne },
            { u"priority"_s, u"normal"_s }, { u"lines"_s, QJsonArray{ line } } }),
        base);
}

// Waits for the response and gives the id back only on status 201. Any other outcome yields an
// empty string, which callers must check before they wait for a push.
QString insertOrder(const QString &id = QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    return finish(sendOrder(id)).status == 201 ? id : QString();
}

// An order of the project supervisor stored by the administrator, not through a gateway.
QString storeOrder(const QString &project)
{
    // The database makes the id here and hands it back through "returning". No REST request takes
    // part, so this still works while a gateway under test has its request or its deletion stuck
    // on a lock.
    return sql(u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) "
               u"values (cast(? as uuid), cast(? as uuid), "
               u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":80.0,"
               u"\"width_cm\":40.0,\"qty\":1}]') returning id::text"_s,
        { project, supervisorId })
        .toString();
}

// Statements beginning with `statement` that wait on a lock, on connections opened since
// `since` (a database clock reading): those of a gateway started after it.
int waitingOnLock(const QString &since, const QString &statement)
{
    // The view lists the connections of the whole server, hence the limit on backend_start;
    // `since` must therefore be read before the gateway starts. starts_with() is case-sensitive,
    // so `statement` has to be spelled as the gateway sends it, such as "insert into".
    return sql(u"select count(*) from pg_stat_activity where backend_start >= cast(? as timestamptz) "
               u"and wait_event_type = 'Lock' and starts_with(query, ?)"_s,
        { since, statement })
        .toInt();
}

// Gives for "join" something like realtime:join-1a2b3c4d. Id128 writes the UUID without braces or
// dashes, so the first eight characters are all hex digits. The lower-case prefix is required:
// joinRefused() shows other topics being turned away.
QString uniqueTopic(const QString &name)
{
    return u"realtime:"_s + name + u"-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// The owner subscribed to every order change on a gateway of its own, the feed attached.
class OrdersSubscriber
{
public:
    // The list is taken by value, so the attach delay is appended to a copy and the caller's own
    // options stay in front of it.
    explicit OrdersSubscriber(QStringList arguments)
        : _gateway(arguments << u"--realtime-attach-delay"_s << u"0"_s)
    { }
    // Has to return true before `socket` is used, as the socket is created only once the gateway
    // has started. It waits for the system message and not merely the join reply, because that
    // message is the one reporting on the change subscription.
    bool join(const QString &name)
    {
        if (!_gateway.start())
            return false;
        socket = std::make_unique<RealtimeSocket>(_gateway.url());
        topic = uniqueTopic(name);
        if (!socket->open())
            return false;
        socket->join(topic, { entry(u"*"_s) }, token(u"owner"_s));
        return socket->waitForEvent(topic, u"system"_s).has_value();
    }
    QUrl url() const { return _gateway.url(); }

    // Null until join() has started the gateway. Members are destroyed in reverse order of
    // declaration, so _gateway goes before this socket does.
    std::unique_ptr<RealtimeSocket> socket;
    QString topic;

private:
    TovraTestBackend::PrivateGateway _gateway;
};

// Rows locked by a transaction on a connection of its own until release(), or rolled back
// when the test ends first.
class RowLock
{
public:
    explicit RowLock(const QString &connectionName) : _db(TovraTestAccounts::database(connectionName)) { }
    // A failing QVERIFY returns from the test function at once and skips release(). Without this
    // rollback the transaction could stay open and keep the gateway's statement waiting on the
    // rows.
    ~RowLock()
    {
        if (_held)
            _db.rollback();
    }
    // Success is the empty string, so callers test isEmpty() and pass the text on as the failure
    // message. The rows stay locked after the call, until the transaction ends.
    QString take(const QString &selectForUpdate) // empty, or why it failed
    {
        if (!_db.transaction())
            return _db.lastError().text();
        // Set as soon as the transaction is open and before the query runs, so that a failing
        // select is rolled back by the destructor as well.
        _held = true;
        QSqlQuery query(_db);
        return query.exec(selectForUpdate) ? QString() : query.lastError().text();
    }
    bool release()
    {
        // Cleared before the commit, so the destructor does not roll back after it. The
        // transaction only selected rows, so committing changes no data and merely frees the
        // locks.
        _held = false;
        return _db.commit();
    }

private:
    QSqlDatabase _db;
    bool _held = false;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. Most tests join a fresh topic, wait for the reply or system message, cause a change
// and then search the socket's frame log. Waits return an index into that log, and starting the
// next wait one past it proves the order of frames. Topics and order ids are made anew because
// tests share one backend and would otherwise see each other's traffic.
class TestRealtimeProtocol : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test, and a failure or skip here keeps the others from
    // running.
    void initTestCase() { requireBackend(); }

    // Sockets the gateway must not keep: each ends within a few seconds, and a join sent on
    // it is never answered.
    void socketRefused_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        // Percent-encoded because it is spliced into a query string; the result is plain ASCII, so
        // fromLatin1 loses nothing. The unknown-path row carries the real key so that the path is
        // the only thing wrong with it.
        const QString key = QString::fromLatin1(QUrl::toPercentEncoding(TovraTestBackend::clientKey()));
        QTest::newRow("wrong client key")
            << u"/realtime/v1/websocket?apikey=sb_publishable_wrong&vsn=1.0.0"_s;
        QTest::newRow("no client key") << u"/realtime/v1/websocket?vsn=1.0.0"_s;
        QTest::newRow("unknown path") << u"/realtime/v1/other?apikey="_s + key + u"&vsn=1.0.0"_s;
    }
    void socketRefused()
    {
        QFETCH(QString, pathAndQuery);
        QWebSocket socket;
        // Counts text frames of any kind. It has to stay 0 to the end, which is how the test knows
        // that the join sent below got no answer.
        int frames = 0;
        bool ended = false;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&frames] { ++frames; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [&ended] { ended = true; });
        // A refusal can show up as a failed handshake or as a connection closed after it, so
        // either signal counts as the end. qOverload picks the signal, since QWebSocket also has a
        // getter named error().
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket,
            [&ended] { ended = true; });
        // Runs only if the handshake succeeds. A gateway that accepts the socket first and closes
        // it afterwards is thus still tested for not answering a join in between.
        QObject::connect(&socket, &QWebSocket::connected, &socket, [&socket] {
            socket.sendTextMessage(
                uR"({"topic":"realtime:x","event":"phx_join","payload":{},"ref":"1","join_ref":"1"})"_s);
        });
        socket.open(QUrl(u"ws://127.0.0.1:%1"_s.arg(TovraTestBackend::url().port()) + pathAndQuery));
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(frames, 0);
    }

    void joinReply_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<QString>("systemStatus"); // empty: no system message
        QTest::newRow("every event of the orders") << QJsonArray{ entry(u"*"_s) } << u"ok"_s;
        QTest::newRow("filter echoed exactly as sent")
            << QJsonArray{ entry(u"INSERT"_s, ordersTable, u"project_id=eq."_s + projectOne) } << u"ok"_s;
        QTest::newRow("two entries keep their order and get their own ids") << QJsonArray{ entry(u"*"_s),
            entry(u"UPDATE"_s, ordersTable, u"status=eq.pending"_s) } << u"ok"_s;
        // The join itself is still answered with ok in this row, as the test demands of all of
        // them. The trouble with the table shows only in the system message that follows.
        QTest::newRow("table outside the publication: system error")
            << QJsonArray{ entry(u"*"_s, u"tovra_customers"_s) } << u"error"_s;
        QTest::newRow("no change entries: no feed, no system message") << QJsonArray() << QString();
    }
    void joinReply()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(QString, systemStatus);
        RealtimeSocket socket;
        QVERIFY(socket.open());
        const QString topic = uniqueTopic(u"join"_s);
        const QString ref = socket.join(topic, entries, token(u"owner"_s));
        const auto replyIndex = socket.waitForReply(ref);
        QVERIFY(replyIndex);
        const QJsonObject reply = socket.frames()[*replyIndex];
        QCOMPARE(reply.value(u"topic"_s).toString(), topic);
        QCOMPARE(reply.value(u"payload"_s)[u"status"_s].toString(), u"ok"_s);
        const QJsonArray echoed = reply.value(u"payload"_s)[u"response"_s][u"postgres_changes"_s].toArray();
        // Checked before the loop, which uses the same index for the echoed and the sent entries.
        QCOMPARE(echoed.size(), entries.size());
        QSet<qint64> ids;
        for (qsizetype i = 0; i < echoed.size(); ++i) {
            QJsonObject echo = echoed[i].toObject();
            // take() removes the id the gateway added from this copy, so the rest can be compared
            // with the sent entry as a whole.
            const QJsonValue id = echo.take(u"id"_s);
            // QJsonValue reports every number as a double, so isDouble() alone would let 1.5 pass;
            // comparing with toInteger() rules out fractions. How the number is spelled is lost in
            // parsing, which is why the raw text is searched further down.
            QVERIFY2(id.isDouble() && id.toDouble() == double(id.toInteger()),
                socket.raw()[*replyIndex].toUtf8().constData());
            ids.insert(id.toInteger());
            // The same keys and values as sent: no filter added, none dropped.
            QCOMPARE(echo, entries[i].toObject());
        }
        // The set drops duplicates, so equal sizes mean that each entry got an id of its own. Two
        // entries sharing one id would leave the set a member short.
        QCOMPARE(ids.size(), entries.size());
        // Integers on the wire, not 1.0e5 or "123".
        if (!entries.isEmpty())
            QVERIFY2(QRegularExpression(uR"("id":\d+[,}])"_s).match(socket.raw()[*replyIndex]).hasMatch(),
                socket.raw()[*replyIndex].toUtf8().constData());

        // A message that must not come costs the whole wait, so that case gets 1 second. One that
        // must come ends the wait on arrival, so 10 seconds is only an upper limit.
        const auto system = socket.waitForEvent(topic, u"system"_s, systemStatus.isEmpty() ? 1000 : 10000);
        if (systemStatus.isEmpty()) {
            QVERIFY(!system);
        } else {
            QVERIFY(system);
            QVERIFY(*system > *replyIndex);
            const QJsonObject payload = socket.frames()[*system].value(u"payload"_s).toObject();
            QCOMPARE(payload.value(u"extension"_s).toString(), u"postgres_changes"_s);
            QCOMPARE(payload.value(u"status"_s).toString(), systemStatus);
            // The channel is the topic without its prefix: "realtime:" has 9 characters, so
            // realtime:join-1a2b3c4d has to come back as join-1a2b3c4d.
            QCOMPARE(payload.value(u"channel"_s).toString(), topic.mid(QStringView(u"realtime:").size()));
            if (systemStatus == u"ok"_s)
                QCOMPARE(payload.value(u"message"_s).toString(), u"Subscribed to PostgreSQL"_s);
            else
                QVERIFY(!payload.value(u"message"_s).toString().isEmpty());
        }
        QVERIFY2(socket.framingProblem().isEmpty(), qPrintable(socket.framingProblem()));
    }

    void joinRefused_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("tokenKind"); // owner, expired, forged
        QTest::addColumn<QString>("reason"); // the reason starts with this
        QTest::newRow("topic without the realtime prefix")
            << u"room:lobby"_s << u"owner"_s << u"unmatched topic"_s;
        // Shows that the prefix is matched case-sensitively. The token is good in this row and the
        // one above, leaving the topic as the only cause of refusal.
        QTest::newRow("prefix in other letter case")
            << u"Realtime:orders"_s << u"owner"_s << u"unmatched topic"_s;
        QTest::newRow("expired token")
            << uniqueTopic(u"expired"_s) << u"expired"_s << u"InvalidJWTToken: Token has expired"_s;
        QTest::newRow("forged token") << uniqueTopic(u"forged"_s) << u"forged"_s << u"InvalidJWTToken:"_s;
    }
    void joinRefused()
    {
        QFETCH(QString, topic);
        QFETCH(QString, tokenKind);
        QFETCH(QString, reason);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Each bad token is wrong in one respect. With now at 1000, the expired one has exp 988
        // but is signed with the gateway's secret, while the forged one has exp 1600, still ahead,
        // and is signed with another secret.
        const QJsonObject claims{ { u"sub"_s, u"a0000000-0000-4000-8000-000000000001"_s },
            { u"role"_s, u"authenticated"_s },
            { u"exp"_s, tokenKind == u"expired"_s ? now - 12 : now + 600 } };
        const QByteArray secret = TovraTestBackend::settings().value(u"jwt_secret"_s).toString().toUtf8();
        QString accessToken = token(u"owner"_s);
        if (tokenKind == u"expired"_s)
            accessToken = QString::fromLatin1(signToken(claims, secret));
        else if (tokenKind == u"forged"_s)
            accessToken = QString::fromLatin1(signToken(claims, "a-secret-that-is-not-the-gateway-secret!"));
        RealtimeSocket socket;
        QVERIFY(socket.open());
        const QString ref = socket.join(topic, { entry(u"*"_s) }, accessToken);
        const auto replyIndex = socket.waitForReply(ref);
        QVERIFY(replyIndex);
        const QJsonObject payload = socket.frames()[*replyIndex].value(u"payload"_s).toObject();
        QCOMPARE(payload.value(u"status"_s).toString(), u"error"_s);
        // Only the beginning is compared, so for the forged token the text after
        // "InvalidJWTToken:" is left open.
        QVERIFY2(payload.value(u"response"_s)[u"reason"_s].toString().startsWith(reason),
            socket.raw()[*replyIndex].toUtf8().constData());
        QCOMPARE(socket.frames()[*replyIndex].value(u"topic"_s).toString(), topic);
        // Nothing was joined: no system message follows.
        QVERIFY(!socket.waitForEvent(topic, u"system"_s, 500));
        QVERIFY2(socket.framingProblem().isEmpty(), qPrintable(socket.framingProblem()));
    }

    // A subscriber per row, and an owner watching every order as the control that the insert
    // was delivered; rows expecting nothing are judged after the control got its push.
    void postgresChanges_data()
    {
        QTest::addColumn<QString>("account"); // "anon" joins with the client key
        QTest::addColumn<QString>("orderId");
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<QList<int>>("matching"); // indexes of the entries expected in ids; empty: no push
        QTest::addColumn<QString>("change"); // INSERT of a new order, or UPDATE accepting it
        // Ids are made while the table is built, because one row needs its order's id inside its
        // own filter. Each row takes a new one, so a push belonging to an earlier row cannot be
        // taken for its own.
        auto newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
        QString id = newId();
        QTest::newRow("project supervisor sees the order of its project")
            << u"projects"_s << id << QJsonArray{ entry(u"*"_s) } << QList<int>{ 0 } << u"INSERT"_s;
        id = newId();
        QTest::newRow("factory supervisor sees every order")
            << u"factory"_s << id << QJsonArray{ entry(u"INSERT"_s) } << QList<int>{ 0 } << u"INSERT"_s;
        id = newId();
        QTest::newRow("filter on the row's id matches")
            << u"owner"_s << id << QJsonArray{ entry(u"INSERT"_s, ordersTable, u"id=eq."_s + id) }
            << QList<int>{ 0 } << u"INSERT"_s;
        id = newId();
        // Orders sent through sendOrder() belong to projectOne, so a filter on projectThree does
        // not match them, although the owner may read the order.
        QTest::newRow("filter on another project does not match")
            << u"owner"_s << id
            << QJsonArray{ entry(u"*"_s, ordersTable, u"project_id=eq."_s + projectThree) } << QList<int>()
            << u"INSERT"_s;
        id = newId();
        QTest::newRow("update-only entry is not told of an insert")
            << u"owner"_s << id << QJsonArray{ entry(u"UPDATE"_s) } << QList<int>() << u"INSERT"_s;
        id = newId();
        // Entry 0 wants deletes only, while entries 1 and 2 both fit an insert into projectOne,
        // hence {1, 2}. Had the join reply given the ids 10, 11 and 12, the push would have to
        // carry 11 and 12.
        QTest::newRow("ids list only the entries that match")
            << u"owner"_s << id
            << QJsonArray{ entry(u"DELETE"_s), entry(u"*"_s),
                   entry(u"INSERT"_s, ordersTable, u"project_id=eq."_s + projectOne) }
            << QList<int>{ 1, 2 } << u"INSERT"_s;
        id = newId();
        // The join is not what stops such accounts: the test requires an ok reply and a system
        // message in every row. The difference shows only in the push that does not come.
        QTest::newRow("account without a role gets nothing")
            << u"norole"_s << id << QJsonArray{ entry(u"*"_s) } << QList<int>() << u"INSERT"_s;
        id = newId();
        QTest::newRow("account with an inactive link gets nothing")
            << u"disabled"_s << id << QJsonArray{ entry(u"*"_s) } << QList<int>() << u"INSERT"_s;
        id = newId();
        QTest::newRow("anonymous subscriber gets nothing")
            << u"anon"_s << id << QJsonArray{ entry(u"*"_s) } << QList<int>() << u"INSERT"_s;
        id = newId();
        // UPDATE rows insert the order first and then have it accepted, so this subscriber is also
        // sent the insert. The test names the type of change when it waits, which keeps the two
        // apart.
        QTest::newRow("project supervisor is told its order was accepted")
            << u"projects"_s << id << QJsonArray{ entry(u"*"_s) } << QList<int>{ 0 } << u"UPDATE"_s;
        id = newId();
        QTest::newRow("update-only entry is told of an update")
            << u"owner"_s << id << QJsonArray{ entry(u"UPDATE"_s) } << QList<int>{ 0 } << u"UPDATE"_s;
        id = newId();
        QTest::newRow("insert-only entry is not told of an update")
            << u"owner"_s << id << QJsonArray{ entry(u"INSERT"_s) } << QList<int>() << u"UPDATE"_s;
        id = newId();
        QTest::newRow("account without a role is not told of an update")
            << u"norole"_s << id << QJsonArray{ entry(u"*"_s) } << QList<int>() << u"UPDATE"_s;
    }
    void postgresChanges()
    {
        QFETCH(QString, account);
        QFETCH(QString, orderId);
        QFETCH(QJsonArray, entries);
        QFETCH(QList<int>, matching);
        QFETCH(QString, change);

        RealtimeSocket control;
        QVERIFY(control.open());
        const QString controlTopic = uniqueTopic(u"control"_s);
        control.join(controlTopic, { entry(u"*"_s) }, token(u"owner"_s));
        // The control has to be subscribed before the order is inserted, otherwise its missing
        // push would say nothing about delivery.
        QVERIFY(control.waitForEvent(controlTopic, u"system"_s));

        RealtimeSocket subscriber;
        QVERIFY(subscriber.open());
        const QString topic = uniqueTopic(u"orders"_s);
        const QString ref = subscriber.join(
            topic, entries, account == u"anon"_s ? TovraTestBackend::clientKey() : token(account));
        const auto replyIndex = subscriber.waitForReply(ref);
        QVERIFY(replyIndex);
        QCOMPARE(subscriber.frames()[*replyIndex].value(u"payload"_s)[u"status"_s].toString(), u"ok"_s);
        QVERIFY(subscriber.waitForEvent(topic, u"system"_s));
        // Holds the ids in the order of the entries sent, so that the indexes in `matching` can be
        // turned into the ids expected in the push.
        QList<qint64> joinIds;
        for (const QJsonValue &echo : subscriber.frames()[*replyIndex]
                                          .value(u"payload"_s)[u"response"_s][u"postgres_changes"_s]
                                          .toArray())
            joinIds.append(echo[u"id"_s].toInteger());

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // insertOrder() returns the id it was given only on status 201, so this one comparison
        // checks that the insert succeeded.
        QCOMPARE(insertOrder(orderId), orderId);
        if (change == u"UPDATE"_s) {
            // The insert must have reached the control before the order is accepted, so the update
            // is a separate, later change for the gateway to deliver.
            QVERIFY(control.waitForChange(controlTopic, orderId, 10000, u"INSERT"_s));
            // The factory supervisor accepts it, as the factory page does.
            const Reply accepted = call("POST", u"/rest/v1/rpc/tovra_accept_manufacturing_order"_s,
                keyHeaders(token(u"factory"_s)),
                json({ { u"p_order_id"_s, orderId }, { u"p_factory_id"_s, factoryOne } }));
            QCOMPARE(accepted.body, QByteArray("true"));
        }
        QVERIFY2(control.waitForChange(controlTopic, orderId, 10000, change),
            "the control subscriber got no push of the change");
        // The control already has its push here, so 700 ms is enough to judge silence. A
        // subscriber that expects the change may take up to 5 seconds, and the wait ends when it
        // arrives.
        const auto pushed = subscriber.waitForChange(topic, orderId, matching.isEmpty() ? 700 : 5000, change);
        if (matching.isEmpty()) {
            // The message may be built even when the check passes and there is no index.
            // value_or(0) and value() then yield some text without reading out of range.
            QVERIFY2(!pushed, qPrintable(subscriber.raw().value(pushed.value_or(0))));
        } else {
            QVERIFY(pushed);
            const QJsonObject payload = subscriber.frames()[*pushed].value(u"payload"_s).toObject();
            QList<qint64> ids;
            for (const QJsonValue &id : payload.value(u"ids"_s).toArray()) {
                QVERIFY(id.isDouble());
                ids.append(id.toInteger());
            }
            // Both lists are sorted before the comparison, so the gateway may name the matching
            // entries in any order.
            std::sort(ids.begin(), ids.end());
            QList<qint64> expected;
            for (int index : matching)
                expected.append(joinIds[index]);
            std::sort(expected.begin(), expected.end());
            QCOMPARE(ids, expected);

            const QJsonObject data = payload.value(u"data"_s).toObject();
            QCOMPARE(data.value(u"schema"_s).toString(), u"public"_s);
            QCOMPARE(data.value(u"table"_s).toString(), ordersTable);
            QCOMPARE(data.value(u"type"_s).toString(), change);
            // The key has to be present and hold null; a payload that leaves it out fails.
            QVERIFY(data.contains(u"errors"_s) && data.value(u"errors"_s).isNull());
            const QString stamp = data.value(u"commit_timestamp"_s).toString();
            QVERIFY2(
                QRegularExpression(uR"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"_s).match(stamp).hasMatch(),
                qPrintable(stamp));
            // The final Z makes Qt read the stamp as UTC, so it can be compared with `before`. The
            // margin of 60 seconds leaves room for the accepting step and for a difference between
            // the test's clock and the database's.
            const QDateTime committed = QDateTime::fromString(stamp, Qt::ISODateWithMs);
            QVERIFY2(qAbs(committed.toMSecsSinceEpoch() - before) < 60000, qPrintable(stamp));
            const QJsonObject record = data.value(u"record"_s).toObject();
            QCOMPARE(record.value(u"id"_s).toString(), orderId);
            QCOMPARE(record.value(u"project_id"_s).toString(), projectOne);
            QCOMPARE(record.value(u"created_by"_s).toString(), supervisorId);
            QCOMPARE(
                record.value(u"status"_s).toString(), change == u"INSERT"_s ? u"pending"_s : u"accepted"_s);
            QCOMPARE(record.value(u"lines"_s).toArray().size(), 1);
            // Column names mapped to types. The loop below requires a column for each key of the
            // record; a column without a value in the record would not fail.
            QJsonObject columns;
            for (const QJsonValue &column : data.value(u"columns"_s).toArray())
                columns.insert(column[u"name"_s].toString(), column[u"type"_s]);
            QCOMPARE(columns.value(u"id"_s).toString(), u"uuid"_s);
            for (auto it = record.begin(); it != record.end(); ++it)
                QVERIFY2(columns.contains(it.key()), qPrintable(it.key()));
            // An update names the old row by its key; an insert has none.
            QCOMPARE(data.contains(u"old_record"_s), change == u"UPDATE"_s);
            if (change == u"UPDATE"_s)
                QCOMPARE(data.value(u"old_record"_s)[u"id"_s].toString(), orderId);
        }
        QVERIFY2(subscriber.framingProblem().isEmpty(), qPrintable(subscriber.framingProblem()));
        QVERIFY2(control.framingProblem().isEmpty(), qPrintable(control.framingProblem()));
    }

    void heartbeat_data()
    {
        QTest::addColumn<bool>("joinedBefore");
        QTest::newRow("on a fresh socket") << false;
        QTest::newRow("beside a joined channel") << true;
    }
    void heartbeat()
    {
        QFETCH(bool, joinedBefore);
        RealtimeSocket socket;
        QVERIFY(socket.open());
        if (joinedBefore) {
            const QString topic = uniqueTopic(u"beat"_s);
            socket.join(topic, { entry(u"*"_s) }, token(u"owner"_s));
            QVERIFY(socket.waitForEvent(topic, u"system"_s));
        }
        // Heartbeats go to the fixed topic "phoenix", which is not joined first; the row with a
        // fresh socket shows that no channel is needed.
        const QString ref = socket.send(u"phoenix"_s, u"heartbeat"_s, {});
        const auto index = socket.waitForReply(ref);
        QVERIFY(index);
        const QJsonObject reply = socket.frames()[*index];
        QCOMPARE(reply.value(u"topic"_s).toString(), u"phoenix"_s);
        QCOMPARE(reply.value(u"ref"_s).toString(), ref);
        // Compares the whole payload, so an additional key in the reply fails as well.
        QCOMPARE(reply.value(u"payload"_s).toObject(),
            QJsonObject({ { u"status"_s, u"ok"_s }, { u"response"_s, QJsonObject() } }));
        QVERIFY2(socket.framingProblem().isEmpty(), qPrintable(socket.framingProblem()));
    }

    // A fresh token on a joined channel: another system ok, no close, and changes still arrive.
    void accessTokenKeepsTheChannel()
    {
        const QString topic = uniqueTopic(u"renew"_s);
        RealtimeSocket socket;
        QVERIFY(socket.open());
        const QString joinRef = socket.join(topic, { entry(u"INSERT"_s) }, token(u"owner"_s));
        const auto first = socket.waitForEvent(topic, u"system"_s);
        QVERIFY(first);
        const QString renewed
            = signInWith(TovraTestBackend::demoEmail(u"owner"_s), TovraTestBackend::demoPassword(u"owner"_s))
                  .value(u"access_token"_s)
                  .toString();
        // The second sign-in must give a token other than the one used for the join, or sending it
        // would not show that the channel accepts a new one.
        QVERIFY(!renewed.isEmpty() && renewed != token(u"owner"_s));
        socket.send(topic, u"access_token"_s, { { u"access_token"_s, renewed } }, joinRef);
        // Starts one past the first system message, which would otherwise be found again: with
        // that one at index 1, the search begins at 2.
        const auto second = socket.waitForEvent(topic, u"system"_s, 10000, *first + 1);
        QVERIFY(second);
        QCOMPARE(socket.frames()[*second].value(u"payload"_s)[u"status"_s].toString(), u"ok"_s);
        const QString orderId = insertOrder();
        QVERIFY(!orderId.isEmpty());
        QVERIFY(socket.waitForChange(topic, orderId, 10000));
        // A wait of 0 looks only at what has arrived by now. The pushed change above has already
        // shown that the channel outlived the renewal.
        QVERIFY(!socket.waitForEvent(topic, u"phx_close"_s, 0));
        QVERIFY2(socket.framingProblem().isEmpty(), qPrintable(socket.framingProblem()));
    }

    // Ways a joined channel's token stops being good: each ends the channel with a system
    // error and then phx_close carrying the join ref.
    void tokenEndsTheChannel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("the joined token expires") << u"expiry"_s << u"Token has expired"_s;
        QTest::newRow("access_token with an expired token") << u"expired"_s << u"Token has expired"_s;
        QTest::newRow("access_token with a forged token") << u"forged"_s << QString();
    }
    void tokenEndsTheChannel()
    {
        QFETCH(QString, how);
        QFETCH(QString, messagePart);
        // Realtime allows no clock skew; a short lifetime lets the first case expire quickly.
        TovraTestBackend::PrivateGateway gateway({ u"--access-token-lifetime"_s, u"3"_s });
        QVERIFY(gateway.start());
        const QString email = uniqueEmail(u"realtime-expiry"_s);
        const QString userId = createUser(email, u"Quartz-Counter-77"_s, { u"owner"_s });
        // Signing in on the private gateway is what gives the token its 3-second lifetime. The
        // join below has to be done within that time, and the user is created for this test alone.
        const QJsonObject session = signInWith(email, u"Quartz-Counter-77"_s, gateway.url());
        QVERIFY(!session.isEmpty());

        RealtimeSocket socket(gateway.url());
        QVERIFY(socket.open());
        const QString topic = uniqueTopic(u"ending"_s);
        const QString joinRef
            = socket.join(topic, { entry(u"*"_s) }, session.value(u"access_token"_s).toString());
        const auto joined = socket.waitForEvent(topic, u"system"_s);
        QVERIFY(joined);
        QCOMPARE(socket.frames()[*joined].value(u"payload"_s)[u"status"_s].toString(), u"ok"_s);

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // For the expired case exp lies 5 seconds back under the right signature; for the forged
        // case it is 600 seconds ahead and the signature is wrong. The expiry case sends neither
        // and just lets the joined token run out.
        const QJsonObject claims{ { u"sub"_s, userId }, { u"role"_s, u"authenticated"_s },
            { u"aud"_s, u"authenticated"_s }, { u"exp"_s, how == u"expired"_s ? now - 5 : now + 600 } };
        const QByteArray secret = TovraTestBackend::settings().value(u"jwt_secret"_s).toString().toUtf8();
        if (how == u"expired"_s)
            socket.send(topic, u"access_token"_s,
                { { u"access_token"_s, QString::fromLatin1(signToken(claims, secret)) } }, joinRef);
        else if (how == u"forged"_s)
            socket.send(topic, u"access_token"_s,
                { { u"access_token"_s,
                    QString::fromLatin1(signToken(claims, "a-secret-that-is-not-the-gateway-secret!")) } },
                joinRef);

        // waitForEvent() selects by topic and event only, while here the status matters too, hence
        // a predicate. The 10 seconds cover the 3-second lifetime of the joined token.
        const auto error = socket.waitFor(
            [&](const QJsonObject &frame) {
                return frame.value(u"topic"_s).toString() == topic
                    && frame.value(u"event"_s).toString() == u"system"_s
                    && frame.value(u"payload"_s)[u"status"_s].toString() == u"error"_s;
            },
            10000, *joined + 1);
        QVERIFY2(error, "no system error before the channel closed");
        const QJsonObject payload = socket.frames()[*error].value(u"payload"_s).toObject();
        QVERIFY2(!payload.value(u"message"_s).toString().isEmpty()
                && payload.value(u"message"_s).toString().contains(messagePart),
            socket.raw()[*error].toUtf8().constData());
        QCOMPARE(payload.value(u"extension"_s).toString(), u"postgres_changes"_s);
        // The search starts after the error frame, so a phx_close that came before the system
        // error would not count.
        const auto closed = socket.waitForEvent(topic, u"phx_close"_s, 2000, *error + 1);
        QVERIFY(closed);
        QCOMPARE(socket.frames()[*closed].value(u"ref"_s).toString(), joinRef);
        // The channel is gone: a later change is not pushed to it.
        const QString orderId = insertOrder();
        QVERIFY(!orderId.isEmpty());
        QVERIFY(!socket.waitForChange(topic, orderId, 1000));
        QVERIFY2(socket.framingProblem().isEmpty(), qPrintable(socket.framingProblem()));
    }

    // A change announced while the gateway's deletion of old changes waits on a row lock must
    // still reach the subscriber once the deletion is done, without a later change to wake the
    // gateway: a statement run on the listening connection would take the announcement into
    // libpq's queue, where no socket activity ever tells the gateway of it.
    void changeAnnouncedDuringCleanup()
    {
        // Connections opened from now on are the new gateway's: its waiting deletion is told apart
        // from that of the program's shared gateway by when its connection began.
        const QString startedAt = sql(u"select clock_timestamp()::text"_s).toString();
        OrdersSubscriber subscriber({ u"--realtime-cleanup-interval"_s, u"1"_s });
        QVERIFY(subscriber.join(u"cleanup"_s));

        // Dated an hour back so that the deletion of old changes includes this row and runs into
        // the lock taken on it below.
        const QString oldChange = sql(
            u"insert into local_realtime.changes (schema_name, table_name, change_type, data, created_at) "
            u"values ('public', 'tovra_manufacturing_orders', 'UPDATE', '{}', now() - interval '1 hour') "
            u"returning id::text"_s)
                                      .toString();
        // Declared after the subscriber and so destroyed before it: if a check fails, the row is
        // freed before the gateway is shut down, whose deletion may still be waiting for it.
        RowLock lock(u"cleanup-lock"_s);
        const QString locked = lock.take(
            u"select id from local_realtime.changes where id = "_s + oldChange + u" for update"_s);
        QVERIFY2(locked.isEmpty(), qPrintable(locked));
        // Only once the deletion is seen waiting is the order stored. Storing it earlier would
        // announce the change before the deletion began and miss the case under test.
        QTRY_VERIFY_WITH_TIMEOUT(
            waitingOnLock(startedAt, u"delete from local_realtime.changes"_s) > 0, 10000);

        const QString orderId = storeOrder(projectOne);
        QVERIFY(!orderId.isEmpty());
        QVERIFY(lock.release());
        // Nothing else is stored after the release, so this push has to come from the announcement
        // made while the deletion was waiting.
        QVERIFY2(subscriber.socket->waitForChange(subscriber.topic, orderId, 5000, u"INSERT"_s),
            "the change announced during the deletion was not delivered");
        QVERIFY2(
            subscriber.socket->framingProblem().isEmpty(), qPrintable(subscriber.socket->framingProblem()));
    }

    // A request waiting on the database holds back no socket of the same gateway: heartbeats are
    // answered and changes pushed meanwhile. (A client whose heartbeat goes unanswered for 25 s
    // drops the socket and reconnects.)
    void framesServedWhileARequestWaits()
    {
        const QString startedAt = sql(u"select clock_timestamp()::text"_s).toString();
        // One thread serves every request and socket of this gateway.
        OrdersSubscriber subscriber({ u"--workers"_s, u"1"_s });
        QVERIFY(subscriber.join(u"waiting"_s));
        RealtimeSocket &socket = *subscriber.socket;

        // The order's project is locked, so its insert waits in the foreign key check.
        RowLock lock(u"project-lock"_s);
        // The foreign key check of an insert takes a key-share lock on the project's row, and "for
        // update" conflicts with that, so any new order of projectOne waits until release().
        const QString locked = lock.take(
            u"select id from public.tovra_projects where id = '"_s + projectOne + u"' for update"_s);
        QVERIFY2(locked.isEmpty(), qPrintable(locked));
        const QString waitingId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QNetworkReply *waiting = sendOrder(waitingId, subscriber.url());
        // Makes sure the request has reached the database and is stuck there. A heartbeat answered
        // before that point would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(waitingOnLock(startedAt, u"insert into"_s) > 0, 10000);

        const QString heartbeat = socket.send(u"phoenix"_s, u"heartbeat"_s, {});
        QVERIFY2(socket.waitForReply(heartbeat, 3000), "the heartbeat waited for the request");
        // Must be a project other than the locked one. An order for projectOne would wait in its
        // own foreign key check, and since this same thread holds the lock, release() would never
        // be reached.
        const QString otherId = storeOrder(projectThree);
        QVERIFY2(socket.waitForChange(subscriber.topic, otherId, 3000, u"INSERT"_s),
            "the change waited for the request");
        // Confirms that the heartbeat and the change were both served while the request was still
        // waiting, not after it had ended.
        QVERIFY(!waiting->isFinished());

        QVERIFY(lock.release());
        QCOMPARE(finish(waiting).status, 201);
        // The delayed insert commits only after the release, so its own push is expected last, on
        // the same subscription.
        QVERIFY(socket.waitForChange(subscriber.topic, waitingId, 5000, u"INSERT"_s));
        QVERIFY2(socket.framingProblem().isEmpty(), qPrintable(socket.framingProblem()));
    }

    void leave()
    {
        RealtimeSocket socket;
        QVERIFY(socket.open());
        const QString topic = uniqueTopic(u"leave"_s);
        const QString joinRef = socket.join(topic, { entry(u"*"_s) }, token(u"owner"_s));
        QVERIFY(socket.waitForEvent(topic, u"system"_s));
        const QString ref = socket.send(topic, u"phx_leave"_s, {}, joinRef);
        const auto replied = socket.waitForReply(ref);
        QVERIFY(replied);
        QCOMPARE(socket.frames()[*replied].value(u"payload"_s)[u"status"_s].toString(), u"ok"_s);
        // The leave is answered first and the close follows: the search begins after the reply, so
        // a phx_close sent ahead of it would fail the test.
        const auto closed = socket.waitForEvent(topic, u"phx_close"_s, 5000, *replied + 1);
        QVERIFY(closed);
        QCOMPARE(socket.frames()[*closed].value(u"ref"_s).toString(), joinRef);
        QCOMPARE(socket.frames()[*closed].value(u"payload"_s).toObject(), QJsonObject());
        // Nothing reaches a left channel, and a message to it is answered as to an unknown topic.
        const QString orderId = insertOrder();
        QVERIFY(!orderId.isEmpty());
        QVERIFY(!socket.waitForChange(topic, orderId, 1000));
        const QString late
            = socket.send(topic, u"access_token"_s, { { u"access_token"_s, token(u"owner"_s) } }, joinRef);
        // The late message still carries the old join ref, yet it is answered with an error reason
        // and not dropped, and the socket itself stays usable after the leave.
        const auto refused = socket.waitForReply(late);
        QVERIFY(refused);
        QCOMPARE(socket.frames()[*refused].value(u"payload"_s)[u"response"_s][u"reason"_s].toString(),
            u"unmatched topic"_s);
        QVERIFY2(socket.framingProblem().isEmpty(), qPrintable(socket.framingProblem()));
    }
};

// Creates a QCoreApplication, whose event loop the sockets and timers need, without requiring a
// display. The .moc include after it supplies the meta-object code, which a Q_OBJECT class defined
// in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestRealtimeProtocol)
#include "test_realtime_protocol.moc"
