#pragma once

#include "tovra_records.h"
#include "tovra_validation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Which changes of orders an account is told of on its desktop, and by which key each change is
// known, so that one change is told once however often it is announced, reloaded or caught up.

// A change told: the order, what happened to it, and the key that names exactly this change.
struct TovraOrderNotice
{
    enum class Kind { NewOrder, Accepted, Dispatched, Received };
    QString orderId;
    Kind kind = Kind::NewOrder;
    // The signed-in account, the order and the change (the event's id where there is one).
    QString key;
    bool operator==(const TovraOrderNotice &) const = default;
};

// One row of an order's history (tovra_order_events) as the notices read it.
struct TovraOrderEventRow
{
    QString id;
    QString orderId;
    QString kind; // "accepted", "dispatched", "receipt", …
    QString byAccount;
};

// What an order looked like when the notices last saw it (its acceptance, stage and progress, as
// one hash: a company's orders are looked at after every change): a change of it is read.
size_t tovraOrderNoticeState(const TovraOrderRecord &order);

// Orders a factory supervisor with a factory in scope is told of: pending orders it has not seen
// before (`known` holds the ids it saw), sent by another account.
QList<TovraOrderNotice> tovraNewOrderNotices(const QHash<QString, size_t> &known,
    const TovraOrderRecords &orders, const QString &userId, const TovraRoleSet &roles,
    const QStringList &factoryIds);

// Whether the account follows the order's way to the site: it sent the order, or it supervises
// the order's project.
bool tovraFollowsOrderGoods(const TovraOrderRecord &order, const QString &userId, const TovraRoleSet &roles,
    const QStringList &projectIds);

// The acceptances, loads sent and loads received of the history rows that another account made.
QList<TovraOrderNotice> tovraEventNotices(const QList<TovraOrderEventRow> &events, const QString &userId);

// The notice's title and line, in Arabic (translated where shown); the project's name and the
// order's number are data.
QString tovraOrderNoticeTitle(TovraOrderNotice::Kind kind);
QString tovraOrderNoticeBody(const QString &orderNo, const QString &projectName);
