#include "tovra_records.h"

#include "tovra_validation.h"

using namespace Qt::StringLiterals;

namespace {

QString text(const QJsonObject &row, QLatin1StringView column)
{
    return tovraValueText(row.value(column)).value_or(QString());
}

} // namespace

const QString TovraEntityRecord::columns = u"id,code,name,entity_type"_s;

TovraEntityRecord TovraEntityRecord::fromRow(const QJsonObject &row)
{
    return { text(row, "id"_L1), text(row, "code"_L1), text(row, "name"_L1), text(row, "entity_type"_L1) };
}

bool TovraEntityRecord::isFactory() const
{
    return entityType == u"factory"_s;
}

const QString TovraCustomerRecord::columns
    = u"id,customer_code,customer_name,customer_type,phone,address,updated_at,created_at"_s;

TovraCustomerRecord TovraCustomerRecord::fromRow(const QJsonObject &row)
{
    return { text(row, "id"_L1), text(row, "customer_code"_L1), text(row, "customer_name"_L1),
        text(row, "customer_type"_L1), text(row, "phone"_L1), text(row, "address"_L1),
        text(row, "updated_at"_L1), text(row, "created_at"_L1) };
}

const QString TovraPersonRecord::columns
    = u"id,person_code,full_name,short_name,phone,job_title,home_entity_id,wage_type,left_on,updated_at,created_at"_s;

TovraPersonRecord TovraPersonRecord::fromRow(const QJsonObject &row)
{
    return { text(row, "id"_L1), text(row, "person_code"_L1), text(row, "full_name"_L1),
        text(row, "short_name"_L1), text(row, "phone"_L1), text(row, "job_title"_L1),
        text(row, "home_entity_id"_L1), text(row, "wage_type"_L1), text(row, "left_on"_L1),
        text(row, "updated_at"_L1), text(row, "created_at"_L1) };
}

const QString TovraProjectRecord::columns = u"id,code,name,address,status,customer_id,updated_at"_s;

TovraProjectRecord TovraProjectRecord::fromRow(const QJsonObject &row)
{
    return { text(row, "id"_L1), text(row, "code"_L1), text(row, "name"_L1), text(row, "address"_L1),
        text(row, "status"_L1), text(row, "customer_id"_L1), text(row, "updated_at"_L1) };
}

bool TovraProjectRecord::isOpen() const
{
    return status != u"completed"_s && status != u"cancelled"_s;
}

const QString TovraOrderRecord::columns
    = u"id,order_no,project_id,created_by,priority,lines,status,factory_entity_id,created_at"_s;

TovraOrderRecord TovraOrderRecord::fromRow(const QJsonObject &row)
{
    return { text(row, "id"_L1), text(row, "order_no"_L1), text(row, "project_id"_L1),
        text(row, "created_by"_L1), text(row, "priority"_L1), text(row, "status"_L1),
        text(row, "factory_entity_id"_L1), text(row, "created_at"_L1) };
}

bool TovraOrderRecord::pending() const
{
    return status == u"pending"_s;
}
