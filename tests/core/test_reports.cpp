/*
 * Runs the report functions on small hand-made orders, ledger entries, attendance rows and JSON
 * answers, and compares the cells, totals, notes and file names that come back. Pay runs and month
 * sheets go first through a reader, tovraReadPayRun or tovraMonthRecords, whose result is handed
 * to the report function; orders and ledger rows go in directly. Many expected figures are picked
 * to differ from what doubles or early rounding would give, since sums are taken on exact decimals
 * and rounded when they become text. The tests share a few helpers but no state.
 */
#include "tovra_errors.h"
#include "tovra_localization.h"
#include "tovra_reports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// What the printed reports compute: exact areas and their rounding, the cutting list's groups,
// a statement's period, the sheets' shifts and metres, and CSV as spreadsheets read it.
class TestReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rounded_data();
    void rounded();
    void lineArea_data();
    void lineArea();
    void groupsInFirstOrderWithExactTotals();
    void cuttingListFacts_data();
    void cuttingListFacts();
    void statementPeriod();
    void statementWithAnUnreadableEntry();
    void paySlip();
    void payRunSheet();
    void recordShifts_data();
    void recordShifts();
    void daySheetTotals();
    void monthSheet();
    void ordersPerWeek();
    void dashboardFigures();
    void csv_data();
    void csv();
};

namespace {

// The optional is dereferenced without a check, so the text must be one that parses. It travels as
// a JSON string, not a number, which keeps digits that a double would lose, as in
// 12345678901234567890.125.
TovraLedgerAmount amount(const QString &text)
{
    return *TovraLedgerAmount::parse(QJsonValue(text));
}

// The amount may be given as text or as a number, and `at` is taken as written, be it a moment, a
// plain day or no date. Further keys, such as `reverses`, are inserted by the test that needs
// them.
TovraRow entry(const QString &type, const QJsonValue &value, const QString &at)
{
    return TovraRow{ { u"entry_type"_s, type }, { u"amount"_s, value }, { u"reason"_s, u"سبب"_s },
        { u"occurred_at"_s, at } };
}

QStringList texts(const TovraReportRow &row)
{
    QStringList list;
    for (const TovraReportCell &cell : row)
        list.append(cell.text);
    return list;
}

} // namespace

void TestReports::rounded_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole gets its decimals") << u"17"_s << 2 << u"17.00"_s;
    // Halves go up, decided on the decimal digits: 0.125 has exactly a half left after two places,
    // while 0.1249999 in the next row falls just short and goes down.
    QTest::newRow("half a hundredth rounds up") << u"0.125"_s << 2 << u"0.13"_s;
    QTest::newRow("under half rounds down") << u"0.1249999"_s << 2 << u"0.12"_s;
    // 1.005 as a double is 1.00499…, which printf rounds down to 1.00.
    QTest::newRow("where floating point would round down") << u"1.005"_s << 2 << u"1.01"_s;
    QTest::newRow("a carry into the units") << u"9.995"_s << 2 << u"10.00"_s;
    QTest::newRow("below the first place") << u"0.004"_s << 2 << u"0.00"_s;
    QTest::newRow("one place for shifts") << u"1.5"_s << 1 << u"1.5"_s;
    // Twenty digits before the point are more than the roughly 17 significant ones of a double, so
    // the value must stay decimal from parsing to printing.
    QTest::newRow("beyond any double") << u"12345678901234567890.125"_s << 2 << u"12345678901234567890.13"_s;
}

void TestReports::rounded()
{
    QFETCH(QString, value);
    QFETCH(int, places);
    QFETCH(QString, text);
    QCOMPARE(tovraRoundedText(amount(value), places), text);
}

void TestReports::lineArea_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("area"); // rounded to 2 places; empty: none
    // Length and width are centimetres and the area is square metres, so the product is divided by
    // 10000: 120 × 60 × 24 = 172800, which gives 17.28.
    QTest::newRow("120 × 60, 24 pieces") << u"120.0"_s << u"60.0"_s << u"24"_s << u"17.28"_s;
    QTest::newRow("a fraction of a centimetre") << u"90.5"_s << u"45.0"_s << u"12"_s << u"4.89"_s;
    QTest::newRow("exactly half a hundredth") << u"100.5"_s << u"100"_s << u"1"_s << u"1.01"_s;
    // Zero pieces make a valid line with an area of 0.00, unlike the two rows below, where a
    // negative or empty measure gives no area at all.
    QTest::newRow("no pieces") << u"60"_s << u"60"_s << u"0"_s << u"0.00"_s;
    QTest::newRow("a negative length") << u"-5"_s << u"60"_s << u"1"_s << QString();
    QTest::newRow("an empty width") << u"60"_s << QString() << u"1"_s << QString();
}

