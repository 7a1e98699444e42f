/*
 * Answers two requests, inviting an account and managing existing ones, both open only to the
 * owner. Each request runs its body through run(), which wraps it in one database transaction and
 * turns database errors into refusals with a status and text. The body first calls requireOwner(),
 * then switches between the gateway login and the service role before each group of statements,
 * because the current database role is state shared by the whole transaction. The changes to an
 * existing account go through lockTarget() first, which locks the row and refuses protected
 * accounts. Any refusal is thrown rather than returned, so it leaves the transaction body at once.
 */
#include "account_functions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString notOwnerText = u"إدارة الحسابات متاحة لمالك الشركة فقط."_s;
const QString notObjectText = u"نص الطلب يجب أن يكون كائن JSON."_s;
// %1 takes the JSON field name, filled in by requireText() and requireTextArray().
const QString missingFieldText = u"الحقل \"%1\" مفقود أو غير صالح."_s;
const QString unknownActionText = u"الإجراء المطلوب غير معروف."_s;
const QString inviteRoleText = u"الدعوة متاحة بدور مشاهدة فقط أو مشرف مشروع."_s;
const QString badEmailText = u"عنوان البريد الإلكتروني غير صالح."_s;
const QString emailTakenText = u"هذا البريد الإلكتروني مسجل بالفعل."_s;
const QString mailFailedText = u"تعذر حفظ رسالة الدعوة في صندوق البريد المحلي."_s;
const QString serverErrorText = u"حدث خطأ في الخادم. حاول مرة أخرى."_s;
const QString badPageText = u"رقم الصفحة يجب أن يكون عددًا صحيحًا من 1 فأكثر."_s;
const QString unknownUserText = u"الحساب غير موجود."_s;
const QString protectedText = u"هذا الحساب محمي ولا يمكن تعديله."_s;
const QString ownerRoleText = u"لا يمكن منح دور المالك من إدارة المستخدمين."_s;
const QString unknownRoleText = u"الدور غير معروف."_s;
const QString profileFirstText = u"يجب أن يكمل المستخدم بياناته أولًا."_s;
const QString unknownProjectText = u"بعض المشاريع المختارة غير موجودة."_s;
const QString unknownFactoryText = u"بعض المصانع المختارة غير موجودة."_s;

// Roles an owner may give here; "owner" itself is never given through these functions.
const QStringList assignableRoles{ u"viewer"_s, u"worker"_s, u"project_supervisor"_s, u"factory_supervisor"_s,
    u"accounts_manager"_s };

// Every role other than project_supervisor gets the view-only label, which is right only because
// invite() has already limited the role to those two.
QString roleLabel(const QString &role)
{
    return role == u"project_supervisor"_s ? u"مشرف مشروع"_s : u"مشاهدة فقط"_s;
}

// Builds the failure but does not throw it; callers write "throw refusal(...)".
FunctionFailure refusal(int status, const QString &text)
{
    return FunctionFailure{ status, QJsonObject{ { u"error"_s, text } } };
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
// The id lists go to SQL in this form, as one JSON parameter unfolded by json_array_elements_text,
// so the statement stays the same for any number of ids.
QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An empty body, broken JSON and a top-level array all end in the same 400.
QJsonObject requestObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw refusal(400, notObjectText);
    return document.object();
}

// A missing field reads as undefined and is refused like a number or null would be; nothing is
// converted to text. An empty string passes, so callers check the content themselves.
QString requireText(const QJsonObject &body, const QString &field)
{
    const QJsonValue value = body.value(field);
    if (!value.isString())
        throw refusal(400, missingFieldText.arg(field));
    return value.toString();
}

