// The history the server keeps: each write path the program uses, as the role that uses it, leaves
// exactly one history row per row written, naming the account, the procedure or table of the
// request and the change; national ids are recorded as changed, never with their values.

#include "server_fixture.h"

#include <QDate>
#include <QSqlQuery>

#include <functional>

using namespace ServerFixture;

namespace {

// Keyed by the account names given to token(), with ids as the text PostgreSQL prints for a uuid,
// because the checks compare strings. Every account used in the list of writes needs an entry: a
// missing name gives an empty string, which would match a history row that has no account.
const QHash<QString, QString> accountIds{ { u"owner"_s, u"a0000000-0000-4000-8000-000000000001"_s },
    { u"accounts"_s, u"a0000000-0000-4000-8000-000000000002"_s },
    { u"factory"_s, u"a0000000-0000-4000-8000-000000000003"_s },
    { u"projects"_s, u"a0000000-0000-4000-8000-000000000004"_s } };

// The reply is handed back unchecked. In the write list a refused call therefore shows up as a
// missing history row, not as an HTTP error.
Reply rpc(const QString &account, const QString &procedure, const QJsonObject &arguments)
{
    return call("POST", u"/rest/v1/rpc/"_s + procedure, keyHeaders(token(account)), json(arguments));
}

// Adds a row as the program does (no answer read back: a person's row holds the national id), and
// gives its id, found by the unique column `by`.
QString insert(const QString &account, const QString &table, const QJsonObject &row, const QString &by)
{
    const Reply reply = call("POST", u"/rest/v1/"_s + table, keyHeaders(token(account)), json(row));
    // qFatal ends the whole program here, since the steps that follow would go on with an id that
    // does not exist.
    if (reply.status != 201)
        qFatal("insert into %s answered %d: %s", qPrintable(table), reply.status, reply.body.constData());
    // Table and column names cannot be bound in SQL, so they are put into the text; the value
    // itself is bound. row[by] must hold a JSON string, as toString() gives an empty string for
    // anything else.
    return sql(u"select id::text from public.%1 where %2 = ?"_s.arg(table, by), { row[by].toString() })
        .toString();
}

// Without braces the text equals what PostgreSQL prints for a uuid, so an id made here can be
// compared directly with row_key and with ids read back.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Counts from the company's current day rather than the machine's, and gives text such as
// 2025-03-09. day(-1) is yesterday and day(0) is today.
QString day(int offset)
{
    return TovraTestAccounts::companyToday().addDays(offset).toString(Qt::ISODate);
}

// One history row as the checks need it. A null account or via arrives as an empty string, so a
// row that names nobody fails the comparison instead of being skipped.
struct Recorded
{
    QString action;
    QString account;
    QString via;
    QJsonObject changes;
};

// Gives the rows for one table and one key whose id is above `since`, oldest first. It reads
// through the database connection and not through the gateway, so what a role may read does not
// affect the result. Rows that a write leaves for other tables or other keys are not returned.
QList<Recorded> recordedSince(qint64 since, const QString &table, const QString &key)
{
    QSqlQuery query(TovraTestAccounts::database());
    query.prepare(u"select action, coalesce(account::text, ''), coalesce(via, ''), changes::text from "
                  u"public.tovra_history where id > ? and table_name = ? and row_key = ? order by id"_s);
    query.addBindValue(since);
    query.addBindValue(table);
    query.addBindValue(key);
    // A failed query would otherwise look like a write that left no history.
    if (!query.exec())
        qFatal("history read failed");
    QList<Recorded> found;
    while (query.next())
        found.append({ query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object() });
    return found;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters here: the writes
// of the first test leave people and ledger history, which the reading test at the end expects the
// owner to find.
class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireBackend(); }

