/*
 * Turns the project's mail templates into finished messages. render finds the subject and file of
 * a kind in supabase/config.toml, reads the file and puts the escaped values in place of its
 * variables. The configuration is read anew on each call, so an edit counts from the next message
 * on, and a missing file leads to defaults instead of an error.
 */
#include "mail_templates.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

MailTemplates::MailTemplates(QString projectDir) : _projectDir(std::move(projectDir)) { }

QHash<QString, QString> MailTemplates::readConfig() const
{
    // A reader of the TOML this file uses: [sections] and key = "text" or key = number lines.
    QHash<QString, QString> values;
    QFile file(_projectDir + u"/supabase/config.toml"_s);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    static const QRegularExpression section(uR"(^\s*\[([A-Za-z0-9_.\-]+)\]\s*(#.*)?$)"_s);
    // Group 2 holds a quoted value and group 3 a bare one. Lines that fit neither pattern, such as
    // arrays, are passed over.
    static const QRegularExpression pair(
        uR"re(^\s*([A-Za-z0-9_\-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^#\s]+))\s*(#.*)?$)re"_s);
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (const auto match = section.match(line); match.hasMatch()) {
            current = match.captured(1);
            continue;
        }
        if (const auto match = pair.match(line); match.hasMatch()) {
            QString value = match.captured(2).isNull() ? match.captured(3) : match.captured(2);
            value.replace(u"\\\""_s, u"\""_s).replace(u"\\\\"_s, u"\\"_s);
            // site_url under [auth] is stored as "auth.site_url"; when a key is repeated, the last
            // line wins.
            values.insert(current + u'.' + match.captured(1), value);
        }
    }
    return values;
}

QString MailTemplates::siteUrl() const
{
    return readConfig().value(u"auth.site_url"_s);
}

MailTemplates::Message MailTemplates::render(const QString &kind, const QHash<QString, QString> &values) const
{
    const QHash<QString, QString> config = readConfig();
    const QString prefix = u"auth.email.template."_s + kind + u'.';
    Message message;
    message.subject = config.value(prefix + u"subject"_s, u"TOVRA"_s);
    QString path = config.value(prefix + u"content_path"_s);
    QString body;
    if (!path.isEmpty()) {
        if (path.startsWith(u"./"_s))
            path = path.mid(2);
        QFile file(path.startsWith(u'/') ? path : _projectDir + u'/' + path);
        if (file.open(QIODevice::ReadOnly))
            body = QString::fromUtf8(file.readAll());
    }
    if (body.isEmpty())
        body = u"<p>{{ .Token }}</p>"_s;

    static const QRegularExpression variable(uR"(\{\{\s*\.([A-Za-z]+)\s*\}\})"_s);
    QString filled;
    qsizetype at = 0;
    // One pass over the body, so a value that itself contains {{ .Email }} is not expanded again,
    // and a name without a value becomes empty text. In "Hi {{ .Email }}!" the match spans 3 to
    // 15, and "!" is copied after the loop.
    for (auto it = variable.globalMatch(body); it.hasNext();) {
        const auto match = it.next();
        filled += QStringView(body).mid(at, match.capturedStart() - at);
        filled += values.value(match.captured(1)).toHtmlEscaped();
        at = match.capturedEnd();
    }
    filled += QStringView(body).mid(at);
    message.html = filled;
    return message;
}
