#include "tovra_order_notices.h"

#include "tovra_localization.h"

using namespace Qt::StringLiterals;

size_t tovraOrderNoticeState(const TovraOrderRecord &order)
{
    return qHashMulti(0, order.status, order.stage, order.progress);
}

QList<TovraOrderNotice> tovraNewOrderNotices(const QHash<QString, size_t> &known,
    const TovraOrderRecords &orders, const QString &userId, const TovraRoleSet &roles,
    const QStringList &factoryIds)
{
    QList<TovraOrderNotice> notices;
    if (!roles.contains(u"factory_supervisor"_s) || factoryIds.isEmpty())
        return notices;
    for (const TovraOrderRecord &order : orders) {
        if (order.stage != u"pending"_s || !order.pending() || order.createdBy == userId
            || known.contains(order.id))
            continue;
        notices.append({ order.id, TovraOrderNotice::Kind::NewOrder, userId + u':' + order.id + u":new"_s });
    }
    return notices;
}

bool tovraFollowsOrderGoods(const TovraOrderRecord &order, const QString &userId, const TovraRoleSet &roles,
    const QStringList &projectIds)
{
    if (!userId.isEmpty() && order.createdBy == userId)
        return true;
    return roles.contains(u"project_supervisor"_s) && projectIds.contains(order.projectId);
}

QList<TovraOrderNotice> tovraEventNotices(const QList<TovraOrderEventRow> &events, const QString &userId)
{
    QList<TovraOrderNotice> notices;
    for (const TovraOrderEventRow &event : events) {
        // An event without its maker (a cleanup of the service) is nobody's own action, but it
        // is nobody's work either.
        if (event.byAccount.isEmpty() || event.byAccount == userId)
            continue;
        TovraOrderNotice::Kind kind;
        if (event.kind == u"accepted"_s)
            kind = TovraOrderNotice::Kind::Accepted;
        else if (event.kind == u"dispatched"_s)
            kind = TovraOrderNotice::Kind::Dispatched;
        // A load received; the order's own "received" comes with its last load's receipt, in
        // the same change, and is told by it.
        else if (event.kind == u"receipt"_s)
            kind = TovraOrderNotice::Kind::Received;
        else
            continue;
        notices.append({ event.orderId, kind, userId + u':' + event.orderId + u":event:"_s + event.id });
    }
    return notices;
}

QString tovraOrderNoticeTitle(TovraOrderNotice::Kind kind)
{
    switch (kind) {
    case TovraOrderNotice::Kind::NewOrder:
        return u"طلب تصنيع جديد"_s;
    case TovraOrderNotice::Kind::Accepted:
        return u"قبل المصنع طلب التصنيع"_s;
    case TovraOrderNotice::Kind::Dispatched:
        return u"خرجت شحنة من المصنع"_s;
    case TovraOrderNotice::Kind::Received:
        return u"استُلمت شحنة في الموقع"_s;
    }
    return {};
}

QString tovraOrderNoticeBody(const QString &orderNo, const QString &projectName)
{
    // Data only: the number and the project read as they are in either language.
    QString body = tovraIsolated(orderNo);
    if (!projectName.isEmpty())
        body += u" · "_s + tovraIsolated(projectName);
    return body;
}