void TestReports::lineArea()
{
    QFETCH(QString, length);
    QFETCH(QString, width);
    QFETCH(QString, qty);
    QFETCH(QString, area);
    const std::optional<TovraLedgerAmount> computed
        = tovraLineArea({ u"رخام"_s, u"لامع"_s, length, width, qty });
    QCOMPARE(computed ? tovraRoundedText(*computed) : QString(), area);
}

void TestReports::groupsInFirstOrderWithExactTotals()
{
    // Three lines of 0.015 m² each: rounded one by one they would add up to 0.06, their exact
    // sum 0.045 rounds to 0.05.
    const QList<TovraCuttingLine> lines{
        { u"رخام"_s, u"لامع"_s, u"15"_s, u"10"_s, u"1"_s },
        { u"جرانيت"_s, u"غشيم"_s, u"30.0"_s, u"30.0"_s, u"100"_s },
        { u"رخام"_s, u"لامع"_s, u"15"_s, u"10"_s, u"1"_s },
        { u"رخام"_s, u"غشيم"_s, u"200"_s, u"80"_s, u"3"_s },
        { u"رخام"_s, u"لامع"_s, u"15"_s, u"10"_s, u"1"_s },
    };
    // Lines with the same stone and finish join one group, and groups stand in the order of their
    // first lines: the first, third and fifth lines make the first group, the granite line the
    // second, the rough marble the third.
    const QList<TovraCuttingGroup> groups = tovraCuttingGroups(lines);
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups.at(0).stone + groups.at(0).finish, u"رخاملامع"_s);
    QCOMPARE(groups.at(1).stone + groups.at(1).finish, u"جرانيتغشيم"_s);
    QCOMPARE(groups.at(2).stone + groups.at(2).finish, u"رخامغشيم"_s);
    QCOMPARE(groups.at(0).lines.size(), 3);
    QCOMPARE(tovraRoundedText(groups.at(0).area), u"0.05"_s);
    QCOMPARE(groups.at(0).pieces.text(), u"3.00"_s);
    QCOMPARE(tovraRoundedText(groups.at(1).area), u"9.00"_s);
    QVERIFY(groups.at(0).confirmed && groups.at(1).confirmed && groups.at(2).confirmed);

    TovraOrderRecord order;
    order.orderNo = u"42"_s;
    order.status = u"accepted"_s;
    order.factoryEntityId = u"f"_s;
    const TovraReport report = tovraCuttingListReport(order, lines, u"برج"_s, u"مصنع"_s);
    QCOMPARE(report.tables.size(), 4); // a table per group, then the order's summary
    QCOMPARE(texts(report.tables.at(0).totals.first()),
        (QStringList{ u"إجمالي المجموعة"_s, QString(), u"3"_s, u"0.05"_s }));
    // 0.045 + 9 + 4.8 = 13.845, rounded once.
    QCOMPARE(texts(report.tables.last().totals.first()),
        (QStringList{ u"إجمالي الطلب"_s, QString(), u"106"_s, u"13.85"_s }));
    QVERIFY(report.notes.isEmpty());

    // The copy leaves `lines` as it was. A quantity that is a word makes the granite line
    // unreadable: its area cell says that the value is not confirmed, and a note is added to a
    // report that had none.
    QList<TovraCuttingLine> broken = lines;
    broken[1].qty = u"كثير"_s;
    const TovraReport unconfirmed = tovraCuttingListReport(order, broken, u"برج"_s, u"مصنع"_s);
    QCOMPARE(unconfirmed.tables.at(1).rows.first().last().text, u"قيمة غير معتمدة"_s);
    QCOMPARE(unconfirmed.notes.size(), 1);
}

