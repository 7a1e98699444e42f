#pragma once

#include "gateway_types.h"
#include "pg_connection.h"
#include "schema_catalog.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// Reading a REST request's query string into SQL, the way PostgREST reads it. Identifiers come
// only from the catalog and every value from the request travels as a bound parameter, so no
// filter value can change the statement. Nothing here touches the database.

// The query string as PostgREST decodes it: '+' is a space, then percent-decoding.
QList<QPair<QString, QString>> restDecodeQuery(const QByteArray &raw);

// Query parameters that are not column filters.
const QSet<QString> &restReservedParameters();

// Collects SQL text and its bound values side by side.
struct SqlBuilder
{
    QByteArray sql;
    PgParams params;
    QString bind(const QByteArray &value)
    {
        params.append(value);
        return QLatin1Char('$') + QString::number(params.size());
    }
    void add(const QString &text) { sql += text.toUtf8(); }
};

// "cast($n as type)" with the value bound.
QString castParam(SqlBuilder &builder, const QByteArray &value, const QString &type);

RestFailure bodyFailure(const QString &message);
RestFailure undefinedColumn(const QString &table, const QString &column);

// The statement of a table read: select, filters, order, limit and offset (or the Range header),
// answering one row with the JSON array of rows and their count. Malformed parameters throw the
// RestFailure PostgREST answers with.
struct RestSelect
{
    QByteArray sql;
    PgParams params;
    qint64 offset = 0;
};
// maxRows > 0 caps the rows answered, whatever limit the request asks, as PostgREST's max-rows does.
RestSelect restSelect(const GatewayRequest &request, const CatalogTable &table, int maxRows = 0);
