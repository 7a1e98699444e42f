#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <time.h>

// Readings of this process that both the driver and the preloaded probe take; header-only, so
// the probe stays a library of its own without linking the driver's code.

// A field of /proc/self/status in KiB ("VmHWM" the peak, "VmRSS" the current resident size).
inline qint64 tovraBenchStatusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A clock in nanoseconds. CLOCK_THREAD_CPUTIME_ID is what the thread itself spent: on a machine
// shared with other work a frame's wall time also holds the time it waited for a core.
inline qint64 tovraBenchClockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
