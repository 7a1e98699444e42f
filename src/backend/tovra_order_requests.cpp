/*
 * Supplies the order journal with its fetch and insert callables over the backend client, and
 * accepts orders through a remote procedure. Each callable pairs the user id fixed at its creation
 * with a lookup of the current one, so the account check can compare them before a request starts.
 * The client is held by QPointer because a callable may outlive it.
 */
#include "tovra_order_requests.h"

#include "tovra_backend.h"
#include "tovra_errors.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const QString ordersTable = u"tovra_manufacturing_orders"_s;

// The session is read at each call, not at creation; a destroyed client and a missing session both
// give nullopt.
std::function<std::optional<QString>()> signedInUser(TovraBackend &backend)
{
    return [backend = QPointer<TovraBackend>(&backend)]() -> std::optional<QString> {
        if (!backend || !backend->currentSession())
            return std::nullopt;
        return backend->currentSession()->userId();
    };
}

// Parameters are by value so the coroutine frame owns them across the co_await, after the calling
// lambda has returned.
QCoro::Task<std::optional<QJsonObject>> fetchRow(QPointer<TovraBackend> backend, QString userId, QString id)
{
    if (!backend)
        throw TransportError(u"The backend client was closed"_s);
    TovraSelect query{ ordersTable, u"id,project_id,created_by,priority,lines"_s };
    // With the created_by filter, another account's row under this id reads as no row.
    query.eq(u"id"_s, id).eq(u"created_by"_s, userId);
    query.limit = 1;
    const QJsonArray rows = co_await backend->select(query);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first().toObject();
}

QCoro::Task<> insertRow(QPointer<TovraBackend> backend, QByteArray payload)
{
    if (!backend)
        throw TransportError(u"The backend client was closed"_s);
    co_await backend->insertJson(ordersTable, std::move(payload));
}

} // namespace

TovraOrderJournal::Fetch tovraOrderJournalFetch(TovraBackend &backend, const QString &userId)
{
    return tovraAccountCheckedFetch(
        userId, signedInUser(backend), [backend = QPointer<TovraBackend>(&backend), userId](QString id) {
            return fetchRow(backend, userId, std::move(id));
        });
}

TovraOrderJournal::Insert tovraOrderJournalInsert(TovraBackend &backend, const QString &userId)
{
    return tovraAccountCheckedInsert(
        userId, signedInUser(backend), [backend = QPointer<TovraBackend>(&backend)](QByteArray payload) {
            return insertRow(backend, std::move(payload));
        });
}

QCoro::Task<> tovraAcceptOrder(TovraBackend &backend, QString orderId, QString factoryId)
{
    QJsonObject parameters;
    parameters.insert(u"p_order_id"_s, orderId);
    parameters.insert(u"p_factory_id"_s, factoryId);
    const QJsonValue accepted = co_await backend.rpc(u"tovra_accept_manufacturing_order"_s, parameters);
    // Only JSON true passes: null, 1 or the string "true" throws too.
    if (accepted != QJsonValue(true))
        throw TovraError(u"المصنع الآخر سبقك في قبول الطلب"_s);
}
