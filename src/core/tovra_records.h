#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The company's records as the workspace holds them: one struct per table, read once from the
// backend's rows, so a page reads a field by name and a misspelt column does not compile. Each
// value is the column's text as stored (tovraValueText: a number's digits, a null or missing
// column an empty text); what a page shows "as stored" is shown from it unchanged. `columns` is
// what the workspace asks the table for, in the order the fields are listed.

struct TovraEntityRecord
{
    static const QString columns;
    static TovraEntityRecord fromRow(const QJsonObject &row);

    QString id;
    QString code;
    QString name;
    QString entityType; // "factory" or "warehouse"

    bool isFactory() const;
    bool operator==(const TovraEntityRecord &) const = default;
};

struct TovraCustomerRecord
{
    static const QString columns;
    static TovraCustomerRecord fromRow(const QJsonObject &row);

    QString id;
    QString code;
    QString name;
    QString type; // "external" or "internal"
    QString phone;
    QString address;
    QString updatedAt; // as read: an edit sends it back to show what it was made on
    QString createdAt;

    bool operator==(const TovraCustomerRecord &) const = default;
};

struct TovraPersonRecord
{
    static const QString columns;
    static TovraPersonRecord fromRow(const QJsonObject &row);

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

    bool operator==(const TovraPersonRecord &) const = default;
};

struct TovraProjectRecord
{
    static const QString columns;
    static TovraProjectRecord fromRow(const QJsonObject &row);

    QString id;
    QString code;
    QString name;
    QString address;
    QString status; // "active", "on_hold", "completed", "cancelled"
    QString customerId;
    QString updatedAt;

    // Whether the project still takes work: any status but "completed" and "cancelled" (an
    // active project, one on hold, one without a status). Closed projects are offered neither
    // for orders nor as attendance sites.
    bool isOpen() const;
    bool operator==(const TovraProjectRecord &) const = default;
};

// An order without its lines: those stay the bytes the backend sent (TovraWorkspace::orderLines).
struct TovraOrderRecord
{
    static const QString columns; // "lines" included: the workspace reads them apart
    static TovraOrderRecord fromRow(const QJsonObject &row);

    QString id;
    QString orderNo;
    QString projectId;
    QString createdBy;
    QString priority;
    QString status; // "pending" or "accepted"
    QString factoryEntityId; // the accepting factory
    QString createdAt;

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
