/*
 * Seeds a local database with one large order and one large site, then drives the real windows as
 * different accounts and checks what their reports, charts and exports say against SQL over the
 * same rows. Most tests follow one path: open a window for an account, reach a page, click a
 * report button, wait for the sheet, compare its in-memory tables with the database, then save a
 * file and read it back. The order and site ids made by initTestCase are shared by the later
 * tests, so it has to succeed first. The helpers in the unnamed namespace turn PDF output and
 * table cells into plain text and numbers that can be compared exactly.
 */
#include "attendance/tovra_attendance_page.h"
#include "attendance/tovra_attendance_screen.h"
#include "dashboard/tovra_dashboard_charts.h"
#include "orders/tovra_orders_page.h"
#include "reports/tovra_report_document.h"
#include "reports/tovra_report_sheet.h"
#include "tovra_gui.h"
#include "tovra_localization.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_list_tools.h"

#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>

using namespace Qt::StringLiterals;

// The printed reports from where a user opens them, against the local backend: the cutting list
// of an order of 100 sizes, the statement of the 1,234 entries of the ledger account, the day and
// month sheets of a site of 108 people. Each is saved as PDF in Arabic and English and read
// back with pdftotext, and its figures are compared with what the database computes from the
// same rows. TOVRA_REPORT_OUTPUT names a folder to keep the PDF files in, for looking at them.
class TestReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in the order declared here, initTestCase first. A slot ending
    // in _data is not a test: it runs before the slot of the same name and supplies the rows that
    // one is repeated for.
    void initTestCase();
    void cuttingListButton_data();
    void cuttingListButton();
    void cuttingListOfAHundredSizes_data();
    void cuttingListOfAHundredSizes();
    void statementOfTheLedgerAccount();
    void personStatementFromTheStaffPage();
    void monthSheetOfALargeSite_data();
    void monthSheetOfALargeSite();
    void daySheetAsTheRosterShowsIt();
    void savedThroughTheFileDialogs();
    void printOpensThePrintDialog();
    void dashboardChartsSayTheirNumbers();
    void listPagesExportTheCardsShown();

private:
    // Declared under plain private, not among the slots, so Qt Test does not take it for a test.
    QString _pdf(const QString &name);

    // The directory and what was written to it are removed when the test object is destroyed.
    QTemporaryDir _folder;
    QString _order; // 100 sizes, accepted by factory one, of project one
    // The number the database gave the order, expected in the cutting list's text and in its
    // suggested file names.
    QString _orderNo;
    QString _site; // a project of 108 people with a month of records
    // Person ids in person_code order, so index 0 is RPT-001 and index 107 is RPT-108.
    QStringList _people;
};