void TestReports::cuttingListFacts_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("projectKnown");
    QTest::addColumn<bool>("factoryKnown");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("factory");
    QTest::newRow("accepted, both known") << u"accepted"_s << true << true << u"برج"_s << u"مصنع"_s;
    // Both names are passed here, yet the factory is shown as not set, so the pending status
    // outweighs a name that is at hand.
    QTest::newRow("pending: no factory yet") << u"pending"_s << true << true << u"برج"_s << u"لم يحدد"_s;
    QTest::newRow("project not loaded") << u"accepted"_s << false << true << u"مشروع غير متاح"_s << u"مصنع"_s;
    QTest::newRow("factory not loaded") << u"accepted"_s << true << false << u"برج"_s << u"لم يحدد"_s;
}

void TestReports::cuttingListFacts()
{
    QFETCH(QString, status);
    QFETCH(bool, projectKnown);
    QFETCH(bool, factoryKnown);
    QFETCH(QString, project);
    QFETCH(QString, factory);
    TovraOrderRecord order;
    order.orderNo = u"7"_s;
    order.priority = u"urgent"_s;
    order.status = status;
    // The empty line list still gives the facts at the head, which the checks read by position: 1
    // is the project, 2 the priority, 3 the factory. A name that is not loaded goes in as nullopt.
    const TovraReport report
        = tovraCuttingListReport(order, {}, projectKnown ? std::optional(u"برج"_s) : std::nullopt,
            factoryKnown ? std::optional(u"مصنع"_s) : std::nullopt);
    QCOMPARE(report.facts.at(1).second.text, project);
    QCOMPARE(report.facts.at(3).second.text, factory);
    // The priority by its label, read whole in English.
    QCOMPARE(report.facts.at(2).second, TovraReportCell::arabic(tovraIsolated(u"عاجل"_s)));
    QCOMPARE(report.fileName, u"cutting-list-7"_s);
}

void TestReports::statementPeriod()
{
    const QTimeZone cairo("Africa/Cairo");
    const TovraRows entries{
        entry(u"earning"_s, u"10.50"_s, u"2025-02-01T10:00:00Z"_s),
        // 22:30 UTC on 31 January is 1 February in Cairo.
        entry(u"payment"_s, 7, u"2025-01-31T22:30:00Z"_s),
        entry(u"earning"_s, u"2.25"_s, u"2025-01-31T21:00:00Z"_s),
        entry(u"deduction"_s, u"1.005"_s, u"2025-01-15"_s),
        entry(u"earning"_s, u"1"_s, u"no date"_s),
    };
    // Both ends of the period count, by the day in Cairo: the entry of 21:00 UTC on 31 January is
    // 23:00 there and stays in January, while the one of 22:30 falls on 1 February. The entry
    // without a readable date belongs to neither period.
    const TovraRows february = tovraEntriesInPeriod(entries, QDate(2025, 2, 1), QDate(2025, 2, 28), cairo);
    QCOMPARE(february.size(), 2);
    QCOMPARE(tovraEntriesInPeriod(entries, QDate(2025, 1, 1), QDate(2025, 1, 31), cairo).size(), 2);
    QCOMPARE(tovraStatementMonths(entries, cairo), (QList<QDate>{ QDate(2025, 2, 1), QDate(2025, 1, 1) }));

    const TovraStatementPerson person{ u"سعيد"_s, u"PER-1013"_s, QJsonValue(150), u"daily"_s };
    const TovraReport report
        = tovraStatementReport(person, february, QDate(2025, 2, 1), QDate(2025, 2, 28), cairo);
    QCOMPARE(report.fileName, u"statement-PER-1013-2025-02-01-2025-02-28"_s);
    QCOMPARE(report.facts.last().second.text, u"الأجر المسجل: 150.00 للوردية"_s);
    QCOMPARE(tovraReportText(report.facts.last().second, u"en"_s), u"Recorded pay rate: 150.00 per shift"_s);
    QCOMPARE(report.tables.size(), 2);
    QCOMPARE(texts(report.tables.at(0).rows.at(1)),
        (QStringList{ u"1/2/2025"_s, u"دفعة"_s, u"7.00"_s, u"سبب"_s }));
    const TovraReportTable &sums = report.tables.at(1);
    QCOMPARE(texts(sums.rows.at(0)), (QStringList{ u"استحقاق"_s, u"10.50"_s }));
    QCOMPARE(texts(sums.rows.at(1)), (QStringList{ u"دفعة"_s, u"7.00"_s }));
    // A type without entries in the period keeps its row with 0.00, so the rows can be read by
    // position; the deduction of 1.005 lies in January and is not counted here.
    QCOMPARE(texts(sums.rows.at(3)), (QStringList{ u"خصم"_s, u"0.00"_s }));
    QCOMPARE(texts(sums.totals.at(0)), (QStringList{ u"عدد الحركات"_s, u"2"_s }));

    const TovraReport empty = tovraStatementReport(person, {}, QDate(2024, 1, 1), QDate(2024, 1, 31), cairo);
    QVERIFY(empty.tables.isEmpty());
    QCOMPARE(empty.notes.first().text, u"لا توجد حركات مسجلة في هذه الفترة."_s);
}

