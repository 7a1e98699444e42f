#include "request_log.h"

bool RequestLog::open(const QString &path)
{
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
