/*
 * Answers REST requests against the public schema by turning each into one SQL statement that
 * PostgreSQL runs under the caller's role. handle() picks the path: rpc/ routes go to call(),
 * table reads to select() and table posts to insert(). These check names against the cached
 * catalog, bind request values as parameters and hand the statement to runAsCaller(), which wraps
 * it in a transaction. The catalog and the pre-request statement are shared between requests, and
 * reloadCatalog() refreshes them when a name is not found. Refusals and database errors from the
 * statement leave as a thrown RestFailure.
 */
#include "rest_service.h"

#include "rest_query.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A lost connection is answered as 503 with a PGRST code. Any other error keeps PostgreSQL's
// SQLSTATE and message, with an empty detail or hint turned into JSON null, and status 0 marks
// that no HTTP status was chosen here.
RestFailure fromPg(const PgError &error, const Caller &caller)
{
    if (error.connectionLost)
        return RestFailure{ u"PGRST000"_s, u"Database connection error. Retrying the connection."_s,
            error.message, QJsonValue::Null, 503, caller.anonymous() };
    return RestFailure{ error.sqlstate, error.message,
        error.detail.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(error.detail),
        error.hint.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(error.hint), 0, caller.anonymous() };
}

// emptyIsObject lets a function call without a body count as a call without arguments, while an
// insert has to bring JSON.
QJsonValue parseBody(const QByteArray &body, bool emptyIsObject)
{
    if (body.trimmed().isEmpty()) {
        if (emptyIsObject)
            return QJsonObject();
        throw bodyFailure(u"Empty or invalid json"_s);
    }
    // Wrapping lets scalars through the parser, which models only objects and arrays at top level.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &error);
    // The size check refuses text that is valid only inside the added brackets: 1,2 becomes [1,2]
    // with two elements and fails, while 5 becomes [5] and gives back 5.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw bodyFailure(u"Empty or invalid json"_s);
    return document.array().first();
}

} // namespace

RestService::RestService(PgConnection &db, const GatewaySettings &settings) : _db(db), _settings(settings) { }

// Refreshes both the catalog and the pre-request statement. Whatever was looked up in the catalog
// before this call has to be looked up again after it, as requireTable() and call() do.
void RestService::reloadCatalog()
{
    _catalog.load(_db);
    // PostgREST's db-pre-request, as a hosted project sets it: on the authenticator role
    // (`alter role authenticator set pgrst.db_pre_request = 'schema.function'`). Only a plain
    // schema-qualified name is taken, and it is quoted as identifiers.
    _preRequest.clear();
    // A setdatabase of 0 applies to all databases, so sorting it descending lets a setting made
    // for the current database win over the general one. The escaped underscores match literally;
    // bare ones would match any character in LIKE. The substr drops the prefix up to and including
    // the equals sign.
    const PgResult setting
        = _db.exec("select substr(s, length('pgrst.db_pre_request=') + 1) "
                   "from pg_db_role_setting r, unnest(r.setconfig) s "
                   "where r.setrole = 'authenticator'::regrole and r.setdatabase in (0, "
                   "(select oid from pg_database where datname = current_database())) "
                   "and s like 'pgrst.db\\_pre\\_request=%' order by r.setdatabase desc limit 1");
    static const QRegularExpression plainName(u"^([a-z_][a-z0-9_]*)\\.([a-z_][a-z0-9_]*)$"_s);
    if (setting.rows() == 1) {
        // Quotes around the value are removed before matching, so 'public.check' gives select
        // "public"."check"(). A value that does not match leaves _preRequest empty and no such
        // statement is sent.
        const QRegularExpressionMatch name = plainName.match(setting.text(0, 0).trimmed().remove(u'\''));
        if (name.hasMatch())
            _preRequest
                = "select \"" + name.captured(1).toUtf8() + "\".\"" + name.captured(2).toUtf8() + "\"()";
    }
}