    // Runs the writes as one story, in list order. Each step makes its change and gives the key of
    // the row it touched, and the loop at the end looks up the history for that key. Later steps
    // use the ids that earlier ones left behind, so a step cannot be moved or removed without
    // looking at those that follow.
    void everyWritePathLeavesOneRow()
    {
        // Fixtures made as administrator: a daily and a metre person on project one.
        const QString daily = createPerson(u"daily"_s);
        const QString meter = createPerson(u"meter"_s);
        // Written before the loop takes its first `since`, so whatever history these rows leave is
        // not counted. The attendance and metre steps below name these two people on projectOne.
        sql(u"insert into public.tovra_project_staff (project_id, person_id) values (cast(? as uuid), cast(? "
            u"as "
            u"uuid)), (cast(? as uuid), cast(? as uuid))"_s,
            { projectOne, daily, projectOne, meter });
        // Empty until the step that makes the row fills them in. The steps capture them by
        // reference, so a later step sees the value at the time it runs, not at the time the list
        // is built.
        QString customer, person, project, order, attendance, metres;
        // These ids are chosen by the caller and sent with the request, so the key of the new row
        // is known without reading an answer.
        const QString projectId = newId();
        const QString entry = newId();
        const QString delivery = newId();
        // Gives a row's updated_at as JSON writes it, with #>> '{}' taking the bare text out of
        // its quotes. It is called inside the steps, so the value is read just before the edit
        // that sends it; read while the list is built, there would be no row yet.
        const auto seen = [](const QString &table, const QString &id) {
            return sql(
                u"select to_jsonb(updated_at) #>> '{}' from public.%1 where id = cast(? as uuid)"_s.arg(
                    table),
                { id })
                .toString();
        };
        // Person, day and project are the same in both attendance steps, so the second call has to
        // change the row the first one made. Only state and shifts differ, and those are the two
        // columns the update expects.
        const auto attendanceArgs = [&](const QString &state, double shifts) {
            return QJsonObject{ { u"p_person"_s, daily }, { u"p_day"_s, day(-1) },
                { u"p_project"_s, projectOne }, { u"p_entity"_s, QJsonValue() }, { u"p_state"_s, state },
                { u"p_shifts"_s, shifts }, { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, u""_s } };
        };

        struct Write
        {
            // Label used in the failure messages only.
            const char *what;
            QString account;
            QString table;
            std::function<QString()> act; // the key of the row written
            QString action;
            // The table's name for a plain insert through the REST address, the procedure's name
            // for an rpc call.
            QString via;
            QStringList changed; // of an update: the columns recorded, in any order
        };
        // The key returned must be in the form the history uses: the row's id, or both ids joined
        // by a slash for project staff.
        const QList<Write> writes{
            { "a customer added", u"accounts"_s, u"tovra_customers"_s,
                [&] {
                    // The value is kept for the later steps and returned as the key at once.
                    // QString(...) turns the concatenation into a real string even where + gives a
                    // string builder expression, which QJsonValue does not take.
                    return customer = insert(u"accounts"_s, u"tovra_customers"_s,
                               { { u"customer_code"_s, QString(u"HIS-"_s + newId()) },
                                   { u"customer_name"_s, u"عميل السجل"_s },
                                   { u"customer_type"_s, u"external"_s } },
                               u"customer_code"_s);
                },
                u"insert"_s, u"tovra_customers"_s, {} },
            { "a customer edited", u"owner"_s, u"tovra_customers"_s,
                [&] {
                    // The type is sent again as it was and the address stays null, so only the
                    // name and the phone may appear as changed.
                    rpc(u"owner"_s, u"tovra_update_customer"_s,
                        { { u"p_id"_s, customer },
                            { u"p_seen_updated_at"_s, seen(u"tovra_customers"_s, customer) },
                            { u"p_customer_name"_s, u"عميل السجل المعدل"_s },
                            { u"p_customer_type"_s, u"external"_s }, { u"p_phone"_s, u"0100 111 2222"_s },
                            { u"p_address"_s, QJsonValue() } });
                    return customer;
                },
                u"update"_s, u"tovra_update_customer"_s, { u"customer_name"_s, u"phone"_s } },
            { "a person added with a national id", u"accounts"_s, u"tovra_people"_s,
                [&] {
                    // The loop below searches every row's changes for these same digits. The two
                    // must stay equal, or that search would find nothing and pass for the wrong
                    // reason.
                    return person
                        = insert(u"accounts"_s, u"tovra_people"_s,
                            { { u"person_code"_s, QString(u"HIS-"_s + newId()) },
                                { u"full_name"_s, u"شخص السجل"_s }, { u"short_name"_s, u"السجل"_s },
                                { u"national_id"_s, u"29911223344556"_s }, { u"wage_type"_s, u"daily"_s } },
                            u"person_code"_s);
                },
                u"insert"_s, u"tovra_people"_s, {} },
            { "a person edited", u"accounts"_s, u"tovra_people"_s,
                [&] {
                    // Both names are repeated unchanged. The job title goes from null to a value
                    // and the wage type from daily to monthly, which gives the two expected
                    // columns.
                    rpc(u"accounts"_s, u"tovra_update_person"_s,
                        { { u"p_id"_s, person }, { u"p_seen_updated_at"_s, seen(u"tovra_people"_s, person) },
                            { u"p_full_name"_s, u"شخص السجل"_s }, { u"p_short_name"_s, u"السجل"_s },
                            { u"p_phone"_s, QJsonValue() }, { u"p_job_title"_s, u"فني"_s },
                            { u"p_home_entity_id"_s, QJsonValue() }, { u"p_wage_type"_s, u"monthly"_s },
                            { u"p_left_on"_s, QJsonValue() } });
                    return person;
                },
                u"update"_s, u"tovra_update_person"_s, { u"job_title"_s, u"wage_type"_s } },
            { "a project added", u"accounts"_s, u"tovra_projects"_s,
                [&] {
                    return project = insert(u"accounts"_s, u"tovra_projects"_s,
                               { { u"id"_s, projectId }, { u"name"_s, u"مشروع السجل"_s },
                                   { u"address"_s, u""_s }, { u"created_by"_s, accountIds[u"accounts"_s] } },
                               u"id"_s);
                },
                u"insert"_s, u"tovra_projects"_s, {} },
            { "a project put on hold", u"owner"_s, u"tovra_projects"_s,
                [&] {
                    // Name, address and customer equal what the project was added with, so the
                    // status is the only column left to be recorded.
                    rpc(u"owner"_s, u"tovra_update_project"_s,
                        { { u"p_id"_s, project },
                            { u"p_seen_updated_at"_s, seen(u"tovra_projects"_s, project) },
                            { u"p_name"_s, u"مشروع السجل"_s }, { u"p_address"_s, u""_s },
                            { u"p_status"_s, u"on_hold"_s }, { u"p_customer_id"_s, QJsonValue() } });
                    return project;
                },
                u"update"_s, u"tovra_update_project"_s, { u"status"_s } },
            { "an order sent", u"projects"_s, u"tovra_manufacturing_orders"_s,
                [&] {
                    // One line of two pieces. The accept, ready, load, receipt and close steps all
                    // build on this order.
                    return order = insert(u"projects"_s, u"tovra_manufacturing_orders"_s,
                               { { u"id"_s, newId() }, { u"created_by"_s, accountIds[u"projects"_s] },
                                   { u"project_id"_s, projectOne }, { u"priority"_s, u"normal"_s },
                                   { u"lines"_s,
                                       QJsonArray{ QJsonObject{ { u"stone"_s, u"رخام"_s },
                                           { u"finish"_s, u"لامع"_s }, { u"length_cm"_s, 60 },
                                           { u"width_cm"_s, 40 }, { u"qty"_s, 2 } } } } },
                               u"id"_s);
                },
                u"insert"_s, u"tovra_manufacturing_orders"_s, {} },
            { "an order accepted", u"factory"_s, u"tovra_manufacturing_orders"_s,
                [&] {
                    rpc(u"factory"_s, u"tovra_accept_manufacturing_order"_s,
                        { { u"p_order_id"_s, order }, { u"p_factory_id"_s, factoryOne } });
                    return order;
                },
                u"update"_s, u"tovra_accept_manufacturing_order"_s,
                { u"status"_s, u"factory_entity_id"_s, u"accepted_by"_s, u"accepted_at"_s, u"stage"_s,
                    u"stage_at"_s } },
            { "the order made ready", u"factory"_s, u"tovra_manufacturing_orders"_s,
                [&] {
                    // Moves only the stage and its time; a recorded change of status here would
                    // fail the comparison.
                    rpc(u"factory"_s, u"tovra_order_ready"_s, { { u"p_order"_s, order } });
                    return order;
                },
                u"update"_s, u"tovra_order_ready"_s, { u"stage"_s, u"stage_at"_s } },
            { "a load sent", u"factory"_s, u"tovra_order_deliveries"_s,
                [&] {
                    // The history is looked up under the delivery's id, not the order's. The piece
                    // list has one entry because the order has one line, and it sends one of the
                    // two pieces.
                    rpc(u"factory"_s, u"tovra_record_delivery"_s,
                        { { u"p_id"_s, delivery }, { u"p_order"_s, order },
                            { u"p_pieces"_s, QJsonArray{ 1 } }, { u"p_vehicle"_s, u"نقل"_s },
                            { u"p_note"_s, u""_s } });
                    return delivery;
                },
                u"insert"_s, u"tovra_record_delivery"_s, {} },
            { "the load received", u"projects"_s, u"tovra_order_deliveries"_s,
                [&] {
                    // The one piece sent arrives broken: 0 received and 1 broken, again one entry
                    // for the order's single line.
                    rpc(u"projects"_s, u"tovra_record_receipt"_s,
                        { { u"p_delivery"_s, delivery }, { u"p_received"_s, QJsonArray{ 0 } },
                            { u"p_broken"_s, QJsonArray{ 1 } }, { u"p_note"_s, u"مكسورة"_s } });
                    return delivery;
                },
                u"update"_s, u"tovra_record_receipt"_s,
                { u"received_pieces"_s, u"broken_pieces"_s, u"receipt_note"_s, u"received_by"_s,
                    u"received_by_name"_s, u"received_at"_s } },
            { "the order closed", u"owner"_s, u"tovra_manufacturing_orders"_s,
                [&] {
                    // Closed with a reason while short: of two pieces ordered, one was sent and it
                    // arrived broken.
                    rpc(u"owner"_s, u"tovra_close_order"_s,
                        { { u"p_order"_s, order }, { u"p_reason"_s, u"ناقص"_s } });
                    return order;
                },
                u"update"_s, u"tovra_close_order"_s, { u"stage"_s, u"stage_at"_s, u"stage_reason"_s } },
            { "a day recorded", u"projects"_s, u"tovra_attendance"_s,
                [&] {
                    // The procedure answers with the id of the row as a JSON string. An error
                    // answer is an object, which toString() turns into an empty key, and the step
                    // then fails with 0 rows.
                    return attendance
                        = rpc(u"projects"_s, u"tovra_save_attendance"_s, attendanceArgs(u"present"_s, 1))
                              .json()
                              .toString();
                },
                u"insert"_s, u"tovra_save_attendance"_s, {} },
            { "the day changed", u"projects"_s, u"tovra_attendance"_s,
                [&] {
                    rpc(u"projects"_s, u"tovra_save_attendance"_s, attendanceArgs(u"half"_s, 0.5));
                    return attendance;
                },
                u"update"_s, u"tovra_save_attendance"_s, { u"state"_s, u"shift_units"_s } },
            { "the day removed", u"projects"_s, u"tovra_attendance"_s,
                [&] {
                    // The row is gone after this call, but its id is still the key its history is
                    // found by.
                    rpc(u"projects"_s, u"tovra_delete_attendance"_s, { { u"p_id"_s, attendance } });
                    return attendance;
                },
                u"delete"_s, u"tovra_delete_attendance"_s, {} },
            { "metres recorded", u"projects"_s, u"tovra_meter_work"_s,
                [&] {
                    return metres = rpc(u"projects"_s, u"tovra_save_meter_work"_s,
                               { { u"p_person"_s, meter }, { u"p_day"_s, day(-1) },
                                   { u"p_project"_s, projectOne }, { u"p_entity"_s, QJsonValue() },
                                   { u"p_meters"_s, 12.5 }, { u"p_note"_s, u""_s } })
                                        .json()
                                        .toString();
                },
                u"insert"_s, u"tovra_save_meter_work"_s, {} },
            { "a payment recorded", u"accounts"_s, u"tovra_person_ledger"_s,
                [&] {
                    rpc(u"accounts"_s, u"tovra_record_ledger_entry"_s,
                        { { u"p_id"_s, entry }, { u"p_person"_s, daily }, { u"p_type"_s, u"payment"_s },
                            { u"p_amount"_s, 150 }, { u"p_day"_s, day(0) }, { u"p_reason"_s, u"دفعة"_s } });
                    return entry;
                },
                u"insert"_s, u"tovra_record_ledger_entry"_s, {} },
            { "a person put on a project", u"accounts"_s, u"tovra_project_staff"_s,
                [&] {
                    rpc(u"accounts"_s, u"tovra_assign_project_staff"_s,
                        { { u"p_project_id"_s, projectOne }, { u"p_person_ids"_s, QJsonArray{ person } } });
                    // A staff row is known by its project and person together, so its key is both
                    // ids with a slash between, project first. QString(...) makes the lambda
                    // return a finished string and not an expression that still refers to its
                    // parts.
                    return QString(projectOne + u'/' + person);
                },
                u"insert"_s, u"tovra_assign_project_staff"_s, {} },
            { "and taken off it", u"owner"_s, u"tovra_project_staff"_s,
                [&] {
                    rpc(u"owner"_s, u"tovra_remove_project_staff"_s,
                        { { u"p_project_id"_s, projectOne }, { u"p_person_id"_s, person } });
                    return QString(projectOne + u'/' + person);
                },
                u"delete"_s, u"tovra_remove_project_staff"_s, {} },
        };
        for (const Write &write : writes) {
            // Taken anew before each write, because several steps touch the same key: the order is
            // inserted, accepted, made ready and closed. If the highest id is 40 before a step,
            // only rows from 41 on count for it. An empty history gives 0.
            const qint64 since = sql(u"select coalesce(max(id), 0) from public.tovra_history"_s).toLongLong();
            // Has to come after `since` is read, or the new row would fall below the mark and not
            // be found.
            const QString key = write.act();
            const QList<Recorded> found = recordedSince(since, write.table, key);
            // 0 rows means the write was refused or not recorded, 2 that it was recorded twice. A
            // failed check leaves the function, so the steps after it are not run.
            QVERIFY2(found.size() == 1,
                qPrintable(u"%1: %2 rows"_s.arg(QLatin1String(write.what)).arg(found.size())));
            const Recorded &row = found.first();
            QVERIFY2(row.action == write.action && row.account == accountIds[write.account]
                    && row.via == write.via,
                qPrintable(u"%1: %2 by %3 via %4"_s.arg(
                    QLatin1String(write.what), row.action, row.account, row.via)));
            // Columns are compared as sorted lists, so their order is free but an extra one fails
            // as much as a missing one. A column such as updated_at must therefore either stay out
            // of the history or be listed.
            if (write.action == u"update"_s) {
                QStringList changed = row.changes.keys();
                QStringList expected = write.changed;
                changed.sort();
                expected.sort();
                QVERIFY2(changed == expected,
                    qPrintable(QLatin1String(write.what) + u": "_s + changed.join(u',')));
                // contains() asks for the key and not for a value, so a column that was null
                // before, such as the phone, must still carry an "old" entry.
                for (const QString &column : changed)
                    QVERIFY(row.changes[column].toObject().contains(u"old"_s));
            } else {
                // For an insert or a delete it is enough that the row's content was recorded; its
                // columns are not compared.
                QVERIFY2(!row.changes.isEmpty(), write.what);
            }
            // A national id is never in the history, only that there is one.
            QVERIFY(!QJsonDocument(row.changes).toJson().contains("29911223344556"));
            // The word stands in place of the number, so the history still shows that one was
            // given.
            if (write.table == u"tovra_people"_s && write.action == u"insert"_s)
                QCOMPARE(row.changes[u"national_id"_s].toString(), u"private"_s);
        }
    }

