// The procedures of the office's and the supervisors' daily work, called through the gateway as
// the client calls them: edits refused when a colleague changed the row first, people who left,
// a project's staff, removing a day record, and the duplicate check before adding a person.

#include "server_fixture.h"

#include <QDate>
#include <QDateTime>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

using namespace ServerFixture;

namespace {

// Posts to PostgREST's rpc path as the named account, with the arguments as a JSON object whose
// keys are the procedure's parameter names. The tests act and judge by its answers, while sql()
// prepares rows and reads back what is really stored.
Reply rpc(const QString &account, const QString &procedure, const QJsonObject &arguments)
{
    return call("POST", u"/rest/v1/rpc/"_s + procedure, keyHeaders(token(account)), json(arguments));
}

// Counts from the company's today, not from the date of the machine that runs the test, which can
// be a day off around midnight in another time zone. With today at 2026-03-01, day(-1) gives
// "2026-02-28" and day(1) gives "2026-03-02".
QString day(int offset)
{
    return TovraTestAccounts::companyToday().addDays(offset).toString(Qt::ISODate);
}

// Gives a random id in the form without braces, which the tests use for a new order and, above
// all, as the id of a person, project, location or record that does not exist.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The code ends in a random uuid, so repeated calls and repeated runs do not meet on the same
// customer code. Phone and address start filled, which lets an edit show that it clears them.
QString createCustomer()
{
    return sql(
        u"insert into public.tovra_customers (customer_code, customer_name, customer_type, phone, address) "
        u"values ('DW-' || gen_random_uuid(), 'عميل العمل اليومي', 'external', '+20 100 000 0000', "
        u"'القاهرة') returning id::text"_s)
        .toString();
}

// The status is free so that a test can start from a project that is already completed or
// cancelled. The customer id is fixed and must already be in the database: a project naming an
// unknown customer is refused with 23503, as refusedEdits() shows for an edit.
QString createProject(const QString &status = u"active"_s)
{
    return sql(u"insert into public.tovra_projects (name, address, status, customer_id) "
               u"values ('مشروع العمل اليومي', 'المعادي', ?, 'c0000000-0000-4000-8000-000000000001') "
               u"returning id::text"_s,
        { status })
        .toString();
}

// A person of the test's own, with a national id that no answer may show.
QString createStaff(const QString &shortName, const QString &wageType = u"daily"_s,
    const QString &fullName = u"شخص العمل اليومي"_s, const QString &phone = QString(),
    const QString &nationalId = u"28801019876543"_s)
{
    // The placeholders bind in the order of the columns, not of the parameters: full name, short
    // name, national id, phone, wage type. An empty phone is stored as null through nullif. People
    // made without an id of their own share the default national id, which is the text the tests
    // search answers for.
    return sql(u"insert into public.tovra_people (person_code, full_name, short_name, national_id, phone, "
               u"wage_type, home_entity_id) values ('DW-' || gen_random_uuid(), ?, ?, ?, nullif(?, ''), ?, "
               u"'e0000000-0000-4000-8000-000000000001') returning id::text"_s,
        { fullName, shortName, nationalId, phone, wageType })
        .toString();
}

// Writes the staff row directly, so a test's preparation does not depend on
// tovra_assign_project_staff or on its checks of the account, the person and the project. The ids
// are bound as text, hence the casts.
void assign(const QString &project, const QString &person)
{
    sql(u"insert into public.tovra_project_staff (project_id, person_id) values (cast(? as uuid), cast(? as uuid))"_s,
        { project, person });
}

// The time of a row's last change, as a table read gives it to the client.
QString seenOf(const QString &table, const QString &id)
{
    // to_jsonb writes the time in JSON's ISO form with a T, where a plain cast to text would put a
    // space, and #>> '{}' takes that value out as text without its quotes. The tests compare this
    // text directly with answers, so the form matters. The table name cannot be a bound value and
    // goes in through arg().
    return sql(u"select to_jsonb(updated_at) #>> '{}' from public.%1 where id = cast(? as uuid)"_s.arg(table),
        { id })
        .toString();
}

// Parsed times are compared as moments, to the millisecond, where the texts themselves need not
// sort by time. A null or a text that is no date gives an invalid QDateTime, so callers check
// isValid() where the value comes from an answer.
QDateTime instant(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// Keeps the order of the answer, so a caller can check the sorting of a list as well as its
// content; where the order does not matter the result goes through sorted().
QStringList ids(const QJsonArray &rows)
{
    QStringList result;
    for (const QJsonValue &row : rows)
        result.append(row[u"person_id"_s].toString());
    return result;
}

// Takes its own copy, so the caller's list keeps its order. It lets the expected column names be
// written in any order next to the keys of an answer.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Read in both directions: value() finds the table of a procedure and key() the procedure of a
// table. That needs one procedure for each table, since key() could return either of two that
// share a value.
const QHash<QString, QString> tableOf{ { u"tovra_update_customer"_s, u"tovra_customers"_s },
    { u"tovra_update_person"_s, u"tovra_people"_s }, { u"tovra_update_project"_s, u"tovra_projects"_s } };

// Any name other than the two tested here gets a project, so a new procedure needs its own branch
// as well as an entry in tableOf.
QString createRowFor(const QString &procedure)
{
    if (procedure == u"tovra_update_customer"_s)
        return createCustomer();
    if (procedure == u"tovra_update_person"_s)
        return createStaff(u"المعدل"_s);
    return createProject();
}

// An edit of every column with values the table takes.
QJsonObject plainEdit(const QString &procedure, const QString &id, const QString &seen)
{
    // The id and the time go in first; the values that follow have other keys and overwrite
    // neither. Callers then replace a single argument with insert() to make one part of the edit
    // differ.
    QJsonObject edit{ { u"p_id"_s, id }, { u"p_seen_updated_at"_s, seen } };
    // Cleared columns are sent as JSON null and not left out, because PostgREST finds a function
    // by the names of the arguments it gets, and a missing one without a default finds no
    // function. The last branch, for projects, also serves any name not tested before it.
    const QJsonObject values = procedure == u"tovra_update_customer"_s
        ? QJsonObject{ { u"p_customer_name"_s, u"عميل"_s }, { u"p_customer_type"_s, u"external"_s },
              { u"p_phone"_s, QJsonValue() }, { u"p_address"_s, QJsonValue() } }
        : procedure == u"tovra_update_person"_s
        ? QJsonObject{ { u"p_full_name"_s, u"شخص"_s }, { u"p_short_name"_s, u"شخص"_s },
              { u"p_phone"_s, QJsonValue() }, { u"p_job_title"_s, QJsonValue() },
              { u"p_home_entity_id"_s, QJsonValue() }, { u"p_wage_type"_s, u"daily"_s },
              { u"p_left_on"_s, QJsonValue() } }
        : QJsonObject{ { u"p_name"_s, u"مشروع"_s }, { u"p_address"_s, u""_s }, { u"p_status"_s, u"active"_s },
              { u"p_customer_id"_s, QJsonValue() } };
    // QJsonObject has no call that merges two objects, so the values are copied key by key.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        edit.insert(it.key(), it.value());
    return edit;
}

} // namespace

// Each test makes its own people, projects or customers, acts through rpc() as one of the prepared
// accounts, and checks the answer and often the table behind it. The tests need no order among
// themselves. The people, projects and customers they make stay in the database, so answers that
// may hold other rows are searched by id or compared with a query. Functions ending in _data feed
// the test of the same name one row at a time.
class TestDailyWork : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other tests; a failure or a skip raised here keeps them from
    // running.
    void initTestCase() { requireBackend(); }

