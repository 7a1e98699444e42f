/*
 * Checks three functions on orders and events built in memory: which orders give a person a
 * new-order notice, which events give one, and whether the person follows an order's goods. The
 * tests run as the user `me`, with `colleague` as the other maker, so changing who made a record
 * is what separates news from one's own doings. Each test slot takes its rows from the slot of the
 * same name plus `_data`, calls one function, and compares kinds, keys or the yes/no answer.
 */
#include "tovra_order_notices.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString me = u"a0000000-0000-4000-8000-00000000000a"_s;
const QString colleague = u"a0000000-0000-4000-8000-00000000000b"_s;

// The defaults describe a fresh order, pending in both stage and status, so a row spells out just
// what it changes. The project is fixed at p1, and the rows of followsGoods_data rely on that to
// match or miss its supervisor.
TovraOrderRecord order(const QString &id, const QString &by, const QString &stage = u"pending"_s,
    const QString &status = u"pending"_s)
{
    TovraOrderRecord record;
    record.id = id;
    record.createdBy = by;
    record.stage = stage;
    record.status = status;
    record.projectId = u"p1"_s;
    return record;
}

} // namespace

// Who is told of which change, and the key that tells a change once; the window and the service
// are tests/ui/test_notifications.cpp.
class TestOrderNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newOrders_data()
    {
        QTest::addColumn<TovraOrderRecords>("orders");
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("factories");
        QTest::addColumn<QStringList>("told");
        const QStringList factory{ u"factory_supervisor"_s };
        // The helper sets no factory on an order, so f1 is not matched against anything there:
        // having a factory at all is what decides whether the supervisor is told.
        const QStringList oneFactory{ u"f1"_s };
        QTest::newRow("a colleague's pending order") << TovraOrderRecords{ order(u"o1"_s, colleague) }
                                                     << factory << oneFactory << QStringList{ u"o1"_s };
        QTest::newRow("one's own order")
            << TovraOrderRecords{ order(u"o1"_s, me) } << factory << oneFactory << QStringList();
        QTest::newRow("already seen")
            << TovraOrderRecords{ order(u"seen"_s, colleague) } << factory << oneFactory << QStringList();
        // Here the status is still pending, and the cancelled stage alone keeps the order quiet.
        QTest::newRow("cancelled before it was seen")
            << TovraOrderRecords{ order(u"o1"_s, colleague, u"cancelled"_s) } << factory << oneFactory
            << QStringList();
        QTest::newRow("accepted before it was seen")
            << TovraOrderRecords{ order(u"o1"_s, colleague, u"in_production"_s, u"accepted"_s) } << factory
            << oneFactory << QStringList();
        QTest::newRow("a factory supervisor without a factory")
            << TovraOrderRecords{ order(u"o1"_s, colleague) } << factory << QStringList() << QStringList();
        QTest::newRow("the owner, who may accept, is not a factory's supervisor")
            << TovraOrderRecords{ order(u"o1"_s, colleague) } << QStringList{ u"owner"_s } << oneFactory
            << QStringList();
    }
    void newOrders()
    {
        QFETCH(TovraOrderRecords, orders);
        QFETCH(QStringList, roles);
        QFETCH(QStringList, factories);
        QFETCH(QStringList, told);
        // An order counts as seen because its id is a key here. It is mapped to 0, so a lookup
        // that tested the value instead of the key would announce it again.
        const QHash<QString, size_t> known{ { u"seen"_s, 0 } };
        QStringList ids;
        for (const TovraOrderNotice &notice : tovraNewOrderNotices(known, orders, me, roles, factories)) {
            QCOMPARE(notice.kind, TovraOrderNotice::Kind::NewOrder);
            // The key joins the person, the order and the word new, so another look at the same
            // order gives the same key, and another person gets a different one.
            QCOMPARE(notice.key, me + u':' + notice.orderId + u":new"_s);
            ids.append(notice.orderId);
        }
        QCOMPARE(ids, told);
    }

    void events_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("by");
        QTest::addColumn<int>("told"); // the kind told, or -1
        const int accepted = int(TovraOrderNotice::Kind::Accepted);
        const int dispatched = int(TovraOrderNotice::Kind::Dispatched);
        const int received = int(TovraOrderNotice::Kind::Received);
        QTest::newRow("accepted by the factory") << u"accepted"_s << colleague << accepted;
        QTest::newRow("a load sent") << u"dispatched"_s << colleague << dispatched;
        QTest::newRow("a load received") << u"receipt"_s << colleague << received;
        QTest::newRow("one's own receipt") << u"receipt"_s << me << -1;
        QTest::newRow("one's own acceptance") << u"accepted"_s << me << -1;
        // The order's last receipt receives it in the same change; the receipt tells it.
        QTest::newRow("the order received") << u"received"_s << colleague << -1;
        QTest::newRow("made ready") << u"ready"_s << colleague << -1;
        QTest::newRow("closed") << u"closed"_s << colleague << -1;
        QTest::newRow("no maker") << u"dispatched"_s << QString() << -1;
    }
    void events()
    {
        QFETCH(QString, kind);
        QFETCH(QString, by);
        QFETCH(int, told);
        const QList<TovraOrderNotice> notices
            = tovraEventNotices({ TovraOrderEventRow{ u"41"_s, u"o1"_s, kind, by } }, me);
        QCOMPARE(notices.size(), told < 0 ? 0 : 1);
        // QCOMPARE leaves the function when it fails, so first() is reached just when the list
        // holds its one notice.
        if (told >= 0) {
            QCOMPARE(int(notices.first().kind), told);
            // The event's id, 41, ends the key, so two events on one order are told apart.
            QCOMPARE(notices.first().key, me + u":o1:event:41"_s);
        }
    }

    // The sender always follows its order; a project supervisor the orders of its projects.
    void followsGoods_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("projects");
        QTest::addColumn<bool>("follows");
        const QStringList supervisor{ u"project_supervisor"_s };
        QTest::newRow("the sender") << me << QStringList{ u"owner"_s } << QStringList() << true;
        QTest::newRow("its project's supervisor")
            << colleague << supervisor << QStringList{ u"p1"_s } << true;
        QTest::newRow("another project's supervisor")
            << colleague << supervisor << QStringList{ u"p2"_s } << false;
        // Role and scope are both needed: p1 is in the list here, yet a viewer does not follow the
        // goods, just as the supervisor of p2 does not.
        QTest::newRow("in scope without the role")
            << colleague << QStringList{ u"viewer"_s } << QStringList{ u"p1"_s } << false;
    }
    void followsGoods()
    {
        QFETCH(QString, by);
        QFETCH(QStringList, roles);
        QFETCH(QStringList, projects);
        QFETCH(bool, follows);
        QCOMPARE(tovraFollowsOrderGoods(order(u"o1"_s, by), me, roles, projects), follows);
    }
};

QTEST_GUILESS_MAIN(TestOrderNotices)
#include "test_order_notices.moc"
