#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class TovraBackend;

// The password change of the signed-in account (module tovra_password_settings).
//
// The current password is proven first by signing in with it again; then the account is
// updated with "password" and "current_password". Refusals of the authentication service are
// its AuthError (a wrong current password is "invalid_credentials" from the sign-in). When the
// session is missing, has no e-mail address, or turns out to belong to another account, the
// failure is AuthError "Sign in required" / "Account changed" with code "session_expired".
// Each of the two requests may take at most `limit`; running out of time fails with a
// TransportError, never an AuthError, because the update may still have reached the service.
QCoro::Task<> changeTovraPassword(TovraBackend &backend, QString currentPassword, QString newPassword,
    std::chrono::milliseconds limit = std::chrono::seconds(20));