// Every statement of select(), insert() and call() goes through here. The settings made in this
// function are local to the transaction (the third argument of set_config is true), so they end
// with it and do not carry over to the next request on the same connection.
PgResult RestService::runAsCaller(const GatewayRequest &request, const Caller &caller, const QByteArray &sql,
    const PgParams &params, bool readOnly)
{
    // The transaction, the caller's role and claims, the statement and the commit travel as
    // one pipeline: one round trip to the database per request.
    QList<PgStatement> statements{ PgStatement{ readOnly ? "begin read only" : "begin", {} } };
    statements += callerRoleStatements(caller, request.method, request.path);
    // The request's headers as PostgREST hands them to SQL: one JSON object, names in lower case.
    QJsonObject headers;
    for (auto header = request.headers.cbegin(); header != request.headers.cend(); ++header)
        headers.insert(QString::fromLatin1(header.key()), QString::fromUtf8(header.value()));
    statements.append(PgStatement{ "select set_config('request.headers', $1, true)",
        { QJsonDocument(headers).toJson(QJsonDocument::Compact) } });
    // The hosted project's roles carry these timeouts; the service role has none.
    const int timeout = caller.role == "authenticated" ? _settings.statementTimeoutAuthenticatedMs
        : caller.role == "anon"                        ? _settings.statementTimeoutAnonMs
                                                       : 0;
    if (timeout > 0)
        statements.append(PgStatement{
            "select set_config('statement_timeout', $1, true)", { QByteArray::number(timeout) } });
    // The pre-request function comes after the role, headers and timeout, so it runs as the caller
    // and can read request.headers, and before the main statement, so an error it raises stops the
    // request.
    if (!_preRequest.isEmpty())
        statements.append(PgStatement{ _preRequest, {} });
    statements.append(PgStatement{ sql, params });
    statements.append(PgStatement{ "commit", {} });
    try {
        // The index names the statement whose result is wanted: commit is last, at size - 1, so
        // the caller's SQL sits at size - 2 however many optional statements came before.
        // Appending anything after the SQL means changing this number.
        return _db.execPipeline(statements, statements.size() - 2);
    } catch (const PgError &error) {
        throw fromPg(error, caller);
    }
}

// Looks twice, with one reload between, so a miss is reported as 404 only against a fresh catalog.
const CatalogTable &RestService::requireTable(const QString &name)
{
    if (const CatalogTable *table = _catalog.table(name))
        return *table;
    reloadCatalog(); // a migration may have added it since the last load
    if (const CatalogTable *table = _catalog.table(name))
        return *table;
    throw RestFailure{ u"PGRST205"_s, u"Could not find the table 'public.%1' in the schema cache"_s.arg(name),
        QJsonValue::Null, QJsonValue::Null, 404 };
}

GatewayResponse RestService::handle(const GatewayRequest &request, const QString &route, const Caller &caller)
{
    // Reads name their schema in Accept-Profile and writes in Content-Profile. An absent header
    // means public, the one schema served.
    const QByteArray profile = request.method == "GET" || request.method == "HEAD"
        ? request.header("accept-profile")
        : request.header("content-profile");
    if (!profile.isEmpty() && profile != "public")
        throw RestFailure{ u"PGRST106"_s, u"Invalid schema: "_s + QString::fromUtf8(profile),
            u"Only the following schemas are exposed: public"_s, QJsonValue::Null, 406 };

    if (route.startsWith(u"rpc/"_s)) {
        if (request.method != "POST" && request.method != "GET")
            throw RestFailure{ u"PGRST101"_s, u"Only GET and POST verbs are allowed for functions"_s,
                QJsonValue::Null, QJsonValue::Null, 405 };
        // Dropping the four characters of "rpc/" leaves the function name, so rpc/add calls add.
        return call(request, route.mid(4), caller);
    }
    if (route.isEmpty() || route.contains(u'/'))
        throw RestFailure{ u"PGRST125"_s, u"Invalid path specified in request URL"_s, QJsonValue::Null,
            QJsonValue::Null, 404 };
    const CatalogTable &table = requireTable(route);
    if (request.method == "GET" || request.method == "HEAD")
        return select(request, table, caller);
    if (request.method == "POST")
        return insert(request, table, caller);
    throw RestFailure{ u"PGRST117"_s, u"Unsupported HTTP method: "_s + QString::fromLatin1(request.method),
        QJsonValue::Null, QJsonValue::Null, 405 };
}

