/*
 * Carries a measurement from raw clock readings to a printed ratio: msSince turns a nowNs reading
 * into milliseconds, median or maximum reduces the samples, and figure sets the result beside a
 * reference. Options reads the command's parameters and benchBackend the local gateway's address
 * and sign-in data. An unreadable settings file ends the process, while a wait that runs out is
 * only reported by spinUntil, so its caller decides what that means.
 */
#include "bench_common.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <time.h>

using namespace Qt::StringLiterals;

namespace TovraBench {

qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double msSince(qint64 startNs)
{
    return double(nowNs() - startNs) / 1e6;
}

// Sorts its own copy, so the caller's samples keep their order. 1, 2, 3, 10 gives (2 + 3) / 2 =
// 2.5; no samples give 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

QString Options::value(const QString &name, const QString &fallback) const
{
    // The first occurrence wins, and the word after it is taken whatever it is. A name that ends
    // the command line yields the fallback.
    const qsizetype at = arguments.indexOf(u"--"_s + name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

int Options::number(const QString &name, int fallback) const
{
    bool ok = false;
    const int parsed = value(name).toInt(&ok);
    return ok ? parsed : fallback;
}

BenchBackend benchBackend(const QString &home)
{
    QFile file(home + u"/settings.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s/settings.json", qPrintable(home));
    BenchBackend backend;
    backend.settings = QJsonDocument::fromJson(file.readAll()).object();
    backend.url = QUrl(u"http://127.0.0.1:%1"_s.arg(backend.settings.value(u"gateway_port"_s).toInt()));
    backend.key = backend.settings.value(u"publishable_key"_s).toString();
    backend.password = backend.settings.value(u"demo_password"_s).toString();
    return backend;
}

void figure(const QString &name, double measured, double reference, const QString &unit, const QString &goal,
    const QString &note)
{
    // A reference of 0 stands for "not measured" and prints n/a; 50 against 100 prints 0.50x.
    const QString ratio = reference > 0 ? QString::number(measured / reference, 'f', 2) + u'x' : u"n/a"_s;
    QString line = u"%1: %2 %3 / %4 %3 = %5 (goal %6)"_s.arg(
        name, QString::number(measured, 'f', 1), unit, QString::number(reference, 'f', 1), ratio, goal);
    if (!note.isEmpty())
        line += u"  ["_s + note + u']';
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

void detail(const QString &text)
{
    std::fputs(qPrintable(u"    "_s + text + u'\n'), stdout);
    std::fflush(stdout);
}

bool spinUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Wakes the blocking wait below now and then, so the time limit holds without a busy loop
    // taking a core from the backend under measurement.
    QTimer tick;
    tick.start(5);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace TovraBench
