/*
 * Serves sign-in, token refresh, logout and account requests against the auth tables, and passes
 * mailed codes and admin routes to AuthCodes and AuthAdmin. handle picks the method by route and
 * turns database errors into a generic 500. Both grants and a verified code end in sessionJson,
 * which signs the access token and returns it with a refresh token of which the database keeps
 * only a digest. Requests made with an access token go through requireBearer first, which checks
 * the session row as well as the token, so deleting that row ends the session for this service at
 * once.
 */
#include "auth_service.h"

#include "auth_admin.h"
#include "auth_codes.h"
#include "jwt.h"
#include "rate_limits.h"
#include "secret_tokens.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Unknown address, missing password and wrong password share this wording, so the answer does not
// tell them apart.
const QString invalidCredentials = u"Invalid login credentials"_s;

} // namespace

// A blank body counts as an empty object, so callers answer with their own missing-field message;
// a JSON array is refused as bad_json. Field types are not checked here: toString() reads a number
// or null as an empty string.
QJsonObject authRequestObject(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw AuthFailure{ 400, u"bad_json"_s,
            u"Could not parse request body as JSON: "_s + error.errorString(), {} };
    return document.object();
}

namespace {

AuthFailure rateLimited()
{
    return AuthFailure{ 429, u"over_request_rate_limit"_s, u"Request rate limit reached"_s, {} };
}

AuthFailure unexpected(const PgError &error)
{
    // The database's wording stays in the gateway log; the caller gets the generic code.
    qWarning("auth: database error %s: %s", qPrintable(error.sqlstate), qPrintable(error.message));
    return AuthFailure{ 500, u"unexpected_failure"_s,
        u"Unexpected failure, please check server logs for more information"_s, {} };
}

} // namespace

// An empty result means the password is long enough. Four accented letters of two bytes each
// satisfy a minimum of 8. passwordGrant only reports a weakness, while updateUser refuses the
// password.
QString passwordWeakness(const QString &password, int minLength)
{
    // Lengths count UTF-8 bytes, the way the hosted service's Go code measures a string.
    if (password.toUtf8().size() < minLength)
        return u"Password should be at least %1 characters."_s.arg(minLength);
    return {};
}

// AuthAdmin takes a reference to the AuthCodes object, so _codes must be initialised first, and
// that follows the order of declaration in the class. Both receive *this before its construction
// has finished, so their constructors may store the reference but must not call through it.
AuthService::AuthService(PgConnection &db, const GatewaySettings &settings)
    : _db(db),
      _settings(settings),
      _codes(std::make_unique<AuthCodes>(db, settings, *this)),
      _admin(std::make_unique<AuthAdmin>(db, settings, *this, *_codes))
{ }

AuthService::~AuthService() = default;

QString AuthService::issuer() const
{
    return u"http://127.0.0.1:%1/auth/v1"_s.arg(_settings.port);
}

// A known route with the wrong method falls through to the 404, but invite and admin routes are
// passed on whatever the method. Only PgError is translated here; an AuthFailure or OAuthFailure
// thrown by a handler goes on to the caller.
GatewayResponse AuthService::handle(const GatewayRequest &request, const QString &route)
{
    try {
        if (route == u"token"_s && request.method == "POST")
            return token(request);
        if (route == u"logout"_s && request.method == "POST")
            return logout(request);
        if (route == u"user"_s && request.method == "GET")
            return getUser(request);
        if (route == u"user"_s && request.method == "PUT")
            return updateUser(request);
        if (route == u"verify"_s && request.method == "POST")
            return _codes->verify(request);
        if (route == u"recover"_s && request.method == "POST")
            return _codes->recover(request);
        if (route == u"invite"_s || route == u"admin"_s || route.startsWith(u"admin/"_s))
            return _admin->handle(request, route);
    } catch (const PgError &error) {
        throw unexpected(error);
    }
    throw AuthFailure{ 404, u"not_found"_s, u"Not Found"_s, {} };
}

