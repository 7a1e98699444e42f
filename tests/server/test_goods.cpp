// Orders after acceptance on the wire: who may move an order from which stage, as a table of
// every move, account and stage; and random partial deliveries and receipts, their answers cut
// after the server committed them, ending with the pieces the server counts equal to this
// test's own sums, nothing counted twice.

#include "server_fixture.h"
#include "tovra_fault_proxy.h"

#include <QRandomGenerator>

using namespace ServerFixture;

namespace {

Reply rpc(const QString &account, const QString &procedure, const QJsonObject &arguments,
    const QUrl &base = TovraTestBackend::url())
{
    return call("POST", u"/rest/v1/rpc/"_s + procedure, keyHeaders(token(account)), json(arguments), base);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonArray counts(const QList<qint64> &pieces)
{
    QJsonArray array;
    for (qint64 count : pieces)
        array.append(count);
    return array;
}

const QStringList stages{ u"pending"_s, u"in_production"_s, u"ready"_s, u"dispatched"_s, u"received"_s,
    u"closed"_s, u"cancelled"_s };

// The accounts of the table. "factory, other" is the factory supervisor of factory one before an
// order another factory accepted; "projects, other" the project supervisor before an order it
// sent for a project outside its scope.
struct Actor
{
    QString name;
    QString account;
    bool other = false;
};
const QList<Actor> actors{ { u"owner"_s, u"owner"_s }, { u"accounts"_s, u"accounts"_s },
    { u"factory"_s, u"factory"_s }, { u"factory, other"_s, u"factory"_s, true },
    { u"projects"_s, u"projects"_s }, { u"projects, other"_s, u"projects"_s, true },
    { u"worker"_s, u"worker"_s }, { u"viewer"_s, u"viewer"_s } };

// Each move, and the stages from which each account may make it (P pending, I in production,
// R ready, D dispatched, V received, C closed, X cancelled). A stage an order already reached
// answers again when its move is asked again (a lost answer), without moving it.
struct MoveRule
{
    QString move;
    QHash<QString, QString> allowed; // account → stage letters
};
const QList<MoveRule> moveRules{
    // A factory asking again for an order it accepted is told so at every later stage.
    { u"accept"_s, { { u"owner"_s, u"PIRDVC"_s }, { u"factory"_s, u"PIRDVC"_s } } },
    { u"ready"_s, { { u"owner"_s, u"IR"_s }, { u"factory"_s, u"IR"_s } } },
    { u"deliver"_s, { { u"owner"_s, u"RD"_s }, { u"factory"_s, u"RD"_s } } },
    { u"receive"_s, { { u"owner"_s, u"D"_s }, { u"projects"_s, u"D"_s } } },
    { u"cancel"_s, { { u"owner"_s, u"PIRX"_s }, { u"projects"_s, u"PX"_s } } },
    { u"close"_s, { { u"owner"_s, u"DC"_s } } },
};

QChar letterOf(const QString &stage)
{
    return QStringLiteral("PIRDVCX").at(stages.indexOf(stage));
}

QString userOf(const QString &account)
{
    return claimsOf(token(account)).value(u"sub"_s).toString();
}

// An order of two sizes (5 and 3 pieces) sent by the project supervisor, brought to the stage
// as administrator. From acceptance on, it holds a delivery of 2 and 1 pieces whose receipt is
// not recorded yet, and one received in full for the received stage.
struct Fixture
{
    QString order;
    QString openDelivery;
};

Fixture orderAt(const QString &stage, bool other)
{
    const QString project = other ? projectThree : projectOne;
    const QString factory = other ? factoryTwo : factoryOne;
    Fixture fixture;
    fixture.order = sql(
        u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) values "
        u"(cast(? as uuid), cast(? as uuid), '[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":100.0,"
        u"\"width_cm\":50.0,\"qty\":5},{\"stone\":\"جرانيت\",\"finish\":\"غشيم\",\"length_cm\":60.0,"
        u"\"width_cm\":40.0,\"qty\":3}]') returning id::text"_s,
        { project, userOf(u"projects"_s) })
                        .toString();
    if (stage == u"pending"_s)
        return fixture;
    if (stage == u"cancelled"_s) {
        sql(u"update public.tovra_manufacturing_orders set stage = 'cancelled', stage_reason = 'قديم' "
            u"where id = cast(? as uuid)"_s,
            { fixture.order });
        return fixture;
    }
    sql(u"update public.tovra_manufacturing_orders set status = 'accepted', factory_entity_id = cast(? as "
        u"uuid), "
        u"accepted_at = now(), stage = cast(? as text), stage_reason = case when ? = 'closed' then 'ناقص' "
        u"end "
        u"where id = cast(? as uuid)"_s,
        { factory, stage, stage, fixture.order });
    fixture.openDelivery = newId();
    sql(u"insert into public.tovra_order_deliveries (id, order_id, delivery_no, pieces, sent_by) "
        u"values (cast(? as uuid), cast(? as uuid), 1, '[2, 1]', cast(? as uuid))"_s,
        { fixture.openDelivery, fixture.order, userOf(u"factory"_s) });
    if (stage == u"received"_s)
        sql(u"insert into public.tovra_order_deliveries (id, order_id, delivery_no, pieces, sent_by, "
            u"received_pieces, broken_pieces, received_at) values (gen_random_uuid(), cast(? as uuid), 2, "
            u"'[5, 3]', cast(? as uuid), '[5, 3]', '[0, 0]', now())"_s,
            { fixture.order, userOf(u"factory"_s) });
    return fixture;
}

Reply makeMove(const QString &move, const QString &account, const Fixture &fixture, bool other)
{
    if (move == u"accept"_s)
        return rpc(account, u"tovra_accept_manufacturing_order"_s,
            { { u"p_order_id"_s, fixture.order }, { u"p_factory_id"_s, other ? factoryTwo : factoryOne } });
    if (move == u"ready"_s)
        return rpc(account, u"tovra_order_ready"_s, { { u"p_order"_s, fixture.order } });
    if (move == u"deliver"_s)
        return rpc(account, u"tovra_record_delivery"_s,
            { { u"p_id"_s, newId() }, { u"p_order"_s, fixture.order }, { u"p_pieces"_s, counts({ 1, 0 }) },
                { u"p_vehicle"_s, u"نقل ١٢"_s }, { u"p_note"_s, QString() } });
    if (move == u"receive"_s)
        return rpc(account, u"tovra_record_receipt"_s,
            { { u"p_delivery"_s, fixture.openDelivery.isEmpty() ? newId() : fixture.openDelivery },
                { u"p_received"_s, counts({ 2, 1 }) }, { u"p_broken"_s, counts({ 0, 0 }) },
                { u"p_note"_s, QString() } });
    if (move == u"cancel"_s)
        return rpc(account, u"tovra_cancel_order"_s,
            { { u"p_order"_s, fixture.order }, { u"p_reason"_s, u"خطأ"_s } });
    return rpc(
        account, u"tovra_close_order"_s, { { u"p_order"_s, fixture.order }, { u"p_reason"_s, u"ناقص"_s } });
}

// The stage a move that was let through leaves, from the stage it started.
QString stageAfter(const QString &move, const QString &before)
{
    if (move == u"accept"_s)
        return before == u"pending"_s ? u"in_production"_s : before;
    if (move == u"ready"_s)
        return u"ready"_s;
    if (move == u"deliver"_s || move == u"receive"_s)
        return u"dispatched"_s; // the fixture's receipt completes no size
    return move == u"cancel"_s ? u"cancelled"_s : u"closed"_s;
}

QString orderState(const QString &order)
{
    return sql(
        u"select o.stage || '/' || (select count(*) from public.tovra_order_events e where e.order_id = "
        u"o.id) "
        u"|| '/' || (select count(*) from public.tovra_order_deliveries d where d.order_id = o.id) || '/' "
        u"|| (select count(*) from public.tovra_order_deliveries d where d.order_id = o.id "
        u"and d.received_at is not null) from public.tovra_manufacturing_orders o where o.id = cast(? as uuid)"_s,
        { order })
        .toString();
}

// The pieces of one order as the server counts them: per size sent, received, broken, open.
struct Tally
{
    QList<qint64> sent, received, broken, open;
    bool operator==(const Tally &) const = default;
};

Tally tallyOf(const QJsonArray &progress)
{
    Tally tally;
    for (const QJsonValue &size : progress) {
        const QJsonObject of = size.toObject();
        tally.sent.append(of.value(u"sent"_s).toInteger());
        tally.received.append(of.value(u"received"_s).toInteger());
        tally.broken.append(of.value(u"broken"_s).toInteger());
        tally.open.append(of.value(u"open"_s).toInteger());
    }
    return tally;
}

QString describe(const Tally &tally)
{
    const auto list = [](const QList<qint64> &values) {
        QStringList texts;
        for (qint64 value : values)
            texts.append(QString::number(value));
        return texts.join(u',');
    };
    return u"sent %1 received %2 broken %3 open %4"_s.arg(
        list(tally.sent), list(tally.received), list(tally.broken), list(tally.open));
}

} // namespace

