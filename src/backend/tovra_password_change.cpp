#include "tovra_password_change.h"

#include "tovra_backend.h"
#include "tovra_errors.h"

#include <QCoroSignal>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

class Completion : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void finished();
};

// What a raced task left behind. Shared with the task, which may outlive the wait.
template <typename T> struct RaceState
{
    Completion completion;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr failure;
};

template <typename T> QCoro::Task<> runToEnd(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    try {
        state->value = co_await std::move(task);
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
    Q_EMIT state->completion.finished();
}

// The task's result, or a TransportError once `limit` has passed. A late task is not
// cancelled: its request may already be with the service, and its answer is simply not waited for.
template <typename T> QCoro::Task<T> within(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<RaceState<T>>();
    runToEnd(std::move(task), state); // runs on by itself; state keeps what it needs alive
    if (!state->done) {
        const auto finished = co_await qCoro(&state->completion, &Completion::finished, limit);
        if (!finished)
            throw TransportError(u"The authentication service did not answer in time"_s);
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    co_return std::move(*state->value);
}

AuthError accountChanged()
{
    return AuthError(u"Account changed"_s, u"session_expired"_s);
}

} // namespace

QCoro::Task<> changeTovraPassword(
    TovraBackend &backend, QString currentPassword, QString newPassword, std::chrono::milliseconds limit)
{
    QPointer<TovraBackend> client(&backend);
    const std::optional<QJsonObject> user = backend.currentUser();
    const QString userId = user ? user->value(u"id"_s).toString() : QString();
    const QString email = user ? user->value(u"email"_s).toString() : QString();
    if (userId.isEmpty() || email.isEmpty())
        throw AuthError(u"Sign in required"_s, u"session_expired"_s);

    const TovraSession proof = co_await within(backend.signInWithPassword(email, currentPassword), limit);
    if (proof.userId() != userId)
        throw accountChanged();
    // The sign-in replaced the session; someone may have signed in as another account meanwhile.
    if (!client || !client->currentUser() || client->currentUser()->value(u"id"_s).toString() != userId)
        throw accountChanged();

    QJsonObject attributes;
    attributes.insert(u"password"_s, newPassword);
    attributes.insert(u"current_password"_s, currentPassword);
    const QJsonObject updated = co_await within(client->updateUser(attributes), limit);
    if (updated.value(u"id"_s).toString() != userId)
        throw accountChanged();
}

#include "tovra_password_change.moc"