// The grant is named in the query string and the credentials are in the body. Each grant takes
// from a limit of its own kind, so frequent refreshes are not counted as sign-ins.
GatewayResponse AuthService::token(const GatewayRequest &request)
{
    const QString grant = request.queryValue(u"grant_type"_s);
    const QJsonObject body = authRequestObject(request.body);
    if (grant == u"password"_s) {
        if (!AuthRateLimits::take(AuthRateLimits::Kind::SignIn, request.remoteAddress, _settings))
            throw rateLimited();
        return passwordGrant(body);
    }
    if (grant == u"refresh_token"_s) {
        if (!AuthRateLimits::take(AuthRateLimits::Kind::TokenRefresh, request.remoteAddress, _settings))
            throw rateLimited();
        return refreshGrant(body);
    }
    throw AuthFailure{ 400, u"invalid_credentials"_s, u"unsupported_grant_type"_s, {} };
}

// Lets the database compare the password and return one row of flags, then judges them in order:
// account exists, not banned, password set and right, address confirmed. The unconfirmed answer
// comes last, so it is given only to someone who knows the password.
GatewayResponse AuthService::passwordGrant(const QJsonObject &body)
{
    const QString email = body.value(u"email"_s).toString().trimmed();
    const QString password = body.value(u"password"_s).toString();
    if (email.isEmpty() || password.isEmpty())
        throw AuthFailure{ 400, u"invalid_credentials"_s, invalidCredentials, {} };

    return _db.transaction([&] {
        // The ban is judged before the password, so a banned account learns nothing about it.
        const PgResult user = _db.exec(
            "select id, coalesce(banned_until > now(), false), encrypted_password is not null and "
            "encrypted_password <> '', "
            // An invited account has no password yet, and crypt() refuses an empty salt.
            "       case when coalesce(encrypted_password, '') <> '' "
            "            then encrypted_password = extensions.crypt($2, encrypted_password) else false end, "
            "       email_confirmed_at is not null "
            "from auth.users where lower(email) = lower($1) and deleted_at is null",
            { email.toUtf8(), password.toUtf8() });
        // An unknown address, or an account without a password, takes as long as a wrong password:
        // the time of the answer tells no more than its words.
        if (user.rows() == 0 || user.text(0, 2) != u"t"_s)
            _db.exec("select extensions.crypt($1, extensions.gen_salt('bf', 10))", { password.toUtf8() });
        if (user.rows() == 0)
            throw AuthFailure{ 400, u"invalid_credentials"_s, invalidCredentials, {} };
        if (user.text(0, 1) == u"t"_s)
            throw AuthFailure{ 400, u"user_banned"_s, u"User is banned"_s, {} };
        if (user.text(0, 2) != u"t"_s || user.text(0, 3) != u"t"_s)
            throw AuthFailure{ 400, u"invalid_credentials"_s, invalidCredentials, {} };
        if (user.text(0, 4) != u"t"_s)
            throw AuthFailure{ 400, u"email_not_confirmed"_s, u"Email not confirmed"_s, {} };
        const QString userId = user.text(0, 0);
        // A password below the current minimum still signs in; the finding only travels along as
        // weak_password. Undefined makes sessionJson leave the field out.
        QJsonValue weak = QJsonValue::Undefined;
        if (const QString problem = passwordWeakness(password, _settings.passwordMinLength);
            !problem.isEmpty())
            weak = QJsonObject{ { u"message"_s, problem }, { u"reasons"_s, QJsonArray{ u"length"_s } } };
        return GatewayResponse::json(200, openSession(userId, u"password"_s, weak));
    });
}

