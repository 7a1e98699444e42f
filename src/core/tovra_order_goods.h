#pragma once

#include "tovra_directory.h"
#include "tovra_ledger_amount.h"
#include "tovra_records.h"
#include "tovra_reports.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// An order after it was sent: its stage, its pieces per size on the way to the site, and who
// may move it. The server decides every move; these answer which buttons a card offers.

// The stages in the order an order passes them, each with its Arabic label.
const QList<TovraChoice> &tovraOrderStages();
// The stage of an order; one read from a backend that keeps no stage is pending or in
// production by its acceptance.
QString tovraOrderStage(const TovraOrderRecord &order);
// The stages an order may move to from each stage, as the server declares them.
const QHash<QString, QStringList> &tovraOrderStageMoves();

// The sizes of an order's lines, their numbers as stored ("120.0", "3").
QList<TovraCuttingLine> tovraCuttingLines(const QByteArray &lines);

// One size of an order and its pieces: sent in all loads, received whole, received broken or
// rejected, and on their way (in loads whose receipt is not recorded). A broken or missing
// piece is sent again: what remains to send is the quantity less those received whole and
// those on their way.
struct TovraSizeProgress
{
    TovraCuttingLine line;
    qint64 quantity = 0;
    qint64 sent = 0;
    qint64 received = 0;
    qint64 broken = 0;
    qint64 open = 0;

    qint64 remaining() const { return std::max<qint64>(0, quantity - received - open); }
    bool operator==(const TovraSizeProgress &) const = default;
};

// The sizes of the order with their pieces (all zero before the first load).
QList<TovraSizeProgress> tovraOrderProgress(const TovraOrderRecord &order, const QByteArray &lines);

// Pieces and m² of a count of pieces of each size, as the cutting list totals them: the exact
// sum of the exact areas, rounded to two places once.
struct TovraGoodsTotal
{
    QString pieces;
    QString area;
    bool confirmed = true; // false when a size's numbers do not read
};
TovraGoodsTotal tovraGoodsTotal(const QList<TovraSizeProgress> &sizes, const QList<qint64> &pieces);
// What remains to send of each size.
QList<qint64> tovraRemainingPieces(const QList<TovraSizeProgress> &sizes);

// Who the account is to the order, for its buttons.
struct TovraOrderViewer
{
    TovraRoleSet roles;
    QString userId;
    QStringList factoryIds; // the factories in its scope
    QStringList projectIds; // the projects in its scope
};

// The accepting factory's supervisor (or the owner) marks the sizes cut, and sends loads of
// a ready or dispatched order while pieces remain.
bool tovraMayMakeReady(const TovraOrderViewer &viewer, const TovraOrderRecord &order);
bool tovraMayDeliver(
    const TovraOrderViewer &viewer, const TovraOrderRecord &order, const QList<TovraSizeProgress> &sizes);
// The project's supervisor (or the owner) records what a load of a dispatched order brought.
bool tovraMayReceive(
    const TovraOrderViewer &viewer, const TovraOrderRecord &order, const QList<TovraSizeProgress> &sizes);
// The sender cancels its order still pending; the owner any order nothing of which was sent.
bool tovraMayCancel(const TovraOrderViewer &viewer, const TovraOrderRecord &order);
// The owner closes a dispatched order that will not be received in full.
bool tovraMayClose(const TovraOrderViewer &viewer, const TovraOrderRecord &order);
// Who reads an order's loads and history: the office, the viewer, the project's supervisor
// and the accepting factory's.
bool tovraMayReadGoods(const TovraOrderViewer &viewer, const TovraOrderRecord &order);

// Photos of an order's goods, kept in the storage bucket tovra-photos under names that say what
// they belong to (the bucket's policies read the order and the load from them):
//   orders/<order>/order/<photo>.jpg, orders/<order>/delivery|receipt/<load>/<photo>.jpg
enum class TovraPhotoKind { Order, Delivery, Receipt };
inline const QString tovraPhotoBucket = QStringLiteral("tovra-photos");
// The folder of a kind's photos (the load's id for a delivery or a receipt).
QString tovraPhotoFolder(TovraPhotoKind kind, const QString &orderId, const QString &deliveryId = {});
// A new photo's name in a folder: its id is made here, before the first upload, so that every
// try of the upload names the same object.
QString tovraNewPhotoName(const QString &folder);
// Who adds (and takes back) a kind of photo, as the bucket's policies say: whoever makes the
// matching move, whatever the stage. The load's photos: the accepting factory's supervisor; the
// receipt's and the order's own: the project's supervisor; the owner all.
bool tovraMayAddPhotos(const TovraOrderViewer &viewer, const TovraOrderRecord &order, TovraPhotoKind kind);

// Where the orders stand, for the dashboard: waiting for a factory, in production (or ready),
// sent and not all received, and late: accepted more than `lateDays` days before `now` and not
// yet received, closed or cancelled.
struct TovraOrderStageCounts
{
    qsizetype waiting = 0;
    qsizetype inProduction = 0;
    qsizetype onTheWay = 0;
    qsizetype late = 0;
    bool operator==(const TovraOrderStageCounts &) const = default;
};
TovraOrderStageCounts tovraOrderStageCounts(
    const TovraOrderRecords &orders, const QDateTime &now, int lateDays);

// A time the server stored, as this computer's local day and minute ("2027-01-04 14:05").
QString tovraLocalTimeText(const QString &stored);

// The user's words for a move the server refused, by the refusal's message; none for a message
// it does not know.
std::optional<QString> tovraGoodsRefusalText(const QString &message);

// One load of an order, and its receipt once recorded.
struct TovraDelivery
{
    QString id;
    int number = 0;
    QList<qint64> pieces;
    QString vehicle;
    QString note;
    QString sentBy; // the sender's name, when the server knows one
    QString sentAt;
    bool received = false;
    QList<qint64> receivedPieces;
    QList<qint64> brokenPieces;
    QString receiptNote;
    QString receivedBy;
    QString receivedAt;
};
inline const QString tovraDeliveryColumns = QStringLiteral(
    "id,delivery_no,pieces,vehicle,note,sent_by_name,sent_at,received_pieces,broken_pieces,receipt_note,"
    "received_by_name,received_at");
TovraDelivery tovraDeliveryOf(const QJsonObject &row);

// One move of the order's history.
struct TovraOrderEvent
{
    QString kind; // accepted, ready, dispatched, receipt, received, closed, cancelled
    QString by; // the account's name, when the server knows one
    QString reason;
    QString at;
    int deliveryNumber = 0; // of a load's event
};
inline const QString tovraOrderEventColumns = QStringLiteral("kind,by_name,reason,at,delivery_id");
// The event's Arabic words ("تم الشحن"), for the history.
QString tovraOrderEventLabel(const QString &kind);

// The delivery note of one load: the order's and the project's data, and the pieces and m² of
// the load per size.
TovraReport tovraDeliveryNoteReport(const TovraOrderRecord &order, const QList<TovraSizeProgress> &sizes,
    const TovraDelivery &delivery, const std::optional<QString> &projectName, const QString &projectAddress,
    const std::optional<QString> &factoryName);
