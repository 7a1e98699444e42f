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

private:
    QFile _file;
};
