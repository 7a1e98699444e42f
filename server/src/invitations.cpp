/*
 * Turns a mailed invitation into a usable account. issue() stores the digest of a new token on the
 * user's row and mails a link holding the token itself. handle() answers that link: a GET shows
 * the form, and a POST goes to complete(), which sets the password, confirms the address and ties
 * a person to the user. Both look the token up through find(). The state of an invitation lives in
 * its auth.users row, and the form carries the token from the GET to the POST.
 */
#include "invitations.h"

#include "auth_service.h"

#include "secret_tokens.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QString pageTitle = u"دعوة إلى TOVRA"_s;
const QString invalidLinkText = u"رابط الدعوة غير صالح أو سبق استخدامه."_s;
const QString expiredLinkText = u"انتهت صلاحية رابط الدعوة. اطلب من مالك الشركة دعوة جديدة."_s;
const QString shortNameText = u"اكتب اسمًا من حرفين على الأقل."_s;
const QString longNameText = u"الاسم أطول من 100 حرف."_s;
const QString shortPasswordText = u"كلمة المرور يجب ألا تقل عن %1 حرفًا."_s;
const QString mismatchText = u"كلمتا المرور غير متطابقتين."_s;
const QString doneText
    = u"تم تفعيل حسابك. يمكنك الآن تسجيل الدخول إلى TOVRA بالبريد %1 وكلمة المرور التي اخترتها."_s;
// Compared with QString::size(), so it counts UTF-16 units. The form's maxlength and longNameText
// spell out 100 themselves and have to change together with it.
constexpr qsizetype longestName = 100;

// The page carries a live token in its address: it must not be cached or sent on as a referrer.
GatewayResponse htmlPage(int status, const QString &body)
{
    // body is inserted as HTML, so the caller must already have escaped any outside text in it.
    const QString html
        = u"<!DOCTYPE html>\n<html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
          "<title>%1</title><style>"
          "body{font-family:'Noto Sans Arabic UI','Noto Sans Arabic',sans-serif;background:#f4f1ec;"
          "color:#2b2724;margin:0;padding:2rem}"
          "main{max-width:28rem;margin:auto;background:#fff;border-radius:12px;padding:1.5rem 2rem;"
          "box-shadow:0 2px 12px rgba(0,0,0,.08)}"
          "label{display:block;margin-top:1rem}input{width:100%;box-sizing:border-box;padding:.5rem;"
          "margin-top:.25rem;font:inherit}button{margin-top:1.5rem;padding:.6rem 1.5rem;font:inherit}"
          ".error{color:#b3261e}.email{direction:ltr;unicode-bidi:embed}"
          "</style></head><body><main><h1>%1</h1>%2</main></body></html>\n"_s.arg(pageTitle, body);
    return { status,
        { { "Content-Type", "text/html; charset=utf-8" }, { "Cache-Control", "no-store" },
            { "Referrer-Policy", "no-referrer" } },
        html.toUtf8() };
}

// Escapes text itself, so callers pass plain text, such as doneText with an e-mail address filled
// in. error picks the styling only and does not depend on status.
GatewayResponse messagePage(int status, const QString &text, bool error)
{
    return htmlPage(
        status, (error ? u"<p class=\"error\">%1</p>"_s : u"<p>%1</p>"_s).arg(text.toHtmlEscaped()));
}

// application/x-www-form-urlencoded: '+' is a space, then percent-decoding.
QHash<QString, QString> formFields(const QByteArray &body)
{
    // The first value of a repeated name wins, as in GatewayRequest::queryValue(). A part without
    // '=' becomes a name with an empty value.
    QHash<QString, QString> fields;
    for (const QByteArray &part : body.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
        auto decode = [](QByteArray text) {
            // The plus signs have to go first: a%2Bb+c becomes "a+b c", whereas percent-decoding
            // first would turn the encoded plus into a space as well.
            text.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
        };
        const QString name = decode(equals < 0 ? part : part.left(equals));
        if (!fields.contains(name))
            fields.insert(name, decode(equals < 0 ? QByteArray() : part.mid(equals + 1)));
    }
    return fields;
}

} // namespace

InvitationService::InvitationService(PgConnection &db, const GatewaySettings &settings)
    : _db(db), _settings(settings), _mailbox(settings.home + u"/mail"_s)
{ }

// handle() reads these same two parameters on a GET. The token is inserted without
// percent-encoding, so it must consist of characters that can stand in a query as they are.
QString InvitationService::linkFor(const QByteArray &token) const
{
    return u"http://127.0.0.1:%1/auth/v1/verify?type=invite&token=%2"_s.arg(_settings.port)
        .arg(QString::fromLatin1(token));
}

