/*
 * Reads the tables, columns, primary keys and functions of the public schema from PostgreSQL's
 * system catalogs and answers lookups from memory. load() runs three queries into local containers
 * and swaps them in at the end. The lookups hand out pointers into those containers, which are
 * valid until the next load(), and return null or an empty list for an unknown name.
 */
#include "schema_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

// Names are compared exactly, case included. The pointer is good only as long as the table entry
// itself.
const CatalogColumn *CatalogTable::column(const QString &columnName) const
{
    for (const auto &column : columns)
        if (column.name == columnName)
            return &column;
    return nullptr;
}

// A query that throws leaves the earlier catalog untouched, because the members are assigned only
// after all three have succeeded.
void SchemaCatalog::load(PgConnection &db)
{
    QHash<QString, CatalogTable> tables;
    // Covers tables, views, materialized views, partitioned and foreign tables. Positive column
    // numbers leave out the system columns, and dropped columns are filtered as well.
    const PgResult columns
        = db.exec("select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
                  "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                  "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
                  "where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f') "
                  "order by c.relname, a.attnum");
    for (int row = 0; row < columns.rows(); ++row) {
        // The first column of a table creates its entry, and the following rows add to it in
        // column order.
        CatalogTable &table = tables[columns.text(row, 0)];
        table.name = columns.text(row, 0);
        table.columns.append({ columns.text(row, 1), columns.text(row, 2) });
    }
    const PgResult keys
        = db.exec("select c.relname, a.attname from pg_index i join pg_class c on c.oid = i.indrelid "
                  "join pg_namespace n on n.oid = c.relnamespace "
                  "join pg_attribute a on a.attrelid = c.oid and a.attnum = any (i.indkey) "
                  "where n.nspname = 'public' and i.indisprimary order by c.relname, a.attnum");
    // Key columns are listed by their position in the table, not in the index.
    for (int row = 0; row < keys.rows(); ++row)
        tables[keys.text(row, 0)].primaryKey.append(keys.text(row, 1));

    QMultiHash<QString, CatalogFunction> functions;
    // PostgreSQL leaves the full type list and the modes null when a function has only input
    // arguments, hence the fallbacks. Modes i, b and v are the ones a caller supplies; output and
    // table columns are dropped. Unnamed arguments get an empty name.
    const PgResult procs = db.exec(
        "select p.proname, p.proretset, t.typname, t.typtype, p.pronargdefaults, "
        "  coalesce((select json_agg(json_build_object('name', a.name, 'type', format_type(a.type, null)) "
        "order by a.ord) "
        "     from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), "
        "                 coalesce(p.proargmodes, array_fill('i'::\"char\", array[p.pronargs::int])), "
        "                 coalesce(p.proargnames, array_fill(''::text, "
        "array[cardinality(coalesce(p.proallargtypes, p.proargtypes::oid[]))]))) "
        "          with ordinality as a(type, mode, name, ord) "
        "    where a.mode in ('i', 'b', 'v')), '[]'::json)::text "
        "from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype "
        "where n.nspname = 'public' and p.prokind = 'f'");
    for (int row = 0; row < procs.rows(); ++row) {
        CatalogFunction function;
        function.name = procs.text(row, 0);
        function.returnsSet = procs.text(row, 1) == u"t"_s;
        function.returnTypeName = procs.text(row, 2);
        function.returnTypeKind = procs.bytes(row, 3).isEmpty() ? 'b' : procs.bytes(row, 3).at(0);
        function.defaults = procs.text(row, 4).toInt();
        const QJsonArray arguments = QJsonDocument::fromJson(procs.bytes(row, 5)).array();
        for (const auto &argument : arguments)
            function.arguments.append({ argument[u"name"_s].toString(), argument[u"type"_s].toString() });
        // Overloads share a name, so each is added beside the others instead of replacing them.
        functions.insert(function.name, function);
    }
    _tables = std::move(tables);
    _functions = std::move(functions);
}

const CatalogTable *SchemaCatalog::table(const QString &name) const
{
    const auto it = _tables.constFind(name);
    return it == _tables.cend() ? nullptr : &it.value();
}

QList<const CatalogFunction *> SchemaCatalog::functions(const QString &name) const
{
    QList<const CatalogFunction *> result;
    // A multi-hash keeps entries with equal keys next to each other, so the walk can stop at the
    // first different name.
    for (auto it = _functions.constFind(name); it != _functions.cend() && it.key() == name; ++it)
        result.append(&it.value());
    return result;
}
