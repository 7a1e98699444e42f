/*
 * Checks the account statement's logic against tables of input and exact expected text, in Arabic
 * and, for the pay line, in English as well. Qt Test pairs every slot with the slot of the same
 * name ending in _data: the data slot fills a table, and the test slot runs once per row and
 * fetches the columns by name and type. Ledgers for the totals and the balance are written as
 * short JSON and turned into rows by ledger(). The totals and the balance are withheld as a whole
 * when one entry cannot be read, while the text of a single entry replaces just the unreadable
 * part.
 */
#include "tovra_account_statement.h"
#include "tovra_localization.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// A ledger as the backend returns it, written compactly: [["earning","10.5"], ...]. A JSON null
// or a missing second element leaves the amount out; a third element's keys are added to the row
// ("reverses", "period_to").
static TovraRows ledger(const char *json)
{
    TovraRows rows;
    // Text that does not parse gives an empty list here, which reads as a ledger without entries.
    const QJsonArray list = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &entry : list) {
        const QJsonArray pair = entry.toArray();
        // The id is the row's position as text, taken before the row is appended. A later entry
        // can therefore point back with {"reverses":"0"} for the first one.
        TovraRow row{ { u"id"_s, QString::number(rows.size()) } };
        // A JSON null is not Undefined, so [null,"5"] still gets the entry_type key, holding null.
        // Just an empty entry leaves the key out.
        if (!pair.at(0).isUndefined())
            row.insert(u"entry_type"_s, pair.at(0));
        // Past the end at(1) is Undefined, which isNull() does not report, so the size has to be
        // checked as well.
        if (pair.size() > 1 && !pair.at(1).isNull())
            row.insert(u"amount"_s, pair.at(1));
        // Without a third element this is an empty object and the loop adds nothing. Its keys go
        // in last, so one named like an earlier key replaces that value.
        const QJsonObject more = pair.at(2).toObject();
        for (auto it = more.begin(); it != more.end(); ++it)
            row.insert(it.key(), it.value());
        rows.append(row);
    }
    return rows;
}

class TestAccountStatement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void state_data();
    void state();
    void totals_data();
    void totals();
    void balance_data();
    void balance();
    void payLine_data();
    void payLine();
    void entryTexts_data();
    void entryTexts();
    void dates_data();
    void dates();
};

void TestAccountStatement::state_data()
{
    QTest::addColumn<bool>("hasPerson");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<TovraStatementState>("state");
    // The missing person decides before the error is looked at.
    QTest::newRow("no person, even with an error")
        << false << std::optional(u"statement_unavailable"_s) << TovraStatementState::NoPerson;
    QTest::newRow("person, load failed")
        << true << std::optional(u"statement_unavailable"_s) << TovraStatementState::Unavailable;
    // The optional holds a value although its text is empty. Having an error at all makes the
    // state Unavailable, not what the error says.
    QTest::newRow("any error text counts")
        << true << std::optional(QString()) << TovraStatementState::Unavailable;
    QTest::newRow("person, loaded") << true << std::optional<QString>() << TovraStatementState::Shown;
}

void TestAccountStatement::state()
{
    QFETCH(bool, hasPerson);
    QFETCH(std::optional<QString>, error);
    QFETCH(TovraStatementState, state);
    QCOMPARE(tovraStatementState(hasPerson, error), state);
}

