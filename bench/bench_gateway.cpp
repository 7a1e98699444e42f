// The local backend under load: answers per second of a typical select and of order inserts
// at 1, 8 and 32 concurrent clients, against PostgreSQL running the same statements directly
// (pgbench, extended protocol, over TCP like the gateway). The direct side runs what the
// gateway runs per request: a transaction that takes the caller's role and claims, the
// statement, and the commit. Runs alternate between the two sides.

#include "bench_common.h"
#include "bench_http.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace TovraBench {

namespace {

// Orders of this demo project are read; inserts go to the other one, so the read stays the same size.
const QString readProject = u"b0000000-0000-4000-8000-000000000001"_s;
const QString insertProject = u"b0000000-0000-4000-8000-000000000002"_s;
const QString orderColumns
    = u"id,order_no,project_id,created_by,priority,lines,status,factory_entity_id,created_at"_s;

// Takes the middle part of a header.payload.signature token and writes its JSON again in compact
// form. The signature is not checked, and a token without a readable payload gives {}.
QByteArray claimsOf(const QByteArray &token)
{
    const QByteArray payload = token.split('.').value(1);
    QJsonObject claims = QJsonDocument::fromJson(
        QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                             .object();
    return QJsonDocument(claims).toJson(QJsonDocument::Compact);
}

// A text as SQL without quotes or colons (pgbench reads ":name" as a variable).
QString sqlText(const QByteArray &text)
{
    return u"convert_from(decode('%1', 'base64'), 'utf8')"_s.arg(QString::fromLatin1(text.toBase64()));
}

// Opens a transaction that the calling workload's script has to commit. "set local" and the third
// argument of set_config tie the role and the settings to that transaction, so the next pass of
// the script on the same connection sets them afresh.
QString callerPrologue(const QByteArray &token, const QString &method)
{
    return u"begin;\nset local role authenticated;\n"
           "select set_config('request.jwt.claims', %1, true), set_config('request.method', '%2', true), "
           "set_config('request.path', '/rest/v1/tovra_manufacturing_orders', true);\n"_s.arg(
               sqlText(claimsOf(token)), method);
}

// The lines column of the inserted order: an array with one line, as compact JSON ready to be
// spliced into a larger JSON text.
QByteArray orderLines()
{
    QJsonArray lines;
    lines.append(QJsonObject{ { u"stone"_s, u"رخام كرارة"_s }, { u"finish"_s, u"لامع"_s },
        { u"length_cm"_s, 120.5 }, { u"width_cm"_s, 60.5 }, { u"qty"_s, 4 } });
    return QJsonDocument(lines).toJson(QJsonDocument::Compact);
}

// One operation in two forms, the HTTP request for the gateway and the SQL script for pgbench.
// Both have to do the same work, or the ratio between their rates says nothing; change them
// together.
struct Workload
{
    QString name;
    RawRequest request;
    QString directScript;
};

// Builds both forms from the same column list, project and ordering, with the owner's token
// supplying the bearer header on one side and the claims on the other.
Workload selectWorkload(const QUrl &url, const QByteArray &key, const RawSession &owner)
{
    Workload load;
    load.name = u"select (orders of one project)"_s;
    load.request.verb = "GET";
    load.request.target = "/rest/v1/tovra_manufacturing_orders?select=" + orderColumns.toUtf8()
        + "&project_id=eq." + readProject.toUtf8() + "&order=created_at.desc.nullslast";
    load.request.headers = { { "apikey", key }, { "Authorization", "Bearer " + owner.accessToken },
        { "Accept", "application/json" }, { "Accept-Profile", "public" } };
    // Quotes the names for SQL: id,order_no becomes "id", "order_no".
    QStringList columns;
    for (const QString &column : orderColumns.split(u','))
        columns.append(u'"' + column + u'"');
    // PostgreSQL builds the JSON here too, so the direct side also pays for serialising the rows.
    // json_agg over no rows is null, which coalesce turns into an empty array.
    load.directScript = callerPrologue(owner.accessToken, u"GET"_s)
        + u"select coalesce(json_agg(_t), '[]'::json)::text, count(*) from (select %1 from "
          "public.\"tovra_manufacturing_orders\" where \"project_id\" = cast('%2' as uuid) "
          "order by \"created_at\" desc nulls last) _t;\ncommit;\n"_s.arg(columns.join(u", "_s), readProject);
    Q_UNUSED(url);
    return load;
}

// Builds the insert as the supervisor, whose user id goes into created_by and whose claims the
// direct script takes on. Every run of either form adds a new row.
Workload insertWorkload(const QByteArray &key, const RawSession &supervisor)
{
    Workload load;
    load.name = u"order insert"_s;
    // Joined as plain text without escaping, so the ids must hold no quotes or backslashes;
    // orderLines is already JSON and goes in unquoted.
    const QByteArray row = "{\"created_by\":\"" + supervisor.userId.toUtf8() + "\",\"lines\":" + orderLines()
        + ",\"priority\":\"normal\",\"project_id\":\"" + insertProject.toUtf8() + "\"}";
    load.request.verb = "POST";
    load.request.target = "/rest/v1/tovra_manufacturing_orders";
    load.request.headers = { { "apikey", key }, { "Authorization", "Bearer " + supervisor.accessToken },
        { "Accept", "application/json" }, { "Content-Type", "application/json" },
        { "Content-Profile", "public" } };
    load.request.body = row;
    // Only the four columns sent are named, so the table's defaults fill the others. Selecting the
    // whole populated record would put nulls there instead. The row is wrapped in brackets because
    // json_populate_recordset expects an array, while the request sends the bare object.
    load.directScript = callerPrologue(supervisor.accessToken, u"POST"_s)
        + u"insert into public.\"tovra_manufacturing_orders\" (\"created_by\", \"lines\", \"priority\", "
          u"\"project_id\") "
          "select \"created_by\", \"lines\", \"priority\", \"project_id\" from json_populate_recordset("
          "null::public.\"tovra_manufacturing_orders\", cast(%1 as json)) _r;\ncommit;\n"_s.arg(
              sqlText('[' + row + ']'));
    return load;
}

// Runs the script over and over on the given number of connections and returns its transactions
// per second. One pass of the script is one transaction, which makes the number comparable with
// the gateway's answers per second.
double pgbench(const QJsonObject &database, const QString &script, int clients, int seconds)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // libpq reads the password from this variable, so pgbench neither prompts for it nor shows it
    // among its arguments.
    environment.insert(u"PGPASSWORD"_s, database.value(u"password"_s).toString());
    QProcess process;
    process.setProcessEnvironment(environment);
    // Errors land in the same text as the summary, so the failure message below can show them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the vacuum of pgbench's own tables, which a custom script does not need. -j 1 keeps
    // the load on one thread, like the gateway's load generator, which runs in a single event
    // loop.
    process.start(u"/usr/lib/postgresql/15/bin/pgbench"_s,
        { u"-n"_s, u"-M"_s, u"extended"_s, u"-c"_s, QString::number(clients), u"-j"_s, u"1"_s, u"-T"_s,
            QString::number(seconds), u"-h"_s, u"127.0.0.1"_s, u"-p"_s,
            QString::number(database.value(u"port"_s).toInt()), u"-U"_s, database.value(u"user"_s).toString(),
            u"-f"_s, script, database.value(u"dbname"_s).toString() });
    // The run itself plus a minute for connecting and finishing: a 5 s run may take up to 65 s.
    if (!process.waitForFinished(seconds * 1000 + 60'000))
        qFatal("pgbench did not finish");
    const QString output = QString::fromUtf8(process.readAll());
    static const QRegularExpression tps(u"tps = ([0-9.]+) \\(without initial connection time\\)"_s);
    const auto match = tps.match(output);
    // A summary without this line counts as free of failures. "0 (0.000%)" passes, "3 (0.100%)"
    // stops the benchmark.
    const bool failed = output.contains(u"number of failed transactions: "_s)
        && !output.contains(u"number of failed transactions: 0 "_s);
    if (!match.hasMatch() || failed)
        qFatal("pgbench: %s", qPrintable(output));
    return match.captured(1).toDouble();
}

} // namespace

// Signs in once per role, builds the workloads from those sessions, then measures each selected
// workload at each client count and prints one figure per pair. A refused request or a failed
// pgbench run ends the process, so no figure is printed from a partly failed run.
int runGateway(const Options &options)
{
    const BenchBackend backend = benchBackend(options.value(u"home"_s));
    const QJsonObject &settings = backend.settings;
    // --port measures another gateway on the same database (one started with other options).
    const QUrl url(
        u"http://127.0.0.1:%1"_s.arg(options.number(u"port"_s, settings.value(u"gateway_port"_s).toInt())));
    const QByteArray key = backend.key.toUtf8();
    const QString &password = backend.password;
    const int seconds = options.number(u"seconds"_s, 5);
    const int rounds = options.number(u"rounds"_s, 3);
    QList<int> clientCounts;
    for (const QString &count : options.value(u"clients"_s, u"1,8,32"_s).split(u','))
        clientCounts.append(count.toInt());

    // Both sign-ins happen before the timed runs. Their tokens are used to the end, in the
    // requests and in the claims of the scripts, so they must outlive the whole benchmark.
    const RawSession owner = rawSignIn(url, key, u"owner@tovra.local"_s, password);
    const RawSession supervisor = rawSignIn(url, key, u"projects@tovra.local"_s, password);
    // Removed together with the script when the function returns.
    QTemporaryDir folder;
    // --direct off measures the gateway alone (to compare two gateways); --only select|insert.
    const bool direct = options.value(u"direct"_s) != u"off"_s;
    const QString only = options.value(u"only"_s);
    for (const Workload &load : { selectWorkload(url, key, owner), insertWorkload(key, supervisor) }) {
        if (!only.isEmpty() && !load.name.startsWith(only))
            continue;
        const QString script = folder.filePath(u"direct.sql"_s);
        QFile file(script);
        // The workloads share one file name, so the previous script is truncated. Closing the file
        // flushes it before pgbench, a separate process, reads it.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(load.directScript.toUtf8());
        file.close();
        for (const int clients : std::as_const(clientCounts)) {
            QList<double> gatewayRate, directRate;
            for (int round = 0; round < rounds; ++round) {
                for (int turn = 0; turn < 2; ++turn) {
                    // Swaps the order from round to round: round 0 runs the gateway first, round 1
                    // PostgreSQL first, round 2 the gateway again. A machine that slowly warms up
                    // or gets busier then does not weigh on one side alone.
                    if ((turn == 0) == (round % 2 == 0)) {
                        int failures = 0;
                        gatewayRate.append(requestsPerSecond(url, load.request, clients, seconds, &failures));
                        // A refusal can be quicker than real work and would raise the rate, so a
                        // single one stops the run.
                        if (failures > 0)
                            qFatal("the gateway refused %d requests of %s", failures, qPrintable(load.name));
                    } else if (direct) {
                        directRate.append(
                            pgbench(settings.value(u"database"_s).toObject(), script, clients, seconds));
                    }
                }
            }
            // With the direct side switched off its list stays empty, the median is 0 and the
            // ratio prints as n/a.
            figure(u"Backend %1, %2 clients: gateway vs direct PostgreSQL"_s.arg(load.name).arg(clients),
                median(gatewayRate), median(directRate), u"req/s"_s, u">= 0.50x"_s,
                u"medians of %1 alternating %2 s runs"_s.arg(rounds).arg(seconds));
        }
    }
    return 0;
}

} // namespace TovraBench
