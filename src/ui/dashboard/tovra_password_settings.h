#pragma once

#include "widgets/tovra_panel.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class TovraText;

// The password change form of the signed-in account: current password, new password and its
// confirmation, checked in a fixed order before anything is sent, then changed through
// `onChange`. Every outcome is explained, including a change the client cannot confirm. The
// fields keep what was typed after a failure and are emptied after a confirmed change.
class TovraPasswordSettings : public TovraPanel
{
    Q_OBJECT

public:
    using Change = std::function<QCoro::Task<>(QString currentPassword, QString newPassword)>;
    static constexpr int maximumWidth = 520;

    explicit TovraPasswordSettings(Change onChange, QWidget *parent = nullptr);

    QCoro::Task<> save();
    bool busy() const { return _busy; }
    bool succeeded() const { return _succeeded; }
    std::optional<QString> message() const { return _message; }

private:
    void _setBusy(bool busy);
    void _setMessage(const std::optional<QString> &message, bool succeeded);

    Change _onChange;
    QLineEdit *_current;
    QLineEdit *_new;
    QLineEdit *_confirm;
    TovraText *_messageLine;
    QPushButton *_save;
    bool _busy = false;
    bool _succeeded = false;
    std::optional<QString> _message;
};
