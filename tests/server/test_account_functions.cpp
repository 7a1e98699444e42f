// The owner's two account functions on the wire, as the gateway serves them from
// supabase/functions: invitations through the local mailbox and the code they carry, the paged
// account list, disabling and re-enabling, access changes and resending, with every refusal
// leaving the accounts as they were.

#include "server_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

using namespace ServerFixture;

namespace {

// Used for accounts made directly with createUser as well as for the password an invited person
// chooses. inviteCreatesAnInvitedAccount also tries it before the invitation is accepted, where it
// must be refused.
const QString strongPassword = u"Basalt-Column-2025"_s;
const QString projectTwo = u"b0000000-0000-4000-8000-000000000002"_s;
// Has two uses: the subject claimed by the forged token in callerToken, and the target of the rows
// where the owner tries to change their own account. It is the same id that demo(1) builds in
// listShowsEachAccount_data.
const QString ownerId = u"a0000000-0000-4000-8000-000000000001"_s;

// These texts are compared whole with the "error" member of a reply, so a change of wording in the
// functions has to be made here too. Rows that expect a 401 have no text, because that answer
// carries "message" instead.
const QString notOwnerText = u"إدارة الحسابات متاحة لمالك الشركة فقط."_s;
const QString notObjectText = u"نص الطلب يجب أن يكون كائن JSON."_s;
const QString inviteRoleText = u"الدعوة متاحة بدور مشاهدة فقط أو مشرف مشروع."_s;
const QString badEmailText = u"عنوان البريد الإلكتروني غير صالح."_s;
const QString emailTakenText = u"هذا البريد الإلكتروني مسجل بالفعل."_s;
const QString badPageText = u"رقم الصفحة يجب أن يكون عددًا صحيحًا من 1 فأكثر."_s;
const QString unknownActionText = u"الإجراء المطلوب غير معروف."_s;
const QString unknownUserText = u"الحساب غير موجود."_s;
const QString protectedText = u"هذا الحساب محمي ولا يمكن تعديله."_s;
const QString ownerRoleText = u"لا يمكن منح دور المالك من إدارة المستخدمين."_s;
const QString unknownRoleText = u"الدور غير معروف."_s;
const QString profileFirstText = u"يجب أن يكمل المستخدم بياناته أولًا."_s;
const QString unknownProjectText = u"بعض المشاريع المختارة غير موجودة."_s;
const QString unknownFactoryText = u"بعض المصانع المختارة غير موجودة."_s;
const QString unknownPersonText = u"الشخص المختار غير موجود."_s;
const QString personTakenText = u"الشخص المختار له حساب دخول بالفعل."_s;
const QString notPendingText = u"هذا الحساب قبل دعوته بالفعل."_s;

// Builds the refusal for an absent field and for one of the wrong type, which share one sentence.
// For example, an e-mail left out and an e-mail sent as the number 42 both expect
// missingField("email").
QString missingField(const QString &field)
{
    return u"الحقل \"%1\" مفقود أو غير صالح."_s.arg(field);
}

// Takes the body as bytes, not as a JSON object, so that the refusal tables can send an array,
// plain text or nothing at all. invite and manage go through it with well-formed objects.
Reply invokeRaw(const QString &function, const QString &accessToken, const QByteArray &body)
{
    QList<QPair<QByteArray, QByteArray>> headers{ { "apikey", TovraTestBackend::clientKey().toUtf8() } };
    // An empty token leaves the Authorization header out altogether instead of sending "Bearer "
    // with nothing after it. That is how the "none" caller becomes a request without an access
    // token, while the client key still goes along in "apikey".
    if (!accessToken.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + accessToken.toUtf8()));
    return call("POST", u"/functions/v1/"_s + function, headers, body);
}

// A 200 answer carries id, email, role and personId, which the tests read to find the new account.
// "personId" in the body is optional: without it a new person is made for the account, with it the
// account is linked to that person.
Reply invite(const QString &accessToken, const QJsonObject &body)
{
    return invokeRaw(u"tovra-invite-user"_s, accessToken, json(body));
}

// The body names an "action": list takes a "page", while disable, enable, resend and set_access
// take a "userId". set_access also needs role, projectIds and factoryIds, and refuses a body that
// lacks one of them.
Reply manage(const QString &accessToken, const QJsonObject &body)
{
    return invokeRaw(u"tovra-manage-user"_s, accessToken, json(body));
}

// Gives an empty text when the body is no object or has no "error" text, so comparing the result
// with one of the constants above also fails on an answer of the wrong shape.
QString errorText(const Reply &reply)
{
    return reply.json().toObject().value(u"error"_s).toString();
}

// The callers of the refusal tables: a demo account, or one of these.
QString callerToken(const QString &caller, const QString &blockedOwnerToken)
{
    // The empty token makes invokeRaw drop the Authorization header, so this caller is refused for
    // having no token and not for having a bad one.
    if (caller == u"none"_s)
        return {};
    if (caller == u"key"_s)
        return TovraTestBackend::clientKey();
    // The claims name the real owner and expire ten minutes from now, so the signature is the one
    // thing wrong with this token. With a past expiry or an unknown subject, the 401 would no
    // longer prove that signatures are checked.
    if (caller == u"forged"_s)
        return QString::fromLatin1(signToken({ { u"sub"_s, ownerId }, { u"role"_s, u"authenticated"_s },
                                                 { u"exp"_s, QDateTime::currentSecsSinceEpoch() + 600 } },
            "not the gateway's secret, but long enough for HS256"));
    if (caller == u"blocked owner"_s)
        return blockedOwnerToken;
    return token(caller);
}

using TovraTestBackend::mailTo;

// Returns the code as text. It has to stay text, because a code such as 004217 would lose its
// leading zeros as a number and no longer match.
QString newestCodeTo(const QString &email)
{
    return TovraTestBackend::newestCode(email);
}

// Whether a refused invitation left no account and no mail behind.
bool nothingMadeFor(const QString &email)
{
    // Compares in small letters, so an account stored with capitals would be found too. The
    // mailbox is asked with the address as given, so callers pass it trimmed and in small letters.
    // Both parts matter: an account without mail, or mail without an account, would each be a
    // half-done invitation.
    return sql(u"select count(*) from auth.users where lower(email) = ?"_s, { email }).toInt() == 0
        && mailTo(email).isEmpty();
}

// Returns the whole reply because the tests look at the status, the error code and the opened
// session. A successful call is not a mere check: it spends the code, as codeWorksOnce shows.
Reply verifyCode(const QString &type, const QString &email, const QString &code)
{
    return call("POST", u"/auth/v1/verify"_s, keyHeaders(),
        json({ { u"type"_s, type }, { u"email"_s, email }, { u"token"_s, code } }));
}

// What accepting an invitation does, as the program does it: the code opens a session, which
// chooses the password and the name.
QJsonObject acceptInvitation(const QString &email, const QString &name, const QString &password)
{
    // Reads the code from the mailbox at this moment, so after a resend it takes the latest one.
    // Any step that fails gives an empty object, which is why the callers test isEmpty() and need
    // no status.
    const Reply verified = verifyCode(u"invite"_s, email, newestCodeTo(email));
    if (verified.status != 200)
        return {};
    const QString access = verified.json()[u"access_token"_s].toString();
    // The password is set with the access token that verifying the code has just opened. Until
    // this call the account has no password to sign in with, so it has to come before any
    // signInWith.
    const Reply updated = call("PUT", u"/auth/v1/user"_s, keyHeaders(access),
        json({ { u"password"_s, password }, { u"data"_s, QJsonObject{ { u"display_name"_s, name } } } }));
    // Writing display_name into the account's metadata does not name the person; this call does.
    // It answers 204, without a body, when it succeeds.
    const Reply named = call("POST", u"/rest/v1/rpc/tovra_complete_invitation"_s, keyHeaders(access),
        json({ { u"p_display_name"_s, name } }));
    if (updated.status != 200 || named.status != 204)
        return {};
    // This is the reply to the verification, so its "user" shows the account as it was before the
    // password and the name were set. A test that needs the later state signs in again.
    return verified.json().toObject();
}

