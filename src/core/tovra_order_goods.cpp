/*
 * Decides how far a manufacturing order has come, who may move it on, and how its goods are
 * counted and shown. The stage and its table of moves come first: the permission checks that
 * change the stage combine an allowed move with the viewer's roles and, where needed, with pieces
 * still to send or receive. Cut sizes, progress and delivery pieces are separate lists joined only
 * by position, so entry i always means the i-th line of the order and none of them may be sorted
 * or filtered alone. The same sizes and totals then feed the printed delivery note. Nothing here
 * changes an order; the functions compute from the records they are given.
 */
#include "tovra_order_goods.h"

#include "tovra_errors.h"
#include "tovra_localization.h"
#include "tovra_order_answer.h"
#include "tovra_validation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The factory's side of an order. An order with no factory is left to the owner: without the empty
// check, an empty entry among the viewer's factories would match it.
bool accepting(const TovraOrderViewer &viewer, const TovraOrderRecord &order)
{
    return TovraRoles::owner(viewer.roles)
        || (viewer.roles.contains(u"factory_supervisor"_s) && !order.factoryEntityId.isEmpty()
            && viewer.factoryIds.contains(order.factoryEntityId));
}

// The project's side of an order: the owner, or a project supervisor who has this order's project.
bool receiving(const TovraOrderViewer &viewer, const TovraOrderRecord &order)
{
    return TovraRoles::owner(viewer.roles)
        || (viewer.roles.contains(u"project_supervisor"_s) && viewer.projectIds.contains(order.projectId));
}

// The order's stage may move to `to`, as the server declares the moves.
bool movesTo(const TovraOrderRecord &order, const QString &to)
{
    // A stage missing from the table yields an empty list, so an unknown stage allows no move at
    // all.
    return tovraOrderStageMoves().value(tovraOrderStage(order)).contains(to);
}

// Gives an empty list when the value is not an array. An entry that is not a whole number becomes
// 0 instead of being dropped, so the later counts keep their positions.
QList<qint64> countsOf(const QJsonValue &value)
{
    QList<qint64> counts;
    for (const QJsonValue &count : value.toArray())
        counts.append(count.toInteger());
    return counts;
}

QString text(const QJsonObject &row, const QString &column)
{
    return tovraValueText(row.value(column)).value_or(QString());
}

TovraReportCell count(qint64 value)
{
    return TovraReportCell::data(QString::number(value));
}

} // namespace

const QList<TovraChoice> &tovraOrderStages()
{
    static const QList<TovraChoice> stages{ { u"pending"_s, u"بانتظار القبول"_s },
        { u"in_production"_s, u"قيد التصنيع"_s }, { u"ready"_s, u"جاهز للشحن"_s },
        { u"dispatched"_s, u"تم الشحن"_s }, { u"received"_s, u"تم الاستلام"_s }, { u"closed"_s, u"مغلق"_s },
        { u"cancelled"_s, u"ملغي"_s } };
    return stages;
}

// An order without a stage is placed by its status: "pending" stays pending, and any other status,
// whatever it says, reads as in production.
QString tovraOrderStage(const TovraOrderRecord &order)
{
    if (!order.stage.isEmpty())
        return order.stage;
    return order.status == u"pending"_s ? u"pending"_s : u"in_production"_s;
}

// From each stage, the stages that may follow. "dispatched" leads to itself because an order can
// leave in several deliveries. Once dispatched it can no longer be cancelled, only received or
// closed, and the last three stages lead nowhere.
const QHash<QString, QStringList> &tovraOrderStageMoves()
{
    static const QHash<QString, QStringList> moves{
        { u"pending"_s, { u"in_production"_s, u"cancelled"_s } },
        { u"in_production"_s, { u"ready"_s, u"cancelled"_s } },
        { u"ready"_s, { u"dispatched"_s, u"cancelled"_s } },
        { u"dispatched"_s, { u"dispatched"_s, u"received"_s, u"closed"_s } },
        { u"received"_s, {} },
        { u"closed"_s, {} },
        { u"cancelled"_s, {} },
    };
    return moves;
}

