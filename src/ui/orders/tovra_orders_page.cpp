/*
 * Lists the manufacturing orders of the workspace as cards and runs the steps an account may take
 * on them: add, accept, make ready, deliver, receive, cancel and close. showWorkspace takes in
 * each new workspace, turns it into lookups and order lines, and redraws only the cards that can
 * have changed; _compose builds a card from that state, and a card's button comes back as an
 * action key that the constructor routes to its step. Steps are coroutines that change the order
 * on the server and have the shell bring the workspace up to date, while _accepting keeps an
 * order's buttons disabled during a request started here.
 */
#include "tovra_orders_page.h"

#include "history/tovra_history_view.h"
#include "orders/tovra_order_dialog.h"
#include "orders/tovra_order_goods_sheets.h"
#include "reports/tovra_report_sheet.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_directory.h"
#include "tovra_errors.h"
#include "tovra_history.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_journal.h"
#include "tovra_order_requests.h"
#include "tovra_photo_store.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_list_tools.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_page_header.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A missing or unreadable value becomes an empty string, so a card line can be put together
// without checks.
QString text(const QJsonValue &value)
{
    return tovraValueText(value).value_or(QString());
}

} // namespace

TovraOrdersPage::TovraOrdersPage(TovraCloudHome &home) : TovraPage(home)
{
    setObjectName(u"orders-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The model calls back into this page for each card, so _compose must work from members alone
    // and be repeatable at any time.
    auto *model = new TovraRecordsModel<TovraOrderRecord>(
        [this](const TovraOrderRecord &order, qsizetype) { return _compose(order); });
    _orders = new TovraCardList(model, this);
    _orders->setObjectName(u"orders-list"_s);
    tovraTranslatedAccessibleName(_orders, u"طلبات التصنيع أونلاين"_s);
    layout->addWidget(_orders);
    connect(
        _orders, &TovraCardList::actionTriggered, this, [this](const QString &orderId, const QString &key) {
            // The keys are the ones _compose puts on the buttons. Whatever matches no named step
            // is taken as the id of a factory to accept for, so a new kind of button needs its own
            // branch before the last one.
            if (key == u"cutting-list"_s)
                _showCuttingList(orderId);
            else if (key == u"ready"_s)
                _makeReady(orderId);
            else if (key == u"deliver"_s)
                _deliver(orderId);
            else if (key == u"receive"_s)
                _receive(orderId);
            else if (key == u"goods"_s)
                _showGoods(orderId);
            else if (key == u"history"_s)
                _showHistory(orderId);
            else if (key == u"cancel"_s || key == u"close"_s)
                _cancelOrClose(orderId, key == u"close"_s);
            else
                _accept(orderId, key);
        });
    // A card's sizes are composed only while it is open: with thousands of orders of many sizes
    // each, composing them all would cost more than everything else the list shows.
    // A closed order card shows its title and one line, never chips.
    _orders->rowsModel()->setUniformClosedCards(1, false);
    model->setSearchText([this](const TovraOrderRecord &order) { return _searchText(order); });
    // _compose looks at whether the card is open, so opening or closing one has to compose it
    // again to add or drop its details.
    connect(_orders->rowsModel(), &TovraRowsModel::openChanged, this,
        [this](const QString &id) { _orders->recompose(id); });

    auto *top = new QWidget;
    top->setObjectName(u"orders-top"_s);
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    _header = new TovraPageHeader(
        u"طلبات التصنيع أونلاين"_s, u"طلب تصنيع جديد"_s, [this] { _addOrder(); }, top);
    column->addWidget(_header);
    auto *note
        = new TovraText(u"الطلب يذهب للمصنعين. أول قبول يفوز؛ لا يمكن للمصنع الآخر قبول نفس الطلب."_s, top);
    note->setObjectName(u"orders-note"_s);
    note->setWordWrap(true);
    column->addWidget(note);
    QStringList sortLabels;
    // The labels are in the order of _sorts(), because the chosen position is later used as an
    // index into that same list.
    for (const TovraSortChoice<TovraOrderRecord> &sort : _sorts())
        sortLabels.append(sort.label);
    _tools = new TovraListTools(_orders, u"orders"_s, u"بحث في الطلبات"_s, u"عدد الطلبات"_s, sortLabels, top);
    column->addWidget(_tools);
    // The stage to narrow the list to, in the order orders pass them.
    _stageChoice = new QComboBox(top);
    _stageChoice->setObjectName(u"orders-stage"_s);
    // Fills the choice in the current language and can run again when that changes. The stages
    // keep their order, so the old position still names the same stage; an empty box reports -1,
    // which becomes 0, all stages. Signals are blocked because clearing and refilling would
    // otherwise look like the user picking a stage.
    const auto fillStages = [this] {
        const int chosen = qMax(0, _stageChoice->currentIndex());
        const QSignalBlocker quiet(_stageChoice);
        _stageChoice->clear();
        // The empty value stands for no narrowing, the same as an empty _stage.
        _stageChoice->addItem(tovraTranslate(this, u"كل المراحل"_s), QString());
        for (const TovraChoice &stage : tovraOrderStages())
            _stageChoice->addItem(tovraTranslate(this, stage.label), stage.value);
        _stageChoice->setCurrentIndex(chosen);
        _stageChoice->setAccessibleName(tovraTranslate(this, u"مرحلة الطلب"_s));
    };
    new TovraLocaleReader(_stageChoice, fillStages);
    fillStages();
    connect(_stageChoice, &QComboBox::currentIndexChanged, this,
        [this] { _setStage(_stageChoice->currentData().toString()); });
    _stageChoice->setMinimumContentsLength(14);
    _tools->addTool(_stageChoice);
    connect(_tools, &TovraListTools::sortChanged, this, [this] {
        // Written with this-> because the constructor's parameter home hides the method of that
        // name.
        _showOrders(this->home().workspace().orders);
        _orders->scrollToTop();
    });
    _empty = new TovraText(u"لا توجد طلبات تصنيع حتى الآن."_s, top);
    _empty->setObjectName(u"orders-empty"_s);
    _empty->setWordWrap(true);
    _empty->hide();
    column->addWidget(_empty);
    _orders->setLeading(top);
}

void TovraOrdersPage::showWorkspace(const TovraWorkspace &workspace)
{
    // The order of the steps below matters: the lookups are compared with the previous ones before
    // they replace them, and both lookups and lines are in place before any card is composed
    // again.
    const TovraRoleSet &roles = workspace.roles;
    _header->setAddVisible(TovraRoles::mayAddOrders(roles));

    Lookups lookups;
    // The first row of an id names it; an account that reads no projects has those of its
    // orders named apart.
    for (const TovraProjectRecords *projects : { &workspace.projects, &workspace.orderProjects }) {
        for (const TovraProjectRecord &project : *projects) {
            // The workspace's own projects come first in the loop, so they win over the projects
            // known only through orders.
            if (lookups.projectNames.contains(project.id))
                continue;
            lookups.projectNames.insert(project.id, project.name);
            lookups.projectAddresses.insert(project.id, project.address);
        }
    }
    for (const TovraEntityRecord &entity : workspace.entities) {
        if (!lookups.entityNames.contains(entity.id))
            lookups.entityNames.insert(entity.id, entity.name);
    }
    lookups.factories = tovraAcceptingFactories(roles, workspace.factoryIds, workspace.entities);
    lookups.acceptor = TovraRoles::mayAcceptOrders(roles);
    lookups.noFactory = TovraRoles::factorySupervisorWithoutFactory(roles, workspace.factoryIds);
    // Requests still running are carried over, so a workspace that arrives meanwhile does not
    // enable their buttons again.
    lookups.accepting = _accepting;
    lookups.roles = roles;
    lookups.factoryIds = workspace.factoryIds;
    lookups.projectIds = workspace.projectIds;
    lookups.userId = home().userId();
    lookups.readsHistory = TovraRoles::mayReadHistory(roles, TovraOrderRecord::table.toString());

    _empty->setVisible(workspace.orders.isEmpty());
    _tools->setVisible(!workspace.orders.isEmpty());
    _stageChoice->setVisible(!workspace.orders.isEmpty());
    // Any difference in roles, names, factories or ids can show on every card, so it leads to
    // composing them all.
    bool recompose = !(lookups == _lookups);
    _lookups = std::move(lookups);
    // A step that started from the lines shown changed only the lines of the orders it names;
    // lines of any other making may differ anywhere.
    QStringList linesChanged;
    // Version 0 never counts as unchanged. Example: the page holds version 7 and the workspace
    // brings 8, stepped from 7 and naming one order, so one card is enough; had it stepped from 6,
    // the page would have missed a change and all cards are composed again.
    if (workspace.orderLinesVersion == 0 || workspace.orderLinesVersion != _linesVersion) {
        if (_linesVersion != 0 && workspace.orderLinesSteppedFrom == _linesVersion)
            linesChanged = workspace.orderLinesStepped;
        else
            recompose = true;
    }
    _lines = workspace.orderLines;
    _linesVersion = workspace.orderLinesVersion;
    // Before the new orders are in place: an order the step put in has no card to forget yet.
    if (!recompose) {
        for (const QString &id : std::as_const(linesChanged))
            _orders->recompose(id);
    }
    _showOrders(workspace.orders);
    // After the records are set, so that the cards are composed from the new orders.
    if (recompose)
        _orders->recompose();
}

QList<TovraSortChoice<TovraOrderRecord>> TovraOrdersPage::_sorts() const
{
    // The load gives the newest order first.
    return {
        { u"الأحدث"_s, TovraSortKind::Loaded, {} },
        { u"رقم الطلب"_s, TovraSortKind::Number, &TovraOrderRecord::orderNo },
        { u"المشروع"_s, TovraSortKind::Text,
            [this](const TovraOrderRecord &order) {
                // A project without a known name sorts as an empty text.
                return _projectName(order.projectId).value_or(QString());
            } },
    };
}

// Applies the stage and then the sort, and hands the result to the list. It works from the full
// set of orders each time, so widening the stage brings back what was left out before.
void TovraOrdersPage::_showOrders(const TovraOrderRecords &orders)
{
    if (_stage.isEmpty()) {
        // value() gives a default choice instead of failing when the position lies outside the
        // list.
        _orders->setRecords(tovraSorted(orders, _sorts().value(_tools->sortChoice())));
        return;
    }
    TovraOrderRecords shown;
    for (const TovraOrderRecord &order : orders) {
        if (tovraOrderStage(order) == _stage)
            shown.append(order);
    }
    _orders->setRecords(tovraSorted(shown, _sorts().value(_tools->sortChoice())));
}

void TovraOrdersPage::openOrder(const QString &orderId)
{
    // The stage and the search are cleared first, because either could be hiding the order that is
    // to be opened.
    _setStage(QString());
    if (!_tools->search()->text().isEmpty())
        _tools->search()->clear();
    const int row = _orders->rowsModel()->rowOfId(orderId);
    if (row < 0)
        return; // not (or no longer) the account's to see
    // Opened before scrolling, since the open card is taller and the position is worked out for
    // its final size.
    _orders->setOpen(orderId, true);
    // The view shows the filtered rows, so the row of the full model has to be translated before
    // it can be selected or scrolled to.
    const QModelIndex shown = _orders->filter()->mapFromSource(_orders->rowsModel()->index(row));
    _orders->setCurrentIndex(shown);
    _orders->scrollTo(shown, QAbstractItemView::PositionAtCenter);
}

void TovraOrdersPage::_setStage(const QString &stage)
{
    // Choosing the current stage again does nothing, so the list keeps its scroll position.
    if (stage == _stage)
        return;
    _stage = stage;
    // When openOrder changes the stage, the box has to follow; when the box itself made the
    // change, the index already matches. Signals are blocked so that moving it does not call back
    // here.
    const int index = _stageChoice->findData(stage);
    if (index >= 0 && index != _stageChoice->currentIndex()) {
        const QSignalBlocker quiet(_stageChoice);
        _stageChoice->setCurrentIndex(index);
    }
    _showOrders(home().workspace().orders);
    _orders->scrollToTop();
}

// The pointer leads into the workspace's own list and is good only until that list is replaced.
// Use it before a co_await, or look the order up again afterwards as _receive does. It is null
// when the order is no longer in the workspace.
const TovraOrderRecord *TovraOrdersPage::_order(const QString &id) const
{
    for (const TovraOrderRecord &candidate : home().workspace().orders) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

// Built from the same lookups as the cards, so a sheet opened from a card judges the account's
// rights as the card did.
TovraOrderViewer TovraOrdersPage::_viewer() const
{
    return { _lookups.roles, _lookups.userId, _lookups.factoryIds, _lookups.projectIds };
}

void TovraOrdersPage::_setAccepting(const QString &orderId, bool inFlight)
{
    // Returns when nothing would change, so an order's id is in the list at most once. The list
    // serves every step that goes through _accept or _move, not acceptance alone.
    if (inFlight == _accepting.contains(orderId))
        return;
    if (inFlight)
        _accepting.append(orderId);
    else
        _accepting.removeAll(orderId);
    // The lookups hold a copy that _compose reads. Keeping both equal also stops the next
    // showWorkspace from seeing a difference and composing every card.
    _lookups.accepting = _accepting;
    // Only this order's buttons change.
    _orders->recompose(orderId);
}

std::optional<QString> TovraOrdersPage::_projectName(const QString &id) const
{
    // An unknown id gives no value, which differs from a known project with an empty name; the
    // callers choose what to show instead.
    const auto found = _lookups.projectNames.constFind(id);
    return found == _lookups.projectNames.cend() ? std::nullopt : std::optional(found.value());
}

std::optional<QString> TovraOrdersPage::_entityName(const QString &id) const
{
    const auto found = _lookups.entityNames.constFind(id);
    return found == _lookups.entityNames.cend() ? std::nullopt : std::optional(found.value());
}

// Composes one card from the order, the lookups and the stored lines: title and subtitle always,
// details only while it is open, then the buttons the account may use. It changes no state, and
// _setAccepting or showWorkspace must update the members first and ask for the card afterwards.
TovraCard TovraOrdersPage::_compose(const TovraOrderRecord &order) const
{
    // Every text is composed from Arabic pieces and data, so it is translated as far as the
    // fragment rules reach ("طلب #" becomes "Order #"; names and numbers stay as stored).
    TovraCard card;
    const QString &id = order.id;
    const auto [title, subtitle] = _headline(order);
    card.title = TovraCardText::arabic(title);
    card.subtitle = { TovraCardText::arabic(subtitle) };

    const QByteArray lines = _lines.value(id);
    const QString stage = tovraOrderStage(order);
    // Past waiting for a factory and not cancelled; only then do the progress lines and the goods
    // button make sense.
    const bool underWay = !order.pending() && stage != u"cancelled"_s;
    if (_orders->isOpen(id)) {
        // Where the stone goes, before what is cut.
        const QString address = _lookups.projectAddresses.value(order.projectId).trimmed();
        if (!address.isEmpty())
            card.details.append(TovraCardText::arabic(u"العنوان: "_s + tovraIsolated(address)));
        const auto [list, reals] = tovraOrderLines(lines);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QJsonObject line = list.at(i).toObject();
            // One byte of flags goes with each line, with separate bits for length, width and
            // quantity. A line beyond the end of the flags gets 0, so none of its bits is set.
            const quint8 real = i < reals.size() ? quint8(reals.at(i)) : 0;
            // The stone and the finish each read whole in English; one the program does not know
            // stays as stored.
            card.details.append(TovraCardText::arabic(tovraIsolated(text(line.value(u"stone"_s))) + u" • "_s
                + tovraIsolated(text(line.value(u"finish"_s)))));
            card.details.append(TovraCardText::arabic(
                tovraOrderLineNumber(line.value(u"length_cm"_s), real & TovraLengthReal) + u" × "_s
                + tovraOrderLineNumber(line.value(u"width_cm"_s), real & TovraWidthReal) + u" سم • "_s
                + tovraOrderLineNumber(line.value(u"qty"_s), real & TovraQtyReal) + u" قطعة"_s));
        }
        if (underWay) {
            // What each size has seen of the way to the site, once a load left, and what remains.
            const QList<TovraSizeProgress> sizes = tovraOrderProgress(order, lines);
            for (qsizetype i = 0; i < sizes.size(); ++i) {
                const TovraSizeProgress &size = sizes.at(i);
                // Sizes of which nothing was sent are skipped but keep their number: if only the
                // first and third went out, the card names 1 and 3. The remaining total below
                // still counts all sizes.
                if (size.sent == 0)
                    continue;
                const auto value = [](qint64 number) { return tovraIsolated(QString::number(number)); };
                card.details.append(TovraCardText::arabic(u"المقاس "_s + value(i + 1) + u": أُرسل "_s
                    + value(size.sent) + u" • سليم "_s + value(size.received) + u" • مكسور "_s
                    + value(size.broken) + u" • متبقٍ "_s + value(size.remaining())));
            }
            const TovraGoodsTotal remaining = tovraGoodsTotal(sizes, tovraRemainingPieces(sizes));
            card.details.append(TovraCardText::arabic(u"المتبقي للتسليم: "_s + tovraIsolated(remaining.pieces)
                + u" قطعة • "_s + tovraIsolated(remaining.area) + u" م²"_s));
        }
        // Outside the underway branch, so a cancelled order shows its reason as well.
        if (!order.stageReason.isEmpty())
            card.details.append(TovraCardText::arabic(u"السبب: "_s + tovraIsolated(order.stageReason)));
    } else if (tovraHasOrderLines(lines)) {
        // A closed card draws no detail line; one empty entry only marks it as one that opens.
        card.details = { TovraCardText::data(QString()) };
    }

    if (tovraMayPrintCuttingList(_lookups.roles, _lookups.factoryIds, _lookups.projectIds, order))
        card.actions.append({ u"cutting-list"_s, u"order-cutting-list"_s, u"قائمة القص"_s });
    // The same buttons whether the card is open or not; the sizes are read only for a load or a
    // receipt the account could record.
    const TovraOrderViewer viewer = _viewer();
    // While a request for this order runs, the buttons that change it are disabled; the cutting
    // list, the goods and the history do not depend on it.
    const bool inFlight = _lookups.accepting.contains(id);
    if (tovraMayMakeReady(viewer, order))
        card.actions.append({ u"ready"_s, u"order-ready"_s, u"جاهز للشحن"_s, !inFlight });
    // Asked first with one made-up size that has something to send or to receive, so the answer
    // turns on the account and the order alone. Only if that is a yes are the stored lines worked
    // through and the question repeated with the real sizes.
    const bool sends = tovraMayDeliver(viewer, order, { TovraSizeProgress{ {}, 1 } });
    const bool receives = tovraMayReceive(viewer, order, { TovraSizeProgress{ {}, 0, 0, 0, 0, 1 } });
    if (sends || receives) {
        const QList<TovraSizeProgress> sizes = tovraOrderProgress(order, lines);
        if (sends && tovraMayDeliver(viewer, order, sizes))
            card.actions.append({ u"deliver"_s, u"order-deliver"_s, u"تسجيل شحنة"_s, !inFlight });
        if (receives && tovraMayReceive(viewer, order, sizes))
            card.actions.append({ u"receive"_s, u"order-receive"_s, u"استلام شحنة"_s, !inFlight });
    }
    if (underWay && tovraMayReadGoods(viewer, order))
        card.actions.append({ u"goods"_s, u"order-goods"_s, u"الشحنات والسجل"_s });
    if (tovraMayCancel(viewer, order))
        card.actions.append({ u"cancel"_s, u"order-cancel"_s, u"إلغاء الطلب"_s, !inFlight });
    if (tovraMayClose(viewer, order))
        card.actions.append({ u"close"_s, u"order-close"_s, u"إغلاق الطلب"_s, !inFlight });
    if (_lookups.readsHistory)
        card.actions.append({ u"history"_s, u"order-history"_s, u"سجل التغييرات"_s });
    // One button for each factory the account may accept for. The factory's id is the action key,
    // which the constructor's last branch passes to _accept.
    if (order.pending() && _lookups.acceptor) {
        for (const TovraFactoryChoice &factory : _lookups.factories)
            card.actions.append({ factory.id, u"accept-"_s + factory.id,
                u"قبول: "_s + tovraIsolated(factory.name), !inFlight });
        if (_lookups.noFactory)
            card.note
                = TovraCardText::arabic(u"لم يُربط حسابك بمصنع. اطلب من المالك مراجعة بيانات المنشأة."_s);
    }
    return card;
}

std::pair<QString, QString> TovraOrdersPage::_headline(const TovraOrderRecord &order) const
{
    // Names are data, set apart from the words around them; the texts that stand in for a
    // missing name are the program's own and are translated. The priority's label, set apart
    // too, reads whole in English; a priority the program does not know shows as stored.
    const std::optional<QString> projectName = _projectName(order.projectId);
    const QString project = projectName ? tovraIsolated(*projectName) : u"مشروع غير متاح"_s;
    const QString priority = tovraIsolated(tovraChoiceLabel(tovraOrderPriorities(), order.priority));
    const std::optional<QString> factory = _entityName(order.factoryEntityId);
    const QString stage = tovraOrderStage(order);
    const QString stageLabel = tovraIsolated(tovraChoiceLabel(tovraOrderStages(), stage));
    // Three cases: still waiting for a factory; stored as pending but no longer counted so, which
    // shows the stage and names no factory; and accepted, which names the factory or says that it
    // is not set.
    QString subtitle;
    if (order.pending())
        subtitle = u"بانتظار قبول مصنع • "_s + priority;
    else if (order.status == u"pending"_s)
        subtitle = stageLabel + u" • "_s + priority;
    else
        subtitle = u"قبله "_s + (factory ? tovraIsolated(*factory) : u"لم يحدد"_s) + u" • "_s + stageLabel
            + u" • "_s + priority;
    return { u"طلب #"_s + order.orderNo + u" • "_s + project, subtitle };
}

void TovraOrdersPage::_showCuttingList(const QString &orderId)
{
    // The order may have left the workspace since the card was drawn; then nothing opens.
    if (const TovraOrderRecord *order = _order(orderId))
        tovraShowReport(this,
            tovraCuttingListOf(*order, _lines.value(orderId), _projectName(order->projectId),
                _entityName(order->factoryEntityId)));
}

QString TovraOrdersPage::_searchText(const TovraOrderRecord &order) const
{
    // What the card shows can be searched, and so can the stored status, stage and priority codes,
    // which stay the same in every language.
    const auto [title, subtitle] = _headline(order);
    return title + u' ' + subtitle + u' ' + order.status + u' ' + tovraOrderStage(order) + u' '
        + order.priority;
}

QCoro::Task<> TovraOrdersPage::_addOrder()
{
    TovraCloudHome &shell = home();
    // A second press while the journal loads or the dialog is open is ignored, so no two dialogs
    // work on the same stored attempt.
    if (_openingOrder)
        co_return;
    _openingOrder = true;
    // Cleared when the action ends, on every path; the page may be gone by then.
    const auto opened = qScopeGuard([page = QPointer<TovraOrdersPage>(this)] {
        if (page)
            page->_openingOrder = false;
    });

    const std::optional<TovraSession> &session = shell.backend().currentSession();
    TovraOrderStorage *storage = shell.inputs().orderStorage;
    if (!session || !storage) {
        tovraMessage(this, u"تعذر فتح الطلب المحفوظ. أعد التحقق ولا تحذف بيانات المحاولة."_s);
        co_return;
    }
    // Copied now, because the session is only a reference and may have changed after the first
    // co_await.
    const QString userId = session->userId();
    // A journal per action; the dialog's submit keeps it alive for as long as a send runs.
    auto journal = std::make_shared<TovraOrderJournal>(userId, *storage,
        tovraOrderJournalInsert(shell.backend(), userId), tovraOrderJournalFetch(shell.backend(), userId));
    const auto loaded = co_await tovraAwait(this, journal->load());
    if (!loaded)
        co_return;
    if (loaded.failed()) {
        // Above all an unreadable stored attempt: it stays as it is, for the user to report.
        tovraMessage(this, u"تعذر فتح الطلب المحفوظ. أعد التحقق ولا تحذف بيانات المحاولة."_s);
        co_return;
    }
    // The journal is loaded before the dialog is built because a stored attempt has to be offered
    // first.
    const std::optional<TovraOrderDraft> draft = *loaded.value;
    // Only projects the server lets this account order for: the owner's are all, a project
    // supervisor's those granted to it.
    const TovraProjectRecords projects = tovraOrderableProjects(
        shell.workspace().roles, shell.workspace().projectIds, shell.workspace().projects);
    // With a stored attempt the dialog opens even without projects, so that the attempt can still
    // be sent or discarded.
    if (projects.isEmpty() && !draft) {
        tovraMessage(this, u"سجّل مشروعًا أولًا"_s);
        co_return;
    }

    auto *dialog = new TovraOrderDialog(
        this, projects,
        [journal](QString projectId, QString priority, QList<TovraOrderLine> lines) {
            return journal->submit(std::move(projectId), std::move(priority), std::move(lines));
        },
        draft, [journal] { return journal->discard(); });
    const auto result = co_await tovraAwait(this, dialog->open());
    // Closing the dialog without a confirmed order gives false and ends here, with no message and
    // no reading.
    if (!result || result.failed() || !result.value->toBool())
        co_return;
    tovraMessage(this, u"تم تأكيد طلب التصنيع أونلاين"_s);
    // The new order, read by its id; an attempt confirmed otherwise (discarded, found sent) is
    // read with everything else.
    if (const QString sent = journal->confirmed(); !sent.isEmpty())
        co_await tovraAwait(this, shell.follower().followOrder(sent, true));
    else
        co_await tovraAwait(this, shell.follower().refresh(true));
}

QCoro::Task<> TovraOrdersPage::_accept(QString orderId, QString factoryId)
{
    TovraCloudHome &shell = home();
    if (_accepting.contains(orderId))
        co_return;
    // Checked again against the current workspace: the card may have been drawn before the
    // account's factories changed, and an action key that matches no step also arrives here as a
    // factory id.
    const QList<TovraFactoryChoice> factories = tovraAcceptingFactories(
        shell.workspace().roles, shell.workspace().factoryIds, shell.workspace().entities);
    const bool mayAct = std::any_of(factories.cbegin(), factories.cend(),
        [&](const TovraFactoryChoice &factory) { return factory.id == factoryId; });
    if (!mayAct)
        co_return;

    // Shown at once: every button of this order is disabled.
    _setAccepting(orderId, true);
    // Made before the co_await: GCC 12 destroys the captures of a lambda written inside a
    // co_await expression twice.
    std::function<QCoro::Task<>()> accept = [backend = &shell.backend(), orderId, factoryId] {
        return tovraAcceptOrder(*backend, orderId, factoryId);
    };
    const auto accepted = co_await tovraAwait(
        this, shell.perform(std::move(accept), u"تم قبول الطلب للمصنع المحدد"_s, orderId));
    if (!accepted)
        co_return;
    // Reached after a failure as well as a success, so the buttons come back either way. Only an
    // empty result, handled above, skips it.
    _setAccepting(orderId, false);
}

// The common path of making ready, cancelling and closing: mark the order, call the server
// procedure through the shell, and unmark it. The parameters are taken by value because they must
// outlive the caller's locals across the wait.
QCoro::Task<> TovraOrdersPage::_move(
    QString orderId, QString procedure, QJsonObject parameters, QString success)
{
    TovraCloudHome &shell = home();
    if (_accepting.contains(orderId))
        co_return;
    _setAccepting(orderId, true);
    // Made before the co_await: GCC 12 destroys the captures of a lambda written inside a
    // co_await expression twice.
    std::function<QCoro::Task<>()> move
        = [backend = &shell.backend(), procedure, parameters]() -> QCoro::Task<> {
        // A refusal with a known text is replaced by an error the user can read; any other is
        // rethrown unchanged. The lambda is itself a coroutine that reads its captures from the
        // closure, so the std::function has to live until they have been read.
        try {
            co_await backend->rpc(procedure, parameters);
        } catch (const DatabaseError &refused) {
            if (const std::optional<QString> text = tovraGoodsRefusalText(refused.message()))
                throw TovraError(*text);
            throw;
        }
    };
    const auto moved = co_await tovraAwait(this, shell.perform(std::move(move), success, orderId));
    if (!moved)
        co_return;
    _setAccepting(orderId, false);
}

QCoro::Task<> TovraOrdersPage::_makeReady(QString orderId)
{
    QJsonObject parameters;
    // The name has to match the argument of the server procedure, as with the parameters of
    // cancelling and closing.
    parameters.insert(u"p_order"_s, orderId);
    co_await _move(orderId, u"tovra_order_ready"_s, std::move(parameters), u"الطلب جاهز للشحن"_s);
}

QCoro::Task<> TovraOrdersPage::_cancelOrClose(QString orderId, bool close)
{
    // Both steps differ only in their words and in the procedure called; the sheet asks for a
    // reason first.
    auto *sheet = new TovraOrderReasonSheet(
        this, close ? u"إغلاق الطلب"_s : u"إلغاء الطلب"_s, close ? u"إغلاق الطلب"_s : u"إلغاء الطلب"_s);
    const auto reason = co_await tovraAwait(this, sheet->open());
    // An invalid value means the sheet was closed without giving a reason, so nothing is sent.
    if (!reason || reason.failed() || !reason.value->isValid())
        co_return;
    QJsonObject parameters;
    parameters.insert(u"p_order"_s, orderId);
    parameters.insert(u"p_reason"_s, reason.value->toString());
    QString procedure = close ? u"tovra_close_order"_s : u"tovra_cancel_order"_s;
    QString success = close ? u"أُغلق الطلب"_s : u"أُلغي الطلب"_s;
    co_await _move(orderId, std::move(procedure), std::move(parameters), std::move(success));
}

QCoro::Task<> TovraOrdersPage::_deliver(QString orderId)
{
    TovraCloudHome &shell = home();
    // Used only until the sheet is built, before the wait, since a new workspace may replace the
    // records while the sheet is open.
    const TovraOrderRecord *order = _order(orderId);
    if (!order)
        co_return;
    // The sheet sends the request itself through this function, so the step does not pass through
    // _move. The progress is worked out from the lines held at the moment of opening.
    auto *sheet = new TovraDeliverySheet(
        this,
        [backend = &shell.backend()](QString procedure, QJsonObject parameters) {
            return backend->rpc(std::move(procedure), std::move(parameters));
        },
        *order, tovraOrderProgress(*order, _lines.value(orderId)));
    const auto sent = co_await tovraAwait(this, sheet->open());
    if (!sent || sent.failed() || !sent.value->isValid())
        co_return;
    tovraMessage(this, u"سُجّلت الشحنة"_s);
    // Read again on its own, so the card shows the new load without loading every order.
    co_await tovraAwait(this, shell.follower().followOrder(orderId, false));
}

QCoro::Task<> TovraOrdersPage::_receive(QString orderId)
{
    TovraCloudHome &shell = home();
    // The loads are fetched at the moment of use and not taken from the card.
    const auto deliveries = co_await tovraAwait(this, tovraOrderDeliveries(shell.backend(), orderId));
    if (!deliveries)
        co_return;
    // Looked up only now, because the workspace may have been replaced during the wait and an
    // earlier pointer would no longer be valid.
    const TovraOrderRecord *order = _order(orderId);
    if (!order)
        co_return;
    if (deliveries.failed()) {
        tovraMessage(this, u"تعذر تحميل الشحنات: "_s + tovraIsolated(deliveries.failureText));
        co_return;
    }
    // Only loads not yet received can be chosen: of three loads with two received, the sheet gets
    // one. With none left there is a message and no sheet.
    QList<TovraDelivery> open;
    for (const TovraDelivery &delivery : *deliveries.value) {
        if (!delivery.received)
            open.append(delivery);
    }
    if (open.isEmpty()) {
        tovraMessage(this, u"لا توجد شحنة بانتظار الاستلام."_s);
        co_return;
    }
    auto *sheet = new TovraReceiptSheet(
        this,
        [backend = &shell.backend()](QString procedure, QJsonObject parameters) {
            return backend->rpc(std::move(procedure), std::move(parameters));
        },
        tovraOrderProgress(*order, _lines.value(orderId)), open, &TovraPhotoStore::of(shell.backend()),
        orderId);
    const auto received = co_await tovraAwait(this, sheet->open());
    if (!received || received.failed() || !received.value->isValid())
        co_return;
    tovraMessage(this, u"سُجّل الاستلام"_s);
    co_await tovraAwait(this, shell.follower().followOrder(orderId, false));
}

void TovraOrdersPage::_showHistory(const QString &orderId)
{
    const TovraOrderRecord *order = _order(orderId);
    // The right to read the history is asked again here and not taken from the fact that a button
    // was shown.
    if (!order || !_lookups.readsHistory)
        return;
    (new TovraHistorySheet(
         home(), this, TovraOrderRecord::table.toString(), orderId, _headline(*order).first))
        ->open();
}

QCoro::Task<> TovraOrdersPage::_showGoods(QString orderId)
{
    const TovraOrderRecord *order = _order(orderId);
    if (!order)
        co_return;
    // Everything the sheet needs is handed over before the wait, and its result is not used, so
    // the order is not read again afterwards.
    auto *sheet = new TovraOrderGoodsSheet(this, home().backend(), *order,
        tovraOrderProgress(*order, _lines.value(orderId)),
        { _projectName(order->projectId), _lookups.projectAddresses.value(order->projectId),
            _entityName(order->factoryEntityId) },
        _viewer());
    co_await tovraAwait(this, sheet->open());
}
