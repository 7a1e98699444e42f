/*
 * Checks how the backend client sends queries, inserts, procedure calls and server function calls,
 * and which exception each kind of failure becomes. Most tests go through a private gateway to the
 * local database, using procedures created at the start. The broken answers come from a fault
 * server that sends prepared bytes or stays silent. Qt Test calls each function once per row of
 * its _data partner. Database rows written here have codes beginning with T and the run's tag,
 * which is how the tests recognise them and the cleanup removes them.
 */
#include "tovra_fault_server.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// Tables, procedures and server functions through the one client, against the local backend,
// and the answers a broken peer can give.
class TestData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void selectWithAwkwardValues_data();
    void selectWithAwkwardValues();
    void selectOrdersAndPages();
    void refusals_data();
    void refusals();
    void rpcResultShapes_data();
    void rpcResultShapes();
    void serverFunctionError();
    void brokenAnswers_data();
    void brokenAnswers();

private:
    std::unique_ptr<TovraTestClient> _owner;
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
    // Ten hexadecimal digits that tell this run's rows from those already in the tables.
    QString _run;
};

// When a check fails here, Qt Test runs none of the test functions, so they may rely on the
// gateway and the signed-in owner being there.
void TestData::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _run = QUuid::createUuid().toString(QUuid::Id128).left(10);
    // Procedures with every result shape, created before the gateway that reads the catalog starts.
    TovraTestAccounts::exec(u"create or replace function public.tovra_test_sum(p_a int, p_b int) returns int "
                            "language sql as 'select p_a + p_b'"_s);
    TovraTestAccounts::exec(u"create or replace function public.tovra_test_text(p_value text) returns text "
                            "language sql as 'select p_value'"_s);
    // The dollar quotes let the body hold single-quoted strings without doubling them.
    TovraTestAccounts::exec(u"create or replace function public.tovra_test_object() returns json "
                            "language sql as $$select json_build_object('a', 1, 'b', 'ب')$$"_s);
    TovraTestAccounts::exec(
        u"create or replace function public.tovra_test_rows() returns table (n int, t text) "
        "language sql as $$select * from (values (1, 'x'), (2, 'y')) v$$"_s);
    TovraTestAccounts::exec(u"create or replace function public.tovra_test_null() returns int "
                            "language sql as 'select null::int'"_s);
    TovraTestAccounts::exec(u"create or replace function public.tovra_test_void() returns void "
                            "language sql as 'select'"_s);
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
    _owner = std::make_unique<TovraTestClient>(_gateway->url());
    _owner->signIn(u"owner"_s);
}

void TestData::cleanupTestCase()
{
    // The bound value is a LIKE pattern that covers the codes of every test here, such as
    // T<run>-1a, T<run>-page-Aa and T<run>-refused. The tag is hexadecimal, so it adds no wildcard
    // of its own.
    TovraTestAccounts::exec(u"delete from public.tovra_customers where customer_code like ?"_s,
        { QVariant(u"T"_s + _run + u"%"_s) });
    // PostgreSQL tells functions apart by their argument types, so these must match the
    // definitions in initTestCase(). A new test procedure needs an entry here too, or it stays in
    // the database.
    for (const QString &function :
        { u"tovra_test_sum(int, int)"_s, u"tovra_test_text(text)"_s, u"tovra_test_object()"_s,
            u"tovra_test_rows()"_s, u"tovra_test_null()"_s, u"tovra_test_void()"_s })
        TovraTestAccounts::exec(u"drop function if exists public."_s + function);
}

// Each value holds characters that mean something in a URL, a PostgREST filter, JSON or SQL. An
// unescaped plus sign in a query string reads as a space, for instance, and an ampersand starts
// another parameter.
void TestData::selectWithAwkwardValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plus sign as in a phone number") << u"+966 50 123 4567"_s;
    QTest::newRow("ampersand and equals") << u"Stone & Sons=1"_s;
    QTest::newRow("comma and parentheses") << u"Marble (Riyadh), Ltd"_s;
    QTest::newRow("double and single quotes") << u"The \"Best\" O'Brien"_s;
    QTest::newRow("percent and hash") << u"100% #1 ?x=y"_s;
    QTest::newRow("Arabic with a time offset") << u"شركة الرخام +03:00"_s;
    QTest::newRow("looks like a list") << u"in.(a,b)"_s;
    QTest::newRow("like wildcards") << u"50%_*"_s;
    // The doubled backslash is C++ escaping; the value holds a single one.
    QTest::newRow("backslash and an operator") << u"eq.x\\y"_s;
    QTest::newRow("statement separator") << u"a;select 1"_s;
}

