/*
 * Wraps a libpq connection and its results. exec and execPipeline both go through ensureConnected,
 * which opens the connection on first use and again after it broke, so callers need not connect
 * beforehand. Failures reach the caller as PgError, filled by failureOf from the result or,
 * without one, from the connection. There is no locking here and libpq allows none of this in
 * parallel, so a connection belongs to one thread at a time.
 */
#include "pg_connection.h"

#include <libpq-fe.h>

#include <vector>

using namespace Qt::StringLiterals;

// PQclear is the deleter, so copies of a PgResult share one libpq result and the last copy frees
// it.
PgResult::PgResult(pg_result *result) : _result(result, PQclear) { }

int PgResult::rows() const
{
    return _result ? PQntuples(_result.get()) : 0;
}
int PgResult::columns() const
{
    return _result ? PQnfields(_result.get()) : 0;
}
bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(_result.get(), row, column) != 0;
}

// SQL NULL also comes out as empty text; only isNull tells the two apart.
QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(_result.get(), row, column), PQgetlength(_result.get(), row, column));
}

QByteArray PgResult::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(_result.get(), row, column), PQgetlength(_result.get(), row, column));
}

int PgResult::affectedRows() const
{
    // libpq gives the count as text, "3" after an update of three rows and empty for statements
    // without a count, which toInt turns into 0.
    return _result ? QByteArray(PQcmdTuples(_result.get())).toInt() : 0;
}

PgConnection::PgConnection(QList<QPair<QByteArray, QByteArray>> parameters)
    : _parameters(std::move(parameters))
{ }

PgConnection::~PgConnection()
{
    if (_conn)
        PQfinish(_conn);
}

// Replaces any earlier connection, and with it everything tied to that session, such as LISTEN.
// After a failure _conn keeps the failed connection, whose status makes ensureConnected try again.
bool PgConnection::connect(QString *error)
{
    if (_conn)
        PQfinish(_conn);
    std::vector<const char *> keys;
    std::vector<const char *> values;
    for (const auto &[key, value] : std::as_const(_parameters)) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    // libpq finds the end of both arrays by a null pointer. The other pointers lead into
    // _parameters, which outlives the call.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    _conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(_conn) != CONNECTION_OK) {
        if (error)
            *error = QString::fromUtf8(PQerrorMessage(_conn)).trimmed();
        return false;
    }
    // The results are decoded with fromUtf8, so the session has to deliver UTF-8.
    PQsetClientEncoding(_conn, "UTF8");
    PQclear(PQexec(_conn, "set timezone = 'UTC'"));
    return true;
}

void PgConnection::ensureConnected()
{
    // When the server restarted since this connection's last statement, its farewell and the end
    // of the stream wait unread on the socket, and the connection still looks healthy. Reading
    // them (without blocking) marks it broken, so it is opened again before a statement is sent
    // on it instead of failing the request that happens to come first.
    for (int read = 0;
         read < 2 && _conn && PQstatus(_conn) == CONNECTION_OK && PQtransactionStatus(_conn) == PQTRANS_IDLE;
         ++read)
        PQconsumeInput(_conn);
    if (_conn && PQstatus(_conn) == CONNECTION_OK)
        return;
    QString reason;
    if (!connect(&reason))
        throw PgError{ u"08006"_s, u"could not connect to the database: "_s + reason, {}, {}, true };
}