// Reads the kept JSON of an order's lines into display texts. A list element that is not an object
// still produces an entry, so positions continue to match the progress and delivery lists.
QList<TovraCuttingLine> tovraCuttingLines(const QByteArray &lines)
{
    const auto [list, reals] = tovraOrderLines(lines);
    QList<TovraCuttingLine> sizes;
    sizes.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject line = list.at(i).toObject();
        // The flags stop at the last line holding a real, so later lines have no byte and count as
        // 0. A byte of 5 is 1 + 4: length and quantity were written as reals, the width was not.
        const quint8 real = i < reals.size() ? quint8(reals.at(i)) : 0;
        sizes.append({ tovraValueText(line.value(u"stone"_s)).value_or(QString()),
            tovraValueText(line.value(u"finish"_s)).value_or(QString()),
            tovraOrderLineNumber(line.value(u"length_cm"_s), real & TovraLengthReal),
            tovraOrderLineNumber(line.value(u"width_cm"_s), real & TovraWidthReal),
            tovraOrderLineNumber(line.value(u"qty"_s), real & TovraQtyReal) });
    }
    return sizes;
}

// Joins each cut size with the progress entry at the same position. The lines decide how many
// sizes come back; surplus progress entries are ignored.
QList<TovraSizeProgress> tovraOrderProgress(const TovraOrderRecord &order, const QByteArray &lines)
{
    const QJsonArray progress = QJsonDocument::fromJson(order.progress.toUtf8()).array();
    QList<TovraSizeProgress> sizes;
    const QList<TovraCuttingLine> cut = tovraCuttingLines(lines);
    sizes.reserve(cut.size());
    for (qsizetype i = 0; i < cut.size(); ++i) {
        TovraSizeProgress size;
        size.line = cut.at(i);
        size.quantity = cut.at(i).qty.toLongLong();
        // Past the end of the array Qt returns an undefined value, which becomes an empty object,
        // so a size without progress reads as 0 sent, received, broken and open.
        const QJsonObject of = progress.at(i).toObject();
        size.sent = of.value(u"sent"_s).toInteger();
        size.received = of.value(u"received"_s).toInteger();
        size.broken = of.value(u"broken"_s).toInteger();
        size.open = of.value(u"open"_s).toInteger();
        sizes.append(size);
    }
    return sizes;
}

// Totals a chosen number of pieces per size by putting that number in place of the ordered
// quantity. With three sizes and pieces {0, 5, 2}, two lines with quantities 5 and 2 are totalled.
// Sizes beyond the shorter list are left out.
TovraGoodsTotal tovraGoodsTotal(const QList<TovraSizeProgress> &sizes, const QList<qint64> &pieces)
{
    QList<TovraCuttingLine> lines;
    for (qsizetype i = 0; i < sizes.size() && i < pieces.size(); ++i) {
        if (pieces.at(i) == 0)
            continue;
        TovraCuttingLine line = sizes.at(i).line;
        line.qty = QString::number(pieces.at(i));
        lines.append(line);
    }
    const TovraCuttingTotals totals = tovraCuttingTotals(lines);
    return { totals.pieces, totals.area, totals.confirmed };
}

// Keeps one entry per size, zeros included, so the result can be passed to tovraGoodsTotal as its
// pieces.
QList<qint64> tovraRemainingPieces(const QList<TovraSizeProgress> &sizes)
{
    QList<qint64> remaining;
    for (const TovraSizeProgress &size : sizes)
        remaining.append(size.remaining());
    return remaining;
}

// Only an order in production can move to ready, so a pending one must be accepted first.
bool tovraMayMakeReady(const TovraOrderViewer &viewer, const TovraOrderRecord &order)
{
    return movesTo(order, u"ready"_s) && accepting(viewer, order);
}

