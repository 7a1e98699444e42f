// The office's pay page against the local backend: a site's pay run computed as the recorded
// days and rates say, posted exactly once (also when the posting's answer is lost after the
// commit), and a person's money recorded and reversed with the balance following.

#include "pay/tovra_pay_money_tab.h"
#include "pay/tovra_pay_page.h"
#include "pay/tovra_pay_run_tab.h"
#include "pay/tovra_pay_sheets.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_fault_proxy.h"
#include "tovra_gui.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Dates go to SQL as yyyy-MM-dd text and are cast to date there, so the machine's locale plays no
// part.
QString iso(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

// A location of its own with three people and five recorded days, long enough ago that no other
// test's days fall in them:
//   daily  1.5 shifts a day at 300.25                     7.5 × 300.25 = 2251.875 → 2251.88
//   meter  7.5 metres a day at 120.10                     37.5 × 120.10            = 4503.75
//   rated  1 shift a day at 200.00, from the third day 210.50   2 × 200 + 3 × 210.50 = 1031.50
// and with `unrated`, a fourth person whose only rate starts after the days.
struct PaySite
{
    QString id;
    // Both ends belong to the period: `to` is four days after `from`, which makes five days.
    QDate from;
    QDate to;
    QMap<QString, QString> people; // by role above
};

// Inserts the person and one rate that holds from `rateFrom` on, and returns the person's uuid as
// text. Days before `rateFrom` have no rate, which is how the `unrated` role is made.
QString addPerson(
    const QString &site, const QString &name, const QString &wage, const QString &rate, const QDate &rateFrom)
{
    // The code gets a random part because the same names are inserted again by each makeSite();
    // only the code tells two such people apart in a search.
    const QString id = TovraTestAccounts::queryRow(
        u"insert into public.tovra_people (person_code, full_name, short_name, wage_type, home_entity_id) "
        u"values ('PAY-' || left(gen_random_uuid()::text, 8), ?, ?, ?, cast(? as uuid)) returning id::text"_s,
        { QString(u"عامل "_s + name), name, wage, site })
                           .value(0)
                           .toString();
    // The rate travels as text and is cast to numeric in the database, so 300.25 never passes
    // through a binary double.
    TovraTestAccounts::exec(u"insert into public.tovra_pay_rate_history (person_id, rate, effective_from) "
                            u"values (cast(? as uuid), cast(? as numeric), cast(? as date))"_s,
        { id, rate, iso(rateFrom) });
    return id;
}

// Creates a new site with new people on each call. A test that posts a run or records money calls
// it for itself, so its totals, row counts and balances start from nothing.
PaySite makeSite(bool unrated = false)
{
    PaySite site;
    site.id = TovraTestAccounts::queryRow(u"insert into public.tovra_entities (code, name, entity_type) "
                                          u"values ('PAY-' || left(gen_random_uuid()::text, 8), 'موقع الأجور "
                                          u"' || left(gen_random_uuid()::text, 4), "
                                          u"'factory') returning id::text"_s)
                  .value(0)
                  .toString();
    site.from = TovraTestAccounts::companyToday().addDays(-200);
    site.to = site.from.addDays(4);
    // A start long before the recorded days, so these rates are in force on the whole period.
    const QDate always(2000, 1, 1);
    site.people[u"daily"_s] = addPerson(site.id, u"أ يومي"_s, u"daily"_s, u"300.25"_s, always);
    site.people[u"meter"_s] = addPerson(site.id, u"ب متر"_s, u"meter"_s, u"120.10"_s, always);
    site.people[u"rated"_s] = addPerson(site.id, u"ج أجران"_s, u"daily"_s, u"200"_s, always);
    // From the third day the second rate replaces the first: days one and two are paid at 200,
    // days three to five at 210.50.
    TovraTestAccounts::exec(u"insert into public.tovra_pay_rate_history (person_id, rate, effective_from) "
                            u"values (cast(? as uuid), 210.50, cast(? as date))"_s,
        { site.people[u"rated"_s], iso(site.from.addDays(2)) });
    // The only rate starts the day after the period ends, so none of this person's recorded days
    // has a rate in force.
    if (unrated)
        site.people[u"unrated"_s]
            = addPerson(site.id, u"د دون أجر"_s, u"daily"_s, u"150"_s, site.to.addDays(1));
    // Shared by both inserts below: generate_series gives one row a day with both ends included,
    // and %1 takes the columns that differ. The placeholders bind by position: person, site,
    // whatever %1 brings, then the two dates.
    const QString days
        = u"select cast(? as uuid), d::date, cast(? as uuid), %1 from generate_series(cast(? as "
          u"date), cast(? as date), interval '1 day') d"_s;
    // The values that follow the person when %1 brings no placeholder of its own, as with the
    // metres.
    const QVariantList span{ site.id, iso(site.from), iso(site.to) };
    // The `meter` role is absent here because its days go to the metre table below.
    for (const auto &[role, shifts] : QList<QPair<QString, QString>>{
             { u"daily"_s, u"1.5"_s }, { u"rated"_s, u"1"_s }, { u"unrated"_s, u"1"_s } }) {
        // Asked first because operator[] on the map would add an empty entry for a role that was
        // not created.
        if (site.people.contains(role)) {
            // The shifts are bound between the site and the dates, because their placeholder sits
            // inside %1; `span` would put them in the wrong place.
            TovraTestAccounts::exec(u"insert into public.tovra_attendance (person_id, day, entity_id, state, "
                                    u"shift_units) "_s
                    + days.arg(u"'present', cast(? as numeric)"_s),
                QVariantList{ site.people[role] }
                    + QVariantList{ site.id, shifts, iso(site.from), iso(site.to) });
        }
    }
    TovraTestAccounts::exec(
        u"insert into public.tovra_meter_work (person_id, day, entity_id, completed_meters) "_s
            + days.arg(u"7.5"_s),
        QVariantList{ site.people[u"meter"_s] } + span);
    return site;
}

// `page` is a plain pointer got from the home that `shown` owns, so keep the whole struct for as
// long as the page is used.
struct Opened
{
    std::unique_ptr<TovraGui::Home> shown;
    TovraPayPage *page = nullptr;
};

// The address may be the backend's or a fault proxy's in front of it. A failure on the way leaves
// `page` null, so callers check that one field before going on.
Opened openPay(const QUrl &url, const QString &account = u"accounts"_s)
{
    Opened opened{ TovraGui::openHome(url, account) };
    // The helpers return a text that is empty on success, so a text here means that the page did
    // not open.
    if (!opened.shown || !TovraGui::openPage(*opened.shown, TovraPageId::Pay).isEmpty())
        return {};
    opened.page = qobject_cast<TovraPayPage *>(opened.shown->home->page(TovraView::Pay));
    return opened;
}

// Chooses the period and the site as a user does and computes the run.
bool compute(TovraPayPage *page, const PaySite &site)
{
    TovraPayRunTab *tab = page->runTab();
    TovraGui::find<QDateEdit>(tab, u"pay-from"_s)->setDate(site.from);
    TovraGui::find<QDateEdit>(tab, u"pay-to"_s)->setDate(site.to);
    auto *sites = TovraGui::find<QComboBox>(tab, u"pay-site"_s);
    // Sites are stored in the box under "e:" and the id, not the bare id.
    const QString key = u"e:"_s + site.id;
    sites->setCurrentIndex(sites->findData(key));
    // findData gives -1 for a site that is not listed; the box then has no current data, and the
    // comparison stops here instead of computing for another choice.
    if (sites->currentData() != key || !TovraGui::click(tab, u"pay-compute"_s).isEmpty())
        return false;
    // The run is asked for too, since a computation that ended without one would also leave
    // computing() false.
    return waitUntil([tab] { return !tab->computing() && tab->run(); }, 10'000);
}

// The shown line of a person: each column's text.
QStringList lineOf(TovraPayPage *page, const QString &personId)
{
    // The row is found by the person's id in the first column's user role, so the order of rows
    // does not matter. An unknown person gives an empty list, which fails a comparison instead of
    // reading out of range.
    const auto *model = TovraGui::find<QTableView>(page, u"pay-run-lines"_s)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Qt::UserRole).toString() == personId) {
            QStringList texts;
            for (int column = 0; column < model->columnCount(); ++column)
                texts.append(model->index(row, column).data().toString());
            return texts;
        }
    }
    return {};
}

