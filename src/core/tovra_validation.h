#pragma once

#include "tovra_records.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// Roles and scopes of the signed-in account, and reading numbers that people type.
//
// Rows are table rows exactly as the backend returns them (one JSON object per row). Role
// sets and scopes are ordered sets of texts: a QStringList that holds each text once, in the
// order it was first added (first added, first listed).

using TovraRow = QJsonObject;
using TovraRows = QList<TovraRow>;

// An ordered set of role names: each name once, in insertion order.
using TovraRoleSet = QStringList;

// The account's effective roles. A single inactive person link blocks every role; "owner"
// and "accounts_manager" need no active link, every other role does. Role texts are kept
// exactly as stored (untrimmed).
TovraRoleSet tovraRolesForUser(const TovraRows &links, const TovraRows &roles, const QString &uid);

// The highest role: owner, accounts_manager, factory_supervisor, project_supervisor in that
// order of precedence, else the first role of the set; none for an empty set.
std::optional<QString> tovraRoleForUser(const TovraRows &links, const TovraRows &roles, const QString &uid);

// Ids of the factories the account was granted that are loaded entities of type "factory",
// in order of first appearance.
QStringList tovraFactoryIdsForUser(
    const TovraRows &grants, const TovraEntityRecords &entities, const QString &uid);

// Ids of the projects the account was granted that are among the loaded projects.
QStringList tovraProjectIdsForUser(
    const TovraRows &grants, const TovraProjectRecords &projects, const QString &uid);

// The questions every screen asks of the account's role set. They live in a namespace so a
// screen can have members of the same names that call them on its own role set.
namespace TovraRoles {
bool owner(const TovraRoleSet &roles);
bool accountsAdmin(const TovraRoleSet &roles);
// True only for a non-empty set whose every member is exactly "worker".
bool workerOnly(const TovraRoleSet &roles);
bool canManageAttendance(const TovraRoleSet &roles);
// Who puts people on a project's site: the office, the owner and accounts managers (a person
// on a project also counts against their home site's daily limit).
bool mayAssignProjectStaff(const TovraRoleSet &roles);
// Manufacturing orders are sent by the owner and project supervisors, and accepted by the
// owner and factory supervisors.
bool mayAddOrders(const TovraRoleSet &roles);
bool mayAcceptOrders(const TovraRoleSet &roles);
// A factory supervisor none of whose granted factories is loaded (factoryIds as
// tovraFactoryIdsForUser gives them): it may accept for no factory, and is told why.
bool factorySupervisorWithoutFactory(const TovraRoleSet &roles, const QStringList &factoryIds);
} // namespace TovraRoles

// The projects an order may be sent for, in the order loaded, each id once (its first row):
// every open project for the owner, the open granted ones (projectIds) for anyone else.
TovraProjectRecords tovraOrderableProjects(
    const TovraRoleSet &roles, const QStringList &projectIds, const TovraProjectRecords &projects);

// A factory an order may be accepted for.
struct TovraFactoryChoice
{
    QString id;
    QString name;
    bool operator==(const TovraFactoryChoice &) const = default;
};

// The factories the account may accept orders for, in the order loaded, each id once: every
// loaded entity of type "factory" for the owner, the granted ones (factoryIds) for a factory
// supervisor, none for anyone else.
QList<TovraFactoryChoice> tovraAcceptingFactories(
    const TovraRoleSet &roles, const QStringList &factoryIds, const TovraEntityRecords &entities);

// The largest whole value a number field accepts: 2^53 - 1, the last integer a double
// holds exactly.
inline constexpr qint64 tovraMaxWholeValue = 9007199254740991;

// Turns typed text into a canonical Latin number text: drops direction marks, trims, maps
// Arabic-Indic and Persian digits, the minus sign and the Arabic separators, and resolves
// commas. No value when the grouping separators are malformed. Text that is no number at all
// passes through; the readers below test it again.
std::optional<QString> normalizeTovraNumber(const QString &text);

// The text form of a JSON value: a text as it is, a JSON integer as its digits, a real as
// tovraRealText gives it, true/false, arrays and objects as compact JSON; none for null or a
// missing value.
std::optional<QString> tovraValueText(const QJsonValue &value);

// A finite real value from a JSON number or from typed text (any digit system); no value
// for anything else. Accepts "5." and ".5", never an exponent.
std::optional<double> tovraNumber(const QJsonValue &value);

// A whole value of magnitude at most 2^53 - 1 from a JSON number or typed text; "12.000"
// counts, "12.5" does not. A JSON real reads through its text, so 5.0 gives 5.
std::optional<qint64> tovraInteger(const QJsonValue &value);

// The shortest text that reads back as the same double, with at least one digit after the
// point and in exponent form below 1e-6 or from 1e21 on: 5.0, 150.5, 1e-7, 1e+21.
QString tovraRealText(double value);

// A typed number that reads two ways: one to three digits, one comma and exactly three digits
// ("1,200" is 1200 with a grouping comma, or 1.2 with a decimal comma). The message names both
// readings; none for any other text. A comma before fewer or more digits, a point beside it
// or the Arabic separators leave no doubt.
std::optional<QString> tovraAmbiguousNumber(const QString &typed);
// That message: «typed», then the grouped and the decimal reading.
QString tovraAmbiguousNumberText(const QString &typed, const QString &grouped, const QString &decimal);

// A piece count of at least 1, or TovraError "أدخل عدد قطع صحيحًا أكبر من صفر" (or the
// message of tovraAmbiguousNumber).
qint64 requireTovraCount(const QString &text);

// One size of a manufacturing order. Its record always has the keys stone, finish,
// length_cm, width_cm and qty, in that order.
struct TovraOrderLine
{
    QString stone;
    QString finish;
    double lengthCm = 0;
    double widthCm = 0;
    qint64 qty = 0;

    // The record's keys with their values, in the fixed key order.
    QList<QPair<QString, QJsonValue>> entries() const;
    // The record as a JSON object (which keeps its keys sorted, not in record order).
    QJsonObject toJson() const;

    bool operator==(const TovraOrderLine &) const = default;
};

// The sides a size may have, in centimetres; the server holds order lines to the same bounds.
// The bounds of an order: its sizes, each side in cm (a quantity's is tovraMaxWholeValue).
inline constexpr int tovraMaxOrderSizes = 100;
inline constexpr double tovraMinimumSideCm = 0.1;
inline constexpr double tovraMaximumSideCm = 10000;

// Checks and reads one size as typed. The dimensions are checked first: a line with bad
// dimensions fails with "أدخل أبعادًا صحيحة أكبر من صفر لكل مقاس" whatever its quantity, and
// one with a side outside the bounds above with "أدخل لكل مقاس طولًا وعرضًا من 0.1 إلى 10000 سم";
// then the quantity, with the message of requireTovraCount. Stone and finish pass through.
TovraOrderLine tovraManufacturingLine(const QString &stone, const QString &finish, const QString &length,
    const QString &width, const QString &quantity);

// An order has 1 to 100 sizes; otherwise TovraError "الطلب من مقاس واحد إلى 100 مقاس".
void validateTovraOrderLineCount(qint64 count);
