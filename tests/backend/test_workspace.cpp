#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_order_requests.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "tovra_test_workspace.h"
#include "tovra_workspace.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The workspace load against the seeded local backend: which requests go out for each kind of
// account, in which order, and what a refused statement leaves; and the step that follows
// changed orders: what it reads, and that it ends where a full load would.
class TestWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void requestSequencePerRole_data();
    void requestSequencePerRole();
    void refusedLedgerOnlyMarksTheStatement();
    void recordsHoldWhatIsStored();
    void ordersNewestFirst_data();
    void ordersNewestFirst();
    void followOrderChanges_data();
    void followOrderChanges();

private:
    // Lives as long as the test object; its log keeps growing across tests and data rows until
    // someone clears it.
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

// One letter per request of a load, so a sequence reads like "ABCDEFJL".
static QString letters(const QStringList &log)
{
    static const QList<QPair<QRegularExpression, QChar>> kinds{
        { QRegularExpression(u"^GET /rest/v1/tovra_access_roles\\?"_s), u'A' },
        { QRegularExpression(u"^GET /rest/v1/tovra_user_links\\?"_s), u'B' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_people\\?select=id,short_name,person_code,wage_type&id=eq\\.[^&]+&limit=1 "_s),
            u'C' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_person_pay_rates\\?select=rate&person_id=eq\\.[^&]+&limit=1 "_s),
            u'D' },
        { QRegularExpression(u"^GET /rest/v1/tovra_person_ledger\\?"_s), u'E' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_entities\\?select=id,code,name,entity_type&order=code\\.desc\\.nullslast,id\\.desc\\.nullslast&offset=0&limit=1000 "_s),
            u'F' },
        { QRegularExpression(u"^GET /rest/v1/tovra_entity_user_access\\?"_s), u'G' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_customers\\?.*&order=customer_name\\.desc\\.nullslast,id\\.desc\\.nullslast&offset=0&limit=1000 "_s),
            u'H' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_people\\?.*&order=short_name\\.desc\\.nullslast,id\\.desc\\.nullslast&offset=0&limit=1000 "_s),
            u'I' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_projects\\?.*&order=created_at\\.desc\\.nullslast,id\\.desc\\.nullslast&offset=0&limit=1000 "_s),
            u'J' },
        { QRegularExpression(u"^GET /rest/v1/tovra_project_user_access\\?"_s), u'K' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_manufacturing_orders\\?.*&order=id\\.asc\\.nullslast&limit=1000 "_s),
            u'L' },
        { QRegularExpression(u"^POST /rest/v1/rpc/tovra_order_projects "_s), u'P' },
        // The company's settings (the oldest program that may write, the time zone, when an order
        // is late), read once for every account with a role.
        { QRegularExpression(
              u"^GET /rest/v1/tovra_company_settings\\?select=min_program_version(,|%2C)time_zone(,|%2C)"
              u"late_delivery_days&offset=0&limit=1 "_s),
            u'V' },
        { QRegularExpression(u"^POST /rest/v1/rpc/tovra_workspace_digest "_s), u'W' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_manufacturing_orders\\?select=[^&]+&id=eq\\.[0-9a-f-]+ "_s),
            u'O' }
    };
    QString sequence;
    for (const QString &line : log) {
        if (line.contains(u"/realtime/"_s) || line.contains(u"/auth/"_s))
            continue;
        QChar letter = u'?';
        for (const auto &[pattern, kind] : kinds) {
            if (pattern.match(line).hasMatch()) {
                letter = kind;
                break;
            }
        }
        sequence += letter;
    }
    return sequence;
}

void TestWorkspace::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

void TestWorkspace::requestSequencePerRole_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<bool>("personLinked");
    // W, the lists' digest, comes first, so that a change while the lists are read shows in the
    // next one; V, the company's settings, for every account with a role; E repeats once per
    // ledger page; P, the projects of the orders, only for a factory supervisor, who reads none.
    QTest::newRow("owner without a linked person")
        << u"owner"_s << u"WABVFHIJL"_s << QStringList{ u"owner"_s } << false;
    QTest::newRow("accounts manager")
        << u"accounts"_s << u"WABVCDEFHIJL"_s << QStringList{ u"accounts_manager"_s } << true;
    QTest::newRow("factory supervisor: no customers or people")
        << u"factory"_s << u"WABVCDEFGJLP"_s << QStringList{ u"factory_supervisor"_s } << true;
    QTest::newRow("project supervisor")
        << u"projects"_s << u"WABVCDEFJKL"_s << QStringList{ u"project_supervisor"_s } << true;
    QTest::newRow("worker with exactly 1000 ledger entries: three pages")
        << u"worker"_s << u"WABVCDEEEFJL"_s << QStringList{ u"worker"_s } << true;
    QTest::newRow("viewer") << u"viewer"_s << u"WABVCDEFJL"_s << QStringList{ u"viewer"_s } << true;
    QTest::newRow("no role") << u"norole"_s << u"WAB"_s << QStringList() << false;
    QTest::newRow("role rows but an inactive link") << u"disabled"_s << u"WAB"_s << QStringList() << false;
}

