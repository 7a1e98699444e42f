/*
 * Stores each message as an .eml file in a folder of its own. deliver prepares the folder, builds
 * headers and body in memory and writes them through QSaveFile, so no half-written message appears
 * under its final name.
 */
#include "mailbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A header value outside ASCII travels as an RFC 2047 encoded word.
QByteArray headerText(const QString &value)
{
    // ASCII text passes unchanged; "é" is the bytes C3 A9 and becomes =?UTF-8?B?w6k=?=.
    const QByteArray utf8 = value.toUtf8();
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

} // namespace

LocalMailbox::LocalMailbox(QString folder) : _folder(std::move(folder)) { }

QString LocalMailbox::deliver(const QString &to, const QString &subject, const QString &text, bool html) const
{
    QDir dir(_folder);
    if (!dir.exists() && !QDir().mkpath(_folder))
        throw std::runtime_error("cannot create the mailbox folder");
    // Repeated on each delivery, so a folder that already existed with wider permissions is
    // narrowed too.
    QFile::setPermissions(_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Names sort by arrival, so a plain listing shows the newest message last.
    const QString path = dir.filePath(now.toString(u"yyyyMMdd'T'HHmmss.zzz'Z'"_s) + u'-' + id + u".eml"_s);

    QByteArray message;
    message += "From: TOVRA <no-reply@tovra.local>\r\n";
    message += "To: " + to.toUtf8() + "\r\n";
    message += "Subject: " + headerText(subject) + "\r\n";
    // The C locale keeps day and month names English whatever the system language, and the fixed
    // +0000 holds because now is in UTC.
    message
        += "Date: " + QLocale::c().toString(now, u"ddd, dd MMM yyyy HH:mm:ss '+0000'"_s).toLatin1() + "\r\n";
    message += "Message-ID: <" + id.toLatin1() + "@tovra.local>\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += html ? "Content-Type: text/html; charset=UTF-8\r\n"
                    : "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    QString body = text;
    body.replace(u"\n"_s, u"\r\n"_s);
    message += body.toUtf8();

    // Nothing stands under path until commit; when an exception leaves earlier, QSaveFile discards
    // what was written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
        throw std::runtime_error("cannot write a message to the mailbox");
    if (!file.commit())
        throw std::runtime_error("cannot write a message to the mailbox");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}
