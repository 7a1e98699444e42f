/*
 * Gives tests a backend client and lets them use its coroutine tasks as blocking calls. Each
 * request goes through awaitTask, which runs the event loop until the task ends and then rethrows
 * a captured failure in the caller. Call signIn before firstProject or insertOrder, since both
 * dereference the current session for its user id.
 */
#include "tovra_test_client.h"

#include "tovra_errors.h"
#include "tovra_test_backend.h"

#include <QUuid>

using namespace Qt::StringLiterals;

TovraTestClient::TovraTestClient(const QUrl &url, TovraBackendOptions options)
{
    options.url = url;
    // A key set by the caller is kept, whereas the url argument replaces whatever url the options
    // held.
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
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // timeout of 0. A failing wait can overrun timeoutMs by about one 20 ms pause.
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
        // The reference points at a local of awaitTask, which stays alive because waitFor returns
        // only after this wrapper has finished.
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

QString TovraTestClient::firstProject() const
{
    const QJsonArray scope
        = awaitTask(backend->select(TovraSelect{ u"tovra_project_user_access"_s, u"project_id"_s }.eq(
            u"user_id"_s, backend->currentSession()->userId())));
    if (scope.isEmpty())
        throw TovraFailure(u"the account supervises no project"_s);
    return scope.at(0)[u"project_id"_s].toString();
}

QString TovraTestClient::insertOrder(const QString &projectId, const QString &priority) const
{
    // Choosing the id here lets it be returned without reading the inserted row back.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject line{ { u"stone"_s, u"جرانيت أسود"_s }, { u"finish"_s, u"مطفي"_s },
        { u"length_cm"_s, 60 }, { u"width_cm"_s, 40 }, { u"qty"_s, 10 } };
    awaitTask(backend->insert(u"tovra_manufacturing_orders"_s,
        { { u"id"_s, id }, { u"created_by"_s, backend->currentSession()->userId() },
            { u"project_id"_s, projectId.isEmpty() ? firstProject() : projectId },
            { u"priority"_s, priority }, { u"lines"_s, QJsonArray{ line } } }));
    return id;
}
