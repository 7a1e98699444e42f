/*
 * Checks the attendance procedures against a running local backend: what a save stores, and which
 * message the client gives for a refusal. initTestCase() creates two projects and six people,
 * which the data tables name by short keys, and cleanupTestCase() removes them. One signed-in
 * client for each account is shared by the tests. What a row saves stays on the server for the
 * rows after it, so some rows of serverRules() depend on their order.
 */
#include "tovra_attendance.h"
#include "tovra_errors.h"
#include "tovra_test_accounts.h"
#include "tovra_test_attendance.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace TovraAttendance;

// The roster procedures and both saves through the one client against the local backend: what
// each wage type sends and reads back, and every server rule the editor explains, answered with
// the text the client maps it to.
class TestAttendanceSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase() runs first and cleanupTestCase() last, and
    // a slot ending in _data fills the table for the test of the same name, which then runs once
    // for each row.
    void initTestCase();
    void cleanupTestCase();
    void savesOfEachWageType_data();
    void savesOfEachWageType();
    void serverRules_data();
    void serverRules();
    void loadRefusals_data();
    void loadRefusals();

private:
    TovraTestClient &client(const QString &account);
    std::exception_ptr failureOf(
        const QString &account, const QString &procedure, const QJsonObject &parameters);

    // Filled by client(). The hash holds pointers, so a reference that client() returned stays
    // valid when the hash grows and moves its entries.
    QHash<QString, std::shared_ptr<TovraTestClient>> _clients;
    QString _project;
    QString _otherProject;
    QHash<QString, QString> _people; // daily, monthly, subcontractor, meter, twoSites, outsider
};

namespace {

// These texts are compared whole with what _attendanceError() returns, so a change of wording
// there has to be made here too.
const QString noRight = u"حسابك لا يملك صلاحية تسجيل الحضور لهذا الموقع."_s;
const QString outsideWindow = u"التاريخ خارج المدة المسموح بها. اختر يومًا خلال آخر 31 يومًا أو حتى الغد."_s;
const QString overLimit
    = u"إجمالي ورديات العامل في هذا اليوم تجاوز الحد المسموح. راجع حضوره بالمواقع الأخرى."_s;
const QString rejected = u"الخادم رفض الحفظ. راجع الحضور والصلاحيات ثم أعد المحاولة. مدخلاتك محفوظة هنا."_s;
const QString unavailable = u"وحدة الحضور غير متاحة على الخادم. راجع المسؤول ثم أعد المحاولة."_s;

// Counts from companyToday(): -2 is two days before that day, 1 the day after it.
QString dayFromToday(int offset)
{
    return _dayText(TovraTestAccounts::companyToday().addDays(offset));
}

TovraAttendanceSite projectSite(const QString &id)
{
    return { u"project:"_s + id, u"موقع"_s, id, std::nullopt };
}

} // namespace

void TestAttendanceSave::initTestCase()
{
    // When this fails in initTestCase(), Qt Test skips the test functions, so a missing backend
    // shows as one clear failure.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    // Eight hex digits of a random id go into the names and codes, so that a run does not collide
    // with what an earlier or parallel run left on the same backend.
    const QString run = QUuid::createUuid().toString(QUuid::Id128).left(8);
    _project = TovraTestAttendance::createProject(u"موقع حفظ الحضور "_s + run);
    _otherProject = TovraTestAttendance::createProject(u"موقع آخر للحضور "_s + run);
    // Each pair is the key used in the data tables and the wage type. twoSites and outsider are
    // daily workers too; they differ only in the sites they are assigned to.
    const QList<std::pair<QString, QString>> people{ { u"daily"_s, u"daily"_s },
        { u"monthly"_s, u"monthly"_s }, { u"subcontractor"_s, u"subcontractor"_s },
        { u"meter"_s, u"meter"_s }, { u"twoSites"_s, u"daily"_s }, { u"outsider"_s, u"daily"_s } };
    for (const auto &[name, wage] : people) {
        _people.insert(
            name, TovraTestAttendance::createPerson(u"عامل "_s + name, u"SAVE-%1-%2"_s.arg(name, run), wage));
        // The outsider exists but is assigned nowhere, which the row about a person not assigned
        // to the site needs.
        if (name != u"outsider"_s)
            TovraTestAttendance::assign(_project, _people.value(name));
    }
    // The second site makes it possible to add up one person's shifts across two projects on the
    // same day.
    TovraTestAttendance::assign(_otherProject, _people.value(u"twoSites"_s));
}