void TestWorkspace::requestSequencePerRole()
{
    QFETCH(QString, account);
    QFETCH(QString, sequence);
    QFETCH(QStringList, roles);
    QFETCH(bool, personLinked);
    TovraTestClient client(_gateway->url());
    client.signIn(account);
    // The gateway is shared by all rows: without this the sequence would begin with the letters of
    // the previous row's load.
    _gateway->clearRequestLog();
    // The load is awaited to its end before the log is read, so the sequence is complete.
    const TovraWorkspace workspace = awaitTask(tovraLoadWorkspace(*client.backend));
    QCOMPARE(letters(_gateway->requestLog()), sequence);
    QCOMPARE(workspace.roles, roles);
    QCOMPARE(workspace.personId.has_value(), personLinked);
    // With no person to take a name from, the account's email address stands in as the display
    // name.
    if (!personLinked)
        QCOMPARE(workspace.displayName, std::optional(TovraTestBackend::demoEmail(account)));
    if (roles.isEmpty()) {
        QCOMPARE(workspace.role, std::nullopt);
        QVERIFY(workspace.entities.isEmpty() && workspace.projects.isEmpty() && workspace.orders.isEmpty());
    } else {
        // The sequence shows only that the requests went out; this shows that an answer reached
        // the workspace.
        QVERIFY(!workspace.entities.isEmpty());
    }
    if (account == u"worker"_s) {
        // The three pages must be joined without loss or repetition: a full page added twice would
        // give 1500 rows.
        QCOMPARE(workspace.ledgerRows.size(), 1000);
        const QStringList ledger = _gateway->requestLog().filter(u"tovra_person_ledger"_s);
        // The sequence compared above holds three ledger requests, so positions 0 to 2 exist in
        // the filtered log.
        QVERIFY(ledger.at(0).contains(u"offset=0&limit=500"_s));
        QVERIFY(ledger.at(2).contains(u"offset=1000&limit=500"_s));
        // The id breaks ties between entries of the same time. Without a total order, paging by
        // offset could repeat one row and skip another at a page boundary.
        QVERIFY(ledger.at(0).contains(u"order=occurred_at.desc.nullslast,id.desc.nullslast"_s));
    }
    if (account == u"factory"_s) {
        QVERIFY(workspace.customers.isEmpty() && workspace.people.isEmpty());
        QCOMPARE(workspace.factoryIds.size(), 1);
    }
    if (account == u"projects"_s)
        QCOMPARE(workspace.projectIds.size(), 2);
}

// The proxy answers the ledger request itself with a server error and leaves the other requests to
// the gateway, so only one step of the load fails.
void TestWorkspace::refusedLedgerOnlyMarksTheStatement()
{
    TovraFaultProxy proxy(_gateway->url());
    proxy.refuse(QRegularExpression(u"^GET /rest/v1/tovra_person_ledger"_s),
        TovraFaultServer::response(500, "application/json",
            R"({"code":"XX000","message":"ledger unavailable","details":null,"hint":null})"));
    TovraTestClient client(proxy.url());
    client.signIn(u"worker"_s);
    const TovraWorkspace workspace = awaitTask(tovraLoadWorkspace(*client.backend));
    // One refusal means that the first failed page ends the ledger reading: no retry and no
    // request for the next page.
    QCOMPARE(proxy.refused(), 1);
    QCOMPARE(workspace.statementStatus, std::optional(u"statement_unavailable"_s));
    QVERIFY(workspace.ledgerRows.isEmpty());
    // The pay rate is requested before the ledger, yet it must not remain: the statement is either
    // complete or marked unavailable.
    QCOMPARE(workspace.payRate, std::nullopt);
    // The person found before the refusal stays, and the rest of the workspace loads.
    QVERIFY(workspace.personId.has_value());
    // The email address is the fallback for an account without a person, so a different name shows
    // that the person's own was kept. The left side guards the dereference.
    QVERIFY(workspace.displayName && *workspace.displayName != TovraTestBackend::demoEmail(u"worker"_s));
    QCOMPARE(workspace.roles, QStringList{ u"worker"_s });
    QVERIFY(!workspace.entities.isEmpty());
}

