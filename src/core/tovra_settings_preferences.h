#pragma once

#include "tovra_preferences.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// The device preference store of the program: an INI file in the user's configuration folder.
// The file is kept readable by its owner only, because it may hold the sign-in session on
// machines without a keychain service.
class TovraSettingsPreferences : public TovraPreferences
{
public:
    TovraSettingsPreferences(); // the user's own TOVRA settings file
    explicit TovraSettingsPreferences(const QString &filePath); // a given file

    std::optional<QString> text(const QString &key) const override;
    std::optional<qint64> integer(const QString &key) const override;
    std::optional<bool> boolean(const QString &key) const override;
    bool contains(const QString &key) const override;

    bool setText(const QString &key, const QString &value) override;
    bool setInteger(const QString &key, qint64 value) override;
    bool setBoolean(const QString &key, bool value) override;
    bool remove(const QString &key) override;

    QString filePath() const { return _settings->fileName(); }

private:
    bool _write(const QString &key, const QVariant &value);
    std::optional<QVariant> _read(const QString &key) const;

    std::unique_ptr<QSettings> _settings;
};

struct TovraTemporaryFolder
{
    QTemporaryDir folder;
};

// A store in a folder of its own that disappears with the object; for tests. The folder is a
// base listed first, so it exists before the settings file is opened in it.
class TovraTemporaryPreferences : private TovraTemporaryFolder, public TovraSettingsPreferences
{
public:
    TovraTemporaryPreferences();
};
