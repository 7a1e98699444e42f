#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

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

// One request to a keychain. It answers once, later and on the thread that made it, or never
// when the keychain service hangs.
class TovraKeychainRequest : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Done, NotFound, Failed };
    Q_ENUM(Outcome)

Q_SIGNALS:
    void answered(TovraKeychainRequest::Outcome outcome, const QString &text); // text: what was read
};

// A keychain of secrets by key. Each call starts its request at once.
class TovraKeychain
{
public:
    virtual ~TovraKeychain() = default;
    virtual std::shared_ptr<TovraKeychainRequest> read(const QString &key) = 0;
    virtual std::shared_ptr<TovraKeychainRequest> write(const QString &key, const QString &text) = 0;
    virtual std::shared_ptr<TovraKeychainRequest> remove(const QString &key) = 0;
    // False when the keychain cannot be reached at all; no request is made of it then.
    virtual bool reachable() const { return true; }
};

// The system keychain, through QtKeychain. Its calls run on a thread of their own: on some
// desktops the first one blocks for as long as the session bus takes to answer, which no wait
// on the user-interface thread could cut short.
std::unique_ptr<TovraKeychain> tovraSystemKeychain();

// Keeps the session in a keychain. A keychain that cannot be reached, does not answer within
// answerLimit, or fails, is given up for the rest of the process and the preference store is used
// instead; one that cannot be reached is not asked at all, so the session is read at once.
// The store's copy is the newer one whenever both hold one (each keychain write removes the
// store's copy, so one is left there only from a time the keychain could not be reached); it is
// read and moved into the keychain, so that no stale copy stays behind. A removal the keychain
// does not confirm leaves a marker in the store in its place (removedMarker).
class TovraKeychainSessionStorage : public TovraSessionStorage
{
public:
    explicit TovraKeychainSessionStorage(TovraPreferences &fallback,
        std::unique_ptr<TovraKeychain> keychain = tovraSystemKeychain(),
        std::chrono::milliseconds answerLimit = std::chrono::seconds(5));
    ~TovraKeychainSessionStorage() override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    bool usesFallback() const { return _useFallback; }

    // What the preference store holds for a key removed while the keychain could not confirm
    // removing its copy: the key reads as absent, and the keychain's copy is removed at the next
    // read that the keychain answers.
    static inline const QString removedMarker = QStringLiteral("removed");

private:
    using Answer = std::pair<TovraKeychainRequest::Outcome, QString>;
    QCoro::Task<std::optional<Answer>> _ask(std::shared_ptr<TovraKeychainRequest> request);
    QCoro::Task<bool> _writeKeychain(QString key, QString value);

    TovraPreferenceSessionStorage _fallback;
    std::unique_ptr<TovraKeychain> _keychain;
    std::chrono::milliseconds _answerLimit;
    bool _useFallback = false;
};
