#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

class TovraCloudHome;
class TovraUserManagement;

// The owner's login accounts: how invitations work, the invitation itself, and the account list
// below. New accounts come only from invitations sent by the server function.
class TovraAccountsPage : public QWidget
{
    Q_OBJECT

public:
    explicit TovraAccountsPage(TovraCloudHome &home, QWidget *parent = nullptr);

    QCoro::Task<> _inviteAccount();
    TovraUserManagement *users() const { return _users; }

private:
    TovraCloudHome &_home;
    TovraUserManagement *_users;
};
