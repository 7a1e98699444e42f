/*
 * Drives the attendance and metre screens through their widgets and checks three things against
 * each other: what the screen shows, what its models hold and what the local database stores.
 * initTestCase builds sites and people with known records, and most tests then open either the
 * whole home window or a bare screen with its own client. Where an answer must fail or come late,
 * a fault proxy sits between that client and the backend. Sites are shared between tests, so a
 * test that changes a shared record either uses a person of its own or puts the record back.
 */
#include "attendance/tovra_attendance_copy_sheet.h"
#include "attendance/tovra_attendance_editor.h"
#include "attendance/tovra_attendance_page.h"
#include "attendance/tovra_attendance_person_picker.h"
#include "attendance/tovra_attendance_screen.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_accounts.h"
#include "tovra_test_attendance.h"
#include "tovra_test_backend.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The attendance and metre pages against the local backend, driven by object name: both modes
// and each wage type's editor, the picker's limit and search, the roster search, overlapping
// loads, what a confirmed save reports, every unconfirmed save keeping its entries, and a
// closed screen applying nothing.
class TestAttendanceScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs the private slots in the order they are declared here, while initTestCase,
    // cleanupTestCase and the _data slots are recognised by name. Their position in the list
    // therefore does not matter, but moving a test changes which records it finds on a shared
    // site.
    void mistakenRecordDeleted();
    void markAllPresent();
    void selectedMarkedThenYesterdayCopied();
    void initTestCase();
    void cleanupTestCase();
    void modesAndEditorKinds_data();
    void modesAndEditorKinds();
    void pickerLimitAndRecorded_data();
    void pickerLimitAndRecorded();
    void pickerOfTheMetreMode();
    void pickerOverFiveThousandPeople();
    void rosterSearch();
    void longRosterHasButtonsOnlyInView();
    void overlappingLoads();
    void savedThenReloaded_data();
    void savedThenReloaded();
    void loadFailureKeepsTheRoster();
    void unconfirmedSaves_data();
    void unconfirmedSaves();
    void closedScreenAppliesNothing();
    void newInputsFromTheShell();
    void silentReloadKeepsSiteDayAndSearch();
    void datePicker();
    void pickAfterTheSiteChangedOpensNoEditor();
    void editorRefusesBeforeSending();
    void englishMode();

private:
    // Upper-case tag of this run, built into site names and person codes so that they are unique
    // in a database that may hold other runs.
    QString _run;
    // What cleanupTestCase hands over for removal, together with the people below; a shared site
    // or person has to be entered in these lists when it is created.
    QStringList _projects;
    QStringList _peopleIds;
    QString _editSite; // every wage type, nobody recorded
    QString _pickSite; // 25 daily people, one recorded today
    QString _rosterSite; // three recorded today, one not
    QString _otherSite; // one recorded today
    QString _longSite; // 300 recorded today
    // Kept in order of short name, the same order the roster uses, so the two lists can be
    // compared directly.
    QStringList _longIds;
    // Maps a short test key such as "samir" to the person's database id; the hash below maps the
    // same key to the person's code.
    QHash<QString, QString> _people;
    QHash<QString, QString> _codes;
    QStringList _groupA; // 20 of the 25 picker people

    QString person(const QString &key, const QString &name, const QString &wage, const QString &site);
};

