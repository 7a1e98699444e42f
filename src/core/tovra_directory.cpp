/*
 * Turns what the add dialogs collect into ordered JSON rows, and compares new entries with stored
 * customers and people. The payload builders trim the text, throw TovraError if a required name is
 * too short, and only then fill the row. tovraPayloadBytes serialises a finished row, and
 * tovraEditArguments goes through those bytes to derive procedure arguments from the same checked
 * row. Duplicate detection runs separately, on folded names and bare phone digits, and never
 * blocks a payload. The only shared state is the constant choice lists.
 */
#include "tovra_directory.h"

#include <QJsonDocument>

#include "tovra_errors.h"
#include "tovra_search.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// The JSON library keeps strings as std::string and its dump() throws on bytes that are not UTF-8,
// so every QString enters a payload through this conversion.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Names are counted in characters as a reader sees them, so a letter outside the basic plane
// counts once, as the database's char_length counts it.
qsizetype characters(const QString &text)
{
    // QString::size() would count a surrogate pair as two, letting a single emoji pass the
    // two-character minimum; as UCS-4 it counts as one.
    return text.toUcs4().size();
}

// A trimmed optional text: null when nothing but white space was typed.
TovraJson optionalText(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? TovraJson(nullptr) : TovraJson(utf8(trimmed));
}

} // namespace

qint64 tovraMicrosecondsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The code is unique only if each call gets a different time: 1500 always gives "CU-1500".
QString tovraCustomerCode(qint64 microseconds)
{
    return u"CU-"_s + QString::number(microseconds);
}

QString tovraPersonCode(qint64 microseconds)
{
    return u"PER-"_s + QString::number(microseconds);
}

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// same goes for the three lists below.
const QList<TovraChoice> &tovraCustomerTypes()
{
    static const QList<TovraChoice> types{ { u"external"_s, u"خارجي"_s }, { u"internal"_s, u"داخلي"_s } };
    return types;
}

const QList<TovraChoice> &tovraWageTypes()
{
    static const QList<TovraChoice> types{ { u"daily"_s, u"يومية"_s }, { u"meter"_s, u"بالمتر"_s },
        { u"monthly"_s, u"شهري"_s }, { u"subcontractor"_s, u"مقاول"_s } };
    return types;
}

const QList<TovraChoice> &tovraProjectStatuses()
{
    static const QList<TovraChoice> statuses{ { u"active"_s, u"نشط"_s }, { u"on_hold"_s, u"متوقف مؤقتًا"_s },
        { u"completed"_s, u"مكتمل"_s }, { u"cancelled"_s, u"ملغى"_s } };
    return statuses;
}

const QList<TovraChoice> &tovraOrderPriorities()
{
    static const QList<TovraChoice> priorities{ { u"normal"_s, u"عادي"_s }, { u"urgent"_s, u"عاجل"_s },
        { u"emergency"_s, u"طارئ"_s } };
    return priorities;
}

QString tovraChoiceLabel(const QList<TovraChoice> &choices, const QString &value)
{
    for (const TovraChoice &choice : choices) {
        if (choice.value == value)
            return choice.label;
    }
    return value;
}

namespace {

// Folds first, then trims and reduces each run of white space to one space. A blank name gives an
// empty key, which callers must treat as matching nothing.
QString nameKey(const QString &name)
{
    return tovraSearchFold(name).simplified();
}

// Keeps only ASCII digits left after the fold, then drops leading zeros, so "01001234567" becomes
// "1001234567" and "0020 100 123 4567" becomes "201001234567".
QString phoneDigits(const QString &phone)
{
    QString digits;
    for (const QChar c : tovraSearchFold(phone)) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    return digits;
}

// Expects the output of phoneDigits. "1001234567" ends "201001234567" and is two digits shorter,
// so they match; at equal length the suffix test is plain equality. The eight-digit minimum also
// keeps two empty phones from matching.
bool samePhoneDigits(const QString &a, const QString &b)
{
    const QString &shorter = a.size() <= b.size() ? a : b;
    const QString &longer = a.size() <= b.size() ? b : a;
    // A country code is at most three digits before the number.
    return shorter.size() >= 8 && longer.endsWith(shorter) && longer.size() - shorter.size() <= 3;
}

} // namespace

bool tovraSameName(const QString &a, const QString &b)
{
    const QString key = nameKey(a);
    return !key.isEmpty() && key == nameKey(b);
}

bool tovraSamePhone(const QString &a, const QString &b)
{
    return samePhoneDigits(phoneDigits(a), phoneDigits(b));
}

