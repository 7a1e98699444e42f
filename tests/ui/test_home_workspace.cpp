#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_realtime.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QRegularExpression>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The workspace load of the home shell against the seeded local backend: which requests go out
// for each kind of account, in which order, and what a failed or overlapping load leaves.
class TestHomeWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void requestSequencePerRole_data();
    void requestSequencePerRole();
    void failureAfterSuccessEmptiesButKeepsTheName();
    void changeByAnotherSessionReloadsSilently();
    void eventsDuringALoadAreDropped();
    void closingDuringALoadStoresNothing();
    void refusedLedgerOnlyMarksTheStatement();

private:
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
              u"^GET /rest/v1/tovra_entities\\?select=id,code,name,entity_type&order=code\\.desc\\.nullslast "_s),
            u'F' },
        { QRegularExpression(u"^GET /rest/v1/tovra_entity_user_access\\?"_s), u'G' },
        { QRegularExpression(u"^GET /rest/v1/tovra_customers\\?.*&order=customer_name\\.desc\\.nullslast "_s),
            u'H' },
        { QRegularExpression(u"^GET /rest/v1/tovra_people\\?.*&order=short_name\\.desc\\.nullslast "_s),
            u'I' },
        { QRegularExpression(u"^GET /rest/v1/tovra_projects\\?.*&order=created_at\\.desc\\.nullslast "_s),
            u'J' },
        { QRegularExpression(u"^GET /rest/v1/tovra_project_user_access\\?"_s), u'K' },
        { QRegularExpression(
              u"^GET /rest/v1/tovra_manufacturing_orders\\?.*&order=created_at\\.desc\\.nullslast "_s),
            u'L' }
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

static std::unique_ptr<TovraCloudHome> homeFor(TovraTestClient &client)
{
    auto home = std::make_unique<TovraCloudHome>(*client.backend, TovraHomeInputs{});
    home->resize(1100, 700);
    return home;
}

static bool loaded(const TovraCloudHome &home, int timeoutMs = 20'000)
{
    return waitUntil([&] { return !home.refreshing() && !home.loading(); }, timeoutMs);
}

void TestHomeWorkspace::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

void TestHomeWorkspace::requestSequencePerRole_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<bool>("personLinked");
    // E repeats once per ledger page.
    QTest::newRow("owner without a linked person")
        << u"owner"_s << u"ABFHIJL"_s << QStringList{ u"owner"_s } << false;
    QTest::newRow("accounts manager")
        << u"accounts"_s << u"ABCDEFHIJL"_s << QStringList{ u"accounts_manager"_s } << true;
    QTest::newRow("factory supervisor: no customers or people")
        << u"factory"_s << u"ABCDEFGJL"_s << QStringList{ u"factory_supervisor"_s } << true;
    QTest::newRow("project supervisor")
        << u"projects"_s << u"ABCDEFJKL"_s << QStringList{ u"project_supervisor"_s } << true;
    QTest::newRow("worker with exactly 1000 ledger entries: three pages")
        << u"worker"_s << u"ABCDEEEFJL"_s << QStringList{ u"worker"_s } << true;
    QTest::newRow("viewer") << u"viewer"_s << u"ABCDEFJL"_s << QStringList{ u"viewer"_s } << true;
    QTest::newRow("no role") << u"norole"_s << u"AB"_s << QStringList() << false;
    QTest::newRow("role rows but an inactive link") << u"disabled"_s << u"AB"_s << QStringList() << false;
}

void TestHomeWorkspace::requestSequencePerRole()
{
    QFETCH(QString, account);
    QFETCH(QString, sequence);
    QFETCH(QStringList, roles);
    QFETCH(bool, personLinked);
    TovraTestClient client(_gateway->url());
    client.signIn(account);
    _gateway->clearRequestLog();
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QCOMPARE(home->error(), std::nullopt);
    QCOMPARE(letters(_gateway->requestLog()), sequence);
    QCOMPARE(home->roles(), roles);
    QCOMPARE(home->personId().has_value(), personLinked);
    if (!personLinked)
        QCOMPARE(home->displayName(), std::optional(TovraTestBackend::demoEmail(account)));
    if (roles.isEmpty()) {
        QCOMPARE(home->role(), std::nullopt);
        QVERIFY(home->entityRows().isEmpty() && home->projectRows().isEmpty() && home->orderRows().isEmpty());
    } else {
        QVERIFY(!home->entityRows().isEmpty());
    }
    if (account == u"worker"_s) {
        QCOMPARE(home->ledgerRows().size(), 1000);
        const QStringList ledger = _gateway->requestLog().filter(u"tovra_person_ledger"_s);
        QVERIFY(ledger.at(0).contains(u"offset=0&limit=500"_s));
        QVERIFY(ledger.at(2).contains(u"offset=1000&limit=500"_s));
        QVERIFY(ledger.at(0).contains(u"order=occurred_at.desc.nullslast,id.desc.nullslast"_s));
    }
    if (account == u"factory"_s) {
        QVERIFY(home->customerRows().isEmpty() && home->peopleRows().isEmpty());
        QCOMPARE(home->factoryIds().size(), 1);
    }
    if (account == u"projects"_s)
        QCOMPARE(home->projectIds().size(), 2);
}