void TestAttendanceSave::cleanupTestCase()
{
    TovraTestAttendance::remove({ _project, _otherProject }, _people.values());
}

// Signs in on the first use of an account and returns the same client afterwards. The client is
// stored only after signIn() has returned, so an exception there leaves no entry behind.
TovraTestClient &TestAttendanceSave::client(const QString &account)
{
    if (!_clients.contains(account)) {
        auto made = std::make_shared<TovraTestClient>(TovraTestBackend::url());
        made->signIn(account);
        _clients.insert(account, made);
    }
    return *_clients.value(account);
}

// Returns the exception of a refused call, or an empty pointer when the save was confirmed.
// confirmedId() stands inside the try as well, so an answer it throws on counts as a failure too.
std::exception_ptr TestAttendanceSave::failureOf(
    const QString &account, const QString &procedure, const QJsonObject &parameters)
{
    try {
        confirmedId(awaitTask(client(account).backend->rpc(procedure, parameters)));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

void TestAttendanceSave::savesOfEachWageType_data()
{
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("shifts");
    QTest::addColumn<QString>("meters");
    // Only the columns named in this JSON are compared, so each row lists just those that matter
    // for its wage type.
    QTest::addColumn<QByteArray>("stored"); // the record's columns as the list procedure gives them

    QTest::newRow("daily: present with one and a half shifts")
        << u"daily"_s << u"present"_s << 1.5 << u"0"_s
        << QByteArray(R"({"shift_units":1.5,"state":"present"})");
    QTest::newRow("daily: absent with none")
        << u"daily"_s << u"absent"_s << 0.0 << u"0"_s << QByteArray(R"({"shift_units":0,"state":"absent"})");
    // A monthly worker's record has null shift units, not 0: the 0.0 given in this row must not be
    // stored as a count.
    QTest::newRow("monthly: a half shift, no shift units")
        << u"monthly"_s << u"half"_s << 0.0 << u"0"_s << QByteArray(R"({"shift_units":null,"state":"half"})");
    QTest::newRow("subcontractor: present") << u"subcontractor"_s << u"present"_s << 0.0 << u"0"_s
                                            << QByteArray(R"({"shift_units":null,"state":"present"})");
    // Typed with Arabic-Indic digits and the Arabic decimal sign; the server must hold the number
    // 12.5.
    QTest::newRow("meter: Arabic-Indic metres")
        << u"meter"_s << u"present"_s << 0.0 << u"١٢٫٥"_s << QByteArray(R"({"completed_meters":12.5})");
    QTest::newRow("meter: zero metres")
        << u"meter"_s << u"present"_s << 0.0 << u"0"_s << QByteArray(R"({"completed_meters":0})");
}

void TestAttendanceSave::savesOfEachWageType()
{
    QFETCH(QString, person);
    QFETCH(QString, state);
    QFETCH(double, shifts);
    QFETCH(QString, meters);
    QFETCH(QByteArray, stored);
    const bool meterMode = person == u"meter"_s;
    const TovraAttendanceSite site = projectSite(_project);
    // No row of serverRules() uses this day, so the two tests do not touch each other's records.
    // The daily and the metre worker are each saved twice on it, and the second row must read back
    // its own values, not those of the first.
    const QString day = dayFromToday(-2);
    TovraRow staffRow;
    const TovraRows staff = keptStaff(
        _rows(awaitTask(client(u"owner"_s).backend->rpc(u"tovra_attendance_staff"_s, site.parameters()))),
        meterMode);
    // staffRow stays empty when the person is not in the list, and the check below reports that.
    for (const TovraRow &row : staff) {
        if (row.value(u"person_id"_s).toString() == _people.value(person))
            staffRow = row;
    }
    QVERIFY2(!staffRow.isEmpty(), "the person is on the roster of the mode");
    // The kind of editor comes from the wage type the server returned, not from the test row, so
    // the roster's answer is tested along with the save.
    const TovraAttendanceKind editor = kind(staffRow.value(u"wage_type"_s));

    const TovraAttendanceEntry entry{ state, shifts, meters, u" ملاحظة\nسطر ثان "_s };
    // The client's own check has to let the entry pass before it is sent.
    QVERIFY(!saveRefusal(editor, entry));
    const QJsonValue answer
        = awaitTask(client(u"owner"_s)
                        .backend->rpc(saveProcedure(editor),
                            saveParameters(editor, _people.value(person), day, site, entry)));
    const QString id = confirmedId(answer);

    QJsonObject listParameters = site.parameters();
    listParameters.insert(u"p_day"_s, day);
    const QHash<QString, TovraRow> records = recordsByPerson(
        _rows(awaitTask(client(u"owner"_s)
                            .backend->rpc(meterMode ? u"tovra_meter_work_list"_s : u"tovra_attendance_list"_s,
                                listParameters))));
    const TovraRow record = records.value(_people.value(person));
    // The id confirmed by the save must be that of the record the list returns for this person and
    // day.
    QCOMPARE(record.value(u"id"_s).toString(), id);
    // The note comes back exactly as typed, spaces and line break included.
    QCOMPARE(record.value(u"note"_s).toString(), entry.note);
    const QJsonObject expected = QJsonDocument::fromJson(stored).object();
    for (auto column = expected.begin(); column != expected.end(); ++column)
        QCOMPARE(record.value(column.key()), column.value());
    // The editor opens again on what was saved.
    const TovraAttendanceEntry reopened = initialEntry(record);
    // Metres are compared as numbers, because the reopened text may use other digits than the
    // typed one: ١٢٫٥ and 12.5 are both 12.5. The other kinds are compared by state.
    if (editor == TovraAttendanceKind::Metres)
        QCOMPARE(tovraNumber(QJsonValue(reopened.meters)), tovraNumber(QJsonValue(meters)));
    else
        QCOMPARE(reopened.state, state);
}

void TestAttendanceSave::serverRules_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("site"); // "project", "other"
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<double>("shifts");
    QTest::addColumn<QString>("message"); // empty: confirmed

    const QString attendance = u"tovra_save_attendance"_s;
    // These four rows pin both ends of the window, which belong to it: -31 and 1 are accepted, -32
    // and 2 refused.
    QTest::newRow("31 days back is inside the window")
        << u"owner"_s << attendance << u"daily"_s << u"project"_s << -31 << 1.0 << QString();
    QTest::newRow("32 days back is outside")
        << u"owner"_s << attendance << u"daily"_s << u"project"_s << -32 << 1.0 << outsideWindow;
    QTest::newRow("tomorrow is inside")
        << u"owner"_s << attendance << u"daily"_s << u"project"_s << 1 << 1.0 << QString();
    QTest::newRow("the day after tomorrow is outside")
        << u"owner"_s << attendance << u"daily"_s << u"project"_s << 2 << 1.0 << outsideWindow;
    // This row and the next two build on each other. 1.5 shifts are stored first; 1.0 more would
    // make 2.5 and is refused, 0.5 more makes exactly 2.0 and is accepted. Run alone, the row that
    // expects the refusal would fail, since 1.0 by itself is within the limit.
    QTest::newRow("one and a half shifts at one site")
        << u"owner"_s << attendance << u"twoSites"_s << u"project"_s << -4 << 1.5 << QString();
    QTest::newRow("one more at another site: over two shifts a day")
        << u"owner"_s << attendance << u"twoSites"_s << u"other"_s << -4 << 1.0 << overLimit;
    QTest::newRow("half a shift more reaches two exactly")
        << u"owner"_s << attendance << u"twoSites"_s << u"other"_s << -4 << 0.5 << QString();
    QTest::newRow("a person not assigned to the site")
        << u"owner"_s << attendance << u"outsider"_s << u"project"_s << -1 << 1.0 << noRight;
    QTest::newRow("a project outside the supervisor's scope")
        << u"projects"_s << attendance << u"daily"_s << u"project"_s << -1 << 1.0 << noRight;
    QTest::newRow("a factory supervisor at a project")
        << u"factory"_s << attendance << u"daily"_s << u"project"_s << -1 << 1.0 << noRight;
    QTest::newRow("a disabled account")
        << u"disabled"_s << attendance << u"daily"_s << u"project"_s << -1 << 1.0 << noRight;
    // Here and in the next row the save does not fit the person's wage type, and the general
    // rejection text is expected instead of one about rights or dates.
    QTest::newRow("a metre person through the attendance save")
        << u"owner"_s << attendance << u"meter"_s << u"project"_s << -1 << 1.0 << rejected;
    QTest::newRow("a daily person through the metre save")
        << u"owner"_s << u"tovra_save_meter_work"_s << u"daily"_s << u"project"_s << -1 << 1.0 << rejected;
    // The name is deliberately unknown to the server, to show that a missing procedure gets its
    // own message and is not taken for a rejected save.
    QTest::newRow("a procedure the server does not have")
        << u"owner"_s << u"tovra_save_attendance_v9"_s << u"daily"_s << u"project"_s << -1 << 1.0
        << unavailable;
}

void TestAttendanceSave::serverRules()
{
    QFETCH(QString, account);
    QFETCH(QString, procedure);
    QFETCH(QString, person);
    QFETCH(QString, site);
    QFETCH(int, dayOffset);
    QFETCH(double, shifts);
    QFETCH(QString, message);
    const TovraAttendanceSite where = projectSite(site == u"other"_s ? _otherProject : _project);
    // The parameters follow the procedure, not the person, so a mismatched row sends a well-formed
    // request that the server itself has to refuse.
    const TovraAttendanceKind editor
        = procedure == u"tovra_save_meter_work"_s ? TovraAttendanceKind::Metres : TovraAttendanceKind::Shifts;
    // Shifts and metres are both filled in, so one entry serves either kind of save.
    const TovraAttendanceEntry entry{ u"present"_s, shifts, u"3"_s, QString() };
    const std::exception_ptr failure = failureOf(account, procedure,
        saveParameters(editor, _people.value(person), dayFromToday(dayOffset), where, entry));
    // A confirmed save becomes an empty string, so this one comparison also fails when a refusal
    // was expected and did not come, or came unasked.
    QCOMPARE(failure ? _attendanceError(failure, true) : QString(), message);
}

void TestAttendanceSave::loadRefusals_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("message");

    QTest::newRow("a site outside the scope") << u"projects"_s << u"tovra_attendance_list"_s << noRight;
    QTest::newRow("a disabled account") << u"disabled"_s << u"tovra_attendance_staff"_s << noRight;
    QTest::newRow("a viewer") << u"viewer"_s << u"tovra_meter_work_list"_s << noRight;
    QTest::newRow("a list the server does not have")
        << u"owner"_s << u"tovra_attendance_list_v9"_s << unavailable;
    // The one row that must succeed: it shows that the parameters are good and the refusals above
    // come from the account or the name of the procedure.
    QTest::newRow("the owner reads it") << u"owner"_s << u"tovra_attendance_list"_s << QString();
}

void TestAttendanceSave::loadRefusals()
{
    QFETCH(QString, account);
    QFETCH(QString, procedure);
    QFETCH(QString, message);
    QJsonObject parameters = projectSite(_project).parameters();
    // The two lists are asked for a day, the staff procedure for the site alone.
    if (procedure != u"tovra_attendance_staff"_s)
        parameters.insert(u"p_day"_s, dayFromToday(0));
    try {
        _rows(awaitTask(client(account).backend->rpc(procedure, parameters)));
        // Reached only when the call succeeded, which is right only where no message is expected.
        // Without this line a refusal that no longer happens would pass unnoticed.
        QCOMPARE(QString(), message);
    } catch (...) {
        QCOMPARE(_attendanceError(std::current_exception()), message);
    }
}

QTEST_MAIN(TestAttendanceSave)
#include "test_attendance_save.moc"
