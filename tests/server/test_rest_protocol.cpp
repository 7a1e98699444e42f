// REST, server-function and gateway behaviours that a stand-in could get wrong: filter value
// decoding, insert and RPC bodies, the error codes and their statuses, and the request log.

#include "server_fixture.h"

#include <QDateTime>

using namespace ServerFixture;

// Qt Test runs initTestCase first and calls a _data slot just before the test it feeds, so rows
// can already use _phone and _name. The rows hold what is sent and what is expected, and the slot
// of the same name without _data makes the call and compares. A new case of a known kind therefore
// needs a row and no new code.
class TestRestProtocol : public QObject
{
    Q_OBJECT

private:
    // "+2010" and the clock's milliseconds modulo 100000000, without padding: a remainder of 1234
    // gives "+20101234". The remainder starts again after about 27.8 hours, so the number is fresh
    // for a run but not unique for good.
    QString _phone;
    // Ends with _phone, so an equality filter on the name also finds this run's customer and not
    // one left by an earlier run.
    QString _name;

private slots:
    // A failed check in here makes Qt Test skip the other slots, which could not pass without the
    // customer and the two procedures.
    void initTestCase()
    {
        requireBackend();
        // A customer whose phone starts with '+' and whose name is full of the characters that
        // break hand-made query strings.
        _phone = u"+2010"_s + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
        _name = u"عميل & شركاه, (فرع \"أ\") 'ب' + "_s + _phone;
        const Reply inserted = call("POST", u"/rest/v1/tovra_customers"_s, keyHeaders(token(u"owner"_s)),
            json({ { u"customer_code"_s, QString(u"CU-T"_s + _phone) }, { u"customer_name"_s, _name },
                { u"customer_type"_s, u"external"_s }, { u"phone"_s, _phone } }));
        // The insert answers 201 with an empty body: the new row is not echoed, so later tests
        // find it by phone or name and not by an id.
        QCOMPARE(inserted.status, 201);
        QVERIFY2(inserted.body.isEmpty(), inserted.body.constData());
        // A void procedure of this test only, to see the 204 answer.
        sql(u"create or replace function public.tovra_test_rest_void(p_text text) returns void language sql as 'select'"_s);
        // The RPC rows call with a signed-in account. The grant states the right to execute
        // instead of leaning on the database's default privileges.
        sql(u"grant execute on function public.tovra_test_rest_void(text) to authenticated"_s);
        // And one taking an array, which a JSON array or an array literal gives.
        sql(u"create or replace function public.tovra_test_rest_array(p_ids uuid[]) returns integer language "
            u"sql "
            u"as 'select cardinality(p_ids)'"_s);
        // cardinality gives 0 for an empty array and null for a null one, where array_length would
        // give null for both. That lets the rows of rpcBodies tell the two apart.
        sql(u"grant execute on function public.tovra_test_rest_array(uuid[]) to authenticated"_s);
    }

