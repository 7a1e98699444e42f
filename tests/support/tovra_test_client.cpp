#include "tovra_test_client.h"

#include "tovra_test_backend.h"

TovraTestClient::TovraTestClient(const QUrl &url, TovraBackendOptions options)
{
    options.url = url;
    if (options.clientKey.isEmpty())
        options.clientKey = TovraTestBackend::clientKey();
    backend = std::make_unique<TovraBackend>(
        options, std::make_unique<TovraPreferenceSessionStorage>(preferences));
    events = std::make_unique<QSignalSpy>(backend.get(), &TovraBackend::authStateChanged);
}

QList<TovraAuthEvent> TovraTestClient::eventKinds() const
{
    QList<TovraAuthEvent> kinds;
    for (const QList<QVariant> &event : *events)
        kinds.append(event.at(0).value<TovraAuthEvent>());
    return kinds;
}

void TovraTestClient::signIn(const QString &account)
{
    awaitTask(backend->signInWithPassword(
        TovraTestBackend::demoEmail(account), TovraTestBackend::demoPassword(account)));
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QCoro::Task<> tovraCapture(QCoro::Task<> task, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

void awaitTask(QCoro::Task<> &&task)
{
    std::exception_ptr failure;
    QCoro::waitFor(tovraCapture(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
}
