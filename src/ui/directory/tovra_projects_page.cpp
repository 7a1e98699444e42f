/*
 * Lists projects as cards with their orders, filters them by status and opens the dialogs that add
 * or edit a project or manage its staff. showWorkspace() takes copies of the records, groups the
 * orders by project and works out the account's rights; showList() then passes the filtered
 * projects to the base page, whose model calls back into the card lambda. That lambda also reads
 * the orders, the rights and the open state, none of which belong to a project record, so a change
 * in one of them has to ask for the cards to be recomposed. The dialog serves adding and editing,
 * and its status field exists only for editing.
 */
#include "tovra_projects_page.h"

#include "directory/tovra_project_staff_sheet.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_history.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_goods.h"
#include "widgets/tovra_page_header.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

TovraCard projectCard(const TovraProjectRecord &project, bool mayEdit, bool mayAssign, bool history)
{
    TovraCard card;
    card.title = tovraTitle(project.name);
    QStringList line{ project.code, project.address };
    // Empty parts are removed before joining, so a project without an address shows its code alone
    // with no stray separator.
    line.removeAll(QString());
    card.subtitle = { tovraJoinedLine(line) };
    if (!project.status.isEmpty())
        card.chips = { TovraCardText::arabic(tovraChoiceLabel(tovraProjectStatuses(), project.status)) };
    // The status is not part of the searched text; it is narrowed by the page's own filter.
    card.searchText = QStringList{ project.name, project.code, project.address }.join(u' ');
    // The keys of these actions are what the page's actionTriggered handler compares, so "staff"
    // must stay the same in both places.
    if (mayAssign)
        card.actions.append({ u"staff"_s, u"projects-staff"_s, u"العاملون في الموقع"_s });
    if (mayEdit)
        card.actions.append(tovraEditAction(u"projects"_s));
    if (history)
        card.actions.append(tovraHistoryAction(u"projects"_s));
    return card;
}

// The load gives the newest project first.
const QList<TovraSortChoice<TovraProjectRecord>> &projectSorts()
{
    // The list is built once and returned by reference. The first choice names no field, because
    // it keeps the order in which the records were handed over.
    static const QList<TovraSortChoice<TovraProjectRecord>> sorts{
        { u"الأحدث"_s, TovraSortKind::Loaded, {} },
        { u"الاسم"_s, TovraSortKind::Text, &TovraProjectRecord::name },
        { u"الكود"_s, TovraSortKind::Text, &TovraProjectRecord::code },
    };
    return sorts;
}

} // namespace

TovraProjectDialog::TovraProjectDialog(TovraCloudHome &home, QWidget *owner,
    const TovraCustomerRecords &customers, const TovraProjectRecord *edited)
    : TovraDirectorySheet(
        home, owner, edited ? u"تعديل مشروع"_s : u"إضافة مشروع"_s, u"tovra_projects"_s, u"id"_s, u"project"_s)
{
    _name = addField(u"project-name"_s, u"اسم المشروع *"_s);
    _address = addField(u"project-address"_s, u"الموقع / العنوان"_s);
    _customer = addChoice(u"project-customer"_s, u"العميل المسجل (اختياري)"_s);
    // The first item is "no customer", so a choice made by mistake can be taken back.
    _customer->addItem(u"—"_s);
    // Customer names are data: shown as stored, never translated.
    for (const TovraCustomerRecord &customer : customers)
        _customer->addItem(customer.name, customer.id);
    _customer->setCurrentIndex(0);
    // Without `edited` the dialog ends here and _status stays null, so _show() and editArguments()
    // may run only on a dialog opened for editing.
    if (!edited)
        return;
    _status = addChoice(u"project-status"_s, u"حالة المشروع"_s);
    setChoices(_status, tovraProjectStatuses());
    _show(*edited);
}

