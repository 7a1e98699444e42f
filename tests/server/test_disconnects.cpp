#include "server_fixture.h"

#include <QTcpSocket>
#include <QUuid>

using namespace ServerFixture;

// A client that goes away in the middle of a request: what the gateway had in full is
// committed once, what it had only in part is not committed at all.
class TestDisconnects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireBackend(); }
    void clientGoneMidRequest_data();
    void clientGoneMidRequest();
};

void TestDisconnects::clientGoneMidRequest_data()
{
    QTest::addColumn<int>("bodyBytesMissing");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("whole request sent, connection dropped before the answer") << 0 << 1;
    QTest::newRow("body cut short, connection dropped") << 5 << 0;
}

void TestDisconnects::clientGoneMidRequest()
{
    QFETCH(int, bodyBytesMissing);
    QFETCH(int, rowsAfter);
    const QString code = u"DROP-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QByteArray body
        = json({ { u"customer_code"_s, code }, { u"customer_name"_s, u"عميل انقطع اتصاله"_s } });
    QByteArray request
        = "POST /rest/v1/tovra_customers HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
          "Content-Profile: public\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n";
    for (const auto &[name, value] : keyHeaders(token(u"owner"_s)))
        request += name + ": " + value + "\r\n";
    request += "\r\n" + body.left(body.size() - bodyBytesMissing);

    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(TovraTestBackend::url().port()));
    QVERIFY(socket.waitForConnected(3000));
    socket.write(request);
    QVERIFY(socket.waitForBytesWritten(3000));
    socket.abort();

    // A whole request is committed as soon as the gateway gets to it; that a part of one is never
    // committed only time can show.
    const auto stored = [&code] {
        return sql(u"select count(*) from public.tovra_customers where customer_code = ?"_s, { code })
            .toInt();
    };
    if (rowsAfter > 0)
        QTRY_COMPARE_WITH_TIMEOUT(stored(), rowsAfter, 10'000);
    else
        QTest::qWait(1500);
    QCOMPARE(stored(), rowsAfter);

    // Sent again in full, the same row is refused rather than stored twice.
    const Reply again = call("POST", u"/rest/v1/tovra_customers"_s, keyHeaders(token(u"owner"_s)), body);
    QCOMPARE(again.status, rowsAfter == 1 ? 409 : 201);
    QCOMPARE(stored(), 1);
    sql(u"delete from public.tovra_customers where customer_code = ?"_s, { code });
}

QTEST_GUILESS_MAIN(TestDisconnects)
#include "test_disconnects.moc"