void TestAccountStatement::totals_data()
{
    QTest::addColumn<TovraRows>("entries");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QStringList>("chips"); // in the fixed order of the types
    const QStringList zeros{ u"استحقاق: 0.00"_s, u"دفعة: 0.00"_s, u"سلفة: 0.00"_s, u"خصم: 0.00"_s,
        u"استرداد: 0.00"_s };
    QTest::newRow("no entries") << TovraRows() << true << zeros;
    // Amounts may be JSON numbers or decimal text: 10.5 + 2.25 gives 12.75. The payment comes
    // first in the ledger but second in the chips, because the order follows the types and not the
    // entries.
    QTest::newRow("sums per type, fixed order")
        << ledger(R"([["payment",7],["earning","10.5"],["earning",2.25]])") << true
        << QStringList{ u"استحقاق: 12.75"_s, u"دفعة: 7.00"_s, u"سلفة: 0.00"_s, u"خصم: 0.00"_s,
               u"استرداد: 0.00"_s };
    // 1.005 + 1 must show as 2.005. Two decimals are the least shown, not a limit, so rounding the
    // sum to 2.01 or 2.00 would fail here.
    QTest::newRow("decimals kept exactly") << ledger(R"([["earning","1.005"],["earning","1"]])") << true
                                           << QStringList{ u"استحقاق: 2.005"_s, u"دفعة: 0.00"_s,
                                                  u"سلفة: 0.00"_s, u"خصم: 0.00"_s, u"استرداد: 0.00"_s };
    // Adding 0.00 would not change a sum, yet a zero amount still counts as unreadable for the
    // totals.
    QTest::newRow("zero amount withholds")
        << ledger(R"([["earning","5"],["refund","0.00"]])") << false << QStringList();
    QTest::newRow("negative amount withholds") << ledger(R"([["earning","-5"]])") << false << QStringList();
    QTest::newRow("comma decimal withholds") << ledger(R"([["earning","12,5"]])") << false << QStringList();
    QTest::newRow("missing amount withholds") << ledger(R"([["earning",null]])") << false << QStringList();
    QTest::newRow("unknown type withholds")
        << ledger(R"([["bonus","5"],["earning","3"]])") << false << QStringList();
    QTest::newRow("missing type withholds") << ledger(R"([[null,"5"]])") << false << QStringList();
    // The reversal has the same type and a positive amount; its "reverses" key is what turns the
    // sign. Payments come to 300 - 300 = 0.00 and the advance of 50 is untouched.
    QTest::newRow("a reversal counts against its type")
        << ledger(R"([["payment",300],["payment",300,{"reverses":"0"}],["advance",50]])") << true
        << QStringList{ u"استحقاق: 0.00"_s, u"دفعة: 0.00"_s, u"سلفة: 50.00"_s, u"خصم: 0.00"_s,
               u"استرداد: 0.00"_s };
    QTest::newRow("invalid row among many valid ones")
        << ledger(R"([["earning","1"],["payment","2"],["advance","x"],["deduction","4"]])") << false
        << QStringList();
}

void TestAccountStatement::totals()
{
    QFETCH(TovraRows, entries);
    QFETCH(bool, confirmed);
    QFETCH(QStringList, chips);
    const TovraStatementTotals totals = tovraStatementTotals(entries);
    QCOMPARE(totals.confirmed, confirmed);
    // Withheld totals are not to be shown, so nothing is asserted about the list they hold.
    if (!confirmed)
        return;
    QStringList shown;
    // The label is looked up by position, so the totals have to follow the order of
    // tovraLedgerEntryTypes() and cannot be longer than it.
    for (qsizetype i = 0; i < totals.totals.size(); ++i)
        shown.append(tovraTotalText(tovraLedgerEntryTypes().at(i).second, totals.totals.at(i).second));
    QCOMPARE(shown, chips);
}

// The balance is what the company owes the person (earnings and refunds up, payments, advances
// and deductions down), shown once pay is posted for the person, up to the last posted day.
void TestAccountStatement::balance_data()
{
    QTest::addColumn<TovraRows>("entries");
    QTest::addColumn<QString>("text"); // empty: no balance shown
    // The sum would be 60, but no entry has a "period_to", so there is no posted day to state the
    // balance for.
    QTest::newRow("no pay posted yet") << ledger(R"([["earning",100],["payment",40]])") << QString();
    // 1500.50 - 1000 - 200 - 50.25 + 100 = 350.25.
    QTest::newRow("owed to the person")
        << ledger(R"([["earning","1500.50",{"period_to":"2027-01-31"}],["payment",1000],["advance",200],)"
                  R"(["deduction","50.25"],["refund",100]])")
        << u"الرصيد المستحق لك حتى 31/1/2027: 350.25"_s;
    // 900 + 100 - 1500 = -500. The minus sign is not shown; the wording changes from owed to the
    // person to owed by them. The later of the two days is used.
    QTest::newRow("the person owes, up to the latest posted day") << ledger(
        R"([["earning",900,{"period_to":"2026-12-31"}],["earning",100,{"period_to":"2027-01-31"}],)"
        R"(["advance",1500]])") << u"الرصيد المستحق عليك حتى 31/1/2027: 500.00"_s;
    // "reverses":"1" names the first payment, the second row. 800 - 800 + 800 leaves 800.00 owed.
    QTest::newRow("a reversed payment is owed again") << ledger(
        R"([["earning",800,{"period_to":"2027-01-31"}],["payment",800],["payment",800,{"reverses":"1"}]])")
                                                      << u"الرصيد المستحق لك حتى 31/1/2027: 800.00"_s;
    // Zero takes the wording for a balance in the person's favour.
    QTest::newRow("settled to zero") << ledger(
        R"([["earning","0.10",{"period_to":"2027-01-31"}],["payment","0.10"]])")
                                     << u"الرصيد المستحق لك حتى 31/1/2027: 0.00"_s;
    QTest::newRow("an unreadable entry withholds it")
        << ledger(R"([["earning",800,{"period_to":"2027-01-31"}],["bonus",5]])") << QString();
}

