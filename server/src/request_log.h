#pragma once

#include <QFile>
#include <QString>

// One line per request, "METHOD path?query STATUS", flushed at once so a test can read the
// log while the gateway runs. Opened in append mode, so a test may truncate it between steps.
class RequestLog
{
public:
    bool open(const QString &path);
    void write(const QByteArray &method, const QString &path, const QByteArray &rawQuery, int status);
    // The timing log: "<milliseconds> METHOD path STATUS" per request, for finding the slowest.
    bool openTiming(const QString &path);
    void writeTiming(qint64 milliseconds, const QByteArray &method, const QString &path, int status);

private:
    QFile _file;
    QFile _timing;
};
