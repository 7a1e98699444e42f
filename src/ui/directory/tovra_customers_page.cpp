#include "tovra_customers_page.h"

#include "tovra_cloud/tovra_cloud_home.h"

#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

TovraCard customerCard(const TovraCustomerRecord &customer, qsizetype)
{
    TovraCard card;
    card.title = tovraTitle(customer.name);
    // The type as stored ("external", "internal"), not its label.
    card.subtitle = { tovraJoinedLine({ customer.code, customer.phone, customer.type }) };
    card.searchText = QStringList{ customer.name, customer.code, customer.phone }.join(u' ');
    return card;
}

} // namespace

TovraCustomerDialog::TovraCustomerDialog(TovraCloudHome &home, QWidget *owner, TovraMicrosecondClock clock)
    : TovraDirectorySheet(
        home, owner, u"إضافة عميل"_s, u"tovra_customers"_s, u"customer_code"_s, u"customer"_s),
      _clock(std::move(clock))
{
    _name = addField(u"customer-name"_s, u"اسم العميل *"_s);
    _phone = addField(u"customer-phone"_s, u"رقم الهاتف"_s);
    // The layout of this sheet has no line for the type's label.
    _type = addChoice(u"customer-type"_s, u"نوع العميل"_s, false);
    setChoices(_type, tovraCustomerTypes());
    _type->setCurrentIndex(0);
}

TovraCustomerInput TovraCustomerDialog::input() const
{
    return { _name->text(), _phone->text(), _type->currentData().toString() };
}

QString TovraCustomerDialog::newKey() const
{
    return tovraCustomerCode(_clock());
}

TovraJson TovraCustomerDialog::payload(const QString &key) const
{
    return tovraCustomerPayload(input(), key);
}

TovraCustomersPage::TovraCustomersPage(TovraCloudHome &home)
    : TovraDirectoryPage(home, u"customers"_s, u"العملاء"_s, u"إضافة عميل"_s, u"لا يوجد عملاء مسجلون بعد."_s,
        new TovraRecordsModel<TovraCustomerRecord>(customerCard))
{
    addSearch(u"customers-search"_s, u"بحث باسم العميل أو كوده أو هاتفه"_s);
}

void TovraCustomersPage::showWorkspace(const TovraWorkspace &workspace)
{
    showRecords(workspace.customers);
}

void TovraCustomersPage::_addCustomer()
{
    if (dialog())
        return;
    openDialog(new TovraCustomerDialog(home(), this, clock()));
}
