#include "tovra_projects_page.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "widgets/tovra_page_header.h"

#include <QComboBox>
#include <QLineEdit>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

TovraCard projectCard(const TovraRow &row, qsizetype)
{
    TovraCard card;
    card.title = tovraTitle(row, u"name"_s);
    // An absent code, address or status shows as an empty text between the separators.
    card.subtitle = { tovraJoinedLine(row, { u"code"_s, u"address"_s, u"status"_s }) };
    card.searchText = QStringList{ tovraRowText(row, u"name"_s), tovraRowText(row, u"code"_s),
        tovraRowText(row, u"address"_s) }
                          .join(u' ');
    return card;
}

} // namespace

TovraProjectDialog::TovraProjectDialog(TovraCloudHome &home, QWidget *owner, const TovraRows &customers)
    : TovraDirectorySheet(home, owner, u"إضافة مشروع"_s, u"tovra_projects"_s, u"id"_s, u"project"_s)
{
    _name = addField(u"project-name"_s, u"اسم المشروع *"_s);
    _address = addField(u"project-address"_s, u"الموقع / العنوان"_s);
    _customer = addChoice(u"project-customer"_s, u"العميل المسجل (اختياري)"_s);
    // The first item is "no customer", so a choice made by mistake can be taken back.
    _customer->addItem(u"—"_s);
    // Customer names are data: shown as stored, never translated.
    for (const TovraRow &customer : customers)
        _customer->addItem(tovraRowText(customer, u"customer_name"_s), tovraRowText(customer, u"id"_s));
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
    : TovraDirectoryPage(
        home, u"projects"_s, u"المشاريع"_s, u"إضافة مشروع"_s, u"لا توجد مشاريع معتمدة لحسابك."_s, projectCard)
{
    addSearch(u"projects-search"_s, u"بحث باسم المشروع أو كوده أو عنوانه"_s);
}

void TovraProjectsPage::showWorkspace(const TovraWorkspace &workspace)
{
    header()->setAddVisible(TovraRoles::accountsAdmin(workspace.roles));
    _customers = workspace.customerRows;
    showRows(workspace.projectRows);
}

void TovraProjectsPage::_addProject()
{
    if (dialog() || !TovraRoles::accountsAdmin(home().workspace().roles))
        return;
    openDialog(new TovraProjectDialog(home(), this, _customers));
}
