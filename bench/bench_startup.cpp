// P1: start -> first painted frame of the login screen, and peak memory at the login screen,
// of the program against a bare Qt Widgets window of the same build. Runs alternate between
// the two; each starts with a fresh, empty preference folder, so the program starts signed out.

#include "bench_common.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace TovraBench {

namespace {

struct Start
{
    double paintMs = 0;
    double peakMiB = 0;
};

Start startOnce(const QString &program, const QString &probe, int settleMs)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(u"painted"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LD_PRELOAD"_s, probe);
    environment.insert(u"TOVRA_BENCH_PAINT_FILE"_s, marker);
    environment.insert(u"TOVRA_BENCH_SETTLE_MS"_s, QString::number(settleMs));
    environment.insert(u"XDG_CONFIG_HOME"_s, folder.filePath(u"config"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, folder.filePath(u"cache"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 start = nowNs();
    process.start(program, {});
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        qFatal("%s did not finish", qPrintable(program));
    }
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("%s painted nothing (is DISPLAY set?)", qPrintable(program));
    const QList<QByteArray> values = file.readAll().trimmed().split(' ');
    return { double(values.value(0).toLongLong() - start) / 1e6,
        double(values.value(1).toLongLong()) / 1024.0 };
}

} // namespace

int runStartup(const Options &options)
{
    const QString app = options.value(u"app"_s);
    const QString bare = options.value(u"bare"_s);
    const QString probe = options.value(u"probe"_s);
    const int runs = options.number(u"runs"_s, 10);
    const int settle = options.number(u"settle"_s, 1000);
    // One start of each first: the files are then in the page cache for both.
    startOnce(bare, probe, 0);
    startOnce(app, probe, 0);
    QList<double> appPaint, barePaint, appPeak, barePeak;
    for (int run = 0; run < runs; ++run) {
        const bool appFirst = run % 2 == 1;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isApp = (turn == 0) == appFirst;
            const Start measured = startOnce(isApp ? app : bare, probe, settle);
            (isApp ? appPaint : barePaint).append(measured.paintMs);
            (isApp ? appPeak : barePeak).append(measured.peakMiB);
        }
    }
    figure(u"P1 start -> login screen painted"_s, median(appPaint), median(barePaint), u"ms"_s, u"<= 1.30x"_s,
        u"medians of %1 alternating runs, reference: bare window"_s.arg(runs));
    figure(u"P1 peak memory at the login screen"_s, median(appPeak), median(barePeak), u"MiB"_s,
        u"<= 1.50x"_s, u"VmHWM %1 ms after the first frame"_s.arg(settle));
    return 0;
}

} // namespace TovraBench