// Each kind of record holds every column as stored: a misread column would show an empty field.
void TestWorkspace::recordsHoldWhatIsStored()
{
    TovraTestClient owner(_gateway->url());
    owner.signIn(u"owner"_s);
    const TovraWorkspace workspace = awaitTask(tovraLoadWorkspace(*owner.backend));
    const auto find = [](const auto &records, const QString &id) {
        using Record = std::decay_t<decltype(records.first())>;
        for (const Record &record : records) {
            if (record.id == id)
                return record;
        }
        return Record{};
    };
    QCOMPARE(find(workspace.entities, u"e0000000-0000-4000-8000-000000000003"_s),
        (TovraEntityRecord{ u"e0000000-0000-4000-8000-000000000003"_s, u"W-01"_s,
            u"المخزن الرئيسي - القطامية"_s, u"warehouse"_s }));
    // A null column is an empty text.
    // The last-change time is the server's, sent back as read when the record is edited.
    const TovraCustomerRecord customer = find(workspace.customers, u"c0000000-0000-4000-8000-000000000003"_s);
    QVERIFY(QDateTime::fromString(customer.updatedAt, Qt::ISODateWithMs).isValid());
    QVERIFY(QDateTime::fromString(customer.createdAt, Qt::ISODateWithMs).isValid());
    QCOMPARE(customer,
        (TovraCustomerRecord{ u"c0000000-0000-4000-8000-000000000003"_s, u"CU-1003"_s,
            u"م. أحمد عبد الرحمن"_s, u"external"_s, QString(), u"الشيخ زايد"_s, customer.updatedAt,
            customer.createdAt }));
    const TovraProjectRecord project = find(workspace.projects, u"b0000000-0000-4000-8000-000000000003"_s);
    QVERIFY(!project.updatedAt.isEmpty());
    QCOMPARE(project,
        (TovraProjectRecord{ u"b0000000-0000-4000-8000-000000000003"_s, u"PRJ-0003"_s,
            u"مول الدلتا التجاري"_s, u"طريق المنصورة الدائري"_s, u"on_hold"_s,
            u"c0000000-0000-4000-8000-000000000002"_s, project.updatedAt }));
    const TovraPersonRecord person = find(workspace.people, u"d0000000-0000-4000-8000-000000000001"_s);
    QCOMPARE(person.code, u"PER-1001"_s);
    QVERIFY(QDateTime::fromString(person.createdAt, Qt::ISODateWithMs).isValid());
    QVERIFY(!person.fullName.isEmpty() && !person.shortName.isEmpty() && !person.wageType.isEmpty());
    QVERIFY(person.fullName.endsWith(person.shortName.section(u' ', -1)));
    // An order's number is the database's; the columns no one changes are known.
    const TovraOrderRecord order = find(workspace.orders, u"f0000000-0000-4000-8000-000000000001"_s);
    QCOMPARE(order.projectId, u"b0000000-0000-4000-8000-000000000001"_s);
    QCOMPARE(order.createdBy, u"a0000000-0000-4000-8000-000000000004"_s);
    QCOMPARE(order.priority, u"urgent"_s);
    QVERIFY(order.orderNo.toLongLong() > 0);
    QVERIFY(QDateTime::fromString(order.createdAt, Qt::ISODateWithMs).isValid());
    QVERIFY(order.status == u"pending"_s || order.status == u"accepted"_s);
}