// The database receives only the digest, so the link cannot be read back from the row. Issuing
// again for the same user overwrites the digest and restarts confirmation_sent_at: the earlier
// link no longer finds a row, and the new one has the full lifetime.
QString InvitationService::issue(const QString &userId, const QString &email, const QString &roleLabel)
{
    const QByteArray token = randomSecretToken();
    // find() requires invited_at, so it must be set here. The id is compared as text, so a
    // malformed one matches no row instead of failing a uuid cast.
    _db.exec(
        "update auth.users set confirmation_token = $2, confirmation_sent_at = now(), invited_at = now(), "
        "updated_at = now() where id::text = $1",
        { userId.toUtf8(), secretTokenDigest(token).toUtf8() });
    // Whole hours, rounded down, for the mail text only: 86400 seconds give 24 and 9000 give 2.
    // The lower bound keeps a short lifetime from being announced as 0 hours; find() works with
    // the exact seconds.
    const int hours = std::max(1, _settings.invitationLifetime / 3600);
    const QString text
        = u"مرحبًا،\n\n"
          "دعاك مالك الشركة إلى TOVRA بدور «%1». افتح الرابط التالي لتختار كلمة مرورك وتكتب اسمك:\n\n"
          "%2\n\n"
          "الرابط صالح لمرة واحدة خلال %3 ساعة. إذا لم تكن تنتظر هذه الدعوة فتجاهل الرسالة.\n"_s.arg(
              roleLabel, linkFor(token), QString::number(hours));
    return _mailbox.deliver(email, pageTitle, text);
}

// An unknown, used or deleted invitation gives nullopt without saying which. An expired one is
// still returned, with its flag set, so that callers can answer it with a page of its own.
std::optional<InvitationService::Invitation> InvitationService::find(const QString &token, bool lock)
{
    if (token.isEmpty())
        return std::nullopt;
    // A pending invitation is an account whose address was never confirmed; completing it
    // clears the token, so a link works once.
    QByteArray sql = "select id::text, email, confirmation_sent_at <= now() - make_interval(secs => cast($2 "
                     "as integer)) "
                     "from auth.users where confirmation_token = $1 and invited_at is not null "
                     "and email_confirmed_at is null and deleted_at is null";
    // A row lock lasts until its transaction ends, so lock is useful only inside one, as in
    // complete(). The GET path merely reads and passes false.
    if (lock)
        sql += " for update";
    const PgResult row = _db.exec(sql,
        { secretTokenDigest(token.toUtf8()).toUtf8(), QByteArray::number(_settings.invitationLifetime) });
    if (row.rows() == 0)
        return std::nullopt;
    // PostgreSQL sends a true boolean as "t" in text form. Expiry is judged by the database clock
    // and includes the limit: with 86400 seconds, an invitation sent at 10:00 is expired from
    // 10:00 the next day.
    return Invitation{ row.text(0, 0), row.text(0, 1), row.text(0, 2) == u"t"_s };
}

GatewayResponse InvitationService::handle(const GatewayRequest &request)
{
    // A POST carries its type and token in the form body, so complete() checks them there and the
    // query is not consulted.
    if (request.method == "POST")
        return complete(request);
    if (request.method != "GET" || request.queryValue(u"type"_s) != u"invite"_s)
        return messagePage(404, invalidLinkText, true);
    // Showing the form changes nothing in the database, so a link can be opened or reloaded
    // several times before it is used. No match answers 404, an expired invitation 410.
    const QString token = request.queryValue(u"token"_s);
    const std::optional<Invitation> invitation = find(token, false);
    if (!invitation)
        return messagePage(404, invalidLinkText, true);
    if (invitation->expired)
        return messagePage(410, expiredLinkText, true);
    return form(200, token, invitation->email, {}, {});
}

