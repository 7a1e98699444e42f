#pragma once

#include <QString>

// The local backend sends no real mail: each message becomes one file in <home>/mail, which
// `scripts/backend mail` lists. The folder and its files are readable only by their owner,
// since an invitation message carries a live sign-up link.
class LocalMailbox
{
public:
    explicit LocalMailbox(QString folder);
    QString folder() const { return _folder; }
    // Writes one plain-text UTF-8 message and returns its file path; throws
    // std::runtime_error when the file cannot be written.
    QString deliver(const QString &to, const QString &subject, const QString &text) const;

private:
    QString _folder;
};
