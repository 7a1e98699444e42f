// Reading the change history against the local backend: the owner opens a record's history
// from its card, newest first, a page at a time, and exports what is shown; Settings shows the
// owner who granted or removed what; the accounts manager reads the money tables' history on
// the pay page and nothing else; nobody else is offered any history. The workspace load reads
// none of it.

#include "directory/tovra_directory_page.h"
#include "directory/tovra_directory_sheet.h"
#include "history/tovra_history_view.h"
#include "pay/tovra_pay_page.h"
#include "settings/tovra_settings_page.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_fault_proxy.h"
#include "tovra_gui.h"
#include "tovra_history.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Shown
{
    std::unique_ptr<TovraFaultProxy> proxy;
    std::unique_ptr<TovraGui::Home> home;

    TovraCloudHome &shell() const { return *home->home; }
    // Requests of the shown window that read the history.
    int historyReads() const
    {
        int reads = 0;
        for (const auto &request : proxy->requests())
            reads += request.line.contains(u"/rest/v1/tovra_history"_s) ? 1 : 0;
        return reads;
    }
};

Shown openAs(const QString &account, TovraPageId page, const QString &language = u"ar"_s)
{
    Shown shown;
    shown.proxy = std::make_unique<TovraFaultProxy>(TovraTestBackend::url());
    shown.home = TovraGui::openHome(shown.proxy->url(), account, 1100, 760, language);
    const QString why = TovraGui::openPage(*shown.home, page);
    if (!why.isEmpty())
        qFatal("%s", qPrintable(why));
    return shown;
}

QString ownerId()
{
    return TovraTestAccounts::queryRow(
        u"select id::text from auth.users where email = ?"_s, { TovraTestBackend::demoEmail(u"owner"_s) })
        .value(0)
        .toString();
}

// A customer of its own whose phone the owner changed `edits` times through the edit procedure.
QString editedCustomer(const QString &owner, int edits)
{
    const QString id = TovraTestAccounts::queryRow(
        u"insert into public.tovra_customers (customer_code, customer_name) values ('HIS-' || "
        u"gen_random_uuid(), 'عميل له سجل') returning id::text"_s)
                           .value(0)
                           .toString();
    // The owner's edits as the trigger records a request of theirs: their account and procedure.
    TovraTestAccounts::exec(
        u"do $$ begin "
        u"perform set_config('tovra.acting_account', '%1', true); "
        u"perform set_config('request.path', '/rest/v1/rpc/tovra_update_customer', true); "
        u"for i in 1..%2 loop update public.tovra_customers set phone = 'P' || i "
        u"where id = '%3'; end loop; end $$"_s.arg(owner)
            .arg(edits)
            .arg(id));
    return id;
}