// Serves both the first visit, with name and error empty, and a rejected submission, which gets
// its name back along with the reason. The password fields are never refilled.
GatewayResponse InvitationService::form(
    int status, const QString &token, const QString &email, const QString &name, const QString &error) const
{
    QString body
        = u"<p>أهلًا بك. اختر كلمة مرور واكتب اسمك لتفعيل حساب <span class=\"email\">%1</span>.</p>"_s.arg(
            email.toHtmlEscaped());
    if (!error.isEmpty())
        body += u"<p class=\"error\" role=\"alert\">%1</p>"_s.arg(error.toHtmlEscaped());
    // The action has no query, so the hidden fields are what bring type and token to complete().
    // The browser's required, minlength and maxlength checks can be bypassed, and complete()
    // repeats them. Passing all three values to one arg() call matters: with chained calls a name
    // containing %3 would have the password length put into it.
    body += u"<form method=\"post\" action=\"/auth/v1/verify\">"
            "<input type=\"hidden\" name=\"type\" value=\"invite\">"
            "<input type=\"hidden\" name=\"token\" value=\"%1\">"
            "<label for=\"display_name\">الاسم</label>"
            "<input id=\"display_name\" name=\"display_name\" autocomplete=\"name\" required "
            "maxlength=\"100\" "
            "value=\"%2\">"
            "<label for=\"password\">كلمة المرور (%3 حرفًا على الأقل)</label>"
            "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"new-password\" "
            "required "
            "minlength=\"%3\">"
            "<label for=\"password_confirmation\">تأكيد كلمة المرور</label>"
            "<input id=\"password_confirmation\" name=\"password_confirmation\" type=\"password\" "
            "autocomplete=\"new-password\" required minlength=\"%3\">"
            "<button type=\"submit\">تفعيل الحساب</button></form>"_s.arg(
                token.toHtmlEscaped(), name.toHtmlEscaped(), QString::number(_settings.passwordMinLength));
    return htmlPage(status, body);
}

GatewayResponse InvitationService::complete(const GatewayRequest &request)
{
    const QHash<QString, QString> fields = formFields(request.body);
    if (fields.value(u"type"_s) != u"invite"_s)
        return messagePage(404, invalidLinkText, true);
    const QString token = fields.value(u"token"_s);
    // simplified() trims the name and shrinks inner runs of white space to one space: "  Ali
    // Omar " becomes "Ali Omar", and a name of blanks becomes empty and fails the length check.
    // The password is kept exactly as typed.
    const QString name = fields.value(u"display_name"_s).simplified();
    const QString password = fields.value(u"password"_s);

    // All checks come before the first write, so a rejected form leaves the token usable and the
    // returned page can be submitted again. The e-mail address shown comes from the row, not from
    // the submitted fields.
    return _db.transaction([&] {
        // The row lock makes two submissions of one link take turns; the second finds it spent.
        const std::optional<Invitation> invitation = find(token, true);
        if (!invitation)
            return messagePage(404, invalidLinkText, true);
        if (invitation->expired)
            return messagePage(410, expiredLinkText, true);
        // Lengths from 2 to 100 pass, both ends included.
        if (name.size() < 2)
            return form(400, token, invitation->email, name, shortNameText);
        if (name.size() > longestName)
            return form(400, token, invitation->email, name, longNameText);
        // The same length rule the auth service applies to a password change.
        if (!passwordWeakness(password, _settings.passwordMinLength).isEmpty())
            return form(
                422, token, invitation->email, name, shortPasswordText.arg(_settings.passwordMinLength));
        if (password != fields.value(u"password_confirmation"_s))
            return form(400, token, invitation->email, name, mismatchText);

        const QByteArray userId = invitation->userId.toUtf8();
        // Clearing the token and setting email_confirmed_at each make find() reject the link from
        // now on. The coalesce is needed because null || object is null in SQL; the merge replaces
        // display_name and keeps the other metadata keys.
        _db.exec(
            "update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)), "
            "email_confirmed_at = now(), confirmation_token = '', "
            "raw_user_meta_data = coalesce(raw_user_meta_data, '{}'::jsonb) || "
            "jsonb_build_object('display_name', "
            "cast($3 as text)), updated_at = now() where id::text = $1",
            { userId, password.toUtf8(), name.toUtf8() });
        // The merge sets one key and keeps the rest of identity_data; identities of other
        // providers are left alone.
        _db.exec("update auth.identities set identity_data = identity_data || '{\"email_verified\": "
                 "true}'::jsonb, "
                 "updated_at = now() where user_id::text = $1 and provider = 'email'",
            { userId });
        // The new staff person carries the chosen name; the link makes the invited role count.
        _db.exec("set local role service_role");
        // Runs as service_role, which "set local" keeps until the transaction ends; the auth
        // updates above ran before the switch. If the user already has a link, the first insert
        // returns no row and the second then adds none, so an existing person keeps their name.
        // The code takes the first 12 hex digits of the id: 0a1b2c3d-4e5f-... gives
        // ACC-0A1B2C3D4E5F.
        _db.exec(
            "with person as ("
            "  insert into public.tovra_people (person_code, full_name, short_name, created_by) "
            "  select 'ACC-' || upper(left(replace(cast($1 as text), '-', ''), 12)), $2, $2, cast($1 as uuid) "
            "   where not exists (select 1 from public.tovra_user_links where user_id = cast($1 as uuid)) "
            "  returning id) "
            "insert into public.tovra_user_links (user_id, person_id, is_active) "
            "select cast($1 as uuid), id, true from person",
            { userId, name.toUtf8() });
        return messagePage(200, doneText.arg(invitation->email), false);
    });
}
