#pragma once

#include "tovra_records.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The step that follows the orders' changes the realtime channel announces: the orders changed
// read by id, and another list only when the service's digest of it moved.

class TovraBackend;
struct TovraWorkspace;

// What the realtime channel announced of one order, merged over its announcements.
struct TovraOrderChange
{
    QString id;
    bool inserted = false; // an insert of it was announced
    bool deleted = false; // the last announcement was its deletion
    bool operator==(const TovraOrderChange &) const = default;
};

// The change an event of the orders table tells of (its data object); none when the event names
// no order or reports an error, which only a full load can follow.
std::optional<TovraOrderChange> tovraOrderChangeOf(const QJsonObject &event);

// Merges a change into the pending ones, in the order the orders were first named.
void tovraNoteOrderChange(QList<TovraOrderChange> &pending, const TovraOrderChange &change);

// Puts an order where a full load would list it (newest first, then by id), in place of the
// order of its id if there is one.
void tovraPlaceOrder(TovraOrderRecords &orders, TovraOrderRecord order);

// Brings a loaded workspace up to the changes of orders announced since: each order changed is
// read by its id (row security decides whether it is still shown) and put in its place or taken
// out, and the other lists are read again where the service's digest says they changed. None
// when the changes cannot be applied so and only a full load gives the right lists: the
// account's roles, links or scope grants changed, or an update named an order the workspace does
// not hold. A failed read throws, as a load's does.
QCoro::Task<std::optional<TovraWorkspace>> tovraFollowOrderChanges(
    TovraBackend &backend, TovraWorkspace workspace, QList<TovraOrderChange> changes);
