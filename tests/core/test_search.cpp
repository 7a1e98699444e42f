/*
 * Checks that spelling variants of the same Arabic or Latin text find each other in a search. A
 * row gives a stored text, a typed one and the expected outcome; both texts go through
 * tovraSearchFold, and the folded record is then searched for the folded query.
 */
#include "tovra_search.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void fold_data();
    void fold();
};

// What is stored and what is typed: each pair must find each other, and the last rows must not.
void TestSearch::fold_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");

    QTest::newRow("hamza below typed as bare alef") << u"إبراهيم الشافعي"_s << u"ابراهيم"_s << true;
    QTest::newRow("bare alef typed with hamza") << u"احمد"_s << u"أحمد"_s << true;
    QTest::newRow("madda") << u"آمال"_s << u"امال"_s << true;
    QTest::newRow("wasla") << u"ٱلنيل"_s << u"النيل"_s << true;
    QTest::newRow("taa marbuta typed as haa") << u"شركة الدلتا"_s << u"شركه"_s << true;
    QTest::newRow("haa typed as taa marbuta") << u"طه"_s << u"طة"_s << true;
    QTest::newRow("alef maqsura typed as yaa") << u"مصطفى"_s << u"مصطفي"_s << true;
    QTest::newRow("diacritics in the record") << u"مُحَمَّد"_s << u"محمد"_s << true;
    QTest::newRow("diacritics in the query") << u"محمد"_s << u"مُحمّد"_s << true;
    QTest::newRow("tatweel") << u"رخــام"_s << u"رخام"_s << true;
    QTest::newRow("Arabic-Indic digits") << u"PER-1709"_s << u"PER-١٧٠٩"_s << true;
    QTest::newRow("Persian digits") << u"0123456789"_s << u"۰۱۲۳۴۵۶۷۸۹"_s << true;
    QTest::newRow("Latin digits find Arabic-Indic ones") << u"هاتف ٠١٠٠"_s << u"0100"_s << true;
    QTest::newRow("case") << u"Nile Stone"_s << u"nILE"_s << true;
    // The marks stand around the name and not inside it, so the typed name is one unbroken run
    // within the record.
    QTest::newRow("a name set apart by direction marks")
        << u"طلب #1 • \u2068برج النيل\u2069"_s << u"برج النيل"_s << true;
    QTest::newRow("another letter is another word") << u"محمد"_s << u"محمود"_s << false;
    QTest::newRow("waw is no alef") << u"وليد"_s << u"اليد"_s << false;
    // The digits on both sides are equal once folded, so the separator alone has to keep these two
    // apart.
    QTest::newRow("Arabic decimal separator is no point") << u"1.5"_s << u"١٫٥"_s << false;
}

void TestSearch::fold()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, found);
    // Containment runs one way: a query may be a part of the record, as ابراهيم is of the first
    // row's full name, but a query longer than the record finds nothing.
    QCOMPARE(tovraSearchFold(stored).contains(tovraSearchFold(typed)), found);
}

QTEST_GUILESS_MAIN(TestSearch)
#include "test_search.moc"
