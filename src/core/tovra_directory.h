#pragma once

#include "tovra_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// The company's master records as the add dialogs send them: customers, people (staff
// profiles) and projects. Each payload is checked before it is built, so a refused entry never
// reaches the backend, and its keys go out in a fixed order with absent optional texts as null.

// JSON whose objects keep their keys in the order written (the same type as the order
// journal's payloads).
using TovraJson = nlohmann::ordered_json;

// Microseconds since 1970-01-01 00:00:00 UTC. Customer and person codes are made from this
// clock alone; tests hand the pages a clock of their own.
using TovraMicrosecondClock = std::function<qint64()>;
qint64 tovraMicrosecondsNow();

// "CU-" and "PER-" followed by the microseconds in decimal digits.
QString tovraCustomerCode(qint64 microseconds);
QString tovraPersonCode(qint64 microseconds);

// A stored value and the Arabic label a drop-down shows for it.
struct TovraChoice
{
    QString value;
    QString label;
};

// "external" (the default) and "internal".
const QList<TovraChoice> &tovraCustomerTypes();
// "daily" (the default), "meter", "monthly" and "subcontractor".
const QList<TovraChoice> &tovraWageTypes();

struct TovraCustomerInput
{
    QString name;
    QString phone;
    QString type = QStringLiteral("external");
};

struct TovraPersonInput
{
    QString fullName;
    QString shortName;
    QString nationalId;
    QString phone;
    QString jobTitle;
    std::optional<QString> homeEntityId;
    QString wageType = QStringLiteral("daily");
};

struct TovraProjectInput
{
    QString name;
    QString address;
    std::optional<QString> customerId;
};

// The row for tovra_customers: customer_code (the given code), customer_name, customer_type,
// phone. A name of fewer than 2 characters once trimmed fails with TovraError "اسم العميل مطلوب".
TovraJson tovraCustomerPayload(const TovraCustomerInput &input, const QString &code);

// The row for tovra_people: person_code (the given code), full_name, short_name, national_id,
// phone, job_title, home_entity_id, wage_type. A full name of fewer than 2 characters or an
// empty display name, once trimmed, fails with TovraError "أدخل الاسم الرسمي والاسم المختصر".
TovraJson tovraPersonPayload(const TovraPersonInput &input, const QString &code);

// The row for tovra_projects: id (the one the client made), name, address (an empty text when
// nothing was typed), customer_id, created_by. A name of fewer than 2 characters once trimmed
// fails with TovraError "اسم المشروع مطلوب".
TovraJson tovraProjectPayload(const TovraProjectInput &input, const QString &id, const QString &createdBy);

// "active" (the default), "on_hold", "completed" and "cancelled".
const QList<TovraChoice> &tovraProjectStatuses();
// An order's priority: "normal" (the default), "urgent" and "emergency".
const QList<TovraChoice> &tovraOrderPriorities();
// The Arabic label of a stored value among `choices`; a value the program does not know is
// shown as stored.
QString tovraChoiceLabel(const QList<TovraChoice> &choices, const QString &value);

// What a record about to be added shares with one already stored: the warning before a second
// card of the same customer or person is made.
enum TovraSameAs : quint8 { TovraSameName = 1, TovraSamePhone = 2, TovraSameNationalId = 4 };
struct TovraDuplicate
{
    qsizetype index; // of the record among those compared
    quint8 sameAs; // TovraSameAs flags
    bool operator==(const TovraDuplicate &) const = default;
};
// Two names are the same when a search reads them alike (letter forms, diacritics, case),
// whatever the spaces between the words.
bool tovraSameName(const QString &a, const QString &b);
// Two phone numbers are the same when their digits are, in any script, with the leading zeros
// and a country code aside: "+20 100 123 4567" is "01001234567". Fewer than eight digits name
// no one.
bool tovraSamePhone(const QString &a, const QString &b);
// The stored customers a new one with `input` repeats, by name or phone, in their order.
QList<TovraDuplicate> tovraDuplicateCustomers(
    const TovraCustomerInput &input, const TovraCustomerRecords &customers);
// The stored people a new one with `input` repeats, by full name or phone (national ids are
// never read: the server compares them).
QList<TovraDuplicate> tovraDuplicatePeople(const TovraPersonInput &input, const TovraPersonRecords &people);

// The arguments of a record's edit procedure made from the row an add dialog would send (so an
// edit is checked exactly as an addition): each of `columns` as "p_<column>". The dialog adds
// the record's id and the last-change time it was read with.
QJsonObject tovraEditArguments(const TovraJson &payload, const QStringList &columns);

// A payload as compact UTF-8 JSON, the bytes that are sent.
QByteArray tovraPayloadBytes(const TovraJson &payload);
