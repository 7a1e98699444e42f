#include "tovra_session_storage.h"

#include "tovra_preferences.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

static const QString keychainService = u"TOVRA"_s;

QCoro::Task<std::optional<QString>> TovraPreferenceSessionStorage::read(QString key)
{
    co_return _preferences.text(key);
}

QCoro::Task<bool> TovraPreferenceSessionStorage::write(QString key, QString value)
{
    co_return _preferences.setText(key, value);
}

QCoro::Task<bool> TovraPreferenceSessionStorage::remove(QString key)
{
    co_return _preferences.remove(key);
}

// Runs one keychain job; false when no keychain service answered (then the fallback is used).
template <typename Job> static QCoro::Task<bool> runJob(Job &job)
{
    job.setAutoDelete(false);
    job.start();
    const auto finished = co_await qCoro(&job, &QKeychain::Job::finished, 5s);
    if (!finished)
        co_return false;
    const auto error = job.error();
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

QCoro::Task<std::optional<QString>> TovraKeychainSessionStorage::read(QString key)
{
    if (!_useFallback) {
        QKeychain::ReadPasswordJob job(keychainService);
        job.setKey(key);
        if (co_await runJob(job)) {
            if (job.error() == QKeychain::NoError)
                co_return job.textData();
            co_return std::nullopt;
        }
        _useFallback = true;
    }
    co_return co_await _fallback.read(key);
}

QCoro::Task<bool> TovraKeychainSessionStorage::write(QString key, QString value)
{
    if (!_useFallback) {
        QKeychain::WritePasswordJob job(keychainService);
        job.setKey(key);
        job.setTextData(value);
        if (co_await runJob(job)) {
            // A copy left in the file by an earlier run without keychain goes away.
            co_await _fallback.remove(key);
            co_return job.error() == QKeychain::NoError;
        }
        _useFallback = true;
    }
    co_return co_await _fallback.write(key, value);
}

QCoro::Task<bool> TovraKeychainSessionStorage::remove(QString key)
{
    bool removed = true;
    if (!_useFallback) {
        QKeychain::DeletePasswordJob job(keychainService);
        job.setKey(key);
        if (!co_await runJob(job))
            _useFallback = true;
    }
    removed = co_await _fallback.remove(key);
    co_return removed;
}
