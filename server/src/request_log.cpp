/*
 * Appends plain-text request lines to two independent files, one for requests and one for timings.
 * Each has its own open call, and until that succeeds the matching write call returns without
 * doing anything.
 */
#include "request_log.h"

bool RequestLog::open(const QString &path)
{
    // An empty path leaves the log off and still counts as success, so false means that a named
    // file could not be opened.
    if (path.isEmpty())
        return true;
    _file.setFileName(path);
    return _file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void RequestLog::write(const QByteArray &method, const QString &path, const QByteArray &rawQuery, int status)
{
    if (!_file.isOpen())
        return;
    QByteArray line = method + ' ' + path.toUtf8();
    if (!rawQuery.isEmpty())
        line += '?' + rawQuery;
    line += ' ' + QByteArray::number(status) + '\n';
    _file.write(line);
    _file.flush();
}

bool RequestLog::openTiming(const QString &path)
{
    if (path.isEmpty())
        return true;
    _timing.setFileName(path);
    return _timing.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void RequestLog::writeTiming(qint64 milliseconds, const QByteArray &method, const QString &path, int status)
{
    if (!_timing.isOpen())
        return;
    _timing.write(QByteArray::number(milliseconds) + ' ' + method + ' ' + path.toUtf8() + ' '
        + QByteArray::number(status) + '\n');
}