// Exchanges a refresh token for a new one. The old token is marked revoked, not deleted, because
// its row is what later lets a second use be recognised and timed.
GatewayResponse AuthService::refreshGrant(const QJsonObject &body)
{
    const QString token = body.value(u"refresh_token"_s).toString();
    if (token.isEmpty())
        throw OAuthFailure{ u"invalid_request"_s, u"refresh_token required"_s };

    bool reused = false;
    GatewayResponse response = _db.transaction([&] {
        // Only the digest is stored, so the presented token is hashed before the lookup. The inner
        // joins make a token without a session row count as not found, and the row lock makes two
        // refreshes with the same token run one after the other.
        const PgResult found = _db.exec(
            "select t.user_id, t.session_id, t.revoked, extract(epoch from now() - t.updated_at)::float8, "
            "       coalesce(u.banned_until > now(), false), coalesce(s.not_after < now(), false), t.token "
            "from auth.refresh_tokens t join auth.users u on u.id = t.user_id join auth.sessions s on s.id = "
            "t.session_id "
            "where t.token = $1 for update of t",
            { secretTokenDigest(token.toUtf8()).toUtf8() });
        if (found.rows() == 0)
            throw AuthFailure{ 400, u"refresh_token_not_found"_s,
                u"Invalid Refresh Token: Refresh Token Not Found"_s, {} };
        const QString userId = found.text(0, 0);
        const QString sessionId = found.text(0, 1);
        if (found.text(0, 4) == u"t"_s)
            throw AuthFailure{ 400, u"user_banned"_s, u"Invalid Refresh Token: User Banned"_s, {} };
        if (found.text(0, 5) == u"t"_s)
            throw AuthFailure{ 400, u"session_expired"_s, u"Invalid Refresh Token: Session Expired"_s, {} };
        const QString spent = found.text(0, 6);
        if (found.text(0, 2) == u"t"_s) {
            // updated_at was set when the token was revoked, so this is the time in seconds since
            // then. With a window of 10, a repeat after 4 seconds gets a new child token, and one
            // after 30 seconds revokes the session's remaining tokens.
            const double sinceRevoked = found.text(0, 3).toDouble();
            if (sinceRevoked > _settings.refreshReuseWindow) {
                // A spent token used again: the whole session is treated as leaked.
                _db.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where session_id "
                         "= $1 and not revoked",
                    { sessionId.toUtf8() });
                reused = true;
                return GatewayResponse();
            }
            // Inside the reuse window a retry of the same refresh gets a fresh child token.
        }
        _db.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where token = $1",
            { spent.toUtf8() });
        _db.exec("update auth.sessions set refreshed_at = now(), updated_at = now() where id = $1",
            { sessionId.toUtf8() });
        const QByteArray refresh = newRefreshToken(userId, sessionId, spent);
        return GatewayResponse::json(200, sessionJson(userId, sessionId, refresh, QJsonValue::Undefined));
    });
    // Thrown after the commit, so the revocation of the session's tokens stays.
    if (reused)
        throw AuthFailure{ 400, u"refresh_token_already_used"_s, u"Invalid Refresh Token: Already Used"_s,
            {} };
    return response;
}

// Must run inside the caller's transaction, as a failure between these writes would leave a
// session without its method or token. The order matters: the later inserts need the session id,
// and the method and last_sign_in_at must be written before sessionJson reads them back.
QByteArray AuthService::openSession(
    const QString &userId, const QString &method, const QJsonValue &weakPassword)
{
    const QString sessionId
        = _db.exec("insert into auth.sessions (user_id) values ($1) returning id", { userId.toUtf8() })
              .text(0, 0);
    _db.exec("insert into auth.mfa_amr_claims (session_id, authentication_method) values ($1, $2)",
        { sessionId.toUtf8(), method.toUtf8() });
    _db.exec("update auth.users set last_sign_in_at = now() where id = $1", { userId.toUtf8() });
    const QByteArray refresh = newRefreshToken(userId, sessionId, {});
    return sessionJson(userId, sessionId, refresh, weakPassword);
}

// Returns the token in clear for the reply; the table keeps only its digest, so a lost token
// cannot be looked up again and must be replaced.
QByteArray AuthService::newRefreshToken(
    const QString &userId, const QString &sessionId, const QString &parentDigest)
{
    const QByteArray token = randomSecretToken();
    // A null parent marks the first token of a session; a refreshed one carries the digest of the
    // token it replaces.
    _db.exec("insert into auth.refresh_tokens (token, user_id, session_id, parent) values ($1, $2, $3, $4)",
        { secretTokenDigest(token).toUtf8(), userId.toUtf8(), sessionId.toUtf8(),
            parentDigest.isEmpty() ? std::nullopt : std::optional<QByteArray>(parentDigest.toUtf8()) });
    return token;
}

