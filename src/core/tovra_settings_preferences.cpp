/*
 * Keeps preferences in an INI file through QSettings and reports for each change whether it
 * reached the file. The constructors differ only in which file they open; both then prepare it
 * with secureFile. Typed setters turn their value into text and share _write, and typed getters
 * share _read and parse that text back, so the two sides have to agree on the written form.
 */
#include "tovra_settings_preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// The file is created owner-only before anything is written to it, so not even an empty
// moment exists in which another user could open it.
static void secureFile(const QString &path)
{
    // Opening a file for writing does not create missing folders, so the path comes first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Only a missing file is opened: WriteOnly would empty an existing one and lose the stored
    // preferences.
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TovraSettingsPreferences::TovraSettingsPreferences()
    : _settings(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, u"TOVRA"_s, u"tovra-desktop"_s))
{
    secureFile(_settings->fileName());
}

TovraSettingsPreferences::TovraSettingsPreferences(const QString &filePath)
    : _settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    secureFile(_settings->fileName());
}

std::optional<QVariant> TovraSettingsPreferences::_read(const QString &key) const
{
    // Asking first keeps a key that was never stored apart from one stored as an empty text.
    if (!_settings->contains(key))
        return std::nullopt;
    return _settings->value(key);
}

std::optional<QString> TovraSettingsPreferences::text(const QString &key) const
{
    const auto value = _read(key);
    if (!value || !value->canConvert<QString>())
        return std::nullopt;
    return value->toString();
}

std::optional<qint64> TovraSettingsPreferences::integer(const QString &key) const
{
    const auto value = _read(key);
    if (!value)
        return std::nullopt;
    bool ok = false;
    // Parses the decimal text setInteger writes. "42" gives 42, while "4.5", an empty text or a
    // number beyond 64 bits gives none.
    const qint64 number = value->toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<bool> TovraSettingsPreferences::boolean(const QString &key) const
{
    const auto value = _read(key);
    if (!value)
        return std::nullopt;
    // INI files keep every value as text; only the two words a boolean write leaves count.
    const QString stored = value->toString();
    if (stored == u"true"_s)
        return true;
    if (stored == u"false"_s)
        return false;
    return std::nullopt;
}

bool TovraSettingsPreferences::contains(const QString &key) const
{
    return _settings->contains(key);
}

bool TovraSettingsPreferences::_write(const QString &key, const QVariant &value)
{
    _settings->setValue(key, value);
    // QSettings delays its writing, so without sync the status would say nothing yet about this
    // change.
    _settings->sync();
    if (_settings->status() != QSettings::NoError)
        return false;
    return _settings->value(key).toString() == value.toString();
}

bool TovraSettingsPreferences::setText(const QString &key, const QString &value)
{
    return _write(key, value);
}

bool TovraSettingsPreferences::setInteger(const QString &key, qint64 value)
{
    return _write(key, QString::number(value));
}

bool TovraSettingsPreferences::setBoolean(const QString &key, bool value)
{
    return _write(key, value ? u"true"_s : u"false"_s);
}

bool TovraSettingsPreferences::remove(const QString &key)
{
    // QSettings also removes the entries below a key: removing "a" takes "a/b" with it. Removing
    // an absent key still counts as success.
    _settings->remove(key);
    _settings->sync();
    return _settings->status() == QSettings::NoError && !_settings->contains(key);
}

// Bases are destroyed in reverse order, so the settings object finishes with its file before the
// folder is deleted.
TovraTemporaryPreferences::TovraTemporaryPreferences()
    : TovraSettingsPreferences(folder.filePath(u"preferences.ini"_s))
{ }
