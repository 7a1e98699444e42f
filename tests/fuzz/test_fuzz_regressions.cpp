/*
 * Replays stored inputs through the fuzz properties as an ordinary data-driven Qt test. The data
 * step walks the seed and regression folders of each registered target and adds one row per file,
 * holding the target's name and the file's raw bytes. The test step finds the target again by that
 * name and runs its check, so a violation fails that row alone.
 */
#include "tovra_fuzz_checks.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// The fuzz targets' properties, checked on their seeds and on every input a fuzzing run found
// (tests/fuzz/regressions/<target>/, one file each): what once broke stays fixed without clang.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inputs_data();
    void inputs();
};

void TestFuzzRegressions::inputs_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("input");
    int found = 0;
    for (const TovraFuzzTarget &target : tovraFuzzTargets()) {
        const QString name = QString::fromLatin1(target.name);
        for (const QString &folder : { u"corpus"_s, u"regressions"_s }) {
            const QDir dir(QStringLiteral(TOVRA_FUZZ_DIR) + u'/' + folder + u'/' + name);
            // Sorting by name keeps the row order equal between runs; a folder that does not exist
            // lists no files and adds no rows.
            for (const QString &file : dir.entryList(QDir::Files, QDir::Name)) {
                QFile input(dir.filePath(file));
                QVERIFY(input.open(QIODevice::ReadOnly));
                const QByteArray row = (folder + u'/' + name + u'/' + file).toUtf8();
                QTest::newRow(row.constData()) << name << input.readAll();
                ++found;
            }
        }
    }
    QVERIFY2(found > 0, "the seeds of tests/fuzz/corpus are missing");
}

void TestFuzzRegressions::inputs()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, input);
    for (const TovraFuzzTarget &candidate : tovraFuzzTargets()) {
        if (QString::fromLatin1(candidate.name) != target)
            continue;
        try {
            candidate.check(input);
        } catch (const TovraFuzzViolation &violation) {
            QFAIL(violation.what());
        }
        return;
    }
    QFAIL("no such fuzz target");
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