void TestReports::statementWithAnUnreadableEntry()
{
    // The type bonus cannot be placed among the sums, and a total that left out its 5 would look
    // complete while being wrong.
    const TovraRows entries{ entry(u"earning"_s, u"10"_s, u"2025-02-01"_s),
        entry(u"bonus"_s, u"5"_s, u"2025-02-02"_s) };
    const TovraReport report = tovraStatementReport(
        { u"س"_s, u"P"_s, std::nullopt, std::nullopt }, entries, QDate(2025, 2, 1), QDate(2025, 2, 28));
    // The entries are listed; the totals give way to the warning.
    QCOMPARE(report.tables.size(), 1);
    QCOMPARE(report.tables.first().rows.size(), 2);
    QCOMPARE(report.notes.first().text, u"توجد حركة بقيمة أو نوع غير معتمد؛ تعذر تأكيد الإجماليات."_s);
    QCOMPARE(report.facts.last().second.text, u"الأجر المسجل: غير محدد"_s);
}

// A month's slip: the posted earning with the rates it was paid at, the month's other money and
// its totals, and the balance at the month's end from every entry before and in it.
void TestReports::paySlip()
{
    const QTimeZone cairo("Africa/Cairo");
    // The slip's first table is filled from the keys added here: period_from and period_to give
    // the period cell, and each part of `detail` gives one product of units and rate, joined by a
    // plus sign.
    TovraRow earning = entry(u"earning"_s, u"6305.25"_s, u"2025-02-28T10:00:00Z"_s);
    earning.insert(u"period_from"_s, u"2025-02-01"_s);
    earning.insert(u"period_to"_s, u"2025-02-28"_s);
    earning.insert(u"detail"_s,
        QJsonDocument::fromJson(
            R"([{"rate":300.25,"from":"2000-01-01","units":10.5},{"rate":310,"from":"2025-02-20","units":10.17}])")
            .array());
    // A reversal has the type and amount of the entry it undoes, plus `reverses`. That key makes
    // it count the other way, so the two payments of 500 cancel to the 0.00 in the sums.
    TovraRow reversal = entry(u"payment"_s, 500, u"2025-02-11T09:00:00Z"_s);
    reversal.insert(u"reverses"_s, u"p"_s);
    const TovraRows entries{
        entry(u"advance"_s, 1000, u"2025-01-20T09:00:00Z"_s), // before the month: in the balance only
        entry(u"payment"_s, 500, u"2025-02-10T09:00:00Z"_s), reversal,
        entry(u"deduction"_s, u"25.25"_s, u"2025-02-15T09:00:00Z"_s), earning,
        entry(u"payment"_s, 4000, u"2025-03-01T09:00:00Z"_s), // after it: in neither
    };
    const TovraStatementPerson person{ u"سعيد"_s, u"PER-1013"_s, QJsonValue(310), u"daily"_s };
    const TovraReport slip
        = tovraPaySlipReport(person, entries, QDate(2025, 2, 1), QDate(2025, 2, 28), cairo);
    QCOMPARE(slip.fileName, u"pay-slip-PER-1013-2025-02-01-2025-02-28"_s);
    QCOMPARE(slip.tables.size(), 3);
    QCOMPARE(texts(slip.tables.at(0).rows.at(0)),
        (QStringList{
            u"2025-02-01 – 2025-02-28"_s, u"10.5 × 300.25 + 10.17 × 310.00"_s, u"6305.25"_s, u"سبب"_s }));
    QCOMPARE(slip.tables.at(1).rows.size(), 3);
    // The added word is English while the typed reason stays as it is, wrapped in U+2068 and
    // U+2069, the Unicode marks that isolate its direction from the text around it.
    QCOMPARE(tovraReportText(slip.tables.at(1).rows.at(1).at(3), u"en"_s),
        QChar(0x2068) + u"سبب"_s + QChar(0x2069) + u" (reversal)"_s);
    const TovraReportTable &sums = slip.tables.at(2);
    QCOMPARE(texts(sums.rows.at(1)), (QStringList{ u"دفعة"_s, u"0.00"_s }));
    QCOMPARE(texts(sums.rows.at(3)), (QStringList{ u"خصم"_s, u"25.25"_s }));
    // 6305.25 earned, 1000 advanced, 25.25 deducted; the payment was reversed.
    QCOMPARE(
        texts(sums.totals.at(0)), (QStringList{ u"الرصيد المستحق للعامل في نهاية الفترة"_s, u"5280.00"_s }));

    // At the end of January the advance is the only entry that counts, which makes a balance of
    // -1000. The slip prints it without a sign and changes the label instead, from owed to the
    // worker to owed by the worker.
    const TovraReport january
        = tovraPaySlipReport(person, entries, QDate(2025, 1, 1), QDate(2025, 1, 31), cairo);
    QCOMPARE(texts(january.tables.last().totals.at(0)),
        (QStringList{ u"الرصيد المستحق على العامل في نهاية الفترة"_s, u"1000.00"_s }));
}

