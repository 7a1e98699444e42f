/*
 * Supplies the customer-specific parts of the shared directory page and sheet: how a record
 * becomes a card, how the list sorts, and what the dialog reads and sends. The page keeps its own
 * copy of the workspace's customers and looks records up there when a card action arrives. One
 * dialog serves both adding and editing; a customer passed to it switches it to editing. The base
 * classes call the overrides here for the key, the payload, the edit arguments and the similar
 * customers.
 */
#include "tovra_customers_page.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_history.h"

#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

TovraCard customerCard(const TovraCustomerRecord &customer, bool history)
{
    TovraCard card;
    card.title = tovraTitle(customer.name);
    QStringList line{ customer.code, customer.phone };
    // Drops empty values before joining: a customer with code K7 and no phone shows "K7", without
    // a separator left hanging.
    line.removeAll(QString());
    card.subtitle = { tovraJoinedLine(line) };
    // The type by its label, shown in the language of the page.
    card.chips = { TovraCardText::arabic(tovraChoiceLabel(tovraCustomerTypes(), customer.type)) };
    // Holds the plain values, not the isolated text shown on the card, so typed text is compared
    // with what is stored.
    card.searchText = QStringList{ customer.name, customer.code, customer.phone }.join(u' ');
    card.actions = { tovraEditAction(u"customers"_s) };
    if (history)
        card.actions.append(tovraHistoryAction(u"customers"_s));
    return card;
}

// The labels of the sort box and the sorting itself both come from this list, so they cannot drift
// apart. It is built on the first call and lives until the program ends, so the reference stays
// valid.
const QList<TovraSortChoice<TovraCustomerRecord>> &customerSorts()
{
    static const QList<TovraSortChoice<TovraCustomerRecord>> sorts{
        { u"الاسم"_s, TovraSortKind::Text, &TovraCustomerRecord::name },
        { u"الكود"_s, TovraSortKind::Text, &TovraCustomerRecord::code },
        { u"الأحدث"_s, TovraSortKind::Newest, &TovraCustomerRecord::createdAt },
    };
    return sorts;
}

} // namespace

TovraCustomerDialog::TovraCustomerDialog(
    TovraCloudHome &home, QWidget *owner, TovraMicrosecondClock clock, const TovraCustomerRecord *edited)
    : TovraDirectorySheet(home, owner, edited ? u"تعديل عميل"_s : u"إضافة عميل"_s, u"tovra_customers"_s,
        u"customer_code"_s, u"customer"_s),
      _clock(std::move(clock))
{
    _name = addField(u"customer-name"_s, u"اسم العميل *"_s);
    _phone = addField(u"customer-phone"_s, u"رقم الهاتف"_s);
    // The layout of this sheet has no line for the type's label.
    _type = addChoice(u"customer-type"_s, u"نوع العميل"_s, false);
    setChoices(_type, tovraCustomerTypes());
    // The first type is the default for a new customer; _show replaces it when editing.
    _type->setCurrentIndex(0);
    if (edited)
        _show(*edited);
}

// Used for the customer given at the start and for a row that arrives later, so both fill the same
// fields and both renew the id and change time handed to setEdited.
void TovraCustomerDialog::_show(const TovraCustomerRecord &customer)
{
    _name->setText(customer.name);
    _phone->setText(customer.phone);
    // findData gives -1 for a type that is not among the choices; max turns that into 0, so the
    // box shows its first entry instead of none.
    _type->setCurrentIndex(std::max(0, _type->findData(customer.type)));
    // Kept aside because no field shows it; editArguments sends it back with the edit.
    _address = customer.address;
    setEdited(u"tovra_update_customer"_s, customer.id, customer.updatedAt);
}

void TovraCustomerDialog::showRow(const QJsonObject &row)
{
    _show(TovraCustomerRecord::fromRow(row));
}

QJsonObject TovraCustomerDialog::editArguments() const
{
    QJsonObject arguments = tovraEditArguments(
        tovraCustomerPayload(input(), {}), { u"customer_name"_s, u"customer_type"_s, u"phone"_s });
    // Added separately because the input has no address. An empty one is sent as JSON null, not as
    // an empty string.
    arguments.insert(u"p_address"_s, _address.isEmpty() ? QJsonValue() : QJsonValue(_address));
    return arguments;
}

TovraCustomerInput TovraCustomerDialog::input() const
{
    // The type is the stored value behind the entry, not its translated label.
    return { _name->text(), _phone->text(), _type->currentData().toString() };
}

QCoro::Task<QList<TovraDirectorySheet::Similar>> TovraCustomerDialog::findSimilar()
{
    // An accounts administrator's workspace holds every customer.
    const TovraCustomerRecords &customers = home().workspace().customers;
    QList<Similar> similar;
    // Each duplicate refers to its customer by index, so the search and the lookup must use the
    // same list. Nothing is awaited here, so the reference to the workspace is not held across a
    // suspension.
    for (const TovraDuplicate &duplicate : tovraDuplicateCustomers(input(), customers)) {
        const TovraCustomerRecord &customer = customers.at(duplicate.index);
        similar.append({ customer.name, similarLine(customer.code, customer.phone), duplicate.sameAs });
    }
    co_return similar;
}

QString TovraCustomerDialog::newKey() const
{
    // Reads the clock on each call, so a later call can give a different code; the caller passes
    // the chosen one to payload().
    return tovraCustomerCode(_clock());
}

TovraJson TovraCustomerDialog::payload(const QString &key) const
{
    return tovraCustomerPayload(input(), key);
}

// The lambda captures `this` before the base class is built. It calls historyShown(), so it may
// run only after the base constructor has done its work.
TovraCustomersPage::TovraCustomersPage(TovraCloudHome &home)
    : TovraDirectoryPage(home, u"customers"_s, u"العملاء"_s, u"إضافة عميل"_s, u"لا يوجد عملاء مسجلون بعد."_s,
        new TovraRecordsModel<TovraCustomerRecord>([this](const TovraCustomerRecord &customer, qsizetype) {
            return customerCard(customer, historyShown());
        }))
{
    addListTools(u"بحث باسم العميل أو كوده أو هاتفه"_s, u"عدد العملاء"_s, customerSorts());
    // A second listener beside the base page's, which handles "edit". The record is looked up at
    // the click, and an id no longer in the list is ignored.
    connect(cards(), &TovraCardList::actionTriggered, this, [this](const QString &id, const QString &key) {
        const TovraCustomerRecord *customer = tovraRecordOf(_customers, id);
        if (key == u"history"_s && customer)
            openHistory(QString(TovraCustomerRecord::table), id, customer->name);
    });
}

void TovraCustomersPage::showWorkspace(const TovraWorkspace &workspace)
{
    // Before the cards are composed, so they are composed once.
    setHistoryShown(TovraRoles::mayReadHistory(workspace.roles, TovraCustomerRecord::table));
    _customers = workspace.customers;
    showList();
}

void TovraCustomersPage::showList()
{
    showRecords(_customers, customerSorts());
}

// Does nothing while a dialog is open or when the id is unknown. The pointer into _customers is
// needed only during the constructor, which copies the values out.
void TovraCustomersPage::edit(const QString &id)
{
    const TovraCustomerRecord *customer = tovraRecordOf(_customers, id);
    if (dialog() || !customer)
        return;
    openDialog(new TovraCustomerDialog(home(), this, clock(), customer));
}

void TovraCustomersPage::_addCustomer()
{
    if (dialog())
        return;
    openDialog(new TovraCustomerDialog(home(), this, clock()));
}
