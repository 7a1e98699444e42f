#include "tovra_user_management_rules.h"

#include "tovra_errors.h"
#include "tovra_validation.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

static QList<QJsonObject> objects(const QJsonValue &list)
{
    QList<QJsonObject> result;
    const QJsonArray array = list.toArray();
    for (const QJsonValue &element : array)
        result.append(element.toObject());
    return result;
}

TovraUserPage tovraUserPage(const QJsonValue &answer)
{
    if (!answer.isObject() || !answer.toObject().value(u"users"_s).isArray())
        throw TovraError(u"تعذر تحميل المستخدمين."_s);
    const QJsonObject object = answer.toObject();
    TovraUserPage page;
    page.users = objects(object.value(u"users"_s));
    page.hasMore = object.value(u"hasMore"_s) == QJsonValue(true);
    page.projects = objects(object.value(u"projects"_s));
    page.factories = objects(object.value(u"factories"_s));
    page.linkedPersonIds = tovraIdTexts(object.value(u"linkedPersonIds"_s));
    return page;
}

const QStringList &tovraAssignableRoles()
{
    static const QStringList roles{ u"viewer"_s, u"worker"_s, u"project_supervisor"_s,
        u"factory_supervisor"_s, u"accounts_manager"_s };
    return roles;
}

QString tovraInitialAccessRole(const QJsonValue &roles)
{
    const QJsonArray list = roles.toArray();
    for (const QJsonValue &role : list) {
        if (role.isString() && tovraAssignableRoles().contains(role.toString()))
            return role.toString();
    }
    return u"viewer"_s;
}

QStringList tovraIdTexts(const QJsonValue &ids)
{
    QStringList texts;
    const QJsonArray list = ids.toArray();
    for (const QJsonValue &id : list) {
        if (const std::optional<QString> text = tovraValueText(id))
            texts.append(*text);
    }
    return texts;
}

QString tovraScopeLabel(const QJsonObject &scope)
{
    return tovraValueText(scope.value(u"code"_s)).value_or(QString()) + u" · "_s
        + tovraValueText(scope.value(u"name"_s)).value_or(QString());
}

std::optional<QString> tovraDetailsText(const QJsonValue &details)
{
    if (details.isUndefined() || details.isNull())
        return std::nullopt;
    if (details.isString())
        return details.toString();
    if (details.isObject())
        return QString::fromUtf8(QJsonDocument(details.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    if (details.isArray())
        return QString::fromUtf8(QJsonDocument(details.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    return tovraValueText(details);
}

std::optional<QString> tovraRefusalText(const QJsonValue &details)
{
    const QJsonValue error = details.toObject().value(u"error"_s);
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    return tovraDetailsText(details);
}

QString tovraAccessErrorText(const QJsonValue &details)
{
    if (details.isObject()) {
        const QJsonValue error = details.toObject().value(u"error"_s);
        if (!error.isUndefined() && !error.isNull())
            return tovraValueText(error).value_or(QString());
    }
    return u"تعذر تحديث الصلاحيات."_s;
}
