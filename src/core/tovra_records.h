#pragma once

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <array>

// The company's records as the workspace holds them: one struct per table, read once from the
// backend's rows, so a page reads a field by name and a misspelt column does not compile. Each
// value is the column's text as stored (tovraValueText: a number's digits, a null or missing
// column an empty text); what a page shows "as stored" is shown from it unchanged.
//
// Each record describes itself: its table, the key of the workspace digest (tovra_workspace_digest)
// that moves when any of its columns changes, and `described`, its columns by name, each with the
// field it fills. The select list (`columns`, in the order described) and the reading of a row
// (`fromRow`, by column name) are made from that table alone, and
// tests/server/test_record_columns.cpp checks it against the columns the server grants and the
// digest covers; so a column is added in one place.

// How a column of a record is read.
enum class TovraColumnKind : quint8 {
    Text, // its text as stored, into its field
    Apart, // asked for with the record but kept apart from it by the workspace (an order's lines)
    Json, // its compact JSON text, into its field (none for a null)
};

template <typename Record> struct TovraColumn
{
    constexpr TovraColumn(
        const char *column, QString Record::*member, TovraColumnKind how = TovraColumnKind::Text)
        : name(column), field(member), kind(how)
    { }

    QLatin1StringView name;
    QString Record::*field; // none for a column read apart
    TovraColumnKind kind;
};

struct TovraEntityRecord
{
    QString id;
    QString code;
    QString name;
    QString entityType; // "factory" or "warehouse"

    static constexpr QLatin1StringView table{ "tovra_entities" };
    static constexpr QLatin1StringView digestKey{ "entities" };
    static constexpr std::array<TovraColumn<TovraEntityRecord>, 4> described{ {
        { "id", &TovraEntityRecord::id },
        { "code", &TovraEntityRecord::code },
        { "name", &TovraEntityRecord::name },
        { "entity_type", &TovraEntityRecord::entityType },
    } };
    static const QString columns;
    static TovraEntityRecord fromRow(const QJsonObject &row);

    bool isFactory() const;
    bool operator==(const TovraEntityRecord &) const = default;
};

struct TovraCustomerRecord
{
    QString id;
    QString code;
    QString name;
    QString type; // "external" or "internal"
    QString phone;
    QString address;
    QString updatedAt; // as read: an edit sends it back to show what it was made on
    QString createdAt;

    static constexpr QLatin1StringView table{ "tovra_customers" };
    static constexpr QLatin1StringView digestKey{ "customers" };
    static constexpr std::array<TovraColumn<TovraCustomerRecord>, 8> described{ {
        { "id", &TovraCustomerRecord::id },
        { "customer_code", &TovraCustomerRecord::code },
        { "customer_name", &TovraCustomerRecord::name },
        { "customer_type", &TovraCustomerRecord::type },
        { "phone", &TovraCustomerRecord::phone },
        { "address", &TovraCustomerRecord::address },
        { "updated_at", &TovraCustomerRecord::updatedAt },
        { "created_at", &TovraCustomerRecord::createdAt },
    } };
    static const QString columns;
    static TovraCustomerRecord fromRow(const QJsonObject &row);

    bool operator==(const TovraCustomerRecord &) const = default;
};

struct TovraPersonRecord
{
    QString id;
    QString code;
    QString fullName;
    QString shortName;
    QString phone;
    QString jobTitle;
    QString homeEntityId;
    QString wageType;
    QString leftOn; // the first day no longer worked, "yyyy-MM-dd"; empty while working
    QString updatedAt;
    QString createdAt;

    static constexpr QLatin1StringView table{ "tovra_people" };
    static constexpr QLatin1StringView digestKey{ "people" };
    static constexpr std::array<TovraColumn<TovraPersonRecord>, 11> described{ {
        { "id", &TovraPersonRecord::id },
        { "person_code", &TovraPersonRecord::code },
        { "full_name", &TovraPersonRecord::fullName },
        { "short_name", &TovraPersonRecord::shortName },
        { "phone", &TovraPersonRecord::phone },
        { "job_title", &TovraPersonRecord::jobTitle },
        { "home_entity_id", &TovraPersonRecord::homeEntityId },
        { "wage_type", &TovraPersonRecord::wageType },
        { "left_on", &TovraPersonRecord::leftOn },
        { "updated_at", &TovraPersonRecord::updatedAt },
        { "created_at", &TovraPersonRecord::createdAt },
    } };
    static const QString columns;
    static TovraPersonRecord fromRow(const QJsonObject &row);