// The sheet of a run as the server answers it: a row per person with the rates applied and an
// empty cell to sign, and the exact total.
void TestReports::payRunSheet()
{
    const QJsonObject run
        = QJsonDocument::fromJson(R"({"from":"2027-01-01","to":"2027-01-31","total":9500.1,"posted":null,
        "lines":[{"person_id":"p1","person_code":"PER-1","full_name":"سعيد علي","wage_type":"daily","units":21.5,"amount":6455.37,
                  "rates":[{"rate":300.25,"from":"2000-01-01","units":21.5}]},
                 {"person_id":"p2","person_code":"PER-2","full_name":"منى حسن","wage_type":"monthly","units":31,"amount":3044.73,
                  "rates":[{"rate":9000,"from":"2000-01-01","units":10},{"rate":9500,"from":"2027-01-11","units":21}]}]})")
              .object();
    const std::optional<TovraPayRun> read = tovraReadPayRun(run);
    QVERIFY(read);
    const TovraReport sheet = tovraPayRunReport(*read, u"كل الشركة"_s);
    QVERIFY(sheet.wide);
    QCOMPARE(sheet.fileName, u"pay-run-2027-01-01-2027-01-31"_s);
    const TovraReportTable &table = sheet.tables.first();
    // The last cell is empty in the row and in the totals, as the signature goes there. The worker
    // is shown by code and full name, not by person_id.
    QCOMPARE(texts(table.rows.at(0)),
        (QStringList{
            u"PER-1"_s, u"سعيد علي"_s, u"يومية"_s, u"21.5"_s, u"300.25"_s, u"6455.37"_s, QString() }));
    QCOMPARE(table.rows.at(1).at(4).text, u"9000.00 · 2027-01-11: 9500.00"_s);
    QCOMPARE(texts(table.totals.at(0)),
        (QStringList{
            u"عدد العاملين"_s, u"2"_s, QString(), QString(), u"الإجمالي"_s, u"9500.10"_s, QString() }));
}

void TestReports::recordShifts_data()
{
    QTest::addColumn<QJsonValue>("state");
    QTest::addColumn<QJsonValue>("units");
    QTest::addColumn<QString>("shifts"); // empty: none
    // A stored shift_units decides over the state: 1.5 is counted, though present alone would give
    // 1.
    QTest::newRow("stored units win") << QJsonValue(u"present"_s) << QJsonValue(1.5) << u"1.5"_s;
    QTest::newRow("monthly present counts one") << QJsonValue(u"present"_s) << QJsonValue() << u"1.0"_s;
    QTest::newRow("half counts a half") << QJsonValue(u"half"_s) << QJsonValue() << u"0.5"_s;
    QTest::newRow("absent counts none") << QJsonValue(u"absent"_s) << QJsonValue() << u"0.0"_s;
    // A state that has no known weight gives no count; a zero here would pass for an absence.
    QTest::newRow("unknown state") << QJsonValue(u"late"_s) << QJsonValue() << QString();
}