void TestData::selectWithAwkwardValues()
{
    QFETCH(QString, name);
    // Static because the function is called again for each data row: the ten rows get the codes
    // T<run>-1 to T<run>-10.
    static int row = 0;
    const QString code = u"T"_s + _run + u"-"_s + QString::number(++row);
    // The value goes into two columns so that the query below carries it in two filters at once.
    awaitTask(_owner->backend->insert(u"tovra_customers"_s,
        { { u"customer_code"_s, code }, { u"customer_name"_s, name }, { u"phone"_s, name } }));
    // The filter on the code limits the match to this data row, while the other two must still
    // match the value exactly. A value damaged on the way in or in the filter gives no row or a
    // different name.
    const QJsonArray rows = awaitTask(
        _owner->backend->select(TovraSelect{ u"tovra_customers"_s, u"customer_code,customer_name,phone"_s }
                                    .eq(u"customer_name"_s, name)
                                    .eq(u"phone"_s, name)
                                    .eq(u"customer_code"_s, code)));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0)[u"customer_code"_s].toString(), code);
    QCOMPARE(rows.at(0)[u"customer_name"_s].toString(), name);

    // The value alone, beside a near miss a loose match (a wildcard, a prefix) would also find.
    const QString unique = name + u" "_s + _run + QString::number(row);
    // For the eighth value the name is "50%_* <run>8" and its neighbour ends in "8x". A filter
    // taken as a pattern or prefix would return both rows, so a single row with the code ending in
    // "a" proves an exact comparison.
    awaitTask(_owner->backend->insert(u"tovra_customers"_s,
        { { u"customer_code"_s, QString(code + u"a"_s) }, { u"customer_name"_s, unique } }));
    awaitTask(_owner->backend->insert(u"tovra_customers"_s,
        { { u"customer_code"_s, QString(code + u"b"_s) },
            { u"customer_name"_s, QString(unique + u"x"_s) } }));
    const QJsonArray alone = awaitTask(_owner->backend->select(
        TovraSelect{ u"tovra_customers"_s, u"customer_code"_s }.eq(u"customer_name"_s, unique)));
    QCOMPARE(alone.size(), 1);
    QCOMPARE(alone.at(0)[u"customer_code"_s].toString(), code + u"a"_s);
}

