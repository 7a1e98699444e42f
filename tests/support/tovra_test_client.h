#pragma once

#include "tovra_backend.h"
#include "tovra_session_storage.h"
#include "tovra_settings_preferences.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// A backend client over a temporary preference store, pointed at a given gateway.
struct TovraTestClient
{
    explicit TovraTestClient(const QUrl &url, TovraBackendOptions options = {});

    TovraTemporaryPreferences preferences;
    std::unique_ptr<TovraBackend> backend;
    std::unique_ptr<QSignalSpy> events; // authStateChanged

    QList<TovraAuthEvent> eventKinds() const;
    // Signs in as a demo account ("owner", "factory", ...) and waits for the session.
    void signIn(const QString &account);
    // The first project in the signed-in supervisor's scope.
    QString firstProject() const;
    // Inserts a pending order of one size for a project in the supervisor's scope (the first one
    // when none is named) and gives its id.
    QString insertOrder(
        const QString &projectId = {}, const QString &priority = QStringLiteral("urgent")) const;
};

// Runs a task to completion in the test's event loop and gives its result, or rethrows its
// failure. QCoro::waitFor alone never returns when the awaited task throws.
template <typename T>
QCoro::Task<> tovraCapture(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &failure)
{
    try {
        result = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}
QCoro::Task<> tovraCapture(QCoro::Task<> task, std::exception_ptr &failure);

template <typename T> T awaitTask(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    std::exception_ptr failure;
    QCoro::waitFor(tovraCapture(std::move(task), result, failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
void awaitTask(QCoro::Task<> &&task);

// Spins the event loop until the condition holds or the time runs out.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
