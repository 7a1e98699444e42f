#pragma once

#include "directory/tovra_directory_page.h"
#include "directory/tovra_directory_sheet.h"
#include "directory/tovra_project_staff_sheet.h"

class QComboBox;
class QLineEdit;

// "إضافة مشروع": the name, the address and, optionally, a registered customer (none at first).
// The customer list is the workspace's when the dialog opens. With `edited` it is "تعديل مشروع",
// with the project's status too (completed and cancelled projects take no more orders and
// are no attendance site).
class TovraProjectDialog : public TovraDirectorySheet
{
    Q_OBJECT

public:
    TovraProjectDialog(TovraCloudHome &home, QWidget *owner, const TovraCustomerRecords &customers,
        const TovraProjectRecord *edited = nullptr);
    TovraProjectInput input() const;

protected:
    QString newKey() const override;
    TovraJson payload(const QString &key) const override;
    QJsonObject editArguments() const override;
    void showRow(const QJsonObject &row) override;

private:
    void _show(const TovraProjectRecord &project);

    QLineEdit *_name;
    QLineEdit *_address;
    QComboBox *_customer;
    QComboBox *_status = nullptr;
};

// The projects the account may see (the server decides which), all or those of one status. The
// owner and the accounts manager may add and edit one; everyone else sees the list without the
// add and edit buttons. Those who put people on sites (and project supervisors, on their own
// projects) open a project's staff from its card.
class TovraProjectsPage : public TovraDirectoryPage
{
    Q_OBJECT

public:
    explicit TovraProjectsPage(TovraCloudHome &home);
    void showWorkspace(const TovraWorkspace &workspace) override;

protected:
    void add() override { _addProject(); }
    void edit(const QString &id) override;
    // The projects of the chosen status, in the chosen order.
    void showList() override;

public:
    // The staff sheet while it is open.
    TovraProjectStaffSheet *staffSheet() const { return _staff; }

private:
    void _addProject();

    void _openStaff(const QString &id);

    // An open card's lines of its orders: each order's stage and what remains to deliver.
    QList<TovraCardText> _orderLines(const QString &projectId) const;

    QComboBox *_statusFilter;
    QPointer<TovraProjectStaffSheet> _staff;
    // The orders of each project, newest first, with the lines of each order.
    QHash<QString, TovraOrderRecords> _orders;
    QHash<QString, QByteArray> _lines;
    bool _mayEdit = false;
    bool _mayAssign = false;
    TovraCustomerRecords _customers;
    TovraProjectRecords _projects;
};