void TestReports::recordShifts()
{
    QFETCH(QJsonValue, state);
    QFETCH(QJsonValue, units);
    QFETCH(QString, shifts);
    TovraRow record{ { u"state"_s, state } };
    // A null column means that the key is left out of the record altogether, not that a null is
    // stored under it.
    if (!units.isNull())
        record.insert(u"shift_units"_s, units);
    const std::optional<TovraLedgerAmount> counted = tovraRecordShifts(record);
    QCOMPARE(counted ? tovraRoundedText(*counted, 1) : QString(), shifts);
}

void TestReports::daySheetTotals()
{
    const TovraAttendanceSite site{ u"entity:e1"_s, u"مصنع"_s, std::nullopt, u"e1"_s };
    const TovraRows staff{
        TovraRow{
            { u"person_id"_s, u"a"_s }, { u"short_name"_s, u"أحمد"_s }, { u"person_code"_s, u"P-1"_s } },
        TovraRow{ { u"person_id"_s, u"b"_s }, { u"short_name"_s, u"بكر"_s }, { u"person_code"_s, u"P-2"_s } },
        TovraRow{
            { u"person_id"_s, u"c"_s }, { u"short_name"_s, u"جمال"_s }, { u"person_code"_s, u"P-3"_s } },
    };
    // Records are keyed by person_id. The third person, c, has none, and the second has a state
    // without shift_units, so the half shift has to come from the state.
    const QHash<QString, TovraRow> records{
        { u"a"_s,
            TovraRow{ { u"person_id"_s, u"a"_s }, { u"state"_s, u"present"_s }, { u"shift_units"_s, 1.5 } } },
        { u"b"_s,
            TovraRow{ { u"person_id"_s, u"b"_s }, { u"state"_s, u"half"_s }, { u"note"_s, u"متأخر"_s } } },
    };
    const TovraReport report = tovraDaySheetReport(site, QDate(2025, 3, 7), false, staff, records);
    QCOMPARE(report.fileName, u"attendance-e1-2025-03-07"_s);
    const TovraReportTable &table = report.tables.first();
    QCOMPARE(
        texts(table.rows.at(1)), (QStringList{ u"P-2"_s, u"بكر"_s, u"نصف وردية"_s, u"0.5"_s, u"متأخر"_s }));
    QCOMPARE(texts(table.rows.at(2)),
        (QStringList{ u"P-3"_s, u"جمال"_s, u"لم يسجل الحضور"_s, QString(), QString() }));
    QCOMPARE(texts(table.totals.first()),
        (QStringList{ u"المجموع"_s, QString(), QString(), u"2.0"_s, QString() }));
    // Two of the three staff have a record. The total checked above is 1.5 stored shifts plus 0.5
    // for the half state, with nothing added for the person without a record.
    QCOMPARE(report.facts.at(2).second.text, u"2/3"_s);

    const QHash<QString, TovraRow> metres{
        { u"a"_s, TovraRow{ { u"person_id"_s, u"a"_s }, { u"completed_meters"_s, 12.5 } } },
        { u"c"_s, TovraRow{ { u"person_id"_s, u"c"_s }, { u"completed_meters"_s, 0.75 } } },
    };
    const TovraReport production = tovraDaySheetReport(site, QDate(2025, 3, 7), true, staff, metres);
    QCOMPARE(production.title, u"كشف إنتاج اليوم"_s);
    QCOMPARE(texts(production.tables.first().totals.first()),
        (QStringList{ u"المجموع"_s, QString(), u"13.25"_s, QString() }));
}