namespace {

// Ids of rows that must be in the database before the run, as nothing here inserts them. The
// seeded order refers to the project and the factory, and the statement tests read this person's
// entries.
const QString ledgerPerson = u"d0000000-0000-4000-8000-000000000013"_s;
const QString projectOne = u"b0000000-0000-4000-8000-000000000001"_s;
const QString factoryOne = u"e0000000-0000-4000-8000-000000000001"_s;

// First column of the first row, or an invalid QVariant when there is no row. A query that finds
// nothing therefore reads as an empty string through toString and as 0 through toInt.
QVariant value(const QString &sql, const QVariantList &values = {})
{
    const QVariantList row = TovraTestAccounts::queryRow(sql, values);
    return row.isEmpty() ? QVariant() : row.first();
}

// A PDF's text as pdftotext reads it, with Arabic letters in their base forms (the PDF maps its
// glyphs to the presentation forms they show) and without direction marks.
QString pdfText(const QString &path)
{
    QProcess process;
    // -layout keeps the columns of a table line side by side, and the final "-" sends the text to
    // standard output instead of a file.
    process.start(u"pdftotext"_s, { u"-layout"_s, path, u"-"_s });
    // A reader that fails or takes over a minute gives empty text, so a caller looking for a title
    // or a number in it fails there.
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return {};
    // Form KC is what folds the presentation forms back to base letters. Without it a search for a
    // word typed in this source would miss the same word in the PDF.
    QString text
        = QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    static const QRegularExpression marks(u"[\u200E\u200F\u202A-\u202E\u2066-\u2069]"_s);
    return text.remove(marks);
}

// Page count as pdfinfo prints it, or 0 when its output has no "Pages:" line, which fails the
// callers' minimum page checks.
int pdfPages(const QString &path)
{
    QProcess process;
    process.start(u"pdfinfo"_s, { path });
    process.waitForFinished(30'000);
    const QRegularExpressionMatch match
        = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(QString::fromUtf8(process.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The fonts of a PDF, from pdffonts: each line's name and whether it is embedded.
QStringList unembeddedFonts(const QString &path)
{
    QProcess process;
    process.start(u"pdffonts"_s, { path });
    process.waitForFinished(30'000);
    QStringList missing;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    // The first two lines are the column titles and the dashes under them. The blank piece after
    // the last newline has a single field and is dropped by the size test below.
    for (const QString &line : lines.mid(2)) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() >= 5 && !line.contains(u" yes "_s))
            missing.append(fields.first());
    }
    return missing;
}

// A decimal as a number reads, for comparing the sheet's 12.50 with the database's 12.5.
QString amountText(QString text)
{
    // Zeros are cut only after a decimal point, so 100 stays 100. 12.50 becomes 12.5, and 12.00
    // loses its zeros, then its point, and becomes 12.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // A blank cell on the sheet counts as the database's 0.
    return text.isEmpty() ? u"0"_s : text;
}

// The numbers of the statement's reasons ("إنتاج بالمتر - دفعة 17") found in a PDF's text.
// pdftotext lays a line out by its own reading of its direction: where the amount's cell ends
// right where the reason's begins it may put the amount inside the reason ("دفعة 53.01 1"),
// and a line it takes for right to left reads "17 دفعة- إنتاج بالمتر".
QList<int> reasonNumbers(const QString &text)
{
    QList<int> numbers;
    // The first alternative captures the number after the word and steps over an amount with two
    // decimals, so "دفعة 53.01 1" gives 1. The second captures a number standing before the word.
    // The lookarounds refuse digits next to a digit, a point or a slash, so a piece of an amount
    // or a date is not taken for a reason number: the 53 of 53.01 is followed by a point and
    // rejected.
    static const QRegularExpression reason(
        u"بالمتر\\s*-\\s*دفعة\\s+(?:\\d+\\.\\d\\d\\s+)?(\\d+)(?![\\d./])|(?<![\\d./])(\\d+)\\s+دفعة\\s*-\\s*إنتاج بالمتر"_s);
    for (auto match = reason.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        // Just one of the two groups takes part in a match, so the first is asked for before the
        // second is used.
        numbers.append((found.hasCaptured(1) ? found.captured(1) : found.captured(2)).toInt());
    }
    // Sorted because the layout decides the order of the lines. Duplicates stay in, so comparing
    // with oneTo catches an entry printed twice as well as one left out.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The numbers 1 to last, so oneTo(3) is 1, 2, 3: the list reasonNumbers must give when each entry
// is printed exactly once.
QList<int> oneTo(int last)
{
    QList<int> numbers(last);
    std::iota(numbers.begin(), numbers.end(), 1);
    return numbers;
}

// Number of matches of the pattern that do not overlap. The loop steps the iterator in its
// increment and ignores what was matched.
int count(const QString &text, const QString &pattern)
{
    int found = 0;
    for (auto match = QRegularExpression(pattern).globalMatch(text); match.hasNext(); match.next())
        ++found;
    return found;
}

// Polls until a report sheet is showing in the window and returns it, or null once the wait of
// 10,000 ms runs out. Callers check the pointer before they use it.
TovraReportSheet *shownReport(QWidget *window)
{
    TovraReportSheet *sheet = nullptr;
    waitUntil([&] { return (sheet = TovraGui::shown<TovraReportSheet>(window)) != nullptr; }, 10'000);
    return sheet;
}

// The row's texts alone, so that a row can be compared with a list of strings and its columns
// picked by position.
QStringList cells(const TovraReportRow &row)
{
    QStringList texts;
    for (const TovraReportCell &cell : row)
        texts.append(cell.text);
    return texts;
}

// Chooses all entries in the period sheet and shows the statement.
TovraReportSheet *allEntries(QWidget *window)
{
    QWidget *period = nullptr;
    // This helper returns a pointer, so it cannot use QVERIFY, which returns without a value. It
    // reports a failed step as null and leaves the check to the caller.
    if (!waitUntil(
            [&] { return (period = TovraGui::shown<QWidget>(window, u"statement-period"_s)) != nullptr; },
            10'000))
        return nullptr;
    auto *month = TovraGui::find<QComboBox>(period, u"statement-month"_s);
    month->setCurrentIndex(0);
    // QComboBox emits activated only when a user chooses an item, not from setCurrentIndex, so the
    // signal is sent by hand for whatever listens to it.
    Q_EMIT month->activated(0);
    // An empty string from click means that the click worked; other text is treated as failure.
    if (!TovraGui::click(period, u"statement-period-show"_s).isEmpty())
        return nullptr;
    return shownReport(window);
}

} // namespace

// Qt Test calls this once before the other slots, and a failed check here keeps them from running.
// It checks the backend and the PDF tools first, then inserts the order, then the site, its people
// and their records, each step using ids returned by the one before.
void TestReports::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    QVERIFY(_folder.isValid());
    // execute returns a negative number when the program cannot be started, so a missing tool
    // fails here with a clear message and not later as empty PDF text.
    QVERIFY2(QProcess::execute(u"pdftotext"_s, { u"-v"_s }) == 0,
        "pdftotext is needed (scripts/setup installs poppler-utils)");

    // An order of 100 sizes of three stones and two finishes, accepted by factory one. Lengths
    // with halves and quarters, so areas need more than two decimals.
    const QVariantList order = TovraTestAccounts::queryRow(
        u"insert into public.tovra_manufacturing_orders (id, project_id, created_by, priority, lines, "
        u"status, "
        u"factory_entity_id, accepted_by, accepted_at) "
        u"select gen_random_uuid(), cast(? as uuid), 'a0000000-0000-4000-8000-000000000004', 'urgent', "
        u"  (select jsonb_agg(jsonb_build_object('stone', (array['رخام', 'جرانيت', 'ترافرتين'])[1 + n % 3], "
        u"     'finish', (array['لامع', 'غشيم'])[1 + n % 2], 'length_cm', 30 + n * 1.25, "
        u"     'width_cm', 20.5 + n % 7, 'qty', 1 + n % 9) order by n) from generate_series(1, 100) n), "
        u"  'accepted', cast(? as uuid), 'a0000000-0000-4000-8000-000000000003', now() "
        u"returning id::text, order_no::text"_s,
        { projectOne, factoryOne });
    // The insert returns one row of id and order number, and both are read below by position.
    QCOMPARE(order.size(), 2);
    _order = order.at(0).toString();
    _orderNo = order.at(1).toString();

    // A project of 108 people (90 by the day or month, 18 by the metre) with every day of this
    // month up to today recorded.
    _site = value(
        u"insert into public.tovra_projects (name, address) values ('برج الكشوف', 'المعادي') returning id::text"_s)
                .toString();
    // The new ids come back joined by commas in a single row, because queryRow yields one row.
    // Padding the code to three digits makes text order the same as number order: RPT-002 comes
    // before RPT-010. Numbers 1 to 70 are daily, 71 to 90 monthly and 91 to 108 paid by the metre.
    const QVariantList people = TovraTestAccounts::queryRow(
        u"with made as (insert into public.tovra_people (person_code, full_name, short_name, wage_type) "
        u"  select 'RPT-' || lpad(i::text, 3, '0'), 'عامل الكشف ' || i, 'عامل ' || i, "
        u"         case when i <= 70 then 'daily' when i <= 90 then 'monthly' else 'meter' end "
        u"    from generate_series(1, 108) i returning id, person_code) "
        u"select string_agg(id::text, ',' order by person_code) from made"_s);
    _people = people.first().toString().split(u',');
    QCOMPARE(_people.size(), 108);
    // The joined ids travel as one text parameter, which the database splits again into one staff
    // row per person.
    TovraTestAccounts::exec(u"insert into public.tovra_project_staff (project_id, person_id) "
                            u"select cast(? as uuid), unnest(string_to_array(?, ','))::uuid"_s,
        { _site, _people.join(u',') });
    // The records end on the company's current day, the same day the later tests ask for. Using
    // another clock's date could leave today's sheet without rows.
    const QDate today = TovraTestAccounts::companyToday();
    const QDate first(today.year(), today.month(), 1);
    // The state follows from person number plus day of month, and the order of the cases matters.
    // For person 1, day 1 gives 2, a plain present day of 1 unit; day 2 gives 3, so 1.5 units; day
    // 4 gives 5, a half day; day 10 gives 11, absent. A sum of 55 divides by both 11 and 5 and is
    // absent, as that case comes first. Monthly people get null units, so their shifts have to be
    // worked out from the state.
    TovraTestAccounts::exec(
        u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units, note) "
        u"select p.id, d::date, cast(? as uuid), "
        u"       case when (n + extract(day from d)::int) % 11 = 0 then 'absent' "
        u"            when (n + extract(day from d)::int) % 5 = 0 then 'half' else 'present' end, "
        u"       case when p.wage_type <> 'daily' then null "
        u"            when (n + extract(day from d)::int) % 11 = 0 then 0 "
        u"            when (n + extract(day from d)::int) % 5 = 0 then 0.5 "
        u"            when (n + extract(day from d)::int) % 3 = 0 then 1.5 else 1 end, "
        u"       case when n % 10 = 0 then 'ملاحظة ' || n else '' end "
        u"  from (select p.*, row_number() over (order by p.person_code) n from public.tovra_people p "
        u"         where p.person_code like 'RPT-%' and p.wage_type <> 'meter') p, "
        u"       generate_series(cast(? as date), cast(? as date), interval '1 day') d"_s,
        { _site, first, today });
    // Here n restarts at 1 for RPT-091, since the rows are filtered before they are numbered.
    // Person 1 on day 1 gets (7 + 3) % 40 + 0.25 = 10.25 metres, and on day 11 the first part
    // wraps from 40 to 0 and leaves 0.25. The quarters make the sums need two decimals.
    TovraTestAccounts::exec(
        u"insert into public.tovra_meter_work (person_id, day, project_id, completed_meters) "
        u"select p.id, d::date, cast(? as uuid), ((n * 7 + extract(day from d)::int * 3) % 40) + 0.25 * (n % "
        u"4) "
        u"  from (select p.*, row_number() over (order by p.person_code) n from public.tovra_people p "
        u"         where p.person_code like 'RPT-%' and p.wage_type = 'meter') p, "
        u"       generate_series(cast(? as date), cast(? as date), interval '1 day') d"_s,
        { _site, first, today });
}

// Full path for a report's PDF, from a name without its extension. In the kept folder a later file
// of the same name replaces an earlier one, so tests repeated per language put the language into
// the name.
QString TestReports::_pdf(const QString &name)
{
    const QString kept = qEnvironmentVariable("TOVRA_REPORT_OUTPUT");
    if (!kept.isEmpty()) {
        QDir().mkpath(kept);
        return QDir(kept).filePath(name + u".pdf"_s);
    }
    return _folder.filePath(name + u".pdf"_s);
}

// One row per account, with whether the cutting list button should be there for it.
void TestReports::cuttingListButton_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("offered");
    QTest::newRow("owner") << u"owner"_s << true;
    QTest::newRow("supervisor of the accepting factory") << u"factory"_s << true;
    QTest::newRow("supervisor of the order's project") << u"projects"_s << true;
    QTest::newRow("accounts manager") << u"accounts"_s << false;
    QTest::newRow("viewer") << u"viewer"_s << false;
}

void TestReports::cuttingListButton()
{
    QFETCH(QString, account);
    QFETCH(bool, offered);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), account);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Orders).isEmpty());
    auto *page = qobject_cast<TovraOrdersPage *>(shown->home->page(TovraView::Orders));
    QVERIFY(page);
    // The card is opened first, then asked for its row of buttons.
    page->orders()->setOpen(_order, true);
    QWidget *row = page->orders()->actionRow(_order);
    // No action row at all counts the same as a row without the button, so both meet an expected
    // false.
    QCOMPARE(row && TovraGui::find<QPushButton>(row, u"order-cutting-list"_s), offered);
}

