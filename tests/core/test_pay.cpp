// The office's pay rules without a server: amounts read exactly from JSON numbers, a run's
// answer read whole or not at all, the rates of a line, and a ledger's balance.

#include "tovra_pay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPay : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order and fills a test's rows from the slot with the
    // same name plus _data, so both halves must be declared here and keep matching names.
    void payAmount_data();
    void payAmount();
    void payRun_data();
    void payRun();
    void balance_data();
    void balance();
};

void TestPay::payAmount_data()
{
    QTest::addColumn<QByteArray>("json"); // the value, as the answer carries it
    QTest::addColumn<QString>("text"); // empty: no amount
    QTest::newRow("cents that no double holds") << QByteArray("1250.75") << u"1250.75"_s;
    QTest::newRow("a tenth") << QByteArray("0.1") << u"0.10"_s;
    QTest::newRow("whole") << QByteArray("1500") << u"1500.00"_s;
    // In hundredths this is 9007199254740991, one less than 2 to the power 53. The next row is
    // that power itself and gives no amount, so the upper bound is exclusive.
    QTest::newRow("large, still exact") << QByteArray("90071992547409.91") << u"90071992547409.91"_s;
    QTest::newRow("at the bound") << QByteArray("90071992547409.92") << QString();
    QTest::newRow("negative") << QByteArray("-5") << QString();
    // A text keeps its own digits, three decimals here, while the JSON numbers above come out with
    // two, as 0.1 does in 0.10.
    QTest::newRow("a text as it is") << QByteArray("\"12.345\"") << u"12.345"_s;
    QTest::newRow("null") << QByteArray("null") << QString();
}

void TestPay::payAmount()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    // The value is wrapped in a one-element array because QJsonDocument takes an array or an
    // object as its root, not a bare number or null.
    const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().first();
    const std::optional<TovraLedgerAmount> amount = tovraPayAmount(value);
    QCOMPARE(amount ? amount->text() : QString(), text);
}

void TestPay::payRun_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("rates"); // of the first line
    QTest::addColumn<bool>("posted");
    const QByteArray line
        = R"({"person_id":"p1","person_code":"W1","short_name":"سعيد","full_name":"سعيد علي",
        "wage_type":"daily","units":3.5,"amount":1051.25,"missing_rate":false,
        "rates":[{"rate":300.25,"from":"2000-01-01","units":2},{"rate":310,"from":"2025-03-15","units":1.5}]})";
    // The first rate is written without its start, 2000-01-01; the later one is led by the day it
    // takes over, 2025-03-15.
    QTest::newRow("two rates, not posted") << QByteArray(
        R"({"from":"2025-03-01","to":"2025-03-31","total":1051.25,"posted":null,"lines":[)" + line + "]}")
                                           << true << u"300.25 · 2025-03-15: 310.00"_s << false;
    QTest::newRow("posted") << QByteArray(
        R"({"from":"2025-03-01","to":"2025-03-31","total":0,"lines":[],)"
        R"("posted":{"id":"r","from":"2025-03-01","to":"2025-03-31","project_id":null,"entity_id":"e"}})")
                            << true << QString() << true;
    // One bad field refuses the whole run: the total is a text that is no number, and the reader
    // returns nothing instead of a run with a gap.
    QTest::newRow("an amount that is no amount")
        << QByteArray(R"({"from":"2025-03-01","to":"2025-03-31","total":"x","posted":null,"lines":[]})")
        << false << QString() << false;
    QTest::newRow("a line without its person")
        << QByteArray(R"({"from":"2025-03-01","to":"2025-03-31","total":1,"posted":null,)"
                      R"("lines":[{"units":1,"amount":1,"rates":[]}]})")
        << false << QString() << false;
}

void TestPay::payRun()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, read);
    QFETCH(QString, rates);
    QFETCH(bool, posted);
    const std::optional<TovraPayRun> run = tovraReadPayRun(QJsonDocument::fromJson(answer).object());
    QCOMPARE(run.has_value(), read);
    if (!run)
        return;
    QCOMPARE(run->lines.isEmpty() ? QString() : tovraPayRatesText(run->lines.first().rates), rates);
    QCOMPARE(run->posted.has_value(), posted);
}

void TestPay::balance_data()
{
    QTest::addColumn<QStringList>("entries"); // type:amount[:id of the reversed entry]
    QTest::addColumn<QString>("balance"); // empty: none
    QTest::newRow("empty") << QStringList{} << u"0.00"_s;
    QTest::newRow("earning less a payment")
        << QStringList{ u"earning:1000.50"_s, u"payment:250.25"_s } << u"750.25"_s;
    // 100 less 150 less 0.05 gives -50.05: advances and deductions lower the balance as payments
    // do, and it may go below zero.
    QTest::newRow("more paid than earned")
        << QStringList{ u"earning:100"_s, u"advance:150"_s, u"deduction:0.05"_s } << u"-50.05"_s;
    QTest::newRow("a refund raises it") << QStringList{ u"advance:300"_s, u"refund:300"_s } << u"0.00"_s;
    // The third entry is e3 and points back at e2, so its 200 is added instead of taken off: 500 -
    // 200 + 200 = 500.
    QTest::newRow("a reversed payment counts no more")
        << QStringList{ u"earning:500"_s, u"payment:200"_s, u"payment:200:e2"_s } << u"500.00"_s;
    QTest::newRow("an unknown type withholds it") << QStringList{ u"earning:5"_s, u"bonus:5"_s } << QString();
}

void TestPay::balance()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, balance);
    QList<TovraLedgerLine> lines;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QStringList parts = entries.at(i).split(u':');
        // Ids count from e1, the numbering the rows use to name a reversed entry. value(2) gives
        // an empty string when a row has no third part, where at(2) would be out of range.
        lines.append({ u"e%1"_s.arg(i + 1), parts.at(0), TovraLedgerAmount::parse(parts.at(1)), {}, {},
            parts.value(2) });
    }
    const std::optional<QString> text = tovraLedgerBalanceText(lines);
    // An empty ledger gives 0.00, so the empty string can stand for no balance at all without the
    // two being mixed up.
    QCOMPARE(text.value_or(QString()), balance);
}

QTEST_GUILESS_MAIN(TestPay)
#include "test_pay.moc"