GatewayResponse RestService::select(
    const GatewayRequest &request, const CatalogTable &table, const Caller &caller)
{
    const RestSelect statement = restSelect(request, table, _settings.maxRows);
    const qint64 offset = statement.offset;
    const PgResult result = runAsCaller(request, caller, statement.sql, statement.params);
    // The statement answers a single row: column 0 holds the JSON array of rows and column 1 their
    // count, so the count is known without parsing the array.
    const qint64 count = result.text(0, 1).toLongLong();
    // "A single object" (the official clients' single()): exactly one row, as an object.
    if (request.header("accept").contains("application/vnd.pgrst.object+json")) {
        if (count != 1)
            throw RestFailure{ u"PGRST116"_s, u"Cannot coerce the result to a single JSON object"_s,
                u"The result contains %1 rows"_s.arg(count), QJsonValue::Null, 406 };
        const QJsonArray rows = QJsonDocument::fromJson(result.bytes(0, 0)).array();
        GatewayResponse single
            = GatewayResponse::json(200, QJsonDocument(rows.at(0).toObject()).toJson(QJsonDocument::Compact));
        single.headers = { { "Content-Type", "application/vnd.pgrst.object+json; charset=utf-8" } };
        return single;
    }
    const QByteArray contentRange = count == 0
        ? QByteArray("*/*")
        : QByteArray::number(offset) + '-' + QByteArray::number(offset + count - 1) + "/*";
    GatewayResponse response
        = GatewayResponse::json(200, request.method == "HEAD" ? QByteArray() : result.bytes(0, 0));
    response.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray(contentRange)));
    return response;
}