// An array of id texts, each once, in the order given.
QStringList requireTextArray(const QJsonObject &body, const QString &field)
{
    const QJsonValue value = body.value(field);
    if (!value.isArray())
        throw refusal(400, missingFieldText.arg(field));
    QStringList items;
    // One item that is not a string refuses the whole list, so a partly read list never reaches
    // the caller.
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            throw refusal(400, missingFieldText.arg(field));
        items.append(item.toString());
    }
    // setAccess() compares the size of this list with a count of matching table rows, where a
    // repeated id counts once. Without this step ["a", "a"] would have size 2 against a count of 1
    // and be refused as unknown.
    items.removeDuplicates();
    return items;
}

// The auth service's own address rule: an ASCII local part, '@', and host labels.
bool validEmail(const QString &email)
{
    // Static, so the pattern is built once. Each host label is 1 to 63 characters: a first one, up
    // to 61 in the middle and a last one, with no hyphen at either end. A host without a dot, as
    // in "a@localhost", is accepted.
    static const QRegularExpression pattern(
        uR"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$)"_s);
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

// Reads back JSON columns that the queries return as text. Text that is not a JSON array gives an
// empty array, not an error.
QJsonArray jsonArray(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array();
}

} // namespace

// Both references are kept, so the connection and the invitation service must outlive this object.
AccountFunctions::AccountFunctions(PgConnection &db, InvitationService &invitations)
    : _db(db), _invitations(invitations)
{ }

// "set local" lasts until the transaction ends and then undoes itself, so this works only inside a
// body given to run(). PostgreSQL checks the right to change role against the session user, so no
// step back to the login is needed before it.
void AccountFunctions::asServiceRole()
{
    _db.exec("set local role service_role");
}
// "none" returns to the session user, the login that opened the connection, whichever role was set
// before.
void AccountFunctions::asGatewayLogin()
{
    _db.exec("set local role none");
}

// The object returned by the body becomes the 200 answer, written out only after the transaction
// has returned. A unique violation becomes a 422 only if the caller gave a text for it; manage()
// gives none, so there it is a plain 500.
template <typename F> GatewayResponse AccountFunctions::run(F &&body, const QString &conflictText)
{
    try {
        return GatewayResponse::json(200, compact(_db.transaction(std::forward<F>(body))));
    } catch (const PgError &error) {
        // Two invitations of one address at once: the loser meets the unique e-mail index.
        if (error.sqlstate == u"23505"_s && !conflictText.isEmpty())
            throw refusal(422, conflictText);
        // The log gets just the SQLSTATE, and the client a general text, so no database detail
        // goes into the answer.
        qWarning("account functions: database error %s", qPrintable(error.sqlstate));
        // 503 tells the client that the database connection was lost, 500 that the statement
        // itself failed.
        throw refusal(error.connectionLost ? 503 : 500, serverErrorText);
    }
}

// Must come first in the body: it puts the transaction into the caller's role, and the question
// below is asked in that role. Coming before the JSON is read, it also gives a non-owner 403 even
// when the body is malformed.
void AccountFunctions::requireOwner(const GatewayRequest &request, const Caller &caller)
{
    enterCallerRole(_db, caller, request.method, request.path);
    if (_db.exec("select public.tovra_is_owner()").text(0, 0) != u"t"_s)
        throw refusal(403, notOwnerText);
}