void TestData::selectOrdersAndPages()
{
    const QString prefix = u"T"_s + _run + u"-page-"_s;
    // Inserted in an order that is neither ascending nor descending, so a query that lost its
    // ordering cannot pass by luck. Only Cc has a null address; the other three share the prefix
    // as theirs.
    for (const QString &name : { u"Bb"_s, u"Dd"_s, u"Aa"_s, u"Cc"_s })
        awaitTask(_owner->backend->insert(u"tovra_customers"_s,
            QJsonObject{ { u"customer_code"_s, QString(prefix + name) }, { u"customer_name"_s, name },
                { u"customer_type"_s, u"internal"_s },
                { u"address"_s, name == u"Cc"_s ? QJsonValue(QJsonValue::Null) : QJsonValue(prefix) } }));
    // Keeps only this run's rows, as the table may hold other internal customers. The query must
    // select customer_code and customer_name. This filter works after the server has paged, so a
    // query with a range has to exclude foreign rows itself.
    auto page = [&](TovraSelect query) {
        QStringList names;
        const QJsonArray rows = awaitTask(_owner->backend->select(query));
        for (const QJsonValue &row : rows) {
            if (row[u"customer_code"_s].toString().startsWith(prefix))
                names.append(row[u"customer_name"_s].toString());
        }
        return names;
    };
    // Ascending unless asked otherwise, as supabase-js orders.
    TovraSelect all{ u"tovra_customers"_s, u"customer_code,customer_name"_s };
    // These calls change `all` in place, so the copies made from it below start with the same
    // filter and order.
    all.eq(u"customer_type"_s, u"internal"_s).order(u"customer_name"_s);
    QCOMPARE(page(all), (QStringList{ u"Aa"_s, u"Bb"_s, u"Cc"_s, u"Dd"_s }));

    TovraSelect descending = all;
    // The copy brings the ascending order along; it is removed so that the descending one stands
    // alone.
    descending.orders.clear();
    descending.order(u"customer_name"_s, TovraOrder::Descending);
    QCOMPARE(page(descending), (QStringList{ u"Dd"_s, u"Cc"_s, u"Bb"_s, u"Aa"_s }));

    // Nulls last, then by name: the row without an address comes after the three with one.
    TovraSelect byAddress = all;
    byAddress.orders = { { u"address"_s, true, false }, { u"customer_name"_s, true, false } };
    QStringList mine = page(byAddress);
    QCOMPARE(mine.last(), u"Cc"_s);
    // Only the third member of the address order differs from the query above, and it moves Cc
    // from last to first. PostgreSQL puts nulls last in an ascending order by default, so this is
    // the half that shows the flag reaches the server.
    byAddress.orders = { { u"address"_s, true, true }, { u"customer_name"_s, true, false } };
    QCOMPARE(page(byAddress).first(), u"Cc"_s);

    TovraSelect paged{ u"tovra_customers"_s, u"customer_code,customer_name"_s };
    // The address filter leaves Dd, Bb and Aa, since a null never equals a value. Positions count
    // from 0 and both ends are included, so 1 to 2 gives Bb and Aa.
    paged.eq(u"address"_s, prefix).order(u"customer_name"_s, TovraOrder::Descending).range(1, 2);
    QCOMPARE(page(paged), (QStringList{ u"Bb"_s, u"Aa"_s }));
    // Position 3 is just past the three rows: a page beyond the end must be an empty list, not an
    // error.
    paged.range(3, 5);
    QCOMPARE(page(paged), QStringList());
}

// Codes beginning with PGRST come from PostgREST itself, the five-character ones from PostgreSQL.
// An unknown column therefore has two codes: PostgREST refuses it in an insert, while in a select
// the database does.
void TestData::refusals_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    QTest::newRow("viewer inserts a customer") << u"viewer"_s << u"insert-customer"_s << u"42501"_s << 403;
    // The same database code as for the viewer; only the HTTP status tells a missing sign-in (401)
    // from a missing right (403).
    QTest::newRow("signed out inserts a customer") << u""_s << u"insert-customer"_s << u"42501"_s << 401;
    QTest::newRow("unknown column in an insert")
        << u"owner"_s << u"insert-unknown-column"_s << u"PGRST204"_s << 400;
    QTest::newRow("unknown column in a select")
        << u"owner"_s << u"select-unknown-column"_s << u"42703"_s << 400;
    QTest::newRow("unknown table") << u"owner"_s << u"select-unknown-table"_s << u"PGRST205"_s << 404;
    QTest::newRow("unknown procedure") << u"owner"_s << u"rpc-unknown"_s << u"PGRST202"_s << 404;
    // Procedures are looked up by name together with parameter names, so p_a with p_c is as
    // unknown as a wrong procedure name.
    QTest::newRow("known procedure, wrong parameter name")
        << u"owner"_s << u"rpc-wrong-parameter"_s << u"PGRST202"_s << 404;
    QTest::newRow("check constraint") << u"owner"_s << u"insert-short-name"_s << u"23514"_s << 400;
}

