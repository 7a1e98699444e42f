#pragma once

#include "tovra_backend.h"
#include "tovra_order_journal.h"

#include <QByteArray>
#include <QString>

// The journal's backend operations as the orders page builds them, over one backend client:
// the fetch reads the account's order row of an id (id, project_id, created_by, priority,
// lines; first row or none), the insert sends the payload bytes as they are. Both first check
// that the journal's account is still the one signed in, else fail with "تغير الحساب".
namespace TovraTestOrders {

TovraOrderJournal::Fetch fetch(TovraBackend &backend, const QString &userId);
TovraOrderJournal::Insert insert(TovraBackend &backend, const QString &userId);

// Inserts a JSON body into a table byte for byte. TovraBackend::insert takes a QJsonObject,
// whose writer sorts keys and prints 120.0 as 120, so the payload goes out here with the same
// headers the client's own insert sends; refusals are DatabaseError, no answer TransportError.
QCoro::Task<> insertJson(TovraBackend &backend, QString table, QByteArray body);

} // namespace TovraTestOrders