// Creates the account or finds one still waiting, sets its single role, then writes the message.
// The message comes last, so a refusal in an earlier step leaves no file behind.
GatewayResponse AccountFunctions::invite(const GatewayRequest &request, const Caller &caller)
{
    // Declared outside the transaction body so that the catch below can still remove the file if
    // the transaction fails after the message was written.
    QString mailFile;
    try {
        return run(
            [&] {
                requireOwner(request, caller);
                const QJsonObject body = requestObject(request.body);
                const QString email = requireText(body, u"email"_s).trimmed().toLower();
                const QString role = requireText(body, u"role"_s);
                if (role != u"viewer"_s && role != u"project_supervisor"_s)
                    throw refusal(400, inviteRoleText);
                if (!validEmail(email))
                    throw refusal(400, badEmailText);

                // requireOwner() left the transaction in the caller's role, so the role must
                // change before auth.users is read and locked.
                asGatewayLogin();
                // The second column is true only for an account that was invited, has not
                // confirmed its address and has no password. The lock makes two repeat invitations
                // take turns; two first invitations find no row to lock and are settled by the
                // unique index, through run().
                const PgResult existing
                    = _db.exec("select id::text, invited_at is not null and email_confirmed_at is null "
                               "       and coalesce(encrypted_password, '') = '' "
                               "from auth.users where lower(email) = $1 for update",
                        { email.toUtf8() });
                QString userId;
                if (existing.rows() > 0) {
                    // An invitation never completed is sent again with a new link; any other
                    // account already owns the address.
                    if (existing.text(0, 1) != u"t"_s)
                        throw refusal(422, emailTakenText);
                    userId = existing.text(0, 0);
                } else {
                    userId
                        = _db.exec(
                                 "insert into auth.users (instance_id, aud, role, email, encrypted_password, "
                                 "  confirmation_token, recovery_token, email_change_token_new, "
                                 "email_change, "
                                 "  raw_app_meta_data, raw_user_meta_data) "
                                 "values ('00000000-0000-0000-0000-000000000000', 'authenticated', "
                                 "  'authenticated', $1, '', '', '', '', '', "
                                 "  '{\"provider\":\"email\",\"providers\":[\"email\"]}', '{}') "
                                 "returning id::text",
                                 { email.toUtf8() })
                              .text(0, 0);
                    // The user's id serves as the identity's provider id, as its owner and as
                    // "sub". The same parameter is needed as text and as uuid, hence the casts.
                    _db.exec("insert into auth.identities (provider_id, user_id, identity_data, provider) "
                             "values (cast($1 as text), cast($1 as uuid), jsonb_build_object("
                             "  'sub', cast($1 as text), 'email', cast($2 as text), 'email_verified', false), "
                             "  'email')",
                        { userId.toUtf8(), email.toUtf8() });
                }

                asServiceRole();
                // Deleting first makes a repeated invitation replace the role: an account invited
                // as viewer and then as project_supervisor ends with the second role only. For a
                // new account nothing is deleted.
                _db.exec("delete from public.tovra_access_roles where user_id = cast($1 as uuid)",
                    { userId.toUtf8() });
                _db.exec(
                    "insert into public.tovra_access_roles (user_id, role) values (cast($1 as uuid), $2)",
                    { userId.toUtf8(), role.toUtf8() });

                asGatewayLogin();
                // A failed message is turned into a refusal here, inside the body, so the new
                // account and role do not stay without an invitation.
                try {
                    mailFile = _invitations.issue(userId, email, roleLabel(role));
                } catch (const std::runtime_error &error) {
                    qWarning("account functions: %s", error.what());
                    throw refusal(500, mailFailedText);
                }
                return QJsonObject{ { u"id"_s, userId }, { u"email"_s, email }, { u"role"_s, role } };
            },
            emailTakenText);
    } catch (...) {
        // The message names an account that was not committed.
        if (!mailFile.isEmpty())
            QFile::remove(mailFile);
        // Passes on the same failure, so the caller still sees the original status and text. If
        // issue() itself threw, mailFile is empty and there was nothing to remove.
        throw;
    }
}

// All actions share one transaction and one owner check. Action names are matched exactly,
// including case.
GatewayResponse AccountFunctions::manage(const GatewayRequest &request, const Caller &caller)
{
    return run([&] {
        requireOwner(request, caller);
        const QJsonObject body = requestObject(request.body);
        const QString action = requireText(body, u"action"_s);
        if (action == u"list"_s)
            return list(body, caller);
        if (action == u"disable"_s || action == u"enable"_s)
            return setDisabled(body, caller, action == u"disable"_s);
        if (action == u"set_access"_s)
            return setAccess(body, caller);
        throw refusal(400, unknownActionText);
    });
}