// Runs the test once per language. The string is passed to the window, to the translations looked
// for in the PDF and into the file name.
void TestReports::cuttingListOfAHundredSizes_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Arabic") << u"ar"_s;
    QTest::newRow("English") << u"en"_s;
}

void TestReports::cuttingListOfAHundredSizes()
{
    QFETCH(QString, language);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"factory"_s, 1100, 760, language);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Orders).isEmpty());
    auto *page = qobject_cast<TovraOrdersPage *>(shown->home->page(TovraView::Orders));
    page->orders()->setOpen(_order, true);
    TOVRA_CLICK(page->orders()->actionRow(_order), u"order-cutting-list"_s);
    TovraReportSheet *sheet = shownReport(&shown->window);
    QVERIFY(sheet);
    // A hundred sizes must run over to a second page already in the preview.
    QVERIFY(sheet->preview()->pageCount() >= 2);

    // The database's own sums of the same stored numbers, exact, rounded once.
    const QString groups
        = value(u"select string_agg(g, '|' order by first) from (select min(n) as first, "
                u"  (l->>'stone') || '/' || (l->>'finish') || '/' || sum((l->>'qty')::numeric) || '/' "
                u"  || round(sum((l->>'length_cm')::numeric * (l->>'width_cm')::numeric * "
                u"(l->>'qty')::numeric) / 10000, 2) as g "
                u"  from public.tovra_manufacturing_orders o, jsonb_array_elements(o.lines) with ordinality "
                u"as t(l, n) "
                u"  where o.id = cast(? as uuid) group by l->>'stone', l->>'finish') x"_s,
            { _order })
              .toString();
    // One row with the pieces of the order, its area and the area of its first size. Centimetres
    // times centimetres are divided by 10,000 for square metres, and rounding comes last. The
    // first size is 31.25 by 21.5 with a quantity of 2, so 1343.75 / 10000 = 0.134375, shown as
    // 0.13.
    const QVariantList order = TovraTestAccounts::queryRow(
        u"select sum((l->>'qty')::numeric)::text, round(sum((l->>'length_cm')::numeric * "
        u"(l->>'width_cm')::numeric "
        u"  * (l->>'qty')::numeric) / 10000, 2)::text, "
        u"  round((array_agg((l->>'length_cm')::numeric * (l->>'width_cm')::numeric * (l->>'qty')::numeric / "
        u"10000))[1], 2)::text "
        u"from public.tovra_manufacturing_orders o, jsonb_array_elements(o.lines) l where o.id = cast(? as uuid)"_s,
        { _order });
    const TovraReport &report = sheet->report();
    QStringList computed;
    int lines = 0;
    // The last table holds the totals of the whole order, so it is left out here. Each other table
    // is one pair of stone and finish: with three stones and two finishes the seeded sizes fall
    // into six pairs, and sizes 1 to 6 each start a new one.
    for (const TovraReportTable &table : report.tables.mid(0, report.tables.size() - 1)) {
        const QStringList total = cells(table.totals.first());
        // Builds the same "stone/finish/quantity/area" text as the query. The heading's direction
        // isolates (U+2068 and U+2069) are dropped and its bullet becomes a slash; cells 2 and 3
        // of the totals row are quantity and area.
        computed.append(
            QString(table.heading->text).remove(QChar(0x2068)).remove(QChar(0x2069)).replace(u" • "_s, u"/"_s)
            + u'/' + total.at(2) + u'/' + total.at(3));
        lines += int(table.rows.size());
    }
    QCOMPARE(lines, 100);
    // The joined strings must match in order too, so the tables have to follow the first
    // appearance of each pair in the order, as min(n) sorts them. Stone and finish stay as stored
    // in both languages.
    QCOMPARE(computed.join(u'|'), groups);
    const QStringList orderTotal = cells(report.tables.last().totals.first());
    // Taking everything from cell 2 on also requires that the totals row ends after quantity and
    // area.
    QCOMPARE(orderTotal.mid(2), (QStringList{ order.at(0).toString(), order.at(1).toString() }));

    const QString path = _pdf(u"cutting-list-"_s + language);
    QVERIFY(sheet->savePdf(path));
    QVERIFY(unembeddedFonts(path).isEmpty());
    const QString text = pdfText(path);
    QVERIFY2(text.contains(tovraTranslate(language, u"قائمة القص"_s)), qPrintable(text.left(400)));
    QVERIFY(text.contains(u"TOVRA"_s));
    QVERIFY(text.contains(_orderNo));
    QVERIFY(text.contains(u"مصنع العاشر من رمضان"_s));
    QVERIFY(text.contains(u"برج النيل السكني"_s));
    QVERIFY2(text.contains(order.at(1).toString()), qPrintable(order.at(1).toString()));
    // Section 3 of "stone/finish/quantity/area" is the area, so each group's total has to be on
    // paper as well as in the report's data.
    for (const QString &group : groups.split(u'|'))
        QVERIFY2(text.contains(group.section(u'/', 3)), qPrintable(group));
    // The first size's own area, rounded to two places.
    QVERIFY(text.contains(order.at(2).toString()));
    // "page n of m" on every page, whichever way pdftotext orders the right-to-left words.
    const int pages = pdfPages(path);
    QVERIFY(pages >= 2);
    // The page total is part of the pattern, so a footer with another total is not counted. With 3
    // pages, three footers ending in 3 are needed.
    QCOMPARE(count(text,
                 tovraTranslate(language, u"صفحة"_s) + u"\\s*\\d+\\s*"_s + tovraTranslate(language, u"من"_s)
                     + u"\\s*"_s + QString::number(pages)),
        pages);
    TOVRA_CLICK(sheet, u"report-close"_s);
}

