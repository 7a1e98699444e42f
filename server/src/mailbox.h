#pragma once

#include <QString>

// The local backend sends no real mail: each message becomes one file in <home>/mail (a test
// program's gateways use a folder of their own), which `scripts/backend mail` lists. The folder
// and its files are readable only by their owner, since a message carries a live one-time code.
class LocalMailbox
{
public:
    explicit LocalMailbox(QString folder);
    QString folder() const { return _folder; }
    // Writes one UTF-8 message (an HTML body when html, else plain text) and returns its file
    // path; throws std::runtime_error when the file cannot be written.
    QString deliver(const QString &to, const QString &subject, const QString &text, bool html = false) const;

private:
    QString _folder;
};