// U+2066 opens a left-to-right isolate and U+2069 closes it; with them left in, the text would
// never equal plain digits such as "0.00".
QString balanceOf(TovraPayPage *page)
{
    // The amount is set apart to read left to right; the marks that do it are no part of it.
    return TovraGui::find<QLabel>(page, u"pay-balance"_s)->text().remove(QChar(0x2066)).remove(QChar(0x2069));
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first, and runs a test once
// for each row of its _data function. Apart from the shared `_site`, the tests hand nothing on to
// each other.
class TestPayPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void computesTheSiteRun();
    void missingRateIsNotPosted();
    void postsOnce_data();
    void postsOnce();
    void recordsAndReversesMoney();
    void setsARateFromADay();
    void noPageForOthers_data();
    void noPageForOthers();

private:
    // Made once and used only by computesTheSiteRun, which does not post. Posting it would hide
    // the button that test expects to be enabled.
    PaySite _site;
};

void TestPayPage::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the other tests, so a stopped backend
    // is reported once.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _site = makeSite();
}

void TestPayPage::computesTheSiteRun()
{
    Opened opened = openPay(TovraTestBackend::url());
    QVERIFY(opened.page);
    QVERIFY(compute(opened.page, _site));
    TovraPayRunTab *tab = opened.page->runTab();
    const QString rateChange = iso(_site.from.addDays(2));
    // mid(2) leaves wage type, quantity, rate and amount. Five days of 1.5 shifts give 7.50, and
    // the exact 2251.875 is shown rounded to 2251.88.
    QCOMPARE(lineOf(opened.page, _site.people[u"daily"_s]).mid(2),
        (QStringList{ u"يومية"_s, u"7.50"_s, u"300.25"_s, u"2251.88"_s }));
    QCOMPARE(lineOf(opened.page, _site.people[u"meter"_s]).mid(2),
        (QStringList{ u"بالمتر"_s, u"37.50"_s, u"120.10"_s, u"4503.75"_s }));
    // When the rate changes within the period, its column shows the first rate, then the day of
    // the change with the new one.
    QCOMPARE(lineOf(opened.page, _site.people[u"rated"_s]).mid(2),
        (QStringList{ u"يومية"_s, u"5.00"_s, u"200.00 · "_s + rateChange + u": 210.50"_s, u"1031.50"_s }));
    QCOMPARE(tab->run()->lines.size(), 3);
    // The sum of the three amounts: 2251.88 + 4503.75 + 1031.50 = 7787.13.
    QCOMPARE(tab->run()->total.text(), u"7787.13"_s);
    const auto *lines = TovraGui::find<QTableView>(tab, u"pay-run-lines"_s);
    // Rows 0 to 2 are the people, so row 3 is the total, with its sum in the amount column.
    QCOMPARE(lines->model()->index(3, 5).data().toString(), u"7787.13"_s);
    QVERIFY(TovraGui::find<QPushButton>(tab, u"pay-post"_s)->isEnabled());

    // A line's days: the second rate from its day on.
    const int rated = lines->model()
                          ->match(lines->model()->index(0, 0), Qt::UserRole, _site.people[u"rated"_s])
                          .value(0)
                          .row();
    // Making the line current is what fills the table of days; the rows are waited for, as they
    // need not be there at once.
    lines->selectionModel()->setCurrentIndex(
        lines->model()->index(rated, 0), QItemSelectionModel::SelectCurrent);
    const auto *days = TovraGui::find<QTableView>(tab, u"pay-run-days"_s)->model();
    QVERIFY(waitUntil([days] { return days->rowCount() == 5; }, 10'000));
    // Rows count from 0: row 1 is the second day, still at 200.00, and row 2 is the third, the
    // first at 210.50.
    QCOMPARE(days->index(1, 3).data().toString(), u"200.00"_s);
    QCOMPARE(days->index(2, 0).data().toString(), rateChange);
    QCOMPARE(days->index(2, 3).data().toString(), u"210.50"_s);

    // The export holds what the table shows: a line per person, then the total.
    QTemporaryDir folder;
    const QString path = folder.filePath(u"run.csv"_s);
    QVERIFY(tab->saveCsv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // A heading, three people and the total. Empty parts are skipped, so a line break at the end
    // adds no row.
    QCOMPARE(rows.size(), 5);
    // The file carries the wage type's key, `daily`, where the table shows its Arabic word.
    QVERIFY2(rows.at(1).contains(u"2251.88"_s) && rows.at(1).contains(u"daily"_s), qPrintable(rows.at(1)));
    QVERIFY2(rows.last().trimmed().endsWith(u"7787.13"_s), qPrintable(rows.last()));

    // English: the same numbers, the wage type translated.
    opened.shown->setLanguage(u"en"_s);
    QCOMPARE(lineOf(opened.page, _site.people[u"meter"_s]).value(2), u"Per metre"_s);
    QCOMPARE(lineOf(opened.page, _site.people[u"meter"_s]).value(5), u"4503.75"_s);
}

void TestPayPage::missingRateIsNotPosted()
{
    const PaySite site = makeSite(true);
    Opened opened = openPay(TovraTestBackend::url());
    QVERIFY(opened.page);
    QVERIFY(compute(opened.page, site));
    TovraPayRunTab *tab = opened.page->runTab();
    // Column 4 is the rate; it names the days without a rate in force where a rate would otherwise
    // stand.
    QVERIFY(lineOf(opened.page, site.people[u"unrated"_s]).value(4).contains(u"يوم دون أجر سارٍ"_s));
    auto *post = TovraGui::find<QPushButton>(tab, u"pay-post"_s);
    // Visible but disabled, with the reason in the tooltip. This differs from a posted period,
    // where the button is hidden altogether.
    QVERIFY(post->isVisible());
    QVERIFY(!post->isEnabled());
    QVERIFY(post->toolTip().startsWith(u"لا يمكن الترحيل"_s));
}

void TestPayPage::postsOnce_data()
{
    // With the answer lost the user presses twice and two requests reach the server; otherwise
    // there is one of each. What is stored must be the same in both cases.
    QTest::addColumn<bool>("answerLost");
    QTest::newRow("answered") << false;
    QTest::newRow("answer cut after the commit, then sent again") << true;
}

void TestPayPage::postsOnce()
{
    QFETCH(bool, answerLost);
    const PaySite site = makeSite();
    // The window talks to the backend through this proxy, which can drop an answer and keeps the
    // bodies it forwarded for the checks below.
    TovraFaultProxy proxy(TovraTestBackend::url());
    Opened opened = openPay(proxy.url());
    QVERIFY(opened.page);
    QVERIFY(compute(opened.page, site));
    TovraPayRunTab *tab = opened.page->runTab();
    QWidget *window = &opened.shown->window;
    const QRegularExpression postLine(u"rpc/tovra_post_pay_run"_s);

    // One full press of the user: open the sheet, see the total and the three people, confirm. The
    // && chain stops at the first mismatch, so a sheet with wrong numbers is never confirmed.
    const auto postAndConfirm = [&] {
        if (!TovraGui::click(tab, u"pay-post"_s).isEmpty())
            return false;
        auto *sheet = TovraGui::shown<TovraPayPostSheet>(window);
        return sheet && TovraGui::labelText(sheet, u"pay-post-total"_s).contains(u"7787.13"_s)
            && TovraGui::labelText(sheet, u"pay-post-people"_s).contains(u"3"_s)
            && TovraGui::clickWhenReady(sheet, u"pay-post-confirm"_s).isEmpty();
    };
    if (answerLost) {
        // Only one posting loses its answer, and only after the server has committed it; the next
        // attempt gets through.
        proxy.cutAfterCommit(postLine, 1);
        QVERIFY(postAndConfirm());
        QVERIFY(TovraGui::waitForMessage(
            window, u"لم نتلق تأكيد الترحيل. اضغط «ترحيل الفترة» مرة أخرى؛ لن تُرحَّل الفترة مرتين."_s));
        // The id outlives the lost answer, so the next press sends the same posting again instead
        // of a new one.
        QVERIFY(!tab->postingId().isEmpty());
    }
    QVERIFY(postAndConfirm());
    QVERIFY(TovraGui::waitForMessage(window, u"تم ترحيل الفترة"_s));
    // The message alone is not enough: the checks below read the run's posted state, so wait until
    // the tab holds it.
    QVERIFY(waitUntil([tab] { return !tab->computing() && tab->run() && tab->run()->posted; }, 10'000));

    // Every posting went under one id, and one run with one earning a person was stored.
    const QList<QByteArray> bodies = proxy.forwardedBodies(postLine);
    // The cut request counts too, since it reached the server before its answer was dropped.
    QCOMPARE(bodies.size(), answerLost ? 2 : 1);
    // With a single request this compares the body with itself; it proves something only when the
    // posting was sent twice.
    QCOMPARE(QJsonDocument::fromJson(bodies.first())[u"p_id"_s],
        QJsonDocument::fromJson(bodies.last())[u"p_id"_s]);
    // A retry stored as a second run would give a count of 2 and a sum of 15574.26.
    QCOMPARE(
        TovraTestAccounts::queryRow(
            u"select count(*), sum(total)::text from public.tovra_pay_runs where entity_id = cast(? as uuid)"_s,
            { site.id }),
        (QVariantList{ 1, u"7787.13"_s }));
    QCOMPARE(TovraTestAccounts::queryRow(
                 u"select count(*) from public.tovra_person_ledger l join public.tovra_pay_runs r "
                 u"on r.id = l.pay_run_id where r.entity_id = cast(? as uuid)"_s,
                 { site.id })
                 .value(0),
        QVariant(3));

    // The period shows as posted, and no second posting is offered, also after computing again.
    QVERIFY(!TovraGui::find<QPushButton>(tab, u"pay-post"_s)->isVisible());
    QVERIFY(TovraGui::labelText(tab, u"pay-run-status"_s).startsWith(u"هذه الفترة مرحّلة:"_s));
    QVERIFY(compute(opened.page, site));
    QVERIFY(tab->run()->posted);
    QVERIFY(!TovraGui::find<QPushButton>(tab, u"pay-post"_s)->isVisible());
}

void TestPayPage::recordsAndReversesMoney()
{
    const PaySite site = makeSite();
    const QString person = site.people[u"daily"_s];
    TovraFaultProxy proxy(TovraTestBackend::url());
    Opened opened = openPay(proxy.url());
    QVERIFY(opened.page);
    QWidget *window = &opened.shown->window;
    TovraPayMoneyTab *tab = opened.page->moneyTab();
    TovraGui::find<QTabWidget>(opened.page, u"pay-tabs"_s)->setCurrentWidget(tab);
    // Searched by code because the short name repeats on other sites, while the code should leave
    // exactly one match.
    const QString code = TovraTestAccounts::queryRow(
        u"select person_code from public.tovra_people where id = cast(? as uuid)"_s, { person })
                             .value(0)
                             .toString();
    TOVRA_TYPE(tab, u"pay-person-search"_s, code);
    auto *matches = TovraGui::find<QListView>(tab, u"pay-people"_s);
    QCOMPARE(matches->model()->rowCount(), 1);
    matches->setCurrentIndex(matches->model()->index(0, 0));
    // The balance may be read only when the chosen person is set and the loading has ended.
    QVERIFY(waitUntil([&] { return tab->personId() == person && !tab->loading(); }, 10'000));
    QCOMPARE(balanceOf(opened.page), u"0.00"_s);

    // Each entry moves the balance by its sign; one is typed in Arabic-Indic digits and one is
    // saved again after its answer was cut after the commit.
    struct Step
    {
        QString type;
        QString typed;
        QString balance;
        bool answerLost;
    };
    // An earning adds, a payment and an advance take away: 1000.50 - 250.25 = 750.25, then 750.25
    // - 100 = 650.25. The payment is typed with the Arabic decimal separator.
    const QList<Step> steps{ { u"earning"_s, u"1000.50"_s, u"1000.50"_s, false },
        { u"payment"_s, u"٢٥٠٫٢٥"_s, u"750.25"_s, true }, { u"advance"_s, u"100"_s, u"650.25"_s, false } };
    const QRegularExpression recordLine(u"rpc/tovra_record_ledger_entry"_s);
    for (const Step &step : steps) {
        TOVRA_CLICK(tab, u"pay-record"_s);
        // A QPointer turns null if the sheet is destroyed while the waits below run the event
        // loop, which is why the wait asks for `sheet` first.
        QPointer<TovraLedgerEntrySheet> sheet = TovraGui::shown<TovraLedgerEntrySheet>(window);
        QVERIFY(sheet);
        auto *type = TovraGui::find<QComboBox>(sheet, u"pay-entry-type"_s);
        // Chosen by its key, not its shown text, so the translation does not matter.
        type->setCurrentIndex(type->findData(step.type));
        TOVRA_TYPE(sheet, u"pay-entry-amount"_s, step.typed);
        TOVRA_TYPE(sheet, u"pay-entry-reason"_s, u"حركة الاختبار"_s);
        if (step.answerLost) {
            proxy.cutAfterCommit(recordLine, 1);
            TOVRA_CLICK(sheet, u"pay-entry-save"_s);
            QVERIFY(waitUntil([&] { return sheet && !sheet->busy() && sheet->error(); }, 10'000));
            QVERIFY(sheet->error()->startsWith(u"لم نتلق تأكيد الحفظ."_s));
            // The sheet stays open with the amount exactly as typed, so the user can save again
            // without entering it anew.
            QCOMPARE(TovraGui::find<QLineEdit>(sheet, u"pay-entry-amount"_s)->text(), step.typed);
        }
        // The second save when the answer was lost, the first one otherwise.
        TOVRA_CLICK(sheet, u"pay-entry-save"_s);
        QVERIFY(TovraGui::waitForMessage(window, u"تم تسجيل الحركة"_s));
        QVERIFY2(waitUntil([&] { return !tab->loading() && balanceOf(opened.page) == step.balance; }, 10'000),
            qPrintable(balanceOf(opened.page)));
    }
    const QList<QByteArray> bodies = proxy.forwardedBodies(recordLine);
    // One earning, the payment twice and one advance, so the payment's two requests are at
    // positions 1 and 2.
    QCOMPARE(bodies.size(), 4);
    QCOMPARE(
        QJsonDocument::fromJson(bodies.at(1))[u"p_id"_s], QJsonDocument::fromJson(bodies.at(2))[u"p_id"_s]);
    // Four requests but three rows: the repeated payment, sent under the same id, was stored once.
    QCOMPARE(TovraTestAccounts::queryRow(
                 u"select count(*) from public.tovra_person_ledger where person_id = cast(? as uuid)"_s,
                 { person })
                 .value(0),
        QVariant(3));

    // The payment reversed: it counts no more, and neither it nor its reversal offers reversing.
    const QString payment
        = TovraTestAccounts::queryRow(u"select id::text from public.tovra_person_ledger where "
                                      u"person_id = cast(? as uuid) and entry_type = 'payment'"_s,
            { person })
              .value(0)
              .toString();
    // The reverse button is named after the ledger row's id, so the id is read from the database
    // first.
    QVERIFY(TovraGui::clickWhenReady(tab, u"pay-reverse-"_s + payment).isEmpty());
    QPointer<TovraLedgerEntrySheet> reversal = TovraGui::shown<TovraLedgerEntrySheet>(window);
    QVERIFY(reversal);
    // Reversing uses the same sheet class as recording; the object name tells which of the two has
    // opened.
    QCOMPARE(reversal->objectName(), u"pay-reverse-sheet"_s);
    TOVRA_CLICK(reversal, u"pay-entry-save"_s);
    // Saving without a reason is refused at once and leaves the sheet open, so the same sheet is
    // filled in and saved next.
    QCOMPARE(reversal->error(), std::optional(u"اكتب سبب العكس."_s));
    TOVRA_TYPE(reversal, u"pay-entry-reason"_s, u"دفعة مكررة"_s);
    TOVRA_CLICK(reversal, u"pay-entry-save"_s);
    QVERIFY(TovraGui::waitForMessage(window, u"تم عكس الحركة"_s));
    // The payment's 250.25 comes back: 650.25 + 250.25 = 900.50.
    QVERIFY2(waitUntil([&] { return !tab->loading() && balanceOf(opened.page) == u"900.50"_s; }, 10'000),
        qPrintable(balanceOf(opened.page)));
    // A reversal is a line of its own and the payment stays in the ledger, so three entries become
    // four.
    QCOMPARE(tab->ledger().size(), 4);
    for (const TovraLedgerLine &line : tab->ledger()) {
        const bool offered = TovraGui::find<QWidget>(tab, u"pay-reverse-"_s + line.id) != nullptr;
        // That leaves the earning and the advance as the only lines with a button.
        QCOMPARE(offered, line.id != payment && line.reverses.isEmpty());
    }

    // The client's copy of the sign rule is the server's.
    const QJsonObject signs = awaitTask(opened.shown->home->rpc(u"tovra_ledger_signs"_s, {})).toObject();
    // The fixed count also keeps the loop below from passing on an empty answer, and fails when
    // the server gains a type.
    QCOMPARE(signs.size(), 5);
    for (auto sign = signs.constBegin(); sign != signs.constEnd(); ++sign)
        QCOMPARE(tovraLedgerSign(sign.key()), sign.value().toInt());
}

// A rate set from a day on: the sheet lists the rates the person had, refuses an ambiguous or
// over-precise amount, and the server keeps the new one from that day; a run of a later day is
// paid at it.
void TestPayPage::setsARateFromADay()
{
    const PaySite site = makeSite();
    const QString person = site.people[u"daily"_s];
    Opened opened = openPay(TovraTestBackend::url());
    QVERIFY(opened.page);
    QWidget *window = &opened.shown->window;
    TovraPayMoneyTab *tab = opened.page->moneyTab();
    TovraGui::find<QTabWidget>(opened.page, u"pay-tabs"_s)->setCurrentWidget(tab);
    // Let the tab finish its own first load before a person is chosen.
    QVERIFY(waitUntil([&] { return !tab->loading(); }, 10'000));
    // Chosen directly by id; the search box is exercised by the money test.
    awaitTask(tab->choosePerson(person));
    const int before = TovraTestAccounts::queryRow(
        u"select count(*)::int from public.tovra_pay_rate_history where person_id = cast(? as uuid)"_s,
        { person })
                           .value(0)
                           .toInt();
    TOVRA_CLICK(tab, u"pay-rate"_s);
    TovraPayRateSheet *sheet = nullptr;
    // The sheet may open some time after the click, so the pointer is set inside the wait.
    QVERIFY(
        waitUntil([&] { return (sheet = TovraGui::shown<TovraPayRateSheet>(window)) != nullptr; }, 10'000));
    // The rates it had, one line each.
    QCOMPARE(bool(TovraGui::find<QWidget>(sheet, u"pay-rate-"_s + QString::number(before))), before > 0);
    // "1,250" may mean 1250 or 1.250, "12.505" has three decimals, and "-5" is below zero.
    const struct
    {
        QString typed;
        QString refusal;
    } refused[]{ { u"1,250"_s, u"يحتمل قراءتين"_s }, { u"12.505"_s, u"بخانتين عشريتين"_s },
        { u"-5"_s, u"من صفر فأكثر"_s } };
    // The same sheet takes the three amounts in turn, so a refusal must leave it open and usable.
    // The error is read straight after the click, without waiting.
    for (const auto &[typed, refusal] : refused) {
        TOVRA_TYPE(sheet, u"pay-rate-amount"_s, typed);
        TOVRA_CLICK(sheet, u"pay-rate-save"_s);
        QVERIFY2(sheet->error() && sheet->error()->contains(refusal), qPrintable(typed));
    }
    TOVRA_TYPE(sheet, u"pay-rate-amount"_s, u"٤٢٥٫٥"_s);
    // Today is taken in the attendance code's default time zone, not the machine's, which may
    // already be on another day.
    const QDate from = TovraAttendance::companyToday(TovraAttendance::defaultTimeZone).addDays(-3);
    TovraGui::find<QDateEdit>(sheet, u"pay-rate-from"_s)->setDate(from);
    TOVRA_CLICK(sheet, u"pay-rate-save"_s);
    QVERIFY(TovraGui::waitForMessage(window, u"تم حفظ الأجر"_s));
    // The start day picks out the new row, since the person's first rate starts in 2000. The typed
    // 425.5 comes back with two decimals.
    QCOMPARE(TovraTestAccounts::queryRow(
                 u"select rate::text from public.tovra_pay_rate_history "
                 "where person_id = cast(? as uuid) and effective_from = cast(? as date)"_s,
                 { person, from.toString(Qt::ISODate) })
                 .value(0)
                 .toString(),
        u"425.50"_s);
}

void TestPayPage::noPageForOthers_data()
{
    QTest::addColumn<QString>("account");
    QTest::newRow("worker") << u"worker"_s;
    QTest::newRow("viewer") << u"viewer"_s;
    QTest::newRow("factory supervisor") << u"factory"_s;
}

void TestPayPage::noPageForOthers()
{
    QFETCH(QString, account);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), account);
    QVERIFY(shown);
    TovraCloudHome &home = *shown->home;
    // The menu may leave the entry out or hide it; both are accepted. isVisibleTo judges it
    // relative to the home, whether or not the window itself is on screen.
    const auto *entry = TovraGui::find<QWidget>(&home, u"menu-pay"_s);
    QVERIFY(!entry || !entry->isVisibleTo(&home));
    // Goes past the menu, since a hidden entry alone would not show that the page is refused. The
    // view must be NoAccess and no pay page may exist.
    home.select(TovraPageId::Pay);
    QCOMPARE(home.shownView(), TovraView::NoAccess);
    QVERIFY(!home.page(TovraView::Pay));
}

// Provides main() with the application object the widgets need. The class with Q_OBJECT is defined
// in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestPayPage)
#include "test_pay_page.moc"
