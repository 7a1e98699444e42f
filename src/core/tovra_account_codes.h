#pragma once

#include "tovra_errors.h"

#include <QString>

#include <optional>

// The rules of accepting an invitation and recovering a password with a mailed code, which
// need no screen: the checks of what the person types and the text shown for each refusal.

// A new password and its confirmation, checked as the password change checks them (at least
// twelve UTF-16 code units, nothing trimmed; the same twice): the first message that applies.
std::optional<QString> tovraNewPasswordCheck(const QString &password, const QString &confirmation);

// The name an invited person chooses, with runs of white space made one: 2 to 100 characters.
std::optional<QString> tovraDisplayNameCheck(const QString &name);

// The text for a failure of a step with a code (verifying it, asking for one, choosing the
// password): by the authentication service's code, the connection text when no answer came.
QString tovraCodeErrorMessage(const std::exception_ptr &failure);

// Told after asking for a recovery code, whatever the address: no one learns from it which
// addresses have an account.
QString tovraRecoverySentMessage();

// Told on the login screen when the service ended the session: the account was disabled, or the
// session no longer stands.
QString tovraAccountDisabledMessage();
QString tovraSessionEndedMessage();