// Orders read a page at a time by id are put in the order one read gives: newest first, then by
// id, with times as the service writes them (the fraction's trailing zeros dropped).
void TestWorkspace::ordersNewestFirst_data()
{
    QTest::addColumn<QStringList>("times"); // "id@time", in the order read
    QTest::addColumn<QStringList>("sorted"); // ids
    QTest::newRow("fractions of one second") << QStringList{ u"a@2025-01-01T10:00:00+00:00"_s,
        u"b@2025-01-01T10:00:00.5+00:00"_s, u"c@2025-01-01T10:00:00.25+00:00"_s,
        u"d@2025-01-01T10:00:00.55+00:00"_s } << QStringList{ u"d"_s, u"b"_s, u"c"_s, u"a"_s };
    QTest::newRow("one time: the greater id first") << QStringList{ u"a1@2025-03-01T08:00:00+00:00"_s,
        u"f2@2025-03-01T08:00:00+00:00"_s, u"b3@2025-02-01T08:00:00+00:00"_s }
                                                    << QStringList{ u"f2"_s, u"a1"_s, u"b3"_s };
    QTest::newRow("summer and winter offsets compared as instants") << QStringList{
        u"w@2025-01-15T09:00:00+02:00"_s, u"s@2025-07-15T08:30:00+03:00"_s, u"s2@2025-07-15T06:00:00+03:00"_s
    } << QStringList{ u"s"_s, u"s2"_s, u"w"_s };
}
void TestWorkspace::ordersNewestFirst()
{
    QFETCH(QStringList, times);
    QFETCH(QStringList, sorted);
    TovraOrderRecords orders;
    for (const QString &entry : times)
        orders.append({ .id = entry.section(u'@', 0, 0), .createdAt = entry.section(u'@', 1) });
    const auto idsOf = [](const TovraOrderRecords &list) {
        QStringList ids;
        for (const TovraOrderRecord &order : list)
            ids.append(order.id);
        return ids;
    };
    // An order announced alone goes where the sort would put it, and one placed again replaces
    // itself.
    TovraOrderRecords placed;
    for (const TovraOrderRecord &order : std::as_const(orders))
        tovraPlaceOrder(placed, order);
    tovraPlaceOrder(placed, orders.first());
    tovraSortNewestFirst(orders);
    QCOMPARE(idsOf(orders), sorted);
    QCOMPARE(idsOf(placed), sorted);
}

namespace {

const QString ownerId = u"a0000000-0000-4000-8000-000000000001"_s;
const QString supervisorId = u"a0000000-0000-4000-8000-000000000004"_s;
const QString firstFactory = u"e0000000-0000-4000-8000-000000000001"_s;
const QString supervisedProject = u"b0000000-0000-4000-8000-000000000001"_s;
const QString otherProject = u"b0000000-0000-4000-8000-000000000004"_s;

QString pendingOrderOf(const QString &projectId)
{
    return TovraTestAccounts::queryRow(u"select id::text from public.tovra_manufacturing_orders "
                                       u"where project_id = ?::uuid and status = 'pending' limit 1"_s,
        { projectId })
        .value(0)
        .toString();
}

} // namespace

// A colleague's change costs what the change is: the step asks for the lists' digest, reads
// each changed order by id and a list only when its digest moved, and ends where a full load
// would; a change of who the account is or what it may see is left to a full load.
void TestWorkspace::followOrderChanges_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reads"); // the step's requests
    QTest::addColumn<bool>("applied"); // false: only a full load gives the right lists
    QTest::newRow("an order sent by a colleague is put in its place")
        << u"owner"_s << u"insert"_s << u"WO"_s << true;
    QTest::newRow("an acceptance is read over the pending order")
        << u"projects"_s << u"accept"_s << u"WO"_s << true;
    QTest::newRow("a deleted order is taken out without a read")
        << u"owner"_s << u"delete"_s << u"W"_s << true;
    QTest::newRow("an order row security hides stays out")
        << u"projects"_s << u"insert elsewhere"_s << u"WO"_s << true;
    QTest::newRow("a customer added meanwhile: only the customers are read again")
        << u"owner"_s << u"customer and insert"_s << u"WHO"_s << true;
    QTest::newRow("a factory supervisor learns the project of an order of a new project")
        << u"factory"_s << u"project and insert"_s << u"WPO"_s << true;
    QTest::newRow("a project granted to the account: a full load")
        << u"projects"_s << u"grant"_s << u"W"_s << false;
    QTest::newRow("a project taken away and given back: a full load")
        << u"projects"_s << u"grant taken and given"_s << u"W"_s << false;
    QTest::newRow("a project given and taken away again: a full load")
        << u"projects"_s << u"grant given and taken"_s << u"W"_s << false;
    QTest::newRow("a role given to the account: a full load")
        << u"projects"_s << u"role"_s << u"W"_s << false;
    QTest::newRow("an update of an order never held: a full load")
        << u"owner"_s << u"update unknown"_s << u"WO"_s << false;
}

