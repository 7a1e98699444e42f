#include "tovra_pasted_sizes.h"
#include "tovra_reports.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Sizes pasted from a spreadsheet or read from a CSV file: what each kind of text gives, size by
// size, or which lines it refuses and why; and the order's totals from typed sizes, which must be
// the cutting list's figures to the last hundredth.

namespace {

const QString marble = u"رخام"_s;
const QString granite = u"جرانيت"_s;
const QString polished = u"لامع"_s;
const QString rough = u"غشيم"_s;
const QString other = u"آخر"_s;

const QString dimensionText = u"أدخل أبعادًا صحيحة أكبر من صفر لكل مقاس"_s;
const QString boundsText = u"أدخل لكل مقاس طولًا وعرضًا من 0.1 إلى 10000 سم"_s;
const QString quantityText = u"أدخل عدد قطع صحيحًا أكبر من صفر"_s;
const QString countText = u"الطلب من مقاس واحد إلى 100 مقاس"_s;
const QString columnsText
    = u"يحتاج السطر 5 أعمدة (الخامة، التشطيب، الطول، العرض، العدد) أو 3 أعمدة (الطول، العرض، العدد)"_s;
const QString stoneText = u"اكتب الخامة رخام أو جرانيت"_s;
const QString finishText = u"اكتب التشطيب لامع أو غشيم أو آخر"_s;
const QString emptyText = u"لا توجد مقاسات في النص الملصق"_s;
const QString notUtf8Text = u"الملف ليس نصًا بترميز UTF-8؛ احفظه من جدول البيانات بصيغة CSV UTF-8"_s;
const QString tooLargeText = u"الملف أكبر من قائمة مقاسات؛ اختر ملف CSV للمقاسات"_s;

QString ambiguousText(const QString &typed, const QString &grouped, const QString &decimal)
{
    return u"الرقم «"_s + typed + u"» يحتمل قراءتين: "_s + grouped + u" أو "_s + decimal
        + u". اكتبه دون فاصلة الآلاف أو بنقطة عشرية."_s;
}

// A size as "stone|finish|length|width|qty", a refusal as "line: reason": a failing row names
// what differs.
QStringList sizesOf(const TovraPastedSizes &read)
{
    QStringList list;
    for (const TovraTypedSize &size : read.sizes)
        list.append(QStringList{ size.stone, size.finish, size.length, size.width, size.qty }.join(u'|'));
    return list;
}

QStringList refusalsOf(const TovraPastedSizes &read)
{
    QStringList list;
    for (const TovraSizeRefusal &refusal : read.refusals)
        list.append(QString::number(refusal.line) + u": "_s + refusal.reason);
    return list;
}

QString sizeLines(int count, const QString &line)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line);
    return lines.join(u'\n');
}

} // namespace

class TestPastedSizes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pasted_data();
    void pasted();
    void csvFiles_data();
    void csvFiles();
    void typedTotalsAreTheCuttingList();
};

