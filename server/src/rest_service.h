#pragma once

#include "caller.h"
#include "gateway_settings.h"
#include "gateway_types.h"
#include "pg_connection.h"
#include "schema_catalog.h"

// /rest/v1: table reads and inserts and remote procedure calls, answered the way PostgREST
// answers them. Each request is one transaction in the caller's role, under the statement
// timeout of that role; a table read answers at most max_rows rows, and a procedure called with
// GET runs read-only.
class RestService
{
public:
    RestService(PgConnection &db, const GatewaySettings &settings);
    void reloadCatalog();
    GatewayResponse handle(const GatewayRequest &request, const QString &route, const Caller &caller);

private:
    GatewayResponse select(const GatewayRequest &request, const CatalogTable &table, const Caller &caller);
    GatewayResponse insert(const GatewayRequest &request, const CatalogTable &table, const Caller &caller);
    GatewayResponse call(const GatewayRequest &request, const QString &name, const Caller &caller);
    const CatalogTable &requireTable(const QString &name);
    PgResult runAsCaller(const GatewayRequest &request, const Caller &caller, const QByteArray &sql,
        const PgParams &params, bool readOnly = false);

    PgConnection &_db;
    const GatewaySettings &_settings;
    SchemaCatalog _catalog;
    // The statement that calls the configured pre-request function, or none.
    QByteArray _preRequest;
};
