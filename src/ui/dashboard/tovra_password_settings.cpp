/*
 * Checks and sends a password change and explains how it ended. The button and Enter in the
 * confirmation field both start save(), a coroutine that checks the three fields, locks the form,
 * waits for the `onChange` task and turns its result into a message. _setBusy and _setMessage keep
 * the state that callers can query in step with what the widgets show, so changes of state should
 * go through them.
 */
#include "tovra_password_settings.h"

#include "tovra_await.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_password_rules.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_widgets.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Adds a caption and its field to the layout in reading order, so the order of the calls is the
// order on screen. The buddy ties the caption to the field for keyboard focus and screen readers;
// the decorator receives the untranslated label.
QLineEdit *passwordField(QWidget *parent, QVBoxLayout *layout, const QString &name, const QString &label)
{
    auto *caption = new QLabel(parent);
    layout->addWidget(caption);
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    // No completion, correction or suggestions: a password is never remembered by the field.
    field->setInputMethodHints(
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    caption->setBuddy(field);
    auto *decorator = new TovraFieldDecorator(field, caption);
    decorator->setDecoration({ label, {}, {}, {} });
    layout->addWidget(field);
    return field;
}

} // namespace

TovraPasswordSettings::TovraPasswordSettings(Change onChange, QWidget *parent)
    : TovraPanel(parent), _onChange(std::move(onChange))
{
    setObjectName(u"password-settings"_s);
    setMaximumWidth(maximumWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);

    auto *heading = new TovraText(u"تغيير كلمة المرور"_s, this);
    heading->setObjectName(u"password-heading"_s);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *note = new TovraText(u"تغيير كلمة المرور يخص حسابك أنت فقط."_s, this);
    note->setObjectName(u"password-note"_s);
    note->setWordWrap(true);
    layout->addWidget(note);

    _current = passwordField(this, layout, u"current-password"_s, u"كلمة المرور الحالية"_s);
    _new = passwordField(this, layout, u"new-password"_s, u"كلمة المرور الجديدة"_s);
    _confirm = passwordField(this, layout, u"confirm-password"_s, u"تأكيد كلمة المرور الجديدة"_s);
    // Enter in the confirmation saves; the other two fields do nothing on Enter.
    connect(_confirm, &QLineEdit::returnPressed, this, [this] { save(); });

    _messageLine = new TovraText(QString(), this);
    _messageLine->setObjectName(u"password-message"_s);
    _messageLine->setWordWrap(true);
    // Hidden until there is something to say; _setMessage shows it.
    _messageLine->hide();
    layout->addWidget(_messageLine);

    _save = new QPushButton(this);
    _save->setObjectName(u"save-password"_s);
    tovraSetIcon(_save, TovraIcon::LockReset);
    tovraTranslatedText(_save, u"حفظ كلمة المرور"_s);
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    layout->addWidget(_save, 0, Qt::AlignLeading);
}

QCoro::Task<> TovraPasswordSettings::save()
{
    // A second click or Enter during a running change ends here, so one form sends one change at a
    // time.
    if (_busy)
        co_return;
    const QString current = _current->text();
    const QString next = _new->text();
    // An empty result means the input passed; otherwise it holds the reason to show, and nothing
    // is sent.
    const std::optional<QString> refusal = tovraPasswordCheck(current, next, _confirm->text());
    // Also needed when there is no refusal: the empty value hides the message of an earlier
    // attempt before the new one starts.
    _setMessage(refusal, false);
    if (refusal)
        co_return;

    // The form is locked before the first suspension, since the event loop runs on during the wait
    // and could deliver another click.
    _setBusy(true);
    const auto changed = co_await tovraAwait(this, _onChange(current, next));
    // Without a result the coroutine ends at once and touches no member, not even the busy flag.
    if (!changed)
        co_return;
    if (!changed.failed()) {
        _current->clear();
        _new->clear();
        _confirm->clear();
        _setMessage(tovraPasswordChangedMessage(), true);
    } else {
        // Rethrowing lets the catch clauses sort the failure by type. An AuthError carries a code
        // that selects its own message; the catch-all keeps other exceptions from leaving the
        // coroutine before the form is unlocked.
        try {
            changed.rethrow();
        } catch (const AuthError &refused) {
            _setMessage(tovraPasswordErrorMessage(refused.code()), false);
        } catch (...) {
            // A time-out or anything else: the change may have reached the service.
            _setMessage(tovraPasswordUnconfirmedMessage(), false);
        }
    }
    // Reached after success and after each kind of failure, so the user can try again.
    _setBusy(false);
}

// Sets the flag that save() tests together with the fields, the button and its text, which doubles
// as the progress display.
void TovraPasswordSettings::_setBusy(bool busy)
{
    _busy = busy;
    for (QLineEdit *field : { _current, _new, _confirm })
        field->setEnabled(!busy);
    _save->setEnabled(!busy);
    tovraTranslatedText(_save, busy ? u"جارٍ تغيير كلمة المرور…"_s : u"حفظ كلمة المرور"_s);
}

// An empty message hides the line, and callers then pass false for `succeeded`. The colours come
// from palette roles, so they follow the theme.
void TovraPasswordSettings::_setMessage(const std::optional<QString> &message, bool succeeded)
{
    _message = message;
    _succeeded = succeeded;
    _messageLine->setVisible(message.has_value());
    _messageLine->setForegroundRole(succeeded ? QPalette::Link : QPalette::BrightText);
    _messageLine->setSourceText(message.value_or(QString()));
    if (message) {
        // Screen readers announce the outcome as it appears.
        QAccessibleEvent announcement(_messageLine, QAccessible::Alert);
        // Sent last, when the line is already visible and holds its new text, so a reader that
        // asks for the text in response gets the current message.
        QAccessible::updateAccessibility(&announcement);
    }
}
