#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_requests.h"
#include "tovra_realtime.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "tovra_test_workspace.h"
#include "widgets/tovra_card_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The home shell's reloads against the seeded local backend: what a failed load shows, and how
// a colleague's change is shown: the orders it names read by id, the workspace the same as a
// fresh full load would give, the orders page's cards kept. What the load and follow do without
// a window is tests/backend/test_workspace_follower.cpp.
class TestHomeWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failedReloadKeepsTheWorkspace_data();
    void failedReloadKeepsTheWorkspace();
    void failedFirstLoadIsNoLackOfAccess();
    void changeByAnotherSessionReloadsSilently();
    void workspaceFollowsChangesDuringLoads();
    void followedChangesEqualAFullLoad_data();
    void followedChangesEqualAFullLoad();
    void followedOrderKeepsTheOrdersPageCards_data();
    void followedOrderKeepsTheOrdersPageCards();

private:
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

static std::unique_ptr<TovraCloudHome> homeFor(TovraTestClient &client)
{
    auto home = std::make_unique<TovraCloudHome>(*client.backend, TovraHomeInputs{});
    home->resize(1100, 700);
    return home;
}

// What each row of a card list reads, composing every card.
static QStringList cardTexts(const TovraRowsModel &cards)
{
    QStringList texts;
    for (int row = 0; row < cards.rowCount(); ++row)
        texts.append(cards.index(row).data().toString());
    return texts;
}

static bool loaded(const TovraCloudHome &home, int timeoutMs = 20'000)
{
    return waitUntil([&] { return !home.follower().refreshing() && !home.follower().loading(); }, timeoutMs);
}

void TestHomeWorkspace::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

// A reload that fails, silent (a colleague's change) or asked for (the refresh button), says
// nothing about the company's data: every page keeps what the last good load showed, the role
// stays, and only the banner with its retry tells of the failure, in the program's own words.
void TestHomeWorkspace::failedReloadKeepsTheWorkspace_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("a silent reload") << true;
    QTest::newRow("the refresh button") << false;
}
void TestHomeWorkspace::failedReloadKeepsTheWorkspace()
{
    QFETCH(bool, silent);
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(3000);
    TovraTestClient client(gateway.url(), options);
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    const TovraOrderRecords orders = home->workspace().orders;
    const auto role = home->workspace().role;
    QVERIFY(!orders.isEmpty() && role);
    QVERIFY(home->follower().loadedOnce());

    gateway.stop();
    awaitTask(home->follower().refresh(silent));
    QVERIFY(home->follower().error().has_value());
    QVERIFY(!home->follower().loading());
    QCOMPARE(home->workspace().role, role);
    QCOMPARE(home->workspace().orders, orders);
    QCOMPARE(home->shownView(), TovraView::Overview);
    QVERIFY(home->findChild<QWidget *>(u"load-error-banner"_s)->isVisibleTo(home.get()));
    QCOMPARE(qobject_cast<TovraText *>(home->findChild<QWidget *>(u"load-error-text"_s))->sourceText(),
        u"تعذر تحميل البيانات: "_s + tovraIsolated(u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s));
    QCOMPARE(home->follower().link(), TovraWorkspaceFollower::Link::Offline);

    // Back up: a later load clears the error.
    QVERIFY(gateway.start());
    awaitTask(home->follower().refresh());
    QCOMPARE(home->follower().error(), std::nullopt);
    QVERIFY(!home->workspace().orders.isEmpty());
}

