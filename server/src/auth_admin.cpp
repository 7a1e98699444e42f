/*
 * Serves the administrator's side of the auth service: inviting, listing, reading, changing and
 * deleting accounts. handle() checks the bearer token before it looks at the route, then passes
 * the request to one method. Failures are thrown as AuthFailure with a status, a code and a
 * message. Invitations, updates and deletions run in a transaction, and the first two build the
 * returned user object inside it, so the answer shows the values just written.
 */
#include "auth_admin.h"

#include "auth_codes.h"
#include "auth_service.h"
#include "jwt.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

AuthFailure notFound()
{
    return AuthFailure{ 404, u"user_not_found"_s, u"User not found"_s, {} };
}

// Merges `changes` into the stored metadata the way the service does: a null value removes
// its key, any other value replaces it.
QByteArray mergedMetadata(const QByteArray &stored, const QJsonObject &changes)
{
    // Stored text that is not a JSON object counts as empty. The merge is one level deep, so a
    // nested object is replaced whole. Example: {"a":1,"b":2} with changes {"a":null,"b":3,"c":4}
    // gives {"b":3,"c":4}.
    QJsonObject merged = QJsonDocument::fromJson(stored).object();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            merged.remove(it.key());
        else
            merged.insert(it.key(), it.value());
    }
    return compact(merged);
}

} // namespace

// Adds up number and unit pairs that must follow each other without a gap: "1h30m" is 3600 + 1800
// = 5400. Returns -1 for anything else, such as an empty text, a sign or a number without a unit;
// "0s" is valid and gives 0.
double goDurationSeconds(const QString &text)
{
    // "ms" stands before "m" because the first alternative that fits wins; the other way round
    // "5ms" would be read as 5 minutes with a stray "s".
    static const QRegularExpression part(uR"((\d+(?:\.\d*)?|\.\d+)(ns|us|µs|ms|s|m|h))"_s);
    if (text.isEmpty())
        return -1;
    double seconds = 0;
    qsizetype at = 0;
    for (auto it = part.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // A match that does not begin where the last one ended means unread text between them. In
        // "1h 30m" the second match starts at 3 while "at" is 2.
        if (match.capturedStart() != at)
            return -1;
        const double value = match.captured(1).toDouble();
        const QString unit = match.captured(2);
        // The last case covers both spellings of the microsecond.
        const double scale = unit == u"h"_s ? 3600
            : unit == u"m"_s                ? 60
            : unit == u"s"_s                ? 1
            : unit == u"ms"_s               ? 1e-3
            : unit == u"ns"_s               ? 1e-9
                                            : 1e-6;
        seconds += value * scale;
        at = match.capturedEnd();
    }
    // Catches text left after the last match, as in "5mx", and input with no match at all, where
    // "at" is still 0. Numbers too large for a double also give -1.
    return at == text.size() && std::isfinite(seconds) ? seconds : -1;
}

AuthAdmin::AuthAdmin(PgConnection &db, const GatewaySettings &settings, AuthService &auth, AuthCodes &codes)
    : _db(db), _settings(settings), _auth(auth), _codes(codes)
{ }

// A missing or empty bearer token is answered with 401, a token that fails inspection or has
// another role with 403. The size test refuses a header that is just the 7 characters of "Bearer
// ".
void AuthAdmin::requireAdmin(const GatewayRequest &request) const
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
        throw AuthFailure{ 401, u"no_authorization"_s, u"This endpoint requires a valid Bearer token"_s, {} };
    const Jwt::Inspection inspection = Jwt::inspect(authorization.mid(7).trimmed(), _settings.jwtSecret, 0);
    if (inspection.problem != Jwt::Problem::None)
        throw AuthFailure{ 403, u"bad_jwt"_s, u"invalid JWT: unable to parse or verify signature"_s, {} };
    // A token without a role claim gives an empty text here and is refused.
    const QString role = inspection.claims.value(u"role"_s).toString();
    if (role != u"service_role"_s && role != u"supabase_admin"_s)
        throw AuthFailure{ 403, u"not_admin"_s, u"User not allowed"_s, {} };
}

GatewayResponse AuthAdmin::handle(const GatewayRequest &request, const QString &route)
{
    // Comes before any routing, so a caller without the right token gets the same refusal for
    // existing and unknown routes.
    requireAdmin(request);
    if (route == u"invite"_s && request.method == "POST")
        return invite(request);
    if (route == u"admin/users"_s && request.method == "GET")
        return listUsers(request);
    if (route.startsWith(u"admin/users/"_s)) {
        // 12 is the length of "admin/users/".
        const QString id = route.mid(12);
        // Tested before the UUID check so that a deeper path is an unknown route with 404 and not
        // a malformed id with 400.
        if (id.contains(u'/'))
            throw AuthFailure{ 404, u"not_found"_s, u"Not Found"_s, {} };
        // fromString() gives a null UUID for malformed text; the all-zero UUID is null as well and
        // is refused with it.
        if (QUuid::fromString(id).isNull())
            throw AuthFailure{ 400, u"validation_failed"_s, u"user_id must be an UUID"_s, {} };
        if (request.method == "GET")
            return GatewayResponse::json(200, compact(_auth.userObject(requireUser(id))));
        if (request.method == "PUT")
            return updateUser(request, id);
        if (request.method == "DELETE") {
            // The lookup runs inside the transaction and throws 404 for an unknown id, so a
            // success answer means the account was there.
            _db.transaction([&] {
                _db.exec("delete from auth.users where id::text = $1", { requireUser(id).toUtf8() });
            });
            return GatewayResponse::json(200, "{}");
        }
    }
    // Also reached by a known user path with a method other than GET, PUT or DELETE.
    throw AuthFailure{ 404, u"not_found"_s, u"Not Found"_s, {} };
}

