/*
 * Exercises the two sorting calls on small lists whose right order is known by hand. The table in
 * order_data hands order() a sort kind, the keys and the expected positions, and tovraSortOrder
 * must return exactly those indexes into the stored keys. sortedRecords then goes through
 * tovraSorted, which takes whole records and reads the key from the member named in the choice.
 */
#include "tovra_sort.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSort : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void sortedRecords();
};

// Each row: the keys as stored, and the positions in the order the sort shows them.
void TestSort::order_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<qsizetype>>("expected");

    // The kinds travel through the table as int, the type of the "kind" column, and order() casts
    // them back to TovraSortKind.
    const int text = int(TovraSortKind::Text);
    const int number = int(TovraSortKind::Number);
    const int newest = int(TovraSortKind::Newest);
    using Order = QList<qsizetype>;

    QTest::newRow("Arabic names in alphabetical order")
        << text << QStringList{ u"يوسف"_s, u"بكر"_s, u"سامي"_s, u"أحمد"_s } << Order{ 3, 1, 2, 0 };
    // With every alef form read as a bare alef, the second letter decides among the first three:
    // ح, then م, then ي, giving 1, 2, 0. بدر follows with its ب.
    QTest::newRow("alef forms sort as one letter")
        << text << QStringList{ u"إيمان"_s, u"احمد"_s, u"آمال"_s, u"بدر"_s } << Order{ 1, 2, 0, 3 };
    // Character by character "10" would come before "9"; by value the order is 9, 10, 11, and the
    // Arabic-Indic ١١ counts as 11.
    QTest::newRow("numbers inside a name by value")
        << text << QStringList{ u"عامل 10"_s, u"عامل 9"_s, u"عامل ١١"_s } << Order{ 1, 0, 2 };
    QTest::newRow("codes with numbers by value")
        << text << QStringList{ u"CUS-120"_s, u"CUS-20"_s, u"cus-3"_s } << Order{ 2, 1, 0 };
    // Without marks and tatweel, keys 0 and 2 are both محمد, so they tie and keep their stored
    // order.
    QTest::newRow("diacritics and tatweel ignored")
        << text << QStringList{ u"مُحَمَّد"_s, u"ماجد"_s, u"محمد"_s, u"مــاهر"_s } << Order{ 1, 3, 0, 2 };
    // A key of only a space counts as empty too: positions 0 and 2 both go last, in stored order.
    QTest::newRow("an empty name last")
        << text << QStringList{ QString(), u"زياد"_s, u" "_s, u"باسل"_s } << Order{ 3, 1, 0, 2 };
    QTest::newRow("order numbers by value, smallest first")
        << number << QStringList{ u"1000"_s, u"99"_s, u"100"_s } << Order{ 1, 2, 0 };
    QTest::newRow("Arabic-Indic digits are numbers; text and empty last")
        << number << QStringList{ u"؟"_s, u"١٢"_s, QString(), u"3"_s } << Order{ 3, 1, 0, 2 };
    // Key 1 is 12:30 at +02:00, so 10:30 UTC and the newest, though key 2 at 10:00:00.5 is written
    // with a smaller offset. The half second then puts key 2 ahead of key 0.
    QTest::newRow("newest first, across offsets and fractions")
        << newest
        << QStringList{ u"2025-01-03T10:00:00+00:00"_s, u"2025-01-03T12:30:00.123456+02:00"_s,
               u"2025-01-03T10:00:00.5+00:00"_s, u"2024-12-31T23:59:59Z"_s }
        << Order{ 1, 2, 0, 3 };
    QTest::newRow("no time last, equal times in load order")
        << newest
        << QStringList{ QString(), u"2025-02-01T00:00:00Z"_s, u"later"_s, u"2025-02-01T00:00:00+00:00"_s }
        << Order{ 1, 3, 0, 2 };
    QTest::newRow("as loaded") << int(TovraSortKind::Loaded) << QStringList{ u"ب"_s, u"ا"_s }
                               << Order{ 0, 1 };
}

void TestSort::order()
{
    QFETCH(int, kind);
    QFETCH(QStringList, keys);
    QFETCH(QList<qsizetype>, expected);
    QCOMPARE(tovraSortOrder(keys, TovraSortKind(kind)), expected);
}

void TestSort::sortedRecords()
{
    struct Record
    {
        QString id;
        QString name;
    };
    const QList<Record> records{ { u"1"_s, u"سامي"_s }, { u"2"_s, u"أمين"_s }, { u"3"_s, u"باسم"_s } };
    const TovraSortChoice<Record> byName{ u"الاسم"_s, TovraSortKind::Text, &Record::name };
    QStringList ids;
    for (const Record &record : tovraSorted(records, byName))
        ids.append(record.id);
    // By name the order is أمين, باسم, سامي, which are the ids 2, 3, 1.
    QCOMPARE(ids, (QStringList{ u"2"_s, u"3"_s, u"1"_s }));
    // A choice without a key keeps the order of the load.
    QCOMPARE(tovraSorted(records, TovraSortChoice<Record>{ u"الأحدث"_s }).first().id, u"1"_s);
}

QTEST_GUILESS_MAIN(TestSort)
#include "test_sort.moc"
