#pragma once

#include "tovra_session.h"
#include "widgets/tovra_sheet.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class TovraBackend;
class TovraText;

// The two ways into an account with a code the service mails, as sheets over the login
// screen: accepting an invitation ("لدي دعوة") and recovering a password ("نسيت كلمة المرور؟").
// Each ends with the person signed in (the shell then shows the home screen) or dismissed.
// The session a code opens is kept by the sheet, not made current, until the password is
// chosen: a sheet closed half-way leaves nobody signed in.
class TovraCodeSheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraCodeSheet(QWidget *owner, TovraBackend &backend, const QString &title);

protected:
    // A labelled field in the sheet's column; a password field hides what is typed.
    QLineEdit *addField(const QString &name, const QString &label, bool password = false);
    // The first step's explanation and its e-mail field, named "<prefix>-intro", "<prefix>-email".
    QLineEdit *addIntroAndEmail(const QString &prefix, const QString &intro);
    // Disables the fields and buttons while a step runs.
    void setStepBusy(bool busy);
    // Shows the problem of what was typed and gives false; with none, starts the step (busy).
    bool beginStep(const std::optional<QString> &problem);
    // Shows one step's fields and buttons and hides the other's.
    void showStep(const QList<QWidget *> &shown, const QList<QWidget *> &hidden, QLineEdit *focus);

    TovraBackend &_backend;
    std::optional<TovraSession> _session;
    QList<QWidget *> _inputs;
};

// E-mail and the invitation's code, then the name and password the person chooses.
class TovraInvitationSheet : public TovraCodeSheet
{
    Q_OBJECT

public:
    TovraInvitationSheet(QWidget *owner, TovraBackend &backend);
    QCoro::Task<> verify();
    QCoro::Task<> activate();

private:
    QLineEdit *_email;
    QLineEdit *_code;
    QLineEdit *_name;
    QLineEdit *_password;
    QLineEdit *_confirm;
    QPushButton *_verify;
    QPushButton *_activate;
    QList<QWidget *> _first;
    QList<QWidget *> _second;
    // The password already set through the code's session, when naming failed after it.
    std::optional<QString> _chosenPassword;
};

// E-mail, then the mailed code with the new password.
class TovraRecoverySheet : public TovraCodeSheet
{
    Q_OBJECT

public:
    TovraRecoverySheet(QWidget *owner, TovraBackend &backend);
    QCoro::Task<> send();
    QCoro::Task<> save();

private:
    QLineEdit *_email;
    QLineEdit *_code;
    QLineEdit *_password;
    QLineEdit *_confirm;
    TovraText *_sent;
    QPushButton *_send;
    QPushButton *_save;
    QPushButton *_again;
    QList<QWidget *> _first;
    QList<QWidget *> _second;
    QString _address;
};