void TestAccountStatement::balance()
{
    QFETCH(TovraRows, entries);
    QFETCH(QString, text);
    const std::optional<TovraStatementBalance> balance = tovraStatementBalance(entries);
    QCOMPARE(balance.has_value(), !text.isEmpty());
    if (balance)
        QCOMPARE(tovraBalanceText(*balance), text);
    // The notice gets the optional itself and must speak of what the balance includes exactly when
    // there is one.
    QCOMPARE(tovraStatementNotice(balance).startsWith(u"الرصيد يشمل"_s), balance.has_value());
}

void TestAccountStatement::payLine_data()
{
    QTest::addColumn<std::optional<QJsonValue>>("rate");
    QTest::addColumn<std::optional<QString>>("wageType");
    QTest::addColumn<QString>("arabic");
    QTest::addColumn<QString>("english");
    QTest::newRow("no rate") << std::optional<QJsonValue>() << std::optional(u"daily"_s)
                             << u"الأجر المسجل: غير محدد"_s << u"Recorded pay rate: not set"_s;
    // A rate that cannot be read gives the same line as no rate; the wage type is then left out.
    QTest::newRow("unreadable rate") << std::optional(QJsonValue(u"12,5"_s)) << std::optional(u"daily"_s)
                                     << u"الأجر المسجل: غير محدد"_s << u"Recorded pay rate: not set"_s;
    QTest::newRow("daily") << std::optional(QJsonValue(150)) << std::optional(u"daily"_s)
                           << u"الأجر المسجل: 150.00 للوردية"_s << u"Recorded pay rate: 150.00 per shift"_s;
    QTest::newRow("meter") << std::optional(QJsonValue(u"12.5"_s)) << std::optional(u"meter"_s)
                           << u"الأجر المسجل: 12.50 للمتر"_s << u"Recorded pay rate: 12.50 per metre"_s;
    QTest::newRow("monthly") << std::optional(QJsonValue(9000.0)) << std::optional(u"monthly"_s)
                             << u"الأجر المسجل: 9000.00 شهريًا"_s << u"Recorded pay rate: 9000.00 per month"_s;
    QTest::newRow("subcontractor") << std::optional(QJsonValue(u"300"_s)) << std::optional(u"subcontractor"_s)
                                   << u"الأجر المسجل: 300.00 للمقاول"_s
                                   << u"Recorded pay rate: 300.00 contractor"_s;
    // The space before the unit stays when there is no unit, and the translation has to keep it
    // too.
    QTest::newRow("no wage type: ends in the space")
        << std::optional(QJsonValue(150)) << std::optional<QString>() << u"الأجر المسجل: 150.00 "_s
        << u"Recorded pay rate: 150.00 "_s;
    QTest::newRow("other wage type: ends in the space")
        << std::optional(QJsonValue(150)) << std::optional(u"hourly"_s) << u"الأجر المسجل: 150.00 "_s
        << u"Recorded pay rate: 150.00 "_s;
}

void TestAccountStatement::payLine()
{
    QFETCH(std::optional<QJsonValue>, rate);
    QFETCH(std::optional<QString>, wageType);
    QFETCH(QString, arabic);
    QFETCH(QString, english);
    const QString line = tovraPayLine(rate, wageType);
    QCOMPARE(line, arabic);
    // The English comes from translating the finished Arabic line, so a change to the Arabic
    // wording also affects what the translation must recognise.
    QCOMPARE(tovraTranslate(u"en"_s, line), english);
}