// Accepts the id in upper or lower case and returns it as the database writes it, so later
// statements can compare it directly. It takes no lock; updateUser() does that itself.
QString AuthAdmin::requireUser(const QString &userId)
{
    const PgResult row
        = _db.exec("select id::text from auth.users where id::text = lower($1)", { userId.toUtf8() });
    if (row.rows() == 0)
        throw notFound();
    return row.text(0, 0);
}

GatewayResponse AuthAdmin::invite(const GatewayRequest &request)
{
    const QJsonObject body = authRequestObject(request.body);
    const QString email = authValidEmail(body.value(u"email"_s).toString());
    if (email.isEmpty())
        throw AuthFailure{ 400, u"validation_failed"_s, u"Unable to validate email address: invalid format"_s,
            {} };
    // Missing or non-object data becomes {}. It is stored only with a new account; a repeated
    // invitation leaves the existing metadata as it is.
    const QByteArray metadata = compact(body.value(u"data"_s).toObject());
    // Lives outside the transaction so that both handlers below can remove the message if the
    // transaction fails after it was written.
    QString mailFile;
    try {
        return _db.transaction([&] {
            // The lock makes repeated invitations of one address take turns. Confirmation alone
            // decides here: an unconfirmed account is invited again even if it has a password.
            const PgResult existing
                = _db.exec("select id::text, email_confirmed_at is not null from auth.users "
                           "where lower(email) = $1 and deleted_at is null for update",
                    { email.toUtf8() });
            QString userId;
            if (existing.rows() > 0) {
                // An address still waiting for its invitation gets a new code, which ends the old.
                if (existing.text(0, 1) == u"t"_s)
                    throw AuthFailure{ 422, u"email_exists"_s,
                        u"A user with this email address has already been registered"_s, {} };
                userId = existing.text(0, 0);
            } else {
                userId
                    = _db.exec("insert into auth.users (instance_id, aud, role, email, encrypted_password, "
                               "  confirmation_token, recovery_token, email_change_token_new, email_change, "
                               "  raw_app_meta_data, raw_user_meta_data) "
                               "values ('00000000-0000-0000-0000-000000000000', 'authenticated', "
                               "  'authenticated', $1, '', '', '', '', '', "
                               "  '{\"provider\":\"email\",\"providers\":[\"email\"]}', cast($2 as jsonb)) "
                               "returning id::text",
                             { email.toUtf8(), metadata })
                          .text(0, 0);
                _db.exec("insert into auth.identities (provider_id, user_id, identity_data, provider) "
                         "values (cast($1 as text), cast($1 as uuid), jsonb_build_object("
                         "  'sub', cast($1 as text), 'email', cast($2 as text), 'email_verified', false), "
                         "'email')",
                    { userId.toUtf8(), email.toUtf8() });
            }
            // Throwing from inside the transaction keeps an account from being stored when its
            // message could not be sent.
            try {
                mailFile = _codes.sendCode(userId, email, AuthCodes::Kind::Invite);
            } catch (const std::runtime_error &error) {
                qWarning("auth: %s", error.what());
                throw AuthFailure{ 500, u"unexpected_failure"_s, u"Error sending invite email"_s, {} };
            }
            return GatewayResponse::json(200, compact(_auth.userObject(userId)));
        });
    } catch (const PgError &error) {
        // This handler and the one below both need the removal, since only one of them runs for a
        // given failure.
        if (!mailFile.isEmpty())
            QFile::remove(mailFile);
        // Two invitations of one address at once: the second meets the first's row.
        if (error.sqlstate == u"23505"_s)
            throw AuthFailure{ 422, u"email_exists"_s,
                u"A user with this email address has already been registered"_s, {} };
        throw;
    } catch (...) {
        if (!mailFile.isEmpty())
            QFile::remove(mailFile);
        throw;
    }
}

