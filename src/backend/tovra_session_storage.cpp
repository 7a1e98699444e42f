#include "tovra_session_storage.h"

#include "tovra_preferences.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;
using Outcome = TovraKeychainRequest::Outcome;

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

namespace {

const QString keychainService = u"TOVRA"_s;

// On Linux the keychain is the secret service, reached over the session bus. Without a bus named
// in the environment or at its usual place, the only way left would be D-Bus autolaunch, which
// spawns helper programs (and may leave a bus daemon of its own behind) on every start only to
// find no secret service; the owner-only file is used straight away instead.
bool secretServiceReachable()
{
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus"_s);
#else
    return true;
#endif
}

class SystemKeychain : public TovraKeychain
{
public:
    SystemKeychain() : _thread(new QThread), _worker(new QObject)
    {
        _thread->setObjectName(u"TOVRA keychain"_s);
        _worker->moveToThread(_thread);
    }

    ~SystemKeychain() override
    {
        _thread->quit();
        if (!_thread->wait(QDeadlineTimer(500))) {
            // Still inside a keychain call that never returned. Destroying a running thread
            // would abort the program, so it is left to end with the process.
            return;
        }
        delete _worker;
        delete _thread;
    }

    std::shared_ptr<TovraKeychainRequest> read(const QString &key) override
    {
        return _start([key] {
            auto *job = new QKeychain::ReadPasswordJob(keychainService);
            job->setKey(key);
            return job;
        });
    }

    std::shared_ptr<TovraKeychainRequest> write(const QString &key, const QString &text) override
    {
        return _start([key, text] {
            auto *job = new QKeychain::WritePasswordJob(keychainService);
            job->setKey(key);
            job->setTextData(text);
            return job;
        });
    }

    std::shared_ptr<TovraKeychainRequest> remove(const QString &key) override
    {
        return _start([key] {
            auto *job = new QKeychain::DeletePasswordJob(keychainService);
            job->setKey(key);
            return job;
        });
    }

    bool reachable() const override { return _reachable; }

private:
    template <typename MakeJob> std::shared_ptr<TovraKeychainRequest> _start(MakeJob makeJob)
    {
        if (!_thread->isRunning())
            _thread->start();
        auto request = std::make_shared<TovraKeychainRequest>();
        // The request is handed along rather than shared with the keychain thread, so its last
        // reference is always dropped on the thread it lives in.
        QMetaObject::invokeMethod(_worker, [makeJob, carried = request]() mutable {
            QKeychain::Job *job = makeJob();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, job,
                [carried = std::move(carried)](QKeychain::Job *done) mutable {
                    Outcome outcome = Outcome::Failed;
                    if (done->error() == QKeychain::NoError)
                        outcome = Outcome::Done;
                    else if (done->error() == QKeychain::EntryNotFound)
                        outcome = Outcome::NotFound;
                    const auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(done);
                    const QString text = reader && outcome == Outcome::Done ? reader->textData() : QString();
                    TovraKeychainRequest *target = carried.get();
                    QMetaObject::invokeMethod(
                        target,
                        [request = std::move(carried), outcome, text] {
                            Q_EMIT request->answered(outcome, text);
                        },
                        Qt::QueuedConnection);
                });
            job->start();
        });
        return request;
    }

    const bool _reachable = secretServiceReachable();
    QThread *_thread;
    QObject *_worker; // lives in _thread; the keychain jobs are made there
};

} // namespace

std::unique_ptr<TovraKeychain> tovraSystemKeychain()
{
    return std::make_unique<SystemKeychain>();
}

TovraKeychainSessionStorage::TovraKeychainSessionStorage(TovraPreferences &fallback,
    std::unique_ptr<TovraKeychain> keychain, std::chrono::milliseconds answerLimit)
    : _fallback(fallback),
      _keychain(std::move(keychain)),
      _answerLimit(answerLimit),
      _useFallback(!_keychain->reachable())
{ }

TovraKeychainSessionStorage::~TovraKeychainSessionStorage() = default;

QCoro::Task<std::optional<TovraKeychainSessionStorage::Answer>> TovraKeychainSessionStorage::_ask(
    std::shared_ptr<TovraKeychainRequest> request)
{
    const auto answer = co_await qCoro(request.get(), &TovraKeychainRequest::answered, _answerLimit);
    if (!answer) {
        _useFallback = true;
        co_return std::nullopt;
    }
    const auto [outcome, text] = *answer;
    if (outcome == Outcome::Failed)
        _useFallback = true;
    co_return Answer(outcome, text);
}

QCoro::Task<bool> TovraKeychainSessionStorage::_writeKeychain(QString key, QString value)
{
    const std::optional<Answer> answer = co_await _ask(_keychain->write(key, value));
    if (!answer || answer->first != Outcome::Done)
        co_return false;
    // The store's copy is stale from now on.
    co_await _fallback.remove(key);
    co_return true;
}

QCoro::Task<std::optional<QString>> TovraKeychainSessionStorage::read(QString key)
{
    if (!_useFallback) {
        const std::optional<Answer> answer = co_await _ask(_keychain->read(key));
        if (answer && answer->first != Outcome::Failed) {
            const std::optional<QString> stored = co_await _fallback.read(key);
            if (stored == removedMarker) {
                // Removed while the keychain could not say so: its copy goes now, if it answers.
                bool gone = answer->first == Outcome::NotFound;
                if (!gone) {
                    const std::optional<Answer> removal = co_await _ask(_keychain->remove(key));
                    gone = removal && removal->first != Outcome::Failed;
                }
                if (gone)
                    co_await _fallback.remove(key);
                co_return std::nullopt;
            }
            if (stored) {
                co_await _writeKeychain(key, *stored);
                co_return stored;
            }
            if (answer->first == Outcome::Done)
                co_return answer->second;
            co_return std::nullopt;
        }
    }
    const std::optional<QString> stored = co_await _fallback.read(key);
    if (stored == removedMarker)
        co_return std::nullopt;
    co_return stored;
}

QCoro::Task<bool> TovraKeychainSessionStorage::write(QString key, QString value)
{
    // No co_await inside a condition with && or ||: gcc 12 miscompiles the short circuit.
    if (!_useFallback) {
        const bool kept = co_await _writeKeychain(key, value);
        if (kept)
            co_return true;
    }
    co_return co_await _fallback.write(key, value);
}

QCoro::Task<bool> TovraKeychainSessionStorage::remove(QString key)
{
    if (!_useFallback) {
        const std::optional<Answer> answer = co_await _ask(_keychain->remove(key));
        if (answer && answer->first != Outcome::Failed)
            co_return co_await _fallback.remove(key);
    }
    // The keychain may still hold a copy it did not confirm removing (or one made before it
    // stopped answering). The store's marker is the newer word, so that copy never comes back.
    co_return co_await _fallback.write(key, removedMarker);
}