void TestAccountStatement::entryTexts_data()
{
    QTest::addColumn<TovraRow>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lines");
    const QString date = u"2024-03-05T10:00:00Z"_s;
    QTest::newRow("valid") << TovraRow{ { u"entry_type"_s, u"payment"_s }, { u"amount"_s, u"7"_s },
        { u"reason"_s, u"دفعة أسبوعية"_s }, { u"occurred_at"_s, date } }
                           << u"دفعة • 7.00"_s << u"دفعة أسبوعية\n5/3/2024"_s;
    // Unlike in the totals, zero is a readable amount here. The absent reason leaves its line
    // empty, so the text starts with the line break.
    QTest::newRow("zero amount still shows 0.00")
        << TovraRow{ { u"entry_type"_s, u"earning"_s }, { u"amount"_s, 0 }, { u"occurred_at"_s, date } }
        << u"استحقاق • 0.00"_s << u"\n5/3/2024"_s;
    QTest::newRow("unreadable amount")
        << TovraRow{ { u"entry_type"_s, u"earning"_s }, { u"amount"_s, u"-5"_s }, { u"reason"_s, u"x"_s } }
        << u"استحقاق • قيمة غير معتمدة"_s << u"x\nالتاريخ غير متاح"_s;
    // An unknown type replaces just its own part of the title; the amount is still formatted.
    QTest::newRow("unknown type") << TovraRow{ { u"entry_type"_s, u"bonus"_s }, { u"amount"_s, u"5"_s } }
                                  << u"نوع غير معتمد • 5.00"_s << u"\nالتاريخ غير متاح"_s;
}

void TestAccountStatement::entryTexts()
{
    QFETCH(TovraRow, entry);
    QFETCH(QString, title);
    QFETCH(QString, lines);
    QCOMPARE(tovraLedgerEntryTitle(entry), title);
    // A fixed zone keeps the expected day independent of the machine that runs the test.
    QCOMPARE(tovraLedgerEntryLines(entry, QTimeZone::utc()), lines);
}

void TestAccountStatement::dates_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("shown");
    // 22:30 UTC plus three hours is 01:30 on the 6th.
    QTest::newRow("UTC late evening is the next day three hours ahead")
        << QJsonValue(u"2024-03-05T22:30:00Z"_s) << u"6/3/2024"_s;
    QTest::newRow("fractional seconds and an offset")
        << QJsonValue(u"2024-03-05T22:30:00.123456+00:00"_s) << u"6/3/2024"_s;
    // 20:59:59 UTC is 23:59:59 in the test's zone, the last second that still belongs to 31
    // December.
    QTest::newRow("space instead of T") << QJsonValue(u"2024-12-31 20:59:59Z"_s) << u"31/12/2024"_s;
    QTest::newRow("offset that keeps the day") << QJsonValue(u"2024-03-05T23:30:00+03:00"_s) << u"5/3/2024"_s;
    // Read as UTC this would move to 02:30 on the 6th; without a zone the time is not shifted.
    QTest::newRow("no zone: local already") << QJsonValue(u"2024-03-05T23:30:00"_s) << u"5/3/2024"_s;
    QTest::newRow("date alone") << QJsonValue(u"2024-03-05"_s) << u"5/3/2024"_s;
    QTest::newRow("not a date") << QJsonValue(u"yesterday"_s) << u"التاريخ غير متاح"_s;
    QTest::newRow("impossible day") << QJsonValue(u"2024-02-30"_s) << u"التاريخ غير متاح"_s;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << u"التاريخ غير متاح"_s;
    // The digits look like a date, but a number is not read as one.
    QTest::newRow("a number") << QJsonValue(20240305) << u"التاريخ غير متاح"_s;
}

void TestAccountStatement::dates()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, shown);
    // A device three hours ahead of UTC.
    QCOMPARE(tovraLedgerDate(value, QTimeZone(3 * 3600)), shown);
}

QTEST_GUILESS_MAIN(TestAccountStatement)
#include "test_account_statement.moc"