namespace {

// The records whose name (as `nameOf` gives it) or phone is that of the entry.
template <typename Record, typename Name>
QList<TovraDuplicate> duplicates(
    const QString &name, const QString &phone, const QList<Record> &records, Name nameOf)
{
    // The entry's keys are computed once, while each record's are computed in the loop.
    const QString nameSought = nameKey(name);
    const QString phoneSought = phoneDigits(phone);
    QList<TovraDuplicate> found;
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Name and phone are tested independently, so a record sharing both is reported once with
        // flags 1 | 2 = 3. Its index is a position in `records` and holds only while that list is
        // unchanged.
        quint8 same = 0;
        if (!nameSought.isEmpty() && nameKey(nameOf(records.at(i))) == nameSought)
            same |= TovraSameName;
        if (samePhoneDigits(phoneSought, phoneDigits(records.at(i).phone)))
            same |= TovraSamePhone;
        if (same)
            found.append({ i, same });
    }
    return found;
}

} // namespace

QList<TovraDuplicate> tovraDuplicateCustomers(
    const TovraCustomerInput &input, const TovraCustomerRecords &customers)
{
    return duplicates(
        input.name, input.phone, customers, [](const TovraCustomerRecord &c) { return c.name; });
}

QList<TovraDuplicate> tovraDuplicatePeople(const TovraPersonInput &input, const TovraPersonRecords &people)
{
    return duplicates(
        input.fullName, input.phone, people, [](const TovraPersonRecord &p) { return p.fullName; });
}

QJsonObject tovraEditArguments(const TovraJson &payload, const QStringList &columns)
{
    // The payload and the arguments use different JSON libraries, so the row is serialised and
    // parsed again.
    const QJsonObject row = QJsonDocument::fromJson(tovraPayloadBytes(payload)).object();
    QJsonObject arguments;
    // A null column stays as a null argument, but a column absent from the row yields an undefined
    // value, which QJsonObject does not store, so that argument is left out.
    for (const QString &column : columns)
        arguments.insert(u"p_"_s + column, row.value(column));
    return arguments;
}

TovraJson tovraCustomerPayload(const TovraCustomerInput &input, const QString &code)
{
    const QString name = input.name.trimmed();
    if (characters(name) < 2)
        throw TovraError(u"اسم العميل مطلوب"_s);
    // The object keeps insertion order, so the order of these assignments is the order of the keys
    // sent.
    TovraJson payload = TovraJson::object();
    payload["customer_code"] = utf8(code);
    payload["customer_name"] = utf8(name);
    payload["customer_type"] = utf8(input.type);
    payload["phone"] = optionalText(input.phone);
    return payload;
}

TovraJson tovraPersonPayload(const TovraPersonInput &input, const QString &code)
{
    const QString fullName = input.fullName.trimmed();
    const QString shortName = input.shortName.trimmed();
    // The two names have different minimums: a one-character short name passes, a one-character
    // full name does not. Either failure gives the same message.
    if (characters(fullName) < 2 || shortName.isEmpty())
        throw TovraError(u"أدخل الاسم الرسمي والاسم المختصر"_s);
    TovraJson payload = TovraJson::object();
    payload["person_code"] = utf8(code);
    payload["full_name"] = utf8(fullName);
    payload["short_name"] = utf8(shortName);
    payload["national_id"] = optionalText(input.nationalId);
    payload["phone"] = optionalText(input.phone);
    payload["job_title"] = optionalText(input.jobTitle);
    // Only an unset id becomes null; a set one is sent as it is, without trimming.
    payload["home_entity_id"]
        = input.homeEntityId ? TovraJson(utf8(*input.homeEntityId)) : TovraJson(nullptr);
    payload["wage_type"] = utf8(input.wageType);
    return payload;
}

TovraJson tovraProjectPayload(const TovraProjectInput &input, const QString &id, const QString &createdBy)
{
    const QString name = input.name.trimmed();
    if (characters(name) < 2)
        throw TovraError(u"اسم المشروع مطلوب"_s);
    TovraJson payload = TovraJson::object();
    payload["id"] = utf8(id);
    payload["name"] = utf8(name);
    // The column has no null: an address left out is an empty text.
    payload["address"] = utf8(input.address.trimmed());
    payload["customer_id"] = input.customerId ? TovraJson(utf8(*input.customerId)) : TovraJson(nullptr);
    payload["created_by"] = utf8(createdBy);
    return payload;
}

// dump() without an indent writes no extra white space, and QByteArray copies the bytes, so the
// result outlives the local string.
QByteArray tovraPayloadBytes(const TovraJson &payload)
{
    const std::string text = payload.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}
