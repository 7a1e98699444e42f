/*
 * Checks exact decimal amounts held as a whole number of units and a scale, where the value is
 * units divided by ten to the power of the scale. Text and JSON values are parsed into that pair,
 * and the tests compare both parts, so an amount that merely prints correctly does not pass.
 * Addition and printing are then checked on parsed and on directly constructed amounts, including
 * ones far beyond built-in integers. Expected units are written as digit strings for the same
 * reason and converted by a helper.
 */
#include "tovra_ledger_amount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Units = TovraLedgerAmount::Units;

// Builds the big number from its decimal digits, as values such as 10^100 fit no built-in integer.
// The temporary byte array lives until the constructor has returned, so the pointer stays valid
// long enough.
Units units(const QString &digits)
{
    return Units(digits.toLatin1().constData());
}

// Writes the power of ten as text: an exponent of 3 gives 1000.
QString tenToThe(int exponent)
{
    return u"1"_s + QString(exponent, u'0');
}

} // namespace

class TestLedgerAmount : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseBackendNumbers_data();
    void parseBackendNumbers();
    void sum_data();
    void sum();
    void handMadeAmounts();
    void longDigitStrings();
};

// The scale counts decimals, so 0.05 is 5 units at scale 2. The printed text has at least two
// decimals whatever the scale.
void TestLedgerAmount::parse_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QString>("units");
    QTest::addColumn<qint64>("scale");
    QTest::addColumn<QString>("text");

    const auto amount
        = [](const char *name, const QString &input, const QString &u, qint64 scale, const QString &text) {
              QTest::newRow(name) << input << true << u << scale << text;
          };
    // The last three columns are only fillers: parse() stops after checking that the input was
    // refused.
    const auto refused = [](const char *name, const QString &input) {
        QTest::newRow(name) << input << false << QString() << qint64(0) << QString();
    };

    amount("whole text", u"150"_s, u"150"_s, 0, u"150.00"_s);
    amount("plus sign", u"+12.5"_s, u"125"_s, 1, u"12.50"_s);
    amount("point without fraction", u"5."_s, u"5"_s, 0, u"5.00"_s);
    amount("cents", u"0.05"_s, u"5"_s, 2, u"0.05"_s);
    amount("leading zero before nine cents", u"0.09"_s, u"9"_s, 2, u"0.09"_s);
    // Zeros in front add nothing to the units: 0012.50 becomes 1250 at scale 2.
    amount("leading zeros", u"0012.50"_s, u"1250"_s, 2, u"12.50"_s);
    amount("three decimals", u"123.456"_s, u"123456"_s, 3, u"123.456"_s);
    // Parsing keeps the typed precision, 12300 at scale 4; only the printed text loses the zeros
    // after the second decimal.
    amount("trailing zeros are dropped beyond two", u"1.2300"_s, u"12300"_s, 4, u"1.23"_s);
    amount("zeros down to two", u"1.000"_s, u"1000"_s, 3, u"1.00"_s);
    // The digits 15 have one decimal and the exponent moves the point two places right, which
    // would make the scale -1. The missing zero goes into the units instead, giving 150 at scale
    // 0.
    amount("positive exponent", u"1.5e2"_s, u"150"_s, 0, u"150.00"_s);
    amount("capital exponent", u"1.5E2"_s, u"150"_s, 0, u"150.00"_s);
    // A negative exponent adds to the scale: 25 with no decimals and e-3 gives scale 3.
    amount("negative exponent", u"25e-3"_s, u"25"_s, 3, u"0.025"_s);
    // The exponent is judged by its value, not its length: -0100 is -100, just inside the bound.
    // The text then needs 99 zeros before the 2.
    amount("exponent with zeros", u"2e-0100"_s, u"2"_s, 100, u"0."_s + QString(99, u'0') + u"2"_s);
    amount("upper exponent bound", u"1e100"_s, tenToThe(100), 0, tenToThe(100) + u".00"_s);
    amount("upper bound with plus", u"1e+100"_s, tenToThe(100), 0, tenToThe(100) + u".00"_s);
    amount("zero", u"0"_s, u"0"_s, 0, u"0.00"_s);
    amount("long fraction keeps every decimal", u"0."_s + QString(29, u'0') + u"1"_s, u"1"_s, 30,
        u"0."_s + QString(29, u'0') + u"1"_s);
    refused("exponent above the bound", u"1e101"_s);
    refused("exponent below the bound", u"1e-101"_s);
    // This exponent does not fit in 64 bits, so it must be refused without wrapping round to a
    // small number.
    refused("exponent far out of range", u"1e99999999999999999999"_s);
    // Parsing takes no minus sign, although the constructor accepts negative units, as
    // handMadeAmounts() shows.
    refused("negative", u"-5"_s);
    refused("space before", u" 5"_s);
    refused("space after", u"5 "_s);
    refused("line break after", u"5\n"_s);
    refused("leading point", u".5"_s);
    refused("grouping comma", u"1,000"_s);
    refused("arabic-indic digits", u"١٥٠"_s);
    refused("exponent without digits", u"5e"_s);
    refused("exponent alone", u"e5"_s);
    refused("letters", u"abc"_s);
    refused("empty", QString());
    refused("two plus signs", u"++5"_s);
}

// Refused rows end after the first comparison, since there is no amount to look into.
void TestLedgerAmount::parse()
{
    QFETCH(QString, input);
    QFETCH(bool, reads);

    const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(input);
    QCOMPARE(amount.has_value(), reads);
    if (!amount)
        return;
    // The local variable hides the helper function of the same name, hence the leading :: in the
    // next line.
    QFETCH(QString, units);
    QCOMPARE(amount->units(), ::units(units));
    QTEST(amount->scale(), "scale");
    QTEST(amount->text(), "text");
}