// Reads one page of accounts under the gateway login, then their roles, scopes and linked names
// under the service role, and joins the two results by id in memory.
QJsonObject AccountFunctions::list(const QJsonObject &body, const Caller &caller)
{
    const QJsonValue pageValue = body.value(u"page"_s);
    const double page = pageValue.toDouble(0);
    // The page must be a JSON number, so "2" as text is refused, and so is 1.5 through the floor
    // test. The upper limit keeps the offset below well inside 64 bits. Page 3 gives offset (3 -
    // 1) * 20 = 40.
    if (!pageValue.isDouble() || page < 1 || page > 1e9 || std::floor(page) != page)
        throw refusal(400, badPageText);
    const qint64 offset = (qint64(page) - 1) * pageSize;

    // Oldest first: a new invitation lands on the last page and never shifts earlier ones.
    asGatewayLogin();
    // One row more than a page is asked for, and that extra row answers hasMore without a count:
    // 21 rows mean 20 are shown and more follow, 7 rows mean this is the end. Sorting by id as
    // well keeps accounts with equal created_at in a fixed order between pages.
    const PgResult users
        = _db.exec("select id::text, coalesce(email, ''), raw_user_meta_data ->> 'display_name', "
                   "       coalesce(banned_until > now(), false) "
                   "from auth.users where deleted_at is null order by created_at, id limit $1 offset $2",
            { QByteArray::number(pageSize + 1), QByteArray::number(offset) });
    const int count = std::min(users.rows(), pageSize);
    QJsonArray ids;
    for (int i = 0; i < count; ++i)
        ids.append(users.text(i, 0));

    asServiceRole();
    // One query serves the whole page. Each list is its own subquery, so several roles and
    // projects do not multiply the rows, and an account without any gets '[]' instead of null. The
    // name comes from the oldest active link to a person.
    const PgResult access = _db.exec(
        "select u.id, "
        "  coalesce((select json_agg(r.role order by r.created_at, r.role) from public.tovra_access_roles r "
        "             where r.user_id = cast(u.id as uuid)), '[]')::text, "
        "  coalesce((select json_agg(a.project_id order by a.created_at, a.project_id) "
        "             from public.tovra_project_user_access a where a.user_id = cast(u.id as uuid)), "
        "'[]')::text, "
        "  coalesce((select json_agg(a.entity_id order by a.created_at, a.entity_id) "
        "             from public.tovra_entity_user_access a join public.tovra_entities e on e.id = "
        "a.entity_id "
        "             where a.user_id = cast(u.id as uuid) and e.entity_type = 'factory'), '[]')::text, "
        "  (select p.full_name from public.tovra_user_links l join public.tovra_people p on p.id = "
        "l.person_id "
        "    where l.user_id = cast(u.id as uuid) and l.is_active order by l.created_at, l.id limit 1) "
        "from json_array_elements_text(cast($1 as json)) as u(id)",
        { compact(ids) });
    // The query above has no overall order, so its rows are found by id and not by position.
    QHash<QString, int> accessRow;
    for (int i = 0; i < access.rows(); ++i)
        accessRow.insert(access.text(i, 0), i);

    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const QString id = users.text(i, 0);
        const int row = accessRow.value(id, -1);
        const QJsonArray roles = row < 0 ? QJsonArray() : jsonArray(access.bytes(row, 1));
        // "protected" follows the rule lockTarget() enforces, the caller's own account or one with
        // the owner role, so the client can tell beforehand which accounts will refuse a change.
        QJsonObject user{
            { u"id"_s, id },
            { u"email"_s, users.text(i, 1) },
            { u"roles"_s, roles },
            { u"disabled"_s, users.text(i, 3) == u"t"_s },
            { u"protected"_s, id == caller.userId() || roles.contains(u"owner"_s) },
            { u"projectIds"_s, row < 0 ? QJsonArray() : jsonArray(access.bytes(row, 2)) },
            { u"factoryIds"_s, row < 0 ? QJsonArray() : jsonArray(access.bytes(row, 3)) },
        };
        // A display name that is null or only spaces gives way to the linked person's name. If
        // that is missing too, the key is left out of the object altogether.
        QString displayName = users.isNull(i, 2) ? QString() : users.text(i, 2).trimmed();
        if (displayName.isEmpty() && row >= 0 && !access.isNull(row, 4))
            displayName = access.text(row, 4);
        if (!displayName.isEmpty())
            user.insert(u"displayName"_s, displayName);
        list.append(user);
    }

    // The full lists of projects and factories go with every page; their ids are the ones
    // setAccess() accepts.
    const PgResult scopes = _db.exec(
        "select coalesce((select json_agg(json_build_object('id', id, 'code', code, 'name', name) order by "
        "code, id) "
        "                   from public.tovra_projects), '[]')::text, "
        "       coalesce((select json_agg(json_build_object('id', id, 'code', code, 'name', name) order by "
        "code, id) "
        "                   from public.tovra_entities where entity_type = 'factory'), '[]')::text");
    return QJsonObject{
        { u"users"_s, list },
        { u"page"_s, qint64(page) },
        { u"pageSize"_s, pageSize },
        { u"hasMore"_s, users.rows() > pageSize },
        { u"projects"_s, jsonArray(scopes.bytes(0, 0)) },
        { u"factories"_s, jsonArray(scopes.bytes(0, 1)) },
    };
}

