#pragma once

#include "directory/tovra_directory_page.h"
#include "directory/tovra_directory_sheet.h"

class QComboBox;
class QLineEdit;

// "إضافة مشروع": the name, the address and, optionally, a registered customer (none at first).
// The customer list is the workspace's when the dialog opens.
class TovraProjectDialog : public TovraDirectorySheet
{
    Q_OBJECT

public:
    TovraProjectDialog(TovraCloudHome &home, QWidget *owner, const TovraCustomerRecords &customers);
    TovraProjectInput input() const;

protected:
    QString newKey() const override;
    TovraJson payload(const QString &key) const override;

private:
    QLineEdit *_name;
    QLineEdit *_address;
    QComboBox *_customer;
};

// The projects the account may see (the server decides which). The owner and the accounts
// manager may add one; everyone else sees the list without the add button.
class TovraProjectsPage : public TovraDirectoryPage
{
    Q_OBJECT

public:
    explicit TovraProjectsPage(TovraCloudHome &home);
    void showWorkspace(const TovraWorkspace &workspace) override;

protected:
    void add() override { _addProject(); }

private:
    void _addProject();

    TovraCustomerRecords _customers;
};
