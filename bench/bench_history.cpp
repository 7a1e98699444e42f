// The history's cost. Writes: the owner's edits of a customer through tovra_update_customer, the
// procedure the customer sheet calls, with the history trigger on and off in turns in the same
// run (the same edits through the REST service, and the same updates inside the database alone,
// where the trigger's share is largest); and what 1,000 changes add to the history's storage.
// Reading: a customer's history sheet of 10,000 changes from its request to its first page shown,
// against the same first page of a customer with a few more changes than a page holds.

#include "bench_client.h"
#include "bench_common.h"
#include "history/tovra_history_view.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_test_client.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace TovraBench {

namespace {

QSqlDatabase administrator(const BenchBackend &bench)
{
    const QJsonObject database = bench.settings.value(u"database"_s).toObject();
    QSqlDatabase connection = QSqlDatabase::addDatabase(u"QPSQL"_s, u"bench-history"_s);
    connection.setHostName(database.value(u"host"_s).toString());
    connection.setPort(database.value(u"port"_s).toInt());
    connection.setDatabaseName(database.value(u"dbname"_s).toString());
    connection.setUserName(database.value(u"user"_s).toString());
    connection.setPassword(database.value(u"password"_s).toString());
    if (!connection.open())
        qFatal("cannot open the database: %s", qPrintable(connection.lastError().text()));
    return connection;
}

QVariant sql(QSqlDatabase &database, const QString &statement)
{
    QSqlQuery query(database);
    if (!query.exec(statement))
        qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return query.next() ? query.value(0) : QVariant();
}

QString newCustomer(QSqlDatabase &database)
{
    return sql(database,
        u"insert into public.tovra_customers (customer_code, customer_name) values ('BENCH-HIS-%1', "
        u"'عميل قياس السجل') returning id::text"_s.arg(QUuid::createUuid().toString(QUuid::WithoutBraces)))
        .toString();
}

void setHistory(QSqlDatabase &database, bool kept)
{
    sql(database,
        u"alter table public.tovra_customers %1 trigger tovra_history"_s.arg(
            kept ? u"enable"_s : u"disable"_s));
}

// `count` edits of the customer's phone through the procedure, each sent with the change time the
// one before answered; the milliseconds per edit.
double editsThroughProcedure(TovraBackend &backend, const QString &id, QString &seen, int count, int &serial)
{
    const qint64 start = nowNs();
    for (int i = 0; i < count; ++i) {
        const QJsonObject arguments{ { u"p_id"_s, id }, { u"p_seen_updated_at"_s, seen },
            { u"p_customer_name"_s, u"عميل قياس السجل"_s }, { u"p_customer_type"_s, u"external"_s },
            { u"p_phone"_s, u"0100%1"_s.arg(++serial) }, { u"p_address"_s, QJsonValue() } };
        seen = awaitTask(backend.rpc(u"tovra_update_customer"_s, arguments))
                   .toObject()
                   .value(u"updated_at"_s)
                   .toString();
    }
    return msSince(start) / count;
}

// The same edits inside the database, in one statement, no request around them: the
// milliseconds per 1,000.
double editsInDatabase(QSqlDatabase &database, const QString &id, int count)
{
    const qint64 start = nowNs();
    sql(database,
        u"do $$ begin for i in 1..%1 loop update public.tovra_customers set phone = 'DB' || i || "
        u"'-' || clock_timestamp() where id = '%2'; end loop; end $$"_s.arg(count)
            .arg(id));
    return msSince(start) * 1000.0 / count;
}

// From the sheet's request to its first page on screen.
double openHistory(TovraCloudHome &home, QWidget &window, const QString &id)
{
    const qint64 start = nowNs();
    auto *sheet = new TovraHistorySheet(home, &window, u"tovra_customers"_s, id, u"عميل قياس السجل"_s);
    bool shown = false;
    QObject::connect(sheet->view(), &TovraHistoryView::pageShown, sheet, [&shown] { shown = true; });
    sheet->open();
    if (!spinUntil([&] { return shown; }, 30'000) || sheet->view()->model()->rowCount() == 0)
        qFatal("the history sheet showed no page");
    sheet->view()->table()->viewport()->repaint();
    const double ms = msSince(start);
    sheet->finish();
    sheet->deleteLater();
    QCoreApplication::processEvents();
    return ms;
}

} // namespace

int runHistory(const Options &options)
{
    const BenchBackend bench = benchBackend(options.value(u"home"_s));
    const int rounds = options.number(u"rounds"_s, 5);
    const int writes = options.number(u"writes"_s, 100);
    const int changes = options.number(u"changes"_s, 10'000);
    const int runs = options.number(u"runs"_s, 10);
    QSqlDatabase database = administrator(bench);
    Client owner(bench.url, bench.key);
    owner.signIn(u"owner@tovra.local"_s, bench.password);

    // Writes with the history kept and without, in turns; the trigger is on again however this ends.
    const auto restore = qScopeGuard([&database] { setHistory(database, true); });
    // One customer for the requests, another for the database's own updates, which move its time.
    const QString edited = newCustomer(database);
    const QString updated = newCustomer(database);
    QString seen = sql(database,
        u"select to_jsonb(updated_at) #>> '{}' from public.tovra_customers where id = '%1'"_s.arg(edited))
                       .toString();
    int serial = 0;
    editsThroughProcedure(*owner.backend, edited, seen, 10, serial); // connections and plans warm
    QList<double> restKept, restBare, databaseKept, databaseBare;
    for (int round = 0; round < rounds; ++round) {
        for (const bool kept : round % 2 ? QList<bool>{ false, true } : QList<bool>{ true, false }) {
            setHistory(database, kept);
            (kept ? restKept : restBare)
                .append(editsThroughProcedure(*owner.backend, edited, seen, writes, serial));
            (kept ? databaseKept : databaseBare).append(editsInDatabase(database, updated, writes * 10));
        }
    }
    setHistory(database, true);
    figure(u"a customer's edit through tovra_update_customer (REST), history kept vs not"_s, median(restKept),
        median(restBare), u"ms"_s, u"≤ 1.2×"_s,
        u"%1 edits a round, %2 rounds each way, in turns"_s.arg(writes).arg(rounds));
    figure(u"1,000 such updates inside the database alone, history kept vs not"_s, median(databaseKept),
        median(databaseBare), u"ms"_s, u"(the trigger's whole cost)"_s);

    // A record of `changes` changes, made as the owner's edits, and what they took of storage; and a
    // record of a few more changes than the first page shows, the same page from a short history.
    const auto editedByOwner = [&](int count) {
        const QString id = newCustomer(database);
        const QString ownerId
            = owner.backend->currentUser().value_or(QJsonObject()).value(u"id"_s).toString();
        sql(database,
            u"do $$ begin perform set_config('tovra.acting_account', '%1', true); "
            u"perform set_config('request.path', '/rest/v1/rpc/tovra_update_customer', true); "
            u"for i in 1..%2 loop update public.tovra_customers set phone = '0100' || i where id = '%3'; "
            u"end loop; end $$"_s.arg(ownerId)
                .arg(count)
                .arg(id));
        return id;
    };
    const qint64 before
        = sql(database, u"select pg_total_relation_size('public.tovra_history')"_s).toLongLong();
    const QString long_ = editedByOwner(changes);
    const qint64 after
        = sql(database, u"select pg_total_relation_size('public.tovra_history')"_s).toLongLong();
    detail(u"history storage: %1 KiB per 1,000 changes of one column (the table and its indexes)"_s.arg(
        double(after - before) / 1024.0 / (changes / 1000.0), 0, 'f', 1));
    const int few = TovraHistoryView::pageSize + 10;
    const QString short_ = editedByOwner(few);
    sql(database, u"analyze public.tovra_history"_s);

    TovraCloudHome home(*owner.backend, TovraHomeInputs{});
    QWidget window;
    window.resize(1280, 800);
    window.show();
    if (!spinUntil([&] { return !home.follower().loading() && !home.follower().refreshing(); }, 120'000))
        qFatal("the owner's workspace did not load");
    openHistory(home, window, long_); // the first sheet's fonts and styles
    QList<double> longest, shortest;
    for (int run = 0; run < runs; ++run) {
        longest.append(openHistory(home, window, long_));
        shortest.append(openHistory(home, window, short_));
    }
    figure(u"a customer's history of %1 changes, request -> first page shown, vs one of %2 changes"_s
               .arg(changes)
               .arg(few),
        median(longest), median(shortest), u"ms"_s, u"≤ 100 ms"_s,
        u"slowest %1 ms of %2 runs"_s.arg(maximum(longest), 0, 'f', 1).arg(runs));
    return 0;
}

} // namespace TovraBench
