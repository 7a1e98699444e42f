#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class TovraBackend;
class TovraLanguagePicker;
class TovraText;

// The screen shown while there is no session: the language picker, the company symbol, e-mail
// and password, sign-in and the download link. After a successful sign-in it does nothing
// more; the application shell replaces it when the session is announced.
class TovraCloudLogin : public QWidget
{
    Q_OBJECT

public:
    TovraCloudLogin(TovraBackend &backend, const QString &language,
        std::function<void(const QString &)> onLanguage, QWidget *parent = nullptr);
    ~TovraCloudLogin() override;

    // The language the shell currently has; shown by the picker.
    void setLanguage(const QString &language);

    // Signs in with the trimmed e-mail and the password as typed, and reports a failure in the
    // message bar. A call while one is in flight does nothing.
    QCoro::Task<> login();
    bool busy() const { return _busy; }

    // Opens the sheet that accepts an invitation, or recovers a password, with a mailed code.
    QCoro::Task<> acceptInvitation();
    QCoro::Task<> recoverPassword();

    // A lasting notice above the fields (why the last session ended); none hides it.
    void setNotice(const std::optional<QString> &arabicText);

private:
    void _redraw();

    TovraBackend &_backend;
    std::function<void(const QString &)> _onLanguage;
    TovraLanguagePicker *_picker;
    QLineEdit *_email;
    QLineEdit *_password;
    QPushButton *_submit;
    TovraText *_notice;
    bool _busy = false;
};