// Possible from ready, and again from dispatched while at least one size has pieces left to send.
bool tovraMayDeliver(
    const TovraOrderViewer &viewer, const TovraOrderRecord &order, const QList<TovraSizeProgress> &sizes)
{
    return movesTo(order, u"dispatched"_s) && accepting(viewer, order)
        && std::any_of(
            sizes.cbegin(), sizes.cend(), [](const TovraSizeProgress &size) { return size.remaining() > 0; });
}

// Only a dispatched order can be received, and only while some size has open pieces.
bool tovraMayReceive(
    const TovraOrderViewer &viewer, const TovraOrderRecord &order, const QList<TovraSizeProgress> &sizes)
{
    return movesTo(order, u"received"_s) && receiving(viewer, order)
        && std::any_of(
            sizes.cbegin(), sizes.cend(), [](const TovraSizeProgress &size) { return size.open > 0; });
}

// The owner may cancel at any stage before dispatch. Anyone else must be a project supervisor who
// created the order, still has its project, and finds it pending.
bool tovraMayCancel(const TovraOrderViewer &viewer, const TovraOrderRecord &order)
{
    if (TovraRoles::owner(viewer.roles))
        return movesTo(order, u"cancelled"_s);
    // Stage and status are both tested, since a filled stage hides the status. The user id must
    // not be empty, or it would equal the creator of an order that records none.
    return tovraOrderStage(order) == u"pending"_s && order.status == u"pending"_s && !viewer.userId.isEmpty()
        && order.createdBy == viewer.userId && viewer.roles.contains(u"project_supervisor"_s)
        && viewer.projectIds.contains(order.projectId);
}

bool tovraMayClose(const TovraOrderViewer &viewer, const TovraOrderRecord &order)
{
    return TovraRoles::owner(viewer.roles) && movesTo(order, u"closed"_s);
}

// Reading does not depend on the stage. Account admins and viewers read every order; supervisors
// only those of their own projects or factories.
bool tovraMayReadGoods(const TovraOrderViewer &viewer, const TovraOrderRecord &order)
{
    return TovraRoles::accountsAdmin(viewer.roles) || viewer.roles.contains(u"viewer"_s)
        || (viewer.roles.contains(u"project_supervisor"_s) && viewer.projectIds.contains(order.projectId))
        || (viewer.roles.contains(u"factory_supervisor"_s) && !order.factoryEntityId.isEmpty()
            && viewer.factoryIds.contains(order.factoryEntityId));
}

// The delivery id is used only for delivery and receipt photos; an order's own photos ignore it.
QString tovraPhotoFolder(TovraPhotoKind kind, const QString &orderId, const QString &deliveryId)
{
    switch (kind) {
    case TovraPhotoKind::Order:
        return u"orders/%1/order"_s.arg(orderId);
    case TovraPhotoKind::Delivery:
        // Both ids go into one arg call, which fills the places in a single pass, so a percent
        // sign inside the order id is not taken for a place.
        return u"orders/%1/delivery/%2"_s.arg(orderId, deliveryId);
    case TovraPhotoKind::Receipt:
        return u"orders/%1/receipt/%2"_s.arg(orderId, deliveryId);
    }
    return {};
}

// Each call makes a new random name, so a caller that needs the name again must keep it.
QString tovraNewPhotoName(const QString &folder)
{
    return folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".jpg"_s;
}

// Delivery photos belong to the factory's side; order and receipt photos to the project's side.
// The stage plays no part.
bool tovraMayAddPhotos(const TovraOrderViewer &viewer, const TovraOrderRecord &order, TovraPhotoKind kind)
{
    return kind == TovraPhotoKind::Delivery ? accepting(viewer, order) : receiving(viewer, order);
}

