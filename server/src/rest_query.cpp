/*
 * Turns the query string and Range header of a table read into one parameterised SQL statement.
 * restSelect drives the work: it resolves the selected columns against the catalog, sends each
 * parameter to the order, paging or filter helper, then wraps the assembled query so that it
 * answers JSON and a row count. The helpers share one SqlBuilder, whose parameter list grows with
 * every bound value and so fixes the $n numbers in the text. Bad input leaves by throwing a
 * RestFailure, so no partial statement is returned.
 */
#include "rest_query.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

RestFailure parseFailure(const QString &message, const QString &details = {})
{
    return RestFailure{ u"PGRST100"_s, message,
        details.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(details), QJsonValue::Null, 400 };
}

// in.(a,"b,c") → the list elements, with PostgREST's double-quote and backslash rules.
std::optional<QStringList> parseList(const QString &text)
{
    // No value means malformed text, which the caller turns into a failure; "()" is valid and
    // gives an empty list. A quote opens a quoted part only at the start of an element, and commas
    // inside it do not split: (a,"b,c") gives a and b,c.
    if (!text.startsWith(u'(') || !text.endsWith(u')'))
        return std::nullopt;
    const QString inner = text.mid(1, text.size() - 2);
    QStringList items;
    if (inner.isEmpty())
        return items;
    QString current;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (quoted) {
            // A backslash is an escape only inside quotes, where the next character is taken as it
            // is, so \" does not end the quoted part.
            if (c == u'\\' && i + 1 < inner.size())
                current += inner[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"' && current.isEmpty()) {
            quoted = wasQuoted = true;
        } else if (c == u',') {
            items.append(wasQuoted ? current : current);
            current.clear();
            wasQuoted = false;
        } else {
            current += c;
        }
    }
    if (quoted)
        return std::nullopt;
    // The last element has no comma after it, so it is added here; (a,) therefore gives a and an
    // empty string.
    items.append(current);
    return items;
}

QString filterCondition(
    SqlBuilder &builder, const CatalogTable &table, const QString &columnName, const QString &expression)
{
    const CatalogColumn *column = table.column(columnName);
    if (!column)
        throw undefinedColumn(table.name, columnName);
    // Only the first dot separates operator from value, so eq.1.5 compares with 1.5. A leading not
    // shifts the split by one: not.eq.5 becomes operator eq, value 5, negated. Only one not is
    // taken off; a second one is refused as an unknown operator.
    QString operation = expression.section(u'.', 0, 0);
    QString value = expression.section(u'.', 1);
    bool negate = false;
    if (operation == u"not"_s) {
        negate = true;
        operation = value.section(u'.', 0, 0);
        value = value.section(u'.', 1);
    }
    // Without this check a bare "eq" would pass as a comparison with an empty value.
    if (!expression.contains(u'.'))
        throw parseFailure(u"\"failed to parse filter (%1)\" (line 1, column 1)"_s.arg(expression));
    const QString name = pgQuoteIdentifier(column->name);
    static const QHash<QString, QString> comparisons{ { u"eq"_s, u"="_s }, { u"neq"_s, u"<>"_s },
        { u"gt"_s, u">"_s }, { u"gte"_s, u">="_s }, { u"lt"_s, u"<"_s }, { u"lte"_s, u"<="_s } };
    QString condition;
    if (comparisons.contains(operation)) {
        // Everything after the operator is the value, literally: no quoting, no escaping.
        condition = u"%1 %2 %3"_s.arg(
            name, comparisons.value(operation), castParam(builder, value.toUtf8(), column->type));
    } else if (operation == u"like"_s || operation == u"ilike"_s) {
        // The star stands in for the SQL wildcard, so *foo* is bound as %foo%. A % or _ already in
        // the value keeps its LIKE meaning. The column is cast to text so that the match also
        // works on columns of other types.
        QString pattern = value;
        pattern.replace(u'*', u'%');
        condition = u"%1::text %2 %3"_s.arg(name, operation == u"like"_s ? u"like"_s : u"ilike"_s,
            castParam(builder, pattern.toUtf8(), u"text"_s));
    } else if (operation == u"is"_s) {
        // The word after IS is SQL syntax and cannot be a bound parameter, so the text comes from
        // this fixed table and never from the request.
        static const QHash<QString, QString> states{ { u"null"_s, u"null"_s }, { u"true"_s, u"true"_s },
            { u"false"_s, u"false"_s }, { u"unknown"_s, u"unknown"_s } };
        if (!states.contains(value.toLower()))
            throw parseFailure(u"\"failed to parse filter (is.%1)\" (line 1, column 4)"_s.arg(value));
        condition = u"%1 is %2"_s.arg(name, states.value(value.toLower()));
    } else if (operation == u"in"_s) {
        const auto items = parseList(value);
        if (!items)
            throw parseFailure(u"\"failed to parse filter (in.%1)\" (line 1, column 4)"_s.arg(value));
        // The whole list travels as one JSON parameter, whatever its length, and each element is
        // cast to the column's type in SQL. An empty list becomes [], which yields no rows and so
        // matches nothing, where a literal "in ()" would be a syntax error.
        QJsonArray array;
        for (const auto &item : *items)
            array.append(item);
        condition = u"%1 in (select cast(_v as %2) from json_array_elements_text(%3) _v)"_s.arg(name,
            column->type, castParam(builder, QJsonDocument(array).toJson(QJsonDocument::Compact), u"json"_s));
    } else {
        throw parseFailure(u"\"failed to parse filter (%1)\" (line 1, column 1)"_s.arg(expression),
            u"unexpected \"%1\" expecting an operator"_s.arg(operation));
    }
    // The parentheses make NOT cover the whole condition. A comparison with a null column stays
    // null when negated, so not.eq.5 also leaves out rows where the column is null.
    return negate ? u"not (%1)"_s.arg(condition) : condition;
}