void TestHomeWorkspace::failureAfterSuccessEmptiesButKeepsTheName()
{
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(3000);
    TovraTestClient client(gateway.url(), options);
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    const auto name = home->displayName();
    QVERIFY(name && *name != TovraTestBackend::demoEmail(u"factory"_s));
    QVERIFY(!home->orderRows().isEmpty());

    gateway.stop();
    awaitTask(home->refresh(true));
    QVERIFY(home->error().has_value());
    QVERIFY(!home->loading());
    QCOMPARE(home->role(), std::nullopt);
    QVERIFY(home->roles().isEmpty() && home->factoryIds().isEmpty());
    QVERIFY(home->entityRows().isEmpty() && home->projectRows().isEmpty() && home->orderRows().isEmpty());
    QCOMPARE(home->personId(), std::nullopt);
    QCOMPARE(home->displayName(), name);
    QVERIFY(home->findChild<QWidget *>(u"load-error-banner"_s)->isVisibleTo(home.get()));

    // Back up: a later load clears the error.
    QVERIFY(gateway.start());
    awaitTask(home->refresh());
    QCOMPARE(home->error(), std::nullopt);
    QVERIFY(!home->orderRows().isEmpty());
}

static void insertOrder(TovraTestClient &supervisor)
{
    const QJsonArray scope = awaitTask(
        supervisor.backend->select(TovraSelect{ u"tovra_project_user_access"_s, u"project_id"_s }.eq(
            u"user_id"_s, supervisor.backend->currentSession()->userId())));
    const QJsonObject line{ { u"stone"_s, u"جرانيت أسود"_s }, { u"finish"_s, u"مطفي"_s },
        { u"length_cm"_s, 60 }, { u"width_cm"_s, 40 }, { u"qty"_s, 10 } };
    awaitTask(supervisor.backend->insert(u"tovra_manufacturing_orders"_s,
        { { u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { u"created_by"_s, supervisor.backend->currentSession()->userId() },
            { u"project_id"_s, scope.at(0)[u"project_id"_s].toString() }, { u"priority"_s, u"urgent"_s },
            { u"lines"_s, QJsonArray{ line } } }));
}

void TestHomeWorkspace::changeByAnotherSessionReloadsSilently()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QSignalSpy subscribed(home->ordersChannel(), &TovraRealtimeChannel::subscribed);
    QVERIFY(home->ordersChannel()->state() == TovraRealtimeChannel::State::Joined || subscribed.wait(10'000));
    QTest::qWait(300);
    const qsizetype before = home->orderRows().size();
    bool showedLoading = false;
    connect(home.get(), &TovraCloudHome::workspaceChanged, this, [&] { showedLoading |= home->loading(); });

    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    insertOrder(supervisor);
    QVERIFY(waitUntil([&] { return home->orderRows().size() == before + 1 && !home->refreshing(); }, 10'000));
    QVERIFY2(!showedLoading, "a reload caused by a change must not replace the page with the loading view");
}

void TestHomeWorkspace::eventsDuringALoadAreDropped()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"viewer"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    _gateway->clearRequestLog();
    QCoro::Task<> load = home->refresh(true);
    QVERIFY(home->refreshing());
    home->_ordersChanged();
    home->_ordersChanged();
    awaitTask(std::move(load));
    QTest::qWait(500);
    QCOMPARE(letters(_gateway->requestLog()).count(u'A'), 1);
}

void TestHomeWorkspace::closingDuringALoadStoresNothing()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"owner"_s);
    auto home = homeFor(client);
    QVERIFY(home->refreshing());
    // The user signs out mid-load and the shell closes the home shell: the load runs out
    // against a signed-out client and must touch nothing.
    awaitTask(client.backend->signOut());
    home.reset();
    QTest::qWait(1500);
    QVERIFY(!client.backend->currentSession());
}

void TestHomeWorkspace::refusedLedgerOnlyMarksTheStatement()
{
    TovraFaultProxy proxy(_gateway->url());
    proxy.refuse(QRegularExpression(u"^GET /rest/v1/tovra_person_ledger"_s),
        TovraFaultServer::response(500, "application/json",
            R"({"code":"XX000","message":"ledger unavailable","details":null,"hint":null})"));
    TovraTestClient client(proxy.url());
    client.signIn(u"worker"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QCOMPARE(proxy.refused(), 1);
    QCOMPARE(home->error(), std::nullopt);
    QCOMPARE(home->statementStatus(), std::optional(u"statement_unavailable"_s));
    QVERIFY(home->ledgerRows().isEmpty());
    QCOMPARE(home->payRate(), std::nullopt);
    // The person found before the refusal stays, and the rest of the workspace loads.
    QVERIFY(home->personId().has_value());
    QVERIFY(home->displayName() && *home->displayName() != TovraTestBackend::demoEmail(u"worker"_s));
    QCOMPARE(home->roles(), QStringList{ u"worker"_s });
    QVERIFY(!home->entityRows().isEmpty());
}

QTEST_MAIN(TestHomeWorkspace)
#include "test_home_workspace.moc"
