#pragma once

#include "bench_http.h"

#include "tovra_backend.h"
#include "tovra_settings_preferences.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <exception>
#include <memory>

// A signed-in backend client of the program, as the benchmarks use it.
namespace TovraBench {

struct Client
{
    Client(const QUrl &url, const QString &clientKey);
    void signIn(const QString &email, const QString &password);

    QTemporaryDir folder;
    std::unique_ptr<TovraSettingsPreferences> preferences;
    std::unique_ptr<TovraBackend> backend;
};

// Inserts an order as another client would, not awaited by the measurement: `done` is set when
// the answer came, `failure` when it was a failure.
QCoro::Task<> insertOrder(TovraBackend &backend, QJsonObject row, bool &done, std::exception_ptr &failure);

// Records every request the client's network layer finishes, so the same sequence can be
// replayed without the client, and the bytes of each answer's body (its Content-Length).
class RequestRecorder : public QObject
{
public:
    explicit RequestRecorder(TovraBackend &backend);
    void clear()
    {
        requests.clear();
        answerBytes.clear();
    }
    qint64 bytes() const;
    QList<RawRequest> requests;
    QList<qint64> answerBytes;
};

// The recorded table reads as a list the JavaScript reference replays through its own query
// builder: table, select, equality filters, orderings, offset, limit.
QJsonArray describeReads(const QList<RawRequest> &requests);

// Sends the requests in turn over the connection; the milliseconds they took.
double timedRaw(RawConnection &connection, const QList<RawRequest> &requests);

} // namespace TovraBench
