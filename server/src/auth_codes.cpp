/*
 * Issues one-time codes by mail and exchanges a correct one for a signed-in session. sendCode
 * stores a digest of a fresh code on the user's row, resets the wrong-code count and hands the
 * clear code to the mailbox. verify finds the row by address, recomputes the digest, and either
 * counts a failure or spends the code and calls AuthService::openSession. recover wraps sendCode
 * in its own transaction and keeps a minimum interval between mails.
 */
#include "auth_codes.h"

#include "auth_service.h"
#include "rate_limits.h"
#include "secret_tokens.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString invalidCode = u"Token has expired or is invalid"_s;

// Unknown address, no pending code, expired code and wrong code are all refused with this one
// answer, so the caller cannot tell which it was.
AuthFailure codeRefusal()
{
    return AuthFailure{ 403, u"otp_expired"_s, invalidCode, {} };
}

AuthFailure invalidEmail()
{
    return AuthFailure{ 400, u"validation_failed"_s, u"Unable to validate email address: invalid format"_s,
        {} };
}

// The digest the hosted service keeps of a mailed code.
QByteArray codeDigest(const QString &email, const QString &code)
{
    // With the address in the hashed text, equal codes mailed to two people give different
    // digests. sendCode must be given the same trimmed, lower-case form that verify uses, or the
    // right code will not match.
    return QCryptographicHash::hash((email + code).toUtf8(), QCryptographicHash::Sha224).toHex();
}

// Draws digit by digit instead of formatting one number, so leading zeros survive: a count of 6
// can give 004217.
QString randomDigits(int count)
{
    QString digits;
    for (int i = 0; i < count; ++i)
        digits += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return digits;
}

// The prefix serves twice: with _token or _sent_at added it names a column of auth.users, and
// alone it is the kind stored in otp_failures. It is spliced into SQL text, so it must stay a
// fixed literal.
const char *tokenColumns(AuthCodes::Kind kind)
{
    return kind == AuthCodes::Kind::Invite ? "confirmation" : "recovery";
}

} // namespace

// Callers must go on with the returned form, not their input. A domain label is 1 to 63 characters
// with a letter or digit at each end; no dot is required, so a domain such as localhost passes.
// Blank input fails the pattern.
QString authValidEmail(const QString &email)
{
    static const QRegularExpression pattern(
        uR"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$)"_s);
    const QString trimmed = email.trimmed().toLower();
    return trimmed.size() <= 254 && pattern.match(trimmed).hasMatch() ? trimmed : QString();
}

AuthCodes::AuthCodes(PgConnection &db, const GatewaySettings &settings, AuthService &auth)
    : _db(db),
      _settings(settings),
      _auth(auth),
      _mailbox(settings.mailboxDir),
      _templates(settings.projectDir)
{ }

// The message is written before the caller commits, and a rollback does not take the file back.
// That is why the path is returned: the caller deletes the file on failure, as recover does.
QString AuthCodes::sendCode(const QString &userId, const QString &email, Kind kind)
{
    const QString code = randomDigits(_settings.otpLength);
    const QByteArray digest = codeDigest(email, code);
    if (kind == Kind::Invite) {
        _db.exec("update auth.users set confirmation_token = $2, confirmation_sent_at = now(), invited_at = "
                 "now(), "
                 "updated_at = now() where id::text = $1",
            { userId.toUtf8(), digest });
    } else {
        _db.exec("update auth.users set recovery_token = $2, recovery_sent_at = now(), updated_at = now() "
                 "where id::text = $1",
            { userId.toUtf8(), digest });
    }
    // The new code starts with no failures; a count left from the earlier one would spend it too
    // soon.
    _db.exec("delete from local_auth.otp_failures where user_id::text = $1 and kind = $2",
        { userId.toUtf8(), QByteArray(tokenColumns(kind)) });
    const QString site = _templates.siteUrl();
    const MailTemplates::Message message
        = _templates.render(kind == Kind::Invite ? u"invite"_s : u"recovery"_s,
            { { u"Token"_s, code }, { u"Email"_s, email }, { u"SiteURL"_s, site },
                { u"ConfirmationURL"_s, site }, { u"TokenHash"_s, QString::fromLatin1(digest) } });
    return _mailbox.deliver(email, message.subject, message.html, true);
}

