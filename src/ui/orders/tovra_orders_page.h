#pragma once

#include "tovra_cloud/tovra_page.h"
#include "tovra_order_goods.h"
#include "tovra_sort.h"
#include "widgets/tovra_card_list.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class TovraListTools;
class TovraPageHeader;
class TovraText;

// The manufacturing orders of the workspace, one collapsible card each, newest first. A
// project supervisor or the owner starts a new order here; a factory supervisor or the owner
// accepts a pending order for a factory in scope, and the first acceptance wins on the server.
// The page only renders the workspace it is shown: a load, or a step that followed a colleague's
// order (then only the cards of the orders it names are composed again).
class TovraOrdersPage : public TovraPage
{
    Q_OBJECT

public:
    explicit TovraOrdersPage(TovraCloudHome &home);
    void showWorkspace(const TovraWorkspace &workspace) override;

    // The add button's action: the stored attempt of the account, if any, or a fresh order in
    // the order dialog. A second press while it runs does nothing.
    QCoro::Task<> _addOrder();
    // Accepts an order for a factory the account may act for; the order's buttons are disabled
    // until the answer is in.
    QCoro::Task<> _accept(QString orderId, QString factoryId);
    // The moves after acceptance, each offered only where the account may make it (the server
    // decides): the sizes cut, a load sent, a load received, the order cancelled or closed with
    // a reason; and the sheet of its loads and history.
    QCoro::Task<> _makeReady(QString orderId);
    QCoro::Task<> _deliver(QString orderId);
    QCoro::Task<> _receive(QString orderId);
    QCoro::Task<> _cancelOrClose(QString orderId, bool close);
    QCoro::Task<> _showGoods(QString orderId);
    // The order's history of changes, for the owner.
    void _showHistory(const QString &orderId);
    // Shows this order's card opened and in view, whatever stage or search narrowed the list.
    void openOrder(const QString &orderId);
    // Narrows the list to the orders of one stage; an empty stage shows them all.
    void _setStage(const QString &stage);
    QString stageShown() const { return _stage; }

    TovraCardList *orders() const { return _orders; }
    // The orders whose acceptance is being sent (their buttons are disabled), and whether the
    // add button's action runs.
    const QStringList &accepting() const { return _accepting; }
    bool openingOrder() const { return _openingOrder; }

private:
    void _setAccepting(const QString &orderId, bool inFlight);
    // Previews the order's cutting list, for the accepting factory and the project's supervisor.
    void _showCuttingList(const QString &orderId);
    // The orders in the order the user chose.
    void _showOrders(const TovraOrderRecords &orders);
    QList<TovraSortChoice<TovraOrderRecord>> _sorts() const;

    // What the cards read besides their own row and its lines. A change composes every card
    // again.
    struct Lookups
    {
        QHash<QString, QString> projectNames;
        QHash<QString, QString> projectAddresses;
        QHash<QString, QString> entityNames;
        QList<TovraFactoryChoice> factories; // the factories the account may accept for
        bool acceptor = false;
        bool noFactory = false;
        QStringList accepting;
        // Who prints a cutting list (tovraMayPrintCuttingList).
        TovraRoleSet roles;
        QStringList factoryIds;
        QStringList projectIds;
        QString userId;
        bool readsHistory = false; // the order's history of changes (the owner's)
        bool operator==(const Lookups &) const = default;
    };

    TovraCard _compose(const TovraOrderRecord &order) const;
    // The card's title and subtitle, as composed Arabic texts.
    std::pair<QString, QString> _headline(const TovraOrderRecord &order) const;
    QString _searchText(const TovraOrderRecord &order) const;
    std::optional<QString> _projectName(const QString &id) const;
    std::optional<QString> _entityName(const QString &id) const;
    const TovraOrderRecord *_order(const QString &id) const;
    TovraOrderViewer _viewer() const;
    // A move's call, its refusal in the user's words, then the order followed.
    QCoro::Task<> _move(QString orderId, QString procedure, QJsonObject parameters, QString success);

    TovraCardList *_orders;
    TovraPageHeader *_header;
    TovraListTools *_tools;
    TovraText *_empty;
    QComboBox *_stageChoice;
    QString _stage;
    Lookups _lookups;
    // Each order's lines, as their JSON text, and the version of the workspace's lines they are.
    QHash<QString, QByteArray> _lines;
    quint64 _linesVersion = 0;
    QStringList _accepting;
    bool _openingOrder = false;
};