// Used for the record the dialog opens with and again for a row given to showRow(). Fields, id and
// updatedAt are set together, so the values on screen and the stamp passed to setEdited() belong
// to the same row.
void TovraProjectDialog::_show(const TovraProjectRecord &project)
{
    _name->setText(project.name);
    _address->setText(project.address);
    _customer->setCurrentIndex(
        project.customerId.isEmpty() ? 0 : std::max(0, _customer->findData(project.customerId)));
    _status->setCurrentIndex(std::max(0, _status->findData(project.status)));
    setEdited(u"tovra_update_project"_s, project.id, project.updatedAt);
}

void TovraProjectDialog::showRow(const QJsonObject &row)
{
    _show(TovraProjectRecord::fromRow(row));
}

QJsonObject TovraProjectDialog::editArguments() const
{
    // The key and user id are left empty because an edit names only the name, address and
    // customer. The status is added separately, since input() does not carry it.
    QJsonObject arguments = tovraEditArguments(
        tovraProjectPayload(input(), {}, {}), { u"name"_s, u"address"_s, u"customer_id"_s });
    arguments.insert(u"p_status"_s, _status->currentData().toString());
    return arguments;
}

TovraProjectInput TovraProjectDialog::input() const
{
    TovraProjectInput input;
    input.name = _name->text();
    input.address = _address->text();
    // Index 0 is the dash for no customer and -1 means no selection; both leave customerId as it
    // was constructed.
    if (_customer->currentIndex() > 0)
        input.customerId = _customer->currentData().toString();
    return input;
}

QString TovraProjectDialog::newKey() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TovraJson TovraProjectDialog::payload(const QString &key) const
{
    return tovraProjectPayload(input(), key, home().userId());
}

TovraProjectsPage::TovraProjectsPage(TovraCloudHome &home)
    : TovraDirectoryPage(home, u"projects"_s, u"المشاريع"_s, u"إضافة مشروع"_s,
        u"لا توجد مشاريع معتمدة لحسابك."_s,
        new TovraRecordsModel<TovraProjectRecord>([this](const TovraProjectRecord &project, qsizetype) {
            // The lambda is handed to the base constructor before this class's members are
            // initialised, so it may run only after they are. It reads them at each call, which
            // lets a recompose pick up new orders and rights.
            TovraCard card = projectCard(project, _mayEdit, _mayAssign, historyShown());
            // A project's orders are composed only while its card is open; a closed card with
            // orders only marks that it opens.
            if (_orders.contains(project.id))
                card.details = cards()->isOpen(project.id)
                    ? _orderLines(project.id)
                    : QList<TovraCardText>{ TovraCardText::data(QString()) };
            return card;
        }))
{
    TovraListTools *tools
        = addListTools(u"بحث باسم المشروع أو كوده أو عنوانه"_s, u"عدد المشاريع"_s, projectSorts());
    _statusFilter = new QComboBox;
    _statusFilter->setObjectName(u"projects-status"_s);
    _statusFilter->setMinimumContentsLength(12);
    tovraTranslatedAccessibleName(_statusFilter, u"حالة المشروع"_s);
    // The first choice has an empty value, which showList() reads as no filter.
    QList<TovraChoice> filters{ { QString(), u"كل الحالات"_s } };
    filters.append(tovraProjectStatuses());
    TovraDirectorySheet::setChoices(_statusFilter, filters);
    tools->addTool(_statusFilter);
    // Connected after the choices are filled in, so filling the box does not call showList()
    // during construction.
    connect(_statusFilter, &QComboBox::currentIndexChanged, this, [this] { showList(); });
    connect(cards(), &TovraCardList::actionTriggered, this, [this](const QString &id, const QString &key) {
        if (key == u"staff"_s)
            _openStaff(id);
        // The record is looked up when the action fires, so a project that has since left the list
        // opens no history.
        const TovraProjectRecord *project = tovraRecordOf(_projects, id);
        if (key == u"history"_s && project)
            openHistory(QString(TovraProjectRecord::table), id, project->name);
    });
    // A card's order lines depend on whether it is open, so opening or closing it recomposes that
    // one card.
    connect(cards()->rowsModel(), &TovraRowsModel::openChanged, this,
        [this](const QString &id) { cards()->recompose(id); });
}