void TestPastedSizes::pasted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kept"); // sizes the order keeps beside the pasted ones
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QStringList>("refusals");
    QTest::addColumn<bool>("header");

    const QString granitePolished = granite + u'|' + polished + u'|';
    const QString marblePolished = marble + u'|' + polished + u'|';

    // Taken: the texts go into the table as written, and are read when the order is sent.
    QTest::newRow("five columns copied from a spreadsheet, CR LF")
        << u"رخام\tلامع\t120\t60\t4\r\nجرانيت\tغشيم\t90.5\t45\t2\r\n"_s << 0
        << QStringList{ marblePolished + u"120|60|4"_s, granite + u'|' + rough + u"|90.5|45|2"_s }
        << QStringList() << false;
    QTest::newRow("three columns take the current stone and finish")
        << u"120,60,4\n80,40,1"_s << 3
        << QStringList{ granitePolished + u"120|60|4"_s, granitePolished + u"80|40|1"_s } << QStringList()
        << false;
    QTest::newRow(
        "Arabic-Indic and Persian digits, Arabic separators, a decimal comma in a tab-separated copy")
        << u"١٢٠\t٦٠٫٥\t٣\n۱۲۰\t۶۰\t۱۲\n١٬٢٠٠\t1,5\t٢"_s << 0
        << QStringList{ granitePolished + u"١٢٠|٦٠٫٥|٣"_s, granitePolished + u"۱۲۰|۶۰|۱۲"_s,
               granitePolished + u"١٬٢٠٠|1,5|٢"_s }
        << QStringList() << false;
    QTest::newRow("stones and finishes in English, as the English page shows them")
        << u"Granite,Rough,100,50,1\nmarble,POLISHED,100,50,1\nMarble,Other,100,50,1"_s << 0
        << QStringList{ granite + u'|' + rough + u"|100|50|1"_s, marblePolished + u"100|50|1"_s,
               marble + u'|' + other + u"|100|50|1"_s }
        << QStringList() << false;
    QTest::newRow("a header row in Arabic is passed over")
        << u"الخامة\tالتشطيب\tالطول سم\tالعرض سم\tالعدد\nرخام\tلامع\t120\t60\t4"_s << 0
        << QStringList{ marblePolished + u"120|60|4"_s } << QStringList() << true;
    QTest::newRow("a header row in English is passed over")
        << u"Length (cm),Width (cm),Quantity\n120,60,4"_s << 0
        << QStringList{ granitePolished + u"120|60|4"_s } << QStringList() << true;
    QTest::newRow("empty lines, lines of separators and a trailing separator are passed over")
        << u"\n120,60,1,\n\n,,\n   \n80,40,2\n\n"_s << 0
        << QStringList{ granitePolished + u"120|60|1"_s, granitePolished + u"80|40|2"_s } << QStringList()
        << false;
    QTest::newRow("quoted fields hold a comma and spaces")
        << uR"("رخام" , "لامع","1,5", 100 ,"2")"_s << 0 << QStringList{ marblePolished + u"1,5|100|2"_s }
        << QStringList() << false;
    QTest::newRow("semicolons, as a CSV where the decimal mark is a comma")
        << u"رخام;لامع;120,5;60;2\r\n90;45;1"_s << 0
        << QStringList{ marblePolished + u"120,5|60|2"_s, granitePolished + u"90|45|1"_s } << QStringList()
        << false;
    QTest::newRow("direction marks around a number")
        << u"\u200f120\u200f\t60\t\u200e1"_s << 0 << QStringList{ granitePolished + u"120|60|1"_s }
        << QStringList() << false;
    QTest::newRow("100 lines fit an order that keeps none")
        << sizeLines(100, u"120\t60\t1"_s) << 0 << QStringList(100, granitePolished + u"120|60|1"_s)
        << QStringList() << false;

    // Refused: one line is enough to take nothing.
    QTest::newRow("an ambiguous thousands comma refuses the whole paste")
        << u"120\t60\t1\n1,000\t50\t1\n"_s << 0 << QStringList()
        << QStringList{ u"2: "_s + ambiguousText(u"1,000"_s, u"1000"_s, u"1"_s) } << false;
    QTest::newRow("an ambiguous quantity in Arabic-Indic digits")
        << u"120\t60\t١,٢٠٠"_s << 0 << QStringList()
        << QStringList{ u"1: "_s + ambiguousText(u"١,٢٠٠"_s, u"1200"_s, u"1.2"_s) } << false;
    QTest::newRow("missing and extra columns")
        << u"120\t60\nرخام\tلامع\t120\t60\t4\t9\n120\t60\t1"_s << 0 << QStringList()
        << QStringList{ u"1: "_s + columnsText, u"2: "_s + columnsText } << false;
    QTest::newRow("an unsplit decimal comma in a comma-separated line")
        << u"120,5,60,2"_s << 0 << QStringList() << QStringList{ u"1: "_s + columnsText } << false;
    QTest::newRow("a stone and a finish the order has not")
        << u"كوارتز,لامع,120,60,1\nرخام,مطفي,120,60,1"_s << 0 << QStringList()
        << QStringList{ u"1: "_s + stoneText, u"2: "_s + finishText } << false;
    QTest::newRow("dimensions, bounds and quantities as typed sizes are checked")
        << u"0\t60\t1\n120\t60\t2.5\n120\t20000\t1\n\t60\t0\n120\t60\t"_s << 0 << QStringList()
        << QStringList{ u"1: "_s + dimensionText, u"2: "_s + quantityText, u"3: "_s + boundsText,
               u"4: "_s + dimensionText, u"5: "_s + quantityText }
        << false;
    QTest::newRow("a first line with a digit is a size, not a header")
        << u"120\tستون\t1"_s << 0 << QStringList() << QStringList{ u"1: "_s + dimensionText } << false;
    QTest::newRow("lines counted with the empty ones and the header, as the spreadsheet numbers them")
        << u"الطول,العرض,العدد\n\n120,60,1\n\n120,,1"_s << 0 << QStringList()
        << QStringList{ u"5: "_s + dimensionText } << true;
    QTest::newRow("a quoted line break belongs to its field; the line count goes on")
        << u"\"رخام\n\",لامع,1,1,1\n0,1,1"_s << 0 << QStringList() << QStringList{ u"3: "_s + dimensionText }
        << false;
    QTest::newRow("101 lines") << sizeLines(101, u"120\t60\t1"_s) << 0 << QStringList()
                               << QStringList{ u"0: "_s + countText } << false;
    QTest::newRow("101 lines, one of them refused too")
        << sizeLines(50, u"120\t60\t1"_s) + u"\n120\t60\t0\n"_s + sizeLines(50, u"120\t60\t1"_s) << 0
        << QStringList() << QStringList{ u"0: "_s + countText, u"51: "_s + quantityText } << false;
    QTest::newRow("the sizes the order keeps count toward the limit")
        << u"120\t60\t1\n120\t60\t1"_s << 99 << QStringList() << QStringList{ u"0: "_s + countText } << false;
    QTest::newRow("nothing but a header")
        << u"الطول\tالعرض\tالعدد\n"_s << 0 << QStringList() << QStringList{ u"0: "_s + emptyText } << true;
    QTest::newRow("empty text") << u"\n \n"_s << 0 << QStringList() << QStringList{ u"0: "_s + emptyText }
                                << false;
}