class TestGoods : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireBackend(); }

    void moves_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("actor");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("allowed");
        for (const MoveRule &rule : moveRules)
            for (qsizetype a = 0; a < actors.size(); ++a)
                for (const QString &stage : stages) {
                    const bool allowed = rule.allowed.value(actors[a].name).contains(letterOf(stage));
                    QTest::newRow(qPrintable(rule.move + u" by "_s + actors[a].name + u" from "_s + stage))
                        << rule.move << int(a) << stage << allowed;
                }
    }
    void moves()
    {
        QFETCH(QString, move);
        QFETCH(int, actor);
        QFETCH(QString, stage);
        QFETCH(bool, allowed);
        const Actor &who = actors[actor];
        const Fixture fixture = orderAt(stage, who.other);
        const QString before = orderState(fixture.order);
        const Reply reply = makeMove(move, who.account, fixture, who.other);
        const QString after = orderState(fixture.order);
        if (allowed) {
            QVERIFY2(reply.status == 200, reply.body.constData());
            if (move == u"accept"_s)
                QCOMPARE(reply.json(), QJsonValue(true));
            QCOMPARE(after.section(u'/', 0, 0), stageAfter(move, stage));
            // A move that moved the order left one event; one asked again left none.
            const bool moved
                = stageAfter(move, stage) != stage || move == u"deliver"_s || move == u"receive"_s;
            QCOMPARE(after.section(u'/', 1, 1).toInt(), before.section(u'/', 1, 1).toInt() + (moved ? 1 : 0));
        } else {
            // Refused by the account's rights or by the order's stage, and nothing changed; an
            // acceptance another factory won answers false.
            const bool lostRace
                = move == u"accept"_s && reply.status == 200 && reply.json() == QJsonValue(false);
            QVERIFY2(lostRace
                    || ((reply.status == 403 && reply.code() == u"42501"_s)
                        || (reply.status == 400 && reply.code() == u"P0001"_s)),
                qPrintable(QString::number(reply.status) + u' ' + QString::fromUtf8(reply.body)));
            QCOMPARE(after, before);
        }
    }

    // Random loads and receipts of a three-size order, every third answer cut after the server
    // committed it and the call sent again as the program sends it: the same delivery id, the
    // same receipt. After each step the server's count equals this test's own; a load larger
    // than what remains and a receipt larger than its load are refused on the way.
    void partialDeliveriesAddUp_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : { 1u, 7u, 42u, 2027u, 31337u })
            QTest::newRow(qPrintable(u"seed "_s + QString::number(seed))) << seed;
    }
    void partialDeliveriesAddUp()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const QList<qint64> quantities{ 7, 4, 9 };
        const QString order = sql(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) values "
            u"(cast(? as uuid), cast(? as uuid), "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":100.0,"
            u"\"width_cm\":50.0,\"qty\":7},{\"stone\":\"رخام\",\"finish\":\"غشيم\",\"length_cm\":60.0,"
            u"\"width_cm\":60.0,\"qty\":4},{\"stone\":\"جرانيت\",\"finish\":\"لامع\",\"length_cm\":30.5,"
            u"\"width_cm\":30.5,\"qty\":9}]') returning id::text"_s,
            { projectOne, userOf(u"projects"_s) })
                                  .toString();
        QCOMPARE(rpc(u"factory"_s, u"tovra_accept_manufacturing_order"_s,
                     { { u"p_order_id"_s, order }, { u"p_factory_id"_s, factoryOne } })
                     .status,
            200);
        QCOMPARE(rpc(u"factory"_s, u"tovra_order_ready"_s, { { u"p_order"_s, order } }).status, 200);

        TovraFaultProxy proxy(TovraTestBackend::url());
        int calls = 0;
        int cut = 0;
        // Sent through the proxy; every third call's first answer is cut after commit and the
        // same call sent again.
        const auto send
            = [&](const QString &account, const QString &procedure, const QJsonObject &arguments) {
                  if (++calls % 3 == 0)
                      proxy.cutAfterCommit(QRegularExpression(procedure), 1);
                  else
                      proxy.clear();
                  Reply reply = rpc(account, procedure, arguments, proxy.url());
                  if (reply.status == 0)
                      reply = rpc(account, procedure, arguments, proxy.url());
                  cut += proxy.faulted();
                  return reply;
              };

        Tally model{ { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } };
        QList<std::pair<QString, QList<qint64>>> open; // deliveries without a receipt, and their pieces
        int deliveries = 0;
        int receipts = 0;
        const auto remaining
            = [&](int size) { return quantities[size] - model.received[size] - model.open[size]; };
        for (int step = 0; step < 200; ++step) {
            if (model.received == quantities)
                break;
            const bool canSend = remaining(0) + remaining(1) + remaining(2) > 0;
            if (canSend && (open.isEmpty() || random.bounded(2) == 0)) {
                QList<qint64> pieces;
                for (int size = 0; size < 3; ++size)
                    pieces.append(remaining(size) == 0 ? 0 : random.bounded(qint64(remaining(size)) + 1));
                if (pieces == QList<qint64>{ 0, 0, 0 }) {
                    const int size = remaining(0) > 0 ? 0 : remaining(1) > 0 ? 1 : 2;
                    pieces[size] = 1;
                }
                // One piece more than remains of a size is refused and changes nothing.
                if (step % 5 == 0) {
                    QList<qint64> tooMany = pieces;
                    const int size = random.bounded(3);
                    tooMany[size] = remaining(size) + 1;
                    const Reply refused = rpc(u"factory"_s, u"tovra_record_delivery"_s,
                        { { u"p_id"_s, newId() }, { u"p_order"_s, order }, { u"p_pieces"_s, counts(tooMany) },
                            { u"p_vehicle"_s, QString() }, { u"p_note"_s, QString() } });
                    QCOMPARE(refused.status, 400);
                    QVERIFY(refused.json().toObject().value(u"message"_s).toString().contains(u"remains"_s));
                }
                const QString id = newId();
                const Reply sent = send(u"factory"_s, u"tovra_record_delivery"_s,
                    { { u"p_id"_s, id }, { u"p_order"_s, order }, { u"p_pieces"_s, counts(pieces) },
                        { u"p_vehicle"_s, u"سيارة %1"_s.arg(step) }, { u"p_note"_s, QString() } });
                QVERIFY2(sent.status == 200, sent.body.constData());
                QCOMPARE(sent.json().toObject().value(u"id"_s).toString(), id);
                ++deliveries;
                open.append({ id, pieces });
                for (int size = 0; size < 3; ++size) {
                    model.sent[size] += pieces[size];
                    model.open[size] += pieces[size];
                }
            } else {
                const auto [id, pieces] = open.takeAt(random.bounded(int(open.size())));
                QList<qint64> whole, broken;
                for (int size = 0; size < 3; ++size) {
                    // Mostly whole; sometimes a broken piece, sometimes one missing.
                    const qint64 lost = pieces[size] > 0 && random.bounded(4) == 0 ? 1 : 0;
                    const qint64 cracked = pieces[size] - lost > 0 && random.bounded(3) == 0 ? 1 : 0;
                    whole.append(pieces[size] - lost - cracked);
                    broken.append(cracked);
                }
                if (step % 4 == 0) {
                    QList<qint64> tooMany = whole;
                    tooMany[0] = pieces[0] - broken[0] + 1;
                    const Reply refused = rpc(u"projects"_s, u"tovra_record_receipt"_s,
                        { { u"p_delivery"_s, id }, { u"p_received"_s, counts(tooMany) },
                            { u"p_broken"_s, counts(broken) }, { u"p_note"_s, QString() } });
                    QCOMPARE(refused.status, 400);
                    QVERIFY(
                        refused.json().toObject().value(u"message"_s).toString().contains(u"delivered"_s));
                }
                const Reply received = send(u"projects"_s, u"tovra_record_receipt"_s,
                    { { u"p_delivery"_s, id }, { u"p_received"_s, counts(whole) },
                        { u"p_broken"_s, counts(broken) },
                        { u"p_note"_s, broken == QList<qint64>{ 0, 0, 0 } ? QString() : u"مكسور"_s } });
                QVERIFY2(received.status == 200, received.body.constData());
                ++receipts;
                for (int size = 0; size < 3; ++size) {
                    model.open[size] -= pieces[size];
                    model.received[size] += whole[size];
                    model.broken[size] += broken[size];
                }
            }
            const Tally server = tallyOf(QJsonDocument::fromJson(
                sql(u"select progress::text from public.tovra_manufacturing_orders where id = cast(? as uuid)"_s,
                    { order })
                    .toByteArray())
                                             .array());
            QVERIFY2(server == model,
                qPrintable(
                    u"step %1: server "_s.arg(step) + describe(server) + u", expected "_s + describe(model)));
        }
        QCOMPARE(model.received, quantities);
        QVERIFY(cut >= calls / 3);
        // Nothing twice: one row per delivery, one receipt per receipt, one event each, and
        // the order received once, whole.
        QCOMPARE(orderState(order),
            u"received/%1/%2/%3"_s.arg(2 + deliveries + receipts + 1).arg(deliveries).arg(receipts));
        const QVariantList sums = TovraTestAccounts::queryRow(
            u"select sum((p ->> 0)::bigint + (p ->> 1)::bigint + (p ->> 2)::bigint)::text from "
            u"(select pieces as p from public.tovra_order_deliveries where order_id = cast(? as uuid)) d"_s,
            { order });
        QCOMPARE(sums.value(0).toLongLong(), model.sent[0] + model.sent[1] + model.sent[2]);
        // A received order takes no load and no receipt more.
        QCOMPARE(
            rpc(u"factory"_s, u"tovra_record_delivery"_s,
                { { u"p_id"_s, newId() }, { u"p_order"_s, order }, { u"p_pieces"_s, counts({ 1, 0, 0 }) },
                    { u"p_vehicle"_s, QString() }, { u"p_note"_s, QString() } })
                .status,
            400);
    }

    // What the program sends wrongly is refused with its reason: a delivery id used for other
    // pieces, counts that are not whole or not one per size, a load of nothing, a receipt
    // recorded again with other counts, a cancelling without reason.
    void malformedMovesRefused_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("message");
        QTest::newRow("delivery id reused") << u"reuse"_s << u"delivery id already used"_s;
        QTest::newRow("fractional pieces") << u"fraction"_s << u"whole counts"_s;
        QTest::newRow("negative pieces") << u"negative"_s << u"whole counts"_s;
        QTest::newRow("a count short") << u"short"_s << u"each size"_s;
        QTest::newRow("nothing in the load") << u"empty"_s << u"at least one piece"_s;
        QTest::newRow("vehicle too long") << u"vehicle"_s << u"vehicle too long"_s;
        QTest::newRow("receipt changed") << u"receipt"_s << u"already received"_s;
        QTest::newRow("cancel without reason") << u"reason"_s << u"reason required"_s;
        QTest::newRow("accept a cancelled order") << u"cancelled"_s << u"order cancelled"_s;
    }
    void malformedMovesRefused()
    {
        QFETCH(QString, case_);
        QFETCH(QString, message);
        const Fixture fixture = orderAt(
            case_ == u"reason"_s || case_ == u"cancelled"_s ? u"pending"_s : u"dispatched"_s, false);
        const auto deliver = [&](const QString &id, const QJsonValue &pieces, const QString &vehicle = {}) {
            return rpc(u"factory"_s, u"tovra_record_delivery"_s,
                { { u"p_id"_s, id }, { u"p_order"_s, fixture.order }, { u"p_pieces"_s, pieces },
                    { u"p_vehicle"_s, vehicle }, { u"p_note"_s, QString() } });
        };
        Reply reply;
        if (case_ == u"reuse"_s) {
            const QString id = newId();
            QCOMPARE(deliver(id, counts({ 1, 0 })).status, 200);
            QCOMPARE(deliver(id, counts({ 1, 0 })).status, 200); // the same load, answered again
            reply = deliver(id, counts({ 0, 1 }));
        } else if (case_ == u"fraction"_s) {
            reply = deliver(newId(), QJsonArray{ 1.5, 0 });
        } else if (case_ == u"negative"_s) {
            reply = deliver(newId(), counts({ -1, 1 }));
        } else if (case_ == u"short"_s) {
            reply = deliver(newId(), counts({ 1 }));
        } else if (case_ == u"empty"_s) {
            reply = deliver(newId(), counts({ 0, 0 }));
        } else if (case_ == u"vehicle"_s) {
            reply = deliver(newId(), counts({ 1, 0 }), QString(201, u'x'));
        } else if (case_ == u"receipt"_s) {
            const QJsonObject receipt{ { u"p_delivery"_s, fixture.openDelivery },
                { u"p_received"_s, counts({ 2, 1 }) }, { u"p_broken"_s, counts({ 0, 0 }) },
                { u"p_note"_s, QString() } };
            QCOMPARE(rpc(u"projects"_s, u"tovra_record_receipt"_s, receipt).status, 200);
            QCOMPARE(rpc(u"projects"_s, u"tovra_record_receipt"_s, receipt).status, 200);
            QJsonObject changed = receipt;
            changed.insert(u"p_received"_s, counts({ 1, 1 }));
            changed.insert(u"p_broken"_s, counts({ 1, 0 }));
            reply = rpc(u"projects"_s, u"tovra_record_receipt"_s, changed);
        } else if (case_ == u"reason"_s) {
            reply = rpc(u"projects"_s, u"tovra_cancel_order"_s,
                { { u"p_order"_s, fixture.order }, { u"p_reason"_s, u"   "_s } });
        } else {
            QCOMPARE(rpc(u"projects"_s, u"tovra_cancel_order"_s,
                         { { u"p_order"_s, fixture.order }, { u"p_reason"_s, u"مكرر"_s } })
                         .status,
                200);
            reply = rpc(u"factory"_s, u"tovra_accept_manufacturing_order"_s,
                { { u"p_order_id"_s, fixture.order }, { u"p_factory_id"_s, factoryOne } });
        }
        QVERIFY2(reply.status == 400 || reply.status == 409, reply.body.constData());
        QVERIFY2(
            reply.json().toObject().value(u"message"_s).toString().contains(message), reply.body.constData());
    }

    // The order's history, as its card reads it: each move with the account's name, in order.
    void historyNamesWhoMovedIt()
    {
        const Fixture fixture = orderAt(u"pending"_s, false);
        QCOMPARE(rpc(u"factory"_s, u"tovra_accept_manufacturing_order"_s,
                     { { u"p_order_id"_s, fixture.order }, { u"p_factory_id"_s, factoryOne } })
                     .json(),
            QJsonValue(true));
        QCOMPARE(rpc(u"factory"_s, u"tovra_order_ready"_s, { { u"p_order"_s, fixture.order } }).status, 200);
        QCOMPARE(rpc(u"owner"_s, u"tovra_cancel_order"_s,
                     { { u"p_order"_s, fixture.order }, { u"p_reason"_s, u"  تغيير التصميم "_s } })
                     .status,
            200);
        const Reply events = call("GET",
            u"/rest/v1/tovra_order_events?select=kind,by_account,reason&order_id=eq."_s + fixture.order
                + u"&order=id.asc"_s,
            keyHeaders(token(u"projects"_s)));
        QCOMPARE(events.status, 200);
        const QJsonArray rows = events.json().toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toObject().value(u"kind"_s).toString(), u"accepted"_s);
        QCOMPARE(rows[0].toObject().value(u"by_account"_s).toString(), userOf(u"factory"_s));
        QCOMPARE(rows[1].toObject().value(u"kind"_s).toString(), u"ready"_s);
        QCOMPARE(rows[2].toObject().value(u"kind"_s).toString(), u"cancelled"_s);
        QCOMPARE(rows[2].toObject().value(u"reason"_s).toString(), u"تغيير التصميم"_s);
        // Another factory sees the order, not its goods.
        const Fixture elsewhere = orderAt(u"dispatched"_s, true);
        for (const QString &table : { u"tovra_order_events"_s, u"tovra_order_deliveries"_s }) {
            const Reply hidden
                = call("GET", u"/rest/v1/"_s + table + u"?select=order_id&order_id=eq."_s + elsewhere.order,
                    keyHeaders(token(u"factory"_s)));
            QCOMPARE(hidden.status, 200);
            QCOMPARE(hidden.json().toArray().size(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestGoods)
#include "test_goods.moc"
