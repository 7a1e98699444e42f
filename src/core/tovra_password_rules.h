#pragma once

#include <QString>

#include <optional>

// The rules of the password change form (module tovra_password_settings) that need no
// screen: the checks of the three fields and the text shown for each refusal of the
// authentication service.

// The shortest new password the form sends, in UTF-16 code units.
inline constexpr qsizetype tovraPasswordMinimumLength = 12;

// The form's checks in their fixed order; the message of the first that fails, or none.
// Nothing is trimmed, and lengths are UTF-16 code units, so twelve spaces are long enough.
std::optional<QString> tovraPasswordCheck(
    const QString &currentPassword, const QString &newPassword, const QString &confirmation);

// The text for an authentication error of a password change, by its exact code; an unknown
// code, or none, gives the general text.
QString tovraPasswordErrorMessage(const QString &code);

// Shown after a confirmed change.
QString tovraPasswordChangedMessage();

// Shown when the client cannot tell whether the change went through (a time-out, or any
// failure that is not an authentication error).
QString tovraPasswordUnconfirmedMessage();