// For tests that need no more than whether the password opens the account: 200 when it does, 400
// when it is refused. disableAndEnable makes the same call itself because it also reads the error
// code.
int signInStatus(const QString &email, const QString &password)
{
    return call("POST", u"/auth/v1/token?grant_type=password"_s, keyHeaders(),
        json({ { u"email"_s, email }, { u"password"_s, password } }))
        .status;
}

// An account of the test's own with an active link to a new person, as an invited account has
// after completing its invitation.
QString linkedAccount(const QString &prefix, const QStringList &roles)
{
    // The active link matters to set_access: giving an account without a person the viewer role is
    // refused with 409, so setAccess and setAccessRefusals start from an account made here when
    // they need the change to get past that check.
    const QString id = createUser(uniqueEmail(prefix), strongPassword, roles);
    link(id, createPerson(u"monthly"_s), true);
    return id;
}

// Roles, scope grants and ban of an account as one comparable text.
QString accessState(const QString &userId)
{
    // The parts are roles|projects|factories|banned, so a plain viewer reads "viewer|||false" and
    // an id without an account "|||missing". Each part has its coalesce because string_agg over no
    // rows is null, and null joined with || would make the whole text null. Ids are compared as
    // text, so a value that is no uuid finds nothing instead of failing a cast. The sorting inside
    // each part keeps the result the same whatever order the rows were written in.
    return sql(u"select coalesce((select string_agg(role, ',' order by role) "
               u"                  from public.tovra_access_roles where user_id::text = ?), '') "
               u"    || '|' || coalesce((select string_agg(project_id::text, ',' order by project_id) "
               u"                  from public.tovra_project_user_access where user_id::text = ?), '') "
               u"    || '|' || coalesce((select string_agg(entity_id::text, ',' order by entity_id) "
               u"                  from public.tovra_entity_user_access where user_id::text = ?), '') "
               u"    || '|' || coalesce((select (banned_until is not null)::text "
               u"                  from auth.users where id::text = ?), 'missing')"_s,
        { userId, userId, userId, userId })
        .toString();
}