    // Each row is one filter as it stands in the URL, with the number of customers it must find.
    // Since the phone is this run's own, that number is 1 or 0 whatever else the table holds.
    void filterValues_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        // Percent encoding turns '+' into %2B and '&' into %26. Left bare, the '&' in the name
        // would end the parameter and cut the value short.
        const QString encodedPhone = QString::fromLatin1(QUrl::toPercentEncoding(_phone));
        const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(_name));
        QTest::newRow("plus encoded as %2B matches") << u"phone=eq."_s + encodedPhone << 1;
        QTest::newRow("bare plus is a space and matches nothing") << u"phone=eq."_s + _phone << 0;
        // After eq. the rest of the decoded value is one text. Commas, parentheses and quotes have
        // a meaning inside an in list, not here.
        QTest::newRow("quotes, commas, parentheses and ampersand taken literally")
            << u"customer_name=eq."_s + encodedName << 1;
        // %22 decodes to a quote, and eq. keeps it as part of the value, so the text compared is
        // two characters longer than the stored phone.
        QTest::newRow("a quoted value is a different value")
            << u"phone=eq.%22"_s + encodedPhone + u"%22"_s << 0;
        // Inside in.( ) the quotes delimit an element and are dropped before comparing. The second
        // element, x, shows that the list is split at the comma.
        QTest::newRow("in list with the value quoted")
            << u"phone=in.(%22"_s + encodedPhone + u"%22,x)"_s << 1;
    }
    void filterValues()
    {
        QFETCH(QString, query);
        QFETCH(int, rows);
        // The fixed part ends with '&', so a row's query must begin with a parameter name.
        const Reply reply = call("GET", u"/rest/v1/tovra_customers?select=id,phone,customer_name&"_s + query,
            keyHeaders(token(u"owner"_s)));
        // A filter that finds nothing is still a success: 200 with an empty array, not 404.
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().size(), rows);
        // Comparing the name proves that the row found is the one inserted above, and that Arabic
        // letters and punctuation come back unchanged.
        if (rows == 1)
            QCOMPARE(reply.json()[0][u"customer_name"_s].toString(), _name);
    }

    // The expectations rest on the owner seeing exactly three entities, F-01, F-02 and W-01 in
    // code order. Another entity in the test data would change the counts and ranges here.
    void orderingAndPaging_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstCode");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("descending by code")
            << u"order=code.desc.nullslast"_s << 3 << u"W-01"_s << QByteArray("0-2/*");
        QTest::newRow("ascending by code") << u"order=code.asc"_s << 3 << u"F-01"_s << QByteArray("0-2/*");
        // Content-Range counts from zero and includes both ends: skipping one row and taking one
        // gives 1-1, which is F-02. The star after the slash stands for a total that was not asked
        // for.
        QTest::newRow("limit and offset")
            << u"order=code.asc&offset=1&limit=1"_s << 1 << u"F-02"_s << QByteArray("1-1/*");
        // With no row to number, the range itself becomes a star. The status stays 200, as the
        // shared check below requires.
        QTest::newRow("offset past the end")
            << u"order=code.asc&offset=10&limit=5"_s << 0 << QString() << QByteArray("*/*");
    }
    void orderingAndPaging()
    {
        QFETCH(QString, query);
        QFETCH(int, rows);
        QFETCH(QString, firstCode);
        QFETCH(QByteArray, contentRange);
        const Reply reply = call(
            "GET", u"/rest/v1/tovra_entities?select=id,code&"_s + query, keyHeaders(token(u"owner"_s)));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().size(), rows);
        // An empty page has no first row to look at.
        if (rows > 0)
            QCOMPARE(reply.json()[0][u"code"_s].toString(), firstCode);
        QCOMPARE(reply.headers.value("content-range"), contentRange);
    }

    // The answer is compared byte for byte, so the rows hold raw JSON text, and a change in
    // spacing alone would fail them.
    void rpcBodies_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("void gives 204 and no body")
            << u"tovra_test_rest_void"_s << QByteArray(R"({"p_text":"x"})") << 204 << QByteArray();
        // A false result is a 200 like any other result, so a caller has to read the body to learn
        // the outcome.
        QTest::newRow("scalar json false is a bare value")
            << u"tovra_accept_manufacturing_order"_s
            << QByteArray(
                   R"({"p_order_id":"00000000-0000-4000-8000-000000000000","p_factory_id":"e0000000-0000-4000-8000-000000000001"})")
            << 200 << QByteArray("false");
        QTest::newRow("json array result as stored")
            << u"tovra_meter_work_list"_s
            << QByteArray(
                   R"({"p_project":null,"p_entity":"e0000000-0000-4000-8000-000000000003","p_day":"1999-01-01"})")
            << 200 << QByteArray("[]");
        // The two elements must arrive as a uuid[] for the function to count 2. Passing the JSON
        // text on unchanged would not do, as PostgreSQL writes arrays in braces.
        QTest::newRow("array argument from a JSON array")
            << u"tovra_test_rest_array"_s
            << QByteArray(
                   R"({"p_ids":["e0000000-0000-4000-8000-000000000001","e0000000-0000-4000-8000-000000000002"]})")
            << 200 << QByteArray("2");
        // Here the argument is a JSON string holding PostgreSQL's own array notation, which is
        // cast as it is and gives one element.
        QTest::newRow("array argument from an array literal")
            << u"tovra_test_rest_array"_s
            << QByteArray(R"({"p_ids":"{e0000000-0000-4000-8000-000000000001}"})") << 200 << QByteArray("1");
        QTest::newRow("empty array argument")
            << u"tovra_test_rest_array"_s << QByteArray(R"({"p_ids":[]})") << 200 << QByteArray("0");
        // A null result of a function that returns a value is 200 with the text null. The 204
        // answer belongs to functions declared void.
        QTest::newRow("null array argument")
            << u"tovra_test_rest_array"_s << QByteArray(R"({"p_ids":null})") << 200 << QByteArray("null");
    }
    void rpcBodies()
    {
        QFETCH(QString, function);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        const Reply reply = call("POST", u"/rest/v1/rpc/"_s + function, keyHeaders(token(u"owner"_s)), body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, answer);
        // A 204 carries no body, so a content type would describe nothing.
        if (status == 204)
            QVERIFY(!reply.headers.contains("content-type"));
    }

    // One SQLSTATE can lead to two statuses: 42501 is 401 for an anonymous caller, who could still
    // sign in, and 403 for a signed-in one, whom signing in again would not help.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("account"); // empty: anonymous
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("messagePart");

        QTest::newRow("anonymous read refused: 401")
            << QByteArray("GET") << u"/rest/v1/tovra_customers?select=id"_s << QString() << QByteArray()
            << 401 << u"42501"_s << u"permission denied"_s;
        QTest::newRow("signed-in insert refused by policy: 403")
            << QByteArray("POST") << u"/rest/v1/tovra_customers"_s << u"viewer"_s
            << QByteArray(R"({"customer_code":"CU-X","customer_name":"ممنوع"})") << 403 << u"42501"_s
            << u"row-level security"_s;
        // Argument names are part of the lookup. A known function called with order_id instead of
        // p_order_id counts as not found, and the message lists the names that were sent.
        QTest::newRow("unknown argument names: PGRST202")
            << QByteArray("POST") << u"/rest/v1/rpc/tovra_accept_manufacturing_order"_s << u"owner"_s
            << QByteArray(R"({"order_id":"x"})") << 404 << u"PGRST202"_s
            << u"Could not find the function public.tovra_accept_manufacturing_order(order_id) in the schema cache"_s;
        QTest::newRow("unknown function without arguments: PGRST202")
            << QByteArray("POST") << u"/rest/v1/rpc/no_such_function"_s << u"owner"_s << QByteArray() << 404
            << u"PGRST202"_s << u"public.no_such_function without parameters"_s;
        // An unknown column in a body is reported by the REST layer's own code, while one in
        // select, two rows below, brings PostgreSQL's 42703. Both are 400.
        QTest::newRow("unknown column in the body: PGRST204")
            << QByteArray("POST") << u"/rest/v1/tovra_customers"_s << u"owner"_s
            << QByteArray(R"({"customer_code":"CU-Y","customer_name":"اسم","colour":"red"})") << 400
            << u"PGRST204"_s << u"Could not find the 'colour' column of 'tovra_customers'"_s;
        QTest::newRow("unknown table: PGRST205")
            << QByteArray("GET") << u"/rest/v1/tovra_nothing?select=id"_s << u"owner"_s << QByteArray() << 404
            << u"PGRST205"_s << u"tovra_nothing"_s;
        QTest::newRow("unknown selected column: 42703")
            << QByteArray("GET") << u"/rest/v1/tovra_entities?select=id,colour"_s << u"owner"_s
            << QByteArray() << 400 << u"42703"_s << u"colour"_s;
        // The body stops after the colon. The expected message part is empty, which any text
        // contains, so this row checks the status and the code alone.
        QTest::newRow("malformed JSON body: PGRST102")
            << QByteArray("POST") << u"/rest/v1/tovra_customers"_s << u"owner"_s
            << QByteArray("{\"customer_name\":") << 400 << u"PGRST102"_s << QString();
        // The value decodes to 1' or 1=1 and is taken whole as a uuid, so the cast fails. Were it
        // pasted into the SQL, the error would be another one or there would be none.
        QTest::newRow("bad uuid passes PostgreSQL's 22P02")
            << QByteArray("GET") << u"/rest/v1/tovra_entities?id=eq.1%27%20or%201=1"_s << u"owner"_s
            << QByteArray() << 400 << u"22P02"_s << u"uuid"_s;
        // The order is complete but for its empty lines array, so the table's check refuses it.
        // The message must name the constraint.
        QTest::newRow("check constraint of order lines: 23514")
            << QByteArray("POST") << u"/rest/v1/tovra_manufacturing_orders"_s << u"owner"_s
            << QByteArray(
                   R"({"created_by":"a0000000-0000-4000-8000-000000000001","project_id":"b0000000-0000-4000-8000-000000000001","priority":"normal","lines":[]})")
            << 400 << u"23514"_s << u"tovra_manufacturing_orders_lines_check"_s;
        QTest::newRow("unknown server function: 404 NOT_FOUND")
            << QByteArray("POST") << u"/functions/v1/no-such-function"_s << u"owner"_s << QByteArray("{}")
            << 404 << u"NOT_FOUND"_s << u"Requested function was not found"_s;
        // Being signed out does not change the answer: an unknown function is 404, not 401.
        QTest::newRow("unknown server function, signed out: 404 NOT_FOUND")
            << QByteArray("POST") << u"/functions/v1/no-such-function"_s << QString() << QByteArray("{}")
            << 404 << u"NOT_FOUND"_s << u"Requested function was not found"_s;
    }
    void errors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, account);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, messagePart);
        // token() is called for a named account only. An empty one passes an empty token to
        // keyHeaders, which is how these rows ask anonymously.
        const Reply reply
            = call(method, path, keyHeaders(account.isEmpty() ? QString() : token(account)), body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.code(), code);
        QVERIFY2(reply.json()[u"message"_s].toString().contains(messagePart), reply.body.constData());
    }

    // The rows vary the Authorization header alone. Each JWT signed here differs from an
    // acceptable one in at most one respect, so the code shows which check refused it.
    void tokens_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Expiry times are fixed when the table is built, not when a row runs, so the rows near
        // the limit need room for the time between.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QByteArray secret = TovraTestBackend::settings().value(u"jwt_secret"_s).toString().toUtf8();
        // Falls back to 30 seconds when the settings name no skew. With 30, a token that expired
        // 50 seconds ago is refused and one that expired 5 seconds ago passes.
        const int skew = TovraTestBackend::settings().value(u"jwt_skew"_s).toInt(30);
        auto claims = [](qint64 exp) {
            return QJsonObject{ { u"sub"_s, u"a0000000-0000-4000-8000-000000000001"_s },
                { u"role"_s, u"authenticated"_s }, { u"exp"_s, exp } };
        };
        // The expiry lies ten minutes ahead, which leaves the signature as the one reason to
        // refuse.
        QTest::newRow("forged signature: PGRST301")
            << "Bearer " + signToken(claims(now + 600), "not-the-secret-but-long-enough-for-hs256") << 401
            << u"PGRST301"_s;
        QTest::newRow("not a JWT: PGRST301") << QByteArray("Bearer abc.def") << 401 << u"PGRST301"_s;
        QTest::newRow("expired past the skew: PGRST303")
            << "Bearer " + signToken(claims(now - skew - 20), secret) << 401 << u"PGRST303"_s;
        // Needs a skew clearly above 5 seconds: with 30, the request must arrive within about 25
        // seconds of building the table. The empty code tells the test to check the status alone.
        QTest::newRow("expired within the skew still accepted")
            << "Bearer " + signToken(claims(now - 5), secret) << 200 << QString();
        // The client key is no JWT: it makes the caller anonymous, and anonymous callers read no orders.
        QTest::newRow("client key as bearer is anonymous")
            << "Bearer " + TovraTestBackend::clientKey().toUtf8() << 401 << u"42501"_s;
    }
    void tokens()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The headers are built by hand because keyHeaders takes a token, not a whole
        // Authorization value. The client key stays valid, so a refusal comes from the bearer
        // part.
        const Reply reply = call("GET", u"/rest/v1/tovra_manufacturing_orders?select=id&limit=1"_s,
            { { "apikey", TovraTestBackend::clientKey().toUtf8() }, { "Authorization", authorization } });
        QCOMPARE(reply.status, status);
        if (!code.isEmpty())
            QCOMPARE(reply.code(), code);
    }

    void clientKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << u"No API key found in request"_s;
        QTest::newRow("wrong") << QByteArray("sb_publishable_wrong") << u"Invalid API key"_s;
    }
    void clientKey()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, message);
        // For the missing key no header is sent at all, which is not the same request as one with
        // an empty apikey header.
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!key.isEmpty())
            headers.append(qMakePair(QByteArray("apikey"), key));
        // REST, auth and function paths must refuse with the same status and message, so the key
        // has to be checked alike for the three services.
        for (const QString &path :
            { u"/rest/v1/tovra_entities"_s, u"/auth/v1/user"_s, u"/functions/v1/anything"_s }) {
            const Reply reply = call("GET", path, headers);
            QCOMPARE(reply.status, 401);
            QCOMPARE(reply.json()[u"message"_s].toString(), message);
        }
    }

    // Answers are compressed as the hosted gateway compresses them: gzip when the client asks and
    // the body is at least 1 kB, with Vary; smaller answers, and clients that turn gzip down,
    // get the body as it is. Qt's network layer asks by itself and reads either kind.
    void compressedAnswers_data()
    {
        QTest::addColumn<QByteArray>("acceptEncoding");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("gzipped");
        // This answer must reach 1 kB with the people in the test data. With too few of them the
        // first row would fail although compression works.
        const QString large = u"/rest/v1/tovra_people?select=id,person_code,full_name,short_name"_s;
        // One row with one uuid is 47 bytes, [{"id":"…"}] with 36 characters inside, far below the
        // limit.
        const QString small = u"/rest/v1/tovra_entities?select=id&limit=1"_s;
        QTest::newRow("gzip asked, large") << QByteArray("gzip, deflate") << large << true;
        QTest::newRow("gzip asked, small") << QByteArray("gzip") << small << false;
        // q=0 means not acceptable. The header still contains the word gzip, so a plain search for
        // it would compress wrongly.
        QTest::newRow("gzip turned down") << QByteArray("gzip;q=0, identity") << large << false;
        QTest::newRow("another encoding only") << QByteArray("br") << large << false;
    }
    void compressedAnswers()
    {
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(QString, query);
        QFETCH(bool, gzipped);
        // Set by hand, the header makes Qt hand over the body as it came.
        QList<QPair<QByteArray, QByteArray>> headers = keyHeaders(token(u"owner"_s));
        headers.append({ "Accept-Encoding", acceptEncoding });
        const Reply raw = call("GET", query, headers);
        QCOMPARE(raw.status, 200);
        // A header that is absent reads as an empty value, so the same comparison covers the plain
        // answers.
        QCOMPARE(raw.headers.value("content-encoding"), gzipped ? QByteArray("gzip") : QByteArray());
        // The length must count the bytes sent, which for gzip is the compressed size.
        QCOMPARE(raw.headers.value("content-length").toLongLong(), raw.body.size());
        // 1f 8b are the two bytes a gzip stream starts with. They show that the body matches what
        // the header claims.
        QCOMPARE(raw.body.startsWith("\x1f\x8b"), gzipped);
        if (gzipped)
            QCOMPARE(raw.headers.value("vary"), QByteArray("Accept-Encoding"));
        // Read by Qt as the program reads it: the same rows either way.
        const Reply read = call("GET", query, keyHeaders(token(u"owner"_s)));
        QCOMPARE(read.status, 200);
        QVERIFY(read.json().isArray());
        // A plain answer must be the same bytes in both reads. A compressed one has been unpacked
        // by Qt by now, so it must have grown.
        if (!gzipped)
            QCOMPARE(read.body, raw.body);
        else
            QVERIFY(read.body.size() > raw.body.size());
    }

    // Uses a gateway of its own, since the exact line count would break if requests of other tests
    // landed in the same log.
    void requestLogKeepsTheQueryAsSent()
    {
        TovraTestBackend::PrivateGateway gateway;
        QVERIFY(gateway.start());
        // Holds both %2B and a bare '+'. A log that decoded the query or encoded it again would
        // change one of them.
        const QString query
            = u"select=user_id,role&user_id=eq.a0000000-0000-4000-8000-000000000001&x=%2B1+2"_s;
        call("GET", u"/rest/v1/tovra_access_roles?"_s + query, keyHeaders(token(u"owner"_s)), {},
            gateway.url());
        call("POST", u"/rest/v1/rpc/no_such_function"_s, keyHeaders(token(u"owner"_s)), "{}", gateway.url());
        const QStringList lines = gateway.requestLog();
        QCOMPARE(lines.size(), 2);
        // "x" is no column, so the first request fails with 42703 and the log shows that status.
        QCOMPARE(lines[0], u"GET /rest/v1/tovra_access_roles?"_s + query + u" 400"_s);
        // The line holds method, path and status. The request had a body, {}, and no trace of it
        // may appear.
        QCOMPARE(lines[1], u"POST /rest/v1/rpc/no_such_function 404"_s);
        // After clearing, the log must hold the next request alone, which the comparison with a
        // list of one line checks.
        gateway.clearRequestLog();
        call("GET", u"/rest/v1/tovra_entities?select=id"_s, keyHeaders(token(u"owner"_s)), {}, gateway.url());
        QCOMPARE(gateway.requestLog(), QStringList{ u"GET /rest/v1/tovra_entities?select=id 200"_s });
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRestProtocol)
#include "test_rest_protocol.moc"
