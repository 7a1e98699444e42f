/*
 * Works out what an account may do from its table rows, and reads the numbers people type into
 * orders. Role rows become an ordered set through tovraRolesForUser, and the TovraRoles questions
 * and the project and factory choices are answered from that set together with the granted ids.
 * Typed numbers go through normalizeTovraNumber to a Latin text, which tovraNumber and
 * tovraInteger test against a pattern before converting. That step settles a single comma as a
 * decimal point, so code reading a person's input must call tovraAmbiguousNumber first, as
 * requireTovraCount and tovraManufacturingLine do.
 */
#include "tovra_validation.h"

#include "tovra_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Roles are compared with these texts exactly, so "Owner" or " owner" in a row counts as a
// different role.
const QString ownerRole = u"owner"_s;
const QString accountsManagerRole = u"accounts_manager"_s;
const QString factorySupervisorRole = u"factory_supervisor"_s;
const QString projectSupervisorRole = u"project_supervisor"_s;
const QString workerRole = u"worker"_s;

// The id must be stored as a JSON text; a row whose user_id is missing, null or a number belongs
// to nobody.
bool belongsTo(const QJsonObject &row, const QString &uid)
{
    return row.value(u"user_id"_s) == QJsonValue(uid);
}

void addOnce(QStringList &set, const QString &value)
{
    if (!set.contains(value))
        set.append(value);
}

// May hold the same id twice when two grants name it; the callers remove repeats with addOnce.
QStringList grantedIds(const TovraRows &grants, const QString &column, const QString &uid)
{
    QStringList ids;
    for (const QJsonObject &grant : grants) {
        if (!belongsTo(grant, uid))
            continue;
        if (const auto id = tovraValueText(grant.value(column)))
            ids.append(*id);
    }
    return ids;
}