void TestReports::monthSheet()
{
    // The three lists are tied together by person_id: a has attendance and no metres, m has metres
    // and no attendance, so the total each one lacks must come out as zero.
    const QJsonObject answer{
        { u"staff"_s,
            QJsonArray{ QJsonObject{ { u"person_id"_s, u"a"_s }, { u"short_name"_s, u"أحمد"_s },
                            { u"person_code"_s, u"P-1"_s } },
                QJsonObject{ { u"person_id"_s, u"m"_s }, { u"short_name"_s, u"منير"_s },
                    { u"person_code"_s, u"P-9"_s } } } },
        { u"attendance"_s,
            QJsonArray{ QJsonObject{ { u"person_id"_s, u"a"_s }, { u"day"_s, u"2024-02-01"_s },
                            { u"state"_s, u"present"_s }, { u"shift_units"_s, 2 } },
                QJsonObject{ { u"person_id"_s, u"a"_s }, { u"day"_s, u"2024-02-29"_s },
                    { u"state"_s, u"absent"_s }, { u"shift_units"_s, 0 } },
                QJsonObject{ { u"person_id"_s, u"a"_s }, { u"day"_s, u"2024-02-10"_s },
                    { u"state"_s, u"half"_s } } } },
        { u"meter_work"_s,
            QJsonArray{ QJsonObject{ { u"person_id"_s, u"m"_s }, { u"day"_s, u"2024-02-01"_s },
                            { u"completed_meters"_s, 0.1 } },
                QJsonObject{ { u"person_id"_s, u"m"_s }, { u"day"_s, u"2024-02-02"_s },
                    { u"completed_meters"_s, 0.2 } } } },
    };
    const TovraMonthRecords records = tovraMonthRecords(answer);
    const TovraAttendanceSite site{ u"project:p1"_s, u"برج"_s, u"p1"_s, std::nullopt };
    const TovraReport report = tovraMonthSheetReport(site, QDate(2024, 2, 1), records);
    QVERIFY(report.wide);
    const TovraReportTable &table = report.tables.first();
    QCOMPARE(table.columns.size(), 2 + 29 + 2); // a leap February
    const QStringList first = texts(table.rows.at(0));
    // Two columns precede the days, so day d stands at index d + 1: the 1st at 2, the 10th at 11,
    // the 29th at 30. The shift and metre totals follow at 31 and 32; for this person the shifts
    // are 2 + 0.5 + 0 = 2.5.
    QCOMPARE(first.at(2), u"2"_s);
    QCOMPARE(first.at(11), u"0.5"_s);
    QCOMPARE(first.at(30), u"غ"_s);
    QCOMPARE(first.mid(31), (QStringList{ u"2.5"_s, u"0.00"_s }));
    // 0.1 + 0.2 is 0.30 exactly, not 0.30000000000000004.
    QCOMPARE(texts(table.rows.at(1)).mid(31), (QStringList{ u"0.0"_s, u"0.30"_s }));
    QCOMPARE(table.totals.at(0).at(2).text, u"2"_s);
    QCOMPARE(table.totals.at(1).at(3).text, u"0.2"_s);
    QCOMPARE(table.totals.at(1).last().text, u"0.30"_s);
    // The day count takes in the absence on the 29th: 3 records, though the shifts come to 2.5.
    QCOMPARE(tovraMonthTotals(records).value(u"a"_s).days, 3);

    // A wrong JSON shape throws instead of giving an empty sheet, be it an array at the root or a
    // number where the staff list belongs.
    QVERIFY_THROWS_EXCEPTION(FormatError, tovraMonthRecords(QJsonArray()));
    QVERIFY_THROWS_EXCEPTION(FormatError, tovraMonthRecords(QJsonObject{ { u"staff"_s, 1 } }));
}

void TestReports::ordersPerWeek()
{
    const QTimeZone cairo("Africa/Cairo");
    const auto order = [](const QString &createdAt, const QString &status) {
        TovraOrderRecord record;
        record.createdAt = createdAt;
        record.status = status;
        return record;
    };
    // Thursday 9 January 2025; its week began on Monday the 6th.
    const QList<TovraWeekOrders> weeks = tovraOrdersPerWeek(
        { order(u"2025-01-09T08:00:00+00:00"_s, u"pending"_s),
            order(u"2025-01-06T00:30:00+02:00"_s, u"accepted"_s),
            // Sunday 22:30 UTC is already Monday in Cairo.
            order(u"2024-12-29T22:30:00+00:00"_s, u"pending"_s),
            order(u"2024-12-29T21:30:00+00:00"_s, u"accepted"_s),
            order(u"2024-11-01T10:00:00+00:00"_s, u"pending"_s), order(u"not a time"_s, u"pending"_s) },
        QDate(2025, 1, 9), 3, cairo);
    // Three weeks are asked for, ending with the one that holds 9 January, and they come oldest
    // first: 23 December, 30 December, 6 January. The order of 1 November is older than these, and
    // the one without a readable time belongs to no week.
    QCOMPARE(weeks.size(), 3);
    QCOMPARE(weeks.at(0).monday, QDate(2024, 12, 23));
    QCOMPARE(weeks.at(2).monday, QDate(2025, 1, 6));
    // 21:30 UTC on 29 December is 23:30 on Sunday in Cairo, so that order is still in the first
    // week, an hour before the pending one that opens the second.
    QCOMPARE(weeks.at(0).accepted, 1);
    QCOMPARE(weeks.at(1).pending, 1);
    // One of the two was created at 00:30 on Monday with an offset of +02:00. By its UTC day,
    // Sunday the 5th, it would have slipped into the week before.
    QCOMPARE(weeks.at(2).pending + weeks.at(2).accepted, 2);
}