// Finds, locks and checks the account to be changed, and returns its id as the database writes it.
// It leaves the transaction in the service role, so a caller that goes on to auth tables must
// switch back.
QString AccountFunctions::lockTarget(const QString &userId, const Caller &caller)
{
    asGatewayLogin();
    // The row lock makes two changes of one account take turns.
    const PgResult row
        = _db.exec("select id::text from auth.users where id::text = $1 and deleted_at is null for update",
            { userId.toUtf8() });
    if (row.rows() == 0)
        throw refusal(404, unknownUserText);
    const QString id = row.text(0, 0);
    asServiceRole();
    // Checked after the row is locked. invite() and setAccess() lock the same row before they
    // change roles, so none of them can alter the answer until this transaction ends.
    const bool owner = _db.exec("select exists (select 1 from public.tovra_access_roles "
                                "               where user_id = cast($1 as uuid) and role = 'owner')",
                              { id.toUtf8() })
                           .text(0, 0)
        == u"t"_s;
    // Refusing the caller's own id keeps an owner from disabling or demoting the account in use.
    if (owner || id == caller.userId())
        throw refusal(403, protectedText);
    return id;
}

QJsonObject AccountFunctions::setDisabled(const QJsonObject &body, const Caller &caller, bool disabled)
{
    const QString id = lockTarget(requireText(body, u"userId"_s), caller);
    // lockTarget() ended in the service role, while the statements below write auth tables.
    asGatewayLogin();
    if (disabled) {
        // A ban without end, as the hosted service's ban duration sets it.
        _db.exec("update auth.users set banned_until = now() + interval '100 years', updated_at = now() "
                 "where id::text = $1 and (banned_until is null or banned_until <= now())",
            { id.toUtf8() });
        // Live sessions end; their refresh tokens stay on record so a refresh is answered as
        // the ban's refusal, and after re-enabling as an expired session.
        _db.exec("update auth.sessions set not_after = now(), updated_at = now() "
                 "where user_id::text = $1 and (not_after is null or not_after > now())",
            { id.toUtf8() });
    } else {
        // Lifts the ban only. The sessions ended by a disable keep their past not_after and do not
        // come back.
        _db.exec("update auth.users set banned_until = null, updated_at = now() where id::text = $1",
            { id.toUtf8() });
    }
    return QJsonObject{ { u"id"_s, id }, { u"disabled"_s, disabled } };
}