// userId must be the id of an existing account. json_strip_nulls leaves out fields with no value,
// such as banned_until for an account never banned, and it works at depth, so null entries inside
// the metadata are missing from the answer too.
QJsonObject AuthService::userObject(const QString &userId)
{
    const PgResult result = _db.exec(
        "select json_strip_nulls(json_build_object("
        "  'id', u.id, 'aud', coalesce(u.aud, 'authenticated'), 'role', coalesce(u.role, 'authenticated'), "
        "  'email', coalesce(u.email, ''), 'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', "
        "u.confirmed_at, "
        "  'last_sign_in_at', u.last_sign_in_at, 'banned_until', u.banned_until, 'invited_at', u.invited_at, "
        "  'confirmation_sent_at', u.confirmation_sent_at, 'recovery_sent_at', u.recovery_sent_at, "
        "  'app_metadata', coalesce(u.raw_app_meta_data, '{}'::jsonb), 'user_metadata', "
        "coalesce(u.raw_user_meta_data, '{}'::jsonb), "
        "  'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', u.is_anonymous, "
        "  'identities', coalesce((select json_agg(json_build_object('identity_id', i.id, 'id', "
        "i.provider_id, 'user_id', i.user_id, "
        "       'identity_data', i.identity_data, 'provider', i.provider, 'email', i.email, 'created_at', "
        "i.created_at, "
        "       'updated_at', i.updated_at, 'last_sign_in_at', i.last_sign_in_at)) from auth.identities i "
        "where i.user_id = u.id), '[]'::json)"
        "))::text, coalesce(u.phone, '') from auth.users u where u.id = $1",
        { userId.toUtf8() });
    QJsonObject user = QJsonDocument::fromJson(result.bytes(0, 0)).object();
    user.insert(u"phone"_s, result.text(0, 1));
    return user;
}

// The user is read once and serves both the token's claims and the user field, so the two agree.
// The claims are a snapshot: a later change of app_metadata shows only in a token signed
// afterwards.
QByteArray AuthService::sessionJson(const QString &userId, const QString &sessionId,
    const QByteArray &refreshToken, const QJsonValue &weakPassword)
{
    const QJsonObject user = userObject(userId);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The methods belong to the session, not to this token: after a refresh iat is new, while
    // these timestamps still give the time of the original sign-in.
    const PgResult methods = _db.exec(
        "select authentication_method, extract(epoch from created_at)::bigint from auth.mfa_amr_claims "
        "where session_id::text = $1 order by created_at",
        { sessionId.toUtf8() });
    QJsonArray amr;
    for (int i = 0; i < methods.rows(); ++i)
        amr.append(QJsonObject{
            { u"method"_s, methods.text(i, 0) }, { u"timestamp"_s, methods.text(i, 1).toLongLong() } });
    // Computed once so the exp claim and expires_at cannot differ: signed at 1000 with a lifetime
    // of 3600, both say 4600.
    const qint64 expiresAt = now + _settings.accessTokenLifetime;
    const QJsonObject claims{
        { u"iss"_s, issuer() },
        { u"sub"_s, userId },
        { u"aud"_s, u"authenticated"_s },
        { u"exp"_s, expiresAt },
        { u"iat"_s, now },
        { u"email"_s, user.value(u"email"_s) },
        { u"phone"_s, user.value(u"phone"_s) },
        { u"app_metadata"_s, user.value(u"app_metadata"_s) },
        { u"user_metadata"_s, user.value(u"user_metadata"_s) },
        { u"role"_s, u"authenticated"_s },
        { u"aal"_s, u"aal1"_s },
        { u"amr"_s, amr },
        { u"session_id"_s, sessionId },
        { u"is_anonymous"_s, false },
    };
    QJsonObject session{
        { u"access_token"_s, QString::fromLatin1(Jwt::sign(claims, _settings.jwtSecret)) },
        { u"token_type"_s, u"bearer"_s },
        { u"expires_in"_s, _settings.accessTokenLifetime },
        { u"expires_at"_s, expiresAt },
        { u"refresh_token"_s, QString::fromLatin1(refreshToken) },
        { u"user"_s, user },
    };
    if (!weakPassword.isUndefined())
        session.insert(u"weak_password"_s, weakPassword);
    return QJsonDocument(session).toJson(QJsonDocument::Compact);
}