void TestReports::statementOfTheLedgerAccount()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"ledger"_s);
    // The whole ledger has to be in the workspace before the statement is opened, so a short load
    // shows up here.
    QCOMPARE(shown->home->workspace().ledgerRows.size(), 1234);
    TOVRA_CLICK(&shown->window, u"statement-print"_s);
    TovraReportSheet *sheet = allEntries(&shown->window);
    QVERIFY(sheet);
    const TovraReport &report = sheet->report();
    QCOMPARE(report.tables.first().rows.size(), 1234);

    // Each type's total as the database adds the stored amounts.
    const QVariantList sums = TovraTestAccounts::queryRow(
        u"select "
        u"coalesce(sum(amount) filter (where entry_type = 'earning'), 0)::text, "
        u"coalesce(sum(amount) filter (where entry_type = 'payment'), 0)::text, "
        u"coalesce(sum(amount) filter (where entry_type = 'advance'), 0)::text, "
        u"coalesce(sum(amount) filter (where entry_type = 'deduction'), 0)::text, "
        u"coalesce(sum(amount) filter (where entry_type = 'refund'), 0)::text "
        u"from public.tovra_person_ledger where person_id = cast(? as uuid)"_s,
        { ledgerPerson });
    // The last table has one row per entry type with its amount in cell 1. The rows must come as
    // earning, payment, advance, deduction, refund, because the loop pairs them with the query's
    // columns by index.
    const TovraReportTable &totals = report.tables.last();
    QStringList printed;
    QStringList stored;
    for (qsizetype i = 0; i < 5; ++i) {
        printed.append(totals.rows.at(i).at(1).text);
        stored.append(sums.at(i).toString());
    }
    // Compared as text, so the printed decimals must match the stored ones as well as the value.
    QCOMPARE(printed, stored);

    const QString rate
        = value(u"select rate::text from public.tovra_person_pay_rates where person_id = cast(? as uuid)"_s,
            { ledgerPerson })
              .toString();
    // The sheet stays open while the language changes, so the second PDF shows that an open report
    // is printed in the new language.
    for (const QString &language : { u"ar"_s, u"en"_s }) {
        shown->setLanguage(language);
        const QString path = _pdf(u"statement-"_s + language);
        QVERIFY(sheet->savePdf(path));
        // The reasons are searched in Arabic for both languages, so they must be printed as
        // stored, while the title and the pay line follow the language.
        const QString text = pdfText(path);
        QVERIFY(unembeddedFonts(path).isEmpty());
        // Every entry is on paper once, by its reason's number.
        QCOMPARE(reasonNumbers(text), oneTo(1234));
        for (const QString &sum : stored)
            QVERIFY2(text.contains(sum), qPrintable(sum));
        QVERIFY(text.contains(tovraTranslate(language, u"كشف الحساب"_s)));
        // The pay line: the stored rate and the metre's suffix.
        QVERIFY(text.contains(rate));
        QVERIFY(text.contains(language == u"en"_s ? u"per metre"_s : u"للمتر"_s));
        QVERIFY(pdfPages(path) > 20);
    }
}