    // An access change the owner makes through the account function is the owner's, though the
    // function writes it with the service role.
    void accessChangesNameTheOwner()
    {
        const QString account
            = createUser(uniqueEmail(u"history-access"_s), u"Marble-Quarry-2025"_s, { u"viewer"_s });
        link(account, createPerson(u"monthly"_s), true);
        // Read after the account is made and linked, so only what the access change writes is
        // examined.
        const qint64 since = sql(u"select coalesce(max(id), 0) from public.tovra_history"_s).toLongLong();
        // Sent with the owner's own token, which is the identity the history rows must show.
        const Reply reply = call("POST", u"/functions/v1/tovra-manage-user"_s, keyHeaders(token(u"owner"_s)),
            json({ { u"action"_s, u"set_access"_s }, { u"userId"_s, account },
                { u"role"_s, u"project_supervisor"_s }, { u"projectIds"_s, QJsonArray{ projectOne } },
                { u"factoryIds"_s, QJsonArray() } }));
        QVERIFY2(reply.status == 200, reply.body.constData());
        // As with project staff, the key is made of two ids, here the account and then the
        // project.
        const QList<Recorded> granted
            = recordedSince(since, u"tovra_project_user_access"_s, account + u'/' + projectOne);
        QCOMPARE(granted.size(), 1);
        QCOMPARE(granted.first().action, u"insert"_s);
        QCOMPARE(granted.first().account, accountIds[u"owner"_s]);
        // The name recorded is that of the database procedure, not that of the function called
        // over HTTP.
        QCOMPARE(granted.first().via, u"tovra_admin_set_access"_s);
        // "is distinct from" also counts rows whose account is null. With <> such a row would
        // compare as null and be left out, and a role change that names nobody would pass.
        QCOMPARE(sql(u"select count(*) from public.tovra_history where id > ? and table_name = "
                     u"'tovra_access_roles' "
                     u"and account is distinct from cast(? as uuid)"_s,
                     { since, accountIds[u"owner"_s] })
                     .toInt(),
            0);
    }