    bool operator==(const TovraPersonRecord &) const = default;
};

struct TovraProjectRecord
{
    QString id;
    QString code;
    QString name;
    QString address;
    QString status; // "active", "on_hold", "completed", "cancelled"
    QString customerId;
    QString updatedAt;

    static constexpr QLatin1StringView table{ "tovra_projects" };
    static constexpr QLatin1StringView digestKey{ "projects" };
    static constexpr std::array<TovraColumn<TovraProjectRecord>, 7> described{ {
        { "id", &TovraProjectRecord::id },
        { "code", &TovraProjectRecord::code },
        { "name", &TovraProjectRecord::name },
        { "address", &TovraProjectRecord::address },
        { "status", &TovraProjectRecord::status },
        { "customer_id", &TovraProjectRecord::customerId },
        { "updated_at", &TovraProjectRecord::updatedAt },
    } };
    static const QString columns;
    static TovraProjectRecord fromRow(const QJsonObject &row);

    // Whether the project still takes work: any status but "completed" and "cancelled" (an
    // active project, one on hold, one without a status). Closed projects are offered neither
    // for orders nor as attendance sites.
    bool isOpen() const;
    bool operator==(const TovraProjectRecord &) const = default;
};

// An order without its lines: those stay the bytes the backend sent (TovraWorkspace::orderLines).
struct TovraOrderRecord
{
    QString id;
    QString orderNo;
    QString projectId;
    QString createdBy;
    QString priority;
    QString status; // "pending" or "accepted"
    QString factoryEntityId; // the accepting factory
    QString createdAt;
    QString acceptedAt;
    // Where the order stands after it was sent (tovraOrderStages), since when, and why it was
    // cancelled or closed.
    QString stage;
    QString stageAt;
    QString stageReason;
    // The pieces of each size sent, received whole, broken and on their way, as JSON
    // (tovraOrderProgress reads it); empty before the first delivery.
    QString progress;

    static constexpr QLatin1StringView table{ "tovra_manufacturing_orders" };
    // None: the workspace follows the orders by the changes the realtime channel announces.
    static constexpr QLatin1StringView digestKey{};
    static constexpr std::array<TovraColumn<TovraOrderRecord>, 14> described{ {
        { "id", &TovraOrderRecord::id },
        { "order_no", &TovraOrderRecord::orderNo },
        { "project_id", &TovraOrderRecord::projectId },
        { "created_by", &TovraOrderRecord::createdBy },
        { "priority", &TovraOrderRecord::priority },
        { "lines", nullptr, TovraColumnKind::Apart },
        { "status", &TovraOrderRecord::status },
        { "factory_entity_id", &TovraOrderRecord::factoryEntityId },
        { "created_at", &TovraOrderRecord::createdAt },
        { "accepted_at", &TovraOrderRecord::acceptedAt },
        { "stage", &TovraOrderRecord::stage },
        { "stage_at", &TovraOrderRecord::stageAt },
        { "stage_reason", &TovraOrderRecord::stageReason },
        { "progress", &TovraOrderRecord::progress, TovraColumnKind::Json },
    } };
    static const QString columns;
    static TovraOrderRecord fromRow(const QJsonObject &row);

    // Waiting for a factory: not accepted and not cancelled.
    bool pending() const;
    bool operator==(const TovraOrderRecord &) const = default;
};

using TovraEntityRecords = QList<TovraEntityRecord>;
using TovraCustomerRecords = QList<TovraCustomerRecord>;
using TovraPersonRecords = QList<TovraPersonRecord>;
using TovraProjectRecords = QList<TovraProjectRecord>;
using TovraOrderRecords = QList<TovraOrderRecord>;

// Records of rows, in their order.
template <typename Record> QList<Record> tovraRecords(const QList<QJsonObject> &rows)
{
    QList<Record> records;
    records.reserve(rows.size());
    for (const QJsonObject &row : rows)
        records.append(Record::fromRow(row));
    return records;
}
