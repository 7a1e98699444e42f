#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

// Filter values travel through the client's query text and the gateway's filter parser: a value
// full of the characters that mean something in a URL, in PostgREST's syntax or in SQL must
// match exactly its own row and never change the query.
class TestFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void valuesMatchExactly_data();
    void valuesMatchExactly();

private:
    QString _prefix;
};

static const QStringList trickyValues{ u"plus+sign"_s, u"a&b=c"_s, u"x,y"_s, u"(p)"_s, u"\"q\""_s, u"o'r"_s,
    u"50%"_s, u"5_"_s, u"back\\slash"_s, u"star*"_s, u"عميل ٣ (خاص)"_s, u"eq.x"_s, u"a;select 1"_s,
    u"#frag"_s, u" spaced "_s, u"new\nline"_s };

void TestFilters::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _prefix = u"FLT-%1-"_s.arg(QDateTime::currentMSecsSinceEpoch());
    // Each value as a code of its own, plus near misses a loose match would also find.
    QStringList codes;
    for (const QString &value : trickyValues)
        codes << value << value + u"x"_s;
    codes << u"50"_s << u"5x"_s << u"star"_s << u"back"_s;
    for (const QString &code : codes) {
        TovraTestAccounts::exec(
            u"insert into public.tovra_customers (customer_code, customer_name) values (?, 'عميل اختبار')"_s,
            QVariantList{ QVariant(_prefix + code) });
    }
}

void TestFilters::valuesMatchExactly_data()
{
    QTest::addColumn<QString>("value");
    for (const QString &value : trickyValues)
        QTest::newRow(qPrintable(value)) << value;
}

void TestFilters::valuesMatchExactly()
{
    QFETCH(QString, value);
    TovraTestClient client(TovraTestBackend::url());
    client.signIn(u"owner"_s);
    TovraSelect query{ u"tovra_customers"_s, u"customer_code"_s };
    query.eq(u"customer_code"_s, _prefix + value);
    const QJsonArray rows = awaitTask(client.backend->select(query));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0)[u"customer_code"_s].toString(), _prefix + value);

    // The same value on a uuid column is refused as a value, not read as syntax.
    TovraSelect byId{ u"tovra_customers"_s, u"id"_s };
    byId.eq(u"id"_s, value);
    try {
        const QJsonArray none = awaitTask(client.backend->select(byId));
        QCOMPARE(none.size(), 0);
    } catch (const DatabaseError &refused) {
        QCOMPARE(refused.code(), u"22P02"_s); // invalid input syntax for type uuid
    }
}

QTEST_GUILESS_MAIN(TestFilters)
#include "test_filters.moc"