void TestReports::personStatementFromTheStaffPage()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"accounts"_s);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Staff).isEmpty());
    auto *list = TovraGui::find<TovraCardList>(shown->home->page(TovraView::Staff), u"people-list"_s);
    QVERIFY(list);
    // The statement button belongs to the card's action row, so the person's card is opened before
    // the row is asked for.
    list->setOpen(ledgerPerson, true);
    TOVRA_CLICK(list->actionRow(ledgerPerson), u"people-statement"_s);
    TovraReportSheet *sheet = allEntries(&shown->window);
    QVERIFY(sheet);
    QCOMPARE(sheet->report().tables.first().rows.size(), 1234);
    // The second fact above the table is the person's code, which shows that the statement is for
    // the chosen person and not for the account that is signed in.
    QCOMPARE(sheet->report().facts.at(1).second.text, u"PER-1013"_s);
    const QString earning
        = value(u"select sum(amount)::text from public.tovra_person_ledger where person_id = cast(? as uuid) "
                u"and entry_type = 'earning'"_s,
            { ledgerPerson })
              .toString();
    QCOMPARE(sheet->report().tables.last().rows.first().at(1).text, earning);

    // A month of the period sheet holds that month's entries only.
    TOVRA_CLICK(sheet, u"report-close"_s);
    // The same path is taken again from the card, this time keeping the month that the period
    // sheet offers.
    list->setOpen(ledgerPerson, true);
    TOVRA_CLICK(list->actionRow(ledgerPerson), u"people-statement"_s);
    QWidget *period = nullptr;
    QVERIFY(waitUntil(
        [&] { return (period = TovraGui::shown<QWidget>(&shown->window, u"statement-period"_s)); }, 10'000));
    auto *month = TovraGui::find<QComboBox>(period, u"statement-month"_s);
    // Item 0 is the choice of all entries that allEntries makes, so the months start at item 1.
    QCOMPARE(month->currentIndex(), 1); // the newest month
    // Read before the click on the show button, while the period sheet is still there. The item's
    // data is the first day of its month.
    const QDate first = month->currentData().toDate();
    TOVRA_CLICK(period, u"statement-period-show"_s);
    sheet = shownReport(&shown->window);
    QVERIFY(sheet);
    // Both ends of between are included: 1 April plus a month less a day is 30 April. The time is
    // converted to this machine's zone before the date is taken, otherwise an entry near midnight
    // could be counted in the neighbouring month.
    const int inMonth
        = value(u"select count(*)::int from public.tovra_person_ledger where person_id = cast(? as uuid) "
                u"and (occurred_at at time zone ?)::date between ? and ?"_s,
            { ledgerPerson, QString::fromUtf8(QTimeZone::systemTimeZoneId()), first,
                first.addMonths(1).addDays(-1) })
              .toInt();
    QCOMPARE(sheet->report().tables.first().rows.size(), inMonth);
}

void TestReports::monthSheetOfALargeSite_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Arabic") << u"ar"_s;
    QTest::newRow("English") << u"en"_s;
}