QString orderClause(const CatalogTable &table, const QString &text)
{
    // For example, a.desc.nullslast,b becomes "a" desc nulls last, "b". Modifiers reach the SQL
    // only after matching one of the known words.
    QStringList terms;
    for (const QString &term : text.split(u',')) {
        const QStringList parts = term.split(u'.');
        const CatalogColumn *column = table.column(parts.value(0));
        if (!column)
            throw undefinedColumn(table.name, parts.value(0));
        QString sql = pgQuoteIdentifier(column->name);
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString &modifier = parts[i];
            if (modifier == u"asc"_s || modifier == u"desc"_s)
                sql += u' ' + modifier;
            else if (modifier == u"nullsfirst"_s)
                sql += u" nulls first"_s;
            else if (modifier == u"nullslast"_s)
                sql += u" nulls last"_s;
            else
                throw parseFailure(
                    u"\"failed to parse order (%1)\" (line 1, column %2)"_s.arg(text).arg(text.size()),
                    u"unexpected \"%1\" expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\""_s.arg(
                        modifier));
        }
        terms.append(sql);
    }
    return terms.join(u", "_s);
}

qint64 nonNegative(const QString &text, const QString &what)
{
    // A number too large for 64 bits also clears ok, so it is refused like any other bad text.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        throw parseFailure(u"\"failed to parse %1 parameter (%2)\" (line 1, column 1)"_s.arg(what, text));
    return value;
}

} // namespace

QList<QPair<QString, QString>> restDecodeQuery(const QByteArray &raw)
{
    QList<QPair<QString, QString>> items;
    // Splitting comes before decoding, so %26 and %3D inside a value are not taken for separators.
    // Only the first equals sign divides a pair, and repeated keys stay separate, in order.
    for (const QByteArray &part : raw.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
        auto decode = [](QByteArray text) {
            text.replace('+', ' '); // PostgREST reads '+' as a space; a literal plus travels as %2B
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
        };
        items.append({ decode(equals < 0 ? part : part.left(equals)),
            decode(equals < 0 ? QByteArray() : part.mid(equals + 1)) });
    }
    return items;
}

const QSet<QString> &restReservedParameters()
{
    static const QSet<QString> reserved{ u"select"_s, u"order"_s, u"limit"_s, u"offset"_s, u"columns"_s,
        u"on_conflict"_s, u"apikey"_s };
    return reserved;
}

