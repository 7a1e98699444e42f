#pragma once

#include <QHash>
#include <QString>

// The e-mails of the auth service as the project configures them for the hosted service:
// supabase/config.toml names each template's subject and file ([auth.email.template.invite],
// [auth.email.template.recovery]), and the files use the hosted service's variables
// ({{ .Token }}, {{ .Email }}, {{ .SiteURL }}, {{ .ConfirmationURL }}). The local backend fills
// the same files, so the mail a company's staff gets is the one tried here.
class MailTemplates
{
public:
    explicit MailTemplates(QString projectDir);

    struct Message
    {
        QString subject;
        QString html;
    };
    // The template of `kind` ("invite", "recovery") with its variables filled, values escaped
    // for HTML; a plain stand-in when the project has none.
    Message render(const QString &kind, const QHash<QString, QString> &values) const;
    QString siteUrl() const;

private:
    // The values of config.toml this needs, as "section.key" → value.
    QHash<QString, QString> readConfig() const;

    QString _projectDir;
};