// \A and \z instead of ^ and $: a PCRE "$" also matches before a final line break.
QRegularExpression wholeText(const QString &pattern)
{
    // anchoredPattern also wraps the pattern in a non-capturing group, so alternatives are
    // anchored as a whole and the numbers of capture groups do not shift.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// Reads a text that already matched the real-number pattern. Out of range means too many
// integer digits (no value) or a fraction too small for a double (zero).
std::optional<double> readReal(const QString &canonical)
{
    // from_chars takes a leading minus but no plus, so a plus is cut off first.
    QByteArray bytes = canonical.toLatin1();
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    double value = 0;
    const char *first = bytes.constData();
    const char *last = first + bytes.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The same error reports both too large and too small, so the integer digits decide. A 1
    // followed by 400 zeros keeps digits after the leading zeros are stripped and gives no value;
    // "-0." with 400 zeros and a 1 keeps none and gives -0.0.
    if (error == std::errc::result_out_of_range) {
        const bool negative = bytes.startsWith('-');
        QByteArray integerPart = bytes.mid(negative ? 1 : 0);
        integerPart.truncate(integerPart.indexOf('.') < 0 ? integerPart.size() : integerPart.indexOf('.'));
        while (integerPart.startsWith('0'))
            integerPart.remove(0, 1);
        if (!integerPart.isEmpty())
            return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

TovraRoleSet tovraRolesForUser(const TovraRows &links, const TovraRows &roles, const QString &uid)
{
    bool active = false;
    for (const QJsonObject &link : links) {
        if (!belongsTo(link, uid))
            continue;
        const QJsonValue isActive = link.value(u"is_active"_s);
        // One false link ends the search with no roles, even for an owner and even after an active
        // link was seen. An is_active that is null or missing neither blocks nor activates.
        if (isActive == QJsonValue(false))
            return {};
        if (isActive == QJsonValue(true))
            active = true;
    }
    TovraRoleSet result;
    for (const QJsonObject &row : roles) {
        if (!belongsTo(row, uid))
            continue;
        const QJsonValue role = row.value(u"role"_s);
        if (!role.isString())
            continue;
        const QString name = role.toString();
        // Trimming only serves the test for blank names; the name itself is added as stored.
        if (name.trimmed().isEmpty())
            continue;
        if (active || name == ownerRole || name == accountsManagerRole)
            addOnce(result, name);
    }
    return result;
}

std::optional<QString> tovraRoleForUser(const TovraRows &links, const TovraRows &roles, const QString &uid)
{
    const TovraRoleSet set = tovraRolesForUser(links, roles, uid);
    // The order of this list is the precedence, whatever the order of the set: worker,
    // project_supervisor gives "project_supervisor". The set's own order counts only when none of
    // these four is in it, so viewer, worker gives "viewer".
    for (const QString &role :
        { ownerRole, accountsManagerRole, factorySupervisorRole, projectSupervisorRole }) {
        if (set.contains(role))
            return role;
    }
    if (set.isEmpty())
        return std::nullopt;
    return set.first();
}

QStringList tovraFactoryIdsForUser(
    const TovraRows &grants, const TovraEntityRecords &entities, const QString &uid)
{
    QStringList result;
    // The result follows the order of the grants, not of the entities. A grant to an entity that
    // is not loaded, or is of another type, is dropped.
    for (const QString &id : grantedIds(grants, u"entity_id"_s, uid)) {
        const bool isFactory = std::any_of(entities.cbegin(), entities.cend(),
            [&id](const TovraEntityRecord &entity) { return entity.id == id && entity.isFactory(); });
        if (isFactory)
            addOnce(result, id);
    }
    return result;
}

QStringList tovraProjectIdsForUser(
    const TovraRows &grants, const TovraProjectRecords &projects, const QString &uid)
{
    QStringList result;
    // Only loading is checked here, so a closed project stays in the scope; tovraOrderableProjects
    // is what leaves closed ones out.
    for (const QString &id : grantedIds(grants, u"project_id"_s, uid)) {
        const bool loaded = std::any_of(projects.cbegin(), projects.cend(),
            [&id](const TovraProjectRecord &project) { return project.id == id; });
        if (loaded)
            addOnce(result, id);
    }
    return result;
}

namespace TovraRoles {

bool owner(const TovraRoleSet &roles)
{
    return roles.contains(ownerRole);
}

bool accountsAdmin(const TovraRoleSet &roles)
{
    return roles.contains(ownerRole) || roles.contains(accountsManagerRole);
}

bool workerOnly(const TovraRoleSet &roles)
{
    // all_of is true for an empty set, so without the first test an account with no roles would
    // count as a worker.
    return !roles.isEmpty()
        && std::all_of(roles.cbegin(), roles.cend(), [](const QString &role) { return role == workerRole; });
}

bool canManageAttendance(const TovraRoleSet &roles)
{
    return accountsAdmin(roles) || roles.contains(factorySupervisorRole)
        || roles.contains(projectSupervisorRole);
}

bool mayAssignProjectStaff(const TovraRoleSet &roles)
{
    return accountsAdmin(roles);
}

bool mayAddOrders(const TovraRoleSet &roles)
{
    // Not built on accountsAdmin: an accounts manager neither sends nor accepts orders.
    return roles.contains(ownerRole) || roles.contains(projectSupervisorRole);
}

bool mayAcceptOrders(const TovraRoleSet &roles)
{
    return roles.contains(ownerRole) || roles.contains(factorySupervisorRole);
}

bool factorySupervisorWithoutFactory(const TovraRoleSet &roles, const QStringList &factoryIds)
{
    return roles.contains(factorySupervisorRole) && factoryIds.isEmpty();
}

} // namespace TovraRoles

TovraProjectRecords tovraOrderableProjects(
    const TovraRoleSet &roles, const QStringList &projectIds, const TovraProjectRecords &projects)
{
    const bool all = TovraRoles::owner(roles);
    TovraProjectRecords result;
    QSet<QString> seen;
    for (const TovraProjectRecord &project : projects) {
        if (seen.contains(project.id))
            continue;
        // The id is marked before the tests, so its first row decides: if that row is closed, a
        // later open row with the same id is not offered.
        seen.insert(project.id);
        if ((all || projectIds.contains(project.id)) && project.isOpen())
            result.append(project);
    }
    return result;
}

QList<TovraFactoryChoice> tovraAcceptingFactories(
    const TovraRoleSet &roles, const QStringList &factoryIds, const TovraEntityRecords &entities)
{
    // Granted ids alone are not enough; without an accepting role the list is empty whatever
    // factoryIds holds.
    if (!TovraRoles::mayAcceptOrders(roles))
        return {};
    const bool all = TovraRoles::owner(roles);
    QList<TovraFactoryChoice> result;
    QSet<QString> seen;
    for (const TovraEntityRecord &entity : entities) {
        // Here an id is marked only once its row is taken, so an earlier row of another type does
        // not hide a later factory row with the same id.
        if (!entity.isFactory() || seen.contains(entity.id) || !(all || factoryIds.contains(entity.id)))
            continue;
        seen.insert(entity.id);
        result.append({ entity.id, entity.name });
    }
    return result;
}

std::optional<QString> normalizeTovraNumber(const QString &text)
{
    static const QRegularExpression directionMarks(u"[\u061C\u200E\u200F]"_s);
    static const QRegularExpression arabicGrouped
        = wholeText(u"[+-]?\\d{1,3}(?:\u066C\\d{3})+(?:\\.\\d+)?"_s);
    static const QRegularExpression latinGrouped = wholeText(u"[+-]?\\d{1,3}(?:,\\d{3})+(?:\\.\\d+)?"_s);

    QString result = text;
    // Marks go before trimming, since a mark at either end would shield the spaces behind it.
    result.remove(directionMarks);
    result = result.trimmed();
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u == 0x2212)
            c = u'-';
        else if (u == 0x066B)
            c = u'.';
    }
    // With an Arabic thousands separator the grouping must be exact: "١٬٢٣٤٫٥" has become
    // "1٬234.5" by now and gives "1234.5", while "1٬23" gives no value. The pattern has no Latin
    // comma, so a mix of both is refused too.
    if (result.contains(QChar(0x066C))) {
        if (!arabicGrouped.match(result).hasMatch())
            return std::nullopt;
        result.remove(QChar(0x066C));
    }
    if (!result.contains(u','))
        return result;
    // A lone comma without a point is a decimal comma: "1,5" gives "1.5", but "1,200" also gives
    // "1.200". Two commas or a point beside one mean grouping, so "1,234.5" gives "1234.5" and
    // "12,34,5" gives no value.
    if (!result.contains(u'.') && result.count(u',') == 1)
        return result.replace(u',', u'.');
    if (!latinGrouped.match(result).hasMatch())
        return std::nullopt;
    return result.remove(u',');
}

std::optional<QString> tovraValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double:
        // Qt keeps JSON integers apart from reals; only a real prints with a point.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            return QString::number(value.toInteger());
        return tovraRealText(value.toDouble());
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

std::optional<double> tovraNumber(const QJsonValue &value)
{
    static const QRegularExpression realPattern = wholeText(u"[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)"_s);

    // A JSON number skips the text path, so 1e5 is accepted as a number while the typed text "1e5"
    // fails the pattern. True and false become words below and fail it as well.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    }
    const std::optional<QString> text = tovraValueText(value);
    if (!text)
        return std::nullopt;
    const std::optional<QString> canonical = normalizeTovraNumber(*text);
    if (!canonical || !realPattern.match(*canonical).hasMatch())
        return std::nullopt;
    return readReal(*canonical);
}

std::optional<qint64> tovraInteger(const QJsonValue &value)
{
    static const QRegularExpression wholePattern = wholeText(u"[+-]?\\d+(?:\\.0+)?"_s);

    // JSON numbers take the text path too: the real 5.0 becomes "5.0" and passes, 5.5 fails the
    // pattern, and 1e21 fails because its text has an exponent.
    const std::optional<QString> text = tovraValueText(value);
    if (!text)
        return std::nullopt;
    const std::optional<QString> canonical = normalizeTovraNumber(*text);
    if (!canonical || !wholePattern.match(*canonical).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern allows only zeros after the point, so dropping that part loses nothing. ok is
    // false for digits beyond the range of qint64; the limit then refuses values from
    // 9007199254740992 on, in either direction.
    const qint64 whole = canonical->section(u'.', 0, 0).toLongLong(&ok);
    if (!ok || whole > tovraMaxWholeValue || whole < -tovraMaxWholeValue)
        return std::nullopt;
    return whole;
}

QString tovraRealText(double value)
{
    if (std::isnan(value))
        return u"NaN"_s;
    if (std::isinf(value))
        return value < 0 ? u"-Infinity"_s : u"Infinity"_s;
    // Zero is handled apart because its sign shows only in signbit, not in a comparison.
    if (value == 0)
        return std::signbit(value) ? u"-0.0"_s : u"0.0"_s;

    // The shortest digits that read back as the same double, as d.ddde±x.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QString scientific = QString::fromLatin1(buffer, written.ptr - buffer);
    const qsizetype e = scientific.indexOf(u'e');
    QString mantissa = scientific.left(e);
    // to_chars writes at least two exponent digits ("1e-07"), so the exponent is read as a number
    // and written anew to give "1e-7".
    const int exponent = scientific.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith(u'-');
    if (negative)
        mantissa.remove(0, 1);
    const QString digits = QString(mantissa).remove(u'.');
    const QString sign = negative ? u"-"_s : QString();

    const double magnitude = std::fabs(value);
    if (magnitude < 1e-6 || magnitude >= 1e21) {
        const QString exponentText = (exponent < 0 ? u"-"_s : u"+"_s) + QString::number(std::abs(exponent));
        return sign + mantissa + u'e' + exponentText;
    }
    // For 0.05 the digits are "5" and the exponent is -2, so one zero goes after the point:
    // "0.05".
    if (exponent < 0)
        return sign + u"0."_s + QString(-exponent - 1, u'0') + digits;
    // The point belongs after exponent + 1 digits. For 1500 the digits "15" are fewer than 4, so
    // two zeros and ".0" are added; for 150.5 the digits "1505" are split after the third.
    const qsizetype integerDigits = exponent + 1;
    if (digits.size() <= integerDigits)
        return sign + digits + QString(integerDigits - digits.size(), u'0') + u".0"_s;
    return sign + digits.left(integerDigits) + u'.' + digits.mid(integerDigits);
}

// Maps the digits itself instead of calling normalizeTovraNumber, which would already have turned
// the comma into a point. The text keeps its own digits for the message, and only the Latin copy
// is matched.
std::optional<QString> tovraAmbiguousNumber(const QString &typed)
{
    static const QRegularExpression directionMarks(u"[\u061C\u200E\u200F]"_s);
    static const QRegularExpression twoReadings = wholeText(u"([+\u2212-]?)([0-9]{1,3}),([0-9]{3})"_s);
    QString text = typed;
    text.remove(directionMarks);
    text = text.trimmed();
    QString latin = text;
    for (QChar &c : latin) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
    }
    const QRegularExpressionMatch match = twoReadings.match(latin);
    if (!match.hasMatch())
        return std::nullopt;
    // Trailing zeros are cut from the decimal reading: "1,200" gives 1200 or 1.2, and "1,000"
    // gives 1000 or 1, with no point left over.
    QString fraction = match.captured(3);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    // A typographic minus becomes a plain one and a plus is dropped, in both readings.
    const QString sign = match.captured(1).isEmpty() || match.captured(1) == u"+"_s ? QString() : u"-"_s;
    const QString grouped = sign + match.captured(2) + match.captured(3);
    const QString decimal = sign + match.captured(2) + (fraction.isEmpty() ? QString() : u'.' + fraction);
    return tovraAmbiguousNumberText(text, grouped, decimal);
}

QString tovraAmbiguousNumberText(const QString &typed, const QString &grouped, const QString &decimal)
{
    return u"الرقم «"_s + typed + u"» يحتمل قراءتين: "_s + grouped + u" أو "_s + decimal
        + u". اكتبه دون فاصلة الآلاف أو بنقطة عشرية."_s;
}

qint64 requireTovraCount(const QString &text)
{
    // Must come before tovraInteger, which would read "1,000" as "1.000" and return a count of 1.
    if (const std::optional<QString> ambiguous = tovraAmbiguousNumber(text))
        throw TovraError(*ambiguous);
    const std::optional<qint64> count = tovraInteger(text);
    if (!count || *count < 1)
        throw TovraError(u"أدخل عدد قطع صحيحًا أكبر من صفر"_s);
    return *count;
}

QList<QPair<QString, QJsonValue>> TovraOrderLine::entries() const
{
    return {
        { u"stone"_s, stone },
        { u"finish"_s, finish },
        { u"length_cm"_s, lengthCm },
        { u"width_cm"_s, widthCm },
        { u"qty"_s, qty },
    };
}

QJsonObject TovraOrderLine::toJson() const
{
    QJsonObject record;
    // Built from entries(), so a key added there reaches the JSON object too.
    for (const auto &[key, value] : entries())
        record.insert(key, value);
    return record;
}

TovraOrderLine tovraManufacturingLine(const QString &stone, const QString &finish, const QString &length,
    const QString &width, const QString &quantity)
{
    // All three fields are tested before any is read, so a quantity of "1,200" is reported ahead
    // of a missing length.
    for (const QString &typed : { length, width, quantity }) {
        if (const std::optional<QString> ambiguous = tovraAmbiguousNumber(typed))
            throw TovraError(*ambiguous);
    }
    const std::optional<double> lengthCm = tovraNumber(length);
    const std::optional<double> widthCm = tovraNumber(width);
    if (!lengthCm || !(*lengthCm > 0) || !widthCm || !(*widthCm > 0))
        throw TovraError(u"أدخل أبعادًا صحيحة أكبر من صفر لكل مقاس"_s);
    // Both bounds are allowed: 0.1 and 10000 pass. A side of 0.05 is greater than zero, so it gets
    // past the check above and is refused here with the message that names the range.
    if (*lengthCm < tovraMinimumSideCm || *lengthCm > tovraMaximumSideCm || *widthCm < tovraMinimumSideCm
        || *widthCm > tovraMaximumSideCm)
        throw TovraError(u"أدخل لكل مقاس طولًا وعرضًا من 0.1 إلى 10000 سم"_s);
    const qint64 qty = requireTovraCount(quantity);
    return TovraOrderLine{ stone, finish, *lengthCm, *widthCm, qty };
}

void validateTovraOrderLineCount(qint64 count)
{
    // 1 and 100 pass, 0 and 101 throw. The message spells out 100, so it has to change together
    // with tovraMaxOrderSizes.
    if (count < 1 || count > tovraMaxOrderSizes)
        throw TovraError(u"الطلب من مقاس واحد إلى 100 مقاس"_s);
}