QList<TovraCardText> TovraProjectsPage::_orderLines(const QString &projectId) const
{
    QList<TovraCardText> lines;
    for (const TovraOrderRecord &order : _orders.value(projectId)) {
        const QString stage = tovraOrderStage(order);
        QString line = u"طلب #"_s + order.orderNo + u" • "_s
            + tovraIsolated(tovraChoiceLabel(tovraOrderStages(), stage));
        // What remains to deliver is worked out only for orders that are neither pending nor
        // cancelled; the others show just their number and stage.
        if (!order.pending() && stage != u"cancelled"_s) {
            const QList<TovraSizeProgress> sizes = tovraOrderProgress(order, _lines.value(order.id));
            const TovraGoodsTotal remaining = tovraGoodsTotal(sizes, tovraRemainingPieces(sizes));
            line += u" • المتبقي للتسليم: "_s + tovraIsolated(remaining.pieces) + u" قطعة • "_s
                + tovraIsolated(remaining.area) + u" م²"_s;
        }
        lines.append(TovraCardText::arabic(line));
    }
    return lines;
}

void TovraProjectsPage::showWorkspace(const TovraWorkspace &workspace)
{
    // Before the cards are composed, so they are composed once.
    setHistoryShown(TovraRoles::mayReadHistory(workspace.roles, TovraProjectRecord::table));
    const bool mayEdit = TovraRoles::accountsAdmin(workspace.roles);
    header()->setAddVisible(mayEdit);
    _customers = workspace.customers;
    _projects = workspace.projects;
    QHash<QString, TovraOrderRecords> orders;
    // Appending keeps the workspace's order within each project: orders 9 for P1, 8 for P2 and 7
    // for P1 become P1: 9, 7 and P2: 8.
    for (const TovraOrderRecord &order : workspace.orders)
        orders[order.projectId].append(order);
    // Compared before the members are overwritten, since afterwards there would be nothing left to
    // compare with.
    const bool ordersChanged = orders != _orders || workspace.orderLines != _lines;
    _orders = std::move(orders);
    _lines = workspace.orderLines;
    showList();
    if (ordersChanged)
        cards()->recompose();
    const bool mayAssign = TovraRoles::mayAssignProjectStaff(workspace.roles);
    // The rights decide which buttons a card has, so the cards are composed again only when one of
    // the two differs from the last workspace.
    if (mayEdit != _mayEdit || mayAssign != _mayAssign) {
        _mayEdit = mayEdit;
        _mayAssign = mayAssign;
        cards()->recompose();
    }
}

void TovraProjectsPage::showList()
{
    const QString status = _statusFilter->currentData().toString();
    if (status.isEmpty()) {
        showRecords(_projects, projectSorts());
        return;
    }
    TovraProjectRecords shown;
    // The filter keeps the order of _projects, on which the newest-first choice relies.
    for (const TovraProjectRecord &project : std::as_const(_projects)) {
        if (project.status == status)
            shown.append(project);
    }
    showRecords(shown, projectSorts());
}

void TovraProjectsPage::_openStaff(const QString &id)
{
    const TovraProjectRecord *project = tovraRecordOf(_projects, id);
    // _staff is a guarded pointer that turns null when the sheet is destroyed, so one sheet is
    // open at a time and the next can open without any reset here.
    if (_staff || !project || !_mayAssign)
        return;
    _staff = new TovraProjectStaffSheet(home(), this, *project);
    _staff->open();
}

void TovraProjectsPage::edit(const QString &id)
{
    const TovraProjectRecord *project = tovraRecordOf(_projects, id);
    if (dialog() || !project || !_mayEdit)
        return;
    // The dialog copies what it needs from the record while it is constructed, so a later
    // workspace may replace _projects while it is open.
    openDialog(new TovraProjectDialog(home(), this, _customers, project));
}

void TovraProjectsPage::_addProject()
{
    if (dialog() || !TovraRoles::accountsAdmin(home().workspace().roles))
        return;
    openDialog(new TovraProjectDialog(home(), this, _customers));
}