namespace {

// The texts below are compared exactly with message bar and error labels. They are the Arabic
// wording, which is why the standalone windows are given an Arabic locale scope.
const QString saved = u"تم حفظ الحضور وتحديث القائمة."_s;
const QString savedNotReloaded = u"تم حفظ الحضور، لكن تعذّر تحديث القائمة. اضغط تحديث للمراجعة."_s;
const QString unconfirmed
    = u"لم نتلق تأكيد حفظ الحضور. مدخلاتك محفوظة هنا؛ أعد المحاولة لنفس اليوم والموقع."_s;
const QString unloaded = u"تعذّر تحميل الحضور. تحقق من الاتصال ثم أعد المحاولة."_s;
const QString overLimit
    = u"إجمالي ورديات العامل في هذا اليوم تجاوز الحد المسموح. راجع حضوره بالمواقع الأخرى."_s;
const QString rejected = u"الخادم رفض الحفظ. راجع الحضور والصلاحيات ثم أعد المحاولة. مدخلاتك محفوظة هنا."_s;

// These patterns are matched against the request line. The space at the end closes the procedure
// name, so a longer name with the same beginning does not match.
const QRegularExpression saveLine(u"^POST /rest/v1/rpc/tovra_save_(attendance|meter_work) "_s);
// Covers only the call for the day's records. A fault on it lets the staff call and the save
// through, which is how a reload can fail after a good save.
const QRegularExpression listLine(u"^POST /rest/v1/rpc/tovra_(attendance_list|meter_work_list) "_s);
// Covers both calls of one load, staff and records, in either mode. Tests that delay a whole load
// therefore ask for two delayed answers.
const QRegularExpression loadLine(
    u"^POST /rest/v1/rpc/tovra_(attendance_staff|attendance_list|meter_work_list) "_s);

// A label's text without the direction marks and isolates that keep its parts in reading order.
QString readText(const QWidget *root, const QString &name)
{
    // Static, so the pattern is compiled once and shared by every call. It covers U+200E, U+200F
    // and the isolates U+2066 to U+2069.
    static const QRegularExpression marks(u"[\\x{200E}\\x{200F}\\x{2066}-\\x{2069}]"_s);
    return TovraGui::labelText(root, name).remove(marks);
}

// The picker's entries a user sees; replaced ones wait hidden for their deletion.
QList<TovraAttendancePickerEntry *> shownEntries(const QWidget *picker)
{
    QList<TovraAttendancePickerEntry *> shown;
    const auto entries = picker->findChildren<TovraAttendancePickerEntry *>();
    for (TovraAttendancePickerEntry *entry : entries) {
        if (entry->isVisible())
            shown.append(entry);
    }
    return shown;
}

// The company's day is used instead of this machine's, because the server decides by its own
// notion of today. The text is passed to SQL as a date and parsed elsewhere as an ISO date, so its
// form must stay year-month-day.
QString today()
{
    return TovraAttendance::_dayText(TovraTestAccounts::companyToday());
}

// Builds the selector's key from a bare project id. The same form is used for the sites handed to
// a screen and for lookups in the selector, so both sides have to agree on the prefix.
QString key(const QString &project)
{
    return u"project:"_s + project;
}

// Gives null when the view has no attendance page or the page has no screen yet, so callers can
// check one pointer.
TovraAttendanceScreen *screenOf(TovraGui::Home &shown, TovraView view)
{
    auto *page = qobject_cast<TovraAttendancePage *>(shown.home->page(view));
    return page ? page->screen() : nullptr;
}

// The selector's object name ends with the key of the selected site and so changes with every
// choice. It is found by its prefix, and null is returned when there is none.
QComboBox *siteBox(const QWidget *screen)
{
    const auto boxes = screen->findChildren<QComboBox *>(QRegularExpression(u"^attendance-site-"_s));
    return boxes.isEmpty() ? nullptr : boxes.first();
}

// Picks a site in the selector as a user does.
bool chooseSite(TovraAttendanceScreen *screen, const QString &project)
{
    // A missing selector, a site it does not list and a disabled selector all end in false, so the
    // caller's QVERIFY fails at the choice instead of at a later comparison. The activated signal
    // is emitted by hand because changing the index in code does not send it.
    QComboBox *box = siteBox(screen);
    const int index = box ? box->findData(key(project)) : -1;
    if (index < 0 || !box->isEnabled())
        return false;
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
    return true;
}

// Returns at once when no load is running, so it has to be called after the action that starts
// one; it gives up after 15 seconds.
bool idle(const TovraAttendanceScreen *screen)
{
    return waitUntil([screen] { return !screen->loading(); }, 15'000);
}

// The people of the roster with a record that day, in the roster's order.
QStringList rosterIds(const TovraAttendanceScreen *screen)
{
    QStringList ids;
    for (const auto &line : screen->rosterModel()->lines()) {
        if (!line.record.isEmpty())
            ids.append(line.person.value(u"person_id"_s).toString());
    }
    return ids;
}

// The row of a person in the roster, or -1.
int rowOf(const TovraAttendanceScreen *screen, const QString &personId)
{
    const auto &lines = screen->rosterModel()->lines();
    // The row counts within the lines now listed. A search or a reload can move or remove a
    // person, so the number is good only until the next change of the roster.
    for (qsizetype row = 0; row < lines.size(); ++row) {
        if (lines.at(row).person.value(u"person_id"_s).toString() == personId)
            return int(row);
    }
    return -1;
}

// The people the roster lists as not recorded that day.
QStringList unrecordedIds(const TovraAttendanceScreen *screen)
{
    QStringList ids;
    for (const auto &line : screen->rosterModel()->lines()) {
        if (line.record.isEmpty())
            ids.append(line.person.value(u"person_id"_s).toString());
    }
    return ids;
}

// Chooses by the item's data, not its text. The value has to be in the box: findData gives -1 for
// an unknown one, which would clear the selection.
void chooseItem(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// The person's stored day at a project today, as the database holds it.
QVariantList storedDay(const QString &personId, const QString &project, bool meter)
{
    // The result is empty when no row exists, which several tests use as "not saved". Numbers are
    // read as text so that their stored scale shows, "2.0" and not 2, and missing shift units come
    // back as an empty string. Metre rows have two columns, attendance rows three, with the note
    // last in both.
    return TovraTestAccounts::queryRow(meter
            ? u"select completed_meters::text, note from public.tovra_meter_work "
              "where person_id = ?::uuid and project_id = ?::uuid and day = ?::date"_s
            : u"select state, coalesce(shift_units::text, ''), note from "
              "public.tovra_attendance where person_id = ?::uuid and "
              "project_id = ?::uuid and day = ?::date"_s,
        { personId, project, today() });
}

// A screen of its own in a window, calling procedures through a client of its own.
struct Standalone
{
    // Members are destroyed in reverse order, so the window and the screen inside it go before the
    // client whose backend the screen calls.
    std::unique_ptr<TovraTestClient> client;
    std::unique_ptr<QWidget> window;
    // The window owns the screen. The QPointer turns null when a test deletes the screen itself,
    // so it never dangles.
    QPointer<TovraAttendanceScreen> screen;
    // Calls in flight write here through a plain pointer, so the struct lives on the heap and must
    // not be moved while a call is open.
    int rpcsEnded = 0;
};

// Calls a procedure as the home shell does: the name and parameters are kept in this frame
// until the answer is in, since the client reads them after its request went out. Counts the
// calls that ended; the counter belongs to the test and outlives the screen.
QCoro::Task<QJsonValue> counted(TovraBackend *backend, QString procedure, QJsonObject parameters, int *ended)
{
    // Success and failure both add one, and the exception is thrown on unchanged, so the screen
    // sees the same outcome as without the counter. A test can thus wait for the moment an answer
    // has come in even when no screen is left to show it.
    try {
        const QJsonValue value = co_await backend->rpc(procedure, parameters);
        ++*ended;
        co_return value;
    } catch (...) {
        ++*ended;
        throw;
    }
}

std::unique_ptr<Standalone> standalone(
    const QUrl &url, const QList<TovraAttendanceSite> &sites, bool meterMode)
{
    // Allocated before anything else, because the screen's callback keeps the address of the
    // counter inside it.
    auto made = std::make_unique<Standalone>();
    made->client = std::make_unique<TovraTestClient>(url);
    made->client->signIn(u"owner"_s);
    made->window = std::make_unique<QWidget>();
    new TovraLocaleScope(made->window.get(), u"ar"_s);
    auto *layout = new QVBoxLayout(made->window.get());
    TovraBackend *backend = made->client->backend.get();
    int *ended = &made->rpcsEnded;
    // The callback is an ordinary lambda that starts counted() and returns its task. The pointers
    // and arguments are copied into that coroutine's frame, so a call can go on after the screen
    // and this callback are gone.
    made->screen = new TovraAttendanceScreen(
        sites,
        [backend, ended](QString procedure, QJsonObject parameters) {
            return counted(backend, procedure, parameters, ended);
        },
        meterMode, made->window.get());
    layout->addWidget(made->screen);
    made->window->resize(1100, 760);
    made->window->show();
    TovraGui::checkModels(made->window.get());
    return made;
}

TovraAttendanceSite projectSite(const QString &id, const QString &name)
{
    return { key(id), name, id, std::nullopt };
}

} // namespace

QString TestAttendanceScreen::person(
    const QString &key, const QString &name, const QString &wage, const QString &site)
{
    // The key "samir" in run 1A2B3C4D gives the code SAMIR-1A2B3C4D. The id is filed under the key
    // as given, so lookups use the key's original spelling.
    const QString code = u"%1-%2"_s.arg(key.toUpper(), _run);
    const QString id = TovraTestAttendance::createPerson(name, code, wage);
    TovraTestAttendance::assign(site, id);
    _people.insert(key, id);
    _codes.insert(key, code);
    _peopleIds.append(id);
    return id;
}

void TestAttendanceScreen::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    // The tag has to exist before any site or person is created, since person() and the names
    // below build it in.
    _run = QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    _editSite = TovraTestAttendance::createProject(u"موقع المحررات "_s + _run);
    _pickSite = TovraTestAttendance::createProject(u"موقع الاختيار "_s + _run);
    _rosterSite = TovraTestAttendance::createProject(u"موقع القائمة "_s + _run);
    _otherSite = TovraTestAttendance::createProject(u"موقع آخر "_s + _run);
    _longSite = TovraTestAttendance::createProject(u"موقع طويل "_s + _run);
    _projects = { _editSite, _pickSite, _rosterSite, _otherSite, _longSite };
    // A long day: one statement makes the people, their assignment and their records.
    const QVariantList made = TovraTestAccounts::queryRow(
        u"with people as (insert into public.tovra_people (person_code, full_name, short_name, wage_type) "
        "select 'LONG-' || ? || '-' || lpad(n::text, 3, '0'), 'عامل طويل ' || n, 'عامل طويل ' || "
        "lpad(n::text, 3, '0'), "
        "'daily' from generate_series(1, 300) n returning id, short_name), "
        "staff as (insert into public.tovra_project_staff (project_id, person_id) select ?::uuid, id from "
        "people), "
        "days as (insert into public.tovra_attendance (person_id, day, project_id, state, shift_units, note) "
        "select id, tovra_private.tovra_company_today(), ?::uuid, 'present', 1, '' from people) "
        "select string_agg(id::text, ',' order by short_name) from people"_s,
        { _run, _longSite, _longSite });
    _longIds = made.value(0).toString().split(u',');
    _peopleIds.append(_longIds);

    // Each key is also the wage type, which lets the table of editor kinds use one column for both
    // the person and the choice of input.
    for (const QString &wage : { u"daily"_s, u"monthly"_s, u"subcontractor"_s, u"meter"_s })
        person(wage, u"عامل "_s + wage, wage, _editSite);
    // One person for each row of unconfirmedSaves. Every row ends with a confirmed save and needs
    // someone without a record at its start, so a new row there needs a new key here.
    for (const QString &fault :
        { u"f0"_s, u"f1"_s, u"f2"_s, u"f3"_s, u"f4"_s, u"f5"_s, u"f6"_s, u"f7"_s, u"f8"_s })
        person(fault, u"محاولة "_s + fault, u"daily"_s, _editSite);
    person(u"refuse"_s, u"رفض الخانة"_s, u"daily"_s, _editSite);
    person(u"metreRefuse"_s, u"رفض الأمتار"_s, u"meter"_s, _editSite);

    for (int n = 1; n <= 25; ++n) {
        // Padded to two digits, so the third person is grp03 and not grp3; the lookups by key
        // depend on it.
        const QString keyName = u"grp%1"_s.arg(n, 2, 10, QLatin1Char('0'));
        // The prefixes set up the picker's limit of 20. Searching for the name matches all 25
        // people, searching for GRPA exactly 20 and for GRPB the remaining 5, which covers above,
        // at and below the limit.
        const QString code
            = (n <= 20 ? u"GRPA-%1-%2"_s : u"GRPB-%1-%2"_s).arg(_run).arg(n, 2, 10, QLatin1Char('0'));
        const QString id = TovraTestAttendance::createPerson(u"بناء %1"_s.arg(n), code, u"daily"_s);
        TovraTestAttendance::assign(_pickSite, id);
        _people.insert(keyName, id);
        _codes.insert(keyName, code);
        _peopleIds.append(id);
        if (n <= 20)
            _groupA.append(id);
    }
    person(u"pickMeter"_s, u"بناء بالمتر"_s, u"meter"_s, _pickSite);
    // The picker tests expect this one person to be listed but disabled; the other 24 must stay
    // without a record today.
    TovraTestAttendance::record(
        _pickSite, _people.value(u"grp03"_s), today(), u"present"_s, u"1"_s, QString());

    person(u"samir"_s, u"سمير الحداد"_s, u"daily"_s, _rosterSite);
    person(u"nader"_s, u"نادر البنا"_s, u"monthly"_s, _rosterSite);
    person(u"hany"_s, u"هاني العطار"_s, u"daily"_s, _rosterSite);
    person(u"unrecorded"_s, u"غير مسجل"_s, u"daily"_s, _rosterSite);
    // The three records differ on purpose: half a shift with a note, a monthly person without
    // shift units, and two whole shifts. The search test reads each of these forms back from the
    // roster, and later tests rely on the same values.
    TovraTestAttendance::record(
        _rosterSite, _people.value(u"samir"_s), today(), u"half"_s, u"0.5"_s, u"وصل ظهرًا"_s);
    TovraTestAttendance::record(
        _rosterSite, _people.value(u"nader"_s), today(), u"present"_s, QString(), QString());
    TovraTestAttendance::record(
        _rosterSite, _people.value(u"hany"_s), today(), u"present"_s, u"2"_s, u"ورديتان"_s);

    person(u"other"_s, u"عامل الموقع الآخر"_s, u"daily"_s, _otherSite);
    TovraTestAttendance::record(
        _otherSite, _people.value(u"other"_s), today(), u"absent"_s, u"0"_s, QString());
}

void TestAttendanceScreen::cleanupTestCase()
{
    // Only what was entered in the two lists is handed over for removal.
    TovraTestAttendance::remove(_projects, _peopleIds);
}

void TestAttendanceScreen::modesAndEditorKinds_data()
{
    // Holds the test key of the person, which in this table is also the wage type.
    QTest::addColumn<QString>("person");
    QTest::addColumn<bool>("meterPage");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("fields"); // the editor's inputs that are shown
    QTest::addColumn<QString>("saveText");
    QTest::addColumn<QVariantList>("stored"); // the database's columns after the save

    const QStringList shifts{ u"attendance-state"_s, u"attendance-shifts"_s, u"attendance-note"_s };
    const QStringList state{ u"attendance-state"_s, u"attendance-note"_s };
    const QStringList metres{ u"attendance-meters"_s, u"attendance-note"_s };
    // Only the shift count is changed for this row, so the state stays at its default and
    // "present" with "1.5" is expected in the database.
    QTest::newRow("daily: state and shift units")
        << u"daily"_s << false << u"حضور "_s + tovraIsolated(u"عامل daily"_s) << shifts << u"حفظ الحضور"_s
        << QVariantList{ u"present"_s, u"1.5"_s, u"ملاحظة الاختبار"_s };
    // The editor's entry still starts with one shift for such a person, yet nothing is stored in
    // the units column; the missing value reads as an empty string.
    QTest::newRow("monthly: the state only")
        << u"monthly"_s << false << u"حضور "_s + tovraIsolated(u"عامل monthly"_s) << state << u"حفظ الحضور"_s
        << QVariantList{ u"half"_s, QString(), u"ملاحظة الاختبار"_s };
    QTest::newRow("subcontractor: the state only")
        << u"subcontractor"_s << false << u"حضور "_s + tovraIsolated(u"عامل subcontractor"_s) << state
        << u"حفظ الحضور"_s << QVariantList{ u"half"_s, QString(), u"ملاحظة الاختبار"_s };
    // The typed value uses Arabic digits and the Arabic decimal separator, and 12.5 comes back as
    // "12.50" because the column is read as text with two decimals.
    QTest::newRow("meter: completed metres in Arabic digits")
        << u"meter"_s << true << u"إنتاج "_s + tovraIsolated(u"عامل meter"_s) << metres << u"حفظ الإنتاج"_s
        << QVariantList{ u"12.50"_s, u"ملاحظة الاختبار"_s };
}

void TestAttendanceScreen::modesAndEditorKinds()
{
    QFETCH(QString, person);
    QFETCH(bool, meterPage);
    QFETCH(QString, title);
    QFETCH(QStringList, fields);
    QFETCH(QString, saveText);
    QFETCH(QVariantList, stored);

    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    QVERIFY(TovraGui::openPage(*shown, meterPage ? TovraPageId::Meter : TovraPageId::Attendance).isEmpty());
    TovraAttendanceScreen *screen = screenOf(*shown, meterPage ? TovraView::Meter : TovraView::Attendance);
    QVERIFY(screen);
    // Both pages use the same screen class, so the mode is checked before anything that depends on
    // it.
    QCOMPARE(screen->meterMode(), meterPage);
    QVERIFY(idle(screen));
    // The home window lists every site the owner sees and may start on another one, so the site is
    // chosen and its load awaited.
    QVERIFY(chooseSite(screen, _editSite));
    QVERIFY(idle(screen));
    QVERIFY(screen->error() == std::nullopt);
    QCOMPARE(screen->staff().isEmpty(), false);
    // The two modes split a site's staff between them: on the metre page everyone is paid by the
    // metre, on the attendance page nobody is.
    for (const TovraRow &row : screen->staff())
        QCOMPARE(row.value(u"wage_type"_s).toString() == u"meter"_s, meterPage);
    // Compared with the records instead of a fixed value, because earlier rows of this table have
    // already saved people on the same site.
    QCOMPARE(TovraGui::find<QWidget>(screen, u"attendance-empty-hint"_s)->isVisible(),
        screen->records().isEmpty());

    TOVRA_CLICK(screen, u"attendance-add-person"_s);
    auto *picker = TovraGui::shown<TovraAttendancePersonPicker>(&shown->window);
    QVERIFY(picker);
    TovraGui::checkModels(picker);
    QCOMPARE(TovraGui::sourceText(picker, u"sheet-title"_s),
        meterPage ? u"إضافة شخص للإنتاج"_s : u"إضافة شخص للحضور"_s);
    // The code is typed in lower case although it is stored in upper case, so the pick also
    // depends on a search that ignores case.
    TOVRA_TYPE(picker, u"attendance-person-search"_s, _codes.value(person).toLower());
    QVERIFY2(TovraGui::clickWhenReady(picker, u"attendance-pick-"_s + _people.value(person)).isEmpty(),
        "the pick");

    QVERIFY(waitUntil([&] { return TovraGui::shown<TovraAttendanceEditor>(&shown->window); }, 5'000));
    auto *editor = TovraGui::shown<TovraAttendanceEditor>(&shown->window);
    QCOMPARE(TovraGui::sourceText(editor, u"sheet-title"_s), title);
    // Goes through all four inputs, not only the expected ones, so a field that should be missing
    // or hidden for this wage type is noticed too.
    for (const QString &name :
        { u"attendance-state"_s, u"attendance-shifts"_s, u"attendance-meters"_s, u"attendance-note"_s }) {
        auto *field = TovraGui::find<QWidget>(editor, name);
        QCOMPARE(field != nullptr && field->isVisible(), fields.contains(name));
    }
    QCOMPARE(TovraGui::find<QPushButton>(editor, u"attendance-save"_s)->text(), saveText);
    QVERIFY(readText(editor, u"attendance-editor-site"_s).contains(today()));
    // A person without a record opens present with one shift and 0 metres.
    QCOMPARE(editor->entry(), (TovraAttendanceEntry{ u"present"_s, 1.0, u"0"_s, QString() }));

    // Each kind changes one input away from its default. Without that, a save that ignored the
    // input would store the defaults and could pass unnoticed.
    if (person == u"daily"_s)
        chooseItem(TovraGui::find<QComboBox>(editor, u"attendance-shifts"_s), 1.5);
    else if (person == u"meter"_s)
        TOVRA_TYPE(editor, u"attendance-meters"_s, u"١٢٫٥"_s);
    else
        chooseItem(TovraGui::find<QComboBox>(editor, u"attendance-state"_s), u"half"_s);
    auto *note = TovraGui::find<QPlainTextEdit>(editor, u"attendance-note"_s);
    note->setFocus();
    note->insertPlainText(u"ملاحظة الاختبار"_s);
    TOVRA_CLICK(editor, u"attendance-save"_s);
    // The message comes only after the save was confirmed and the roster loaded again, so the
    // database and the roster can be read right after it.
    QVERIFY(TovraGui::waitForMessage(&shown->window, saved));

    QCOMPARE(storedDay(_people.value(person), _editSite, meterPage), stored);
    QVERIFY(rosterIds(screen).contains(_people.value(person)));
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-empty-hint"_s)->isVisible());
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-person-"_s + _people.value(person)));
}

void TestAttendanceScreen::pickerLimitAndRecorded_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("shownText"); // the one of prompt, none and more that is shown, or empty

    QTest::newRow("nothing typed: the prompt, no list") << QString() << 0 << u"attendance-picker-prompt"_s;
    QTest::newRow("spaces only: the prompt, no list") << u"   "_s << 0 << u"attendance-picker-prompt"_s;
    // The name occurs in all 25 daily people, five more than the picker lists.
    QTest::newRow("25 matches: 20 listed and more available")
        << u"بناء"_s << 20 << u"attendance-picker-more"_s;
    // Sits exactly on the limit: a comparison that is off by one would show the "more" text
    // although nothing was left out.
    QTest::newRow("exactly 20 matches: 20 listed, nothing more") << u"grpa"_s << 20 << QString();
    QTest::newRow("5 matches by code") << u"grpb"_s << 5 << QString();
    QTest::newRow("the code of a recorded person") << u"grpa-%1-03"_s << 1 << QString();
    QTest::newRow("no match") << u"مقاول"_s << 0 << u"attendance-picker-none"_s;
}

void TestAttendanceScreen::pickerLimitAndRecorded()
{
    QFETCH(QString, typed);
    QFETCH(int, listed);
    QFETCH(QString, shownText);
    // The row holds a placeholder for the run tag; it is filled in here in lower case to match the
    // rest of the typed code.
    typed = typed.contains(u"%1"_s) ? typed.arg(_run.toLower()) : typed;

    auto made = standalone(TovraTestBackend::url(), { projectSite(_pickSite, u"موقع الاختيار"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    // 26 people are assigned to the site, 25 by the day and one by the metre.
    QCOMPARE(screen->staff().size(), 25); // the metre person belongs to the other mode
    TOVRA_CLICK(screen, u"attendance-add-person"_s);
    auto *picker = TovraGui::shown<TovraAttendancePersonPicker>(made->window.get());
    QVERIFY(picker);
    TovraGui::checkModels(picker);
    QVERIFY(TovraGui::find<QLineEdit>(picker, u"attendance-person-search"_s)->hasFocus());
    TOVRA_TYPE(picker, u"attendance-person-search"_s, typed);

    // The same number is read from the match model, from the entries visible on screen and from
    // the list's own model, so a stale or missing row in any of them shows.
    QCOMPARE(picker->matches()->rowCount(), listed);
    QCOMPARE(shownEntries(picker).size(), listed);
    QCOMPARE(picker->list()->model()->rowCount(), listed);
    for (const QString &text :
        { u"attendance-picker-prompt"_s, u"attendance-picker-none"_s, u"attendance-picker-more"_s })
        QCOMPARE(TovraGui::find<QWidget>(picker, text)->isVisible(), text == shownText);
    // The person recorded today is listed but cannot be picked.
    for (const auto &entry : picker->matches()->entries()) {
        // Each listed person must have a button under their own id, so a widget left over from an
        // earlier search would not do.
        auto *button = TovraGui::find<QAbstractButton>(picker, u"attendance-pick-"_s + entry.personId);
        QVERIFY(button);
        // The person is found but disabled, which tells the user that a record exists; leaving
        // them out would look as if they were not on the site.
        QCOMPARE(button->isEnabled(), entry.personId != _people.value(u"grp03"_s));
        QCOMPARE(button->accessibleName(), entry.title);
    }
    // Checks who was listed and not just how many, which matters where the count equals the limit
    // and could be met by the wrong twenty.
    if (typed == u"grpa"_s) {
        for (const auto &entry : picker->matches()->entries())
            QVERIFY(_groupA.contains(entry.personId));
    }

    TOVRA_CLICK(picker, u"attendance-picker-cancel"_s);
    QVERIFY(
        waitUntil([&] { return !TovraGui::shown<TovraAttendancePersonPicker>(made->window.get()); }, 5'000));
    // Cancelling gives no person, so no editor may follow the picker.
    QVERIFY(!TovraGui::shown<TovraAttendanceEditor>(made->window.get()));
}

void TestAttendanceScreen::pickerOfTheMetreMode()
{
    auto made = standalone(TovraTestBackend::url(), { projectSite(_pickSite, u"موقع الاختيار"_s) }, true);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    TOVRA_CLICK(screen, u"attendance-add-person"_s);
    auto *picker = TovraGui::shown<TovraAttendancePersonPicker>(made->window.get());
    QVERIFY(picker);
    TovraGui::checkModels(picker);
    // Daily people are not offered for metres; the one paid by the metre is.
    TOVRA_TYPE(picker, u"attendance-person-search"_s, _codes.value(u"grp01"_s));
    QVERIFY(TovraGui::find<QWidget>(picker, u"attendance-picker-none"_s)->isVisible());
    TOVRA_TYPE(picker, u"attendance-person-search"_s, u"بناء"_s);
    // The 25 daily people carry this name as well, so a single match shows that the mode had
    // already removed them from the staff.
    QCOMPARE(picker->matches()->rowCount(), 1);
    QCOMPARE(picker->matches()->entries().first().personId, _people.value(u"pickMeter"_s));
    // Escape closes the picker without an answer.
    QTest::keyClick(TovraGui::find<QLineEdit>(picker, u"attendance-person-search"_s), Qt::Key_Escape);
    QVERIFY(
        waitUntil([&] { return !TovraGui::shown<TovraAttendancePersonPicker>(made->window.get()); }, 5'000));
}

void TestAttendanceScreen::pickerOverFiveThousandPeople()
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    TovraRows staff;
    // The rows are made in memory and no backend is asked, so the time measured is the picker's
    // alone. Codes run from PER-10000 to PER-14999 and the titles from 0 to 4999.
    for (int n = 0; n < 5000; ++n) {
        staff.append({ { u"person_id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { u"short_name"_s, u"عامل رقم %1"_s.arg(n) }, { u"person_code"_s, u"PER-%1"_s.arg(10000 + n) },
            { u"wage_type"_s, u"daily"_s } });
    }
    // The last person is passed as already recorded, which is the one the typed code will find:
    // 10000 + 4999 = 14999.
    auto *picker = new TovraAttendancePersonPicker(
        &window, staff, { staff.at(4999).value(u"person_id"_s).toString() }, false);
    picker->open();
    QElapsedTimer typing;
    typing.start();
    // Every keystroke searches all 5000 again.
    auto *search = TovraGui::find<QLineEdit>(picker, u"attendance-person-search"_s);
    search->setFocus();
    // Nine characters mean nine searches, since every keystroke starts one. Typing goes through
    // key events for that reason, not through setText, which would search once.
    QTest::keyClicks(search, u"per-14999"_s);
    // The time is only reported. It has no limit in the test, because it depends on the machine.
    const qint64 elapsed = typing.elapsed();
    qInfo().noquote() << u"picker over 5000 people: 9 keystrokes searched in %1 ms"_s.arg(elapsed);
    QCOMPARE(picker->matches()->rowCount(), 1);
    QCOMPARE(shownEntries(picker).size(), 1);
    QVERIFY(!shownEntries(picker).first()->isEnabled()); // recorded
    // A wide query lists 20 and has widgets for those 20 only.
    TOVRA_TYPE(picker, u"attendance-person-search"_s, u"عامل"_s);
    QCOMPARE(picker->matches()->rowCount(), 20);
    QCOMPARE(shownEntries(picker).size(), 20);
    QVERIFY(TovraGui::find<QWidget>(picker, u"attendance-picker-more"_s)->isVisible());
    // The first twenty in the order of the staff are kept, titles 0 to 19, so the last one listed
    // must be number 19.
    QCOMPARE(picker->matches()->entries().last().title, u"عامل رقم 19"_s);
}

void TestAttendanceScreen::rosterSearch()
{
    auto made = standalone(TovraTestBackend::url(), { projectSite(_rosterSite, u"موقع القائمة"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    const QStringList recorded{ _people.value(u"samir"_s), _people.value(u"nader"_s),
        _people.value(u"hany"_s) };
    // Everyone of the site is listed, in the roster's order (by short name): those recorded that
    // day with their record, the others as not recorded.
    const QStringList listed = rosterIds(screen);
    // Compared as sets: this check is about who is listed, whatever the order.
    QCOMPARE(
        QSet<QString>(listed.cbegin(), listed.cend()), QSet<QString>(recorded.cbegin(), recorded.cend()));
    QVERIFY(unrecordedIds(screen).contains(_people.value(u"unrecorded"_s)));
    const auto &lines = screen->rosterModel()->lines();
    // The row is looked up because the order follows the short names and not the order in which
    // the people were created.
    const int unrecordedRow = int(std::find_if(lines.cbegin(), lines.cend(), [&](const auto &line) {
        return line.person.value(u"person_id"_s) == _people.value(u"unrecorded"_s);
    }) - lines.cbegin());
    // Columns in the roster: 0 the code, 1 the name, 2 the state, 3 the shift units, 4 the note. A
    // person without a record reads "not recorded" with a dash for the units.
    QCOMPARE(screen->rosterModel()->index(unrecordedRow, 2).data().toString(), u"لم يُسجَّل"_s);
    QCOMPARE(screen->rosterModel()->index(unrecordedRow, 3).data().toString(), u"—"_s);
    auto *search = TovraGui::find<QLineEdit>(screen, u"attendance-search"_s);
    QVERIFY(search->isVisible());

    const auto *model = screen->rosterModel();
    const int samirRow = rowOf(screen, _people.value(u"samir"_s));
    QCOMPARE(model->index(samirRow, 2).data().toString(), u"نصف وردية"_s);
    QCOMPARE(model->index(samirRow, 3).data().toString(), u"0.5"_s);
    QCOMPARE(model->index(samirRow, 4).data().toString(), u"وصل ظهرًا"_s);
    const int naderRow = rowOf(screen, _people.value(u"nader"_s));
    QCOMPARE(model->index(naderRow, 3).data().toString(), u"—"_s); // a monthly person has no shift units
    // Two whole shifts read as the server stores them, not as the whole number 2.
    const int hanyRow = rowOf(screen, _people.value(u"hany"_s));
    QCOMPARE(model->index(hanyRow, 3).data().toString(), u"2.0"_s);

    TOVRA_TYPE(screen, u"attendance-search"_s, u"سمير"_s);
    QCOMPARE(rosterIds(screen), QStringList{ _people.value(u"samir"_s) });
    // Search covers codes as well as names and ignores case, hence the lower-case form of a code
    // stored in upper case.
    TOVRA_TYPE(screen, u"attendance-search"_s, _codes.value(u"hany"_s).toLower());
    QCOMPARE(rosterIds(screen), QStringList{ _people.value(u"hany"_s) });
    // Spaces alone count as no search, so all three recorded people are back.
    TOVRA_TYPE(screen, u"attendance-search"_s, u"   "_s);
    QCOMPARE(rosterIds(screen).size(), 3);
    // The unrecorded person is found as not recorded; a search that matches nobody says so.
    TOVRA_TYPE(screen, u"attendance-search"_s, u"غير مسجل"_s);
    QVERIFY(rosterIds(screen).isEmpty());
    // Both lists are checked, since the person has to be found and must still be shown as not
    // recorded.
    QCOMPARE(unrecordedIds(screen), QStringList{ _people.value(u"unrecorded"_s) });
    TOVRA_TYPE(screen, u"attendance-search"_s, u"لا أحد بهذا الاسم"_s);
    QVERIFY(screen->rosterModel()->lines().isEmpty());
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-no-results"_s)->isVisible());
    // With no match the roster gives way to the text; it has to return once the search is cleared,
    // which the last line checks.
    QVERIFY(!screen->roster()->isVisible());
    TOVRA_TYPE(screen, u"attendance-search"_s, QString());
    QCOMPARE(rosterIds(screen).size(), 3);
    QVERIFY(screen->roster()->isVisible());
}

void TestAttendanceScreen::longRosterHasButtonsOnlyInView()
{
    auto made = standalone(TovraTestBackend::url(), { projectSite(_longSite, u"موقع طويل"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    // All 300 are in the model in the expected order although only a few of them have widgets, so
    // the limit on buttons cannot come from missing rows.
    QCOMPARE(rosterIds(screen), _longIds);
    // Counts the buttons that exist under the roster, visible or not. Hidden leftovers would count
    // too, so the limit checks that buttons are really given up.
    const auto buttons = [&] {
        return screen->roster()
            ->findChildren<QToolButton *>(QRegularExpression(u"^attendance-person-"_s))
            .size();
    };
    // A screenful of rows has buttons; the other rows have none.
    QVERIFY(waitUntil(
        [&] { return TovraGui::find<QWidget>(screen, u"attendance-person-"_s + _longIds.first()); }, 5'000));
    // The window is 760 pixels high, so far fewer than 40 rows fit. The upper limit is loose to
    // allow for fonts and styles, yet well under 300.
    QVERIFY2(buttons() > 0 && buttons() < 40, qPrintable(QString::number(buttons())));
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-person-"_s + _longIds.last()));
    // Scrolled to the end, the last row has its button and the first has given its up.
    screen->roster()->scrollToBottom();
    // Buttons follow the scroll position a moment later, so the test waits for the last one before
    // it checks that the first is gone.
    QVERIFY(waitUntil(
        [&] { return TovraGui::find<QWidget>(screen, u"attendance-person-"_s + _longIds.last()); }, 5'000));
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-person-"_s + _longIds.first()));
    QVERIFY2(buttons() < 40, qPrintable(QString::number(buttons())));
    // A button created after scrolling has to belong to the right person, which the title of the
    // opened editor confirms.
    QVERIFY(TovraGui::clickWhenReady(screen, u"attendance-person-"_s + _longIds.last()).isEmpty());
    auto *editor = TovraGui::shown<TovraAttendanceEditor>(made->window.get());
    QVERIFY(editor);
    QCOMPARE(TovraGui::sourceText(editor, u"sheet-title"_s), u"حضور "_s + tovraIsolated(u"عامل طويل 300"_s));
    TOVRA_CLICK(editor, u"attendance-cancel"_s);
}

void TestAttendanceScreen::overlappingLoads()
{
    // The proxy stays transparent until a fault is armed, so the first load runs as usual.
    TovraFaultProxy proxy(TovraTestBackend::url());
    auto made = standalone(proxy.url(),
        { projectSite(_rosterSite, u"موقع القائمة"_s), projectSite(_otherSite, u"موقع آخر"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    QCOMPARE(rosterIds(screen).size(), 3);

    // A refresh of the first site whose answers come late, then a change to the other site.
    proxy.delay(loadLine, std::chrono::milliseconds(1500), 2);
    // The task starts at once and its requests go out before the other site is chosen. It is kept
    // in a variable so that its result can be awaited after the newer load.
    QCoro::Task<bool> older = screen->_load();
    QVERIFY(screen->loading());
    // This starts the newer load. Only two answers are delayed and the older load has taken both,
    // so the newer one comes back first.
    QVERIFY(chooseSite(screen, _otherSite));
    QVERIFY(idle(screen));
    QCOMPARE(rosterIds(screen), QStringList{ _people.value(u"other"_s) });
    // Two delayed answers, staff and records of the older load: proof that the delay hit the load
    // it was meant for.
    QCOMPARE(proxy.faulted(), 2);
    // The older load ends after the newer one and changes nothing.
    QCOMPARE(awaitTask(std::move(older)), false);
    // Checked a second time because the older answers have now arrived; had they been applied, the
    // three people of the first site would be back.
    QCOMPARE(rosterIds(screen), QStringList{ _people.value(u"other"_s) });
    QCOMPARE(screen->siteKey(), std::optional<QString>(key(_otherSite)));
    QVERIFY(readText(screen, u"attendance-heading"_s).contains(u"موقع آخر"_s));
    QVERIFY(!screen->loading());
    QVERIFY(!screen->error());
}

void TestAttendanceScreen::savedThenReloaded_data()
{
    QTest::addColumn<bool>("reloadFails");
    QTest::newRow("the reload succeeds") << false;
    QTest::newRow("the reload fails") << true;
}

void TestAttendanceScreen::savedThenReloaded()
{
    QFETCH(bool, reloadFails);
    TovraFaultProxy proxy(TovraTestBackend::url());
    auto made = standalone(proxy.url(), { projectSite(_rosterSite, u"موقع القائمة"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    // Kept for the failing row, where the roster must stay exactly as it was before the save.
    const QStringList before = rosterIds(screen);
    const QString hany = _people.value(u"hany"_s);
    QVERIFY(TovraGui::clickWhenReady(screen, u"attendance-person-"_s + hany).isEmpty());
    auto *editor = TovraGui::shown<TovraAttendanceEditor>(made->window.get());
    QVERIFY(editor);
    // The editor opens on the record of the day.
    QCOMPARE(editor->entry(), (TovraAttendanceEntry{ u"present"_s, 2.0, u"0"_s, u"ورديتان"_s }));
    // The text as the database holds it is kept for putting the record back at the end.
    const QString shiftsBefore = storedDay(hany, _rosterSite, false).value(1).toString();
    chooseItem(TovraGui::find<QComboBox>(editor, u"attendance-state"_s), u"half"_s);
    // Choosing the half state moves the units from 2 to 0.5 by itself, without touching the shift
    // box.
    QCOMPARE(editor->entry().shifts, std::optional<double>(0.5));
    if (reloadFails) {
        // Armed after the first load and before the save. It matches the list call only, so the
        // save reaches the server and just the reload after it fails.
        proxy.refuse(listLine,
            TovraFaultServer::response(503, "application/json",
                R"({"code":"PGRST000","message":"down","details":null,"hint":null})"));
    }
    TOVRA_CLICK(editor, u"attendance-save"_s);
    QVERIFY(TovraGui::waitForMessage(made->window.get(), reloadFails ? savedNotReloaded : saved));
    // Holds for both rows: a failed reload does not undo the save, which is why its message speaks
    // of a saved record and of a list that was not updated.
    QCOMPARE(storedDay(hany, _rosterSite, false).value(0).toString(), u"half"_s);
    // The editor closes after a confirmed save even when the reload fails, since nothing in it is
    // left to be sent.
    QVERIFY(!TovraGui::shown<TovraAttendanceEditor>(made->window.get()));
    if (reloadFails) {
        // The roster shown before stays, with the load message, until a refresh works.
        QCOMPARE(rosterIds(screen), before);
        QCOMPARE(TovraGui::sourceText(screen, u"attendance-load-error"_s), unloaded);
        // The fault has to be lifted before the refresh, or the list call would be refused again.
        proxy.clear();
        TOVRA_CLICK(screen, u"attendance-refresh"_s);
        QVERIFY(idle(screen));
        QVERIFY(!screen->error());
    }
    // The row is looked up after the reload, because the earlier lines were replaced.
    const int row = rowOf(screen, hany);
    QCOMPARE(screen->rosterModel()->index(row, 2).data().toString(), u"نصف وردية"_s);
    QCOMPARE(screen->rosterModel()->index(row, 3).data().toString(), u"0.5"_s);
    // Put the day back for the other tests of this site.
    TovraTestAccounts::exec(
        u"update public.tovra_attendance set state = 'present', shift_units = ?::numeric, "
        "note = 'ورديتان' where person_id = ?::uuid and day = ?::date"_s,
        { shiftsBefore, hany, today() });
}

void TestAttendanceScreen::loadFailureKeepsTheRoster()
{
    TovraFaultProxy proxy(TovraTestBackend::url());
    auto made = standalone(proxy.url(), { projectSite(_rosterSite, u"موقع القائمة"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    const QStringList before = rosterIds(screen);
    QCOMPARE(before.size(), 3);
    // Only the call for the records is cut, so the staff call still succeeds: half a load must not
    // replace the roster either.
    proxy.cutBeforeServer(listLine);
    TOVRA_CLICK(screen, u"attendance-refresh"_s);
    // Read directly after the click, with no wait between, so the checks below see the screen
    // while the load is still running.
    QVERIFY(screen->loading());
    // While loading the search stays, since the previous records are there, and nothing can be added.
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-search"_s)->isVisible());
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-add-person"_s)->isEnabled());
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-refresh"_s)->isEnabled());
    QVERIFY(idle(screen));
    QCOMPARE(screen->error(), std::optional<QString>(unloaded));
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-load-error"_s)->isVisible());
    // The old lines stay readable, but adding and editing are off until a refresh works, because
    // what is shown may no longer be the day's state.
    QCOMPARE(rosterIds(screen), before);
    QVERIFY(screen->roster()->isVisible());
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-add-person"_s)->isEnabled());
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-person-"_s + before.first())->isEnabled());
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-empty-hint"_s)->isVisible());
    proxy.clear();
    TOVRA_CLICK(screen, u"attendance-refresh"_s);
    QVERIFY(idle(screen));
    QVERIFY(!screen->error());
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-load-error"_s)->isVisible());
    // After a good refresh the same buttons are usable again, so the block did not outlive the
    // error.
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-person-"_s + before.first())->isEnabled());
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-add-person"_s)->isEnabled());
}

void TestAttendanceScreen::unconfirmedSaves_data()
{
    QTest::addColumn<QString>("person");
    QTest::addColumn<int>("fault"); // 0 refuse with the answer, 1 cut after commit, 2 cut before the server
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("committed"); // the server saved the day although the client was not told

    // Wraps a body in a successful JSON response, so only its content can tell the client that the
    // save was not confirmed.
    const auto ok
        = [](const QByteArray &body) { return TovraFaultServer::response(200, "application/json", body); };
    // Each row has its own person, because every row ends with a stored record and the picker
    // offers only people without one.
    QTest::newRow("answer null") << u"f0"_s << 0 << ok("null") << unconfirmed << false;
    QTest::newRow("answer a number") << u"f1"_s << 0 << ok("42") << unconfirmed << false;
    QTest::newRow("an id without hyphens")
        << u"f2"_s << 0 << ok(R"("0b6c1b0e8f7a4c399d2e6a1f3e5b7c90")") << unconfirmed << false;
    QTest::newRow("not JSON") << u"f3"_s << 0
                              << TovraFaultServer::response(200, "text/html", "<html>ok</html>")
                              << unconfirmed << false;
    // The only row where the server has stored the day although the user sees an error; the text
    // must therefore say that no confirmation came, not that the save failed.
    QTest::newRow("the answer lost after the commit") << u"f4"_s << 1 << QByteArray() << unconfirmed << true;
    QTest::newRow("no connection") << u"f5"_s << 2 << QByteArray() << unconfirmed << false;
    // A status of 400 means the server decided. This message is recognised and gets its own text,
    // while the last row, with the same code and another message, gets the general refusal.
    QTest::newRow("a refusal naming the daily limit")
        << u"f6"_s << 0
        << TovraFaultServer::response(400, "application/json",
               R"({"code":"P0001","message":"daily limit: shifts across all sites would exceed 2","details":null,"hint":null})")
        << overLimit << false;
    // A failing service decided nothing: the save is unconfirmed, not refused.
    QTest::newRow("a server error") << u"f7"_s << 0
                                    << TovraFaultServer::response(500, "application/json",
                                           R"({"code":"XX000","message":"boom","details":null,"hint":null})")
                                    << unconfirmed << false;
    QTest::newRow("another refusal")
        << u"f8"_s << 0
        << TovraFaultServer::response(400, "application/json",
               R"({"code":"P0001","message":"invalid attendance state","details":null,"hint":null})")
        << rejected << false;
}

void TestAttendanceScreen::unconfirmedSaves()
{
    QFETCH(QString, person);
    QFETCH(int, fault);
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    QFETCH(bool, committed);
    TovraFaultProxy proxy(TovraTestBackend::url());
    auto made = standalone(proxy.url(), { projectSite(_editSite, u"موقع المحررات"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    TOVRA_CLICK(screen, u"attendance-add-person"_s);
    auto *picker = TovraGui::shown<TovraAttendancePersonPicker>(made->window.get());
    TOVRA_TYPE(picker, u"attendance-person-search"_s, _codes.value(person));
    QVERIFY(TovraGui::clickWhenReady(picker, u"attendance-pick-"_s + _people.value(person)).isEmpty());
    QVERIFY(waitUntil([&] { return TovraGui::shown<TovraAttendanceEditor>(made->window.get()); }, 5'000));
    // The editor is destroyed some time after the final save, so later checks need a pointer that
    // turns null.
    QPointer<TovraAttendanceEditor> editor = TovraGui::shown<TovraAttendanceEditor>(made->window.get());
    // Two shifts differ from the default of one, so keeping the typed entry can be told apart from
    // falling back to a fresh one.
    chooseItem(TovraGui::find<QComboBox>(editor, u"attendance-shifts"_s), 2.0);
    auto *note = TovraGui::find<QPlainTextEdit>(editor, u"attendance-note"_s);
    note->setFocus();
    note->insertPlainText(u"محاولة حفظ"_s);
    // A copy taken before the save; the entry is compared with it after the failure and the stored
    // row after the retry.
    const TovraAttendanceEntry typed = editor->entry();

    // Armed only now, so that the sign-in, the load and the picker ran without faults.
    if (fault == 0)
        proxy.refuse(saveLine, answer);
    else if (fault == 1)
        proxy.cutAfterCommit(saveLine);
    else
        proxy.cutBeforeServer(saveLine);
    TOVRA_CLICK(editor, u"attendance-save"_s);
    // The state is checked right after the click, while the request is under way; a wait here
    // could miss it.
    QVERIFY(editor->saving());
    // While saving nothing closes the editor, not even Escape.
    QVERIFY(!TovraGui::find<QWidget>(editor, u"attendance-save"_s)->isEnabled());
    QVERIFY(!TovraGui::find<QWidget>(editor, u"attendance-cancel"_s)->isEnabled());
    QCOMPARE(TovraGui::find<QPushButton>(editor, u"attendance-save"_s)->text(), u"جارٍ الحفظ…"_s);
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(editor && editor->isVisible());
    // A null pointer ends the wait as well, so an editor that closed by mistake fails at the check
    // below and not by running out of time.
    QVERIFY(waitUntil([&] { return !editor || !editor->saving(); }, 15'000));

    // The network stack may send a request once more when its connection closed without an
    // answer; each try met the fault.
    QVERIFY(proxy.faulted() >= 1);
    QVERIFY2(editor && editor->isVisible(), "an unconfirmed save closed the editor");
    // Read from the editor and again from its label, since the error could be set without being
    // shown.
    QCOMPARE(editor->error(), std::optional<QString>(message));
    QCOMPARE(TovraGui::sourceText(editor, u"sheet-error"_s), message);
    QCOMPARE(editor->entry(), typed);
    QCOMPARE(TovraGui::find<QPlainTextEdit>(editor, u"attendance-note"_s)->toPlainText(), typed.note);
    QVERIFY(TovraGui::find<QWidget>(editor, u"attendance-save"_s)->isEnabled());
    QVERIFY(TovraGui::message(made->window.get()).isEmpty());
    // Compares the database with the table: after the failed save a row exists only where the
    // answer was lost behind a commit.
    QCOMPARE(storedDay(_people.value(person), _editSite, false).isEmpty(), !committed);

    // The same entries again, now answered: confirmed, closed and reloaded.
    proxy.clear();
    // Nothing is typed again, so what is stored now comes from the entries the editor kept.
    TOVRA_CLICK(editor, u"attendance-save"_s);
    QVERIFY(TovraGui::waitForMessage(made->window.get(), saved));
    QVERIFY(!editor || !editor->isVisible());
    // In the row with the lost answer the day was already stored, so here the retry meets an
    // existing record and must end with the same single set of values as the others.
    QCOMPARE(storedDay(_people.value(person), _editSite, false),
        (QVariantList{ u"present"_s, u"2.0"_s, typed.note }));
    QVERIFY(rosterIds(screen).contains(_people.value(person)));
}

void TestAttendanceScreen::closedScreenAppliesNothing()
{
    TovraFaultProxy proxy(TovraTestBackend::url());
    auto made = standalone(proxy.url(), { projectSite(_rosterSite, u"موقع القائمة"_s) }, false);
    QVERIFY(idle(made->screen));
    // The number of calls that ended so far, so the next one to end can be recognised as the save.
    const int loaded = made->rpcsEnded;

    // The editor is saving when its screen closes; the answer arrives afterwards.
    QVERIFY(TovraGui::clickWhenReady(made->screen, u"attendance-person-"_s + _people.value(u"samir"_s))
                .isEmpty());
    QPointer<TovraAttendanceEditor> editor = TovraGui::shown<TovraAttendanceEditor>(made->window.get());
    QVERIFY(editor);
    // Long enough for the screen to be deleted while the answer is still on its way.
    proxy.delay(saveLine, std::chrono::milliseconds(700), 1);
    TOVRA_CLICK(editor, u"attendance-save"_s);
    QVERIFY(editor->saving());
    delete made->screen.data();
    // The editor belongs to the screen and is destroyed with it, although its save has not ended.
    QVERIFY(!editor);
    // Waits until the save has ended without its screen. Without this wait the empty message bar
    // would prove nothing, as no answer might have arrived yet.
    QVERIFY(waitUntil([&] { return made->rpcsEnded == loaded + 1; }, 10'000));
    // Lets work queued by the late answer run before the bar is read.
    QCoreApplication::processEvents();
    QVERIFY(TovraGui::message(made->window.get()).isEmpty());

    // A screen closed while its roster loads.
    auto second = standalone(proxy.url(), { projectSite(_rosterSite, u"موقع القائمة"_s) }, false);
    QVERIFY(idle(second->screen));
    proxy.delay(loadLine, std::chrono::milliseconds(700), 2);
    TOVRA_CLICK(second->screen, u"attendance-refresh"_s);
    // Taken after the click: both answers are held back for 700 ms, so neither has been counted
    // yet.
    const int before = second->rpcsEnded;
    delete second->screen.data();
    // Both calls of the load, staff and records, were already under way when the screen was
    // deleted, so two more have to end.
    QVERIFY(waitUntil([&] { return second->rpcsEnded == before + 2; }, 10'000));
    QCoreApplication::processEvents();
    QVERIFY(TovraGui::message(second->window.get()).isEmpty());
}

void TestAttendanceScreen::newInputsFromTheShell()
{
    const TovraAttendanceSite roster = projectSite(_rosterSite, u"موقع القائمة"_s);
    const TovraAttendanceSite other = projectSite(_otherSite, u"موقع آخر"_s);
    auto made = standalone(TovraTestBackend::url(), { roster, other }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    QVERIFY(chooseSite(screen, _otherSite));
    QVERIFY(idle(screen));
    TOVRA_TYPE(screen, u"attendance-search"_s, u"عامل"_s);
    QVERIFY(siteBox(screen));
    // The selector's name follows the selected site; the helper that finds it depends on this
    // form.
    QCOMPARE(siteBox(screen)->objectName(), u"attendance-site-"_s + key(_otherSite));

    // The same sites again (a silent reload): nothing moves, nothing loads.
    const quint64 generation = screen->loadGeneration();
    // The first site is listed twice, which must not count as a change of the list.
    screen->setInputs({ roster, other, roster }, false);
    QCOMPARE(screen->loadGeneration(), generation);
    QCOMPARE(screen->siteKey(), std::optional<QString>(key(_otherSite)));
    QCOMPARE(TovraGui::find<QLineEdit>(screen, u"attendance-search"_s)->text(), u"عامل"_s);
    QCOMPARE(rosterIds(screen), QStringList{ _people.value(u"other"_s) });

    // The other mode: the roster empties and loads again for the same site and day.
    screen->setInputs({ roster, other }, true);
    QVERIFY(screen->loadGeneration() > generation);
    // Emptied before the new answer arrives, because attendance records must not stand under the
    // metre headings even for a moment.
    QVERIFY(rosterIds(screen).isEmpty());
    QVERIFY(idle(screen));
    QCOMPARE(screen->siteKey(), std::optional<QString>(key(_otherSite)));
    QVERIFY(screen->staff().isEmpty()); // nobody there is paid by the metre
    QCOMPARE(screen->rosterModel()->columnCount(), 5);

    // The selected site is gone: the first one is selected and loaded.
    screen->setInputs({ roster, { u"project:x"_s, QString(), u"x"_s, std::nullopt } }, false);
    // The new list holds the first site and one with an empty name. The nameless one is dropped,
    // so a single site remains and is selected.
    QCOMPARE(screen->siteKey(), std::optional<QString>(key(_rosterSite)));
    QCOMPARE(screen->_sites().size(), 1);
    QVERIFY(idle(screen));
    // Three records belong to the first site, so the load really ran for the newly selected one.
    QCOMPARE(screen->records().size(), 3);

    // No site at all: everything is off and the no-sites text shows.
    screen->setInputs({}, false);
    // With no site there is nothing to ask for: the screen must not stay in loading and must not
    // show an error either.
    QVERIFY(!screen->loading());
    QVERIFY(!screen->error());
    QCOMPARE(screen->siteKey(), std::nullopt);
    QVERIFY(rosterIds(screen).isEmpty());
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-no-sites"_s)->isVisible());
    QVERIFY(!siteBox(screen)->isEnabled());
    for (const QString &name : { u"attendance-date"_s, u"attendance-refresh"_s, u"attendance-add-person"_s })
        QVERIFY2(!TovraGui::find<QWidget>(screen, name)->isEnabled(), qPrintable(name));
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-search"_s)->isVisible());
    QVERIFY(!TovraGui::find<QWidget>(screen, u"attendance-heading"_s)->isVisible());
    // Even when called directly, a load without a site ends with false.
    QCOMPARE(awaitTask(screen->_load()), false);
}

void TestAttendanceScreen::silentReloadKeepsSiteDayAndSearch()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Attendance).isEmpty());
    TovraAttendanceScreen *screen = screenOf(*shown, TovraView::Attendance);
    QVERIFY(idle(screen));
    QVERIFY(chooseSite(screen, _rosterSite));
    QVERIFY(idle(screen));
    TOVRA_TYPE(screen, u"attendance-search"_s, u"سمير"_s);
    const quint64 generation = screen->loadGeneration();
    // The home window fetches its data again as it does in the background; awaiting it makes sure
    // the screen has received its inputs before the checks.
    awaitTask(shown->home->follower().refresh(true));
    QVERIFY(shown->loaded());
    // An equal number means the roster was not loaded again, so site, day and search were left
    // alone and not restored afterwards.
    QCOMPARE(screen->loadGeneration(), generation);
    QCOMPARE(screen->siteKey(), std::optional<QString>(key(_rosterSite)));
    QCOMPARE(screen->day(), TovraTestAccounts::companyToday());
    QCOMPARE(TovraGui::find<QLineEdit>(screen, u"attendance-search"_s)->text(), u"سمير"_s);
    QCOMPARE(rosterIds(screen), QStringList{ _people.value(u"samir"_s) });
    // Compared in full after the direction marks are removed. The site's name carries the run tag
    // here, because the home window takes it from the database.
    QCOMPARE(
        readText(screen, u"attendance-heading"_s), u"الحضور · موقع القائمة "_s + _run + u" · "_s + today());
    // The metre page is a screen of its own, in metre mode.
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Meter).isEmpty());
    TovraAttendanceScreen *metres = screenOf(*shown, TovraView::Meter);
    // Two pages, two screens: each keeps its own site, day and search, and opening one does not
    // switch the mode of the other.
    QVERIFY(metres && metres != screen && metres->meterMode());
    QVERIFY(readText(metres, u"attendance-heading"_s).startsWith(u"إنتاج بالمتر · "_s));
}

void TestAttendanceScreen::datePicker()
{
    auto made = standalone(TovraTestBackend::url(), { projectSite(_rosterSite, u"موقع القائمة"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    const QDate today = TovraTestAccounts::companyToday();
    QCOMPARE(
        TovraGui::find<QPushButton>(screen, u"attendance-date"_s)->text(), TovraAttendance::_dayText(today));

    // Picking the day already shown changes nothing.
    TOVRA_CLICK(screen, u"attendance-date"_s);
    auto *calendar = TovraGui::shown<QCalendarWidget>(made->window.get(), u"attendance-calendar"_s);
    QVERIFY(calendar && calendar->isVisible());
    // The range runs from 31 days back to tomorrow, counted from the company's day.
    QCOMPARE(calendar->minimumDate(), today.addDays(-31));
    QCOMPARE(calendar->maximumDate(), today.addDays(1));
    QCOMPARE(calendar->selectedDate(), today);
    const quint64 generation = screen->loadGeneration();
    // The calendar's inner table takes the keyboard, so Return has to be sent there to confirm the
    // selected day.
    auto *days = calendar->findChild<QTableView *>();
    QTest::keyClick(days, Qt::Key_Return);
    QVERIFY(waitUntil([&] { return !TovraGui::shown<TovraSheet>(made->window.get()); }, 5'000));
    // The choice may be handled after the sheet has closed; queued events run first so that an
    // unwanted load would already have raised the counter.
    QCoreApplication::processEvents();
    QCOMPARE(screen->loadGeneration(), generation);

    // Yesterday: nobody recorded there, so the roster empties and the hint shows.
    TOVRA_CLICK(screen, u"attendance-date"_s);
    calendar = TovraGui::shown<QCalendarWidget>(made->window.get(), u"attendance-calendar"_s);
    // Setting the date only moves the selection. The Return that follows is what picks the day and
    // closes the sheet.
    calendar->setSelectedDate(today.addDays(-1));
    QTest::keyClick(calendar->findChild<QTableView *>(), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return screen->day() == today.addDays(-1); }, 5'000));
    QVERIFY(idle(screen));
    // A new day starts a new load, unlike the pick of the same day above.
    QVERIFY(screen->loadGeneration() > generation);
    QVERIFY(rosterIds(screen).isEmpty());
    QCOMPARE(TovraGui::find<QPushButton>(screen, u"attendance-date"_s)->text(),
        TovraAttendance::_dayText(today.addDays(-1)));
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-empty-hint"_s)->isVisible());
    // The site's people are still listed, as not recorded, and can be searched.
    QVERIFY(!unrecordedIds(screen).isEmpty());
    QVERIFY(TovraGui::find<QWidget>(screen, u"attendance-search"_s)->isVisible());

    // A day beyond tomorrow cannot be chosen; cancelling keeps the day.
    TOVRA_CLICK(screen, u"attendance-date"_s);
    calendar = TovraGui::shown<QCalendarWidget>(made->window.get(), u"attendance-calendar"_s);
    calendar->setSelectedDate(today.addDays(5));
    // The calendar holds a selection within its range: five days ahead becomes tomorrow, the
    // latest day allowed.
    QCOMPARE(calendar->selectedDate(), today.addDays(1));
    TOVRA_CLICK(TovraGui::shown<TovraSheet>(made->window.get()), u"attendance-date-cancel"_s);
    QVERIFY(waitUntil([&] { return !TovraGui::shown<TovraSheet>(made->window.get()); }, 5'000));
    // Tomorrow was selected in the calendar but not confirmed, so the screen still shows
    // yesterday.
    QCOMPARE(screen->day(), today.addDays(-1));
}

void TestAttendanceScreen::pickAfterTheSiteChangedOpensNoEditor()
{
    const TovraAttendanceSite roster = projectSite(_rosterSite, u"موقع القائمة"_s);
    const TovraAttendanceSite other = projectSite(_otherSite, u"موقع آخر"_s);
    auto made = standalone(TovraTestBackend::url(), { roster, other }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    TOVRA_CLICK(screen, u"attendance-add-person"_s);
    // Watched by a QPointer because the picker is destroyed after the pick, and that is what the
    // test waits for.
    QPointer<TovraAttendancePersonPicker> picker
        = TovraGui::shown<TovraAttendancePersonPicker>(made->window.get());
    TOVRA_TYPE(picker, u"attendance-person-search"_s, u"غير مسجل"_s);
    // Meanwhile the home shell hands a site list without the selected site.
    screen->setInputs({ other }, false);
    // The screen has moved to the other site and loaded it while the picker still offers the
    // people of the first.
    QVERIFY(idle(screen));
    QVERIFY(
        TovraGui::clickWhenReady(picker, u"attendance-pick-"_s + _people.value(u"unrecorded"_s)).isEmpty());
    // The pick itself is accepted and closes the picker. Its person belongs to a site no longer
    // selected, so no editor may open, as a save from it would concern the wrong site.
    QVERIFY(waitUntil([&] { return !picker; }, 5'000));
    QCoreApplication::processEvents();
    QVERIFY(!TovraGui::shown<TovraAttendanceEditor>(made->window.get()));
}

void TestAttendanceScreen::editorRefusesBeforeSending()
{
    TovraFaultProxy proxy(TovraTestBackend::url());
    auto made = standalone(proxy.url(), { projectSite(_editSite, u"موقع المحررات"_s) }, false);
    QVERIFY(idle(made->screen));
    const TovraAttendanceSite site = projectSite(_editSite, u"موقع المحررات"_s);
    // Built by hand instead of taken from the staff, so the stored values below can be ones the
    // screen's own controls would not produce.
    TovraRow daily{ { u"person_id"_s, _people.value(u"refuse"_s) }, { u"short_name"_s, u"رفض الخانة"_s },
        { u"wage_type"_s, u"daily"_s } };
    // A stored day with shift units none of the choices: the hint, and no save until one is chosen.
    auto *editor = new TovraAttendanceEditor(made->screen, daily,
        TovraRow{ { u"person_id"_s, daily.value(u"person_id"_s) }, { u"state"_s, u"late"_s },
            { u"shift_units"_s, 0.75 } },
        site, today(),
        [backend = made->client->backend.get(), ended = &made->rpcsEnded](
            QString p, QJsonObject o) { return counted(backend, p, o, ended); });
    editor->open();
    auto *shifts = TovraGui::find<QComboBox>(editor, u"attendance-shifts"_s);
    // 0.75 is not one of the half-shift steps. No item is selected instead of the nearest one, so
    // the odd value is not silently replaced.
    QCOMPARE(shifts->currentIndex(), -1);
    QCOMPARE(shifts->placeholderText(), u"راجع عدد الورديات المسجل"_s);
    // The stored state "late" is not offered either, and the box stands on "present" for it.
    QCOMPARE(
        TovraGui::find<QComboBox>(editor, u"attendance-state"_s)->currentData().toString(), u"present"_s);
    TOVRA_CLICK(editor, u"attendance-save"_s);
    QCOMPARE(editor->error(),
        std::optional<QString>(u"اختر عدد ورديات من 0 إلى 2 بزيادات نصف وردية، بما يناسب حالة الحضور."_s));
    // Refused in the editor itself, so no request was started.
    QVERIFY(!editor->saving());
    // The note takes 250 characters, no more.
    auto *note = TovraGui::find<QPlainTextEdit>(editor, u"attendance-note"_s);
    // 300 characters are cut to 250, both in the entry and in the text field, so the two do not
    // drift apart.
    note->setPlainText(QString(300, u'ن'));
    QCOMPARE(editor->entry().note.size(), 250);
    QCOMPARE(note->toPlainText().size(), 250);
    note->moveCursor(QTextCursor::End);
    note->insertPlainText(u"ز"_s);
    // A character added at the end of a full note is dropped, and the 250 already there are left
    // unchanged.
    QCOMPARE(editor->entry().note, QString(250, u'ن'));
    // Choosing 0 makes the person absent; back to present gives one shift.
    chooseItem(shifts, 0.0);
    // State and units follow each other in both directions: 0 units turns the state to absent, and
    // present cannot stay at 0, so it becomes 1.
    QCOMPARE(editor->entry().state, u"absent"_s);
    chooseItem(TovraGui::find<QComboBox>(editor, u"attendance-state"_s), u"present"_s);
    QCOMPARE(editor->entry().shifts, std::optional<double>(1.0));
    QCOMPARE(shifts->currentData().toDouble(), 1.0);
    TOVRA_CLICK(editor, u"attendance-cancel"_s);

    // A stored note over the limit, written elsewhere, opens whole and may only shrink.
    const QString longNote = QString(260, u'م');
    auto *stored = new TovraAttendanceEditor(made->screen, daily,
        TovraRow{ { u"person_id"_s, daily.value(u"person_id"_s) }, { u"state"_s, u"present"_s },
            { u"shift_units"_s, 1 }, { u"note"_s, longNote } },
        site, today(),
        [backend = made->client->backend.get(), ended = &made->rpcsEnded](
            QString p, QJsonObject o) { return counted(backend, p, o, ended); });
    stored->open();
    auto *storedNote = TovraGui::find<QPlainTextEdit>(stored, u"attendance-note"_s);
    // All 260 characters are there. Cutting on opening would lose text that the user has not even
    // seen.
    QCOMPARE(stored->entry().note, longNote);
    storedNote->moveCursor(QTextCursor::End);
    storedNote->insertPlainText(u"ز"_s);
    QCOMPARE(stored->entry().note, longNote);
    storedNote->textCursor().deletePreviousChar();
    // 259 is still over the limit of 250, yet it is accepted because the note became shorter; the
    // character added before was refused because it would have grown.
    QCOMPARE(stored->entry().note, longNote.left(259));
    TOVRA_CLICK(stored, u"attendance-cancel"_s);

    // Metres that are no number are refused before anything is sent.
    TovraRow meter{ { u"person_id"_s, _people.value(u"metreRefuse"_s) },
        { u"short_name"_s, u"رفض الأمتار"_s }, { u"wage_type"_s, u"meter"_s } };
    auto *metres = new TovraAttendanceEditor(made->screen, meter, std::nullopt, site, today(),
        [backend = made->client->backend.get(), ended = &made->rpcsEnded](
            QString p, QJsonObject o) { return counted(backend, p, o, ended); });
    metres->open();
    // No record was passed, so the field starts at 0.
    QCOMPARE(TovraGui::find<QLineEdit>(metres, u"attendance-meters"_s)->text(), u"0"_s);
    // A negative number, an empty field and a word, which all have to end in the same message. The
    // sheet stays open between them, so each is typed over the last.
    for (const QString &typed : { u"-1"_s, QString(), u"عشرة"_s }) {
        TOVRA_TYPE(metres, u"attendance-meters"_s, typed);
        TOVRA_CLICK(metres, u"attendance-save"_s);
        QCOMPARE(metres->error(),
            std::optional<QString>(u"أدخل عدد أمتار صحيحًا غير سالب. الأرقام العربية مدعومة."_s));
    }
    // Shows first that the client's traffic does pass through the proxy; otherwise the empty list
    // of saves below would prove nothing.
    QVERIFY(proxy.requests().size() > 0);
    // No save went out from any of the three editors, including the first with its unknown shift
    // count.
    QVERIFY(proxy.forwardedBodies(saveLine).isEmpty());
    TOVRA_CLICK(metres, u"attendance-cancel"_s);
}

void TestAttendanceScreen::englishMode()
{
    auto shown = TovraGui::openHome(TovraTestBackend::url(), u"owner"_s);
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Attendance).isEmpty());
    TovraAttendanceScreen *screen = screenOf(*shown, TovraView::Attendance);
    QVERIFY(idle(screen));
    QVERIFY(chooseSite(screen, _rosterSite));
    QVERIFY(idle(screen));
    // Switched while the screen is open and loaded, so the texts already on it have to change in
    // place.
    shown->setLanguage(u"en"_s);
    QVERIFY(readText(screen, u"attendance-heading"_s).startsWith(u"Attendance · "_s));
    QCOMPARE(TovraGui::find<QPushButton>(screen, u"attendance-add-person"_s)->text(), u"Add person"_s);
    QCOMPARE(screen->rosterModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u"Code"_s);
    const int row = rowOf(screen, _people.value(u"samir"_s));
    // The state is translated when it is shown; the database keeps its own word, "half".
    QCOMPARE(screen->rosterModel()->index(row, 2).data().toString(), u"Half shift"_s);
    // Names stay as they are.
    QCOMPARE(screen->rosterModel()->index(row, 1).data().toString(), u"سمير الحداد"_s);
    QVERIFY(TovraGui::clickWhenReady(screen, u"attendance-person-"_s + _people.value(u"samir"_s)).isEmpty());
    auto *editor = TovraGui::shown<TovraAttendanceEditor>(&shown->window);
    QCOMPARE(
        TovraGui::labelText(editor, u"sheet-title"_s), u"Attendance: "_s + tovraIsolated(u"سمير الحداد"_s));
    QCOMPARE(TovraGui::find<QComboBox>(editor, u"attendance-state"_s)->currentText(), u"Half shift"_s);
    QCOMPARE(TovraGui::find<QPushButton>(editor, u"attendance-save"_s)->text(), u"Save attendance"_s);
    // The sheet opened after the switch takes its direction from the new language.
    QCOMPARE(editor->layoutDirection(), Qt::LeftToRight);
    TOVRA_CLICK(editor, u"attendance-cancel"_s);
}

// One action records everyone of the site not yet recorded who is paid by the day or the month;
// only saves the server confirmed count as saved, and a refused one is named.
void TestAttendanceScreen::markAllPresent()
{
    // A site of its own: marking everyone would otherwise record people whom other tests expect
    // without a record.
    const QString site = TovraTestAttendance::createProject(u"موقع الجميع "_s + _run);
    QHash<QString, QString> ids;
    // Three people can be marked, two by the day and one by the month. The metre worker, the
    // subcontractor and the one already recorded must each be left alone for a different reason.
    for (const auto &[key, wage] : QList<QPair<QString, QString>>{ { u"daily"_s, u"daily"_s },
             { u"monthly"_s, u"monthly"_s }, { u"second daily"_s, u"daily"_s }, { u"metre"_s, u"meter"_s },
             { u"contractor"_s, u"subcontractor"_s }, { u"recorded"_s, u"daily"_s } }) {
        ids.insert(
            key, TovraTestAttendance::createPerson(u"الجميع "_s + key, u"ALL-%1-%2"_s.arg(_run, key), wage));
        TovraTestAttendance::assign(site, ids.value(key));
    }
    // Recorded as absent, so that an overwritten record would show as present.
    TovraTestAccounts::exec(
        u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units) "
        "values (?::uuid, ?::date, ?::uuid, 'absent', 0)"_s,
        { ids.value(u"recorded"_s), today(), site });
    TovraFaultProxy proxy(TovraTestBackend::url());
    auto made = standalone(proxy.url(), { projectSite(site, u"موقع الجميع"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    QCOMPARE(rosterIds(screen), QStringList{ ids.value(u"recorded"_s) });
    // Metre staff are not on the attendance roster.
    QCOMPARE(unrecordedIds(screen).size(), 4);

    // The first save is cut before it reaches the server: that person is named, not counted.
    proxy.cutBeforeServer(saveLine, 1);
    TOVRA_CLICK(screen, u"attendance-mark-all"_s);
    // The saves and the reload after them both have to end, since the checks below read the
    // database as well as the roster.
    QVERIFY(waitUntil([&] { return !screen->marking() && !screen->loading(); }, 20'000));
    const auto stored = [&](const QString &key) {
        return TovraTestAccounts::queryRow(u"select state, shift_units::text from public.tovra_attendance "
                                           "where person_id = ?::uuid and day = ?::date"_s,
            { ids.value(key), today() });
    };
    QStringList saved;
    QString missed;
    // Which save goes out first depends on the roster's order, so the person who was missed is
    // found by asking the database.
    for (const QString &key : { u"daily"_s, u"monthly"_s, u"second daily"_s }) {
        if (stored(key).isEmpty())
            missed = key;
        else
            saved.append(key);
    }
    QCOMPARE(saved.size(), 2);
    for (const QString &key : std::as_const(saved)) {
        QCOMPARE(stored(key).value(0).toString(), u"present"_s);
        // A monthly person has no shift count to compare, so only the two daily ones are checked
        // for 1.0.
        if (key != u"monthly"_s)
            QCOMPARE(stored(key).value(1).toString(), u"1.0"_s);
    }
    QCOMPARE(stored(u"recorded"_s).value(0).toString(), u"absent"_s);
    QVERIFY(stored(u"metre"_s).isEmpty());
    QVERIFY(stored(u"contractor"_s).isEmpty());
    // Three people were due and one save was cut, so the message reads 2/3 and names the person
    // who was missed.
    QVERIFY(TovraGui::waitForMessage(made->window.get(),
        u"تسجيل حضور الجميع: "_s + tovraIsolated(u"2/3"_s) + u" • تعذر: "_s
            + tovraIsolated(u"الجميع "_s + missed)));
    // Only the two saves that got through were passed on. A request for the subcontractor or the
    // metre worker would raise this number.
    QCOMPARE(proxy.forwardedBodies(saveLine).size(), 2);

    // The roster shows what the server holds: the one left out can be marked again.
    QCOMPARE(unrecordedIds(screen).size(), 2);
    // Two people are left, the missed one and the subcontractor; the first of them keeps the
    // button enabled.
    QVERIFY(TovraGui::find<QPushButton>(screen, u"attendance-mark-all"_s)->isEnabled());
    TOVRA_CLICK(screen, u"attendance-mark-all"_s);
    QVERIFY(waitUntil([&] { return !screen->marking() && !screen->loading(); }, 20'000));
    QCOMPARE(stored(missed).value(0).toString(), u"present"_s);
    // The subcontractor is still not recorded, but nobody is left whom this action may mark, so
    // the button is off.
    QVERIFY(!TovraGui::find<QPushButton>(screen, u"attendance-mark-all"_s)->isEnabled());
}

// Rows chosen narrow "mark all present" to them; "copy yesterday" then proposes the day before's
// states (not its notes) for those still not recorded, and saves only the ones kept checked.
void TestAttendanceScreen::selectedMarkedThenYesterdayCopied()
{
    const QString site = TovraTestAttendance::createProject(u"موقع أمس "_s + _run);
    QHash<QString, QString> ids;
    for (const auto &[key, wage] :
        QList<QPair<QString, QString>>{ { u"daily"_s, u"daily"_s }, { u"monthly"_s, u"monthly"_s },
            { u"copied"_s, u"daily"_s }, { u"left out"_s, u"subcontractor"_s } }) {
        ids.insert(
            key, TovraTestAttendance::createPerson(u"أمس "_s + key, u"YST-%1-%2"_s.arg(_run, key), wage));
        TovraTestAttendance::assign(site, ids.value(key));
    }
    // Counted back from the company's day, the same base the screen and the stored rows use.
    const QString yesterday = TovraAttendance::_dayText(QDate::fromString(today(), Qt::ISODate).addDays(-1));
    // A negative shift count stands for "no units" and is written as null, as for the
    // subcontractor. The monthly person gets no row, so yesterday has nothing to propose for them.
    for (const auto &[key, state, shifts] : { std::tuple{ u"daily"_s, u"absent"_s, 0.0 },
             std::tuple{ u"copied"_s, u"present"_s, 1.5 }, std::tuple{ u"left out"_s, u"half"_s, -1.0 } }) {
        TovraTestAccounts::exec(
            u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units, note) "
            "values (?::uuid, ?::date, ?::uuid, ?, ?, 'ملاحظة أمس')"_s,
            { ids.value(key), yesterday, site, state, shifts < 0 ? QVariant() : QVariant(shifts) });
    }
    const auto stored = [&](const QString &key) {
        return TovraTestAccounts::queryRow(
            u"select state, shift_units::text, coalesce(note, '') from "
            "public.tovra_attendance where person_id = ?::uuid and day = ?::date"_s,
            { ids.value(key), today() });
    };
    auto made = standalone(TovraTestBackend::url(), { projectSite(site, u"موقع أمس"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    QCOMPARE(unrecordedIds(screen).size(), 4);

    auto *markAll = TovraGui::find<QPushButton>(screen, u"attendance-mark-all"_s);
    QCOMPARE(markAll->text(), u"تسجيل حضور الجميع"_s);
    // Nobody is recorded today, so this list covers the whole roster, and a position in it is also
    // the row in the model.
    const QStringList shown = unrecordedIds(screen);
    for (const QString &key : { u"daily"_s, u"monthly"_s }) {
        screen->roster()->selectionModel()->select(
            screen->rosterModel()->index(int(shown.indexOf(ids.value(key))), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The label changes with the selection, so the user can see that only the chosen rows will be
    // marked.
    QCOMPARE(markAll->text(), u"تسجيل حضور المحددين"_s);
    TOVRA_CLICK(screen, u"attendance-mark-all"_s);
    QVERIFY(
        TovraGui::waitForMessage(made->window.get(), u"تسجيل حضور المحددين: "_s + tovraIsolated(u"2/2"_s)));
    QCOMPARE(stored(u"daily"_s).value(0).toString(), u"present"_s);
    QCOMPARE(stored(u"monthly"_s).value(0).toString(), u"present"_s);
    // Eligible, but not selected: only the selection kept this person out.
    QVERIFY(stored(u"copied"_s).isEmpty());
    QVERIFY(stored(u"left out"_s).isEmpty());

    // The two recorded today are not proposed; of the two proposed, one is unchecked.
    TOVRA_CLICK(screen, u"attendance-copy-yesterday"_s);
    QVERIFY(waitUntil([&] { return TovraGui::shown<TovraAttendanceCopySheet>(made->window.get()); }, 10'000));
    auto *sheet = TovraGui::shown<TovraAttendanceCopySheet>(made->window.get());
    // Yesterday has three rows. The daily person was marked a moment ago and drops out, which
    // leaves two proposals.
    QCOMPARE(sheet->proposals().size(), 2);
    auto *copied = TovraGui::find<QCheckBox>(sheet, u"attendance-copy-"_s + ids.value(u"copied"_s));
    // Proposals start checked, so a click on one takes it out of the copy.
    QVERIFY(copied && copied->isChecked());
    // The label is wrapped in U+2067 and U+2069, a right-to-left isolate, and each value in an
    // isolate of its own, so the number keeps its place in the Arabic line.
    QCOMPARE(copied->text(),
        QChar(0x2067) + tovraIsolated(u"أمس copied"_s) + u" — "_s + tovraIsolated(u"حاضر"_s)
            + u" · ورديات: "_s + tovraIsolated(u"1.5"_s) + QChar(0x2069));
    QCOMPARE(TovraGui::clickWhenReady(sheet, u"attendance-copy-"_s + ids.value(u"left out"_s)), QString());
    QCOMPARE(TovraGui::clickWhenReady(sheet, u"attendance-copy-save"_s), QString());
    // Counted against the one proposal still checked, not against the two that were offered.
    QVERIFY(TovraGui::waitForMessage(made->window.get(), u"نسخ أمس: "_s + tovraIsolated(u"1/1"_s)));
    // State and 1.5 units are taken over while the note is empty, although yesterday's row had
    // one: it described that day.
    QCOMPARE(stored(u"copied"_s), (QVariantList{ u"present"_s, u"1.5"_s, QString() }));
    QVERIFY(stored(u"left out"_s).isEmpty());
    QCOMPARE(unrecordedIds(screen), QStringList{ ids.value(u"left out"_s) });

    // Nothing left that yesterday recorded: said so, no sheet.
    TovraTestAccounts::exec(
        u"delete from public.tovra_attendance where person_id = ?::uuid and day = ?::date"_s,
        { ids.value(u"left out"_s), yesterday });
    TOVRA_CLICK(screen, u"attendance-copy-yesterday"_s);
    // The only person still unrecorded has just lost yesterday's row, so there is nothing to
    // propose and a message takes the place of an empty sheet.
    QVERIFY(TovraGui::waitForMessage(made->window.get(), u"لم يُسجَّل أمس أحد ممن لم يُسجَّلوا اليوم."_s));
    QVERIFY(!TovraGui::shown<TovraAttendanceCopySheet>(made->window.get()));
}

// A record saved by mistake is removed from its editor after a confirmation; the person is then
// listed as not recorded.
void TestAttendanceScreen::mistakenRecordDeleted()
{
    const QString site = TovraTestAttendance::createProject(u"موقع الحذف "_s + _run);
    const QString person = TovraTestAttendance::createPerson(u"سجل بالخطأ"_s, u"DEL-"_s + _run, u"daily"_s);
    TovraTestAttendance::assign(site, person);
    TovraTestAccounts::exec(
        u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units) "
        "values (?::uuid, ?::date, ?::uuid, 'present', 1)"_s,
        { person, today(), site });
    // Reads the count from the database each time it is called, so the screen's own view of the
    // deletion is not relied on.
    const auto stored = [&] {
        return TovraTestAccounts::queryRow(
            u"select count(*) from public.tovra_attendance where person_id = ?::uuid and day = ?::date"_s,
            { person, today() })
            .value(0)
            .toInt();
    };
    auto made = standalone(TovraTestBackend::url(), { projectSite(site, u"موقع الحذف"_s) }, false);
    TovraAttendanceScreen *screen = made->screen;
    QVERIFY(idle(screen));
    QCOMPARE(rosterIds(screen), QStringList{ person });
    QCOMPARE(TovraGui::clickWhenReady(screen, u"attendance-person-"_s + person), QString());
    auto *editor = TovraGui::shown<TovraAttendanceEditor>(made->window.get());
    QVERIFY(editor);
    TOVRA_CLICK(editor, u"attendance-delete"_s);
    // Cancelled, nothing is removed.
    QVERIFY(waitUntil(
        [&] { return TovraGui::shown(made->window.get(), u"attendance-delete-confirm"_s); }, 5'000));
    // Refuses the first confirmation, then waits for it to close, so that the second wait below
    // finds a new sheet and not this one.
    TOVRA_CLICK(
        TovraGui::shown(made->window.get(), u"attendance-delete-confirm"_s), u"attendance-delete-cancel"_s);
    QVERIFY(waitUntil(
        [&] { return !TovraGui::shown(made->window.get(), u"attendance-delete-confirm"_s); }, 5'000));
    // The editor is still open behind the closed confirmation, which is why its delete button can
    // be used again.
    QCOMPARE(stored(), 1);
    TOVRA_CLICK(editor, u"attendance-delete"_s);
    QVERIFY(waitUntil(
        [&] { return TovraGui::shown(made->window.get(), u"attendance-delete-confirm"_s); }, 5'000));
    TOVRA_CLICK(
        TovraGui::shown(made->window.get(), u"attendance-delete-confirm"_s), u"attendance-delete-yes"_s);
    QVERIFY(TovraGui::waitForMessage(made->window.get(), u"تم حذف السجل."_s));
    // The row is gone from the table itself and not merely hidden from the roster.
    QCOMPARE(stored(), 0);
    QVERIFY(rosterIds(screen).isEmpty());
    // The person stays on the site: only the day's record was removed, so they move from one list
    // to the other.
    QCOMPARE(unrecordedIds(screen), QStringList{ person });
}

QTEST_MAIN(TestAttendanceScreen)
#include "test_attendance_screen.moc"