void TestLedgerAmount::parseBackendNumbers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QString>("units");
    QTest::addColumn<qint64>("scale");

    QTest::newRow("whole number") << QJsonValue(1500) << true << u"1500"_s << qint64(0);
    // Qt's JSON model keeps a whole real as an integer, so 1500.0 from the backend arrives as
    // 1500; both print 1500.00.
    QTest::newRow("whole real arrives as an integer") << QJsonValue(1500.0) << true << u"1500"_s << qint64(0);
    QTest::newRow("real with fraction") << QJsonValue(150.5) << true << u"1505"_s << qint64(1);
    // One ten-millionth is 1 unit at scale 7. The row guards small reals whose usual short form
    // has an exponent.
    QTest::newRow("tiny real in exponent form") << QJsonValue(0.0000001) << true << u"1"_s << qint64(7);
    // 10^21 is larger than a 64-bit integer can hold, so the value stays a real, yet it must yield
    // exactly a 1 and 21 zeros.
    QTest::newRow("real beyond the integers in exponent form")
        << QJsonValue(1e21) << true << tenToThe(21) << qint64(0);
    QTest::newRow("negative real") << QJsonValue(-2.5) << false << QString() << qint64(0);
    // Null, like a missing value in the next row, gives no amount at all instead of zero, so a
    // caller can tell the two apart.
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << QString() << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false << QString() << qint64(0);
    QTest::newRow("boolean") << QJsonValue(true) << false << QString() << qint64(0);
    QTest::newRow("array") << QJsonValue(QJsonArray{ 5 }) << false << QString() << qint64(0);
}

void TestLedgerAmount::parseBackendNumbers()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, reads);

    const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(value);
    QCOMPARE(amount.has_value(), reads);
    if (!amount)
        return;
    QFETCH(QString, units);
    QCOMPARE(amount->units(), ::units(units));
    QTEST(amount->scale(), "scale");
}

void TestLedgerAmount::sum_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("units");
    QTest::addColumn<qint64>("scale");
    QTest::addColumn<QString>("text");

    // The smaller scale is raised first: 1.5 becomes 150 at scale 2, and 150 + 250 is 400, printed
    // as 4.00. The sum keeps the larger scale.
    QTest::newRow("different scales") << u"1.5"_s << u"2.50"_s << u"400"_s << qint64(2) << u"4.00"_s;
    QTest::newRow("zero plus three decimals")
        << u"0"_s << u"123.456"_s << u"123456"_s << qint64(3) << u"123.456"_s;
    // Adds 1 and 2 units at scale 1. Binary doubles would give 0.30000000000000004.
    QTest::newRow("no floating point error") << u"0.1"_s << u"0.2"_s << u"3"_s << qint64(1) << u"0.30"_s;
    // At scale 2 the left side is a 1 with 102 zeros; adding one unit turns the last zero into a
    // 1, a number of 103 digits.
    QTest::newRow("beyond any fixed width")
        << u"1e100"_s << u"0.01"_s << u"1"_s + QString(100, u'0') + u"01"_s << qint64(2)
        << u"1"_s + QString(100, u'0') + u".01"_s;
}

void TestLedgerAmount::sum()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, units);

    // The optionals are dereferenced unchecked, so both inputs of a row in sum_data() must be
    // texts that parse.
    const TovraLedgerAmount total = *TovraLedgerAmount::parse(left) + *TovraLedgerAmount::parse(right);
    QCOMPARE(total.units(), ::units(units));
    QTEST(total.scale(), "scale");
    QTEST(total.text(), "text");

    // The order of the operands must not matter, whichever side has the larger scale.
    const TovraLedgerAmount swapped = *TovraLedgerAmount::parse(right) + *TovraLedgerAmount::parse(left);
    QCOMPARE(swapped.text(), total.text());
}

void TestLedgerAmount::handMadeAmounts()
{
    // (0, 0) is the zero the statement starts its totals from.
    const TovraLedgerAmount zero;
    QCOMPARE(zero.text(), u"0.00"_s);
    // Adding to the scale 0 zero must take over the other amount's three decimals, not cut them to
    // two.
    QCOMPARE((zero + TovraLedgerAmount(Units(123456), 3)).text(), u"123.456"_s);

    // A negative scale would leave nothing to split off; it is folded into the units.
    const TovraLedgerAmount hundreds(Units(5), -2);
    // 5 at scale -2 means 5 * 10^2, so the units become 500 and the scale 0.
    QCOMPARE(hundreds.units(), Units(500));
    QCOMPARE(hundreds.scale(), qint64(0));
    QCOMPARE(hundreds.text(), u"500.00"_s);

    // A negative amount prints its sign in front, not among padding zeros.
    QCOMPARE(TovraLedgerAmount(Units(-5), 2).text(), u"-0.05"_s);
    QCOMPARE(TovraLedgerAmount(Units(-150), 1).text(), u"-15.00"_s);
}

void TestLedgerAmount::longDigitStrings()
{
    // Thousands of digits stay exact through parse, + and text.
    const QString digits = u"9"_s.repeated(20000);
    const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(QString(digits + u".5"_s));
    QVERIFY(amount.has_value());
    QCOMPARE(amount->text(), digits + u".50"_s);
    // The same pattern with a single digit: 9.5 + 9.5 is 19.00, a 1 in front of the old digits and
    // no fraction left.
    QCOMPARE((*amount + *amount).text(), u"1"_s + digits + u".00"_s);
}

QTEST_GUILESS_MAIN(TestLedgerAmount)
#include "test_ledger_amount.moc"