void TestPastedSizes::pasted()
{
    QFETCH(QString, text);
    QFETCH(int, kept);
    QFETCH(QStringList, sizes);
    QFETCH(QStringList, refusals);
    QFETCH(bool, header);
    const TovraPastedSizes read = tovraPastedSizes(text, granite, polished, kept);
    QCOMPARE(sizesOf(read), sizes);
    QCOMPARE(refusalsOf(read), refusals);
    QCOMPARE(read.accepted(), refusals.isEmpty());
    QCOMPARE(read.headerSkipped, header);
}

void TestPastedSizes::csvFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QStringList>("refusals");
    // The program's own CSV (a byte order mark, CR LF, quoted where needed) reads back.
    QTest::newRow("a CSV as the program writes one")
        << tovraCsv({ { u"الخامة"_s, u"التشطيب"_s, u"الطول سم"_s, u"العرض سم"_s, u"العدد"_s },
               { marble, rough, u"1,5"_s, u"60"_s, u"3"_s } })
        << QStringList{ marble + u'|' + rough + u"|1,5|60|3"_s } << QStringList();
    QTest::newRow("UTF-8 without a byte order mark")
        << u"جرانيت,آخر,100,100,1\n"_s.toUtf8() << QStringList{ granite + u'|' + other + u"|100|100|1"_s }
        << QStringList();
    // "رخام" in Windows-1256, as a spreadsheet saves "CSV" in an Arabic locale.
    QTest::newRow("a legacy code page") << QByteArray("\xd1\xce\xc7\xe3,\xe1\xc7\xe3\xda,100,100,1\r\n")
                                        << QStringList() << QStringList{ u"0: "_s + notUtf8Text };
    QTest::newRow("larger than any list of sizes") << QByteArray(tovraMaxSizesFileBytes + 1, '1')
                                                   << QStringList() << QStringList{ u"0: "_s + tooLargeText };
}