// Accepts a token only if it passes inspection, its account exists and is not banned, and its
// session row is current. The database checks run on each call, so a ban or a logout takes effect
// before the token expires. The returned ids are those of rows just found, which callers rely on.
AuthService::BearerUser AuthService::requireBearer(const GatewayRequest &request)
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
        throw AuthFailure{ 401, u"no_authorization"_s, u"This endpoint requires a valid Bearer token"_s, {} };
    const QByteArray token = authorization.mid(7).trimmed();
    const Jwt::Inspection inspection = Jwt::inspect(token, _settings.jwtSecret, 0);
    // Expiry is told apart from other problems so a client can see that a refresh may help; the
    // rest share the signature wording.
    if (inspection.problem == Jwt::Problem::Expired)
        throw AuthFailure{ 403, u"bad_jwt"_s,
            u"invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired"_s,
            {} };
    if (inspection.problem != Jwt::Problem::None)
        throw AuthFailure{ 403, u"bad_jwt"_s,
            u"invalid JWT: unable to parse or verify signature, token signature is invalid"_s, {} };
    const QString userId = inspection.claims.value(u"sub"_s).toString();
    const QString sessionId = inspection.claims.value(u"session_id"_s).toString();
    if (userId.isEmpty())
        throw AuthFailure{ 403, u"bad_jwt"_s, u"invalid claim: missing sub claim"_s, {} };
    // The claim is compared with id::text, not cast to uuid, so a sub that is no valid uuid
    // matches nothing instead of raising a database error.
    const PgResult user
        = _db.exec("select coalesce(banned_until > now(), false) from auth.users where id::text = $1",
            { userId.toUtf8() });
    if (user.rows() == 0)
        throw AuthFailure{ 403, u"user_not_found"_s, u"User from sub claim in JWT does not exist"_s, {} };
    if (user.text(0, 0) == u"t"_s)
        throw AuthFailure{ 403, u"user_banned"_s, u"User is banned"_s, {} };
    // A session ended by disabling the account stays on record but no longer counts.
    if (_db.exec("select 1 from auth.sessions where id::text = $1 and user_id::text = $2 "
                 "and (not_after is null or not_after > now())",
               { sessionId.toUtf8(), userId.toUtf8() })
            .rows()
        == 0)
        throw AuthFailure{ 403, u"session_not_found"_s,
            u"Session from session_id claim in JWT does not exist"_s, {} };
    return { userId, sessionId };
}

// Ends sessions by deleting their rows: local ends the calling one, others spares only that one,
// and global, the default, ends all of the account's. requireBearer and refreshGrant both look for
// the row, so access and refresh tokens of a deleted session stop working here at once.
GatewayResponse AuthService::logout(const GatewayRequest &request)
{
    const QString scope = request.hasQuery(u"scope"_s) ? request.queryValue(u"scope"_s) : u"global"_s;
    if (scope != u"global"_s && scope != u"local"_s && scope != u"others"_s)
        throw AuthFailure{ 400, u"validation_failed"_s, u"Unsupported logout scope \"%1\""_s.arg(scope), {} };
    const BearerUser caller = requireBearer(request);
    if (scope == u"local"_s)
        _db.exec("delete from auth.sessions where id::text = $1", { caller.sessionId.toUtf8() });
    else if (scope == u"others"_s)
        _db.exec("delete from auth.sessions where user_id::text = $1 and id::text <> $2",
            { caller.userId.toUtf8(), caller.sessionId.toUtf8() });
    else
        _db.exec("delete from auth.sessions where user_id::text = $1", { caller.userId.toUtf8() });
    return GatewayResponse::empty(204);
}

// Reads the account afresh, so changes made after the token was signed show up here, unlike in its
// claims.
GatewayResponse AuthService::getUser(const GatewayRequest &request)
{
    const BearerUser caller = requireBearer(request);
    return GatewayResponse::json(
        200, QJsonDocument(userObject(caller.userId)).toJson(QJsonDocument::Compact));
}