TovraDelivery tovraDeliveryOf(const QJsonObject &row)
{
    TovraDelivery delivery;
    delivery.id = text(row, u"id"_s);
    delivery.number = row.value(u"delivery_no"_s).toInt();
    delivery.pieces = countsOf(row.value(u"pieces"_s));
    delivery.vehicle = text(row, u"vehicle"_s);
    delivery.note = text(row, u"note"_s);
    delivery.sentBy = text(row, u"sent_by_name"_s);
    delivery.sentAt = text(row, u"sent_at"_s);
    // An absent column is undefined in Qt, which isNull does not report, so both are tested before
    // the delivery counts as received.
    delivery.received = !row.value(u"received_at"_s).isNull() && !row.value(u"received_at"_s).isUndefined();
    delivery.receivedPieces = countsOf(row.value(u"received_pieces"_s));
    delivery.brokenPieces = countsOf(row.value(u"broken_pieces"_s));
    delivery.receiptNote = text(row, u"receipt_note"_s);
    delivery.receivedBy = text(row, u"received_by_name"_s);
    delivery.receivedAt = text(row, u"received_at"_s);
    return delivery;
}

// Each order enters at most one of waiting, in production and on the way; late is counted on top
// of the last two. With lateDays 10, an order accepted 11 days ago is late, one accepted exactly
// 10 days ago is not.
TovraOrderStageCounts tovraOrderStageCounts(
    const TovraOrderRecords &orders, const QDateTime &now, int lateDays)
{
    TovraOrderStageCounts counts;
    const QDateTime lateBefore = now.addDays(-lateDays);
    for (const TovraOrderRecord &order : orders) {
        const QString stage = tovraOrderStage(order);
        if (order.pending())
            ++counts.waiting;
        else if (stage == u"in_production"_s || stage == u"ready"_s)
            ++counts.inProduction;
        else if (stage == u"dispatched"_s)
            ++counts.onTheWay;
        else
            continue;
        if (order.pending())
            continue;
        const QDateTime accepted = QDateTime::fromString(order.acceptedAt, Qt::ISODateWithMs);
        // An acceptance time that is missing or unreadable never makes an order late.
        if (accepted.isValid() && accepted < lateBefore)
            ++counts.late;
    }
    return counts;
}

QString tovraLocalTimeText(const QString &stored)
{
    const QDateTime at = QDateTime::fromString(stored, Qt::ISODateWithMs);
    // Text that is not an ISO time is shown as stored, cut to 16 characters, the length of
    // "yyyy-MM-dd HH:mm".
    return at.isValid() ? at.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : stored.left(16);
}

std::optional<QString> tovraGoodsRefusalText(const QString &message)
{
    static const QList<QPair<QString, QString>> refusals{
        { u"delivery exceeds what remains"_s, u"الشحنة أكبر مما تبقى من المقاس؛ حدّث الطلب وأعد المحاولة."_s },
        { u"receipt exceeds what was delivered"_s, u"المستلم والمكسور معًا أكثر مما في الشحنة."_s },
        { u"a delivery carries at least one piece"_s, u"أدخل قطعة واحدة على الأقل."_s },
        { u"order stage does not allow this"_s, u"تغيرت مرحلة الطلب؛ حدّث الطلب وأعد المحاولة."_s },
        { u"delivery already received"_s, u"سُجّل استلام هذه الشحنة من قبل."_s },
        { u"order cancelled"_s, u"ألغي هذا الطلب."_s },
        { u"reason required"_s, u"اكتب السبب."_s },
        { u"reason too long"_s, u"السبب أطول من 500 حرف."_s },
        { u"access denied"_s, u"لا يملك حسابك هذه الخطوة لهذا الطلب."_s },
    };
    return tovraRefusalText(refusals, message);
}

// "receipt" is one delivery arriving, "received" the whole order. An unknown kind is returned as
// it came, so the event still shows.
QString tovraOrderEventLabel(const QString &kind)
{
    static const QHash<QString, QString> labels{ { u"accepted"_s, u"قبول المصنع"_s },
        { u"ready"_s, u"جاهز للشحن"_s }, { u"dispatched"_s, u"شحنة أُرسلت"_s },
        { u"receipt"_s, u"شحنة استُلمت"_s }, { u"received"_s, u"تم استلام الطلب كاملًا"_s },
        { u"closed"_s, u"أغلق المالك الطلب"_s }, { u"cancelled"_s, u"ألغي الطلب"_s } };
    return labels.value(kind, kind);
}