void TestWorkspace::followOrderChanges()
{
    QFETCH(QString, account);
    QFETCH(QString, change);
    QFETCH(QString, reads);
    QFETCH(bool, applied);
    TovraTestClient client(_gateway->url());
    client.signIn(account);
    TovraTestClient owner(TovraTestBackend::url());
    owner.signIn(u"owner"_s);
    // An order to delete is one the workspace holds.
    const QString doomed = change == u"delete"_s ? owner.insertOrder(supervisedProject) : QString();
    const TovraWorkspace held = awaitTask(tovraLoadWorkspace(*client.backend));
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);

    QList<TovraOrderChange> changes;
    if (change == u"insert"_s || change == u"customer and insert"_s) {
        if (change == u"customer and insert"_s)
            awaitTask(owner.backend->insert(u"tovra_customers"_s,
                QJsonObject{ { u"customer_code"_s, QString(u"FOLLOW-"_s + tag) },
                    { u"customer_name"_s, u"عميل متابعة"_s } }));
        changes.append({ owner.insertOrder(supervisedProject), true, false });
    } else if (change == u"accept"_s) {
        const QString order = pendingOrderOf(supervisedProject);
        awaitTask(tovraAcceptOrder(*owner.backend, order, firstFactory));
        changes.append({ order, false, false });
    } else if (change == u"delete"_s) {
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { doomed });
        changes.append({ doomed, false, true });
    } else if (change == u"insert elsewhere"_s) {
        changes.append({ owner.insertOrder(otherProject), true, false });
    } else if (change == u"project and insert"_s) {
        const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TovraTestAccounts::exec(
            u"insert into public.tovra_projects (id, name, created_by) values (?::uuid, ?, ?::uuid)"_s,
            { project, QString(u"مشروع متابعة "_s + tag), ownerId });
        changes.append({ owner.insertOrder(project), true, false });
    } else if (change == u"grant"_s) {
        TovraTestAccounts::exec(
            u"insert into public.tovra_project_user_access (user_id, project_id) values (?::uuid, ?::uuid)"_s,
            { supervisorId, otherProject });
        changes.append({ owner.insertOrder(otherProject), true, false });
    } else if (change == u"grant taken and given"_s || change == u"grant given and taken"_s) {
        // The grants end as they were. Taken and given: the orders' changes meanwhile were never
        // announced to the account. Given and taken: a load running in between may have read
        // the project's orders, and their removal was never announced either.
        const QString take
            = u"delete from public.tovra_project_user_access where user_id = ?::uuid and project_id = ?::uuid"_s;
        const QString give
            = u"insert into public.tovra_project_user_access (user_id, project_id) values (?::uuid, ?::uuid)"_s;
        const bool takenFirst = change == u"grant taken and given"_s;
        for (const QString &sql : takenFirst ? QStringList{ take, give } : QStringList{ give, take })
            TovraTestAccounts::exec(sql, { supervisorId, takenFirst ? supervisedProject : otherProject });
        changes.append({ owner.insertOrder(supervisedProject), true, false });
    } else if (change == u"role"_s) {
        TovraTestAccounts::exec(
            u"insert into public.tovra_access_roles (user_id, role) values (?::uuid, 'viewer')"_s,
            { supervisorId });
        changes.append({ owner.insertOrder(supervisedProject), true, false });
    } else if (change == u"update unknown"_s) {
        changes.append({ owner.insertOrder(supervisedProject), false, false });
    }
    const auto restore = qScopeGuard([&] {
        TovraTestAccounts::exec(
            u"delete from public.tovra_project_user_access where user_id = ?::uuid and project_id = ?::uuid"_s,
            { supervisorId, otherProject });
        TovraTestAccounts::exec(
            u"delete from public.tovra_access_roles where user_id = ?::uuid and role = 'viewer'"_s,
            { supervisorId });
    });

    _gateway->clearRequestLog();
    const std::optional<TovraWorkspace> followed
        = awaitTask(tovraFollowOrderChanges(*client.backend, held, changes));
    QCOMPARE(letters(_gateway->requestLog()), reads);
    QCOMPARE(followed.has_value(), applied);
    if (!applied)
        return;
    const TovraWorkspace loaded = awaitTask(tovraLoadWorkspace(*client.backend));
    QCOMPARE(tovraWorkspaceDifference(*followed, loaded), QString());
    // The change did change the workspace (a step that applied nothing would compare equal too
    // when nothing had happened).
    QVERIFY(!tovraWorkspaceDifference(held, loaded).isEmpty() || change == u"insert elsewhere"_s);
}

QTEST_MAIN(TestWorkspace)
#include "test_workspace.moc"
