#pragma once

#include "directory/tovra_directory_page.h"
#include "directory/tovra_directory_sheet.h"

class QComboBox;
class QLineEdit;

// "إضافة عميل": the name, the phone and the customer type ("خارجي" at first); "تعديل عميل"
// with a customer's values when `edited` is given (the address, which the dialog does not show,
// is kept).
class TovraCustomerDialog : public TovraDirectorySheet
{
    Q_OBJECT

public:
    TovraCustomerDialog(TovraCloudHome &home, QWidget *owner, TovraMicrosecondClock clock,
        const TovraCustomerRecord *edited = nullptr);
    TovraCustomerInput input() const;

protected:
    QString newKey() const override;
    TovraJson payload(const QString &key) const override;
    QJsonObject editArguments() const override;
    void showRow(const QJsonObject &row) override;
    QCoro::Task<QList<Similar>> findSimilar() override;

private:
    void _show(const TovraCustomerRecord &customer);

    TovraMicrosecondClock _clock;
    QString _address;
    QLineEdit *_name;
    QLineEdit *_phone;
    QComboBox *_type;
};

// The customers of the company, for the owner and the accounts manager, who may all add one.
// A card shows the name, then the code, the phone and the type as stored.
class TovraCustomersPage : public TovraDirectoryPage
{
    Q_OBJECT

public:
    explicit TovraCustomersPage(TovraCloudHome &home);
    void showWorkspace(const TovraWorkspace &workspace) override;

protected:
    void add() override { _addCustomer(); }
    void edit(const QString &id) override;
    void showList() override;

private:
    void _addCustomer();

    TovraCustomerRecords _customers;
};