// One object or an array of objects is inserted by a single statement, so either all rows go in or
// none. The parsed body serves only to check shape and column names; the values reach PostgreSQL
// as raw text.
GatewayResponse RestService::insert(
    const GatewayRequest &request, const CatalogTable &table, const Caller &caller)
{
    const QJsonValue body = parseBody(request.body, false);
    QJsonArray rows;
    if (body.isObject())
        rows.append(body);
    else if (body.isArray())
        rows = body.toArray();
    else
        throw bodyFailure(u"Empty or invalid json"_s);
    QStringList keys;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].isObject())
            throw bodyFailure(u"All object keys must match"_s);
        QStringList rowKeys = rows[i].toObject().keys();
        // Sorted keys make the comparison independent of their order: {"a":1,"b":2} and
        // {"b":3,"a":4} agree, while {"a":1} and {"b":2} do not. One column list has to fit all
        // rows.
        rowKeys.sort();
        if (i == 0)
            keys = rowKeys;
        else if (rowKeys != keys)
            throw bodyFailure(u"All object keys must match"_s);
    }
    QStringList columns;
    for (const QString &key : std::as_const(keys)) {
        const CatalogColumn *column = table.column(key);
        if (!column)
            throw RestFailure{ u"PGRST204"_s,
                u"Could not find the '%1' column of '%2' in the schema cache"_s.arg(key, table.name),
                QJsonValue::Null, QJsonValue::Null, 400 };
        columns.append(pgQuoteIdentifier(column->name));
    }
    const bool representation = request.header("prefer").contains("return=representation");
    // The body goes to PostgreSQL as received: re-encoding would turn 120.0 into 120.
    const QByteArray rawRows = body.isObject() ? '[' + request.body + ']' : request.body;

    SqlBuilder builder;
    const QString target = u"public."_s + pgQuoteIdentifier(table.name);
    QString statement;
    if (rows.isEmpty()) {
        // An empty array inserts nothing, yet a statement still runs, so the transaction and the
        // pre-request function take place as for any other insert.
        statement = u"select 1 where false"_s;
    } else if (columns.isEmpty()) {
        // SQL allows no empty column list, so an object without keys needs this form.
        statement = u"insert into %1 default values"_s.arg(target);
    } else {
        // The record type of the table gives each JSON field its column's type. Naming only the
        // sent columns in both lists lets the others take their defaults; selecting the whole
        // record would insert null there. The arg() call with several values replaces in one pass,
        // so a percent sign in a column name is not expanded again.
        statement = u"insert into %1 (%2) select %2 from json_populate_recordset(null::%1, %3) _r"_s.arg(
            target, columns.join(u", "_s), castParam(builder, rawRows, u"json"_s));
    }
    // The CTE folds the inserted rows into one JSON text in row 0, column 0. RETURNING also
    // requires the right to read the columns, so it is added only when the client asks for the
    // rows.
    if (representation && !rows.isEmpty())
        statement = u"with _i as ("_s + statement
            + u" returning *) select coalesce(json_agg(_i), '[]'::json)::text from _i"_s;
    builder.add(statement);

    const PgResult result = runAsCaller(request, caller, builder.sql, builder.params);
    // The statement for an empty array yields no row to read, so its answer is written out here.
    if (representation)
        return GatewayResponse::json(201, rows.isEmpty() ? QByteArray("[]") : result.bytes(0, 0));
    GatewayResponse response = GatewayResponse::empty(201);
    response.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("*/*")));
    return response;
}

