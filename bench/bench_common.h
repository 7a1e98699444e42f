#pragma once

#include "bench_proc.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// What every measurement shares: the clock, medians, peak memory, the backend's settings and
// the one way a figure is printed.
namespace TovraBench {

qint64 nowNs(); // CLOCK_MONOTONIC, comparable between processes
double msSince(qint64 startNs);
double median(QList<double> values);
double maximum(const QList<double> &values);
inline qint64 peakKiB()
{
    return tovraBenchStatusKiB("VmHWM");
} // VmHWM of this process

// The options of one command: --name value pairs.
struct Options
{
    QStringList arguments;
    QString value(const QString &name, const QString &fallback = {}) const;
    int number(const QString &name, int fallback) const;
};

// The local backend under measurement, as <home>/settings.json describes it.
struct BenchBackend
{
    QJsonObject settings;
    QUrl url; // of its gateway
    QString key; // the publishable client key
    QString password; // of the demo sign-ins
};
BenchBackend benchBackend(const QString &home);

// "name: measured / reference = ratio (goal ...)" on standard output, flushed at once.
void figure(const QString &name, double measured, double reference, const QString &unit, const QString &goal,
    const QString &note = {});
// A line of detail under a figure.
void detail(const QString &text);

// Spins the event loop until the condition holds; false when the time ran out.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs);

} // namespace TovraBench