QString castParam(SqlBuilder &builder, const QByteArray &value, const QString &type)
{
    return u"cast(%1 as %2)"_s.arg(builder.bind(value), type);
}

RestFailure bodyFailure(const QString &message)
{
    return RestFailure{ u"PGRST102"_s, message, QJsonValue::Null, QJsonValue::Null, 400 };
}

RestFailure undefinedColumn(const QString &table, const QString &column)
{
    return RestFailure{ u"42703"_s, u"column %1.%2 does not exist"_s.arg(table, column), QJsonValue::Null,
        QJsonValue::Null, 0 };
}

RestSelect restSelect(const GatewayRequest &request, const CatalogTable &table, int maxRows)
{
    SqlBuilder builder;
    QStringList selected;
    const QString selectText = request.hasQuery(u"select"_s) ? request.queryValue(u"select"_s) : u"*"_s;
    // The star is expanded from the catalog's columns, and any other name must be found there
    // before it is quoted into the statement.
    for (const QString &item : selectText.split(u',')) {
        const QString name = item.trimmed();
        if (name == u"*"_s) {
            for (const auto &column : table.columns)
                selected.append(pgQuoteIdentifier(column.name));
            continue;
        }
        const CatalogColumn *column = table.column(name);
        if (!column)
            throw undefinedColumn(table.name, name);
        selected.append(pgQuoteIdentifier(column->name));
    }

    QStringList conditions;
    QString order;
    // Being optional keeps "no limit" apart from limit=0, which is a real limit and answers no
    // rows.
    std::optional<qint64> limit;
    qint64 offset = 0;
    // Filters add up and are joined with "and", so age=gte.1&age=lt.5 gives a range; for a
    // repeated order, limit or offset the last one wins.
    for (const auto &[key, value] : request.query) {
        if (key == u"order"_s)
            order = orderClause(table, value);
        else if (key == u"limit"_s)
            limit = nonNegative(value, u"limit"_s);
        else if (key == u"offset"_s)
            offset = nonNegative(value, u"offset"_s);
        else if (!restReservedParameters().contains(key))
            conditions.append(filterCondition(builder, table, key, value));
    }
    // The header form of paging, used when the query string gives none.
    static const QRegularExpression rangePattern(u"^(\\d+)-(\\d*)$"_s);
    const auto range = rangePattern.match(QString::fromLatin1(request.header("range")));
    if (range.hasMatch() && !limit && !request.hasQuery(u"offset"_s)) {
        offset = range.captured(1).toLongLong();
        // Both ends of the range are inclusive: 10-19 gives offset 10 and limit 10, while 10- sets
        // no limit. A reversed range such as 5-2 would come out negative, which SQL refuses, so it
        // becomes 0.
        if (!range.captured(2).isEmpty())
            limit = std::max<qint64>(0, range.captured(2).toLongLong() - offset + 1);
    }

    // With maxRows 100, a limit of 1000 or none at all becomes 100, and a limit of 20 stays. This
    // runs after the header is read, so both forms of paging are capped.
    if (maxRows > 0)
        limit = std::min<qint64>(limit.value_or(maxRows), maxRows);

    QString inner
        = u"select "_s + selected.join(u", "_s) + u" from public."_s + pgQuoteIdentifier(table.name);
    if (!conditions.isEmpty())
        inner += u" where "_s + conditions.join(u" and "_s);
    if (!order.isEmpty())
        inner += u" order by "_s + order;
    if (limit)
        inner += u" limit "_s + castParam(builder, QByteArray::number(*limit), u"bigint"_s);
    if (offset > 0)
        inner += u" offset "_s + castParam(builder, QByteArray::number(offset), u"bigint"_s);
    // json_agg over no rows gives null, hence the coalesce to an empty array. The count covers the
    // rows left after limit and offset, not all that match the filters.
    builder.add(u"select coalesce(json_agg(_t), '[]'::json)::text, count(*) from ("_s + inner + u") _t"_s);
    return RestSelect{ builder.sql, builder.params, offset };
}
