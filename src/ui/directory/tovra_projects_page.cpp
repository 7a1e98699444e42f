#include "tovra_projects_page.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "widgets/tovra_page_header.h"

#include <QComboBox>
#include <QLineEdit>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

TovraCard projectCard(const TovraProjectRecord &project, qsizetype)
{
    TovraCard card;
    card.title = tovraTitle(project.name);
    // An absent code, address or status shows as an empty text between the separators.
    card.subtitle = { tovraJoinedLine({ project.code, project.address, project.status }) };
    card.searchText = QStringList{ project.name, project.code, project.address }.join(u' ');
    return card;
}

} // namespace

TovraProjectDialog::TovraProjectDialog(
    TovraCloudHome &home, QWidget *owner, const TovraCustomerRecords &customers)
    : TovraDirectorySheet(home, owner, u"إضافة مشروع"_s, u"tovra_projects"_s, u"id"_s, u"project"_s)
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
}

TovraProjectInput TovraProjectDialog::input() const
{
    TovraProjectInput input;
    input.name = _name->text();
    input.address = _address->text();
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
        u"لا توجد مشاريع معتمدة لحسابك."_s, new TovraRecordsModel<TovraProjectRecord>(projectCard))
{
    addSearch(u"projects-search"_s, u"بحث باسم المشروع أو كوده أو عنوانه"_s);
}

void TovraProjectsPage::showWorkspace(const TovraWorkspace &workspace)
{
    header()->setAddVisible(TovraRoles::accountsAdmin(workspace.roles));
    _customers = workspace.customers;
    showRecords(workspace.projects);
}

void TovraProjectsPage::_addProject()
{
    if (dialog() || !TovraRoles::accountsAdmin(home().workspace().roles))
        return;
    openDialog(new TovraProjectDialog(home(), this, _customers));
}