void TestReports::monthSheetOfALargeSite()
{
    QFETCH(QString, language);
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s, 1100, 760, language);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Attendance).isEmpty());
    auto *screen = qobject_cast<TovraAttendancePage *>(shown->home->page(TovraView::Attendance))->screen();
    screen->_changeSite(u"project:"_s + _site);
    // Waits for both conditions, as the end of loading alone does not show that the new site's
    // people are in. The roster holds the 70 daily and 20 monthly people, 90 in all.
    QVERIFY(waitUntil([&] { return !screen->loading() && screen->staff().size() == 90; }, 15'000));
    TOVRA_CLICK(screen, u"attendance-month-sheet"_s);
    TovraReportSheet *sheet = shownReport(&shown->window);
    QVERIFY(sheet);
    const TovraReport &report = sheet->report();
    const TovraReportTable &grid = report.tables.first();
    // The sheet covers the metre workers too, so it has 18 more rows than the roster it was opened
    // from.
    QCOMPARE(grid.rows.size(), 108);

    // Each person's shifts (by state where no units are stored) and metres, as the database adds them.
    const QString stored
        = value(u"select string_agg(p.person_code || '=' || coalesce(a.shifts, 0) || '/' || "
                u"coalesce(m.metres, 0), ',' "
                u"  order by p.short_name, p.person_code) from public.tovra_people p "
                u"left join (select person_id, sum(coalesce(shift_units, case state when 'present' then 1 "
                u"when 'half' then 0.5 else 0 end)) shifts "
                u"  from public.tovra_attendance where project_id = cast(? as uuid) group by person_id) a on "
                u"a.person_id = p.id "
                u"left join (select person_id, sum(completed_meters) metres from public.tovra_meter_work "
                u"  where project_id = cast(? as uuid) group by person_id) m on m.person_id = p.id "
                u"where p.person_code like 'RPT-%'"_s,
            { _site, _site })
              .toString();
    QStringList printed;
    for (const TovraReportRow &row : grid.rows) {
        // The columns in between depend on the month, so shifts and metres are found from the end
        // of the row: second to last and last.
        const qsizetype last = row.size();
        // Compared as numbers, the database writes 12.5 where the sheet prints 12.50.
        printed.append(row.first().text + u'=' + amountText(row.at(last - 2).text) + u'/'
            + amountText(row.at(last - 1).text));
    }
    // Cuts a text such as "RPT-001=12.5/0" at the equals sign and the slash and gives its numbers
    // the same short form as the printed ones. The lists are compared in order, so the sheet must
    // sort by short name and then by code.
    QStringList expected;
    for (const QString &person : stored.split(u','))
        expected.append(person.section(u'=', 0, 0) + u'='
            + amountText(person.section(u'=', 1).section(u'/', 0, 0)) + u'/'
            + amountText(person.section(u'/', 1)));
    QCOMPARE(printed, expected);

    const QString path = _pdf(u"month-sheet-"_s + language);
    QVERIFY(sheet->savePdf(path));
    QVERIFY(unembeddedFonts(path).isEmpty());
    const QString text = pdfText(path);
    // Each code appears exactly once on paper, so no person is lost or repeated where the grid
    // breaks across pages.
    QCOMPARE(count(text, u"RPT-\\d{3}"_s), 108);
    // The cast gives the shifts one decimal so that the text can be found as printed. Where no
    // units are stored the state stands in: present is 1 and half is 0.5, the same rule as in the
    // sums per person.
    const QVariantList totals = TovraTestAccounts::queryRow(
        u"select (select sum(coalesce(shift_units, case state when 'present' then 1 when 'half' then 0.5 "
        u"else 0 end)) "
        u"  from public.tovra_attendance where project_id = cast(? as uuid))::numeric(12, 1)::text, "
        u"(select sum(completed_meters) from public.tovra_meter_work where project_id = cast(? as uuid))::text"_s,
        { _site, _site });
    QVERIFY2(text.contains(totals.at(0).toString()), qPrintable(totals.at(0).toString()));
    QVERIFY2(text.contains(totals.at(1).toString()), qPrintable(totals.at(1).toString()));
    QVERIFY(text.contains(tovraTranslate(language, u"كشف حضور الشهر"_s)));
    QVERIFY(text.contains(u"برج الكشوف"_s));
    QVERIFY(pdfPages(path) >= 3);
}

void TestReports::daySheetAsTheRosterShowsIt()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Meter).isEmpty());
    auto *screen = qobject_cast<TovraAttendancePage *>(shown->home->page(TovraView::Meter))->screen();
    screen->_changeSite(u"project:"_s + _site);
    // The metre page shows only the people paid by the metre, RPT-091 to RPT-108.
    QVERIFY(waitUntil([&] { return !screen->loading() && screen->staff().size() == 18; }, 15'000));
    TOVRA_CLICK(screen, u"attendance-day-sheet"_s);
    TovraReportSheet *sheet = shownReport(&shown->window);
    QVERIFY(sheet);
    const TovraReportTable &table = sheet->report().tables.first();
    QCOMPARE(table.rows.size(), 18);
    const QString metres = value(u"select sum(completed_meters)::text from public.tovra_meter_work "
                                 u"where project_id = cast(? as uuid) and day = ?"_s,
        { _site, TovraTestAccounts::companyToday() })
                               .toString();
    // Cell 2 of the totals row is the day's metres. Both sides lose their trailing zeros, so only
    // the number has to agree.
    QCOMPARE(amountText(table.totals.first().at(2).text), amountText(metres));
    const QString path = _pdf(u"day-sheet-ar"_s);
    QVERIFY(sheet->savePdf(path));
    QVERIFY(pdfText(path).contains(tovraTranslate(u"ar"_s, u"كشف إنتاج اليوم"_s)));
}

void TestReports::savedThroughTheFileDialogs()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Orders).isEmpty());
    auto *page = qobject_cast<TovraOrdersPage *>(shown->home->page(TovraView::Orders));
    page->orders()->setOpen(_order, true);
    TOVRA_CLICK(page->orders()->actionRow(_order), u"order-cutting-list"_s);
    TovraReportSheet *sheet = shownReport(&shown->window);
    QVERIFY(sheet);

    // Presses a save button, checks the suggested name, chooses another path and waits until the
    // sheet reports it as saved. The lambda returns nothing because QVERIFY leaves the enclosing
    // function with a plain return.
    const auto save = [&](const QString &button, const QString &dialogName, const QString &file) {
        TOVRA_CLICK(sheet, button);
        QFileDialog *dialog = nullptr;
        QVERIFY(waitUntil(
            [&] { return (dialog = sheet->findChild<QFileDialog *>(dialogName)) && dialog->isVisible(); },
            5'000));
        // The suggested name carries the order number and the extension of the format:
        // "chosen.pdf" gives "pdf" after the point, so the name must end in the order number and
        // ".pdf".
        QVERIFY(dialog->selectedFiles().value(0).endsWith(
            u"cutting-list-"_s + _orderNo + file.section(u'.', 1).prepend(u'.')));
        dialog->selectFile(_folder.filePath(file));
        // Its save button, as a user presses it.
        QMetaObject::invokeMethod(dialog, "accept");
        QVERIFY(waitUntil([&] { return sheet->savedPath() == _folder.filePath(file); }, 5'000));
        QVERIFY(TovraGui::waitForMessage(&shown->window, u"تم حفظ الملف."_s));
    };
    save(u"report-save-pdf"_s, u"report-save-pdf-dialog"_s, u"chosen.pdf"_s);
    QVERIFY(pdfText(_folder.filePath(u"chosen.pdf"_s)).contains(_orderNo));
    save(u"report-save-csv"_s, u"report-save-csv-dialog"_s, u"chosen.csv"_s);
    QFile csv(_folder.filePath(u"chosen.csv"_s));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding and show the Arabic text correctly.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(QString::fromUtf8(bytes).contains(u"قائمة القص"_s));
    // One line for each of the 100 sizes and at least one more around them.
    QCOMPARE(bytes.count("\r\n") > 100, true);

    // A folder that cannot be written says so on the sheet, and keeps it open.
    QVERIFY(!sheet->savePdf(u"/proc/no-such-folder/x.pdf"_s));
    // Compared as an optional, so a sheet that holds no error at all fails as well as one with
    // another message.
    QCOMPARE(sheet->error(), std::optional<QString>(u"تعذر حفظ الملف. اختر مكانًا آخر."_s));
    QVERIFY(sheet->isVisible());
}

void TestReports::printOpensThePrintDialog()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"ledger"_s);
    TOVRA_CLICK(&shown->window, u"statement-print"_s);
    TovraReportSheet *sheet = allEntries(&shown->window);
    QVERIFY(sheet);
    TOVRA_CLICK(sheet, u"report-print"_s);
    QPrintDialog *dialog = nullptr;
    QVERIFY(waitUntil(
        [&] {
            return (dialog = sheet->findChild<QPrintDialog *>(u"report-print-dialog"_s))
                && dialog->isVisible();
        },
        5'000));
    // Printing to a file stands in for a printer here; the dialog closes as after its print
    // button, without putting its own choices on the printer.
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(_folder.filePath(u"printed.pdf"_s));
    QMetaObject::invokeMethod(dialog, "done", Q_ARG(int, QDialog::Accepted));
    // The message is awaited before the file is opened, so the PDF is read only after the program
    // says that it was sent.
    QVERIFY(TovraGui::waitForMessage(&shown->window, u"تم إرسال الكشف إلى الطابعة."_s));
    // The printed statement must hold the same 1,234 entries as the saved one, each once.
    QCOMPARE(reasonNumbers(pdfText(_folder.filePath(u"printed.pdf"_s))), oneTo(1234));
}

void TestReports::dashboardChartsSayTheirNumbers()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    auto *charts = TovraGui::find<TovraDashboardCharts>(&shown->window, u"dashboard-charts"_s);
    QVERIFY(charts);
    // The charts may appear some time after the window opens, so their texts are not read before
    // the metres chart is visible.
    QVERIFY(waitUntil([&] { return charts->metresChart()->isVisible(); }, 10'000));

    // The metres of the big site over the last 31 days, as the database adds them.
    const QDate today = TovraTestAccounts::companyToday();
    // Thirty days back plus today makes 31 days, both ends included. The site's records begin with
    // this month, so all of them fall inside.
    const QString metres
        = value(u"select sum(completed_meters)::numeric(14, 2)::text from public.tovra_meter_work "
                u"where project_id = cast(? as uuid) and day between ? and ?"_s,
            { _site, today.addDays(-30), today })
              .toString();
    const QString said = charts->metresChart()->accessibleDescription();
    // The bracket after the number ends it: without it 10.2 would also be found inside 10.25. The
    // chart's figures are checked through its accessible description, the text a screen reader
    // gets.
    QVERIFY2(said.contains(u"برج الكشوف: "_s + metres + u" ("_s), qPrintable(said.left(300)));
    const int present
        = value(u"select count(*)::int from public.tovra_attendance where project_id = cast(? as uuid) "
                u"and day = ? and state = 'present'"_s,
            { _site, today })
              .toInt();
    // The comma after the count does the same here, so 6 is not found in 61.
    QVERIFY(charts->attendanceChart()->accessibleDescription().contains(
        u"برج الكشوف: حاضر "_s + QString::number(present) + u','));
    QCOMPARE(charts->metresChart()->accessibleName(), u"الإنتاج بالمتر آخر 31 يومًا"_s);

    // Orders per week: every order of the workspace from the last eight weeks, by status.
    const QList<TovraWeekOrders> weeks
        = tovraOrdersPerWeek(shown->home->workspace().orders, QDate::currentDate(), 8);
    // Adds up the pending orders over all the weeks, for one comparison with the database's count.
    int pending = 0;
    for (const TovraWeekOrders &week : weeks)
        pending += week.pending;
    QCOMPARE(pending,
        value(u"select count(*)::int from public.tovra_manufacturing_orders where status = 'pending' "
              u"and created_at > now() - interval '7 weeks'"_s)
            .toInt());
    QVERIFY(charts->ordersChart()->accessibleDescription().contains(
        u"بانتظار القبول "_s + QString::number(weeks.last().pending)));

    shown->setLanguage(u"en"_s);
    // The chart is the one found before the switch, so its texts must change in place when the
    // language does.
    QCOMPARE(charts->metresChart()->accessibleName(), u"Metres produced, last 31 days"_s);
    QVERIFY(charts->attendanceChart()->accessibleDescription().contains(
        u"Present "_s + QString::number(present)));

    // An account that records no site sees the orders chart only.
    auto viewer = TovraGui::openHome(TovraTestBackend::url(), u"viewer"_s);
    auto *viewerCharts = TovraGui::find<TovraDashboardCharts>(&viewer->window, u"dashboard-charts"_s);
    QVERIFY(viewerCharts->ordersChart()->isVisible());
    QVERIFY(!viewerCharts->metresChart()->isVisible());
}

void TestReports::listPagesExportTheCardsShown()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Customers).isEmpty());
    QWidget *page = shown->home->page(TovraView::Customers);
    // A file that cannot be opened reads as empty bytes, which then fail the check for the byte
    // order mark.
    const auto readCsv = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Through the export button and its file dialog, as a user saves it.
    TOVRA_CLICK(page, u"customers-export"_s);
    QFileDialog *dialog = nullptr;
    QVERIFY(waitUntil(
        [&] { return (dialog = TovraGui::shown<QFileDialog>(page, u"customers-export-dialog"_s)); }, 5'000));
    dialog->selectFile(_folder.filePath(u"customers.csv"_s));
    // A QPointer turns null when its object is destroyed, so it is made before the dialog is
    // accepted and can be watched afterwards.
    QPointer<QFileDialog> closing(dialog);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    QVERIFY(TovraGui::waitForMessage(&shown->window, u"تم حفظ الملف."_s));
    // Gone before another page is opened: the fixture checks the models of the window then, and
    // the dialog's file system model is Qt's, not the program's.
    QVERIFY(waitUntil([&] { return closing.isNull(); }, 5'000));
    const QByteArray all = readCsv(_folder.filePath(u"customers.csv"_s));
    QVERIFY(all.startsWith("\xEF\xBB\xBF"));
    const QStringList names
        = value(u"select string_agg(customer_name, '|' order by customer_name) from public.tovra_customers"_s)
              .toString()
              .split(u'|');
    // One line end per customer and none besides: the export has no heading line, and its last row
    // is ended like the others.
    QCOMPARE(all.count("\r\n"), names.size());
    for (const QString &name : names)
        QVERIFY2(QString::fromUtf8(all).contains(name), qPrintable(name));
    // A phone number keeps its plus sign and no direction marks.
    QVERIFY(QString::fromUtf8(all).contains(u"+201001234567"_s));
    // U+2068 is the isolate put around text to keep its direction on screen, and it must not reach
    // the exported cell.
    QVERIFY(!QString::fromUtf8(all).contains(QChar(0x2068)));

    // Only the cards the search leaves.
    TOVRA_TYPE(page, u"customers-search"_s, u"النيل"_s);
    auto *tools = TovraGui::find<TovraListTools>(page, u"customers-tools"_s);
    // Saves straight to a path without the dialog, which the first export has already gone
    // through.
    QVERIFY(tools->saveCsv(_folder.filePath(u"searched.csv"_s)));
    const QList<QByteArray> lines = readCsv(_folder.filePath(u"searched.csv"_s)).split('\n');
    // One matching customer gives one line, and splitting at its line end leaves an empty second
    // piece, hence 2.
    QCOMPARE(lines.size(), 2);
    QVERIFY(QString::fromUtf8(lines.first()).contains(u"شركة النيل للمقاولات"_s));

    // The orders page: every order, in English as the page shows it.
    shown->setLanguage(u"en"_s);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Orders).isEmpty());
    auto *orders = TovraGui::find<TovraListTools>(shown->home->page(TovraView::Orders), u"orders-tools"_s);
    QVERIFY(orders);
    // The rows are read from the page's tools without a file, since only their number and language
    // matter here.
    const QList<QStringList> rows = orders->csvRows();
    QCOMPARE(rows.size(), shown->home->workspace().orders.size());
    QVERIFY(rows.first().first().startsWith(u"Order #"_s));
}

// QTEST_MAIN supplies main with an application object for the widgets. The class with Q_OBJECT is
// defined in this source, so its generated moc code is included after it.
QTEST_MAIN(TestReports)
#include "test_reports.moc"
