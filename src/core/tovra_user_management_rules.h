#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the owner's account administration that need no screen: reading a page of the
// account list the server function returns, the access editor's starting values, and the texts
// shown for a server function's refusal.

// An account as the "list" answer describes it. The flags hold only when they are exactly true.
struct TovraAccountRecord
{
    static TovraAccountRecord fromRow(const QJsonObject &row);

    QString id;
    QString email;
    QString displayName; // empty when the account has none
    QList<std::optional<QString>> roles; // in the account's order; none for an entry not a text
    QStringList projectIds;
    QStringList factoryIds;
    bool pending = false; // invited, not signed in yet
    bool disabled = false;
    bool protectedAccount = false; // the owner's: no action offered
    bool operator==(const TovraAccountRecord &) const = default;
};

// A project or factory an account's access may be limited to.
struct TovraScopeRecord
{
    static TovraScopeRecord fromRow(const QJsonObject &row);

    QString id;
    QString code;
    QString name;
    // As a choice is labelled: code, " · ", name.
    QString label() const;
    bool operator==(const TovraScopeRecord &) const = default;
};

// One page of accounts as "list" answers it.
struct TovraUserPage
{
    QList<TovraAccountRecord> users;
    bool hasMore = false;
    QList<TovraScopeRecord> projects;
    QList<TovraScopeRecord> factories;
    QStringList linkedPersonIds; // persons that already have a login
    std::optional<qint64> total; // of the company's accounts, when the answer says
};

// The page in an answer; TovraError when the answer is not an object whose "users" is an array.
// "hasMore" counts only when it is exactly true; absent or null scope lists are empty.
TovraUserPage tovraUserPage(const QJsonValue &answer);

// The accounts a search of the account list finds: every word typed in the address or the name,
// folded as every search of the program is.
QList<TovraAccountRecord> tovraAccountsMatching(
    const QList<TovraAccountRecord> &accounts, const QString &query);

// The roles the access editor offers, in its order ("owner" is never offered), and those an
// invitation may carry: copies of the server's rules (tovra_rules), compared with them in a test.
const QStringList &tovraAssignableRoles();
const QStringList &tovraInvitationRoles();

// The role the access editor starts with: the first of the account's roles that it offers, in
// the account's order; "viewer" when there is none.
QString tovraInitialAccessRole(const QList<std::optional<QString>> &roles);

// The id texts of a JSON array of ids (empty when it is not an array), in order.
QStringList tovraIdTexts(const QJsonValue &ids);

// A server function's error details as the user reads them: a text unchanged, an object or
// array written out as indented JSON, none for absent or null details.
std::optional<QString> tovraDetailsText(const QJsonValue &details);

// The refusal a server function explains: the text of its "error" when the details carry one,
// else the details as tovraDetailsText shows them.
std::optional<QString> tovraRefusalText(const QJsonValue &details);

// The refusal text of a set_access call: the "error" member of object details when present and
// not null, written as text; else "تعذر تحديث الصلاحيات.".
QString tovraAccessErrorText(const QJsonValue &details);
