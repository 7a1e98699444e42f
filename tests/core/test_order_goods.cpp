#include "tovra_order_goods.h"

#include <QTest>

using namespace Qt::StringLiterals;

// An order on its way to the site as its card reads it: the pieces per size from the row's
// progress, the exact m² of a count of pieces, and which moves each account is offered at each
// stage (the server's table of the same moves is server.test_goods).
class TestOrderGoods : public QObject
{
    Q_OBJECT

private:
    static QByteArray lines()
    {
        return R"([{"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":24},)"
               R"({"stone":"جرانيت","finish":"غشيم","length_cm":60.5,"width_cm":40.5,"qty":3}])";
    }

private Q_SLOTS:
    void progressAndWhatRemains()
    {
        TovraOrderRecord order;
        order.progress
            = uR"([{"sent":20,"received":15,"broken":2,"open":3},{"sent":0,"received":0,"broken":0,"open":0}])"_s;
        const QList<TovraSizeProgress> sizes = tovraOrderProgress(order, lines());
        QCOMPARE(sizes.size(), 2);
        QCOMPARE(sizes[0].line.length, u"120.0"_s);
        QCOMPARE(sizes[0].quantity, 24);
        // Broken and missing pieces are sent again: 24 less 15 whole less 3 on the way.
        QCOMPARE(tovraRemainingPieces(sizes), (QList<qint64>{ 6, 3 }));
        // 6 × 1.2 × 0.6 = 4.32 and 3 × 0.605 × 0.405 = 0.735075: exact, rounded once.
        const TovraGoodsTotal remaining = tovraGoodsTotal(sizes, tovraRemainingPieces(sizes));
        QCOMPARE(remaining.pieces, u"9"_s);
        QCOMPARE(remaining.area, u"5.06"_s);
        QVERIFY(remaining.confirmed);
        // Before the first load the row has no progress: nothing sent, all remains.
        const QList<TovraSizeProgress> fresh = tovraOrderProgress(TovraOrderRecord(), lines());
        QCOMPARE(tovraRemainingPieces(fresh), (QList<qint64>{ 24, 3 }));
    }

