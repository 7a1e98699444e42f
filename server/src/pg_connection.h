#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

// A failure reported by PostgreSQL, with the fields of its error report kept apart so they
// can travel to the client unchanged.
struct PgError
{
    QString sqlstate;
    QString message;
    QString detail; // empty when PostgreSQL gave none
    QString hint;
    bool connectionLost = false;
};

using PgParams = QList<std::optional<QByteArray>>;

// One statement with its bound values.
struct PgStatement
{
    QByteArray sql;
    PgParams params;
};

class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *result);
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    int affectedRows() const;

private:
    std::shared_ptr<pg_result> _result;
};

// One libpq connection. Values always travel as bound parameters of PQexecParams; only
// statement text written by the gateway (with identifiers taken from the catalog) is sent as SQL.
class PgConnection
{
public:
    explicit PgConnection(QList<QPair<QByteArray, QByteArray>> parameters);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    bool connect(QString *error = nullptr);
    PgResult exec(const QByteArray &sql, const PgParams &params = {});
    // Runs body inside BEGIN/COMMIT; rolls back and rethrows on any exception.
    template <typename F> auto transaction(F &&body)
    {
        exec("begin");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                exec("commit");
            } else {
                auto result = body();
                exec("commit");
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }
    // Sends the statements at once (libpq's pipeline mode) and reads their results together: one
    // round trip for a whole transaction instead of one per statement. Gives the result of
    // statements[wanted]. A failing statement skips the rest; the first failure is thrown after
    // an open transaction has been rolled back.
    PgResult execPipeline(const QList<PgStatement> &statements, qsizetype wanted);
    void rollbackQuietly();
    int socket() const;
    // Reads pending input and returns the payloads of NOTIFY messages received since.
    QList<QByteArray> takeNotifications();

private:
    void ensureConnected();
    PgError failureOf(pg_result *raw) const;
    void dropConnection();
    QList<QPair<QByteArray, QByteArray>> _parameters;
    pg_conn *_conn = nullptr;
};

QString pgQuoteIdentifier(const QString &name);
