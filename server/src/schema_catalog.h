#pragma once

#include "pg_connection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The public schema as PostgreSQL describes it. Every identifier the gateway writes into SQL
// comes from here, never from the request.
struct CatalogColumn
{
    QString name;
    QString type; // format_type() text, used for casts
};

struct CatalogTable
{
    QString name;
    QList<CatalogColumn> columns;
    QStringList primaryKey;
    const CatalogColumn *column(const QString &columnName) const;
};

struct CatalogArgument
{
    QString name;
    QString type;
};

struct CatalogFunction
{
    QString name;
    QList<CatalogArgument> arguments; // input arguments in declaration order
    int defaults = 0; // the last `defaults` arguments may be omitted
    bool returnsSet = false;
    QString returnTypeName; // pg_type.typname, e.g. void, json, uuid
    char returnTypeKind = 'b'; // pg_type.typtype: b base, c composite, d domain, e enum, p pseudo
};

class SchemaCatalog
{
public:
    void load(PgConnection &db);
    const CatalogTable *table(const QString &name) const;
    QList<const CatalogFunction *> functions(const QString &name) const;

private:
    QHash<QString, CatalogTable> _tables;
    QMultiHash<QString, CatalogFunction> _functions;
};
