/*
 * Builds the fetch and insert operations an order journal runs, plus a raw JSON insert. Both
 * operations hand an account-checking wrapper the expected user id, a function that reads the
 * current one, and the coroutine that does the work. They hold the client through a QPointer, so a
 * call that starts after the client is destroyed ends in TransportError instead of a dangling
 * access.
 */
#include "tovra_test_orders.h"

#include "tovra_http.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace TovraTestOrders {

static std::function<std::optional<QString>()> signedInUser(TovraBackend &backend)
{
    // The session is read when the lambda is called, so a sign-out or a change of account after
    // the operation was built is noticed.
    return [backend = QPointer<TovraBackend>(&backend)]() -> std::optional<QString> {
        if (!backend || !backend->currentSession())
            return std::nullopt;
        return backend->currentSession()->userId();
    };
}

// The parameters are taken by value so that they live in the coroutine frame across the co_await.
static QCoro::Task<std::optional<QJsonObject>> fetchRow(
    QPointer<TovraBackend> backend, QString userId, QString id)
{
    if (!backend)
        throw TransportError(u"The backend client was closed"_s);
    TovraSelect query{ u"tovra_manufacturing_orders"_s, u"id,project_id,created_by,priority,lines"_s };
    // Matching created_by as well makes another account's order give nullopt, just like an unknown
    // id.
    query.eq(u"id"_s, id).eq(u"created_by"_s, userId);
    query.limit = 1;
    const QJsonArray rows = co_await backend->select(query);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first().toObject();
}

static QCoro::Task<> insertRow(QPointer<TovraBackend> backend, QByteArray payload)
{
    if (!backend)
        throw TransportError(u"The backend client was closed"_s);
    co_await insertJson(*backend, u"tovra_manufacturing_orders"_s, std::move(payload));
}

TovraOrderJournal::Fetch fetch(TovraBackend &backend, const QString &userId)
{
    return tovraAccountCheckedFetch(
        userId, signedInUser(backend), [backend = QPointer<TovraBackend>(&backend), userId](QString id) {
            return fetchRow(backend, userId, id);
        });
}

TovraOrderJournal::Insert insert(TovraBackend &backend, const QString &userId)
{
    return tovraAccountCheckedInsert(
        userId, signedInUser(backend), [backend = QPointer<TovraBackend>(&backend)](QByteArray payload) {
            return insertRow(backend, std::move(payload));
        });
}

QCoro::Task<> insertJson(TovraBackend &backend, QString table, QByteArray body)
{
    QUrl url = backend.options().url;
    url.setPath(url.path() + u"/rest/v1/"_s + table);
    QNetworkRequest request(url);
    request.setRawHeader("apikey", backend.options().clientKey.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Content-Profile", "public");
    request.setTransferTimeout(int(backend.options().requestTimeout.count()));
    // Without a session the client key serves as the bearer token too.
    const QString bearer
        = backend.currentSession() ? backend.currentSession()->accessToken : backend.options().clientKey;
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    const TovraHttpResponse response
        = co_await tovraSend(backend.network(), QByteArray("POST"), request, body);
    // Tested before the status, so a missing answer becomes TransportError, while a 409, for
    // example, goes on to tovraDatabaseError.
    if (!response.answered)
        throw TransportError(response.transportError);
    if (response.status < 200 || response.status >= 300)
        throw tovraDatabaseError(response);
}

} // namespace TovraTestOrders