PgResult PgConnection::exec(const QByteArray &sql, const PgParams &params)
{
    ensureConnected();
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(size_t(params.size()));
    for (const auto &param : params) {
        // A null pointer is sent as SQL NULL, while an empty byte array still has an address and
        // arrives as an empty string.
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? int(param->size()) : 0);
    }
    // No parameter types are given, so the server infers them from the statement; the final 0 asks
    // for results as text.
    PGresult *raw = PQexecParams(
        _conn, sql.constData(), int(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return PgResult(raw);
    // The error's fields point into raw and are copied before it is cleared.
    const PgError error = failureOf(raw);
    if (raw)
        PQclear(raw);
    throw error;
}

PgError PgConnection::failureOf(pg_result *raw) const
{
    auto field = [raw](int code) {
        const char *value = raw ? PQresultErrorField(raw, code) : nullptr;
        return value ? QString::fromUtf8(value) : QString();
    };
    PgError error{ field(PG_DIAG_SQLSTATE), field(PG_DIAG_MESSAGE_PRIMARY), field(PG_DIAG_MESSAGE_DETAIL),
        field(PG_DIAG_MESSAGE_HINT), !_conn || PQstatus(_conn) != CONNECTION_OK };
    // Without a result, or with one that has no primary message, the connection's own message is
    // the only explanation left.
    if (error.message.isEmpty() && _conn)
        error.message = QString::fromUtf8(PQerrorMessage(_conn)).trimmed();
    if (error.sqlstate.isEmpty())
        error.sqlstate = error.connectionLost ? u"08006"_s : u"XX000"_s;
    return error;
}

void PgConnection::dropConnection()
{
    // A pipeline cut off halfway leaves libpq in a state no later statement could use.
    if (_conn)
        PQfinish(_conn);
    _conn = nullptr;
}

PgResult PgConnection::execPipeline(const QList<PgStatement> &statements, qsizetype wanted)
{
    ensureConnected();
    const auto lost = [this] {
        // Collected before dropConnection, because the message lives in the connection.
        PgError error = failureOf(nullptr);
        error.connectionLost = true;
        if (error.sqlstate == u"XX000"_s)
            error.sqlstate = u"08006"_s;
        dropConnection();
        return error;
    };
    if (PQenterPipelineMode(_conn) != 1)
        throw lost();
    // Everything is sent before a result is read. The sync after the loop ends the batch: once a
    // statement fails, the server skips the rest up to that point.
    for (const PgStatement &statement : statements) {
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const auto &param : statement.params) {
            values.push_back(param ? param->constData() : nullptr);
            lengths.push_back(param ? int(param->size()) : 0);
        }
        // libpq copies the values into its send buffer here, so they need not outlive the call.
        if (PQsendQueryParams(_conn, statement.sql.constData(), int(statement.params.size()), nullptr,
                values.data(), lengths.data(), nullptr, 0)
            != 1)
            throw lost();
    }
    if (PQpipelineSync(_conn) != 1)
        throw lost();

    PgResult chosen;
    std::optional<PgError> failure;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        // Each statement's results end with a null result.
        bool any = false;
        while (PGresult *raw = PQgetResult(_conn)) {
            any = true;
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
                if (i == wanted) {
                    // chosen now owns raw, so the continue must skip the PQclear below.
                    chosen = PgResult(raw);
                    continue;
                }
            } else if (status != PGRES_PIPELINE_ABORTED && !failure) {
                // Only the first failure is kept. The statements after it come back as
                // PGRES_PIPELINE_ABORTED and say nothing about the cause.
                failure = failureOf(raw);
            }
            PQclear(raw);
        }
        if (!any && PQstatus(_conn) != CONNECTION_OK)
            throw lost();
    }
    // The sync answers with a result of its own, which has to be read before libpq agrees to leave
    // pipeline mode.
    PGresult *sync = PQgetResult(_conn);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync)
        PQclear(sync);
    if (!synced || PQexitPipelineMode(_conn) != 1)
        throw lost();
    if (failure) {
        // A failure inside an explicit transaction leaves it open and aborted.
        rollbackQuietly();
        throw *failure;
    }
    // Stays an empty PgResult with 0 rows when wanted is no index of the list.
    return chosen;
}

void PgConnection::rollbackQuietly()
{
    if (_conn && PQstatus(_conn) == CONNECTION_OK)
        PQclear(PQexec(_conn, "rollback"));
}

int PgConnection::socket() const
{
    return _conn ? PQsocket(_conn) : -1;
}

QList<QByteArray> PgConnection::takeNotifications()
{
    QList<QByteArray> payloads;
    if (!_conn)
        return payloads;
    PQconsumeInput(_conn);
    while (PGnotify *notify = PQnotifies(_conn)) {
        // The payload is copied, since notify is freed on the next line.
        payloads.append(QByteArray(notify->extra));
        PQfreemem(notify);
    }
    return payloads;
}

// Doubles inner quotes and adds outer ones: a"b becomes "a""b".
QString pgQuoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}
