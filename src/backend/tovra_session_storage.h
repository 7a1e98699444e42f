#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class TovraPreferences;

// Where the sign-in session is kept on the device. It holds a refresh token, so it is a secret.
class TovraSessionStorage
{
public:
    virtual ~TovraSessionStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// Keeps the session in the device preference store (a file only its owner may read).
class TovraPreferenceSessionStorage : public TovraSessionStorage
{
public:
    explicit TovraPreferenceSessionStorage(TovraPreferences &preferences) : _preferences(preferences) { }
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    TovraPreferences &_preferences;
};

// Keeps the session in the system keychain. When the machine has no keychain service, it
// falls back to the preference store for the rest of the process.
class TovraKeychainSessionStorage : public TovraSessionStorage
{
public:
    explicit TovraKeychainSessionStorage(TovraPreferences &fallback) : _fallback(fallback) { }
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    bool usesFallback() const { return _useFallback; }

private:
    TovraPreferenceSessionStorage _fallback;
    bool _useFallback = false;
};
