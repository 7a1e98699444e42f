/*
 * Turns a server function's JSON answers into account, scope and page records, searches the loaded
 * accounts, and picks the texts shown for a refusal. tovraUserPage checks the shape of the answer
 * once and then builds its lists through the records template, which leaves each element to the
 * record type's fromRow. Past that check, missing or wrongly typed members fall back to empty
 * texts, empty lists or false instead of failing. Ids pass through tovraValueText, so an id sent
 * as a number and one sent as a text compare equal later.
 */
#include "tovra_user_management_rules.h"

#include "tovra_errors.h"
#include "tovra_search.h"
#include "tovra_validation.h"

#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

// A value that is not an array gives an empty list, because toArray falls back to an empty array.
// An element that is not an object still yields a record, with its fields empty, so the result is
// as long as the array.
template <typename Record> static QList<Record> records(const QJsonValue &list)
{
    QList<Record> result;
    const QJsonArray array = list.toArray();
    for (const QJsonValue &element : array)
        result.append(Record::fromRow(element.toObject()));
    return result;
}

TovraAccountRecord TovraAccountRecord::fromRow(const QJsonObject &row)
{
    TovraAccountRecord account;
    account.id = tovraValueText(row.value(u"id"_s)).value_or(QString());
    account.email = row.value(u"email"_s).toString();
    account.displayName = row.value(u"displayName"_s).toString();
    const QJsonArray roles = row.value(u"roles"_s).toArray();
    // An entry that is not a text is kept as an empty optional, so the list stays as long as the
    // server's; tovraInitialAccessRole passes over such entries.
    for (const QJsonValue &role : roles)
        account.roles.append(role.isString() ? std::optional(role.toString()) : std::nullopt);
    account.projectIds = tovraIdTexts(row.value(u"projectIds"_s));
    account.factoryIds = tovraIdTexts(row.value(u"factoryIds"_s));
    // Comparing with a JSON true keeps the text "true" and the number 1 from setting a flag.
    account.pending = row.value(u"pending"_s) == QJsonValue(true);
    account.disabled = row.value(u"disabled"_s) == QJsonValue(true);
    account.protectedAccount = row.value(u"protected"_s) == QJsonValue(true);
    return account;
}

TovraScopeRecord TovraScopeRecord::fromRow(const QJsonObject &row)
{
    // The values are matched to the fields by position, so their order must stay that of the
    // declaration: id, code, name.
    return { tovraValueText(row.value(u"id"_s)).value_or(QString()),
        tovraValueText(row.value(u"code"_s)).value_or(QString()),
        tovraValueText(row.value(u"name"_s)).value_or(QString()) };
}

QString TovraScopeRecord::label() const
{
    return code + u" · "_s + name;
}

TovraUserPage tovraUserPage(const QJsonValue &answer)
{
    if (!answer.isObject() || !answer.toObject().value(u"users"_s).isArray())
        throw TovraError(u"تعذر تحميل المستخدمين."_s);
    const QJsonObject object = answer.toObject();
    TovraUserPage page;
    page.users = records<TovraAccountRecord>(object.value(u"users"_s));
    page.hasMore = object.value(u"hasMore"_s) == QJsonValue(true);
    page.projects = records<TovraScopeRecord>(object.value(u"projects"_s));
    page.factories = records<TovraScopeRecord>(object.value(u"factories"_s));
    page.linkedPersonIds = tovraIdTexts(object.value(u"linkedPersonIds"_s));
    // A missing, negative or non-numeric total leaves the optional empty, so it can be told from a
    // real 0. A fraction is cut off: 12.7 gives 12.
    if (const QJsonValue total = object.value(u"total"_s); total.isDouble() && total.toDouble() >= 0)
        page.total = qint64(total.toDouble());
    return page;
}

QList<TovraAccountRecord> tovraAccountsMatching(
    const QList<TovraAccountRecord> &accounts, const QString &query)
{
    // A blank query leaves no words, and all_of over no words is true, so it finds every account.
    const QStringList words = tovraSearchFold(query).split(u' ', Qt::SkipEmptyParts);
    QList<TovraAccountRecord> found;
    for (const TovraAccountRecord &account : accounts) {
        const QString text = tovraSearchFold(QString(account.email + u' ' + account.displayName));
        if (std::all_of(
                words.cbegin(), words.cend(), [&text](const QString &word) { return text.contains(word); }))
            found.append(account);
    }
    return found;
}

const QStringList &tovraAssignableRoles()
{
    static const QStringList roles{ u"viewer"_s, u"worker"_s, u"project_supervisor"_s,
        u"factory_supervisor"_s, u"accounts_manager"_s };
    return roles;
}

const QStringList &tovraInvitationRoles()
{
    static const QStringList roles{ u"viewer"_s, u"project_supervisor"_s };
    return roles;
}

QString tovraInitialAccessRole(const QList<std::optional<QString>> &roles)
{
    // The account's order decides, not the order of the offered list: owner, worker, viewer gives
    // "worker", since "owner" is not offered.
    for (const std::optional<QString> &role : roles) {
        if (role && tovraAssignableRoles().contains(*role))
            return *role;
    }
    return u"viewer"_s;
}

QStringList tovraIdTexts(const QJsonValue &ids)
{
    QStringList texts;
    const QJsonArray list = ids.toArray();
    for (const QJsonValue &id : list) {
        // Null ids are dropped and repeated ones kept, so [7, null, "7"] gives "7" twice.
        if (const std::optional<QString> text = tovraValueText(id))
            texts.append(*text);
    }
    return texts;
}

std::optional<QString> tovraDetailsText(const QJsonValue &details)
{
    if (details.isUndefined() || details.isNull())
        return std::nullopt;
    if (details.isString())
        return details.toString();
    // Indented JSON ends with a line break, which trimmed() takes off here and for arrays below.
    if (details.isObject())
        return QString::fromUtf8(QJsonDocument(details.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    if (details.isArray())
        return QString::fromUtf8(QJsonDocument(details.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    return tovraValueText(details);
}

std::optional<QString> tovraRefusalText(const QJsonValue &details)
{
    // Details that are not an object read as an empty one, so a plain text has no "error" and
    // reaches tovraDetailsText. So does an object whose "error" is empty or not a text, which is
    // then shown whole.
    const QJsonValue error = details.toObject().value(u"error"_s);
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    return tovraDetailsText(details);
}

QString tovraAccessErrorText(const QJsonValue &details)
{
    // Unlike tovraRefusalText, this accepts an "error" of another type (403 shows as "403") and
    // returns an empty text as it is. Details that are themselves a text are not shown; they get
    // the general message.
    if (details.isObject()) {
        const QJsonValue error = details.toObject().value(u"error"_s);
        if (!error.isUndefined() && !error.isNull())
            return tovraValueText(error).value_or(QString());
    }
    return u"تعذر تحديث الصلاحيات."_s;
}