// Replaces the account's role and scope as a whole. All checks come before the first delete, and
// the ones that need no database come before the lock.
QJsonObject AccountFunctions::setAccess(const QJsonObject &body, const Caller &caller)
{
    const QString userId = requireText(body, u"userId"_s);
    const QString role = requireText(body, u"role"_s);
    // Both lists must be present even for a role that uses neither; a viewer is sent with two
    // empty arrays.
    QStringList projectIds = requireTextArray(body, u"projectIds"_s);
    QStringList factoryIds = requireTextArray(body, u"factoryIds"_s);
    // The owner role is missing from assignableRoles as well; this separate test just gives it a
    // clearer text.
    if (role == u"owner"_s)
        throw refusal(400, ownerRoleText);
    if (!assignableRoles.contains(role))
        throw refusal(400, unknownRoleText);
    const QString id = lockTarget(userId, caller);
    const QByteArray key = id.toUtf8();

    // Every role but the accounts manager counts only through an active link to a person,
    // which an invited account gets when it completes its invitation.
    if (role != u"accounts_manager"_s
        && _db.exec("select exists (select 1 from public.tovra_user_links where user_id = cast($1 as uuid) "
                    "               and is_active)",
                  { key })
                .text(0, 0)
            != u"t"_s)
        throw refusal(409, profileFirstText);

    // Only the scope the role uses is kept; the other list is ignored.
    if (role != u"project_supervisor"_s)
        projectIds.clear();
    if (role != u"factory_supervisor"_s)
        factoryIds.clear();
    // Built after the clearing above. A cleared list is "[]", which unfolds to no rows, so its
    // count of 0 equals its size and its insert adds nothing.
    const QByteArray projectList = compact(QJsonArray::fromStringList(projectIds));
    const QByteArray factoryList = compact(QJsonArray::fromStringList(factoryIds));
    // A count lower than the list size means that at least one id is unknown. The ids are compared
    // as text, so a malformed one is refused here and never reaches the cast to uuid in the
    // inserts below.
    const int knownProjects
        = _db.exec("select count(*) from public.tovra_projects "
                   "where id::text in (select value from json_array_elements_text(cast($1 as json)))",
                 { projectList })
              .text(0, 0)
              .toInt();
    if (knownProjects != projectIds.size())
        throw refusal(400, unknownProjectText);
    // The type filter matters: the id of an existing entity that is not a factory is refused too.
    const int knownFactories
        = _db.exec("select count(*) from public.tovra_entities where entity_type = 'factory' "
                   "and id::text in (select value from json_array_elements_text(cast($1 as json)))",
                 { factoryList })
              .text(0, 0)
              .toInt();
    if (knownFactories != factoryIds.size())
        throw refusal(400, unknownFactoryText);

    // All earlier roles go, so the account ends with exactly one.
    _db.exec("delete from public.tovra_access_roles where user_id = cast($1 as uuid)", { key });
    _db.exec("insert into public.tovra_access_roles (user_id, role) values (cast($1 as uuid), $2)",
        { key, role.toUtf8() });
    // Old scope is removed whatever the new role is: a project_supervisor made viewer loses every
    // project. The entity delete has no type filter, so it clears all entity rows and not just
    // factories.
    _db.exec("delete from public.tovra_project_user_access where user_id = cast($1 as uuid)", { key });
    _db.exec("delete from public.tovra_entity_user_access where user_id = cast($1 as uuid)", { key });
    _db.exec("insert into public.tovra_project_user_access (user_id, project_id) "
             "select cast($1 as uuid), cast(value as uuid) from json_array_elements_text(cast($2 as json))",
        { key, projectList });
    _db.exec("insert into public.tovra_entity_user_access (user_id, entity_id) "
             "select cast($1 as uuid), cast(value as uuid) from json_array_elements_text(cast($2 as json))",
        { key, factoryList });
    // Reports what was stored, not what was sent, so a list the role does not use comes back
    // empty.
    return QJsonObject{ { u"id"_s, id }, { u"roles"_s, QJsonArray{ role } },
        { u"projectIds"_s, QJsonArray::fromStringList(projectIds) },
        { u"factoryIds"_s, QJsonArray::fromStringList(factoryIds) } };
}