// Returns one page of accounts and gives the total and the links to other pages in response
// headers.
GatewayResponse AuthAdmin::listUsers(const GatewayRequest &request)
{
    bool pageOk = true;
    bool perPageOk = true;
    const qint64 page = request.hasQuery(u"page"_s) ? request.queryValue(u"page"_s).toLongLong(&pageOk) : 1;
    const qint64 perPage
        = request.hasQuery(u"per_page"_s) ? request.queryValue(u"per_page"_s).toLongLong(&perPageOk) : 50;
    // A value that is not a number clears its flag and is refused, while an absent one uses 1 or
    // 50. The upper limits keep (page - 1) * perPage below 10^15, far inside 64 bits.
    if (!pageOk || !perPageOk || page < 1 || perPage < 1 || page > 1'000'000'000 || perPage > 1'000'000)
        throw AuthFailure{ 400, u"validation_failed"_s, u"Bad Pagination Parameters"_s, {} };

    const qint64 total
        = _db.exec("select count(*) from auth.users where aud = 'authenticated'").text(0, 0).toLongLong();
    // Newest first, as the hosted service sorts when asked nothing else.
    const PgResult ids = _db.exec("select id::text from auth.users where aud = 'authenticated' "
                                  "order by created_at desc, id desc limit $1 offset $2",
        { QByteArray::number(perPage), QByteArray::number((page - 1) * perPage) });
    QJsonArray users;
    for (int i = 0; i < ids.rows(); ++i)
        users.append(_auth.userObject(ids.text(i, 0)));

    GatewayResponse response
        = GatewayResponse::json(200, compact({ { u"users"_s, users }, { u"aud"_s, u"authenticated"_s } }));
    // Division rounded up: 101 accounts at 50 a page give (101 + 49) / 50 = 3 pages. With no
    // accounts the last page is still 1.
    const qint64 last = std::max<qint64>(1, (total + perPage - 1) / perPage);
    QList<QByteArray> links;
    // "next" is left out on the last page and beyond it, so a client following the links comes to
    // an end; "last" is sent each time.
    if (page < last)
        links.append("</admin/users?page=" + QByteArray::number(page + 1)
            + "&per_page=" + QByteArray::number(perPage) + ">; rel=\"next\"");
    links.append("</admin/users?page=" + QByteArray::number(last) + "&per_page=" + QByteArray::number(perPage)
        + ">; rel=\"last\"");
    response.headers.append(qMakePair(QByteArray("x-total-count"), QByteArray::number(total)));
    response.headers.append(qMakePair(QByteArray("Link"), links.join(", ")));
    return response;
}

// Each field is optional and handled by itself; one that is absent or of the wrong type is passed
// over without an error.
GatewayResponse AuthAdmin::updateUser(const GatewayRequest &request, const QString &userId)
{
    const QJsonObject body = authRequestObject(request.body);
    return _db.transaction([&] {
        const QString id = requireUser(userId);
        // Locks the row while reading both metadata columns. They are merged here and written back
        // whole, so without the lock two updates at once could lose one's changes.
        const PgResult locked = _db.exec(
            "select coalesce(raw_user_meta_data, '{}')::text, coalesce(raw_app_meta_data, '{}')::text "
            "from auth.users where id::text = $1 for update",
            { id.toUtf8() });
        // "none" lifts the ban, an empty text leaves it as it is, and a duration counts from now,
        // replacing any earlier end.
        if (body.value(u"ban_duration"_s).isString()) {
            const QString duration = body.value(u"ban_duration"_s).toString();
            if (duration == u"none"_s) {
                _db.exec("update auth.users set banned_until = null where id::text = $1", { id.toUtf8() });
            } else if (!duration.isEmpty()) {
                const double seconds = goDurationSeconds(duration);
                if (seconds < 0)
                    throw AuthFailure{ 400, u"validation_failed"_s,
                        u"invalid format for ban duration: time: invalid duration \"%1\""_s.arg(duration),
                        {} };
                // Fixed notation with three decimals avoids an exponent in the parameter: "1.5h"
                // is sent as 5400.000.
                _db.exec(
                    "update auth.users set banned_until = now() + make_interval(secs => cast($2 as float8)) "
                    "where id::text = $1",
                    { id.toUtf8(), QByteArray::number(seconds, 'f', 3) });
            }
        }
        // coalesce keeps the first confirmation time when the address is already confirmed.
        // Sending false does not take a confirmation back.
        if (body.value(u"email_confirm"_s).toBool())
            _db.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where "
                     "id::text = $1",
                { id.toUtf8() });
        if (body.value(u"user_metadata"_s).isObject())
            _db.exec("update auth.users set raw_user_meta_data = cast($2 as jsonb) where id::text = $1",
                { id.toUtf8(),
                    mergedMetadata(locked.bytes(0, 0), body.value(u"user_metadata"_s).toObject()) });
        if (body.value(u"app_metadata"_s).isObject())
            _db.exec("update auth.users set raw_app_meta_data = cast($2 as jsonb) where id::text = $1",
                { id.toUtf8(),
                    mergedMetadata(locked.bytes(0, 1), body.value(u"app_metadata"_s).toObject()) });
        // Runs for every accepted request, even one that changed no other column.
        _db.exec("update auth.users set updated_at = now() where id::text = $1", { id.toUtf8() });
        return GatewayResponse::json(200, compact(_auth.userObject(id)));
    });
}