// Finds the overload that fits the argument names, then calls it in named notation. Values stay
// inside one bound JSON document and are cast to the declared types in SQL.
GatewayResponse RestService::call(const GatewayRequest &request, const QString &name, const Caller &caller)
{
    QJsonObject arguments;
    if (request.method == "GET") {
        // Reserved parameters are skipped, so a function argument sharing such a name can be given
        // only by POST. A repeated key keeps its last value.
        for (const auto &[key, value] : request.query)
            if (!restReservedParameters().contains(key))
                arguments.insert(key, value);
    } else {
        const QJsonValue body = parseBody(request.body, true);
        if (!body.isObject())
            throw bodyFailure(u"Empty or invalid json"_s);
        arguments = body.toObject();
    }
    QStringList keys = arguments.keys();
    keys.sort();

    auto candidates = _catalog.functions(name);
    if (candidates.isEmpty()) {
        reloadCatalog();
        candidates = _catalog.functions(name);
    }
    const CatalogFunction *chosen = nullptr;
    // The first overload that fits wins, in the catalog's order. Only names are compared; a value
    // of the wrong type fails later, in PostgreSQL's cast.
    for (const CatalogFunction *function : std::as_const(candidates)) {
        QSet<QString> names;
        bool fits = true;
        for (qsizetype i = 0; i < function->arguments.size(); ++i) {
            const auto &argument = function->arguments[i];
            names.insert(argument.name);
            // PostgreSQL keeps arguments with defaults at the end, so with three arguments and one
            // default the indexes 0 and 1 are required and 2 may be left out.
            const bool required = i < function->arguments.size() - function->defaults;
            if (required && !arguments.contains(argument.name))
                fits = false;
        }
        for (const QString &key : std::as_const(keys))
            if (!names.contains(key))
                fits = false;
        if (fits) {
            chosen = function;
            break;
        }
    }
    if (!chosen) {
        const QString qualified = u"public."_s + name;
        const QString message = keys.isEmpty()
            ? u"Could not find the function %1 without parameters in the schema cache"_s.arg(qualified)
            : u"Could not find the function %1(%2) in the schema cache"_s.arg(qualified, keys.join(u", "_s));
        const QString details = keys.isEmpty()
            ? u"Searched for the function %1 without parameters or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache."_s
                  .arg(qualified)
            : u"Searched for the function %1 with parameters %2 or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache."_s
                  .arg(qualified, keys.join(u", "_s));
        QJsonValue hint = QJsonValue::Null;
        if (!candidates.isEmpty()) {
            QStringList expected;
            for (const auto &argument : candidates.first()->arguments)
                expected.append(argument.name);
            hint = u"Perhaps you meant to call the function %1(%2)"_s.arg(qualified, expected.join(u", "_s));
        }
        throw RestFailure{ u"PGRST202"_s, message, details, hint, 404, caller.anonymous() };
    }

    SqlBuilder builder;
    // The body is bound only when an argument reads from it: PostgreSQL refuses a statement
    // given more values than it has placeholders.
    QString body;
    QStringList callArguments;
    for (const auto &argument : chosen->arguments) {
        // An argument not sent is left out of the call so that its default applies; named notation
        // allows this at any position.
        if (!arguments.contains(argument.name))
            continue;
        // Bound once and then reused through its placeholder. For {"a":1,"b":2} the document is $1
        // and the names are $2 and $3, giving "a" => cast(cast($1 as json) ->> $2 as integer) for
        // an integer argument. A POST body is passed as received, which keeps its numbers as
        // written; GET arguments are serialized here.
        if (body.isEmpty()) {
            body = builder.bind(request.method == "POST" && !request.body.trimmed().isEmpty()
                    ? request.body
                    : QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        }
        if (argument.type.endsWith(u"[]"_s)) {
            // An array parameter takes a JSON array, as PostgREST reads arguments with
            // json_to_record; the JSON text ->> gives is no array literal. A string still
            // passes as one ("{a,b}"), as in a GET call's query.
            callArguments.append(
                u"%1 => (select _a.%1 from json_to_record(cast(%2 as json)) as _a(%1 %3))"_s.arg(
                    pgQuoteIdentifier(argument.name), body, argument.type));
            continue;
        }
        // ->> gives SQL null for JSON null and the JSON text for objects and arrays.
        callArguments.append(u"%1 => cast(cast(%2 as json) ->> %3 as %4)"_s.arg(
            pgQuoteIdentifier(argument.name), body, builder.bind(argument.name.toUtf8()), argument.type));
    }
    const QString invocation
        = u"public."_s + pgQuoteIdentifier(chosen->name) + u'(' + callArguments.join(u", "_s) + u')';
    const bool isVoid = chosen->returnTypeName == u"void"_s && !chosen->returnsSet;
    if (isVoid)
        builder.add(u"select "_s + invocation);
    else if (chosen->returnsSet)
        builder.add(u"select coalesce(json_agg(_r), '[]'::json)::text from (select * from "_s + invocation
            + (_settings.maxRows > 0 ? u" limit "_s + QString::number(_settings.maxRows) : QString())
            + u") _r"_s);
    else if (chosen->returnTypeKind == 'c' || chosen->returnTypeName == u"record"_s)
        builder.add(u"select to_json(_r)::text from "_s + invocation + u" _r"_s);
    else
        builder.add(u"select to_json("_s + invocation + u")::text"_s);

    // A GET call runs in a read-only transaction, so a function that tries to write to a table
    // fails with PostgreSQL's error.
    const PgResult result
        = runAsCaller(request, caller, builder.sql, builder.params, request.method == "GET");
    if (isVoid)
        return GatewayResponse::empty(204);
    // to_json of an SQL null is itself null rather than the text null, so the JSON literal is
    // supplied here.
    if (result.rows() == 0 || result.isNull(0, 0))
        return GatewayResponse::json(200, "null");
    return GatewayResponse::json(200, result.bytes(0, 0));
}