void TestData::refusals()
{
    QFETCH(QString, account);
    QFETCH(QString, operation);
    // A new client for each row, so that no session carries over; with an empty account it stays
    // signed out.
    TovraTestClient client(_gateway->url());
    if (!account.isEmpty())
        client.signIn(account);
    TovraBackend &backend = *client.backend;
    // The rows can share one code because every insert is expected to fail. Should one succeed,
    // the cleanup pattern still matches it.
    const QString code = u"T"_s + _run + u"-refused"_s;
    try {
        if (operation == u"insert-customer"_s)
            awaitTask(backend.insert(
                u"tovra_customers"_s, { { u"customer_code"_s, code }, { u"customer_name"_s, u"ممنوع"_s } }));
        else if (operation == u"insert-unknown-column"_s)
            awaitTask(backend.insert(
                u"tovra_customers"_s, { { u"customer_code"_s, code }, { u"colour"_s, u"red"_s } }));
        else if (operation == u"select-unknown-column"_s)
            awaitTask(backend.select(TovraSelect{ u"tovra_customers"_s, u"id,colour"_s }));
        else if (operation == u"select-unknown-table"_s)
            awaitTask(backend.select(TovraSelect{ u"tovra_nothing"_s, u"id"_s }));
        else if (operation == u"rpc-unknown"_s)
            awaitTask(backend.rpc(u"tovra_no_such_procedure"_s, { { u"p_x"_s, 1 } }));
        else if (operation == u"rpc-wrong-parameter"_s)
            awaitTask(backend.rpc(u"tovra_test_sum"_s, { { u"p_a"_s, 1 }, { u"p_c"_s, 2 } }));
        else if (operation == u"insert-short-name"_s)
            awaitTask(backend.insert(
                u"tovra_customers"_s, { { u"customer_code"_s, code }, { u"customer_name"_s, u"x"_s } }));
        // Reached when the call raised nothing, and also when an operation name in the data
        // matches none of the branches. Errors other than DatabaseError are not caught here, so
        // they fail the test as well.
        QFAIL("the backend accepted what it must refuse");
    } catch (const DatabaseError &error) {
        QTEST(error.code(), "code");
        QTEST(error.status(), "status");
        QVERIFY(!error.message().isEmpty());
        // The message must name the procedure with the parameters that were sent, which is what
        // tells a misspelt parameter from a missing procedure.
        if (operation == u"rpc-unknown"_s)
            QVERIFY2(
                error.message().contains(u"tovra_no_such_procedure(p_x)"_s), qPrintable(error.message()));
    }
}

void TestData::rpcResultShapes_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QJsonValue>("expected");
    QTest::newRow("scalar") << u"tovra_test_sum"_s << QJsonObject{ { u"p_a"_s, 2 }, { u"p_b"_s, 40 } }
                            << QJsonValue(42);
    QTest::newRow("text with awkward characters")
        << u"tovra_test_text"_s << QJsonObject{ { u"p_value"_s, u"+a&b,(c)\"d\""_s } }
        << QJsonValue(u"+a&b,(c)\"d\""_s);
    QTest::newRow("object") << u"tovra_test_object"_s << QJsonObject()
                            << QJsonValue(QJsonObject{ { u"a"_s, 1 }, { u"b"_s, u"ب"_s } });
    QTest::newRow("rows") << u"tovra_test_rows"_s << QJsonObject()
                          << QJsonValue(QJsonArray{ QJsonObject{ { u"n"_s, 1 }, { u"t"_s, u"x"_s } },
                                 QJsonObject{ { u"n"_s, 2 }, { u"t"_s, u"y"_s } } });
    // A null scalar and a void procedure both reach the caller as JSON null; the test tells them
    // apart by the status in the gateway's log.
    QTest::newRow("null scalar") << u"tovra_test_null"_s << QJsonObject() << QJsonValue(QJsonValue::Null);
    QTest::newRow("void") << u"tovra_test_void"_s << QJsonObject() << QJsonValue(QJsonValue::Null);
}

void TestData::rpcResultShapes()
{
    QFETCH(QString, function);
    QFETCH(QJsonObject, parameters);
    QFETCH(QJsonValue, expected);
    // Emptied first so that the last entry read below belongs to this call.
    _gateway->clearRequestLog();
    const QJsonValue result = awaitTask(_owner->backend->rpc(function, parameters));
    QCOMPARE(result, expected);
    // A void procedure answers 204 without a body, so this shows that an empty body becomes null
    // instead of a format error.
    if (function == u"tovra_test_void"_s)
        QVERIFY(_gateway->requestLog().last().endsWith(u" 204"_s));
}

void TestData::serverFunctionError()
{
    try {
        awaitTask(_owner->backend->invoke(u"tovra-no-such-function"_s, QJsonObject{ { u"x"_s, 1 } }));
        QFAIL("an unknown server function answered");
    } catch (const FunctionError &error) {
        QCOMPARE(error.status(), 404);
        // toObject() gives an empty object when the details are anything else, so a lost error
        // body fails this comparison.
        QCOMPARE(error.details().toObject().value(u"code"_s).toString(), u"NOT_FOUND"_s);
    }
}