    void movesOffered_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("offered");
        // The stages and, for each account, the buttons its card offers.
        const QStringList stages{ u"pending"_s, u"in_production"_s, u"ready"_s, u"dispatched"_s,
            u"received"_s, u"closed"_s, u"cancelled"_s };
        const QHash<QString, QStringList> offered{
            { u"owner"_s,
                { u"cancel"_s, u"ready cancel"_s, u"deliver cancel"_s, u"deliver receive close"_s, {}, {},
                    {} } },
            { u"factory"_s, { {}, u"ready"_s, u"deliver"_s, u"deliver"_s, {}, {}, {} } },
            { u"factory, other"_s, { {}, {}, {}, {}, {}, {}, {} } },
            { u"projects"_s, { u"cancel"_s, {}, {}, u"receive"_s, {}, {}, {} } },
            { u"projects, other"_s, { {}, {}, {}, {}, {}, {}, {} } },
            { u"accounts"_s, { {}, {}, {}, {}, {}, {}, {} } },
            { u"viewer"_s, { {}, {}, {}, {}, {}, {}, {} } },
        };
        for (auto it = offered.cbegin(); it != offered.cend(); ++it)
            for (qsizetype i = 0; i < stages.size(); ++i)
                QTest::newRow(qPrintable(it.key() + u" at "_s + stages[i]))
                    << it.key() << stages[i] << it.value()[i];
    }
    void movesOffered()
    {
        QFETCH(QString, who);
        QFETCH(QString, stage);
        QFETCH(QString, offered);
        const QString sender = u"a0000000-0000-4000-8000-000000000004"_s;
        TovraOrderRecord order;
        order.projectId = u"project-one"_s;
        order.createdBy = sender;
        order.stage = stage;
        const bool accepted = stage != u"pending"_s && stage != u"cancelled"_s;
        order.status = accepted ? u"accepted"_s : u"pending"_s;
        order.factoryEntityId = accepted ? u"factory-one"_s : QString();
        // Pieces on the way and pieces left to send, so that only the stage and the account decide.
        order.progress = uR"([{"sent":10,"received":5,"broken":0,"open":5}])"_s;
        const QList<TovraSizeProgress> sizes = tovraOrderProgress(
            order, R"([{"stone":"رخام","finish":"لامع","length_cm":10.0,"width_cm":10.0,"qty":20}])");

        TovraOrderViewer viewer;
        viewer.userId = sender;
        if (who == u"owner"_s)
            viewer.roles = { u"owner"_s };
        else if (who.startsWith(u"factory"_s))
            viewer = { { u"factory_supervisor"_s }, u"f"_s,
                { who == u"factory"_s ? u"factory-one"_s : u"factory-two"_s }, {} };
        else if (who.startsWith(u"projects"_s))
            viewer = { { u"project_supervisor"_s }, sender, {},
                { who == u"projects"_s ? u"project-one"_s : u"project-three"_s } };
        else if (who == u"accounts"_s)
            viewer.roles = { u"accounts_manager"_s };
        else
            viewer.roles = { u"viewer"_s };

        QStringList moves;
        if (tovraMayMakeReady(viewer, order))
            moves.append(u"ready"_s);
        if (tovraMayDeliver(viewer, order, sizes))
            moves.append(u"deliver"_s);
        if (tovraMayReceive(viewer, order, sizes))
            moves.append(u"receive"_s);
        if (tovraMayCancel(viewer, order))
            moves.append(u"cancel"_s);
        if (tovraMayClose(viewer, order))
            moves.append(u"close"_s);
        QCOMPARE(moves.join(u' '), offered);
    }

    // Nothing left to send offers no load; nothing on the way offers no receipt.
    void nothingToMoveOffersNothing()
    {
        TovraOrderRecord order;
        order.stage = u"dispatched"_s;
        order.status = u"accepted"_s;
        order.factoryEntityId = u"factory-one"_s;
        order.progress = uR"([{"sent":20,"received":20,"broken":0,"open":0}])"_s;
        const QList<TovraSizeProgress> sizes = tovraOrderProgress(
            order, R"([{"stone":"رخام","finish":"لامع","length_cm":10.0,"width_cm":10.0,"qty":20}])");
        const TovraOrderViewer owner{ { u"owner"_s }, u"o"_s, {}, {} };
        QVERIFY(!tovraMayDeliver(owner, order, sizes));
        QVERIFY(!tovraMayReceive(owner, order, sizes));
        QVERIFY(tovraMayClose(owner, order));
    }

    // The dashboard's counts: a late order is one accepted more than the company's days ago and
    // still on its way, whatever its stage until it is received.
    void stageCounts()
    {
        const QDateTime now = QDateTime::fromString(u"2027-01-20T12:00:00Z"_s, Qt::ISODate);
        const auto order = [](const QString &status, const QString &stage, const QString &acceptedAt) {
            TovraOrderRecord record;
            record.status = status;
            record.stage = stage;
            record.acceptedAt = acceptedAt;
            return record;
        };
        const TovraOrderRecords orders{
            order(u"pending"_s, u"pending"_s, {}),
            order(u"pending"_s, u"cancelled"_s, {}),
            order(u"accepted"_s, u"in_production"_s, u"2027-01-05T12:00:00.5+00:00"_s), // 15 days: late
            order(u"accepted"_s, u"ready"_s, u"2027-01-06T12:00:01+00:00"_s), // just inside 14 days
            order(u"accepted"_s, u"dispatched"_s, u"2026-12-01T00:00:00+00:00"_s), // late, on its way
            order(u"accepted"_s, u"received"_s, u"2026-11-01T00:00:00+00:00"_s), // done: never late
            order(u"accepted"_s, u"closed"_s, u"2026-11-01T00:00:00+00:00"_s),
            // Read from a backend that keeps no stage: accepted is in production.
            order(u"accepted"_s, {}, u"2027-01-19T00:00:00+00:00"_s),
        };
        QCOMPARE(tovraOrderStageCounts(orders, now, 14), (TovraOrderStageCounts{ 1, 3, 1, 2 }));
        QCOMPARE(tovraOrderStageCounts(orders, now, 60).late, 0);
    }

    void refusalsInTheUsersWords()
    {
        QCOMPARE(tovraGoodsRefusalText(u"delivery exceeds what remains of size 2"_s),
            u"الشحنة أكبر مما تبقى من المقاس؛ حدّث الطلب وأعد المحاولة."_s);
        QCOMPARE(tovraGoodsRefusalText(u"order stage does not allow this: received"_s),
            u"تغيرت مرحلة الطلب؛ حدّث الطلب وأعد المحاولة."_s);
        QCOMPARE(tovraGoodsRefusalText(u"something else"_s), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TestOrderGoods)
#include "test_order_goods.moc"