// Before any good load, a failure shows the load-error view with its retry, never the view of
// an account without access.
void TestHomeWorkspace::failedFirstLoadIsNoLackOfAccess()
{
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(3000);
    TovraTestClient client(gateway.url(), options);
    client.signIn(u"owner"_s);
    gateway.stop();
    auto home = homeFor(client);
    home->show();
    QVERIFY(loaded(*home));
    QVERIFY(home->follower().error().has_value());
    QVERIFY(!home->follower().loadedOnce());
    QVERIFY(home->findChild<QWidget *>(u"load-error-view"_s)->isVisible());
    QVERIFY(!home->findChild<QWidget *>(u"no-access"_s)->isVisible());
    QVERIFY(home->findChild<QWidget *>(u"retry-first-load"_s)->isVisible());
    QCOMPARE(home->findChild<TovraText *>(u"home-status-text"_s)->sourceText(), u"غير متصل بالخادم."_s);
    QVERIFY2(!home->findChild<QWidget *>(u"menu-role"_s)->isVisible(), "no load has read the role");

    QVERIFY(gateway.start());
    QCOMPARE(TovraGui::click(home.get(), u"retry-first-load"_s), QString());
    QVERIFY(
        waitUntil([&] { return home->follower().loadedOnce() && !home->follower().refreshing(); }, 20'000));
    QVERIFY(!home->findChild<QWidget *>(u"load-error-view"_s)->isVisible());
    QCOMPARE(home->shownView(), TovraView::Overview);
}

void TestHomeWorkspace::changeByAnotherSessionReloadsSilently()
{
    TovraTestClient client(_gateway->url());
    client.signIn(u"factory"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    // Changes are delivered once the change feed is attached, and the catch-up load it brings
    // is done first.
    QVERIFY(waitUntil(
        [&] { return home->follower().ordersChannel()->feedAttached() && !home->follower().refreshing(); },
        10'000));
    const qsizetype before = home->workspace().orders.size();
    bool showedLoading = false;
    connect(home.get(), &TovraCloudHome::workspaceChanged, this,
        [&] { showedLoading |= home->follower().loading(); });

    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    supervisor.insertOrder();
    QVERIFY(waitUntil(
        [&] { return home->workspace().orders.size() == before + 1 && !home->follower().refreshing(); },
        10'000));
    QVERIFY2(!showedLoading, "a reload caused by a change must not replace the page with the loading view");
}

// Orders and customers added by colleagues, and customers saved here, at random moments while
// loads run: once the changes stop, the workspace is the database's, every order and customer.
void TestHomeWorkspace::workspaceFollowsChangesDuringLoads()
{
    TovraTestClient client(TovraTestBackend::url());
    client.signIn(u"owner"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QVERIFY(waitUntil(
        [&] { return home->follower().ordersChannel()->feedAttached() && !home->follower().refreshing(); },
        10'000));
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    TovraTestClient accounts(TovraTestBackend::url());
    accounts.signIn(u"accounts"_s);

    const QString tag = u"RACE-"_s + QUuid::createUuid().toString(QUuid::Id128).left(6) + u'-';
    const auto customer = [&tag](int n) {
        return QJsonObject{ { u"customer_code"_s, QString(tag + QString::number(n)) },
            { u"customer_name"_s, QString(u"عميل سباق "_s + QString::number(n)) } };
    };
    QStringList orders;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int saves = 0;
    for (int n = 0; n < 150; ++n) {
        switch (random.bounded(3)) {
        case 0:
            orders.append(supervisor.insertOrder());
            break;
        case 1:
            awaitTask(accounts.backend->insert(u"tovra_customers"_s, customer(n)));
            break;
        default: {
            // A save of this window's own, reloading as the pages' saves do.
            const QJsonObject row = customer(n);
            home->perform([&client, row]() { return client.backend->insert(u"tovra_customers"_s, row); });
            ++saves;
            break;
        }
        }
        QTest::qWait(int(random.bounded(25)));
    }
    // The last change announces itself, so a load follows everything before it.
    orders.append(supervisor.insertOrder());
    QVERIFY(saves > 0);

    const auto fromDatabase = [](const QString &sql) {
        QStringList ids;
        QSqlQuery query(TovraTestAccounts::database());
        query.exec(sql);
        while (query.next())
            ids.append(query.value(0).toString());
        ids.sort();
        return ids;
    };
    const auto shown = [](const auto &records) {
        QStringList ids;
        for (const auto &record : records)
            ids.append(record.id);
        ids.sort();
        return ids;
    };
    const auto settled = [&] {
        return !home->follower().refreshing()
            && shown(home->workspace().orders)
            == fromDatabase(u"select id::text from public.tovra_manufacturing_orders"_s)
            && shown(home->workspace().customers)
            == fromDatabase(u"select id::text from public.tovra_customers"_s);
    };
    const bool equal = waitUntil(settled, 20'000);
    TovraTestAccounts::exec(
        u"delete from public.tovra_customers where customer_code like ?"_s, { QString(tag + u'%') });
    TovraTestAccounts::exec(
        u"delete from public.tovra_manufacturing_orders where id::text = any (string_to_array(?, ','))"_s,
        { orders.join(u',') });
    QVERIFY2(equal, "the workspace did not end equal to the database");
}

// Bursts of random changes by other clients (orders sent, accepted and deleted, the account's
// project grants given and taken, customers added, projects renamed) while this window follows
// them and, now and then, loads everything itself: after each burst the workspace is, row for
// row and byte for byte, what a fresh full load gives. Full loads come only where a step may not
// follow: a change of the account's scope, or a load this window asked for.
void TestHomeWorkspace::followedChangesEqualAFullLoad_data()
{
    QTest::addColumn<QString>("account");
    QTest::newRow("the owner, who reads every list") << u"owner"_s;
    QTest::newRow("a project supervisor, whose scope changes") << u"projects"_s;
    QTest::newRow("a factory supervisor, who reads the projects of the orders") << u"factory"_s;
}

void TestHomeWorkspace::followedChangesEqualAFullLoad()
{
    QFETCH(QString, account);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray where = "seed " + QByteArray::number(seed);
    TovraTestClient client(TovraTestBackend::url());
    client.signIn(account);
    const QString uid = client.backend->currentSession()->userId();
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QVERIFY(waitUntil(
        [&] { return home->follower().ordersChannel()->feedAttached() && !home->follower().refreshing(); },
        10'000));
    TovraTestClient owner(TovraTestBackend::url());
    owner.signIn(u"owner"_s);

    const auto column = [](const QString &sql) {
        QStringList values;
        QSqlQuery query(TovraTestAccounts::database());
        query.exec(sql);
        while (query.next())
            values.append(query.value(0).toString());
        return values;
    };
    const QStringList projects = column(u"select id::text from public.tovra_projects order by id"_s);
    const QStringList factories
        = column(u"select id::text from public.tovra_entities where entity_type = 'factory'"_s);
    const QStringList grantsBefore = column(
        u"select project_id::text from public.tovra_project_user_access where user_id = '%1'"_s.arg(uid));
    const auto restoreGrants = qScopeGuard([&] {
        TovraTestAccounts::exec(
            u"delete from public.tovra_project_user_access where user_id = ?::uuid"_s, { uid });
        for (const QString &project : grantsBefore)
            TovraTestAccounts::exec(
                u"insert into public.tovra_project_user_access (user_id, project_id) values (?::uuid, ?::uuid)"_s,
                { uid, project });
    });
    const QStringList priorities{ u"normal"_s, u"urgent"_s, u"emergency"_s };
    const auto pick = [&](const QStringList &from) { return from.at(random.bounded(int(from.size()))); };
    const auto anOrder = [&](const QString &condition) {
        return column(
            u"select id::text from public.tovra_manufacturing_orders where %1 order by random() limit 1"_s
                .arg(condition))
            .value(0);
    };

    // The orders page takes every store as it comes, and keeps the cards it composed where
    // it can; a few of them open, so their lines are shown too.
    home->select(TovraPageId::Orders);
    auto *list = home->findChild<TovraCardList *>(u"orders-list"_s);
    QVERIFY(list);
    TovraRowsModel *cards = list->rowsModel();
    const auto shownCards = [cards] { return cardTexts(*cards); };
    QStringList opened;

    const int fullLoadsBefore = home->follower().fullLoads();
    int scopeChanges = 0;
    int ownLoads = 0;
    int changes = 0;
    for (int burst = 0; burst < 8; ++burst) {
        const int length = 10 + int(random.bounded(16));
        for (int step = 0; step < length; ++step, ++changes) {
            const int what = int(random.bounded(100));
            if (what < 36) {
                owner.insertOrder(pick(projects), pick(priorities));
            } else if (what < 40) {
                // New lines for an order, the rest of its row as it was: an open card shows them.
                const QString order = opened.isEmpty() ? anOrder(u"true"_s) : pick(opened);
                const QJsonArray lines{ QJsonObject{ { u"stone"_s, u"رخام كرارة"_s },
                    { u"finish"_s, u"مط"_s }, { u"length_cm"_s, 100 + changes }, { u"width_cm"_s, 60.5 },
                    { u"qty"_s, 2 } } };
                TovraTestAccounts::exec(
                    u"update public.tovra_manufacturing_orders set lines = ?::jsonb where id::text = ?"_s,
                    { QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)), order });
            } else if (what < 58) {
                const QString pending = anOrder(u"status = 'pending'"_s);
                if (!pending.isEmpty()) {
                    try {
                        awaitTask(tovraAcceptOrder(*owner.backend, pending, pick(factories)));
                    } catch (const TovraError &) {
                        // Accepted meanwhile: the first acceptance wins.
                    }
                }
            } else if (what < 72) {
                TovraTestAccounts::exec(u"delete from public.tovra_manufacturing_orders where id::text = ?"_s,
                    { anOrder(u"true"_s) });
            } else if (what < 80) {
                const QString project = pick(projects);
                TovraTestAccounts::exec(
                    u"with taken as (delete from public.tovra_project_user_access where user_id = ?::uuid "
                    u"and project_id = ?::uuid returning 1) "
                    u"insert into public.tovra_project_user_access (user_id, project_id) "
                    u"select ?::uuid, ?::uuid where not exists (select 1 from taken)"_s,
                    { uid, project, uid, project });
                ++scopeChanges;
            } else if (what < 88) {
                const QString code = u"FOLLOW-%1-%2"_s.arg(seed).arg(changes);
                awaitTask(owner.backend->insert(u"tovra_customers"_s,
                    QJsonObject{
                        { u"customer_code"_s, code }, { u"customer_name"_s, QString(u"عميل "_s + code) } }));
            } else if (what < 94) {
                TovraTestAccounts::exec(u"update public.tovra_projects set name = ? where id = ?::uuid"_s,
                    { QString(u"مشروع "_s + QString::number(changes)), pick(projects) });
            } else {
                // This window's own full load, overlapping whatever runs.
                home->follower().refresh(true);
                ++ownLoads;
            }
            QTest::qWait(int(random.bounded(20)));
        }
        // The last change is an order the account sees: every change before it has been
        // followed once the window's channel named it and the window is idle. A full load that
        // ran meanwhile may hold the order before it was named, with lists read before the
        // changes just ahead of it.
        QStringList seen = projects;
        if (account == u"projects"_s) {
            seen = column(
                u"select project_id::text from public.tovra_project_user_access where user_id = '%1'"_s.arg(
                    uid));
            if (seen.isEmpty()) {
                TovraTestAccounts::exec(
                    u"insert into public.tovra_project_user_access (user_id, project_id) values (?::uuid, ?::uuid)"_s,
                    { uid, projects.first() });
                seen = { projects.first() };
                ++scopeChanges;
            }
        }
        const QString last = owner.insertOrder(pick(seen));
        const auto holds = [&] {
            const TovraOrderRecords &orders = home->workspace().orders;
            return home->follower().lastAnnouncedOrder() == last && !home->follower().refreshing()
                && std::any_of(orders.cbegin(), orders.cend(),
                    [&](const TovraOrderRecord &order) { return order.id == last; });
        };
        QVERIFY2(waitUntil(holds, 20'000), where.constData());
        const TovraWorkspace fresh = awaitTask(tovraLoadWorkspace(*client.backend));
        QVERIFY2(!home->follower().refreshing(), where.constData());
        const QString difference = tovraWorkspaceDifference(home->workspace(), fresh);
        QVERIFY2(difference.isEmpty(),
            qPrintable(u"after burst %1 (%2): %3"_s.arg(burst).arg(QString::fromLatin1(where), difference)));

        // The cards kept read as the orders composed afresh, in the workspace's order, each
        // found at its row.
        const TovraOrderRecords &orders = home->workspace().orders;
        QCOMPARE(cards->recordCount(), orders.size());
        for (qsizetype i = 0; i < orders.size(); ++i)
            QCOMPARE(cards->rowOfId(orders.at(i).id), cards->modelRow(i));
        const QStringList kept = shownCards();
        list->recompose();
        QVERIFY2(shownCards() == kept,
            qPrintable(u"after burst %1 (%2)"_s.arg(burst).arg(QString::fromLatin1(where))));
        if (!orders.isEmpty()) {
            opened.append(orders.at(random.bounded(int(orders.size()))).id);
            list->setOpen(opened.last(), true);
        }
    }
    qInfo("%d changes in 8 bursts: %d steps, %d full loads (%d scope changes, %d loads of its own)", changes,
        home->follower().orderSteps(), home->follower().fullLoads() - fullLoadsBefore, scopeChanges,
        ownLoads);
    QVERIFY2(home->follower().orderSteps() >= 8, where.constData());
    QVERIFY2(home->follower().fullLoads() - fullLoadsBefore <= scopeChanges + ownLoads, where.constData());
}

void TestHomeWorkspace::followedOrderKeepsTheOrdersPageCards_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("told"); // what the list's view is told: inserted, removed or changed
    QTest::newRow("a colleague's new order") << u"insert"_s << u"inserted"_s;
    QTest::newRow("an order taken out") << u"delete"_s << u"removed"_s;
    QTest::newRow("an order accepted") << u"accept"_s << u"changed"_s;
    QTest::newRow("new lines for the open order, its row as it was") << u"lines"_s << u"changed"_s;
}

// A colleague's change to one order is followed by a step, and the orders page takes it
// without a reset: the cards it composed stay, but for the order changed, whose card, open
// with its lines, reads as the order now is.
void TestHomeWorkspace::followedOrderKeepsTheOrdersPageCards()
{
    QFETCH(QString, change);
    QFETCH(QString, told);
    TovraTestClient client(TovraTestBackend::url());
    client.signIn(u"owner"_s);
    auto home = homeFor(client);
    QVERIFY(loaded(*home));
    QVERIFY(waitUntil(
        [&] { return home->follower().ordersChannel()->feedAttached() && !home->follower().refreshing(); },
        10'000));
    home->select(TovraPageId::Orders);
    auto *list = home->findChild<TovraCardList *>(u"orders-list"_s);
    QVERIFY(list);
    TovraGui::checkModels(list);
    TovraRowsModel *cards = list->rowsModel();
    const auto shownCards = [cards] { return cardTexts(*cards); };
    const auto pendingOrder = [] {
        QSqlQuery query(TovraTestAccounts::database());
        query.exec(u"select id::text from public.tovra_manufacturing_orders where status = 'pending' "
                   u"order by created_at desc, id desc limit 1"_s);
        return query.next() ? query.value(0).toString() : QString();
    };
    const QString open = pendingOrder();
    QVERIFY(!open.isEmpty());
    list->setOpen(open, true);
    shownCards(); // every card composed
    const TovraOrderRecords before = home->workspace().orders;
    QVERIFY(before.size() > 2);

    QSignalSpy resets(cards, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(cards, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(cards, &QAbstractItemModel::rowsRemoved);
    const int steps = home->follower().orderSteps();
    const int fullLoads = home->follower().fullLoads();
    TovraTestClient owner(TovraTestBackend::url());
    owner.signIn(u"owner"_s);
    QString changed;
    if (change == u"insert"_s) {
        QSqlQuery project(TovraTestAccounts::database());
        project.exec(u"select id::text from public.tovra_projects order by id limit 1"_s);
        QVERIFY(project.next());
        changed = owner.insertOrder(project.value(0).toString());
    } else if (change == u"delete"_s) {
        changed = before.last().id;
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where id::text = ?"_s, { changed });
    } else if (change == u"accept"_s) {
        changed = open;
        QSqlQuery factory(TovraTestAccounts::database());
        factory.exec(u"select id::text from public.tovra_entities where entity_type = 'factory' limit 1"_s);
        QVERIFY(factory.next());
        awaitTask(tovraAcceptOrder(*owner.backend, open, factory.value(0).toString()));
    } else {
        changed = open;
        const QJsonArray lines{ QJsonObject{ { u"stone"_s, u"رخام كرارة"_s }, { u"finish"_s, u"مط"_s },
            { u"length_cm"_s, 4321 }, { u"width_cm"_s, 60.5 }, { u"qty"_s, 2 } } };
        TovraTestAccounts::exec(
            u"update public.tovra_manufacturing_orders set lines = ?::jsonb where id::text = ?"_s,
            { QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)), open });
    }
    QVERIFY(waitUntil(
        [&] { return home->follower().orderSteps() > steps && !home->follower().refreshing(); }, 10'000));
    QCOMPARE(home->follower().fullLoads(), fullLoads);

    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), told == u"inserted"_s ? 1 : 0);
    QCOMPARE(removed.size(), told == u"removed"_s ? 1 : 0);
    const TovraOrderRecords &orders = home->workspace().orders;
    QCOMPARE(cards->recordCount(), orders.size());
    for (qsizetype i = 0; i < orders.size(); ++i)
        QCOMPARE(cards->rowOfId(orders.at(i).id), cards->modelRow(i));
    QCOMPARE(cards->rowOfId(changed) >= 0, change != u"delete"_s);
    const QStringList kept = shownCards();
    list->recompose();
    QCOMPARE(shownCards(), kept);
    const QString openCard = cards->index(cards->rowOfId(open)).data().toString();
    QVERIFY2(openCard.contains(u"4321"_s) == (change == u"lines"_s), qPrintable(openCard));
}

QTEST_MAIN(TestHomeWorkspace)
#include "test_home_workspace.moc"