void TestData::brokenAnswers_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("raw"); // empty: the peer never answers
    QTest::addColumn<QString>("failure");
    const QByteArray html
        = TovraFaultServer::response(200, "text/html", "<html><body>Proxy login</body></html>");
    // The header announces 400 bytes but only 7 follow. This has to count as a failed transfer,
    // not as bad JSON, even though the part received cannot be parsed either.
    const QByteArray cut
        = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n[{\"id\":";
    QTest::newRow("select: HTML page with 200") << u"select"_s << html << u"format"_s;
    // Valid JSON can still be a format error: a select promises a list of rows.
    QTest::newRow("select: an object instead of a list")
        << u"select"_s << TovraFaultServer::response(200, "application/json", R"({"id":1})") << u"format"_s;
    QTest::newRow("select: body cut off") << u"select"_s << cut << u"transport"_s;
    QTest::newRow("select: never answers") << u"select"_s << QByteArray() << u"transport"_s;
    // There is no JSON error body to take a code from, so the HTTP status is expected in its
    // place.
    QTest::newRow("select: 502 HTML page")
        << u"select"_s << TovraFaultServer::response(502, "text/html", "<h1>Bad gateway</h1>")
        << u"database 502"_s;
    QTest::newRow("rpc: not JSON") << u"rpc"_s << TovraFaultServer::response(200, "application/json", "tru")
                                   << u"format"_s;
    QTest::newRow("rpc: cut off") << u"rpc"_s << cut << u"transport"_s;
    QTest::newRow("sign-in: HTML page") << u"signin"_s << html << u"auth"_s;
    // Sign-in and server functions report silence through their own error types with status 0,
    // whereas a select raises a TransportError.
    QTest::newRow("sign-in: never answers") << u"signin"_s << QByteArray() << u"auth no answer"_s;
    QTest::newRow("function: text error")
        << u"function"_s << TovraFaultServer::response(500, "text/plain", "boom") << u"function 500"_s;
    QTest::newRow("function: never answers") << u"function"_s << QByteArray() << u"function 0"_s;
}

void TestData::brokenAnswers()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, raw);
    QFETCH(QString, failure);
    TovraFaultServer peer;
    if (raw.isEmpty())
        peer.setSilent();
    else
        peer.setAnswer(raw);
    TovraBackendOptions options;
    // Keeps the rows with a silent peer short: each one lasts until this timeout ends the request.
    options.requestTimeout = std::chrono::milliseconds(1500);
    TovraTestClient client(peer.url(), options);
    QString caught;
    try {
        if (operation == u"select"_s)
            awaitTask(client.backend->select(TovraSelect{ u"tovra_entities"_s, u"id"_s }));
        else if (operation == u"rpc"_s)
            awaitTask(client.backend->rpc(u"tovra_test_sum"_s));
        else if (operation == u"signin"_s)
            awaitTask(client.backend->signInWithPassword(u"a@b.c"_s, u"x"_s));
        else
            awaitTask(client.backend->invoke(u"tovra-any"_s));
        // No data row expects this word, so a call that wrongly succeeds shows up in the
        // comparison below as "success" against the expected failure.
        caught = u"success"_s;
    } catch (const FormatError &) {
        caught = u"format"_s;
    } catch (const TransportError &) {
        caught = u"transport"_s;
    } catch (const DatabaseError &error) {
        caught = u"database "_s + error.code();
    } catch (const AuthError &error) {
        caught = error.status() == 0 ? u"auth no answer"_s : u"auth"_s;
        // Neither an HTML page nor silence carries an error code, so the client must leave it
        // empty and not make one up.
        QVERIFY(error.code().isEmpty());
    } catch (const FunctionError &error) {
        caught = u"function "_s + QString::number(error.status());
    }
    QCOMPARE(caught, failure);
    // Matters most for the sign-in row answered with status 200: a good status with an unusable
    // body must not leave a session behind.
    QVERIFY(!client.backend->currentSession());
}

// Runs with a core application only, so no display is needed while the awaited requests still have
// an event loop.
QTEST_GUILESS_MAIN(TestData)
#include "test_data.moc"