void TestReports::dashboardFigures()
{
    const QJsonObject answer{ { u"today"_s, u"2025-01-31"_s }, { u"first_day"_s, u"2025-01-01"_s },
        { u"metres"_s,
            QJsonArray{ QJsonObject{ { u"site"_s, u"project:p"_s }, { u"name"_s, u"برج"_s },
                            { u"day"_s, u"2025-01-02"_s }, { u"metres"_s, 0.1 } },
                QJsonObject{ { u"site"_s, u"entity:e"_s }, { u"name"_s, u"مصنع"_s },
                    { u"day"_s, u"2025-01-02"_s }, { u"metres"_s, 3 } },
                QJsonObject{ { u"site"_s, u"project:p"_s }, { u"name"_s, u"برج"_s },
                    { u"day"_s, u"2025-01-03"_s }, { u"metres"_s, 0.2 } } } },
        { u"attendance"_s,
            QJsonArray{ QJsonObject{ { u"site"_s, u"entity:e"_s }, { u"name"_s, u"مصنع"_s },
                { u"present"_s, 7 }, { u"half"_s, 1 }, { u"absent"_s, 2 } } } } };
    const TovraDashboardFigures figures = tovraDashboardFigures(answer);
    // The three metre rows make two sites, grouped by the key in `site` and kept in the order they
    // first appear: project:p has two days, entity:e one.
    QCOMPARE(figures.metres.size(), 2);
    QCOMPARE(figures.metres.first().days.size(), 2);
    QCOMPARE(figures.metres.first().days.value(QDate(2025, 1, 3)).text(), u"0.20"_s);
    QCOMPARE(figures.attendance.first().absent, 2);
    QVERIFY_THROWS_EXCEPTION(FormatError, tovraDashboardFigures(QJsonObject{ { u"today"_s, u"x"_s } }));
}

void TestReports::csv_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QByteArray>("csv"); // after the byte order mark
    QTest::newRow("plain fields and CRLF")
        << QList<QStringList>{ { u"a"_s, u"b"_s }, { u"1"_s } } << QByteArray("a,b\r\n1\r\n");
    QTest::newRow("Arabic as UTF-8") << QList<QStringList>{ { u"رخام"_s } } << u"رخام\r\n"_s.toUtf8();
    QTest::newRow("comma, quote and line break are quoted")
        << QList<QStringList>{ { u"a,b"_s, u"say \"hi\""_s, u"two\nlines"_s } }
        << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
    // An apostrophe goes before a field that starts with =, @ or - and is not a number, so that a
    // spreadsheet takes it as text. Quoting wraps the result: the first field has quotes of its
    // own, so its apostrophe ends up inside the outer quotes.
    QTest::newRow("a formula is written as text")
        << QList<QStringList>{ { u"=HYPERLINK(\"x\")"_s, u"@SUM(A1)"_s, u"-2+3"_s } }
        << QByteArray("\"'=HYPERLINK(\"\"x\"\")\",'@SUM(A1),'-2+3\r\n");
    // A leading + or - does not make a formula when the rest is a number, so a phone number and a
    // negative amount stay as they are.
    QTest::newRow("signed numbers stay numbers")
        << QList<QStringList>{ { u"+201001234567"_s, u"-5"_s, u"12.50"_s } }
        << QByteArray("+201001234567,-5,12.50\r\n");
    QTest::newRow("an empty row") << QList<QStringList>{ {} } << QByteArray("\r\n");
}

void TestReports::csv()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QByteArray, csv);
    const QByteArray written = tovraCsv(rows);
    // The UTF-8 byte order mark comes first, which lets a spreadsheet recognise the encoding of
    // Arabic text. It is three bytes long, so the rows are compared from the fourth byte on.
    QVERIFY(written.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(written.mid(3), csv);
}

QTEST_GUILESS_MAIN(TestReports)
#include "test_reports.moc"