    // Reading: the owner reads every record's history, the accounts manager only the history of
    // money, nobody else anything; and no role writes it (the access matrix checks every table).
    void readByTheOwnerAndTheMoneysKeeper_data()
    {
        // The two flags say whether the account should see any history at all for people and for
        // the ledger.
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("people");
        QTest::addColumn<bool>("ledger");
        QTest::newRow("owner") << u"owner"_s << true << true;
        QTest::newRow("accounts manager") << u"accounts"_s << false << true;
        QTest::newRow("project supervisor") << u"projects"_s << false << false;
        QTest::newRow("worker") << u"worker"_s << false << false;
    }
    void readByTheOwnerAndTheMoneysKeeper()
    {
        QFETCH(QString, account);
        QFETCH(bool, people);
        QFETCH(bool, ledger);
        // Asks the gateway as the account itself, so the role's own read rights decide the answer.
        // Five rows are enough, as only the presence of rows is tested.
        const auto rows = [&account](const QString &table) {
            const Reply reply
                = call("GET", u"/rest/v1/tovra_history?select=id&table_name=eq."_s + table + u"&limit=5"_s,
                    keyHeaders(token(account)));
            // A refusal gives -1 and an empty answer 0. Neither is above zero, so both count as
            // seeing nothing.
            return reply.status == 200 ? reply.json().toArray().size() : -1;
        };
        QCOMPARE(rows(u"tovra_people"_s) > 0, people);
        QCOMPARE(rows(u"tovra_person_ledger"_s) > 0, ledger);
    }
};

// Starts a core application with an event loop but no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
