// The access rules per role, on real rows, and the acceptance race of one order.

#include "server_fixture.h"

using namespace ServerFixture;

// Each check goes through the gateway as one of the demo accounts, and sql() then prepares or
// confirms rows behind it. Tests that accept an order insert one of their own first, because an
// acceptance is lasting and would spoil a shared row. Rows added here are not removed, so expected
// counts must hold whatever the other tests have inserted.
class TestAccessAndOrders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireBackend(); }

    // How many rows each account reads; -1 means "more than zero".
    void reads_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        // The worker's own person, used by two rows below with different pages.
        const QString ledgerOfWorker
            = u"tovra_person_ledger?select=id&person_id=eq.d0000000-0000-4000-8000-000000000001"_s;
        QTest::newRow("owner reads customers") << u"owner"_s << u"tovra_customers?select=id"_s << -1;
        QTest::newRow("accounts manager reads people") << u"accounts"_s << u"tovra_people?select=id"_s << -1;
        // A table the role may not see answers 200 with an empty list, not an error, so the
        // expected value is 0 rows.
        QTest::newRow("factory supervisor reads no customers")
            << u"factory"_s << u"tovra_customers?select=id"_s << 0;
        QTest::newRow("factory supervisor reads no projects")
            << u"factory"_s << u"tovra_projects?select=id"_s << 0;
        // Other tests add orders, so no fixed number would hold; the row asks only for more than
        // zero.
        QTest::newRow("factory supervisor reads every order")
            << u"factory"_s << u"tovra_manufacturing_orders?select=id&created_at=lt.2100-01-01"_s << -1;
        QTest::newRow("project supervisor reads its two projects")
            << u"projects"_s << u"tovra_projects?select=id"_s << 2;
        // The filter names a project outside the supervisor's scope. Its orders are left out
        // silently, as if there were none.
        QTest::newRow("project supervisor reads no order of another project")
            << u"projects"_s << u"tovra_manufacturing_orders?select=id&project_id=eq."_s + projectThree << 0;
        // Naming the four codes keeps the count at 4 whatever projects the insert tests add.
        QTest::newRow("viewer reads all projects")
            << u"viewer"_s << u"tovra_projects?select=id&code=in.(PRJ-0001,PRJ-0002,PRJ-0003,PRJ-0004)"_s
            << 4;
        // This row and the next belong together: a full page of 1000 shows that there are at least
        // 1000 entries, and the empty page at offset 1000 shows that there is no further one.
        QTest::newRow("worker reads its own ledger")
            << u"worker"_s << ledgerOfWorker + u"&limit=1000"_s << 1000;
        QTest::newRow("worker ledger page after the last")
            << u"worker"_s << ledgerOfWorker + u"&offset=1000&limit=500"_s << 0;
        QTest::newRow("worker reads nobody else's ledger")
            << u"worker"_s
            << u"tovra_person_ledger?select=id&person_id=eq.d0000000-0000-4000-8000-000000000013"_s << 0;
        QTest::newRow("worker reads only its own person") << u"worker"_s << u"tovra_people?select=id"_s << 1;
        QTest::newRow("worker reads the locations") << u"worker"_s << u"tovra_entities?select=id"_s << 3;
        QTest::newRow("account without a role reads no locations")
            << u"norole"_s << u"tovra_entities?select=id"_s << 0;
        // This account would read customers by its role; the inactive link takes that away, and
        // the locations below with it.
        QTest::newRow("inactive link blocks the accounts manager role")
            << u"disabled"_s << u"tovra_customers?select=id"_s << 0;
        QTest::newRow("inactive link blocks the locations")
            << u"disabled"_s << u"tovra_entities?select=id"_s << 0;
        // The link itself stays readable, so the account can still find out that it is inactive.
        QTest::newRow("disabled account still reads its own link")
            << u"disabled"_s << u"tovra_user_links?select=is_active"_s << 1;
        QTest::newRow("an account reads only its own roles")
            << u"viewer"_s << u"tovra_access_roles?select=role"_s << 1;
        // The last page: 1234 entries less the 1000 skipped leave 234, below the limit of 500.
        // Sorting by id after the time gives entries of the same moment a fixed order, without
        // which pages could overlap.
        QTest::newRow("ledger account pages over 1234 entries")
            << u"ledger"_s
            << u"tovra_person_ledger?select=id&order=occurred_at.desc.nullslast,id.desc.nullslast&offset=1000&limit=500"_s
            << 234;
    }
    void reads()
    {
        QFETCH(QString, account);
        QFETCH(QString, query);
        QFETCH(int, rows);
        const Reply reply = call("GET", u"/rest/v1/"_s + query, keyHeaders(token(account)));
        // Holds for the rows expecting nothing as well: an error answer must not pass for an empty
        // list.
        QCOMPARE(reply.status, 200);
        const int count = int(reply.json().toArray().size());
        // A negative count stands for "at least one"; any other value must match exactly.
        if (rows < 0)
            QVERIFY2(count > 0, reply.body.constData());
        else
            QCOMPARE(count, rows);
    }

    // The projects of the orders an account reads, named by their own procedure: every one
    // of them for the accounts that read every order (a factory supervisor among them, who reads
    // no project otherwise), those of its scope for a project supervisor, none for the rest; and
    // of each only its id, name and address.
    void orderProjects_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("expected"); // the ids, as SQL

        // The distinct ids, sorted as text and joined by commas. string_agg gives null over no
        // rows, and coalesce turns that into the empty text that an empty answer also produces.
        const QString everyOne = u"select coalesce(string_agg(distinct project_id::text, ',' order by "
                                 "project_id::text), '') from public.tovra_manufacturing_orders"_s;
        const QString none = u"select ''"_s;
        QTest::newRow("owner") << u"owner"_s << everyOne;
        QTest::newRow("factory supervisor") << u"factory"_s << everyOne;
        QTest::newRow("viewer") << u"viewer"_s << everyOne;
        // The text ends after its from clause, so a where clause can be appended. The scope is
        // read from the access table itself rather than written out as ids.
        QTest::newRow("project supervisor: its scope") << u"projects"_s
                                                       << everyOne
                + u" where project_id in (select project_id from public.tovra_project_user_access "
                  "where user_id = 'a0000000-0000-4000-8000-000000000004')"_s;
        QTest::newRow("worker") << u"worker"_s << none;
        QTest::newRow("no role") << u"norole"_s << none;
        QTest::newRow("inactive link") << u"disabled"_s << none;
    }
    void orderProjects()
    {
        QFETCH(QString, account);
        QFETCH(QString, expected);
        const Reply reply = call("GET", u"/rest/v1/rpc/tovra_order_projects"_s, keyHeaders(token(account)));
        QCOMPARE(reply.status, 200);
        QStringList ids;
        for (const QJsonValue &row : reply.json().toArray()) {
            // QJsonObject gives its keys sorted, so the expected names are in alphabetical order.
            // An additional column fails here just as a missing one does.
            QCOMPARE(row.toObject().keys(), (QStringList{ u"address"_s, u"id"_s, u"name"_s }));
            ids.append(row[u"id"_s].toString());
        }
        // The SQL runs only now, so it counts orders that earlier tests added. Comparing joined
        // texts also requires the procedure to give each project once and in the order of its id
        // as text.
        QCOMPARE(ids.join(u','), sql(expected).toString());
    }

    void inserts_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The marker is filled with a fresh UUID, so the customer code differs on each run.
        const QByteArray customer
            = R"({"customer_code":"CU-T%1","customer_name":"عميل اختبار","customer_type":"internal","phone":null})";
        const QByteArray project
            = R"({"name":"مشروع اختبار","address":"","customer_id":null,"created_by":"%1"})";
        // %1 is the creator, %2 the order's id and %3 its project, the order in which fill() takes
        // them.
        const QByteArray order
            = "{\"id\":\"%2\",\"created_by\":\"%1\",\"project_id\":\"%3\",\"priority\":\"urgent\","
              "\"lines\":[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":120.0,\"width_cm\":60.0,"
              "\"qty\":3}]}";
        const QString owner = u"a0000000-0000-4000-8000-000000000001"_s;
        const QString accounts = u"a0000000-0000-4000-8000-000000000002"_s;
        const QString supervisor = u"a0000000-0000-4000-8000-000000000004"_s;
        // The first arg() replaces %1. When `b` is given, the two-argument form fills %2 and %3 in
        // a single pass, so text put in for one is not searched for the other. A template with
        // just two markers leaves `c` unused.
        auto fill = [](QByteArray text, const QString &a, const QString &b = {}, const QString &c = {}) {
            QString filled = QString::fromUtf8(text).arg(a);
            if (!b.isEmpty())
                filled = filled.arg(b, c);
            return filled.toUtf8();
        };
        // A new id for each row, in the form without braces that the JSON bodies carry.
        auto id = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
        QTest::newRow("accounts manager adds a customer")
            << u"accounts"_s << u"tovra_customers"_s << fill(customer, id()) << 201;
        QTest::newRow("project supervisor may not add a customer")
            << u"projects"_s << u"tovra_customers"_s << fill(customer, id()) << 403;
        // The same request as the accepted one above; only the account's inactive link differs.
        QTest::newRow("disabled accounts manager may not add a customer")
            << u"disabled"_s << u"tovra_customers"_s << fill(customer, id()) << 403;
        QTest::newRow("accounts manager adds a project in its own name")
            << u"accounts"_s << u"tovra_projects"_s << fill(project, accounts) << 201;
        // The role may add projects, so what is refused here is the creator: created_by has to be
        // the account that sends the row.
        QTest::newRow("project in another account's name is refused")
            << u"accounts"_s << u"tovra_projects"_s << fill(project, owner) << 403;
        // The viewer gives its own id as creator, so the refusal comes from its role and not from
        // a borrowed name.
        QTest::newRow("viewer may not add a project")
            << u"viewer"_s << u"tovra_projects"_s << fill(project, u"a0000000-0000-4000-8000-000000000006"_s)
            << 403;
        QTest::newRow("project supervisor orders for its project")
            << u"projects"_s << u"tovra_manufacturing_orders"_s << fill(order, supervisor, id(), projectOne)
            << 201;
        // Differs from the accepted row above only in the project, and the next row only in the
        // creator, so each refusal points to one rule.
        QTest::newRow("project supervisor may not order for another project")
            << u"projects"_s << u"tovra_manufacturing_orders"_s << fill(order, supervisor, id(), projectThree)
            << 403;
        QTest::newRow("an order in another account's name is refused")
            << u"projects"_s << u"tovra_manufacturing_orders"_s << fill(order, owner, id(), projectOne)
            << 403;
        // Again the account's own id and a project that accepts orders from others: only the role
        // stands in the way.
        QTest::newRow("factory supervisor may not order")
            << u"factory"_s << u"tovra_manufacturing_orders"_s
            << fill(order, u"a0000000-0000-4000-8000-000000000003"_s, id(), projectOne) << 403;
        // The same project that was refused to the project supervisor.
        QTest::newRow("owner orders for any project")
            << u"owner"_s << u"tovra_manufacturing_orders"_s << fill(order, owner, id(), projectThree) << 201;
        // Here %1 is the project's id and %2 its creator, unlike the shared project template,
        // where %1 is the creator.
        QTest::newRow("a project may carry its client's id")
            << u"accounts"_s << u"tovra_projects"_s
            << fill(R"({"id":"%1","name":"مشروع اختبار","address":"","customer_id":null,"created_by":"%2"})",
                   id(), accounts)
            << 201;
    }

    // The server holds order lines to the dialog's bounds; a line out of them is refused
    // whoever sends it.
    void orderLineBounds_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("status");
        // Both limits belong to the allowed range: 0.1 and 10000 pass, while 0.09 and 10000.5
        // below fail.
        QTest::newRow("the smallest sides") << QByteArray(R"("length_cm":0.1,"width_cm":0.1,"qty":1)") << 201;
        QTest::newRow("the largest sides")
            << QByteArray(R"("length_cm":10000,"width_cm":10000.0,"qty":9007199254740991)") << 201;
        QTest::newRow("a side below 0.1 cm")
            << QByteArray(R"("length_cm":0.09,"width_cm":10.0,"qty":1)") << 400;
        QTest::newRow("a side beyond 10000 cm")
            << QByteArray(R"("length_cm":10.0,"width_cm":10000.5,"qty":1)") << 400;
        QTest::newRow("a negative side") << QByteArray(R"("length_cm":-10.0,"width_cm":10.0,"qty":1)") << 400;
        QTest::newRow("no pieces") << QByteArray(R"("length_cm":10.0,"width_cm":10.0,"qty":0)") << 400;
        // The value counts and not its spelling: 1.5 is refused, while 2.0 in the next row passes
        // as a whole number.
        QTest::newRow("half a piece") << QByteArray(R"("length_cm":10.0,"width_cm":10.0,"qty":1.5)") << 400;
        QTest::newRow("a whole quantity written as a real")
            << QByteArray(R"("length_cm":10.0,"width_cm":10.0,"qty":2.0)") << 201;
        // Refused for its type: as a number, 10 would be well within the bounds.
        QTest::newRow("a side given as text")
            << QByteArray(R"("length_cm":"10","width_cm":10.0,"qty":1)") << 400;
    }
    void orderLineBounds()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, status);
        // Put together as text so that the line arrives exactly as spelled in the row. Built as a
        // QJsonObject, 2.0 would go out as 2 and the case would be lost.
        const QByteArray body = "{\"id\":\"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()
            + "\",\"created_by\":\"a0000000-0000-4000-8000-000000000001\",\"project_id\":\""
            + projectOne.toUtf8()
            + "\",\"priority\":\"normal\",\"lines\":[{\"stone\":\"رخام\",\"finish\":\"لامع\"," + line + "}]}";
        // The owner may order for any project, so a refusal here can only concern the line.
        const Reply reply
            = call("POST", u"/rest/v1/tovra_manufacturing_orders"_s, keyHeaders(token(u"owner"_s)), body);
        QVERIFY2(reply.status == status, reply.body.constData());
        // 23514 is PostgreSQL's code for a check violation. It tells a line out of bounds from
        // another kind of bad request that would also answer 400.
        if (status != 201)
            QCOMPARE(reply.code(), u"23514"_s);
    }

    // An order stored before the bounds held can still be accepted: they are checked only
    // when lines are written.
    void acceptingAnOrderFromBeforeTheBounds()
    {
        // Stored with valid sides first, because the bounds apply to this insert too; the side is
        // pushed out of range afterwards.
        const QString order = sql(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) values "
            u"(cast(? as uuid), 'a0000000-0000-4000-8000-000000000001', "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10.0,\"width_cm\":10.0,\"qty\":1}]') returning id::text"_s,
            { projectOne })
                                  .toString();
        // With the trigger off, the update can set the first line's length to 20000, twice the
        // limit, and so imitate an old row.
        sql(u"alter table public.tovra_manufacturing_orders disable trigger tovra_order_lines_within_bounds"_s);
        sql(u"update public.tovra_manufacturing_orders set lines = jsonb_set(lines, '{0,length_cm}', '20000.0') where id = cast(? as uuid)"_s,
            { order });
        // Must come before the acceptance: with the trigger still off, the call would succeed
        // without showing anything, and later tests would write lines unchecked.
        sql(u"alter table public.tovra_manufacturing_orders enable trigger tovra_order_lines_within_bounds"_s);
        const Reply reply = call("POST", u"/rest/v1/rpc/tovra_accept_manufacturing_order"_s,
            keyHeaders(token(u"factory"_s)),
            json({ { u"p_order_id"_s, order }, { u"p_factory_id"_s, factoryOne } }));
        QVERIFY2(reply.status == 200 && reply.body == "true", reply.body.constData());
    }
    void inserts()
    {
        QFETCH(QString, account);
        QFETCH(QString, table);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // The token belongs to the row's account, while created_by comes from the body, so the two
        // can disagree on purpose.
        const Reply reply = call("POST", u"/rest/v1/"_s + table, keyHeaders(token(account)), body);
        QVERIFY2(reply.status == status, reply.body.constData());
        // A successful insert returns no row, so the body must be empty. Any other expected status
        // is taken for an access refusal, with PostgreSQL's code 42501 for insufficient privilege;
        // a row expecting a different error would need its own branch.
        if (status == 201)
            QVERIFY(reply.body.isEmpty());
        else
            QCOMPARE(reply.code(), u"42501"_s);
    }

    void orderKeepsItsLinesExactly()
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // 120.5 is only a placeholder, since Qt would write 120.0 as 120. A value with a fraction
        // is sure to appear in the text in a form that can be replaced.
        const QJsonObject line{ { u"stone"_s, u"جرانيت"_s }, { u"finish"_s, u"غشيم"_s },
            { u"length_cm"_s, 120.5 }, { u"width_cm"_s, 60.5 }, { u"qty"_s, 2 } };
        // 120.0 must come back as written, so that text goes out by hand.
        QByteArray body = json({ { u"id"_s, id },
            { u"created_by"_s, u"a0000000-0000-4000-8000-000000000004"_s }, { u"project_id"_s, projectOne },
            { u"priority"_s, u"normal"_s }, { u"lines"_s, QJsonArray{ line } } });
        // Turns "length_cm":120.5 into "length_cm":120.0. Nothing else in the body matches: the
        // ids hold no dots, and the width is 60.5.
        body.replace("120.5", "120.0");
        QCOMPARE(
            call("POST", u"/rest/v1/tovra_manufacturing_orders"_s, keyHeaders(token(u"projects"_s)), body)
                .status,
            201);
        // Read back through the gateway by the account that placed the order, which therefore also
        // has to be allowed to see it.
        const Reply row = call("GET",
            u"/rest/v1/tovra_manufacturing_orders?select=id,lines,status,factory_entity_id,order_no&id=eq."_s
                + id + u"&created_by=eq.a0000000-0000-4000-8000-000000000004&limit=1"_s,
            keyHeaders(token(u"projects"_s)));
        QCOMPARE(row.status, 200);
        // Searched in the raw text, because after parsing 120 and 120.0 are the same number. Both
        // spellings are allowed since a space after the colon does not matter.
        QVERIFY2(row.body.contains(R"("length_cm": 120.0)") || row.body.contains(R"("length_cm":120.0)"),
            row.body.constData());
        QCOMPARE(row.json()[0][u"status"_s].toString(), u"pending"_s);
        // isNull() is false for a missing field, so this requires the column to be in the answer
        // and to hold null.
        QVERIFY(row.json()[0][u"factory_entity_id"_s].isNull());
        QVERIFY(row.json()[0][u"order_no"_s].toInteger() > 0);
    }

    // Many accepts of one order at once, through three gateways: exactly one wins.
    void acceptanceRace()
    {
        // Inserted directly, so the order is pending and nobody has asked for it when the calls
        // start.
        const QString order = sql(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) values "
            u"(cast(? as uuid), 'a0000000-0000-4000-8000-000000000001', "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10.0,\"width_cm\":10.0,\"qty\":1}]') returning id::text"_s,
            { projectOne })
                                  .toString();
        TovraTestBackend::PrivateGateway second;
        TovraTestBackend::PrivateGateway third;
        // Both must have started before their URLs are collected below.
        QVERIFY(second.start());
        QVERIFY(third.start());
        const QList<QUrl> gateways{ TovraTestBackend::url(), second.url(), third.url() };
        QList<QNetworkReply *> replies;
        // Even calls come from the owner and odd ones from the factory supervisor. Calls 0, 4, 8,
        // 12, 16 and 20 ask for the second factory, the other 18 for the first. Taken modulo 3,
        // those six fall on gateways 0, 1, 2, 0, 1, 2, so each gateway carries requests for both
        // factories.
        for (int i = 0; i < 24; ++i) {
            const bool owner = i % 2 == 0;
            // Only the owner asks for the second factory; the supervisor would get 403 there, and
            // the loop below expects 200 throughout.
            const QString factory = owner && i % 4 == 0 ? factoryTwo : factoryOne;
            // Started without waiting, so the requests can overlap. Using call() here would finish
            // each one before the next and leave no race.
            replies.append(send("POST", u"/rest/v1/rpc/tovra_accept_manufacturing_order"_s,
                keyHeaders(token(owner ? u"owner"_s : u"factory"_s)),
                json({ { u"p_order_id"_s, order }, { u"p_factory_id"_s, factory } }), gateways[i % 3]));
        }
        QList<QByteArray> answers;
        // Collected in the order of sending, so that answers[i] belongs to call i.
        for (QNetworkReply *reply : std::as_const(replies)) {
            const Reply result = finish(reply);
            // Losing is not an error: the call answers 200, and the body says true or false.
            QCOMPARE(result.status, 200);
            answers.append(result.body);
        }
        QCOMPARE(sql(u"select status from public.tovra_manufacturing_orders where id = cast(? as uuid)"_s,
                     { order })
                     .toString(),
            u"accepted"_s);
        // The order went to one factory; every call for that factory hears so (a repeat by the
        // winner after a lost answer is one of them), every call for the other is refused.
        const QString winner = sql(
            u"select factory_entity_id::text from public.tovra_manufacturing_orders where id = cast(? as uuid)"_s,
            { order })
                                   .toString();
        for (int i = 0; i < 24; ++i) {
            // The same choice as when sending: a multiple of 4 is even and so always the owner's
            // call. If the second factory won, 6 answers are true and 18 false; if the first did,
            // it is the other way round.
            const QString factory = i % 4 == 0 ? factoryTwo : factoryOne;
            QCOMPARE(answers[i], QByteArray(factory == winner ? "true" : "false"));
        }
    }

    // A factory asking again after a lost answer hears that it won; another factory asking
    // later hears that it lost, and the acceptance stays the first one's.
    void acceptanceAskedAgain()
    {
        const QString order = sql(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) values "
            u"(cast(? as uuid), 'a0000000-0000-4000-8000-000000000001', "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10.0,\"width_cm\":10.0,\"qty\":1}]') returning id::text"_s,
            { projectOne })
                                  .toString();
        // Gives just the body. An error answer would not read as true or false, so the comparisons
        // below catch it without looking at the status.
        const auto accept = [&](const QString &account, const QString &factory) {
            return call("POST", u"/rest/v1/rpc/tovra_accept_manufacturing_order"_s,
                keyHeaders(token(account)),
                json({ { u"p_order_id"_s, order }, { u"p_factory_id"_s, factory } }))
                .body;
        };
        QCOMPARE(accept(u"factory"_s, factoryOne), QByteArray("true"));
        // Kept as the database's own text, so that the later comparison loses no precision of the
        // timestamp.
        const QString acceptedAt = sql(
            u"select accepted_at::text from public.tovra_manufacturing_orders where id = cast(? as uuid)"_s,
            { order })
                                       .toString();
        QCOMPARE(accept(u"factory"_s, factoryOne), QByteArray("true"));
        // Asked by the owner because the supervisor has no right to this factory; that would test
        // access instead of a lost order.
        QCOMPARE(accept(u"owner"_s, factoryTwo), QByteArray("false"));
        // The time is compared along with the factory: a repeat that wrote the same factory again
        // would otherwise go unnoticed.
        QCOMPARE(
            sql(u"select factory_entity_id::text || ' ' || accepted_at::text from public.tovra_manufacturing_orders where id = cast(? as uuid)"_s,
                { order })
                .toString(),
            factoryOne + u' ' + acceptedAt);
    }

    void acceptanceRights_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("factory");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("factory supervisor for its factory")
            << u"factory"_s << factoryOne << 200 << QByteArray("true");
        // Refused with 403 although the order is still free, unlike a lost order, which answers
        // 200 and false.
        QTest::newRow("factory supervisor for the other factory")
            << u"factory"_s << factoryTwo << 403 << QByteArray();
        QTest::newRow("owner for any factory") << u"owner"_s << factoryTwo << 200 << QByteArray("true");
        // The owner has the right to accept, so the answer is 400 for an unsuitable place and not
        // 403.
        QTest::newRow("owner for a warehouse") << u"owner"_s << warehouse << 400 << QByteArray();
        QTest::newRow("viewer") << u"viewer"_s << factoryOne << 403 << QByteArray();
        QTest::newRow("project supervisor") << u"projects"_s << factoryOne << 403 << QByteArray();
        // An empty account means no sign-in: the request carries only the client key.
        QTest::newRow("anonymous") << QString() << factoryOne << 401 << QByteArray();
    }
    void acceptanceRights()
    {
        QFETCH(QString, account);
        QFETCH(QString, factory);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        // A new order for each row, since one accepted in an earlier row would change the answer
        // of the next.
        const QString order = sql(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) values "
            u"(cast(? as uuid), 'a0000000-0000-4000-8000-000000000001', "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10.0,\"width_cm\":10.0,\"qty\":1}]') returning id::text"_s,
            { projectOne })
                                  .toString();
        const Reply reply = call("POST", u"/rest/v1/rpc/tovra_accept_manufacturing_order"_s,
            keyHeaders(account.isEmpty() ? QString() : token(account)),
            json({ { u"p_order_id"_s, order }, { u"p_factory_id"_s, factory } }));
        QVERIFY2(reply.status == status, reply.body.constData());
        // Rows expecting a refusal leave the answer empty, and their body is not compared.
        if (!answer.isEmpty())
            QCOMPARE(reply.body, answer);
        // A refusal must also leave no trace: unless the answer is true, the order has to be
        // pending still.
        const QString expectedStatus = answer == "true" ? u"accepted"_s : u"pending"_s;
        QCOMPARE(sql(u"select status from public.tovra_manufacturing_orders where id = cast(? as uuid)"_s,
                     { order })
                     .toString(),
            expectedStatus);
    }
};

// Creates an application object without a GUI, which the network manager and the event loops in
// the helpers need.
QTEST_GUILESS_MAIN(TestAccessAndOrders)
#include "test_access_and_orders.moc"