// A value that is missing or no array gives an empty list, and an item that is no text becomes an
// empty text. Where the difference between missing and empty matters, the test checks isArray()
// separately.
QStringList texts(const QJsonValue &array)
{
    QStringList items;
    for (const QJsonValue &item : array.toArray())
        items.append(item.toString());
    return items;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared, building each _data
// table just before its test. The tables can therefore use the members that initTestCase fills.
// The tests that change an account make their own under a unique address, so they do not depend on
// what an earlier one left behind.
class TestAccountFunctions : public QObject
{
    Q_OBJECT

private:
    // The token is kept instead of the id because the refusal tables need this account as a caller
    // and not as a target.
    QString _blockedOwnerToken; // has the owner role, but its only link is inactive
    QString _otherOwner; // a second owner: protected like the caller
    // Banned straight in the database in initTestCase, so that the "disabled" mark of the list can
    // be checked without going through the disable action.
    QString _bannedId;

    // Every account of the list, page by page, keyed by id; also the ids in the order listed.
    QHash<QString, QJsonObject> listAll(QStringList *order = nullptr, QJsonObject *firstPage = nullptr)
    {
        // A QHash keeps no order, so a caller interested in the sequence passes a list for it.
        // Failures end the whole run through qFatal: QVERIFY and QCOMPARE leave with a plain
        // return and cannot be used in a function that returns a value.
        QHash<QString, QJsonObject> accounts;
        for (int page = 1;; ++page) {
            // Pages count from 1, and page 0 is refused. The loop asks for the next page until an
            // answer says there are no more, so its length follows the number of accounts on the
            // backend.
            const Reply reply
                = manage(token(u"owner"_s), { { u"action"_s, u"list"_s }, { u"page"_s, page } });
            if (reply.status != 200)
                qFatal("list page %d answered %d: %s", page, reply.status, reply.body.constData());
            const QJsonObject body = reply.json().toObject();
            // The first page is handed out whole for listOffersProjectsAndFactories, which reads
            // the members beside "users", such as the page size, the projects and the factories.
            if (page == 1 && firstPage)
                *firstPage = body;
            const QJsonArray users = body.value(u"users"_s).toArray();
            // A page that says more follow has to be full: 20 accounts with hasMore true is right,
            // 19 with hasMore true is not, and 21 is never right. The last page may hold anything
            // from 0 to 20.
            if (users.size() > 20 || (body.value(u"hasMore"_s).toBool() && users.size() != 20))
                qFatal("page %d holds %d accounts", page, int(users.size()));
            for (const QJsonValue &user : users) {
                const QString id = user[u"id"_s].toString();
                // Without this check the hash would quietly swallow an account that appears on two
                // pages, since inserting the same id again replaces the entry.
                if (accounts.contains(id))
                    qFatal("account %s listed twice", qPrintable(id));
                accounts.insert(id, user.toObject());
                if (order)
                    order->append(id);
            }
            // A missing "hasMore" reads as false here and ends the listing. listPagesEveryAccount
            // checks the member more strictly on a page past the end.
            if (!body.value(u"hasMore"_s).toBool())
                return accounts;
        }
    }

private slots:
    void initTestCase()
    {
        // Comes first because everything below already talks to the backend, both over the wire
        // and through SQL.
        requireBackend();
        const QString blockedEmail = uniqueEmail(u"blocked-owner"_s);
        const QString blocked = createUser(blockedEmail, strongPassword, { u"owner"_s });
        // The last argument makes the link inactive. The account keeps its owner role, so the 403
        // it gets in the tables shows that the role alone is not enough to manage accounts.
        link(blocked, createPerson(u"monthly"_s), false);
        // Signing in still works for this account; what it may do afterwards is what is refused.
        // The check below stops the run early, because an empty token would turn the "blocked
        // owner" rows into requests without a token and a 401.
        _blockedOwnerToken = signInWith(blockedEmail, strongPassword).value(u"access_token"_s).toString();
        QVERIFY(!_blockedOwnerToken.isEmpty());
        // Made without a link to a person, so the list shows it without a name, and the row for it
        // in listShowsEachAccount expects named to be false.
        _otherOwner = createUser(uniqueEmail(u"second-owner"_s), strongPassword, { u"owner"_s });
        _bannedId = createUser(uniqueEmail(u"banned"_s), strongPassword, { u"viewer"_s });
        sql(u"update auth.users set banned_until = now() + interval '1 day' where id = cast(? as uuid)"_s,
            { _bannedId });
        // Enough accounts for more than one page even on a fresh backend.
        for (int i = 0; i < 22; ++i)
            createUser(uniqueEmail(u"filler"_s), strongPassword, { u"viewer"_s });
    }

    void inviteRefusals_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty: the platform's own refusal, without "error"

        // Made once and shared by the rows below. That works because none of them may create the
        // account: if one row did, nothingMadeFor would fail there and in the later rows using
        // this address.
        const QString fresh = uniqueEmail(u"refused"_s);
        // An undefined value leaves the key out, while any other value, such as the number 42, is
        // sent as it is. The table can so tell a missing field from one of the wrong type.
        auto body = [](const QJsonValue &email, const QJsonValue &role) {
            QJsonObject object;
            if (!email.isUndefined())
                object.insert(u"email"_s, email);
            if (!role.isUndefined())
                object.insert(u"role"_s, role);
            return json(object);
        };
        // Valid in itself, so in the rows that use it the refusal can come from nothing but the
        // caller.
        const QByteArray valid = body(fresh, u"viewer"_s);
        QTest::newRow("no access token") << u"none"_s << valid << 401 << QString();
        QTest::newRow("client key instead of an access token") << u"key"_s << valid << 401 << QString();
        QTest::newRow("token not signed by the gateway") << u"forged"_s << valid << 401 << QString();
        QTest::newRow("accounts manager") << u"accounts"_s << valid << 403 << notOwnerText;
        QTest::newRow("viewer") << u"viewer"_s << valid << 403 << notOwnerText;
        QTest::newRow("owner role blocked by an inactive link")
            << u"blocked owner"_s << valid << 403 << notOwnerText;
        // The three bodies that are no JSON object share one text. They are sent by the owner, so
        // they get past the 401 and 403 checks.
        QTest::newRow("body is an array") << u"owner"_s << QByteArray("[]") << 400 << notObjectText;
        QTest::newRow("body is not JSON") << u"owner"_s << QByteArray("email=a@b.c") << 400 << notObjectText;
        QTest::newRow("empty body") << u"owner"_s << QByteArray() << 400 << notObjectText;
        QTest::newRow("e-mail missing")
            << u"owner"_s << body(QJsonValue::Undefined, u"viewer"_s) << 400 << missingField(u"email"_s);
        QTest::newRow("e-mail not a text")
            << u"owner"_s << body(42, u"viewer"_s) << 400 << missingField(u"email"_s);
        QTest::newRow("role missing")
            << u"owner"_s << body(fresh, QJsonValue::Undefined) << 400 << missingField(u"role"_s);
        // These rows use a good address and roles the invitation does not offer. Some of them,
        // such as worker and factory_supervisor, can still be given later through set_access, as
        // setAccess_data shows.
        QTest::newRow("role owner") << u"owner"_s << body(fresh, u"owner"_s) << 400 << inviteRoleText;
        QTest::newRow("role accounts manager")
            << u"owner"_s << body(fresh, u"accounts_manager"_s) << 400 << inviteRoleText;
        QTest::newRow("role factory supervisor")
            << u"owner"_s << body(fresh, u"factory_supervisor"_s) << 400 << inviteRoleText;
        QTest::newRow("role worker") << u"owner"_s << body(fresh, u"worker"_s) << 400 << inviteRoleText;
        QTest::newRow("address without an at sign")
            << u"owner"_s << body(u"someone.tovra.local"_s, u"viewer"_s) << 400 << badEmailText;
        QTest::newRow("address without a local part")
            << u"owner"_s << body(u"@tovra.local"_s, u"viewer"_s) << 400 << badEmailText;
        QTest::newRow("address with a space inside")
            << u"owner"_s << body(u"some one@tovra.local"_s, u"viewer"_s) << 400 << badEmailText;
        QTest::newRow("blank address") << u"owner"_s << body(u"   "_s, u"viewer"_s) << 400 << badEmailText;
        QTest::newRow("address of a demo account in other letters")
            << u"owner"_s << body(u"  Viewer@TOVRA.local "_s, u"project_supervisor"_s) << 422
            << emailTakenText;
    }
    void inviteRefusals()
    {
        QFETCH(QString, caller);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Taken before the request and compared after it in every row. It matters most for the row
        // that names a registered address, where the refusal must not touch the roles of the
        // account already there.
        const QString viewerState = accessState(u"a0000000-0000-4000-8000-000000000006"_s);
        // Brings the address into the form in which it would be stored. A body that is no JSON
        // object, a missing or numeric e-mail and a blank one all give an empty text here, and the
        // check for leftovers is skipped for them.
        const QString email
            = QJsonDocument::fromJson(body).object().value(u"email"_s).toString().trimmed().toLower();

        const Reply reply = invokeRaw(u"tovra-invite-user"_s, callerToken(caller, _blockedOwnerToken), body);
        QVERIFY2(reply.status == status, reply.body.constData());
        // The gateway turns a bad token away before the function runs, so its answer has the
        // platform's shape with "message". The functions' own refusals have "error".
        if (error.isEmpty())
            QCOMPARE(reply.json()[u"message"_s].toString(), u"Invalid JWT"_s);
        else
            QCOMPARE(errorText(reply), error);

        QCOMPARE(accessState(u"a0000000-0000-4000-8000-000000000006"_s), viewerState);
        // The 422 row is left out because its address belongs to an existing account, so a count
        // of zero accounts would be wrong there.
        if (!email.isEmpty() && status != 422)
            QVERIFY(nothingMadeFor(email));
    }

    void inviteCreatesAnInvitedAccount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("role");
        const QString viewer = uniqueEmail(u"invited-viewer"_s);
        const QString supervisor = uniqueEmail(u"invited-supervisor"_s);
        const QString spaced = uniqueEmail(u"invited-spaced"_s);
        QTest::newRow("read-only account") << viewer << u"viewer"_s;
        QTest::newRow("project supervisor") << supervisor << u"project_supervisor"_s;
        // The address is typed as two spaces, capitals and a trailing space. The test derives the
        // expected form with trimmed() and toLower() and compares it with both the answer and the
        // stored row.
        QTest::newRow("address with spaces and capitals is kept trimmed, in small letters")
            << u"  "_s + spaced.toUpper() + u" "_s << u"viewer"_s;
    }
    void inviteCreatesAnInvitedAccount()
    {
        QFETCH(QString, typed);
        QFETCH(QString, role);
        const QString email = typed.trimmed().toLower();

        const Reply reply = invite(token(u"owner"_s), { { u"email"_s, typed }, { u"role"_s, role } });
        QVERIFY2(reply.status == 200, reply.body.constData());
        const QJsonObject answer = reply.json().toObject();
        const QString id = answer.value(u"id"_s).toString();
        QCOMPARE(answer.value(u"email"_s).toString(), email);
        QCOMPARE(answer.value(u"role"_s).toString(), role);
        QCOMPARE(sql(u"select email from auth.users where id = cast(? as uuid)"_s, { id }).toString(), email);
        // For the viewer row this is "viewer|||false": the invited role, no projects, no factories
        // and no ban. An invitation grants no scope by itself.
        QCOMPARE(accessState(id), role + u"|||false"_s);
        // A new person stands for the account until it chooses its name.
        QCOMPARE(sql(u"select string_agg(p.full_name || '|' || p.name_pending::text || '|' || "
                     u"l.is_active::text, ',') "
                     u"from public.tovra_user_links l join public.tovra_people p on p.id = l.person_id "
                     u"where l.user_id = cast(? as uuid)"_s,
                     { id })
                     .toString(),
            email + u"|true|true"_s);
        // The id in the answer has to be the person actually linked, because a caller uses it
        // without reading the link table.
        QCOMPARE(answer.value(u"personId"_s).toString(),
            sql(u"select person_id::text from public.tovra_user_links where user_id = cast(? as uuid)"_s,
                { id })
                .toString());

        // Invited, not yet able to sign in with any password.
        QCOMPARE(signInStatus(email, strongPassword), 400);
        // The account has no password yet, and an empty one must not pass for that. Both tries
        // expect the same 400.
        QCOMPARE(signInStatus(email, QString()), 400);

        QCOMPARE(mailTo(email).size(), 1);
        const QString code = newestCodeTo(email);
        // Anchored at both ends, so exactly six digits pass. Leading zeros are allowed, which is
        // why the code is matched as text.
        QVERIFY2(QRegularExpression(u"^\\d{6}$"_s).match(code).hasMatch(), qPrintable(code));
        // Only a digest of the code is on record.
        const QString kept
            = sql(u"select confirmation_token from auth.users where id = cast(? as uuid)"_s, { id })
                  .toString();
        // The length rules out the bare six digits, and the check below rules out a code stored
        // inside a longer text.
        QCOMPARE(kept.size(), 56);
        QVERIFY(!kept.contains(code));
        // The linked person already has a name on record, the e-mail address, but it is marked as
        // pending. The list therefore gives no displayName at all instead of showing the address
        // as if it were a name.
        const QJsonObject listed = listAll().value(id);
        QCOMPARE(listed.value(u"pending"_s).toBool(), true);
        QCOMPARE(listed.value(u"disabled"_s).toBool(), false);
        QVERIFY(!listed.contains(u"displayName"_s));
    }

    // The invited person verifies the code, chooses a password and a name, and signs in; the
    // invited role is in effect.
    void invitationCompletesAndSignsIn()
    {
        const QString email = uniqueEmail(u"completes"_s);
        QCOMPARE(
            invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"viewer"_s } }).status, 200);

        // The angle brackets are there on purpose: the name has to come back from the database and
        // from the list exactly so, neither escaped nor cut. The spaces added around it below have
        // to be gone.
        const QString name = u"سامي <عبد الله>"_s;
        const QJsonObject opened = acceptInvitation(email, u"  "_s + name + u" "_s, strongPassword);
        QVERIFY(!opened.isEmpty());
        QCOMPARE(opened[u"user"_s][u"email"_s].toString(), email);

        // Signs in afresh with the chosen password instead of using the session the code opened,
        // so that the password is proven to have been stored.
        const QJsonObject session = signInWith(email, strongPassword);
        QVERIFY(!session.isEmpty());
        QVERIFY(!session[u"user"_s][u"email_confirmed_at"_s].toString().isEmpty());
        const QString id = session[u"user"_s][u"id"_s].toString();
        // Expects the chosen name followed by "|false". The link must be active, and the person
        // made with the invitation is renamed, not replaced by a second one, as a second active
        // link would add to the result.
        QCOMPARE(sql(u"select p.full_name || '|' || p.name_pending::text from public.tovra_user_links l "
                     u"join public.tovra_people p on p.id = l.person_id "
                     u"where l.user_id = cast(? as uuid) and l.is_active"_s,
                     { id })
                     .toString(),
            name + u"|false"_s);

        // A read-only account reads every project, which needs its role to be in effect.
        const Reply projects = call("GET",
            u"/rest/v1/tovra_projects?select=id&code=in.(PRJ-0001,PRJ-0002,PRJ-0003,PRJ-0004)"_s,
            keyHeaders(session[u"access_token"_s].toString()));
        // The four projects are asked for by code, so others that exist on the backend do not
        // change the number. An account whose role had no effect would get fewer rows.
        QCOMPARE(projects.json().toArray().size(), 4);
        const QJsonObject listed = listAll().value(id);
        QCOMPARE(listed.value(u"displayName"_s).toString(), name);
        QCOMPARE(listed.value(u"pending"_s).toBool(), false);
    }

    void codeRefusals_data()
    {
        // An empty "code" stands for the one just mailed, so the rows can say "right code, wrong
        // kind" or "right code, wrong address" although the code is not known when the table is
        // built.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("addressOf"); // "invited" or another address
        QTest::addColumn<QString>("code"); // empty: the mailed code
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorCode");
        QTest::newRow("wrong code") << u"invite"_s << u"invited"_s << u"000000"_s << 403 << u"otp_expired"_s;
        QTest::newRow("the code as a recovery code")
            << u"recovery"_s << u"invited"_s << QString() << 403 << u"otp_expired"_s;
        QTest::newRow("the code for another address")
            << u"invite"_s << u"viewer@tovra.local"_s << QString() << 403 << u"otp_expired"_s;
        QTest::newRow("the code for an unknown address")
            << u"invite"_s << uniqueEmail(u"nobody"_s) << QString() << 403 << u"otp_expired"_s;
        // Refused with 400 for the request itself, unlike the 403 of the rows above, where the
        // kind is known and the code does not fit.
        QTest::newRow("an unknown kind of code")
            << u"magiclink"_s << u"invited"_s << QString() << 400 << u"validation_failed"_s;
    }
    void codeRefusals()
    {
        QFETCH(QString, type);
        QFETCH(QString, addressOf);
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, errorCode);
        // Every row invites an address of its own. Wrong tries add up until the code is spent, as
        // wrongCodesSpendTheCode shows, so rows sharing one account would disturb each other.
        const QString email = uniqueEmail(u"code-refusal"_s);
        QCOMPARE(
            invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"viewer"_s } }).status, 200);
        const QString mailed = newestCodeTo(email);

        const Reply refused
            = verifyCode(type, addressOf == u"invited"_s ? email : addressOf, code.isEmpty() ? mailed : code);
        QVERIFY2(refused.status == status, refused.body.constData());
        QCOMPARE(refused.json()[u"error_code"_s].toString(), errorCode);
        // The mailed code still works afterwards.
        QVERIFY(!acceptInvitation(email, u"منى"_s, strongPassword).isEmpty());
    }

    void codeWorksOnce()
    {
        const QString email = uniqueEmail(u"twice"_s);
        QCOMPARE(invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"project_supervisor"_s } })
                     .status,
            200);
        // Kept before accepting, so that the very same code can be offered a second time below.
        const QString code = newestCodeTo(email);
        QVERIFY(!acceptInvitation(email, u"منى"_s, strongPassword).isEmpty());
        // The second use is refused although the code is right and recent, because the first use
        // spent it. The sign-in after it shows that this refusal does no harm to the accepted
        // account.
        QCOMPARE(verifyCode(u"invite"_s, email, code).status, 403);
        QCOMPARE(signInStatus(email, strongPassword), 200);
        // An accepted account is registered: inviting it again is refused, and so is a resend.
        const Reply reinvite
            = invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"viewer"_s } });
        QCOMPARE(reinvite.status, 422);
        QCOMPARE(errorText(reinvite), emailTakenText);
        // Read from the database because the reply to the invitation was not kept; resend needs
        // the account's id and not its address.
        const QString id = sql(u"select id::text from auth.users where email = ?"_s, { email }).toString();
        const Reply resend = manage(token(u"owner"_s), { { u"action"_s, u"resend"_s }, { u"userId"_s, id } });
        QCOMPARE(resend.status, 409);
        QCOMPARE(errorText(resend), notPendingText);
    }

    // A few wrong codes spend the mailed one: a code of six digits cannot be guessed.
    void wrongCodesSpendTheCode()
    {
        const QString email = uniqueEmail(u"guessed"_s);
        QCOMPARE(
            invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"viewer"_s } }).status, 200);
        const QString code = newestCodeTo(email);
        // The limit comes from the backend's settings, with 5 where none is given, so the loop
        // makes just enough wrong tries to reach it.
        const int tries = TovraTestBackend::settings().value(u"otp_max_attempts"_s).toInt(5);
        for (int i = 0; i < tries; ++i) {
            // Counts up from the right code and wraps at a million, so no try hits it by chance.
            // With 999998 the first tries are 999999, 000000 and 000001; the padding brings back
            // the zeros that the number has lost.
            const QString wrong = QString::number((code.toInt() + 1 + i) % 1000000).rightJustified(6, u'0');
            QCOMPARE(verifyCode(u"invite"_s, email, wrong).status, 403);
        }
        // The right code at last, and still refused with the same 403 as the wrong ones. This is
        // the point of the test: the tries have used it up.
        QCOMPARE(verifyCode(u"invite"_s, email, code).status, 403);
        // A new invitation gives a new code that works.
        QCOMPARE(
            invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"viewer"_s } }).status, 200);
        QVERIFY(!acceptInvitation(email, u"هالة"_s, strongPassword).isEmpty());
    }

    void expiredCode()
    {
        const QString email = uniqueEmail(u"expired"_s);
        QCOMPARE(
            invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"viewer"_s } }).status, 200);
        const QString expired = newestCodeTo(email);
        // Moves the time of sending back to a day and a minute ago instead of waiting. The code
        // itself stays as it was, so its age is the reason for the refusal that follows.
        sql(u"update auth.users set confirmation_sent_at = now() - interval '24 hours 1 minute' where email = ?"_s,
            { email });
        QCOMPARE(verifyCode(u"invite"_s, email, expired).status, 403);

        // An invitation never accepted can be sent again: a new code, the old one spent.
        const Reply again
            = invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"project_supervisor"_s } });
        QVERIFY2(again.status == 200, again.body.constData());
        // The second invitation asked for another role, and it replaces the first: "viewer" is
        // gone and not kept beside "project_supervisor".
        QCOMPARE(accessState(again.json()[u"id"_s].toString()), u"project_supervisor|||false"_s);
        QCOMPARE(mailTo(email).size(), 2);
        QVERIFY(newestCodeTo(email) != expired);
        // Offered again now that a new code exists. Sending the new one must not bring the old one
        // back to life, and this single wrong try must leave the new one usable for the acceptance
        // below.
        QCOMPARE(verifyCode(u"invite"_s, email, expired).status, 403);
        QVERIFY(!acceptInvitation(email, u"رامي"_s, strongPassword).isEmpty());
        QCOMPARE(signInStatus(email, strongPassword), 200);
    }

    // The owner sets the access of an invited account before it is accepted, resends its code,
    // and the account finds its access in place when it signs in.
    void accessOfAPendingAccount()
    {
        const QString email = uniqueEmail(u"pending-access"_s);
        const Reply invited
            = invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"project_supervisor"_s } });
        QCOMPARE(invited.status, 200);
        const QString id = invited.json()[u"id"_s].toString();
        // Access can be set before acceptance because the invitation has already linked the
        // account to a person. An account without one would be refused with 409.
        const Reply access = manage(token(u"owner"_s),
            { { u"action"_s, u"set_access"_s }, { u"userId"_s, id }, { u"role"_s, u"project_supervisor"_s },
                { u"projectIds"_s, QJsonArray{ projectOne, projectTwo } },
                { u"factoryIds"_s, QJsonArray() } });
        QVERIFY2(access.status == 200, access.body.constData());

        // Taken before the resend, since afterwards newestCodeTo returns the second code and the
        // first could no longer be told apart.
        const QString first = newestCodeTo(email);
        const Reply resent = manage(token(u"owner"_s), { { u"action"_s, u"resend"_s }, { u"userId"_s, id } });
        QVERIFY2(resent.status == 200, resent.body.constData());
        QCOMPARE(mailTo(email).size(), 2);
        QCOMPARE(verifyCode(u"invite"_s, email, first).status, 403);
        // Resending keeps the access that was set.
        QCOMPARE(accessState(id), u"project_supervisor|%1,%2||false"_s.arg(projectOne, projectTwo));

        QVERIFY(!acceptInvitation(email, u"يوسف"_s, strongPassword).isEmpty());
        const QJsonObject session = signInWith(email, strongPassword);
        // Asks for projects without naming any, so the two rows returned are what the account's
        // grants let it see. A viewer's session, by contrast, reads every project, as
        // invitationCompletesAndSignsIn relies on.
        const Reply projects = call("GET", u"/rest/v1/tovra_projects?select=id&order=id"_s,
            keyHeaders(session[u"access_token"_s].toString()));
        QCOMPARE(projects.json().toArray().size(), 2);
    }

    // An existing person without a login is invited: the account is linked to that person, who
    // keeps their name, so a worker reads their own statement.
    void inviteAnExistingPerson()
    {
        const QString person = createPerson(u"daily"_s);
        // Read before the invitation, as the name that must still stand after the invited person
        // has typed a different one.
        const QString name
            = sql(u"select full_name from public.tovra_people where id = cast(? as uuid)"_s, { person })
                  .toString();
        const QString email = uniqueEmail(u"existing-person"_s);
        const Reply invited = invite(token(u"owner"_s),
            { { u"email"_s, email }, { u"role"_s, u"viewer"_s }, { u"personId"_s, person } });
        QVERIFY2(invited.status == 200, invited.body.constData());
        QCOMPARE(invited.json()[u"personId"_s].toString(), person);
        const QString id = invited.json()[u"id"_s].toString();

        // The different name is accepted without an error, since acceptInvitation gives an empty
        // object for a failed call, but it does not overwrite the person's own. The query below
        // expects the old name with "|false".
        QVERIFY(!acceptInvitation(email, u"اسم آخر"_s, strongPassword).isEmpty());
        QCOMPARE(sql(u"select p.full_name || '|' || p.name_pending::text from public.tovra_user_links l "
                     u"join public.tovra_people p on p.id = l.person_id where l.user_id = cast(? as uuid)"_s,
                     { id })
                     .toString(),
            name + u"|false"_s);

        // That person has a login now; another invitation may not name them.
        const QString other = uniqueEmail(u"existing-person"_s);
        // A fresh address is used, so the 409 can come from nothing but the person who already has
        // a login. nothingMadeFor then shows that no account was left behind for that address.
        const Reply taken = invite(token(u"owner"_s),
            { { u"email"_s, other }, { u"role"_s, u"viewer"_s }, { u"personId"_s, person } });
        QCOMPARE(taken.status, 409);
        QCOMPARE(errorText(taken), personTakenText);
        QVERIFY(nothingMadeFor(other));
        // The list tells which persons have a login already, so that they need not be offered for
        // another invitation. It is read from the first page.
        const QJsonArray linked = manage(token(u"owner"_s), { { u"action"_s, u"list"_s }, { u"page"_s, 1 } })
                                      .json()[u"linkedPersonIds"_s]
                                      .toArray();
        QVERIFY(linked.contains(person));
    }

    void inviteNamesAnUnknownPerson_data()
    {
        // The column holds a QJsonValue, so the value goes into the body as it is. Both rows
        // expect the same answer: an id that is no uuid is treated like one that matches nobody,
        // and does not surface as a database error.
        QTest::addColumn<QJsonValue>("personId");
        QTest::newRow("no such person") << QJsonValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QTest::newRow("not an id") << QJsonValue(u"PER-1001"_s);
    }
    void inviteNamesAnUnknownPerson()
    {
        QFETCH(QJsonValue, personId);
        const QString email = uniqueEmail(u"unknown-person"_s);
        const Reply refused = invite(token(u"owner"_s),
            { { u"email"_s, email }, { u"role"_s, u"viewer"_s }, { u"personId"_s, personId } });
        QCOMPARE(refused.status, 400);
        QCOMPARE(errorText(refused), unknownPersonText);
        QVERIFY(nothingMadeFor(email));
    }

    // Pages of 20, newest account first as the auth service lists them, every account once, and
    // an empty page after the last.
    void listPagesEveryAccount()
    {
        QStringList listed;
        const QHash<QString, QJsonObject> accounts = listAll(&listed);
        QVERIFY(listed.size() > 20);
        // The database puts the same ids in order, with the id deciding between accounts created
        // at the same moment. Without that second key such accounts could come in either order. An
        // id the list had made up would be missing here and make the two lists differ.
        const QStringList expected
            = sql(u"select string_agg(id::text, ',' order by created_at desc, id desc) from auth.users "
                  u"where id::text = any (string_to_array(?, ','))"_s,
                { listed.join(u',') })
                  .toString()
                  .split(u',');
        QCOMPARE(listed, expected);

        // Rounds up to whole pages: 40 accounts give 59 / 20 = 2 pages, and 41 give 60 / 20 = 3.
        // Five more lands well past the end, where the answer has to be an empty page and not an
        // error.
        const int pages = int((listed.size() + 19) / 20);
        const Reply after
            = manage(token(u"owner"_s), { { u"action"_s, u"list"_s }, { u"page"_s, pages + 5 } });
        QCOMPARE(after.status, 200);
        QCOMPARE(after.json()[u"users"_s].toArray().size(), 0);
        // The default of true makes a missing "hasMore" fail the test; without it a missing member
        // would read as false and pass unnoticed.
        QCOMPARE(after.json()[u"hasMore"_s].toBool(true), false);

        for (const QJsonObject &user : accounts) {
            QVERIFY(user.value(u"id"_s).isString());
            QVERIFY(user.value(u"email"_s).isString());
            QVERIFY(user.value(u"roles"_s).isArray());
            QVERIFY(user.value(u"disabled"_s).isBool());
            QVERIFY(user.value(u"pending"_s).isBool());
            QVERIFY(user.value(u"protected"_s).isBool());
            QVERIFY(user.value(u"projectIds"_s).isArray());
            QVERIFY(user.value(u"factoryIds"_s).isArray());
            // A name is either there with some text or not there at all. An empty one would leave
            // the reader of the list unable to tell an unnamed account by the missing member.
            QVERIFY(!user.contains(u"displayName"_s) || !user.value(u"displayName"_s).toString().isEmpty());
        }
    }

    void listShowsEachAccount_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<QStringList>("projectIds");
        QTest::addColumn<QStringList>("factoryIds");
        // Says whether the list must give a displayName for the account, not what the name is; the
        // names themselves are checked in listNamesAccountsByTheirPerson.
        QTest::addColumn<bool>("named");
        // Fills in the last digit of the id, so demo(3) ends in 0003. It holds for n from 0 to 9,
        // since a second digit would make the id too long.
        auto demo = [](int n) { return u"a0000000-0000-4000-8000-00000000000%1"_s.arg(n); };
        QTest::newRow("the caller, an owner without a person")
            << demo(1) << QStringList{ u"owner"_s } << false << true << QStringList() << QStringList()
            << false;
        QTest::newRow("another owner") << _otherOwner << QStringList{ u"owner"_s } << false << true
                                       << QStringList() << QStringList() << false;
        QTest::newRow("accounts manager named after its person")
            << demo(2) << QStringList{ u"accounts_manager"_s } << false << false << QStringList()
            << QStringList() << true;
        QTest::newRow("factory supervisor with its factory")
            << demo(3) << QStringList{ u"factory_supervisor"_s } << false << false << QStringList()
            << QStringList{ factoryOne } << true;
        QTest::newRow("project supervisor with its two projects")
            << demo(4) << QStringList{ u"project_supervisor"_s } << false << false
            << QStringList{ projectOne, projectTwo } << QStringList() << true;
        QTest::newRow("account without a role")
            << demo(7) << QStringList() << false << false << QStringList() << QStringList() << false;
        // "disabled" speaks of the ban alone. An inactive link takes the account's name out of the
        // list but must not mark the account as disabled.
        QTest::newRow("inactive link is no disabled account")
            << demo(8) << QStringList{ u"accounts_manager"_s } << false << false << QStringList()
            << QStringList() << false;
        QTest::newRow("banned account") << _bannedId << QStringList{ u"viewer"_s } << true << false
                                        << QStringList() << QStringList() << false;
    }
    void listShowsEachAccount()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, roles);
        QFETCH(bool, disabled);
        QFETCH(bool, isProtected);
        QFETCH(QStringList, projectIds);
        QFETCH(QStringList, factoryIds);
        QFETCH(bool, named);
        // An id that is not in the list gives an empty object, which the next line reports with
        // the id instead of letting the comparisons fail one by one.
        const QJsonObject user = listAll().value(id);
        QVERIFY2(!user.isEmpty(), qPrintable(id));
        QCOMPARE(texts(user.value(u"roles"_s)), roles);
        QCOMPARE(user.value(u"disabled"_s).toBool(), disabled);
        QCOMPARE(user.value(u"protected"_s).toBool(), isProtected);
        QStringList projects = texts(user.value(u"projectIds"_s));
        // Sorted because the order inside the answer is not what is tested. The factories below
        // need no sorting, as no row expects more than one.
        projects.sort();
        QCOMPARE(projects, projectIds);
        QCOMPARE(texts(user.value(u"factoryIds"_s)), factoryIds);
        QCOMPARE(user.contains(u"displayName"_s), named);
    }

    void listOffersProjectsAndFactories()
    {
        QJsonObject page;
        listAll(nullptr, &page);
        QCOMPARE(page.value(u"pageSize"_s).toInt(), 20);
        QStringList factoryCodes;
        for (const QJsonValue &factory : page.value(u"factories"_s).toArray()) {
            factoryCodes.append(factory[u"code"_s].toString());
            QVERIFY(!factory[u"name"_s].toString().isEmpty());
        }
        QVERIFY2(factoryCodes.contains(u"F-01"_s) && factoryCodes.contains(u"F-02"_s),
            qPrintable(factoryCodes.join(u' ')));
        // The list of factories must leave out this entry, in line with set_access, which refuses
        // the warehouse as a factory.
        QVERIFY(!factoryCodes.contains(u"W-01"_s));
        QHash<QString, QString> projects;
        for (const QJsonValue &project : page.value(u"projects"_s).toArray())
            projects.insert(project[u"id"_s].toString(), project[u"code"_s].toString());
        QCOMPARE(projects.value(projectOne), u"PRJ-0001"_s);
        QCOMPARE(projects.value(projectThree), u"PRJ-0003"_s);
        // The projects are keyed by id, so the size counts distinct ones, and comparing it with
        // the table shows that the first page offers all of them and not a page's worth.
        QCOMPARE(projects.size(), sql(u"select count(*) from public.tovra_projects"_s).toInt());
    }

    void manageRefusals_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // A complete and valid request, so the rows using it fail because of their caller.
        const QByteArray list = R"({"action":"list","page":1})";
        QTest::newRow("no access token") << u"none"_s << list << 401 << QString();
        QTest::newRow("token not signed by the gateway") << u"forged"_s << list << 401 << QString();
        QTest::newRow("accounts manager") << u"accounts"_s << list << 403 << notOwnerText;
        QTest::newRow("project supervisor") << u"projects"_s << list << 403 << notOwnerText;
        QTest::newRow("owner role blocked by an inactive link")
            << u"blocked owner"_s << list << 403 << notOwnerText;
        QTest::newRow("body is an array")
            << u"owner"_s << QByteArray(R"([{"action":"list","page":1}])") << 400 << notObjectText;
        QTest::newRow("action missing")
            << u"owner"_s << QByteArray(R"({"page":1})") << 400 << missingField(u"action"_s);
        // The answer speaks of the action although the userId is no valid id either, so the action
        // is judged before the account is looked up.
        QTest::newRow("unknown action")
            << u"owner"_s << QByteArray(R"({"action":"delete","userId":"x"})") << 400 << unknownActionText;
        QTest::newRow("page missing")
            << u"owner"_s << QByteArray(R"({"action":"list"})") << 400 << badPageText;
        QTest::newRow("page 0") << u"owner"_s << QByteArray(R"({"action":"list","page":0})") << 400
                                << badPageText;
        QTest::newRow("negative page")
            << u"owner"_s << QByteArray(R"({"action":"list","page":-2})") << 400 << badPageText;
        QTest::newRow("page with a fraction")
            << u"owner"_s << QByteArray(R"({"action":"list","page":1.5})") << 400 << badPageText;
        // The text "2" is refused although it could be read as a number: the page has to be a JSON
        // number, whole and at least 1.
        QTest::newRow("page as a text")
            << u"owner"_s << QByteArray(R"({"action":"list","page":"2"})") << 400 << badPageText;
    }
    void manageRefusals()
    {
        QFETCH(QString, caller);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Reply reply = invokeRaw(u"tovra-manage-user"_s, callerToken(caller, _blockedOwnerToken), body);
        QVERIFY2(reply.status == status, reply.body.constData());
        if (error.isEmpty())
            QCOMPARE(reply.json()[u"message"_s].toString(), u"Invalid JWT"_s);
        else
            QCOMPARE(errorText(reply), error);
    }

    // Disabling refuses sign-in the way the auth service refuses a ban and ends every session of
    // the account; enabling lifts the ban, but the ended sessions stay ended: a lost laptop's
    // tokens neither read nor renew, enabled again or not.
    void disableAndEnable()
    {
        const QString email = uniqueEmail(u"disable"_s);
        const QString id = createUser(email, strongPassword, { u"viewer"_s });
        // The session is opened before disabling, because the test is about what happens to tokens
        // that are already in somebody's hands.
        const QJsonObject live = signInWith(email, strongPassword);
        const QString access = live.value(u"access_token"_s).toString();
        const QString refresh = live.value(u"refresh_token"_s).toString();
        QVERIFY(!access.isEmpty());
        const auto renew = [](const QString &refreshToken) {
            return call("POST", u"/auth/v1/token?grant_type=refresh_token"_s, keyHeaders(),
                json({ { u"refresh_token"_s, refreshToken } }));
        };

        const Reply disabled
            = manage(token(u"owner"_s), { { u"action"_s, u"disable"_s }, { u"userId"_s, id } });
        QVERIFY2(disabled.status == 200, disabled.body.constData());
        QCOMPARE(listAll().value(id).value(u"disabled"_s).toBool(), true);
        // The rows are gone and not merely blocked by the ban. That is what keeps the old tokens
        // dead after the account is enabled again.
        QCOMPARE(
            sql(u"select count(*) from auth.sessions where user_id = cast(? as uuid)"_s, { id }).toInt(), 0);

        const Reply signIn = call("POST", u"/auth/v1/token?grant_type=password"_s, keyHeaders(),
            json({ { u"email"_s, email }, { u"password"_s, strongPassword } }));
        QCOMPARE(signIn.status, 400);
        // The error code matters as much as the status, since a wrong password is answered with
        // 400 as well and the two would otherwise look alike.
        QCOMPARE(signIn.json()[u"error_code"_s].toString(), u"user_banned"_s);
        QCOMPARE(signIn.json()[u"msg"_s].toString(), u"User is banned"_s);
        QCOMPARE(renew(refresh).status, 400);
        // The access token was issued moments ago, so the refusal comes from the ended session and
        // not from the token's age.
        QCOMPARE(call("GET", u"/auth/v1/user"_s, keyHeaders(access)).status, 403);

        // Disabling twice changes nothing more.
        QCOMPARE(
            manage(token(u"owner"_s), { { u"action"_s, u"disable"_s }, { u"userId"_s, id } }).status, 200);

        const Reply enabled
            = manage(token(u"owner"_s), { { u"action"_s, u"enable"_s }, { u"userId"_s, id } });
        QVERIFY2(enabled.status == 200, enabled.body.constData());
        QCOMPARE(listAll().value(id).value(u"disabled"_s).toBool(), false);
        const Reply user = call("GET", u"/auth/v1/user"_s, keyHeaders(access));
        // The same 403 as while disabled, but the code now names the reason: the ban is lifted and
        // the session is still missing. The refresh token below is likewise unknown and not just
        // refused for a while.
        QCOMPARE(user.status, 403);
        QCOMPARE(user.json()[u"error_code"_s].toString(), u"session_not_found"_s);
        const Reply oldRefresh = renew(refresh);
        QCOMPARE(oldRefresh.status, 400);
        QCOMPARE(oldRefresh.json()[u"error_code"_s].toString(), u"refresh_token_not_found"_s);
        const QJsonObject again = signInWith(email, strongPassword);
        QVERIFY(!again.isEmpty());
        // A session opened after enabling renews normally, which shows that the earlier refusals
        // belonged to the old tokens and not to the account.
        QCOMPARE(renew(again.value(u"refresh_token"_s).toString()).status, 200);
    }

    // The owners are protected from an invitation as from every other change: inviting an
    // owner's address again would give it the invited role and replace its code.
    void inviteLeavesAnOwnerAlone()
    {
        const QString email = uniqueEmail(u"invited-owner"_s);
        const Reply first = invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"viewer"_s } });
        QVERIFY2(first.status == 200, first.body.constData());
        const QString id = first.json()[u"id"_s].toString();
        // Made an owner in the SQL editor before it accepted, as the first owner is.
        sql(u"update public.tovra_access_roles set role = 'owner' where user_id = cast(? as uuid)"_s, { id });
        // The code and the number of mails are noted before the refused invitation, since
        // comparing them afterwards is how the test sees that no new code was made or sent.
        const QString code = newestCodeTo(email);
        const qsizetype mails = mailTo(email).size();

        const Reply again
            = invite(token(u"owner"_s), { { u"email"_s, email }, { u"role"_s, u"project_supervisor"_s } });
        QCOMPARE(again.status, 403);
        QCOMPARE(errorText(again), protectedText);
        QCOMPARE(texts(listAll().value(id).value(u"roles"_s)), QStringList{ u"owner"_s });
        QCOMPARE(mailTo(email).size(), mails);
        QCOMPARE(newestCodeTo(email), code);
        // Matching mail alone would not show a code replaced on the account without being sent.
        // The old one still opening a session does.
        QCOMPARE(verifyCode(u"invite"_s, email, code).status, 200);
    }

    // The name the owner sees is the linked person's: an account's own metadata is written by the
    // account itself and names nothing in the list.
    void listNamesAccountsByTheirPerson()
    {
        const QString email = uniqueEmail(u"self-named"_s);
        // Two accounts write the same name into their own metadata, one linked to a person and one
        // not. The first must appear under its person's name, and the second under none.
        const QString named = createUser(email, strongPassword, { u"viewer"_s });
        link(named, createPerson(u"monthly"_s), true);
        const QString loneEmail = uniqueEmail(u"self-named-alone"_s);
        const QString alone = createUser(loneEmail, strongPassword, { u"accounts_manager"_s });
        for (const QString &address : { email, loneEmail }) {
            const QString access = signInWith(address, strongPassword).value(u"access_token"_s).toString();
            // The auth service lets an account change its own metadata, so this succeeds with 200.
            // The list must not rely on it, or any account could call itself the company's owner,
            // as both do here.
            const Reply renamed = call("PUT", u"/auth/v1/user"_s, keyHeaders(access),
                json({ { u"data"_s, QJsonObject{ { u"display_name"_s, u"مالك الشركة"_s } } } }));
            QVERIFY2(renamed.status == 200, renamed.body.constData());
        }
        const QHash<QString, QJsonObject> accounts = listAll();
        QCOMPARE(accounts.value(named).value(u"displayName"_s).toString(), u"شخص للاختبار"_s);
        QVERIFY(!accounts.value(alone).contains(u"displayName"_s));
    }

    void statusRefusals_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonValue>("userId"); // undefined: the test's own plain account
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("the caller itself")
            << u"owner"_s << u"disable"_s << QJsonValue(ownerId) << 403 << protectedText;
        QTest::newRow("another owner")
            << u"owner"_s << u"disable"_s << QJsonValue(_otherOwner) << 403 << protectedText;
        QTest::newRow("enabling another owner")
            << u"owner"_s << u"enable"_s << QJsonValue(_otherOwner) << 403 << protectedText;
        QTest::newRow("unknown account")
            << u"owner"_s << u"disable"_s << QJsonValue(QUuid::createUuid().toString(QUuid::WithoutBraces))
            << 404 << unknownUserText;
        // Sent as an ordinary text and answered like an unknown account. On the test's side
        // accessState compares ids as text, so it too can be asked about this value and gives
        // "|||missing".
        QTest::newRow("id that is no uuid")
            << u"owner"_s << u"disable"_s << QJsonValue(u"1 or 1=1"_s) << 404 << unknownUserText;
        // Null marks the id as left out: statusRefusals then builds a body without "userId". It is
        // not sent as a JSON null.
        QTest::newRow("id missing") << u"owner"_s << u"disable"_s << QJsonValue(QJsonValue::Null) << 400
                                    << missingField(u"userId"_s);
        QTest::newRow("id as a number")
            << u"owner"_s << u"disable"_s << QJsonValue(7) << 400 << missingField(u"userId"_s);
        // Undefined makes the test fill in the id of its own plain account. The target then exists
        // and could be disabled, so the caller is the reason for the refusal.
        QTest::newRow("accounts manager")
            << u"accounts"_s << u"disable"_s << QJsonValue(QJsonValue::Undefined) << 403 << notOwnerText;
        QTest::newRow("no access token")
            << u"none"_s << u"disable"_s << QJsonValue(QJsonValue::Undefined) << 401 << QString();
    }
    void statusRefusals()
    {
        QFETCH(QString, caller);
        QFETCH(QString, action);
        QFETCH(QJsonValue, userId);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString plain = createUser(uniqueEmail(u"status"_s), strongPassword, { u"viewer"_s });
        QJsonObject body{ { u"action"_s, action } };
        if (userId.isUndefined())
            body.insert(u"userId"_s, plain);
        else if (!userId.isNull())
            body.insert(u"userId"_s, userId);
        // The account whose state is compared: the one named in the row, or the plain one when the
        // row gives a number or nothing. For an unknown id the state is "|||missing" before and
        // must be so after.
        const QString target = userId.isString() ? userId.toString() : plain;
        const QString state = accessState(target);

        const Reply reply
            = invokeRaw(u"tovra-manage-user"_s, callerToken(caller, _blockedOwnerToken), json(body));
        QVERIFY2(reply.status == status, reply.body.constData());
        if (!error.isEmpty())
            QCOMPARE(errorText(reply), error);
        QCOMPARE(accessState(target), state);
        // Checked in every row, also where another account was named, so a request that misses its
        // target and hits this one would be noticed.
        QCOMPARE(accessState(plain), u"viewer|||false"_s);
    }

    void setAccess_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("projectIds");
        QTest::addColumn<QStringList>("factoryIds");
        QTest::addColumn<QString>("state"); // roles|projects|factories|banned, ids sorted
        QTest::newRow("viewer becomes supervisor of one project")
            << true << u"project_supervisor"_s << QStringList{ projectOne } << QStringList()
            << u"project_supervisor|%1||false"_s.arg(projectOne);
        // Sent as two, one, two and expected as one, two. The repeated id must neither fail the
        // request nor leave a second grant, and accessState does the sorting.
        QTest::newRow("a project given twice is granted once")
            << true << u"project_supervisor"_s << QStringList{ projectTwo, projectOne, projectTwo }
            << QStringList() << u"project_supervisor|%1,%2||false"_s.arg(projectOne, projectTwo);
        // A project is sent along as well and must not be granted: the expected state has an empty
        // second part. What is stored depends on the role, and a factory supervisor gets factories
        // alone.
        QTest::newRow("factory supervisor of both factories")
            << true << u"factory_supervisor"_s << QStringList{ projectOne }
            << QStringList{ factoryTwo, factoryOne }
            << u"factory_supervisor||%1,%2|false"_s.arg(factoryOne, factoryTwo);
        QTest::newRow("back to read only keeps no scope") << true << u"viewer"_s << QStringList{ projectOne }
                                                          << QStringList{ factoryOne } << u"viewer|||false"_s;
        QTest::newRow("worker") << true << u"worker"_s << QStringList() << QStringList()
                                << u"worker|||false"_s;
        // The one role in this table tried on an account without a link. The same account asking
        // for viewer would be refused, which the "account without a person" row of
        // setAccessRefusals_data covers.
        QTest::newRow("accounts manager needs no person") << false << u"accounts_manager"_s << QStringList()
                                                          << QStringList() << u"accounts_manager|||false"_s;
    }
    void setAccess()
    {
        QFETCH(bool, linked);
        QFETCH(QString, role);
        QFETCH(QStringList, projectIds);
        QFETCH(QStringList, factoryIds);
        QFETCH(QString, state);
        // The linked account starts with two roles, so the expected state, with a single role in
        // it, also shows that both old ones are replaced.
        const QString id = linked ? linkedAccount(u"access"_s, { u"viewer"_s, u"worker"_s })
                                  : createUser(uniqueEmail(u"access"_s), strongPassword, { u"viewer"_s });
        // Grants from before are replaced, not added to.
        sql(u"insert into public.tovra_project_user_access (user_id, project_id) values (cast(? as uuid), cast(? as uuid))"_s,
            { id, projectThree });
        // The warehouse can be granted by SQL though set_access would refuse it. It must be gone
        // afterwards like the project above, whatever role the row sets.
        sql(u"insert into public.tovra_entity_user_access (user_id, entity_id) values (cast(? as uuid), cast(? as uuid))"_s,
            { id, warehouse });

        const Reply reply = manage(token(u"owner"_s),
            { { u"action"_s, u"set_access"_s }, { u"userId"_s, id }, { u"role"_s, role },
                { u"projectIds"_s, QJsonArray::fromStringList(projectIds) },
                { u"factoryIds"_s, QJsonArray::fromStringList(factoryIds) } });
        QVERIFY2(reply.status == 200, reply.body.constData());
        QCOMPARE(accessState(id), state);
        const QJsonObject user = listAll().value(id);
        // The list has to agree with the tables: one role, the one just set.
        QCOMPARE(texts(user.value(u"roles"_s)), QStringList{ role });
    }

    void setAccessRefusals_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target"); // plain, unlinked, invited, or an account id
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // A valid request for the "plain" account. The rows below change one field of it at a
        // time, so the refusal can be traced to that field.
        const QJsonObject supervisor{ { u"role"_s, u"project_supervisor"_s },
            { u"projectIds"_s, QJsonArray{ projectOne } }, { u"factoryIds"_s, QJsonArray() } };
        // Copies the valid fields and replaces one of them, or removes it when the value is
        // undefined. The original stays as it is, since the rows after it start from it again.
        auto with = [&supervisor](const QString &key, const QJsonValue &value) {
            QJsonObject fields = supervisor;
            if (value.isUndefined())
                fields.remove(key);
            else
                fields.insert(key, value);
            return fields;
        };
        // Serves both as an account and as a project that does not exist; being a well-formed
        // uuid, it is refused for matching nothing and not for its form.
        const QString unknown = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("the caller itself") << u"owner"_s << ownerId << supervisor << 403 << protectedText;
        QTest::newRow("another owner") << u"owner"_s << _otherOwner << supervisor << 403 << protectedText;
        QTest::newRow("unknown account") << u"owner"_s << unknown << supervisor << 404 << unknownUserText;
        QTest::newRow("owner role") << u"owner"_s << u"plain"_s << with(u"role"_s, u"owner"_s) << 400
                                    << ownerRoleText;
        QTest::newRow("unknown role")
            << u"owner"_s << u"plain"_s << with(u"role"_s, u"foreman"_s) << 400 << unknownRoleText;
        // Roles are taken literally. This differs from the address of an invitation, which is
        // trimmed before use.
        QTest::newRow("role with spaces around it")
            << u"owner"_s << u"plain"_s << with(u"role"_s, u" viewer "_s) << 400 << unknownRoleText;
        QTest::newRow("role missing") << u"owner"_s << u"plain"_s << with(u"role"_s, QJsonValue::Undefined)
                                      << 400 << missingField(u"role"_s);
        QTest::newRow("project ids missing")
            << u"owner"_s << u"plain"_s << with(u"projectIds"_s, QJsonValue::Undefined) << 400
            << missingField(u"projectIds"_s);
        QTest::newRow("factory ids not an array")
            << u"owner"_s << u"plain"_s << with(u"factoryIds"_s, factoryOne) << 400
            << missingField(u"factoryIds"_s);
        QTest::newRow("a project id that is a number")
            << u"owner"_s << u"plain"_s << with(u"projectIds"_s, QJsonArray{ projectOne, 3 }) << 400
            << missingField(u"projectIds"_s);
        // One good id beside an unknown one refuses the whole request. The unchanged state checked
        // afterwards shows that the good one was not granted on its own.
        QTest::newRow("a project that does not exist")
            << u"owner"_s << u"plain"_s << with(u"projectIds"_s, QJsonArray{ projectOne, unknown }) << 400
            << unknownProjectText;
        QTest::newRow("a project id that is no uuid")
            << u"owner"_s << u"plain"_s << with(u"projectIds"_s, QJsonArray{ u"PRJ-0001"_s }) << 400
            << unknownProjectText;
        // The first factory is valid and the warehouse is not, so the request fails as a whole
        // here too. The next row does the same with an id that exists, but as a project.
        QTest::newRow("the warehouse as a factory")
            << u"owner"_s << u"plain"_s
            << QJsonObject{ { u"role"_s, u"factory_supervisor"_s }, { u"projectIds"_s, QJsonArray() },
                   { u"factoryIds"_s, QJsonArray{ factoryOne, warehouse } } }
            << 400 << unknownFactoryText;
        QTest::newRow("a project as a factory")
            << u"owner"_s << u"plain"_s
            << QJsonObject{ { u"role"_s, u"factory_supervisor"_s }, { u"projectIds"_s, QJsonArray() },
                   { u"factoryIds"_s, QJsonArray{ projectOne } } }
            << 400 << unknownFactoryText;
        QTest::newRow("account without a person")
            << u"owner"_s << u"unlinked"_s << with(u"role"_s, u"viewer"_s) << 409 << profileFirstText;
        QTest::newRow("accounts manager as caller")
            << u"accounts"_s << u"plain"_s << supervisor << 403 << notOwnerText;
    }
    void setAccessRefusals()
    {
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(QJsonObject, fields);
        QFETCH(int, status);
        QFETCH(QString, error);
        // A word such as "plain" is replaced below by an account made for the row. Anything else
        // is already an account id and is used as it stands.
        QString id = target;
        if (target == u"plain"_s) {
            id = linkedAccount(u"refused"_s, { u"viewer"_s });
            // The old grant gives the refusal something to lose: the state starts as "viewer",
            // this project and no ban, so a request that cleared the old access before finding the
            // mistake would show.
            sql(u"insert into public.tovra_project_user_access (user_id, project_id) "
                u"values (cast(? as uuid), cast(? as uuid))"_s,
                { id, projectThree });
        } else if (target == u"unlinked"_s) {
            id = createUser(uniqueEmail(u"unlinked"_s), strongPassword, { u"accounts_manager"_s });
        } else if (target == u"invited"_s) {
            const Reply invited = invite(
                token(u"owner"_s), { { u"email"_s, uniqueEmail(u"pending"_s) }, { u"role"_s, u"viewer"_s } });
            QCOMPARE(invited.status, 200);
            id = invited.json()[u"id"_s].toString();
        }
        const QString state = accessState(id);
        QJsonObject body = fields;
        body.insert(u"action"_s, u"set_access"_s);
        body.insert(u"userId"_s, id);

        const Reply reply
            = invokeRaw(u"tovra-manage-user"_s, callerToken(caller, _blockedOwnerToken), json(body));
        QVERIFY2(reply.status == status, reply.body.constData());
        // No row here is refused by the gateway, so "error" can be compared without the case for
        // an empty text that the other refusal tests need.
        QCOMPARE(errorText(reply), error);
        QCOMPARE(accessState(id), state);
    }
};

// Runs the class with a QCoreApplication and no window system. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountFunctions)
#include "test_account_functions.moc"
