/*
 * Provides the two sheets that sign a person in with a mailed code and a newly chosen password, on
 * a shared base that handles fields, steps and the busy state. Each sheet builds the widgets of
 * both its steps at once and shows one step at a time. The code is exchanged for a session that
 * stays in `_session`, the password is set on behalf of that session, and only then does the
 * backend adopt it. Until that last call the app's login screen stays, and a refused password can
 * be retried without a new code.
 */
#include "tovra_code_sheets.h"

#include "tovra_account_codes.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_localization_widgets.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TovraCodeSheet::TovraCodeSheet(QWidget *owner, TovraBackend &backend, const QString &title)
    : TovraSheet(owner, title, 460), _backend(backend)
{
    // A half-typed code or password is not thrown away by a stray click beside the sheet.
    setBarrierDismissible(false);
}

// Adds a caption and its field one below the other and registers both in `_inputs`, so
// setStepBusy() covers them. The caption's name is derived from the field's, as in
// "invitation-code-label", and withCaption() relies on that.
QLineEdit *TovraCodeSheet::addField(const QString &name, const QString &label, bool password)
{
    auto *caption = new QLabel(this);
    caption->setObjectName(name + u"-label"_s);
    auto *field = new QLineEdit(this);
    field->setObjectName(name);
    field->setMinimumHeight(36);
    caption->setBuddy(field);
    (new TovraFieldDecorator(field, caption))->setDecoration({ label, {}, {}, {} });
    if (password) {
        // The echo mode hides the characters on screen; the hints ask input methods not to store,
        // predict or capitalise what is typed.
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    content()->addWidget(caption);
    content()->addWidget(field);
    _inputs << caption << field;
    return field;
}

// Returns the e-mail field only. The constructors fetch the intro text by its name, `prefix` plus
// "-intro", to put it in their first step.
QLineEdit *TovraCodeSheet::addIntroAndEmail(const QString &prefix, const QString &intro)
{
    auto *text = new TovraText(intro, this);
    text->setObjectName(prefix + u"-intro"_s);
    text->setWordWrap(true);
    content()->addWidget(text);
    QLineEdit *email = addField(prefix + u"-email"_s, u"البريد الإلكتروني"_s);
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // An address reads left to right even when the interface runs right to left.
    email->setLayoutDirection(Qt::LeftToRight);
    return email;
}

// Turning busy off enables everything in `_inputs`, whatever its state was before. A caller that
// wants one field to stay locked has to disable it again afterwards.
void TovraCodeSheet::setStepBusy(bool busy)
{
    setBusy(busy);
    for (QWidget *input : std::as_const(_inputs))
        input->setEnabled(!busy);
}

// Shows the problem, or clears an earlier error when there is none. True means that the sheet is
// now busy: the caller then has to call setStepBusy(false) on each path that leaves the user on
// the sheet.
bool TovraCodeSheet::beginStep(const std::optional<QString> &problem)
{
    setError(problem);
    if (problem)
        return false;
    setStepBusy(true);
    return true;
}

// Hiding comes first so that the two steps are not visible together, and fitContent() comes after
// both so that it measures only the new step. The error of the step just left is dropped.
void TovraCodeSheet::showStep(const QList<QWidget *> &shown, const QList<QWidget *> &hidden, QLineEdit *focus)
{
    for (QWidget *widget : hidden)
        widget->hide();
    for (QWidget *widget : shown)
        widget->show();
    setError(std::nullopt);
    fitContent();
    // Before the sheet is shown, opening it gives the first field the keyboard.
    if (focus && isVisible())
        focus->setFocus(Qt::OtherFocusReason);
}

namespace {

// The caption and the field of `field`, which addField placed one after the other.
QList<QWidget *> withCaption(QLineEdit *field)
{
    // Searching from the field's parent works because both widgets go into the same layout and so
    // share a parent.
    return { field->parentWidget()->findChild<QLabel *>(field->objectName() + u"-label"_s), field };
}

} // namespace

TovraInvitationSheet::TovraInvitationSheet(QWidget *owner, TovraBackend &backend)
    : TovraCodeSheet(owner, backend, u"قبول الدعوة"_s)
{
    setObjectName(u"invitation-sheet"_s);
    _email = addIntroAndEmail(u"invitation"_s, u"اكتب بريدك والرمز الذي وصلك في رسالة الدعوة."_s);
    auto *intro = findChild<TovraText *>(u"invitation-intro"_s);
    _code = addField(u"invitation-code"_s, u"رمز الدعوة"_s);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _code->setLayoutDirection(Qt::LeftToRight);
    _name = addField(u"invitation-name"_s, u"اسمك"_s);
    _password = addField(u"invitation-password"_s, u"كلمة المرور الجديدة"_s, true);
    _confirm = addField(u"invitation-confirm"_s, u"تأكيد كلمة المرور الجديدة"_s, true);

    auto *cancel = addButton(u"invitation-cancel"_s, u"إلغاء"_s);
    _verify = addButton(u"invitation-verify"_s, u"تحقق من الرمز"_s, true);
    _activate = addButton(u"invitation-activate"_s, u"تفعيل الحساب"_s, true);
    // Cancel is registered as well, so it cannot be pressed while a request is running.
    _inputs << cancel << _verify << _activate;
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(_verify, &QPushButton::clicked, this, [this] { verify(); });
    connect(_activate, &QPushButton::clicked, this, [this] { activate(); });
    for (QLineEdit *field : { _email, _code })
        connect(field, &QLineEdit::returnPressed, this, [this] { verify(); });
    for (QLineEdit *field : { _name, _password, _confirm })
        connect(field, &QLineEdit::returnPressed, this, [this] { activate(); });

    // Cancel is in neither list and therefore stays visible in both steps.
    _first = withCaption(_email) + withCaption(_code) + QList<QWidget *>{ intro, _verify };
    _second
        = withCaption(_name) + withCaption(_password) + withCaption(_confirm) + QList<QWidget *>{ _activate };
    showStep(_first, _second, _email);
}

// Exchanges the code for a session and moves to the second step. Once `_session` is set, a further
// call does nothing, so the code is not sent twice.
QCoro::Task<> TovraInvitationSheet::verify()
{
    if (busy() || _session)
        co_return;
    const QString email = _email->text().trimmed();
    const QString code = _code->text().trimmed();
    if (!beginStep(email.isEmpty() || code.isEmpty()
                ? std::optional(u"اكتب البريد والرمز كما وصلا في رسالة الدعوة."_s)
                : std::nullopt))
        co_return;
    const auto verified = co_await tovraAwait(this, _backend.verifyCode(u"invite"_s, email, code));
    // An outcome that tests false ends the method without touching the sheet; a failed request is
    // a different case and is handled below.
    if (!verified)
        co_return;
    setStepBusy(false);
    if (verified.failed()) {
        setError(tovraCodeErrorMessage(verified.failure));
        // Works only because the fields were enabled again above: a disabled field cannot take the
        // focus. `_session` is still empty, so another code can be tried.
        _code->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    _session = *verified.value;
    showStep(_second, _first, _name);
}

// Sets password and name, completes the invitation and adopts the session, in that order. A
// failure leaves the second step open for another try.
QCoro::Task<> TovraInvitationSheet::activate()
{
    if (busy() || !_session)
        co_return;
    // Trims the ends and folds inner runs of spaces, so "  A   B " becomes "A B". The name is
    // checked before the passwords, and only the first problem found is shown.
    const QString name = _name->text().simplified();
    std::optional<QString> problem = tovraDisplayNameCheck(name);
    if (!problem)
        problem = tovraNewPasswordCheck(_password->text(), _confirm->text());
    if (!beginStep(problem))
        co_return;
    // Built before the awaits: gcc 12 cannot compile a braced list inside a co_await expression.
    QJsonObject attributes;
    attributes.insert(u"password"_s, _password->text());
    attributes.insert(u"data"_s, QJsonObject{ { u"display_name"_s, name } });
    std::exception_ptr failure;
    // `_chosenPassword` holds the password already accepted. If that call succeeds but the next
    // one fails, a retry with the same password goes straight to the second call, while a changed
    // password is sent again. A name changed in between still arrives, as the second call carries
    // it too.
    if (_chosenPassword != _password->text()) {
        const auto updated = co_await tovraAwait(this, _backend.updateUserOf(*_session, attributes));
        if (!updated)
            co_return;
        failure = updated.failure;
        if (!failure)
            _chosenPassword = attributes.value(u"password"_s).toString();
    }
    // Skipped when the password was refused, so `failure` holds the first error and one block
    // below reports either.
    if (!failure) {
        QJsonObject parameters;
        parameters.insert(u"p_display_name"_s, name);
        const auto named = co_await tovraAwait(
            this, _backend.rpcAs(*_session, u"tovra_complete_invitation"_s, parameters));
        if (!named)
            co_return;
        failure = named.failure;
    }
    if (failure) {
        setStepBusy(false);
        setError(tovraCodeErrorMessage(failure));
        co_return;
    }
    // Signed in: the shell replaces the login screen, and this sheet with it.
    const TovraSession session = *_session;
    // Works from the copy in this coroutine, since adopting can take the sheet away, and
    // `_session` with it.
    const auto adopted = co_await tovraAwait(this, _backend.adoptSession(session));
    if (adopted)
        finish(true);
}

TovraRecoverySheet::TovraRecoverySheet(QWidget *owner, TovraBackend &backend)
    : TovraCodeSheet(owner, backend, u"استعادة كلمة المرور"_s)
{
    setObjectName(u"recovery-sheet"_s);
    _email = addIntroAndEmail(u"recovery"_s, u"اكتب بريد حسابك، وسنرسل إليه رمزًا لاختيار كلمة مرور جديدة."_s);
    auto *intro = findChild<TovraText *>(u"recovery-intro"_s);
    // Stays empty until send() fills it, just before the second step appears.
    _sent = new TovraText(QString(), this);
    _sent->setObjectName(u"recovery-sent"_s);
    _sent->setWordWrap(true);
    content()->addWidget(_sent);
    _code = addField(u"recovery-code"_s, u"رمز الاستعادة"_s);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _code->setLayoutDirection(Qt::LeftToRight);
    _password = addField(u"recovery-password"_s, u"كلمة المرور الجديدة"_s, true);
    _confirm = addField(u"recovery-confirm"_s, u"تأكيد كلمة المرور الجديدة"_s, true);

    auto *cancel = addButton(u"recovery-cancel"_s, u"إلغاء"_s);
    _again = addButton(u"recovery-again"_s, u"طلب رمز جديد"_s);
    _send = addButton(u"recovery-send"_s, u"إرسال الرمز"_s, true);
    _save = addButton(u"recovery-save"_s, u"حفظ كلمة المرور والدخول"_s, true);
    _inputs << cancel << _again << _send << _save;
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(_send, &QPushButton::clicked, this, [this] { send(); });
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    // Going back drops the session, so the next save() needs a fresh code. If save() had locked
    // the code field, the end of send()'s busy state unlocks it.
    connect(_again, &QPushButton::clicked, this, [this] {
        _session.reset();
        showStep(_first, _second, _email);
    });
    connect(_email, &QLineEdit::returnPressed, this, [this] { send(); });
    for (QLineEdit *field : { _code, _password, _confirm })
        connect(field, &QLineEdit::returnPressed, this, [this] { save(); });

    _first = withCaption(_email) + QList<QWidget *>{ intro, _send };
    _second = withCaption(_code) + withCaption(_password) + withCaption(_confirm)
        + QList<QWidget *>{ _sent, _save, _again };
    showStep(_first, _second, _email);
}

// Requests a code and opens the second step. It stays in the first step, with an error, when the
// address is blank or the request fails for a reason other than the one let through below.
QCoro::Task<> TovraRecoverySheet::send()
{
    if (busy())
        co_return;
    const QString email = _email->text().trimmed();
    if (!beginStep(email.isEmpty() ? std::optional(u"اكتب بريدك الإلكتروني."_s) : std::nullopt))
        co_return;
    const auto sent = co_await tovraAwait(this, _backend.requestPasswordRecovery(email));
    if (!sent)
        co_return;
    setStepBusy(false);
    if (sent.failed()) {
        // A code asked for a moment ago is still on its way: that is told as any other sending,
        // or the answer would tell which addresses have an account.
        bool stillOnItsWay = false;
        try {
            // Thrown again only to read the error's type and code. Anything that is not an
            // AuthError leaves the flag false and is reported.
            sent.rethrow();
        } catch (const AuthError &error) {
            stillOnItsWay = error.code() == u"over_email_send_rate_limit"_s;
        } catch (...) { }
        if (!stillOnItsWay) {
            setError(tovraCodeErrorMessage(sent.failure));
            co_return;
        }
    }
    // Remembers the address the code was sent to, which save() verifies against. It is set only
    // here, so save() does nothing before a first successful sending.
    _address = email;
    _session.reset();
    _sent->setSourceText(tovraRecoverySentMessage());
    showStep(_second, _first, _code);
}

QCoro::Task<> TovraRecoverySheet::save()
{
    if (busy() || _address.isEmpty())
        co_return;
    const QString code = _code->text().trimmed();
    // A code is required only while there is no session. With no session and a blank code the user
    // is asked for the code and the passwords are not checked yet; with a session the code is
    // ignored.
    if (!beginStep(!_session && code.isEmpty() ? std::optional(u"اكتب الرمز الذي وصلك بالبريد."_s)
                                               : tovraNewPasswordCheck(_password->text(), _confirm->text())))
        co_return;
    // Skipped on a retry after a refused password, because the session from the first try is still
    // held.
    if (!_session) {
        const auto verified = co_await tovraAwait(this, _backend.verifyCode(u"recovery"_s, _address, code));
        if (!verified)
            co_return;
        if (verified.failed()) {
            setStepBusy(false);
            setError(tovraCodeErrorMessage(verified.failure));
            _code->setFocus(Qt::OtherFocusReason);
            co_return;
        }
        // The code is spent now; a refused password is chosen again without it.
        _session = *verified.value;
        _code->setEnabled(false);
    }
    QJsonObject attributes;
    attributes.insert(u"password"_s, _password->text());
    const auto updated = co_await tovraAwait(this, _backend.updateUserOf(*_session, attributes));
    if (!updated)
        co_return;
    if (updated.failed()) {
        setStepBusy(false);
        // Has to follow setStepBusy(false), which has just enabled the spent code's field along
        // with the rest.
        _code->setEnabled(false);
        setError(tovraCodeErrorMessage(updated.failure));
        co_return;
    }
    const TovraSession session = *_session;
    const auto adopted = co_await tovraAwait(this, _backend.adoptSession(session));
    if (adopted)
        finish(true);
}
