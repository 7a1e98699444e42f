#pragma once

#include "tovra_order_goods.h"
#include "widgets/tovra_sheet.h"

#include <QJsonObject>
#include <QJsonValue>

#include <QCoro/QCoroTask>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class TovraBackend;
class TovraPhotoStore;
class TovraText;

// The sheets of an order on its way to the site: a load sent, a load received, and the reason
// of a cancelling or closing. A load and a receipt save themselves and keep their values
// until the server confirmed them: after a lost answer they stay open and saving again sends
// the same call (the same delivery id, the same receipt), which the server answers without a
// second row.

using TovraGoodsRpc = std::function<QCoro::Task<QJsonValue>(QString procedure, QJsonObject parameters)>;

// Pieces of each size of the order, one counter a size.
class TovraPieceCounters : public QObject
{
    Q_OBJECT

public:
    // Counters from 0 up to `limits` for each size, under a line naming the size, into
    // `layout` of `host`, which owns them.
    TovraPieceCounters(QWidget *host, QVBoxLayout *layout, const QList<TovraSizeProgress> &sizes,
        const QList<qint64> &limits, const QString &name, const QString &arabicLimitName);
    QList<qint64> values() const;
    void setEnabled(bool enabled);
    const QList<QSpinBox *> &counters() const { return _counters; }

Q_SIGNALS:
    void changed();

private:
    QList<QSpinBox *> _counters;
};

// A load of the order from its factory: pieces of each size (never more than remains), the
// vehicle or driver, a note. Its result is the recorded delivery's row.
class TovraDeliverySheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraDeliverySheet(QWidget *owner, TovraGoodsRpc rpc, const TovraOrderRecord &order,
        const QList<TovraSizeProgress> &sizes);
    const QString &deliveryId() const { return _deliveryId; }

private:
    QCoro::Task<> _save();
    void _showTotal();
    void _setFieldsEnabled(bool enabled);

    TovraGoodsRpc _rpc;
    QString _orderId;
    QList<TovraSizeProgress> _sizes;
    QString _deliveryId;
    TovraPieceCounters *_pieces;
    QLineEdit *_vehicle;
    QLineEdit *_note;
    TovraText *_total;
    QPushButton *_saveButton;
};

// The receipt of one of the order's loads: pieces received whole and broken or rejected of each
// size, together never more than the load, a note and, given a photo store, the photos of the
// chosen load's receipt (the broken pieces), which its receiver may add before recording it. Its
// result is true once recorded.
class TovraReceiptSheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraReceiptSheet(QWidget *owner, TovraGoodsRpc rpc, const QList<TovraSizeProgress> &sizes,
        const QList<TovraDelivery> &open, TovraPhotoStore *photos = nullptr, QString orderId = {});

private:
    QCoro::Task<> _save();
    void _showDelivery();
    void _setFieldsEnabled(bool enabled);

    TovraGoodsRpc _rpc;
    QList<TovraSizeProgress> _sizes;
    QList<TovraDelivery> _open;
    QComboBox *_delivery;
    QWidget *_countersHost = nullptr;
    TovraPhotoStore *_photoStore;
    QString _orderId;
    QWidget *_photos = nullptr;
    TovraPieceCounters *_received = nullptr;
    TovraPieceCounters *_broken = nullptr;
    QLineEdit *_note;
    QPushButton *_saveButton;
    bool _sent = false; // a receipt went out: its values stay until it is confirmed
};

// Asks why an order is cancelled or closed; its result is the reason's text.
class TovraOrderReasonSheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraOrderReasonSheet(QWidget *owner, const QString &title, const QString &action);

private:
    QLineEdit *_reason;
};

// An order's goods: its sizes with the pieces sent, received, broken and remaining, the order's
// photos, each load with its receipt, its delivery note to print and the photos of both, and the
// order's history, newest last. The loads and the history are read when the sheet opens.
class TovraOrderGoodsSheet : public TovraSheet
{
    Q_OBJECT

public:
    struct Names
    {
        std::optional<QString> project;
        QString address;
        std::optional<QString> factory;
    };
    // `viewer` decides where the sheet offers to add photos (the bucket's policies decide anyway).
    TovraOrderGoodsSheet(QWidget *owner, TovraBackend &backend, TovraOrderRecord order,
        QList<TovraSizeProgress> sizes, Names names, TovraOrderViewer viewer = {});
    // Whether the loads and the history were read (or failed).
    bool loaded() const { return _loaded; }

private:
    QCoro::Task<> _load(TovraBackend &backend);

    TovraOrderRecord _order;
    QList<TovraSizeProgress> _sizes;
    Names _names;
    TovraOrderViewer _viewer;
    TovraBackend &_backend;
    TovraText *_status;
    bool _loaded = false;
};

// The loads of an order, read from the backend: for a receipt (those not received) and for
// the order's goods sheet (all, in their order).
QCoro::Task<QList<TovraDelivery>> tovraOrderDeliveries(TovraBackend &backend, QString orderId);