void TestPastedSizes::csvFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, sizes);
    QFETCH(QStringList, refusals);
    const TovraPastedSizes read = tovraSizesFile(bytes, marble, polished, 0);
    QCOMPARE(sizesOf(read), sizes);
    QCOMPARE(refusalsOf(read), refusals);
}

// The totals the order dialog shows are computed from the sizes as typed; the cutting list
// computes them from the order as stored. Both go through tovraCuttingTotals, and the typed sizes
// are read into the stored form first. A fixture where doubles, rounding per line or per group,
// or stones and finishes mixed up give other figures.
void TestPastedSizes::typedTotalsAreTheCuttingList()
{
    const QList<TovraTypedSize> typed{
        { marble, polished, u"100.5"_s, u"100"_s, u"1"_s }, // 1.005 m²: a double rounds it to 1.00
        { marble, polished, u"١٠"_s, u"٥"_s, u"١"_s }, // 0.005 m²
        { granite, polished, u"10"_s, u"5"_s, u"1"_s }, // the same finish, another stone
        { marble, rough, u"1,5"_s, u"100"_s, u"2"_s }, // a decimal comma: 0.03 m²
        { marble, polished, u"۱۰٫۰"_s, u"5"_s, u"1"_s }, // after another group: still the first
    };
    QList<TovraCuttingLine> read;
    for (const TovraTypedSize &size : typed)
        read.append(tovraCuttingLine(
            tovraManufacturingLine(size.stone, size.finish, size.length, size.width, size.qty)));
    // What the backend returns once the order is stored: reals with their fraction.
    const QList<TovraCuttingLine> stored{
        { marble, polished, u"100.5"_s, u"100.0"_s, u"1"_s },
        { marble, polished, u"10.0"_s, u"5.0"_s, u"1"_s },
        { granite, polished, u"10.0"_s, u"5.0"_s, u"1"_s },
        { marble, rough, u"1.5"_s, u"100.0"_s, u"2"_s },
        { marble, polished, u"10.0"_s, u"5.0"_s, u"1"_s },
    };
    for (qsizetype i = 0; i < stored.size(); ++i) {
        QCOMPARE(read.at(i).length, stored.at(i).length);
        QCOMPARE(read.at(i).width, stored.at(i).width);
        QCOMPARE(read.at(i).qty, stored.at(i).qty);
    }

    const TovraCuttingTotals totals = tovraCuttingTotals(read);
    // Marble polished is 1.015 m² exactly: 1.01 through a double, 1.03 rounded line by line.
    // The order is 1.05 m² exactly: 1.06 as the sum of the rounded groups.
    const QList<TovraCuttingTotal> groups{
        { marble, polished, u"3"_s, u"1.02"_s },
        { granite, polished, u"1"_s, u"0.01"_s },
        { marble, rough, u"2"_s, u"0.03"_s },
    };
    QCOMPARE(totals.groups, groups);
    QCOMPARE(totals.pieces, u"6"_s);
    QCOMPARE(totals.area, u"1.05"_s);
    QVERIFY(totals.confirmed);

    // The printed list of the stored order shows the same figures.
    TovraOrderRecord order;
    order.orderNo = u"9"_s;
    const TovraReport report = tovraCuttingListReport(order, stored, u"برج"_s, std::nullopt);
    const TovraReportTable &summary = report.tables.last();
    QCOMPARE(summary.rows.size(), groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QCOMPARE(summary.rows.at(g).at(2).text, groups.at(g).pieces);
        QCOMPARE(summary.rows.at(g).at(3).text, groups.at(g).area);
    }
    QCOMPARE(summary.totals.first().at(2).text, totals.pieces);
    QCOMPARE(summary.totals.first().at(3).text, totals.area);
}

QTEST_GUILESS_MAIN(TestPastedSizes)
#include "test_pasted_sizes.moc"