// Opens the record's card and presses its history button; the sheet, once its first page shows.
TovraHistorySheet *openHistory(TovraDirectoryPage *page, const QString &id, const QString &button)
{
    if (!waitUntil([&] { return page->cards()->rowsModel()->recordCount() > 0; }, 10'000))
        return nullptr;
    page->cards()->setOpen(id, true);
    QWidget *actions = page->cards()->actionRow(id);
    if (!actions || !waitUntil([&] { return actions->isVisible(); }, 2000))
        return nullptr;
    const QString why = TovraGui::click(actions, button);
    if (!why.isEmpty())
        qFatal("%s", qPrintable(why));
    TovraHistorySheet *sheet = page->historySheet();
    if (!sheet || !waitUntil([&] { return !sheet->view()->loading(); }, 10'000))
        return nullptr;
    return sheet;
}

// The history of a table as an account reads it through the REST service: whether any row came.
bool readsHistoryOf(const QString &account, const QString &table)
{
    TovraTestClient client(TovraTestBackend::url());
    client.signIn(account);
    TovraSelect query;
    query.table = u"tovra_history"_s;
    query.columns = u"id"_s;
    query.eq(u"table_name"_s, table).limit = 1;
    return !awaitTask(client.backend->select(query)).isEmpty();
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    }

    void ownerReadsARecordsHistoryPageByPage()
    {
        const QString id = editedCustomer(ownerId(), 120);
        Shown shown = openAs(u"owner"_s, TovraPageId::Customers);
        auto *page = qobject_cast<TovraDirectoryPage *>(shown.shell().page(TovraView::Customers));
        QVERIFY(page);
        // The workspace load read no history.
        QCOMPARE(shown.historyReads(), 0);

        TovraHistorySheet *sheet = openHistory(page, id, u"customers-history"_s);
        QVERIFY(sheet);
        TovraHistoryView *view = sheet->view();
        const TovraHistoryModel *model = view->model();
        QCOMPARE(model->rowCount(), TovraHistoryView::pageSize);
        QVERIFY(view->hasMore());
        // Newest first: the last edit leads, by the owner (no person is linked to the demo
        // owner: named as the shell names them), through the edit procedure.
        const TovraHistoryLine &newest = model->lines().first();
        QCOMPARE(newest.field.shown(u"ar"_s), u"رقم الهاتف"_s);
        QCOMPARE(newest.before.shown(u"ar"_s, true), u"P119"_s);
        QCOMPARE(newest.after.shown(u"ar"_s, true), u"P120"_s);
        QCOMPARE(newest.by.shown(u"ar"_s, true), *shown.shell().workspace().displayName);
        QCOMPARE(newest.via, u"tovra_update_customer"_s);

        // Each "more" reads the page after the last change shown, to the creation at the end.
        TOVRA_CLICK(sheet, u"history-more"_s);
        QVERIFY(waitUntil([&] { return !view->loading() && model->rowCount() == 100; }, 10'000));
        TOVRA_CLICK(sheet, u"history-more"_s);
        QVERIFY(waitUntil([&] { return !view->loading() && !view->hasMore(); }, 10'000));
        QCOMPARE(view->entries().size(), 121);
        for (qsizetype i = 1; i < view->entries().size(); ++i)
            QVERIFY(view->entries().at(i).id < view->entries().at(i - 1).id);
        QCOMPARE(view->entries().last().action, u"insert"_s);
        QVERIFY(!TovraGui::find<QPushButton>(sheet, u"history-more"_s)->isVisible());
        QCOMPARE(shown.historyReads(), 3);

        // The export holds what is shown: the headings, then every line, each saying its change.
        QTemporaryDir folder;
        const QString path = folder.filePath(u"history.csv"_s);
        QVERIFY(view->saveCsv(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), model->rowCount() + 1);
        QVERIFY(lines.first().contains(u"الوقت"_s));
        QVERIFY(lines.at(1).contains(u"P119"_s) && lines.at(1).contains(u"tovra_update_customer"_s));
    }

    void aPersonsNationalIdIsNeverShown()
    {
        const QString id = TovraTestAccounts::queryRow(
            u"insert into public.tovra_people (person_code, full_name, short_name, national_id) values "
            u"('HIS-' || gen_random_uuid(), 'شخص بسجل', 'بسجل', '29911223344556') returning id::text"_s)
                               .value(0)
                               .toString();
        TovraTestAccounts::exec(u"update public.tovra_people set national_id = '28811223344556', job_title = "
                                u"'نحات' where id = cast(? "
                                u"as uuid)"_s,
            { id });
        Shown shown = openAs(u"owner"_s, TovraPageId::Staff, u"en"_s);
        auto *page = qobject_cast<TovraDirectoryPage *>(shown.shell().page(TovraView::Staff));
        TovraHistorySheet *sheet = openHistory(page, id, u"people-history"_s);
        QVERIFY(sheet);
        const QList<QStringList> rows = sheet->view()->model()->csvRows();
        QString everything;
        for (const QStringList &row : rows)
            everything += row.join(u'|') + u'\n';
        QVERIFY(!everything.contains(u"2991122"_s) && !everything.contains(u"2881122"_s));
        QVERIFY2(everything.contains(u"National ID||Changed, not shown"_s), qPrintable(everything));
        QVERIFY2(everything.contains(u"National ID||Recorded, not shown"_s), qPrintable(everything));
        QVERIFY(everything.contains(u"Job title|—|نحات"_s));
        // In English the headings are English, the data as stored.
        QCOMPARE(rows.first().first(), u"Time"_s);
    }

    void accessHistoryShowsWhatASaveChanged()
    {
        const TovraTestAccounts::Account target = TovraTestAccounts::createLinkedAccount(
            u"history-access"_s, u"Tovra-Pass-91"_s, { u"viewer"_s });
        const QString project = TovraTestAccounts::queryRow(
            u"select id::text from public.tovra_projects order by code limit 1"_s)
                                    .value(0)
                                    .toString();
        TovraTestClient owner(TovraTestBackend::url());
        owner.signIn(u"owner"_s);
        const QJsonObject access{ { u"action"_s, u"set_access"_s }, { u"userId"_s, target.id },
            { u"role"_s, u"project_supervisor"_s }, { u"projectIds"_s, QJsonArray{ project } },
            { u"factoryIds"_s, QJsonArray{} } };
        awaitTask(owner.backend->invoke(u"tovra-manage-user"_s, access));
        // The same access saved again writes every row anew, and changes nothing.
        awaitTask(owner.backend->invoke(u"tovra-manage-user"_s, access));

        Shown shown = openAs(u"owner"_s, TovraPageId::Settings);
        auto *settings = qobject_cast<TovraSettingsPage *>(shown.shell().page(TovraView::Settings));
        QVERIFY(settings);
        auto *history = TovraGui::find<TovraHistoryView>(settings, u"access-history"_s);
        QVERIFY(history);
        // Not read before the tab is shown.
        QCOMPARE(shown.historyReads(), 0);
        settings->tabs()->setCurrentWidget(TovraGui::find(settings, u"settings-access-history"_s));
        // One read of each access table.
        QVERIFY(waitUntil(
            [&] { return shown.historyReads() == tovraAccessHistoryTables().size() && !history->loading(); },
            10'000));

        const QString targetName
            = TovraTestAccounts::queryRow(u"select p.short_name from public.tovra_user_links l join "
                                          u"public.tovra_people p on p.id = l.person_id "
                                          u"where l.user_id = cast(? as uuid)"_s,
                { target.id })
                  .value(0)
                  .toString();
        const TovraProjectRecord *granted = tovraRecordOf(shown.shell().workspace().projects, project);
        QVERIFY(granted);
        QStringList forTarget;
        for (const TovraHistoryLine &line : history->model()->lines()) {
            if (line.record.value == targetName)
                forTarget.append(line.action.shown(u"en"_s) + u" "_s + line.field.shown(u"en"_s) + u": "_s
                    + line.after.shown(u"en"_s, true));
        }
        // Newest first: the save's grants and removal once each, then the account's making.
        QCOMPARE(forTarget.mid(0, 3),
            (QStringList{ u"Granted Project scope: "_s + granted->name, u"Granted Role: Project supervisor"_s,
                u"Removed Role: Read only"_s }));
        QCOMPARE(forTarget.count(u"Granted Role: Project supervisor"_s), 1);
        QVERIFY(forTarget.contains(u"Granted Role: Read only"_s));
        QCOMPARE(TovraGui::find<QTableView>(history, u"access-history-table"_s)->model(), history->model());
    }

    void whoIsOfferedWhichHistory_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("records"); // the history buttons of the cards, the access tab
        QTest::addColumn<bool>("money"); // the pay page's history tab
        QTest::newRow("owner") << u"owner"_s << true << true;
        QTest::newRow("accounts manager") << u"accounts"_s << false << true;
        QTest::newRow("factory supervisor") << u"factory"_s << false << false;
        QTest::newRow("project supervisor") << u"projects"_s << false << false;
        QTest::newRow("viewer") << u"viewer"_s << false << false;
    }

    void whoIsOfferedWhichHistory()
    {
        QFETCH(QString, account);
        QFETCH(bool, records);
        QFETCH(bool, money);

        Shown shown = openAs(account, TovraPageId::Projects);
        const TovraRoleSet roles = shown.shell().workspace().roles;
        // The client's rule is the server's: each table's history is read exactly where offered.
        for (const QString &table : { u"tovra_projects"_s, u"tovra_customers"_s, u"tovra_access_roles"_s })
            QCOMPARE(readsHistoryOf(account, table), TovraRoles::mayReadHistory(roles, table));
        QCOMPARE(readsHistoryOf(account, u"tovra_person_ledger"_s), money);

        auto *projects = qobject_cast<TovraDirectoryPage *>(shown.shell().page(TovraView::Projects));
        QVERIFY(projects);
        // A supervisor may see no project at all; the owner sees every one.
        QVERIFY(!records || projects->cards()->rowsModel()->recordCount() > 0);
        if (projects->cards()->rowsModel()->recordCount() > 0) {
            const QString id = projects->cards()->rowsModel()->card(0).id;
            projects->cards()->setOpen(id, true);
            // A card with no button at all does not open.
            QWidget *actions = projects->cards()->actionRow(id);
            QCOMPARE(actions && TovraGui::find(actions, u"projects-history"_s), records);
        }
        QVERIFY(TovraGui::openPage(*shown.home, TovraPageId::Settings).isEmpty());
        QCOMPARE(
            TovraGui::find(shown.shell().page(TovraView::Settings), u"access-history"_s) != nullptr, records);

        if (TovraRoles::accountsAdmin(roles)) {
            QVERIFY(TovraGui::openPage(*shown.home, TovraPageId::Pay).isEmpty());
            auto *pay = qobject_cast<TovraPayPage *>(shown.shell().page(TovraView::Pay));
            QVERIFY(pay);
            TovraHistoryView *history = pay->historyTab();
            QCOMPARE(history != nullptr, money);
            QCOMPARE(shown.historyReads(), 0);
            auto *tabs = TovraGui::find<QTabWidget>(pay, u"pay-tabs"_s);
            tabs->setCurrentWidget(history);
            QVERIFY(waitUntil([&] { return !history->loading() && !history->entries().isEmpty(); }, 10'000));
            // Only money: the ledger the demo company holds, its rates and its run.
            for (const TovraHistoryEntry &entry : history->entries())
                QVERIFY2(tovraMoneyHistoryTables().contains(entry.table), qPrintable(entry.table));
            QCOMPARE(history->model()->rowCount() > 0, true);
        } else {
            QVERIFY(!money);
        }
    }
};

QTEST_MAIN(TestHistory)
#include "test_history.moc"
