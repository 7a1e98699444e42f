/*
 * Writes typed values through one store object and reads them back through another on the same
 * file, reads one stored text as several kinds, inspects the file's permission bits, and points a
 * store at a path that cannot exist. Writes and removals answer with a bool and reads with an
 * optional, so a check can tell a refused write or an absent value from a real one.
 */
#include "tovra_settings_preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The device preference store: typed values that survive a restart, honest reports of writes
// and removals, and a file only its owner may read (it may hold the sign-in session).
class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesSurviveARestart();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it and runs that
    // one once per row, so both must be renamed together.
    void readsOfTheWrongKind_data();
    void readsOfTheWrongKind();
    void fileIsOwnerOnly();
    void failedWriteIsReported();
};

void TestPreferences::valuesSurviveARestart()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"prefs.ini"_s);
    {
        // The inner scope destroys this store before the second one opens the same path, as a
        // restart would.
        TovraSettingsPreferences store(path);
        // Quotes, commas and brackets can have a meaning of their own in INI syntax, so this text
        // comes back whole only if the store escapes them.
        QVERIFY(store.setText(u"sb-127-auth-token"_s, uR"({"a":"b, c","d":[1,2]})"_s));
        QVERIFY(store.setInteger(u"tovra_cloud_theme"_s, 2));
        QVERIFY(store.setBoolean(u"tovra_startup_sound"_s, false));
        QVERIFY(store.setText(u"tovra.pending_order.v1.abc"_s, u"طلب"_s));
    }
    TovraSettingsPreferences again(path);
    QCOMPARE(again.text(u"sb-127-auth-token"_s), std::optional(uR"({"a":"b, c","d":[1,2]})"_s));
    QCOMPARE(again.integer(u"tovra_cloud_theme"_s), std::optional<qint64>(2));
    QCOMPARE(again.boolean(u"tovra_startup_sound"_s), std::optional(false));
    QCOMPARE(again.text(u"tovra.pending_order.v1.abc"_s), std::optional(u"طلب"_s));
    QVERIFY(again.remove(u"tovra.pending_order.v1.abc"_s));
    QVERIFY(!again.contains(u"tovra.pending_order.v1.abc"_s));
    QVERIFY(again.remove(u"never-written"_s)); // nothing left under the key: done
}

void TestPreferences::readsOfTheWrongKind_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("hasInteger");
    QTest::addColumn<bool>("hasBoolean");
    QTest::newRow("a word") << u"fr"_s << false << false;
    // A stored 7 is an integer but no boolean, and the word true is the reverse, so neither kind
    // is converted into the other.
    QTest::newRow("a number") << u"7"_s << true << false;
    QTest::newRow("a boolean word") << u"true"_s << false << true;
    QTest::newRow("a number with a fraction") << u"1.5"_s << false << false;
}

void TestPreferences::readsOfTheWrongKind()
{
    QFETCH(QString, stored);
    QFETCH(bool, hasInteger);
    QFETCH(bool, hasBoolean);
    TovraTemporaryPreferences store;
    QVERIFY(store.setText(u"key"_s, stored));
    QCOMPARE(store.integer(u"key"_s).has_value(), hasInteger);
    QCOMPARE(store.boolean(u"key"_s).has_value(), hasBoolean);
    QCOMPARE(store.text(u"key"_s), std::optional(stored));
    // A key that was never written gives no value, not zero.
    QCOMPARE(store.integer(u"missing"_s), std::nullopt);
}

void TestPreferences::fileIsOwnerOnly()
{
    TovraTemporaryPreferences store;
    QVERIFY(store.setText(u"sb-127-auth-token"_s, u"secret"_s));
    // The mask drops the owner's bits, so the comparison with an empty set fails on a read or
    // write right for group or others and leaves owner and execute rights unjudged.
    QCOMPARE(QFile::permissions(store.filePath())
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                | QFileDevice::WriteOther),
        QFileDevice::Permissions());
}

void TestPreferences::failedWriteIsReported()
{
    // A folder that is a file: nothing can be stored below it.
    QTemporaryDir folder;
    QFile blocker(folder.filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TovraSettingsPreferences store(folder.filePath(u"blocker/prefs.ini"_s));
    QVERIFY(!store.setText(u"tovra_language"_s, u"en"_s));
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
