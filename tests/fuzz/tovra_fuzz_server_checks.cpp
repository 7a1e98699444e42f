#include "tovra_fuzz_checks.h"

#include "jwt.h"
#include "rest_query.h"
#include "tovra_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

void require(bool holds, const char *property)
{
    if (!holds)
        throw TovraFuzzViolation(property);
}

// The order table as the catalog describes it, with one column whose name needs quoting.
const CatalogTable &ordersTable()
{
    static const CatalogTable table{ u"tovra_manufacturing_orders"_s,
        { { u"id"_s, u"uuid"_s }, { u"order_no"_s, u"bigint"_s }, { u"project_id"_s, u"uuid"_s },
            { u"created_by"_s, u"uuid"_s }, { u"priority"_s, u"text"_s }, { u"lines"_s, u"jsonb"_s },
            { u"status"_s, u"text"_s }, { u"factory_entity_id"_s, u"uuid"_s },
            { u"created_at"_s, u"timestamp with time zone"_s }, { u"odd\"name"_s, u"numeric(12,2)"_s } },
        { u"id"_s } };
    return table;
}

// What a statement may consist of once the catalog's quoted names are taken out: the gateway's
// own words, placeholders, numbers from the catalog's types, punctuation and the one literal '[]'.
void requireOnlyGatewayText(const QString &sql, int parameters)
{
    static const QSet<QString> words{ u"select"_s, u"coalesce"_s, u"json_agg"_s, u"_t"_s, u"json"_s,
        u"text"_s, u"count"_s, u"from"_s, u"public"_s, u"where"_s, u"and"_s, u"not"_s, u"order"_s, u"by"_s,
        u"asc"_s, u"desc"_s, u"nulls"_s, u"first"_s, u"last"_s, u"limit"_s, u"offset"_s, u"cast"_s, u"as"_s,
        u"bigint"_s, u"like"_s, u"ilike"_s, u"is"_s, u"null"_s, u"true"_s, u"false"_s, u"unknown"_s, u"in"_s,
        u"json_array_elements_text"_s, u"_v"_s, u"uuid"_s, u"jsonb"_s, u"timestamp"_s, u"with"_s, u"time"_s,
        u"zone"_s, u"numeric"_s };
    QString rest = sql;
    rest.remove(pgQuoteIdentifier(ordersTable().name));
    for (const CatalogColumn &column : ordersTable().columns)
        rest.remove(pgQuoteIdentifier(column.name));
    rest.replace(u"'[]'::json"_s, u" "_s);
    static const QRegularExpression placeholder(u"\\$([0-9]+)"_s);
    for (auto it = placeholder.globalMatch(rest); it.hasNext();) {
        const int number = it.next().captured(1).toInt();
        require(number >= 1 && number <= parameters, "every placeholder has a bound value");
    }
    for (int i = 1; i <= parameters; ++i)
        require(rest.contains(u"$%1"_s.arg(i)), "every bound value is used");
    rest.remove(placeholder);
    static const QRegularExpression word(u"[A-Za-z_]+"_s);
    for (auto it = word.globalMatch(rest); it.hasNext();)
        require(words.contains(it.next().captured()), "statement words are the gateway's own");
    static const QRegularExpression other(u"[^A-Za-z_0-9 (),.=<>*:]"_s);
    require(!other.match(rest).hasMatch(), "no request text reaches the statement");
}

} // namespace

void tovraFuzzFilterParser(const QByteArray &input)
{
    // The query string, then on a line of its own the Range header.
    const qsizetype newline = input.indexOf('\n');
    GatewayRequest request;
    request.method = "GET";
    request.path = u"/rest/v1/tovra_manufacturing_orders"_s;
    request.rawQuery = newline < 0 ? input : input.left(newline);
    if (newline >= 0)
        request.headers.insert("range", input.mid(newline + 1));
    request.query = restDecodeQuery(request.rawQuery);
    RestSelect statement;
    try {
        statement = restSelect(request, ordersTable());
    } catch (const RestFailure &failure) {
        require(!failure.code.isEmpty(), "a refusal carries a code");
        return;
    }
    require(statement.offset >= 0, "the offset is never negative");
    requireOnlyGatewayText(QString::fromUtf8(statement.sql), int(statement.params.size()));
}

void tovraFuzzJwt(const QByteArray &input)
{
    const QByteArray secret = "a-test-secret-of-the-gateway-with-32-bytes";
    if (input.isEmpty())
        return;
    if (input.at(0) != '{') {
        // A token as a request carries it.
        // Only the sanitizers judge these: no forged token can pass without the secret.
        Jwt::inspect(input, secret, 0);
        Jwt::inspect(input, secret, 30);
        tovraJwtExpiry(QString::fromUtf8(input));
        return;
    }
    // Claims a token is signed with: what is signed is accepted with exactly those claims, and the
    // client reads the same expiry the gateway judges.
    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (!document.isObject())
        return;
    const QJsonObject claims = document.object();
    const QByteArray token = Jwt::sign(claims, secret);
    const Jwt::Inspection inspection = Jwt::inspect(token, secret, 30);
    const QJsonValue exp = claims.value(u"exp"_s);
    // Seconds beyond any clock (about 30 million years) are no expiry time either.
    const bool readableExp = exp.isDouble() && exp.toDouble() > -1e15 && exp.toDouble() < 1e15;
    if (!exp.isUndefined() && !readableExp) {
        require(inspection.problem == Jwt::Problem::Malformed, "a token whose exp is no time is malformed");
    } else {
        require(inspection.problem == Jwt::Problem::None || inspection.problem == Jwt::Problem::Expired,
            "a token signed with the secret is accepted");
        // Qt's own writer changes a few values (a lone surrogate becomes a replacement mark); the
        // claims are compared where its reader gives them back unchanged.
        const QJsonObject written
            = QJsonDocument::fromJson(QJsonDocument(claims).toJson(QJsonDocument::Compact)).object();
        require(written != claims || inspection.claims == claims, "the claims read are the claims signed");
    }
    const std::optional<qint64> expiry = tovraJwtExpiry(QString::fromLatin1(token));
    require(expiry.has_value() == readableExp, "the client reads every expiry that is a time");
    require(Jwt::inspect(token, "another-secret-of-the-same-length-000000", 30).problem != Jwt::Problem::None,
        "a token signed with another secret is refused");
    QByteArray tampered = token;
    tampered[tampered.size() - 2] = tampered.at(tampered.size() - 2) == 'A' ? 'B' : 'A';
    require(
        Jwt::inspect(tampered, secret, 30).problem != Jwt::Problem::None, "a changed signature is refused");
}

const QList<TovraFuzzTarget> &tovraFuzzTargets()
{
    static const QList<TovraFuzzTarget> targets{
        { "numbers", &tovraFuzzNumbers },
        { "ledger_amounts", &tovraFuzzLedgerAmounts },
        { "translation", &tovraFuzzTranslation },
        { "order_attempt", &tovraFuzzOrderAttempt },
        { "workspace_rows", &tovraFuzzWorkspaceRows },
        { "filter_parser", &tovraFuzzFilterParser },
        { "jwt", &tovraFuzzJwt },
    };
    return targets;
}