GatewayResponse AuthService::updateUser(const GatewayRequest &request)
{
    const BearerUser caller = requireBearer(request);
    const QJsonObject body = authRequestObject(request.body);
    // One transaction covers both changes, so metadata already merged is undone if the password is
    // refused.
    return _db.transaction([&] {
        // The merge works on top-level keys: stored a=1, b=2 with data b=3 gives a=1, b=3. A
        // nested object is replaced whole, and data that is not an object is ignored.
        if (body.contains(u"data"_s) && body.value(u"data"_s).isObject())
            _db.exec("update auth.users set raw_user_meta_data = coalesce(raw_user_meta_data, '{}'::jsonb) "
                     "|| cast($2 as jsonb), "
                     "updated_at = now() where id::text = $1",
                { caller.userId.toUtf8(),
                    QJsonDocument(body.value(u"data"_s).toObject()).toJson(QJsonDocument::Compact) });
        // Tested by presence, so a password that is not a string is read as empty and measured by
        // the policy, not skipped.
        if (body.contains(u"password"_s)) {
            const QString password = body.value(u"password"_s).toString();
            // The hosted order: the policy first, then a session too old for the change, then
            // the current password, then a new password equal to the old one.
            if (const QString problem = passwordWeakness(password, _settings.passwordMinLength);
                !problem.isEmpty())
                throw AuthFailure{ 422, u"weak_password"_s, problem, { u"length"_s } };
            if (_settings.updatePasswordRequireReauthentication) {
                // A session signed in more than a day ago needs a reauthentication nonce, which
                // this backend never issues.
                const PgResult age = _db.exec(
                    "select created_at < now() - interval '24 hours' from auth.sessions where id::text = $1",
                    { caller.sessionId.toUtf8() });
                // A missing session row counts as too old, so the change is refused when the age
                // is unknown. Both ways out of this block throw; the nonce only decides which
                // error is given.
                if (age.rows() == 0 || age.text(0, 0) == u"t"_s) {
                    if (body.value(u"nonce"_s).toString().isEmpty())
                        throw AuthFailure{ 400, u"reauthentication_needed"_s,
                            u"Password update requires reauthentication"_s, {} };
                    throw AuthFailure{ 422, u"reauthentication_not_valid"_s,
                        u"Nonce has expired or is invalid"_s, {} };
                }
            }
            // A session opened with a mailed code (an invitation or a recovery) has no current
            // password to give: choosing one is what the code was for.
            const bool openedByCode = _db.exec("select 1 from auth.mfa_amr_claims where session_id::text = "
                                               "$1 and authentication_method = 'otp'",
                                             { caller.sessionId.toUtf8() })
                                          .rows()
                > 0;
            // otp is the method AuthCodes::verify gives to openSession. The claim stays with the
            // session through refreshes, so the exemption lasts as long as the session does.
            if (_settings.requireCurrentPassword && !openedByCode) {
                if (!body.value(u"current_password"_s).isString()
                    || body.value(u"current_password"_s).toString().isEmpty())
                    throw AuthFailure{ 400, u"current_password_required"_s,
                        u"Current password required when setting new password."_s, {} };
                // crypt reads salt and cost from the stored hash given as its second argument, so
                // the result equals that hash only for the same password.
                const PgResult check = _db.exec("select encrypted_password = extensions.crypt($2, "
                                                "encrypted_password) from auth.users where id::text = $1",
                    { caller.userId.toUtf8(), body.value(u"current_password"_s).toString().toUtf8() });
                if (check.rows() == 0 || check.text(0, 0) != u"t"_s)
                    throw AuthFailure{ 400, u"current_password_invalid"_s,
                        u"Current password required when setting new password."_s, {} };
            }
            const PgResult same = _db.exec("select encrypted_password = extensions.crypt($2, "
                                           "encrypted_password) from auth.users where id::text = $1",
                { caller.userId.toUtf8(), password.toUtf8() });
            if (same.rows() > 0 && same.text(0, 0) == u"t"_s)
                throw AuthFailure{ 422, u"same_password"_s,
                    u"New password should be different from the old password."_s, {} };
            _db.exec("update auth.users set encrypted_password = extensions.crypt($2, "
                     "extensions.gen_salt('bf', 10)), "
                     "updated_at = now() where id::text = $1",
                { caller.userId.toUtf8(), password.toUtf8() });
            // Every other session of the account ends; the calling one stays valid.
            _db.exec("delete from auth.sessions where user_id::text = $1 and id::text <> $2",
                { caller.userId.toUtf8(), caller.sessionId.toUtf8() });
        }
        // Built inside the transaction, after the updates, so the user returned already shows the
        // changes above.
        return GatewayResponse::json(
            200, QJsonDocument(userObject(caller.userId)).toJson(QJsonDocument::Compact));
    });
}