    // A successful edit answers the row as stored (text trimmed, empty optional text null) with a
    // later time, which the next edit then names; an edit naming the time read before it is
    // refused with 409 and the row as it is now in the details, as a colleague sees it.
    void edit_data()
    {
        // Each row gives the edit without p_id and p_seen_updated_at, since edit() knows them only
        // once it has made and read the row.
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QJsonObject>("arguments");
        // Names just the columns to compare; others in the answer are not looked at through it.
        QTest::addColumn<QJsonObject>("stored");

        // A phone of three blanks is empty once trimmed, so it is stored as null and not as an
        // empty text, while " المعادي " keeps its text without the outer blanks.
        QTest::newRow("customer by the accounts manager")
            << u"tovra_update_customer"_s << u"accounts"_s
            << QJsonObject{ { u"p_customer_name"_s, u"  شركة الرخام الحديثة  "_s },
                   { u"p_customer_type"_s, u"internal"_s }, { u"p_phone"_s, u"   "_s },
                   { u"p_address"_s, u" المعادي "_s } }
            << QJsonObject{ { u"customer_name"_s, u"شركة الرخام الحديثة"_s },
                   { u"customer_type"_s, u"internal"_s }, { u"phone"_s, QJsonValue() },
                   { u"address"_s, u"المعادي"_s } };
        // Moves the person to another location and wage type in the same edit that records the day
        // they left, so one call has to store all of it together.
        QTest::newRow("person by the owner, with the day they left")
            << u"tovra_update_person"_s << u"owner"_s
            << QJsonObject{ { u"p_full_name"_s, u" سعيد عبد الله البنا "_s },
                   { u"p_short_name"_s, u" سعيد البنا "_s }, { u"p_phone"_s, u""_s },
                   { u"p_job_title"_s, u" قاطع رخام "_s }, { u"p_home_entity_id"_s, factoryTwo },
                   { u"p_wage_type"_s, u"meter"_s }, { u"p_left_on"_s, u"2025-03-01"_s } }
            << QJsonObject{ { u"full_name"_s, u"سعيد عبد الله البنا"_s },
                   { u"short_name"_s, u"سعيد البنا"_s }, { u"phone"_s, QJsonValue() },
                   { u"job_title"_s, u"قاطع رخام"_s }, { u"home_entity_id"_s, factoryTwo },
                   { u"wage_type"_s, u"meter"_s }, { u"left_on"_s, u"2025-03-01"_s } };
        // createStaff() gave this person a home location, so the null here has to clear a filled
        // column. The phone keeps its inner blanks and its plus sign: the edit trims the ends and
        // does not reduce it to digits.
        QTest::newRow("person back at work, no location")
            << u"tovra_update_person"_s << u"accounts"_s
            << QJsonObject{ { u"p_full_name"_s, u"سعيد البنا"_s }, { u"p_short_name"_s, u"سعيد"_s },
                   { u"p_phone"_s, u" +20 100 111 2222 "_s }, { u"p_job_title"_s, QJsonValue() },
                   { u"p_home_entity_id"_s, QJsonValue() }, { u"p_wage_type"_s, u"daily"_s },
                   { u"p_left_on"_s, QJsonValue() } }
            << QJsonObject{ { u"phone"_s, u"+20 100 111 2222"_s }, { u"job_title"_s, QJsonValue() },
                   { u"home_entity_id"_s, QJsonValue() }, { u"left_on"_s, QJsonValue() } };
        // A project's address is the exception among the optional texts: null is stored as an
        // empty text, where a customer's or person's empty text becomes null.
        QTest::newRow("project by the accounts manager, no address and no customer")
            << u"tovra_update_project"_s << u"accounts"_s
            << QJsonObject{ { u"p_name"_s, u" برج الرخام "_s }, { u"p_address"_s, QJsonValue() },
                   { u"p_status"_s, u"on_hold"_s }, { u"p_customer_id"_s, QJsonValue() } }
            << QJsonObject{ { u"name"_s, u"برج الرخام"_s }, { u"address"_s, u""_s },
                   { u"status"_s, u"on_hold"_s }, { u"customer_id"_s, QJsonValue() } };
        // The blank address ends as an empty text too. Completing a project goes through the same
        // edit as renaming it, and the answer is the closed project's row.
        QTest::newRow("project completed by the owner")
            << u"tovra_update_project"_s << u"owner"_s
            << QJsonObject{ { u"p_name"_s, u"برج الرخام"_s }, { u"p_address"_s, u"  "_s },
                   { u"p_status"_s, u"completed"_s },
                   { u"p_customer_id"_s, u"c0000000-0000-4000-8000-000000000002"_s } }
            << QJsonObject{ { u"address"_s, u""_s }, { u"status"_s, u"completed"_s },
                   { u"customer_id"_s, u"c0000000-0000-4000-8000-000000000002"_s } };
    }
    void edit()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, account);
        QFETCH(QJsonObject, arguments);
        QFETCH(QJsonObject, stored);
        const QString table = tableOf.value(procedure);
        const QString id = createRowFor(procedure);

        // Read through the gateway by the same account that will edit, so the time sent back is
        // exactly the text a client would hold, and the account is shown to be able to read the
        // row.
        const Reply read = call(
            "GET", u"/rest/v1/%1?select=updated_at&id=eq.%2"_s.arg(table, id), keyHeaders(token(account)));
        QCOMPARE(read.status, 200);
        const QString seen = read.json()[0][u"updated_at"_s].toString();
        // Without a valid time here the edit below would be sent with an empty one, and its
        // refusal would look like a fault of the procedure.
        QVERIFY2(instant(seen).isValid(), read.body.constData());

        QJsonObject edit = arguments;
        edit.insert(u"p_id"_s, id);
        edit.insert(u"p_seen_updated_at"_s, seen);
        const Reply saved = rpc(account, procedure, edit);
        QVERIFY2(saved.status == 200, saved.body.constData());
        const QJsonObject row = saved.json().toObject();
        QCOMPARE(row[u"id"_s].toString(), id);
        // Compares JSON values, not texts, so null and "" count as different. A column missing
        // from the answer reads as undefined, which does not equal null, so a column expected to
        // be null has to be present.
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            QVERIFY2(row.value(it.key()) == it.value(),
                qPrintable(it.key() + u": "_s + QString::fromUtf8(saved.body)));
        // Both the column's name and the number itself are looked for, since the number could also
        // come back under another key. The person made by createStaff() does hold this number.
        QVERIFY(!row.contains(u"national_id"_s));
        QVERIFY(!saved.body.contains("28801019876543"));
        // The step has to be strict: with an equal time, a second editor still holding the old one
        // would not be noticed.
        QVERIFY2(instant(row[u"updated_at"_s]) > instant(seen), saved.body.constData());
        // The time answered is the one stored, and the one the next edit names.
        QCOMPARE(seenOf(table, id), row[u"updated_at"_s].toString());

        // The very same edit again. Its values equal what is now stored, so nothing but the time
        // it names can make it refused.
        const Reply stale = rpc(account, procedure, edit);
        QCOMPARE(stale.status, 409);
        // PostgREST turns an SQLSTATE of the form PTxyz into HTTP status xyz, so PT409 is what
        // gives the 409 above. The code also tells this refusal from a 409 for a broken foreign
        // key, which carries 23503.
        QCOMPARE(stale.code(), u"PT409"_s);
        QCOMPARE(stale.json()[u"message"_s].toString(), u"stale edit"_s);
        // The details of a PostgREST error are a plain text, here holding a JSON object, so they
        // are parsed a second time.
        const QJsonDocument fresh = QJsonDocument::fromJson(stale.json()[u"details"_s].toString().toUtf8());
        QVERIFY2(fresh.isObject(), stale.body.constData());
        // The whole object is compared, updated_at included: the refusal gives the same columns as
        // a successful save and the refused edit has not touched the row.
        QCOMPARE(fresh.object(), row);
        QVERIFY(!stale.body.contains("28801019876543"));

        // With the time from the last answer the same values are accepted, and the time moves on
        // even though no value differs from what is stored.
        edit.insert(u"p_seen_updated_at"_s, row[u"updated_at"_s]);
        const Reply again = rpc(account, procedure, edit);
        QVERIFY2(again.status == 200, again.body.constData());
        QVERIFY(instant(again.json()[u"updated_at"_s]) > instant(row[u"updated_at"_s]));
    }

    // What the client sees when a colleague saved first: the refusal carries the colleague's values.
    void staleEditShowsTheColleaguesValues()
    {
        // Owner and accounts manager both start from the one time read here, as two people who
        // opened the same customer would.
        const QString id = createCustomer();
        const QString seen = seenOf(u"tovra_customers"_s, id);
        const QJsonObject colleague{ { u"p_id"_s, id }, { u"p_seen_updated_at"_s, seen },
            { u"p_customer_name"_s, u"اسم الزميل"_s }, { u"p_customer_type"_s, u"external"_s },
            { u"p_phone"_s, u"0100 222 3333"_s }, { u"p_address"_s, QJsonValue() } };
        QCOMPARE(rpc(u"owner"_s, u"tovra_update_customer"_s, colleague).status, 200);

        // A copy of the colleague's edit, so it still names the time read before that was saved;
        // only the customer name differs.
        QJsonObject mine = colleague;
        mine.insert(u"p_customer_name"_s, u"اسمي أنا"_s);
        const Reply refused = rpc(u"accounts"_s, u"tovra_update_customer"_s, mine);
        qInfo("stale edit answer: %d %s", refused.status, refused.body.constData());
        QCOMPARE(refused.status, 409);
        const QJsonObject body = refused.json().toObject();
        // Pins the full set of keys in the error body. The null hint is still present as a key, so
        // a client can count on all four.
        QCOMPARE(QStringList(body.keys()), (QStringList{ u"code"_s, u"details"_s, u"hint"_s, u"message"_s }));
        QVERIFY(body[u"hint"_s].isNull());
        const QJsonObject fresh = QJsonDocument::fromJson(body[u"details"_s].toString().toUtf8()).object();
        QCOMPARE(fresh[u"customer_name"_s].toString(), u"اسم الزميل"_s);
        QCOMPARE(fresh[u"phone"_s].toString(), u"0100 222 3333"_s);
        // The time in the details is the one a repeated edit has to name, so it must match the
        // table and not the time that was sent.
        QCOMPARE(fresh[u"updated_at"_s].toString(), seenOf(u"tovra_customers"_s, id));
        // Read from the table itself: the refused name must not have been written, whatever the
        // answer says.
        QCOMPARE(sql(u"select customer_name from public.tovra_customers where id = cast(? as uuid)"_s, { id })
                     .toString(),
            u"اسم الزميل"_s);
    }

    // Any change moves the time, also one that does not name it, and two changes in one
    // transaction get two times; an edit naming the time read before such a change is refused.
    void everyChangeMovesTheTime_data()
    {
        // The change is SQL text placed after "set". "phone = phone" writes a column's own value
        // back, so the time has to move for an update as such and not just for a value that
        // differs.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        QTest::newRow("customers") << u"tovra_customers"_s << u"phone = phone"_s;
        QTest::newRow("people") << u"tovra_people"_s << u"job_title = 'فني'"_s;
        QTest::newRow("projects") << u"tovra_projects"_s << u"status = status"_s;
    }
    void everyChangeMovesTheTime()
    {
        QFETCH(QString, table);
        QFETCH(QString, change);
        const QString id = table == u"tovra_customers"_s ? createCustomer()
            : table == u"tovra_people"_s                 ? createStaff(u"الوقت"_s)
                                                         : createProject();
        // Taken before both changes and kept, because the edit at the end names it as its outdated
        // time.
        const QString before = seenOf(table, id);

        // A connection under its own name, so the transaction below holds nothing but the two
        // updates.
        QSqlDatabase db = TovraTestAccounts::database(u"tovra-daily-work-times"_s);
        QVERIFY(db.transaction());
        // A failing QVERIFY returns from the function at once; the guard then rolls the
        // transaction back, so the changed row does not stay locked.
        auto rollback = qScopeGuard([&db] { db.rollback(); });
        QSqlQuery query(db);
        QStringList times;
        // Both updates run in one transaction on purpose. PostgreSQL's now() stands still from the
        // start of a transaction, so times taken from it would be equal here and the second
        // comparison below would fail.
        for (int i = 0; i < 2; ++i) {
            query.prepare(
                u"update public.%1 set %2 where id = cast(? as uuid) returning to_jsonb(updated_at) #>> '{}'"_s
                    .arg(table, change));
            query.addBindValue(id);
            // The update returns its row, so next() also fails when the id matched nothing.
            QVERIFY2(query.exec() && query.next(), qPrintable(query.lastError().text()));
            times.append(query.value(0).toString());
        }
        QVERIFY(instant(times[0]) > instant(before));
        QVERIFY2(instant(times[1]) > instant(times[0]), qPrintable(times.join(u' ')));
        QVERIFY(db.commit());
        // The changes are committed, so the guard has nothing left to undo.
        rollback.dismiss();

        // The table is turned back into its procedure through key(). The edit's values are sound,
        // which leaves the old time as the reason for the refusal, and the details must carry the
        // second of the two times.
        const Reply stale = rpc(u"owner"_s, tableOf.key(table), plainEdit(tableOf.key(table), id, before));
        QCOMPARE(stale.status, 409);
        QCOMPARE(QJsonDocument::fromJson(stale.json()[u"details"_s].toString().toUtf8())
                     .object()[u"updated_at"_s]
                     .toString(),
            times[1]);
    }

    // Refusals leave the row as it was.
    void refusedEdits_data()
    {
        // The status and the code belong together: a failed check constraint (23514) comes as 400,
        // a broken foreign key (23503) as 409 and a missing right (42501) as 403.
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("argument"); // given `value` in an otherwise sound edit
        // Held as a JSON value so that a row can give null, which is not the same as an empty
        // text.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        const QString customer = u"tovra_update_customer"_s;
        const QString person = u"tovra_update_person"_s;
        const QString project = u"tovra_update_project"_s;
        // The length counts after trimming: "  ر  " has five characters, but one letter is left
        // and that is too short.
        QTest::newRow("customer name of one letter once trimmed")
            << customer << u"accounts"_s << u"p_customer_name"_s << QJsonValue(u"  ر  "_s) << 400
            << u"23514"_s;
        QTest::newRow("customer without a name")
            << customer << u"accounts"_s << u"p_customer_name"_s << QJsonValue() << 400 << u"23514"_s;
        QTest::newRow("unknown customer type")
            << customer << u"owner"_s << u"p_customer_type"_s << QJsonValue(u"vip"_s) << 400 << u"23514"_s;
        QTest::newRow("person with a blank full name")
            << person << u"accounts"_s << u"p_full_name"_s << QJsonValue(u"   "_s) << 400 << u"23514"_s;
        QTest::newRow("person with a blank short name")
            << person << u"accounts"_s << u"p_short_name"_s << QJsonValue(u" "_s) << 400 << u"23514"_s;
        QTest::newRow("unknown wage type")
            << person << u"owner"_s << u"p_wage_type"_s << QJsonValue(u"hourly"_s) << 400 << u"23514"_s;
        // A fresh random id that no location has. The 409 here means the foreign key and not an
        // outdated edit, so the code has to be checked along with the status.
        QTest::newRow("unknown home location")
            << person << u"owner"_s << u"p_home_entity_id"_s << QJsonValue(newId()) << 409 << u"23503"_s;
        QTest::newRow("project name of one letter")
            << project << u"accounts"_s << u"p_name"_s << QJsonValue(u" م "_s) << 400 << u"23514"_s;
        QTest::newRow("unknown project status")
            << project << u"accounts"_s << u"p_status"_s << QJsonValue(u"closed"_s) << 400 << u"23514"_s;
        QTest::newRow("unknown customer of a project")
            << project << u"owner"_s << u"p_customer_id"_s << QJsonValue(newId()) << 409 << u"23503"_s;
        // An empty argument leaves the plain edit as it is. Its values are sound, so the refusal
        // can come only from the account, here and in the two rows after it.
        QTest::newRow("factory supervisor edits no customer")
            << customer << u"factory"_s << QString() << QJsonValue() << 403 << u"42501"_s;
        QTest::newRow("project supervisor edits no project")
            << project << u"projects"_s << QString() << QJsonValue() << 403 << u"42501"_s;
        QTest::newRow("disabled accounts manager edits no person")
            << person << u"disabled"_s << QString() << QJsonValue() << 403 << u"42501"_s;
    }
    void refusedEdits()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, account);
        QFETCH(QString, argument);
        QFETCH(QJsonValue, value);
        QFETCH(int, status);
        QFETCH(QString, code);
        const QString table = tableOf.value(procedure);
        const QString id = createRowFor(procedure);
        // Read with sql() and not through the gateway, because some of the accounts tested here
        // may not be able to read the row.
        const QString seen = seenOf(table, id);
        QJsonObject edit = plainEdit(procedure, id, seen);
        if (!argument.isEmpty())
            edit.insert(argument, value);
        const Reply refused = rpc(account, procedure, edit);
        QVERIFY2(refused.status == status, refused.body.constData());
        QCOMPARE(refused.code(), code);
        QVERIFY(!refused.body.contains("28801019876543"));
        // An unchanged time proves an unchanged row, since any update moves it, as
        // everyChangeMovesTheTime() shows.
        QCOMPARE(seenOf(table, id), seen);
        // The same edit with sound values goes through.
        QVERIFY(rpc(u"owner"_s, procedure, plainEdit(procedure, id, seen)).status == 200);
    }

    // A person made for an invitation carries the address as its name until the invited person
    // names themselves; a name the office chose in an edit stays.
    void pendingName_data()
    {
        // Both rows start from a person whose name is still pending; what differs is whether the
        // edit sends the address back as the name or a chosen one.
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<bool>("pending");
        QTest::newRow("the address kept as the name")
            << u"new.person@example.com"_s << u"new.person@example.com"_s << true;
        QTest::newRow("a name chosen") << u"منى عبد العزيز"_s << u"منى"_s << false;
    }
    void pendingName()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, shortName);
        QFETCH(bool, pending);
        // Inserted here and not through createStaff(), which does not set name_pending.
        const QString id = sql(
            u"insert into public.tovra_people (person_code, full_name, short_name, name_pending) values "
            u"('DW-' || gen_random_uuid(), 'new.person@example.com', 'new.person@example.com', true) "
            u"returning id::text"_s)
                               .toString();
        QJsonObject edit = plainEdit(u"tovra_update_person"_s, id, seenOf(u"tovra_people"_s, id));
        edit.insert(u"p_full_name"_s, fullName);
        edit.insert(u"p_short_name"_s, shortName);
        // Changed in both cases, so the row that stays pending also shows that its edit was saved
        // and not ignored.
        edit.insert(u"p_job_title"_s, u"مهندسة"_s);
        const Reply saved = rpc(u"accounts"_s, u"tovra_update_person"_s, edit);
        QVERIFY2(saved.status == 200, saved.body.constData());
        QCOMPARE(saved.json()[u"name_pending"_s].toBool(), pending);
        QCOMPARE(saved.json()[u"job_title"_s].toString(), u"مهندسة"_s);
    }

    void editOfARowThatIsGone_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::newRow("customer") << u"tovra_update_customer"_s;
        QTest::newRow("person") << u"tovra_update_person"_s;
        QTest::newRow("project") << u"tovra_update_project"_s;
    }
    void editOfARowThatIsGone()
    {
        QFETCH(QString, procedure);
        // The time named is arbitrary: there is no row to compare it with, and the answer has to
        // be "not found", not "stale edit".
        const Reply gone
            = rpc(u"owner"_s, procedure, plainEdit(procedure, newId(), u"2025-01-01T00:00:00Z"_s));
        QCOMPARE(gone.status, 404);
        QCOMPARE(gone.code(), u"PT404"_s);
        QCOMPARE(gone.json()[u"message"_s].toString(), u"not found"_s);
    }

    // Adding and taking off staff, step by step on the same projects.
    void projectStaff()
    {
        // The short names start with أ, ب, ت, ث and ج, in the order of the alphabet, so that the
        // order of the list read at the end is known beforehand.
        const QString project = createProject();
        const QString completed = createProject(u"completed"_s);
        const QString cancelled = createProject(u"cancelled"_s);
        const QString a = createStaff(u"أ عامل"_s);
        const QString b = createStaff(u"ب عامل"_s, u"meter"_s);
        const QString c = createStaff(u"ت عامل"_s, u"monthly"_s);
        const QString gone = createStaff(u"ث راحل"_s);
        const QString leaving = createStaff(u"ج مغادر غدًا"_s);
        // The day in left_on is the first day the person is gone: with today they have left
        // already, with tomorrow in the next update they can still be added.
        sql(u"update public.tovra_people set left_on = cast(? as date) where id = cast(? as uuid)"_s,
            { day(0), gone });
        sql(u"update public.tovra_people set left_on = cast(? as date) where id = cast(? as uuid)"_s,
            { day(1), leaving });

        struct Step
        {
            // Used only in failure messages, to tell which step of the list went wrong.
            const char *what;
            QString account;
            QString procedure;
            QString project;
            QStringList people;
            int status;
            QByteArray answer; // the body, or a text the refusal's message holds
        };
        const QString assignP = u"tovra_assign_project_staff"_s;
        const QString removeP = u"tovra_remove_project_staff"_s;
        // The steps build on each other and their order matters. Adding answers how many people
        // are new: a and b give 2, then a, b and c give 1 for c alone, then c again gives 0. The
        // person leaving tomorrow gives 1 and b is taken off, so a, c and that person remain for
        // the checks after the loop.
        const QList<Step> steps{
            { "two people added", u"accounts"_s, assignP, project, { a, b }, 200, "2" },
            { "those already on it are left alone", u"accounts"_s, assignP, project, { a, b, c }, 200, "1" },
            { "a person named twice is added once", u"owner"_s, assignP, project, { c, c }, 200, "0" },
            { "nobody to add", u"owner"_s, assignP, project, {}, 200, "0" },
            { "a person who left today", u"accounts"_s, assignP, project, { gone }, 400, "person has left" },
            { "a person leaving tomorrow", u"accounts"_s, assignP, project, { leaving }, 200, "1" },
            { "a completed project", u"accounts"_s, assignP, completed, { a }, 400, "project closed" },
            { "a cancelled project", u"owner"_s, assignP, cancelled, { a }, 400, "project closed" },
            { "an unknown person", u"accounts"_s, assignP, project, { newId() }, 409, "unknown person" },
            { "an unknown project", u"accounts"_s, assignP, newId(), { a }, 403, "access denied" },
            // The office's alone: a project supervisor neither adds people nor takes them off,
            // also not at its own project.
            { "project supervisor at its project", u"projects"_s, assignP, projectOne, { a }, 403,
                "access denied" },
            { "project supervisor outside its scope", u"projects"_s, assignP, projectThree, { a }, 403,
                "access denied" },
            { "factory supervisor", u"factory"_s, assignP, project, { c }, 403, "access denied" },
            { "project supervisor takes one off its project", u"projects"_s, removeP, projectOne, { a }, 403,
                "access denied" },
            { "taking off outside its scope", u"projects"_s, removeP, projectThree, { a }, 403,
                "access denied" },
            { "accounts manager takes one off", u"accounts"_s, removeP, project, { b }, 200, "true" },
            { "taking off again finds nobody", u"owner"_s, removeP, project, { b }, 200, "false" },
            { "the one who left is not on it", u"accounts"_s, removeP, project, { gone }, 200, "false" },
        };
        for (const Step &step : steps) {
            QJsonObject arguments{ { u"p_project_id"_s, step.project } };
            // Adding takes a list of ids, taking off a single one. first() needs a list that is
            // not empty, so a step that takes someone off has to name a person.
            if (step.procedure == assignP)
                arguments.insert(u"p_person_ids"_s, QJsonArray::fromStringList(step.people));
            else
                arguments.insert(u"p_person_id"_s, step.people.first());
            const Reply reply = rpc(step.account, step.procedure, arguments);
            QVERIFY2(reply.status == step.status,
                qPrintable(u"%1: %2"_s.arg(QLatin1String(step.what), QString::fromUtf8(reply.body))));
            // A success answers a bare JSON value, a number or true or false, and is compared
            // whole; a refusal is searched for its text inside the message.
            if (step.status == 200)
                QVERIFY2(reply.body == step.answer, step.what);
            else
                QVERIFY2(reply.json()[u"message"_s].toString().contains(QString::fromUtf8(step.answer)),
                    step.what);
        }

        // What stays on the project, by short name, the one leaving tomorrow shown with their day.
        const Reply list
            = rpc(u"accounts"_s, u"tovra_project_staff_list"_s, { { u"p_project_id"_s, project } });
        QVERIFY2(list.status == 200, list.body.constData());
        const QJsonArray rows = list.json().toArray();
        // Compares the order too: by short name أ, ت, ج, with ب taken off and ث refused because
        // they had left.
        QCOMPARE(ids(rows), (QStringList{ a, c, leaving }));
        for (const QJsonValue &row : rows) {
            // The exact set of columns, so a column added to this list, such as a phone, fails
            // here until it is meant to be shown.
            QCOMPARE(sorted(row.toObject().keys()),
                sorted({ u"person_id"_s, u"person_code"_s, u"short_name"_s, u"full_name"_s, u"job_title"_s,
                    u"wage_type"_s, u"left_on"_s, u"since"_s }));
            QVERIFY(instant(row[u"since"_s]).isValid());
        }
        // The checks by position from here on rely on the order compared above.
        QCOMPARE(rows[0][u"short_name"_s].toString(), u"أ عامل"_s);
        QCOMPARE(rows[1][u"wage_type"_s].toString(), u"monthly"_s);
        QVERIFY(rows[0][u"left_on"_s].isNull());
        QCOMPARE(rows[2][u"left_on"_s].toString(), day(1));
        QVERIFY(!list.body.contains("28801019876543"));

        // The office's list: not even a project's own supervisor reads it.
        for (const QString &project : { projectOne, projectThree })
            QCOMPARE(
                rpc(u"projects"_s, u"tovra_project_staff_list"_s, { { u"p_project_id"_s, project } }).status,
                403);
    }

    // Taking a person off a project keeps their days there, and the roster of such a day still
    // names them (though the picker has nobody more to offer for it).
    void takenOffKeepsTheirDays()
    {
        // A project of its own, so the rosters compared below can hold this one person or nobody.
        const QString project = createProject();
        const QString person = createStaff(u"المنقول"_s);
        assign(project, person);
        // The record is saved while the person is still on the project. The place of work is named
        // by the project here, with the location null.
        QCOMPARE(rpc(u"owner"_s, u"tovra_save_attendance"_s,
                     { { u"p_person"_s, person }, { u"p_day"_s, day(-1) }, { u"p_project"_s, project },
                         { u"p_entity"_s, QJsonValue() }, { u"p_state"_s, u"present"_s },
                         { u"p_shifts"_s, 1 }, { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, u""_s } })
                     .status,
            200);
        QCOMPARE(rpc(u"owner"_s, u"tovra_remove_project_staff"_s,
                     { { u"p_project_id"_s, project }, { u"p_person_id"_s, person } })
                     .body,
            QByteArray("true"));

        // Asks for the roster of a given day, which is who can be picked for it. The list of
        // records further down is a different procedure and answers what was saved.
        const auto staffOn = [&project](int offset) {
            return ids(rpc(u"owner"_s, u"tovra_attendance_staff"_s,
                { { u"p_project"_s, project }, { u"p_entity"_s, QJsonValue() }, { u"p_day"_s, day(offset) } })
                           .json()
                           .toArray());
        };
        // Yesterday still names the person because of the record saved then; today has neither a
        // record nor an assignment, so the roster is empty.
        QCOMPARE(staffOn(-1), QStringList{ person });
        QCOMPARE(staffOn(0), QStringList());
        const Reply list = rpc(u"owner"_s, u"tovra_attendance_list"_s,
            { { u"p_project"_s, project }, { u"p_entity"_s, QJsonValue() }, { u"p_day"_s, day(-1) } });
        QCOMPARE(ids(list.json().toArray()), QStringList{ person });
        // A new record there is refused: the person is no longer on the project.
        const Reply refused = rpc(u"owner"_s, u"tovra_save_attendance"_s,
            { { u"p_person"_s, person }, { u"p_day"_s, day(0) }, { u"p_project"_s, project },
                { u"p_entity"_s, QJsonValue() }, { u"p_state"_s, u"present"_s }, { u"p_shifts"_s, 1 },
                { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, u""_s } });
        // The same save as yesterday's, by the same account, apart from the day: losing the
        // assignment is what turns 200 into 403.
        QCOMPARE(refused.status, 403);
    }

    // A person who left is offered for the days before the one they left on, and no record of
    // theirs is saved from that day on; a record saved before stays listed under their name.
    void leftPeople_data()
    {
        QTest::addColumn<QString>("wage");
        QTest::addColumn<int>("offset"); // the day asked about; they left yesterday
        QTest::addColumn<bool>("recorded"); // a record of theirs was saved that day before
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("refusal"); // of a save that day; empty: saved

        // The person leaves on day(-1). Day -3 lies before it, so they are listed and the save
        // goes through; day -1 is not before it, so they are neither listed nor saved.
        QTest::newRow("three days ago") << u"daily"_s << -3 << false << true << QString();
        QTest::newRow("two days ago, recorded") << u"daily"_s << -2 << true << true << QString();
        QTest::newRow("the day they left") << u"daily"_s << -1 << false << false << u"person has left"_s;
        // Being listed and being writable part here: the earlier record keeps the person on that
        // day's roster, but saving it again is still refused.
        QTest::newRow("the day they left, recorded before")
            << u"daily"_s << -1 << true << true << u"person has left"_s;
        QTest::newRow("today") << u"daily"_s << 0 << false << false << u"person has left"_s;
        QTest::newRow("metres two days ago") << u"meter"_s << -2 << false << true << QString();
        QTest::newRow("metres today") << u"meter"_s << 0 << false << false << u"person has left"_s;
    }
    void leftPeople()
    {
        QFETCH(QString, wage);
        QFETCH(int, offset);
        QFETCH(bool, recorded);
        QFETCH(bool, listed);
        QFETCH(QString, refusal);
        // The second person stays on the project in all cases, which shows that a missing name is
        // due to leaving and not to an empty roster.
        const QString project = createProject();
        const QString person = createStaff(u"الراحل"_s, wage);
        const QString stays = createStaff(u"الباقي"_s, wage);
        assign(project, person);
        assign(project, stays);
        // Written before the person leaves, and straight into the table that fits the wage type:
        // metres have a table of their own.
        if (recorded) {
            if (wage == u"meter"_s)
                sql(u"insert into public.tovra_meter_work (person_id, day, project_id, completed_meters) "
                    u"values (cast(? as uuid), cast(? as date), cast(? as uuid), 3)"_s,
                    { person, day(offset), project });
            else
                sql(u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units) "
                    u"values (cast(? as uuid), cast(? as date), cast(? as uuid), 'present', 1)"_s,
                    { person, day(offset), project });
        }
        // They left yesterday, as the office records it.
        const Reply left = rpc(u"accounts"_s, u"tovra_update_person"_s,
            { { u"p_id"_s, person }, { u"p_seen_updated_at"_s, seenOf(u"tovra_people"_s, person) },
                { u"p_full_name"_s, u"شخص العمل اليومي"_s }, { u"p_short_name"_s, u"الراحل"_s },
                { u"p_phone"_s, QJsonValue() }, { u"p_job_title"_s, QJsonValue() },
                { u"p_home_entity_id"_s, factoryOne }, { u"p_wage_type"_s, wage },
                { u"p_left_on"_s, day(-1) } });
        // The day of leaving is set through the office's own procedure, so this also shows that it
        // accepts a person who already has a record on or before that day.
        QVERIFY2(left.status == 200, left.body.constData());

        const Reply staff = rpc(u"accounts"_s, u"tovra_attendance_staff"_s,
            { { u"p_project"_s, project }, { u"p_entity"_s, QJsonValue() }, { u"p_day"_s, day(offset) } });
        QVERIFY2(staff.status == 200, staff.body.constData());
        const QStringList offered = ids(staff.json().toArray());
        QVERIFY(offered.contains(stays));
        QCOMPARE(offered.contains(person), listed);
        // A listed person comes with their last day, so the client can show why they are not
        // offered for later ones.
        if (listed)
            for (const QJsonValue &row : staff.json().toArray())
                if (row[u"person_id"_s].toString() == person)
                    QCOMPARE(row[u"left_on"_s].toString(), day(-1));

        // The procedure has to fit the wage type, or the save could fail for a reason other than
        // the one tested.
        const Reply saved = wage == u"meter"_s
            ? rpc(u"accounts"_s, u"tovra_save_meter_work"_s,
                { { u"p_person"_s, person }, { u"p_day"_s, day(offset) }, { u"p_project"_s, project },
                    { u"p_entity"_s, QJsonValue() }, { u"p_meters"_s, 4.5 }, { u"p_note"_s, u""_s } })
            : rpc(u"accounts"_s, u"tovra_save_attendance"_s,
                { { u"p_person"_s, person }, { u"p_day"_s, day(offset) }, { u"p_project"_s, project },
                    { u"p_entity"_s, QJsonValue() }, { u"p_state"_s, u"present"_s }, { u"p_shifts"_s, 1 },
                    { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, u""_s } });
        if (refusal.isEmpty()) {
            QVERIFY2(saved.status == 200, saved.body.constData());
        } else {
            QCOMPARE(saved.status, 400);
            // P0001 is the code PL/pgSQL gives to an exception raised without one of its own, so
            // the message is what tells this refusal from others.
            QCOMPARE(saved.code(), u"P0001"_s);
            QCOMPARE(saved.json()[u"message"_s].toString(), refusal);
        }
        // A record made before they left stays where it was.
        const int records
            = sql(u"select (select count(*) from public.tovra_attendance where person_id = cast(? as uuid)) "
                  u"+ (select count(*) from public.tovra_meter_work where person_id = cast(? as uuid))"_s,
                { person, person })
                  .toInt();
        // One record if it was there before or was saved now. In the row "two days ago, recorded"
        // both hold and the count is still 1: the save replaced the day's record and did not add a
        // second.
        QCOMPARE(records, recorded || refusal.isEmpty() ? 1 : 0);
    }

    // Without a day the roster is today's: someone who left today is no longer offered.
    void staffWithoutADayIsTodays()
    {
        const QString project = createProject();
        const QString gone = createStaff(u"راحل اليوم"_s);
        const QString stays = createStaff(u"باق"_s);
        assign(project, gone);
        assign(project, stays);
        // Leaving today is the case that tells the days apart: the person would still be offered
        // for yesterday, so their absence shows that the missing day was taken as today.
        sql(u"update public.tovra_people set left_on = cast(? as date) where id = cast(? as uuid)"_s,
            { day(0), gone });
        const Reply own = rpc(u"accounts"_s, u"tovra_attendance_staff"_s,
            { { u"p_project"_s, project }, { u"p_entity"_s, QJsonValue() } });
        QCOMPARE(ids(own.json().toArray()), QStringList{ stays });
    }

    // The people the office may add to a project: everyone not on it and not left, and of each
    // only what the picker shows.
    void assignablePeople()
    {
        // Has a phone of its own, looked for further down: since this person is in the answer, the
        // number would show if the procedure gave phones out.
        const QString fresh
            = createStaff(u"جديد متاح"_s, u"daily"_s, u"شخص جديد متاح"_s, u"+20 100 999 8888"_s);
        const QString onIt = createStaff(u"على المشروع"_s);
        const QString gone = createStaff(u"راحل"_s);
        const QString leaving = createStaff(u"مغادر غدًا"_s);
        // Uses the shared project and not a new one, so other people may already be on it; the
        // expected list is therefore taken from the tables.
        assign(projectOne, onIt);
        sql(u"update public.tovra_people set left_on = cast(? as date) where id = cast(? as uuid)"_s,
            { day(0), gone });
        sql(u"update public.tovra_people set left_on = cast(? as date) where id = cast(? as uuid)"_s,
            { day(1), leaving });

        const Reply reply
            = rpc(u"accounts"_s, u"tovra_assignable_people"_s, { { u"p_project_id"_s, projectOne } });
        QVERIFY2(reply.status == 200, reply.body.constData());
        const QJsonArray rows = reply.json().toArray();
        const QStringList offered = ids(rows);
        QVERIFY(offered.contains(fresh));
        QVERIFY(offered.contains(leaving));
        QVERIFY(!offered.contains(onIt));
        QVERIFY(!offered.contains(gone));
        // Works out the same rule from the tables, so the comparison holds whatever people other
        // tests or earlier runs left behind. string_agg gives null when no row matches, but the
        // person made above is always one.
        const QStringList expected = sql(
            u"select string_agg(p.id::text, ',') from public.tovra_people p "
            u"where (p.left_on is null or p.left_on > cast(? as date)) and not exists (select 1 from "
            u"public.tovra_project_staff s where s.project_id = cast(? as uuid) and s.person_id = p.id)"_s,
            { day(0), projectOne })
                                         .toString()
                                         .split(u',');
        // The order is left open here, because string_agg without an order promises none.
        QCOMPARE(sorted(offered), sorted(expected));
        for (const QJsonValue &row : rows)
            QCOMPARE(sorted(row.toObject().keys()),
                sorted({ u"person_id"_s, u"person_code"_s, u"short_name"_s, u"full_name"_s, u"job_title"_s,
                    u"wage_type"_s }));
        QVERIFY(!reply.body.contains("28801019876543"));
        QVERIFY(!reply.body.contains("999 8888"));

        // Adding one takes them off the list.
        QCOMPARE(rpc(u"accounts"_s, u"tovra_assign_project_staff"_s,
                     { { u"p_project_id"_s, projectOne }, { u"p_person_ids"_s, QJsonArray{ fresh } } })
                     .body,
            QByteArray("1"));
        // The list follows the assignment at once, so a second look at it cannot offer the same
        // person again.
        QVERIFY(!ids(rpc(u"accounts"_s, u"tovra_assignable_people"_s, { { u"p_project_id"_s, projectOne } })
                         .json()
                         .toArray())
                     .contains(fresh));
        // A project supervisor lists nobody, not even for its own project.
        for (const QString &project : { projectOne, projectThree })
            QCOMPARE(
                rpc(u"projects"_s, u"tovra_assignable_people"_s, { { u"p_project_id"_s, project } }).status,
                403);
    }

    // A record is removed by whoever may save its site's records, within the same days.
    void removeRecord_data()
    {
        // The site is given by a word, which removeRecord() turns into a project or a location.
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("kind"); // "attendance" or "meter"
        QTest::addColumn<QString>("site"); // "projectOne", "projectThree", "factoryOne"
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer"); // the body, or a text the refusal's message holds

        QTest::newRow("owner at any project")
            << u"owner"_s << u"attendance"_s << u"projectThree"_s << 0 << 200 << u"true"_s;
        // Three days back as well as today, since a supervisor's right has to reach past days of
        // its own project.
        QTest::newRow("project supervisor at its project")
            << u"projects"_s << u"attendance"_s << u"projectOne"_s << -3 << 200 << u"true"_s;
        QTest::newRow("project supervisor outside its scope")
            << u"projects"_s << u"attendance"_s << u"projectThree"_s << 0 << 403 << u"access denied"_s;
        QTest::newRow("factory supervisor, metres at its factory")
            << u"factory"_s << u"meter"_s << u"factoryOne"_s << 0 << 200 << u"true"_s;
        QTest::newRow("factory supervisor at a project")
            << u"factory"_s << u"meter"_s << u"projectOne"_s << 0 << 403 << u"access denied"_s;
        // The days that can still be changed run from 31 days ago to tomorrow, both included. This
        // row and the next three stand on either side of the two ends: -31 and 1 pass, -32 and 2
        // are refused, even for the owner and the accounts manager.
        QTest::newRow("31 days ago is inside")
            << u"owner"_s << u"attendance"_s << u"factoryOne"_s << -31 << 200 << u"true"_s;
        QTest::newRow("32 days ago is outside")
            << u"owner"_s << u"attendance"_s << u"factoryOne"_s << -32 << 400 << u"date outside"_s;
        QTest::newRow("tomorrow is inside")
            << u"accounts"_s << u"meter"_s << u"projectOne"_s << 1 << 200 << u"true"_s;
        QTest::newRow("the day after tomorrow is outside")
            << u"accounts"_s << u"meter"_s << u"projectOne"_s << 2 << 400 << u"date outside"_s;
        QTest::newRow("viewer") << u"viewer"_s << u"attendance"_s << u"projectOne"_s << 0 << 403
                                << u"access denied"_s;
        // The status is that of a missing right, but the message names the disabled account and
        // not "access denied".
        QTest::newRow("disabled account")
            << u"disabled"_s << u"meter"_s << u"factoryOne"_s << 0 << 403 << u"account disabled"_s;
    }
    void removeRecord()
    {
        QFETCH(QString, account);
        QFETCH(QString, kind);
        QFETCH(QString, site);
        QFETCH(int, offset);
        QFETCH(int, status);
        QFETCH(QString, answer);
        const QString table = kind == u"meter"_s ? u"tovra_meter_work"_s : u"tovra_attendance"_s;
        const QString person = createStaff(u"سجل للحذف"_s, kind == u"meter"_s ? u"meter"_s : u"daily"_s);
        // A record belongs either to a project or to a location. The side not used stays an empty
        // text, which nullif turns into null in the insert.
        const QString project = site == u"projectOne"_s ? projectOne
            : site == u"projectThree"_s                 ? projectThree
                                                        : QString();
        const QString entity = site == u"factoryOne"_s ? factoryOne : QString();
        // Inserted directly, since the rows outside the allowed days need a record that the saving
        // procedures are not asked for here. Both statements take the same four values in the same
        // order.
        const QString id = sql(kind == u"meter"_s
                ? u"insert into public.tovra_meter_work (person_id, day, project_id, entity_id, "
                  u"completed_meters) "
                  u"values (cast(? as uuid), cast(? as date), cast(nullif(?, '') as uuid), "
                  u"cast(nullif(?, '') as uuid), 5) returning id::text"_s
                : u"insert into public.tovra_attendance (person_id, day, project_id, entity_id, state, "
                  u"shift_units) "
                  u"values (cast(? as uuid), cast(? as date), cast(nullif(?, '') as uuid), "
                  u"cast(nullif(?, '') as uuid), 'present', 1) returning id::text"_s,
            { person, day(offset), project, entity })
                               .toString();
        // Without an id the delete below would answer as for an unknown record and hide that the
        // preparation failed.
        QVERIFY(!id.isEmpty());

        const QString procedure
            = kind == u"meter"_s ? u"tovra_delete_meter_work"_s : u"tovra_delete_attendance"_s;
        const Reply reply = rpc(account, procedure, { { u"p_id"_s, id } });
        QVERIFY2(reply.status == status, reply.body.constData());
        // Looks in the table and does not rely on the answer: true has to mean that the row is
        // gone, a refusal that it is still there.
        const bool stays
            = sql(u"select count(*) from public.%1 where id = cast(? as uuid)"_s.arg(table), { id }).toInt()
            == 1;
        if (status == 200) {
            QCOMPARE(QString::fromUtf8(reply.body), answer);
            QVERIFY(!stays);
            // Sent again, as after a lost answer: nothing more to remove.
            QCOMPARE(rpc(account, procedure, { { u"p_id"_s, id } }).body, QByteArray("false"));
        } else {
            QVERIFY2(reply.json()[u"message"_s].toString().contains(answer), reply.body.constData());
            QVERIFY(stays);
        }
    }

    void removeUnknownRecord_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::newRow("attendance") << u"tovra_delete_attendance"_s;
        QTest::newRow("metres") << u"tovra_delete_meter_work"_s;
    }
    // A record that does not exist has no site to check a right against, so a supervisor of one
    // factory gets false and not a refusal, the same answer as for a record removed before.
    void removeUnknownRecord()
    {
        QFETCH(QString, procedure);
        const Reply reply = rpc(u"factory"_s, procedure, { { u"p_id"_s, newId() } });
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("false"));
    }

    // People already on file: by full name, phone digits or national id, each match its own row,
    // and the national id itself never in the answer. National ids are compared only for the
    // owner, who may read them: the accounts manager's answer never says a guessed id is held.
    void duplicates_data()
    {
        // A QString() leaves a field out: duplicates() sends it as null. The person compared with
        // is the one made there, Salma Daily Work.
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("nationalId");
        QTest::addColumn<QStringList>("matched"); // of the fixture person, in the answer's order

        QTest::newRow("the name, trimmed and in another case")
            << u"  salma DAILY work "_s << QString() << QString() << QStringList{ u"name"_s };
        QTest::newRow("the phone by its digits")
            << QString() << u"(+20) 100-555-0101"_s << QString() << QStringList{ u"phone"_s };
        // The digits 01005550101 are not part of the stored 201005550101 as they stand. Without
        // the leading zero, 1005550101 is what follows the country code 20.
        QTest::newRow("the phone without the country code, with its trunk zero")
            << QString() << u"0100 555 0101"_s << QString() << QStringList{ u"phone"_s };
        // The digits have another script but the same values, so they have to be turned into 0 to
        // 9 before comparing; merely dropping what is not 0 to 9 would leave nothing.
        QTest::newRow("the phone in Arabic-Indic digits")
            << QString() << u"+٢٠ ١٠٠ ٥٥٥ ٠١٠١"_s << QString() << QStringList{ u"phone"_s };
        // With its blanks removed the text is 29901011234567, the number the person was made with.
        QTest::newRow("the national id with spaces")
            << QString() << QString() << u" 2990101 1234567 "_s << QStringList{ u"national_id"_s };
        // One person matched in three ways gives three rows, in the order name, national id,
        // phone. For the accounts manager the middle one is left out, and name and phone remain.
        QTest::newRow("all three") << u"Salma Daily Work"_s << u"201005550101"_s << u"29901011234567"_s
                                   << QStringList{ u"name"_s, u"national_id"_s, u"phone"_s };
        // The name has to match as a whole; the two rows that follow differ from the stored number
        // in the last digit alone.
        QTest::newRow("a part of the name") << u"Salma Daily"_s << QString() << QString() << QStringList();
        QTest::newRow("another phone") << QString() << u"+20 100 555 0102"_s << QString() << QStringList();
        QTest::newRow("another national id")
            << QString() << QString() << u"29901011234568"_s << QStringList();
    }
    void duplicates()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, phone);
        QFETCH(QString, nationalId);
        QFETCH(QStringList, matched);
        // Static, so the person is made at the first row of data and the same one serves all the
        // others.
        static const QString fixture = createStaff(
            u"سلمى"_s, u"daily"_s, u"Salma Daily Work"_s, u"+20 100 555 0101"_s, u"29901011234567"_s);
        // A null QString becomes JSON null, while an empty but not null one would be sent as a
        // text.
        const auto text
            = [](const QString &value) { return value.isNull() ? QJsonValue() : QJsonValue(value); };
        for (const QString &account : { u"owner"_s, u"accounts"_s }) {
            QStringList expected = matched;
            // The same question has a shorter answer for this account; when the national id is the
            // only match, nothing is expected.
            if (account == u"accounts"_s)
                expected.removeAll(u"national_id"_s);
            const Reply reply = rpc(account, u"tovra_find_duplicate_people"_s,
                { { u"p_full_name"_s, text(fullName) }, { u"p_phone"_s, text(phone) },
                    { u"p_national_id"_s, text(nationalId) } });
            QVERIFY2(reply.status == 200, reply.body.constData());
            QStringList kinds;
            // People from earlier runs can match too, so only the rows of the person made above
            // are collected, while the allowed columns are checked on each row.
            for (const QJsonValue &row : reply.json().toArray()) {
                QCOMPARE(sorted(row.toObject().keys()),
                    sorted({ u"person_id"_s, u"person_code"_s, u"short_name"_s, u"matched"_s }));
                if (row[u"person_id"_s].toString() == fixture) {
                    kinds.append(row[u"matched"_s].toString());
                    QCOMPARE(row[u"short_name"_s].toString(), u"سلمى"_s);
                }
            }
            // Compares the order as well as the kinds of match.
            QCOMPARE(kinds, expected);
            QVERIFY(!reply.body.contains("29901011234567"));
        }
    }

    // A completed or cancelled project takes no new order and no day record, whoever sends them
    // straight to the server; what it holds stays readable.
    void closedProjectTakesNoWork_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("completed") << u"completed"_s;
        QTest::newRow("cancelled") << u"cancelled"_s;
    }
    void closedProjectTakesNoWork()
    {
        QFETCH(QString, status);
        // Starts active and is closed further down, once its staff and a record are in place, as
        // with a project that was worked on before it ended.
        const QString project = createProject();
        const QString daily = createStaff(u"يومي الموقع المغلق"_s);
        const QString meter = createStaff(u"متري الموقع المغلق"_s, u"meter"_s);
        assign(project, daily);
        assign(project, meter);
        const QString record = sql(u"insert into public.tovra_attendance (person_id, day, project_id, state, "
                                   u"shift_units) values (cast(? as uuid), cast(? as date), cast(? as uuid), "
                                   u"'present', 1) returning id::text"_s,
            { daily, day(-1), project })
                                   .toString();
        // Changed directly in the table, after the record above, so everything refused below was
        // possible until this point.
        sql(u"update public.tovra_projects set status = ? where id = cast(? as uuid)"_s, { status, project });

        // A sound line, so that the order has nothing wrong with it but its project.
        const QJsonObject line{ { u"stone"_s, u"رخام"_s }, { u"finish"_s, u"لامع"_s }, { u"length_cm"_s, 60 },
            { u"width_cm"_s, 40 }, { u"qty"_s, 1 } };
        const Reply order
            = call("POST", u"/rest/v1/tovra_manufacturing_orders"_s, keyHeaders(token(u"owner"_s)),
                json({ { u"id"_s, newId() }, { u"created_by"_s, u"a0000000-0000-4000-8000-000000000001"_s },
                    { u"project_id"_s, project }, { u"priority"_s, u"normal"_s },
                    { u"lines"_s, QJsonArray{ line } } }));
        // Orders are written to the table itself and not through a procedure, so the refusal has
        // to hold there too, also for the owner.
        QCOMPARE(order.status, 400);
        QVERIFY2(order.json()[u"message"_s].toString().contains(u"project closed"_s), order.body.constData());

        // Each write is sound apart from the project: the people are on it, their wage type fits
        // the procedure and the days lie within the allowed ones. Removing a record counts as a
        // change and is refused as well.
        const QList<QPair<QString, QJsonObject>> writes{
            { u"tovra_save_attendance"_s,
                { { u"p_person"_s, daily }, { u"p_day"_s, day(0) }, { u"p_project"_s, project },
                    { u"p_entity"_s, QJsonValue() }, { u"p_state"_s, u"present"_s }, { u"p_shifts"_s, 1 },
                    { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, u""_s } } },
            { u"tovra_save_meter_work"_s,
                { { u"p_person"_s, meter }, { u"p_day"_s, day(0) }, { u"p_project"_s, project },
                    { u"p_entity"_s, QJsonValue() }, { u"p_meters"_s, 3 }, { u"p_note"_s, u""_s } } },
            { u"tovra_delete_attendance"_s, { { u"p_id"_s, record } } },
        };
        for (const auto &[procedure, arguments] : writes) {
            const Reply reply = rpc(u"accounts"_s, procedure, arguments);
            QVERIFY2(reply.status == 400 && reply.json()[u"message"_s].toString() == u"project closed"_s,
                qPrintable(procedure + u": "_s + QString::fromUtf8(reply.body)));
        }
        const Reply kept = rpc(u"accounts"_s, u"tovra_attendance_list"_s,
            { { u"p_project"_s, project }, { u"p_entity"_s, QJsonValue() }, { u"p_day"_s, day(-1) } });
        QCOMPARE(kept.status, 200);
        // The list can still be read, and the one record in it shows that the refused delete
        // removed nothing.
        QCOMPARE(kept.json().toArray().size(), 1);
    }

    // A thousand guesses of the last digits, the real id among them, tell the accounts manager
    // nothing: every answer is the answer to no national id at all.
    void nationalIdNotLearnedByGuessing()
    {
        // Seven fixed digits and seven from the clock make 14, so runs close to each other get
        // different numbers. At 1700000012345 ms the remainder is 12345, padded to 0012345, which
        // gives 29902020012345. The remainders repeat after 10,000 seconds.
        const QString held
            = u"2990202%1"_s.arg(QDateTime::currentMSecsSinceEpoch() % 10'000'000, 7, 10, QChar(u'0'));
        createStaff(u"صاحب الرقم"_s, u"daily"_s, u"صاحب الرقم القومي"_s, QString(), held);
        // Asks by national id alone, with name and phone null, so that nothing else can cause a
        // match.
        const auto ask = [](const QString &account, const QJsonValue &nationalId) {
            return rpc(account, u"tovra_find_duplicate_people"_s,
                { { u"p_full_name"_s, QJsonValue() }, { u"p_phone"_s, QJsonValue() },
                    { u"p_national_id"_s, nationalId } });
        };
        // The answer to no id at all is the measure for the guesses below.
        const Reply unasked = ask(u"accounts"_s, QJsonValue());
        QCOMPARE(unasked.status, 200);
        // Splits the number for guessing: 29902020012345 gives the stem 29902020012 and the real
        // ending 345, which the loop reaches as one of its thousand.
        const QString stem = held.left(held.size() - 3);
        const int real = held.right(3).toInt();
        for (int guess = 0; guess < 1000; ++guess) {
            // Padded to three digits, so guess 7 is tried as 007 and each guess has the full 14
            // digits.
            const Reply reply = ask(u"accounts"_s, QString(stem + u"%1"_s.arg(guess, 3, 10, QChar(u'0'))));
            // The bodies are compared byte for byte, so any difference for the real number would
            // show, not just a row naming the person.
            QVERIFY2(reply.status == 200 && reply.body == unasked.body,
                qPrintable(u"guess %1 answered %2"_s.arg(guess).arg(QString::fromUtf8(reply.body))));
        }
        // The owner, who may read it, is told.
        const Reply owner = ask(u"owner"_s, QString(stem + u"%1"_s.arg(real, 3, 10, QChar(u'0'))));
        // The columns of an answer do not include national_id, so this text can come only from the
        // kind of match. It shows that the number is on file and that the silence above was not
        // due to a wrong guess.
        QVERIFY2(owner.body.contains("national_id"), owner.body.constData());
    }

    // Empty values match nobody, not everybody without a phone or a national id.
    void emptyValuesMatchNobody_data()
    {
        // JSON values and not texts, because null and "" are separate cases here.
        QTest::addColumn<QJsonValue>("fullName");
        QTest::addColumn<QJsonValue>("phone");
        QTest::addColumn<QJsonValue>("nationalId");
        QTest::newRow("nulls") << QJsonValue() << QJsonValue() << QJsonValue();
        QTest::newRow("empty texts") << QJsonValue(u""_s) << QJsonValue(u""_s) << QJsonValue(u""_s);
        QTest::newRow("blanks") << QJsonValue(u"   "_s) << QJsonValue(u"   "_s) << QJsonValue(u"   "_s);
        // The phone is compared by its digits, and "+ ( ) -" has none. What is left is empty and
        // must not count as equal to a missing phone; the dashes in the next row put the same
        // question for the national id.
        QTest::newRow("a phone without digits") << QJsonValue() << QJsonValue(u"+ ( ) -"_s) << QJsonValue();
        QTest::newRow("a national id of dashes") << QJsonValue() << QJsonValue() << QJsonValue(u"- -"_s);
    }
    void emptyValuesMatchNobody()
    {
        QFETCH(QJsonValue, fullName);
        QFETCH(QJsonValue, phone);
        QFETCH(QJsonValue, nationalId);
        const QJsonObject arguments{ { u"p_full_name"_s, fullName }, { u"p_phone"_s, phone },
            { u"p_national_id"_s, nationalId } };
        const Reply reply = rpc(u"owner"_s, u"tovra_find_duplicate_people"_s, arguments);
        QCOMPARE(reply.status, 200);
        // No row at all, not just none of a certain person: people without a phone are in the
        // database from other tests, and none of them may appear.
        QCOMPARE(reply.json().toArray().size(), 0);
        // A project supervisor may not ask, and an empty question is refused like any other.
        QCOMPARE(rpc(u"projects"_s, u"tovra_find_duplicate_people"_s, arguments).status, 403);
    }
};

// The main function made here runs the tests under a QCoreApplication, so no display is needed.
// The class is declared in a source file and not in a header, so its moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestDailyWork)
#include "test_daily_work.moc"