GatewayResponse AuthCodes::verify(const GatewayRequest &request)
{
    if (!AuthRateLimits::take(AuthRateLimits::Kind::Verify, request.remoteAddress, _settings))
        throw AuthFailure{ 429, u"over_request_rate_limit"_s, u"Request rate limit reached"_s, {} };
    const QJsonObject body = authRequestObject(request.body);
    const QString type = body.value(u"type"_s).toString();
    // Codes are shown in groups at times; the service reads them without the dashes.
    const QString code = body.value(u"token"_s).toString().trimmed().remove(u'-');
    if (code.isEmpty())
        throw AuthFailure{ 400, u"validation_failed"_s, u"Verify requires a token or a token hash"_s, {} };
    if (type.isEmpty())
        throw AuthFailure{ 400, u"validation_failed"_s, u"Verify requires a verification type"_s, {} };
    if (type != u"invite"_s && type != u"recovery"_s)
        throw AuthFailure{ 400, u"validation_failed"_s, u"Unsupported verification type"_s, {} };
    const Kind kind = type == u"invite"_s ? Kind::Invite : Kind::Recovery;
    const QString email = authValidEmail(body.value(u"email"_s).toString());
    if (email.isEmpty())
        throw invalidEmail();
    const QByteArray column = tokenColumns(kind);

    // A wrong code is counted, and that must survive the refusal: the refusal is thrown after
    // the commit.
    bool refused = false;
    GatewayResponse response = _db.transaction([&] {
        // Locking the user row makes two requests with the same code run one after the other, so
        // the code cannot be spent twice.
        const PgResult user
            = _db.exec("select u.id::text, coalesce(u.banned_until > now(), false), coalesce(u." + column
                    + "_token, ''), "
                      "       coalesce(u."
                    + column
                    + "_sent_at > now() - make_interval(secs => cast($2 as integer)), false), "
                      "       coalesce((select f.failures from local_auth.otp_failures f "
                      "                  where f.user_id = u.id and f.kind = $3), 0) "
                      "from auth.users u where lower(u.email) = $1 and u.deleted_at is null for update of u",
                { email.toUtf8(), QByteArray::number(_settings.invitationLifetime), column });
        if (user.rows() == 0)
            throw codeRefusal();
        if (user.text(0, 1) == u"t"_s)
            throw AuthFailure{ 403, u"user_banned"_s, u"User is banned"_s, {} };
        const QString userId = user.text(0, 0);
        const QString expected = user.text(0, 2);
        // An empty token means spent or never issued. The fourth column is false once
        // invitationLifetime seconds have passed since sending, for recovery codes as well, and
        // also when no sending time is stored.
        if (expected.isEmpty() || user.text(0, 3) != u"t"_s)
            throw codeRefusal();
        if (expected.toLatin1() != codeDigest(email, code)) {
            // The stored count plus this attempt: with a limit of 5 and 4 failures on record this
            // gives 5, and the token is emptied below, so even the right code is refused
            // afterwards.
            const int failures = user.text(0, 4).toInt() + 1;
            _db.exec(
                "insert into local_auth.otp_failures (user_id, kind, failures) values (cast($1 as uuid), $2, "
                "1) "
                "on conflict (user_id, kind) do update set failures = local_auth.otp_failures.failures + 1",
                { userId.toUtf8(), column });
            if (failures >= _settings.otpMaxAttempts)
                _db.exec("update auth.users set " + column + "_token = '' where id::text = $1",
                    { userId.toUtf8() });
            refused = true;
            return GatewayResponse();
        }

        _db.exec("delete from local_auth.otp_failures where user_id::text = $1 and kind = $2",
            { userId.toUtf8(), column });
        // Emptying the token makes the code work once. Having received it proves the address, so
        // either kind confirms an unconfirmed account, while an earlier confirmation date is kept.
        _db.exec("update auth.users set " + column
                + "_token = '', updated_at = now(), "
                  "email_confirmed_at = coalesce(email_confirmed_at, now()) where id::text = $1",
            { userId.toUtf8() });
        // An invited account has no password yet; like the hosted service it gets one nobody
        // knows, and the person chooses their own through the session this opens.
        _db.exec(
            "update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)) "
            "where id::text = $1 and coalesce(encrypted_password, '') = ''",
            { userId.toUtf8(), randomSecretToken() });
        _db.exec("update auth.identities set identity_data = identity_data || '{\"email_verified\": "
                 "true}'::jsonb, "
                 "updated_at = now() where user_id::text = $1 and provider = 'email'",
            { userId.toUtf8() });
        // Opened in the same transaction, so if this fails the code is not spent. The otp method
        // recorded here is what later lets AuthService::updateUser set a password without the
        // current one.
        return GatewayResponse::json(200, _auth.openSession(userId, u"otp"_s, QJsonValue::Undefined));
    });
    if (refused)
        throw codeRefusal();
    return response;
}

GatewayResponse AuthCodes::recover(const GatewayRequest &request)
{
    const QJsonObject body = authRequestObject(request.body);
    const QString email = authValidEmail(body.value(u"email"_s).toString());
    if (email.isEmpty())
        throw invalidEmail();
    // Declared outside the transaction so the handler below can still see the path when the commit
    // itself fails after delivery. It stays empty when sendCode did not return.
    QString mailFile;
    try {
        _db.transaction([&] {
            const PgResult user
                = _db.exec("select id::text, coalesce(banned_until > now(), false), "
                           "       coalesce(recovery_sent_at > now() - make_interval(secs => cast($2 as "
                           "integer)), false) "
                           "from auth.users where lower(email) = $1 and deleted_at is null for update",
                    { email.toUtf8(), QByteArray::number(_settings.recoveryInterval) });
            // An unknown address is answered like a known one.
            if (user.rows() == 0 || user.text(0, 1) == u"t"_s)
                return;
            if (user.text(0, 2) == u"t"_s) {
                throw AuthFailure{ 429, u"over_email_send_rate_limit"_s,
                    u"For security purposes, you can only request this after %1 seconds."_s.arg(
                        _settings.recoveryInterval),
                    {} };
            }
            try {
                mailFile = sendCode(user.text(0, 0), email, Kind::Recovery);
            } catch (const std::runtime_error &error) {
                qWarning("auth: %s", error.what());
                // Failing here rolls back recovery_sent_at too, so the person can ask again
                // without waiting out the interval.
                throw AuthFailure{ 500, u"unexpected_failure"_s, u"Error sending recovery email"_s, {} };
            }
        });
    } catch (...) {
        // The message holds a code that was never committed.
        if (!mailFile.isEmpty())
            QFile::remove(mailFile);
        throw;
    }
    return GatewayResponse::json(200, "{}");
}
