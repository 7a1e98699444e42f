#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// The rules of the owner's account administration that need no screen: reading a page of the
// account list the server function returns, the access editor's starting values, and the texts
// shown for a server function's refusal.

// One page of accounts as "list" answers it.
struct TovraUserPage
{
    QList<QJsonObject> users;
    bool hasMore = false;
    QList<QJsonObject> projects;
    QList<QJsonObject> factories;
    QStringList linkedPersonIds; // persons that already have a login
};

// The page in an answer; TovraError when the answer is not an object whose "users" is an array.
// "hasMore" counts only when it is exactly true; absent or null scope lists are empty.
TovraUserPage tovraUserPage(const QJsonValue &answer);

// The roles the access editor offers, in its order ("owner" is never offered).
const QStringList &tovraAssignableRoles();

// The role the access editor starts with: the first of the account's roles that it offers, in
// the account's order; "viewer" when there is none.
QString tovraInitialAccessRole(const QJsonValue &roles);

// The id texts of a JSON array of ids (empty when it is not an array), in order.
QStringList tovraIdTexts(const QJsonValue &ids);

// A scope choice as it is labelled: code, " · ", name.
QString tovraScopeLabel(const QJsonObject &scope);

// A server function's error details as the user reads them: a text unchanged, an object or
// array written out as indented JSON, none for absent or null details.
std::optional<QString> tovraDetailsText(const QJsonValue &details);

// The refusal a server function explains: the text of its "error" when the details carry one,
// else the details as tovraDetailsText shows them.
std::optional<QString> tovraRefusalText(const QJsonValue &details);

// The refusal text of a set_access call: the "error" member of object details when present and
// not null, written as text; else "تعذر تحديث الصلاحيات.".
QString tovraAccessErrorText(const QJsonValue &details);
