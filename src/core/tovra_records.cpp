/*
 * Builds the company's records from JSON rows. One table per record type, `described`, drives both
 * the column list of a query and the reading of its rows, so the two cannot drift apart. The
 * tables are checked at compile time, and the fromRow functions only pick the record type for
 * recordOf.
 */
#include "tovra_records.h"

#include "tovra_validation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Names the columns of every kind, including those read apart, which recordOf leaves to others.
template <typename Record> QString selectList()
{
    QStringList names;
    for (const TovraColumn<Record> &column : Record::described)
        names.append(column.name);
    return names.join(u',');
}

template <typename Record> Record recordOf(const QJsonObject &row)
{
    Record record;
    for (const TovraColumn<Record> &column : Record::described) {
        if (column.kind == TovraColumnKind::Text) {
            // A value without a text form becomes an empty string, so a text field does not tell
            // an absent value from an empty one.
            record.*column.field = tovraValueText(row.value(column.name)).value_or(QString());
        } else if (column.kind == TovraColumnKind::Json) {
            // Arrays and objects are kept as compact JSON text; null, an absent key or a plain
            // value leaves the field at its default.
            const QJsonValue value = row.value(column.name);
            if (value.isArray())
                record.*column.field
                    = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
            else if (value.isObject())
                record.*column.field
                    = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        }
    }
    return record;
}

// Each column named once, each field filled by one column, and a field for every column but
// those read apart.
template <typename Record> constexpr bool wellDescribed()
{
    const auto &columns = Record::described;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The field pointer is null exactly for columns read apart. recordOf follows it unchecked
        // for the other kinds, so a null there must not compile.
        if ((columns[i].kind != TovraColumnKind::Apart) != (columns[i].field != nullptr))
            return false;
        // Looking back only at earlier columns compares each pair once.
        for (std::size_t j = 0; j < i; ++j) {
            const auto name
                = [](QLatin1StringView text) { return std::string_view(text.data(), text.size()); };
            if (name(columns[j].name) == name(columns[i].name)
                || (columns[i].field && columns[j].field == columns[i].field))
                return false;
        }
    }
    return true;
}
// A new record type has to be added here, or its table goes unchecked.
static_assert(wellDescribed<TovraEntityRecord>() && wellDescribed<TovraCustomerRecord>()
    && wellDescribed<TovraPersonRecord>() && wellDescribed<TovraProjectRecord>()
    && wellDescribed<TovraOrderRecord>());

} // namespace

// Filled during static initialisation, like the other `columns`, so static objects of other source
// files must not rely on it while they are being constructed.
const QString TovraEntityRecord::columns = selectList<TovraEntityRecord>();

TovraEntityRecord TovraEntityRecord::fromRow(const QJsonObject &row)
{
    return recordOf<TovraEntityRecord>(row);
}

bool TovraEntityRecord::isFactory() const
{
    return entityType == u"factory"_s;
}

const QString TovraCustomerRecord::columns = selectList<TovraCustomerRecord>();

TovraCustomerRecord TovraCustomerRecord::fromRow(const QJsonObject &row)
{
    return recordOf<TovraCustomerRecord>(row);
}

const QString TovraPersonRecord::columns = selectList<TovraPersonRecord>();

TovraPersonRecord TovraPersonRecord::fromRow(const QJsonObject &row)
{
    return recordOf<TovraPersonRecord>(row);
}

const QString TovraProjectRecord::columns = selectList<TovraProjectRecord>();

TovraProjectRecord TovraProjectRecord::fromRow(const QJsonObject &row)
{
    return recordOf<TovraProjectRecord>(row);
}

bool TovraProjectRecord::isOpen() const
{
    // Any other status counts as open, an empty one included.
    return status != u"completed"_s && status != u"cancelled"_s;
}

const QString TovraOrderRecord::columns = selectList<TovraOrderRecord>();

TovraOrderRecord TovraOrderRecord::fromRow(const QJsonObject &row)
{
    return recordOf<TovraOrderRecord>(row);
}

bool TovraOrderRecord::pending() const
{
    // Both fields are needed: a status still "pending" does not count once the stage is
    // "cancelled".
    return status == u"pending"_s && stage != u"cancelled"_s;
}
