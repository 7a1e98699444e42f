#pragma once

#include "tovra_order_journal.h"

#include <QString>

#include <QCoro/QCoroTask>

class TovraBackend;

// The backend requests of manufacturing orders, over the one backend client.

// The journal's fetch: the signed-in account's order row of an id ("id", "project_id",
// "created_by", "priority", "lines"), or none. Fails with "تغير الحساب" without a request when
// another account, or none, is signed in now.
TovraOrderJournal::Fetch tovraOrderJournalFetch(TovraBackend &backend, const QString &userId);
// The journal's insert: the payload bytes into tovra_manufacturing_orders, unchanged; the
// row is not read back here. The same account check first.
TovraOrderJournal::Insert tovraOrderJournalInsert(TovraBackend &backend, const QString &userId);

// Accepts an order for a factory through tovra_accept_manufacturing_order. The procedure
// answers true only to the call that took the order; any other answer means another factory
// was first, and fails with "المصنع الآخر سبقك في قبول الطلب".
QCoro::Task<> tovraAcceptOrder(TovraBackend &backend, QString orderId, QString factoryId);