TovraReport tovraDeliveryNoteReport(const TovraOrderRecord &order, const QList<TovraSizeProgress> &sizes,
    const TovraDelivery &delivery, const std::optional<QString> &projectName, const QString &projectAddress,
    const std::optional<QString> &factoryName)
{
    TovraReport report;
    report.title = u"إذن تسليم"_s;
    report.fileName = u"delivery-note-"_s + order.orderNo + u'-' + QString::number(delivery.number);
    // The time is turned into local time before its first 10 characters are taken as the date:
    // 23:30 UTC is already the next day at UTC+2.
    report.facts = {
        { u"رقم الطلب"_s, TovraReportCell::data(order.orderNo) },
        { u"رقم الشحنة"_s, TovraReportCell::data(QString::number(delivery.number)) },
        { u"المشروع"_s,
            projectName ? TovraReportCell::data(*projectName)
                        : TovraReportCell::arabic(u"مشروع غير متاح"_s) },
        { u"العنوان"_s, TovraReportCell::data(projectAddress) },
        { u"المصنع"_s,
            factoryName ? TovraReportCell::data(*factoryName) : TovraReportCell::arabic(u"لم يحدد"_s) },
        { u"السيارة أو السائق"_s, TovraReportCell::data(delivery.vehicle) },
        { u"تاريخ الشحن"_s, TovraReportCell::data(tovraLocalTimeText(delivery.sentAt).left(10)) },
    };
    if (!delivery.note.isEmpty())
        report.facts.append({ u"ملاحظة"_s, TovraReportCell::data(delivery.note) });

    TovraReportTable table;
    table.columns = { { u"الخامة"_s, false, 3 }, { u"التشطيب"_s, false, 3 }, { u"الطول سم"_s, true, 2 },
        { u"العرض سم"_s, true, 2 }, { u"العدد"_s, true, 2 }, { u"المساحة م²"_s, true, 2 } };
    for (qsizetype i = 0; i < sizes.size() && i < delivery.pieces.size(); ++i) {
        const qint64 pieces = delivery.pieces.at(i);
        if (pieces == 0)
            continue;
        const TovraSizeProgress &size = sizes.at(i);
        // A list with this size's pieces alone, such as {0, 4, 0} for the second of three, lets
        // tovraGoodsTotal work out the row's area the same way as the total below.
        QList<qint64> only(sizes.size(), 0);
        only[i] = pieces;
        const TovraGoodsTotal line = tovraGoodsTotal(sizes, only);
        // Stone and finish are isolated so that no fragment translation reaches into them; they
        // read in English only as whole entries.
        table.rows.append({ TovraReportCell::arabic(tovraIsolated(size.line.stone)),
            TovraReportCell::arabic(tovraIsolated(size.line.finish)), TovraReportCell::data(size.line.length),
            TovraReportCell::data(size.line.width), count(pieces),
            line.confirmed ? TovraReportCell::data(line.area)
                           : TovraReportCell::arabic(u"قيمة غير معتمدة"_s) });
    }
    const TovraGoodsTotal total = tovraGoodsTotal(sizes, delivery.pieces);
    // Three blank cells keep pieces and area under their columns, making six cells for six
    // columns.
    table.totals.append({ TovraReportCell::arabic(u"إجمالي الشحنة"_s), TovraReportCell::data(QString()),
        TovraReportCell::data(QString()), TovraReportCell::data(QString()),
        TovraReportCell::data(total.pieces), TovraReportCell::data(total.area) });
    report.tables.append(table);
    report.notes.append(TovraReportCell::arabic(u"توقيع المستلم"_s));
    return report;
}
