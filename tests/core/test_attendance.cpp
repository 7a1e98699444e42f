/*
 * Checks the rules behind the attendance screen as plain function calls, with JSON literals
 * standing for the server's answers. The tests follow an entry's path: which sites an account may
 * record for, which days are open, how staff and records are read and searched, how an entry is
 * opened and edited, what is refused before saving, what is sent, and what counts as a
 * confirmation. State and shift units depend on each other, so both directions of that link have
 * their own table. Answers of the wrong shape are reported by throwing FormatError, which the
 * tests turn into text through formatFailure().
 */
#include "tovra_attendance.h"
#include "tovra_errors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TovraAttendance;

// The tables store their columns through Qt's meta-type system, which this macro makes the
// optionals known to. It has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The expected messages are written out here instead of being taken from the tested code, so a
// changed wording fails until it is changed here as well. This one is for a save whose outcome is
// unknown, in contrast to the refusal further down, where the server did answer.
const QString unconfirmed
    = u"لم نتلق تأكيد حفظ الحضور. مدخلاتك محفوظة هنا؛ أعد المحاولة لنفس اليوم والموقع."_s;
const QString unloaded = u"تعذّر تحميل الحضور. تحقق من الاتصال ثم أعد المحاولة."_s;
const QString unavailable = u"وحدة الحضور غير متاحة على الخادم. راجع المسؤول ثم أعد المحاولة."_s;
const QString noRight = u"حسابك لا يملك صلاحية تسجيل الحضور لهذا الموقع."_s;
const QString outsideWindow = u"التاريخ خارج المدة المسموح بها. اختر يومًا خلال آخر 31 يومًا أو حتى الغد."_s;
const QString overLimit
    = u"إجمالي ورديات العامل في هذا اليوم تجاوز الحد المسموح. راجع حضوره بالمواقع الأخرى."_s;
const QString rejected = u"الخادم رفض الحفظ. راجع الحضور والصلاحيات ثم أعد المحاولة. مدخلاتك محفوظة هنا."_s;
const QString shiftMessage = u"اختر عدد ورديات من 0 إلى 2 بزيادات نصف وردية، بما يناسب حالة الحضور."_s;
const QString metresMessage = u"أدخل عدد أمتار صحيحًا غير سالب. الأرقام العربية مدعومة."_s;

// The text is wrapped in an array and unwrapped again so that a bare null, number or string can be
// parsed like an object or array. Text that does not parse gives Undefined.
QJsonValue parse(const QByteArray &json)
{
    return QJsonDocument::fromJson("[" + json + "]").array().first();
}

// For well-formed fixtures: an element that is not an object would silently become an empty row
// here. The tests of malformed answers call _rows() instead, which throws.
TovraRows rows(const QByteArray &json)
{
    TovraRows result;
    for (const QJsonValue &row : parse(json).toArray())
        result.append(row.toObject());
    return result;
}

// The keys of sites, which say which rows became sites and in which order.
QStringList keys(const QList<TovraAttendanceSite> &sites)
{
    QStringList result;
    for (const TovraAttendanceSite &site : sites)
        result.append(site.key);
    return result;
}

// Which failure text a call gave, or empty when it did not fail.
template <typename Call> QString formatFailure(Call call)
{
    // Only a FormatError is turned into text. Another exception passes through and fails the test,
    // so it cannot be mistaken for an expected failure.
    try {
        call();
    } catch (const FormatError &error) {
        return error.text();
    }
    return {};
}

} // namespace

class TestAttendance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void site_data();
    void site();
    void sitesOfAnAccount_data();
    void sitesOfAnAccount();
    void usableSites();
    void dayText_data();
    void dayText();
    void companyTodayFollowsTheZone();
    void dateWindow_data();
    void dateWindow();
    void answers_data();
    void answers();
    void errorMessages_data();
    void errorMessages();
    void searchAndPicker_data();
    void searchAndPicker();
    void initialValues_data();
    void initialValues();
    void stateChanges_data();
    void stateChanges();
    void shiftChoices_data();
    void shiftChoices();
    void saveChecks_data();
    void saveChecks();
    void saveParameters_data();
    void saveParameters();
    void confirmation_data();
    void confirmation();
};

void TestAttendance::site_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("project");
    QTest::addColumn<std::optional<QString>>("entity");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("parameters");

    const std::optional<QString> none;
    const std::optional<QString> id = u"b0000000-0000-4000-8000-000000000001"_s;
    // The expected JSON has p_entity first because QJsonObject keeps its keys sorted, whatever
    // order they were inserted in.
    QTest::newRow("a project site")
        << u"project:b0"_s << u"برج النيل"_s << id << none << true
        << QByteArray(R"({"p_entity":null,"p_project":"b0000000-0000-4000-8000-000000000001"})");
    QTest::newRow("an entity site")
        << u"entity:e0"_s << u"مصنع"_s << none << id << true
        << QByteArray(R"({"p_entity":"b0000000-0000-4000-8000-000000000001","p_project":null})");
    // A site needs exactly one id. parameters() does not check this and writes out both, so
    // validity has to be asked for separately.
    QTest::newRow("both ids")
        << u"project:b0"_s << u"برج"_s << id << id << false
        << QByteArray(
               R"({"p_entity":"b0000000-0000-4000-8000-000000000001","p_project":"b0000000-0000-4000-8000-000000000001"})");
    QTest::newRow("neither id") << u"project:"_s << u"برج"_s << none << none << false
                                << QByteArray(R"({"p_entity":null,"p_project":null})");
    // An empty id is present but does not count as an id. It is written as "" and not as null, so
    // the two cases stay distinguishable in the parameters.
    QTest::newRow("an empty id") << u"project:"_s << u"برج"_s << std::optional<QString>(QString()) << none
                                 << false << QByteArray(R"({"p_entity":null,"p_project":""})");
    QTest::newRow("an empty name")
        << u"project:b0"_s << QString() << id << none << false
        << QByteArray(R"({"p_entity":null,"p_project":"b0000000-0000-4000-8000-000000000001"})");
    QTest::newRow("an empty key")
        << QString() << u"برج"_s << id << none << false
        << QByteArray(R"({"p_entity":null,"p_project":"b0000000-0000-4000-8000-000000000001"})");
}

void TestAttendance::site()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, project);
    QFETCH(std::optional<QString>, entity);
    QFETCH(bool, valid);
    QFETCH(QByteArray, parameters);
    const TovraAttendanceSite site{ key, name, project, entity };
    QCOMPARE(site.isValid(), valid);
    // Both entries are always there, the missing id as JSON null.
    QCOMPARE(QJsonDocument(site.parameters()).toJson(QJsonDocument::Compact), parameters);
}

void TestAttendance::sitesOfAnAccount_data()
{
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<QStringList>("projectIds");
    QTest::addColumn<QStringList>("factoryIds");
    QTest::addColumn<QStringList>("expected");

    // The order is that of the loaded records, projects before entities: p2 comes before p1 and
    // the warehouse w1 before the factories, as in the fixtures. Neither ids nor names are sorted.
    const QStringList everything{ u"project:p2"_s, u"project:p1"_s, u"entity:w1"_s, u"entity:f1"_s,
        u"entity:f2"_s };
    QTest::newRow("owner: every project, then every entity of any type")
        << QStringList{ u"owner"_s } << QStringList() << QStringList() << everything;
    QTest::newRow("accounts manager: the same")
        << QStringList{ u"accounts_manager"_s } << QStringList() << QStringList() << everything;
    // The scope also holds the factory f1, but without the factory role it gives no site.
    QTest::newRow("project supervisor: the projects of the scope")
        << QStringList{ u"project_supervisor"_s } << QStringList{ u"p1"_s } << QStringList{ u"f1"_s }
        << QStringList{ u"project:p1"_s };
    QTest::newRow("factory supervisor: the entities of the scope")
        << QStringList{ u"factory_supervisor"_s } << QStringList{ u"p1"_s } << QStringList{ u"f2"_s }
        << QStringList{ u"entity:f2"_s };
    // The factory role is listed first and the project still leads, so the order of the roles has
    // no influence.
    QTest::newRow("both supervisor roles: projects before entities")
        << QStringList{ u"factory_supervisor"_s, u"project_supervisor"_s } << QStringList{ u"p2"_s }
        << QStringList{ u"f1"_s } << QStringList{ u"project:p2"_s, u"entity:f1"_s };
    QTest::newRow("a scope without the role gives nothing")
        << QStringList{ u"viewer"_s } << QStringList{ u"p1"_s } << QStringList{ u"f1"_s } << QStringList();
    QTest::newRow("no role") << QStringList() << QStringList() << QStringList() << QStringList();
    // Of the three ids just p1, which is on hold, is left; p3 is completed and p4 cancelled.
    QTest::newRow("a closed project in the scope is no site")
        << QStringList{ u"project_supervisor"_s } << QStringList{ u"p1"_s, u"p3"_s, u"p4"_s } << QStringList()
        << QStringList{ u"project:p1"_s };
    QTest::newRow("a scope id that is not loaded gives nothing")
        << QStringList{ u"project_supervisor"_s } << QStringList{ u"p9"_s } << QStringList() << QStringList();
}

void TestAttendance::sitesOfAnAccount()
{
    QFETCH(QStringList, roles);
    QFETCH(QStringList, projectIds);
    QFETCH(QStringList, factoryIds);
    QFETCH(QStringList, expected);
    // A completed and a cancelled project are no sites; one on hold still is.
    const TovraProjectRecords projects = tovraRecords<TovraProjectRecord>(
        rows(R"([{"id":"p2","name":"فيلا"},{"id":"p1","name":"برج","status":"on_hold"},
        {"id":"p3","name":"منتهٍ","status":"completed"},{"id":"p4","name":"ملغى","status":"cancelled"}])"));
    const TovraEntityRecords entities
        = tovraRecords<TovraEntityRecord>(rows(R"([{"id":"w1","name":"مخزن","entity_type":"warehouse"},
        {"id":"f1","name":"مصنع 1","entity_type":"factory"},{"id":"f2","name":"مصنع 2","entity_type":"factory"}])"));
    const QList<TovraAttendanceSite> sites
        = _attendanceSites(roles, projectIds, factoryIds, projects, entities);
    QCOMPARE(keys(sites), expected);
    for (const TovraAttendanceSite &site : sites) {
        QVERIFY(site.isValid());
        // The key's prefix and the id that is set must tell the same story: a project id exactly
        // for keys starting with "project:".
        QCOMPARE(site.projectId.has_value(), site.key.startsWith(u"project:"_s));
    }
    // Checked only where p2 leads the list, since that is the record named in the comparison.
    if (!sites.isEmpty() && expected.first() == u"project:p2"_s)
        QCOMPARE(sites.first().name, u"فيلا"_s);
}

void TestAttendance::usableSites()
{
    const std::optional<QString> none;
    const QList<TovraAttendanceSite> input{
        { u"project:a"_s, u"أ"_s, u"a"_s, none },
        { u"project:b"_s, QString(), u"b"_s, none }, // no name
        { u"project:a"_s, u"أ ثانية"_s, u"a"_s, none }, // the same key again
        { u"entity:c"_s, u"ج"_s, u"c"_s, u"c"_s }, // both ids
        { u"entity:d"_s, u"د"_s, none, u"d"_s },
    };
    // Five sites go in and two come out. The nameless one and the one with both ids are invalid,
    // and the second "project:a" repeats a key.
    const QList<TovraAttendanceSite> usable = _sites(input);
    QCOMPARE(keys(usable), (QStringList{ u"project:a"_s, u"entity:d"_s }));
    // Of two sites with one key the first is kept, so the name is that of the first and not of the
    // repeat.
    QCOMPARE(usable.first().name, u"أ"_s);
}

// The company's day, not the device's: two zones 25 hours apart never share a date, and a
// zone this machine does not know falls back to the device's date.
void TestAttendance::companyTodayFollowsTheZone()
{
    const QDate ahead = companyToday(u"Pacific/Kiritimati"_s);
    const QDate behind = companyToday(u"Pacific/Pago_Pago"_s);
    // With 25 hours between them the dates usually differ by one day. They differ by two in the
    // hour before midnight in the zone behind: 23:30 on Monday there is 00:30 on Wednesday in the
    // zone ahead.
    QVERIFY(behind.daysTo(ahead) == 1 || behind.daysTo(ahead) == 2);
    QCOMPARE(companyToday(u"UTC"_s), QDateTime::currentDateTimeUtc().date());
    QCOMPARE(companyToday(u"Cairo/Nowhere"_s), QDate::currentDate());
}

void TestAttendance::dayText_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("text");
    QTest::newRow("month and day padded") << QDate(2025, 3, 7) << u"2025-03-07"_s;
    QTest::newRow("two-digit month and day") << QDate(2024, 12, 31) << u"2024-12-31"_s;
    QTest::newRow("a leap day") << QDate(2024, 2, 29) << u"2024-02-29"_s;
    // Four year digits keep the text in the fixed year-month-day shape, so 987 has to become 0987.
    QTest::newRow("the year padded to four digits") << QDate(987, 1, 2) << u"0987-01-02"_s;
}

void TestAttendance::dayText()
{
    QFETCH(QDate, day);
    QFETCH(QString, text);
    QCOMPARE(_dayText(day), text);
}

void TestAttendance::dateWindow_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QDate>("start");
    const QDate today(2025, 3, 1);
    QTest::newRow("today") << today << today;
    // Counted from 1 March 2025: 28 days back is 1 February, and three more reach 29 January. That
    // is the last day still inside.
    QTest::newRow("31 days back is inside") << QDate(2025, 1, 29) << QDate(2025, 1, 29);
    // A day outside the window is not moved to the nearest edge, 29 January; the picker starts on
    // today.
    QTest::newRow("32 days back opens on today") << QDate(2025, 1, 28) << today;
    QTest::newRow("tomorrow is inside") << QDate(2025, 3, 2) << QDate(2025, 3, 2);
    QTest::newRow("the day after tomorrow opens on today") << QDate(2025, 3, 3) << today;
}

void TestAttendance::dateWindow()
{
    QFETCH(QDate, day);
    QFETCH(QDate, start);
    const QDate today(2025, 3, 1);
    QCOMPARE(earliestDay(today), QDate(2025, 1, 29));
    QCOMPARE(latestDay(today), QDate(2025, 3, 2));
    QCOMPARE(pickerStart(day, today), start);
}

void TestAttendance::answers_data()
{
    QTest::addColumn<QByteArray>("staff");
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<bool>("meterMode");
    QTest::addColumn<QStringList>("kept"); // person ids, in order
    QTest::addColumn<QString>("failure"); // the format failure's text, empty when the answers read

    // One person of each wage type, and x1 without any. A missing wage type counts as not metre,
    // so x1 belongs to attendance mode.
    const QByteArray mixed
        = R"([{"person_id":"d1","wage_type":"daily"},{"person_id":"m1","wage_type":"meter"},
        {"person_id":"x1"},{"person_id":"s1","wage_type":"subcontractor"},{"person_id":"o1","wage_type":"monthly"}])";
    const QByteArray noRecords = "[]";
    QTest::newRow("attendance mode keeps everybody but metre staff")
        << mixed << noRecords << false << QStringList{ u"d1"_s, u"x1"_s, u"s1"_s, u"o1"_s } << QString();
    QTest::newRow("metre mode keeps only metre staff")
        << mixed << noRecords << true << QStringList{ u"m1"_s } << QString();
    // Records are not matched against the staff list, so one for an unknown person is no error.
    QTest::newRow("a record of someone outside the staff is loaded")
        << mixed << QByteArray(R"([{"person_id":"zz","state":"present"}])") << false
        << QStringList{ u"d1"_s, u"x1"_s, u"s1"_s, u"o1"_s } << QString();
    QTest::newRow("staff not an array") << QByteArray(R"({"person_id":"d1"})") << noRecords << false
                                        << QStringList() << u"Invalid attendance response"_s;
    QTest::newRow("staff null") << QByteArray("null") << noRecords << false << QStringList()
                                << u"Invalid attendance response"_s;
    // An element of the wrong type fails while the rows are read, before the mode chooses among
    // them.
    QTest::newRow("a staff element that is not an object")
        << QByteArray(R"([{"person_id":"d1"},"d2"])") << noRecords << false << QStringList()
        << u"Invalid attendance row"_s;
    // The differing wage types do not make these two people: the person id alone has to be unique
    // among the kept rows.
    QTest::newRow("two kept staff rows with one id")
        << QByteArray(R"([{"person_id":"d1","wage_type":"daily"},{"person_id":"d1","wage_type":"monthly"}])")
        << noRecords << false << QStringList() << u"Invalid or duplicated attendance staff"_s;
    QTest::newRow("a kept staff row without an id")
        << QByteArray(R"([{"short_name":"بلا كود","wage_type":"daily"}])") << noRecords << false
        << QStringList() << u"Invalid or duplicated attendance staff"_s;
    QTest::newRow("a kept staff row with an empty id")
        << QByteArray(R"([{"person_id":"","wage_type":"daily"}])") << noRecords << false << QStringList()
        << u"Invalid or duplicated attendance staff"_s;
    // An id must be text; the number 7 is not converted.
    QTest::newRow("a kept staff row with a numeric id")
        << QByteArray(R"([{"person_id":7,"wage_type":"daily"}])") << noRecords << false << QStringList()
        << u"Invalid or duplicated attendance staff"_s;
    // Ids are checked after the mode has chosen its rows. The metre row without an id is dropped
    // first in attendance mode and so cannot spoil the list.
    QTest::newRow("a broken row the mode drops does not matter")
        << QByteArray(R"([{"person_id":"d1","wage_type":"daily"},{"wage_type":"meter"}])") << noRecords
        << false << QStringList{ u"d1"_s } << QString();
    QTest::newRow("two records of one person")
        << mixed << QByteArray(R"([{"person_id":"d1"},{"person_id":"d1"}])") << false << QStringList()
        << u"Invalid or duplicated attendance entries"_s;
    QTest::newRow("a record without an id") << mixed << QByteArray(R"([{"state":"present"}])") << false
                                            << QStringList() << u"Invalid or duplicated attendance entries"_s;
    // This answer is a JSON string whose text happens to be "[]", not an array.
    QTest::newRow("records not an array")
        << mixed << QByteArray(R"("[]")") << false << QStringList() << u"Invalid attendance response"_s;
}

void TestAttendance::answers()
{
    QFETCH(QByteArray, staff);
    QFETCH(QByteArray, records);
    QFETCH(bool, meterMode);
    QFETCH(QStringList, kept);
    QFETCH(QString, failure);
    TovraRows staffRows;
    QHash<QString, TovraRow> byPerson;
    // Staff are read before records, as the first failure ends the call. After a failure the two
    // results may be unfilled, which is why the test returns before looking at them.
    const QString failed = formatFailure([&] {
        staffRows = keptStaff(_rows(parse(staff)), meterMode);
        byPerson = recordsByPerson(_rows(parse(records)));
    });
    QCOMPARE(failed, failure);
    if (!failure.isEmpty())
        return;
    QStringList ids;
    for (const TovraRow &row : staffRows)
        ids.append(row.value(u"person_id"_s).toString());
    QCOMPARE(ids, kept);
    // Equal sizes show that no record was dropped or merged, including the one for a person
    // outside the staff.
    QCOMPARE(byPerson.size(), parse(records).toArray().size());
}

void TestAttendance::errorMessages_data()
{
    QTest::addColumn<int>("kind"); // 0 database error, 1 no answer, 2 wrong shape, 3 program check
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("loading");
    QTest::addColumn<QString>("saving");

    // The same failure reads differently by action. A load simply did not succeed, while a save
    // may have reached the server, so its message says that no confirmation came.
    QTest::newRow("no answer") << 1 << QString() << u"Connection refused"_s << unloaded << unconfirmed;
    QTest::newRow("an answer of the wrong shape")
        << 2 << QString() << u"Invalid attendance response"_s << unloaded << unconfirmed;
    QTest::newRow("no confirmation") << 2 << QString() << u"Missing attendance confirmation"_s << unloaded
                                     << unconfirmed;
    QTest::newRow("a failure of the program's own") << 3 << QString() << u"خطأ"_s << unloaded << unconfirmed;
    QTest::newRow("procedure not found")
        << 0 << u"PGRST202"_s << u"Could not find the function public.tovra_attendance_list"_s << unavailable
        << unavailable;
    // The text matches the rules for access and for the shift limit too, but the code of the
    // absent procedure is looked at before them.
    QTest::newRow("procedure not found wins over a shift limit")
        << 0 << u"PGRST202"_s << u"daily limit access denied"_s << unavailable << unavailable;
    // The phrases are matched without regard to case and anywhere in the message.
    QTest::newRow("access denied in capitals")
        << 0 << u"P0001"_s << u"ACCESS DENIED for this site"_s << noRight << noRight;
    QTest::newRow("person not assigned")
        << 0 << u"42501"_s << u"person not assigned to this site"_s << noRight << noRight;
    QTest::newRow("account disabled") << 0 << u"P0001"_s << u"Account Disabled"_s << noRight << noRight;
    // The text contains none of the access phrases tested above, so the code 42501 has to be
    // enough.
    QTest::newRow("insufficient privilege by code alone")
        << 0 << u"42501"_s << u"permission denied"_s << noRight << noRight;
    QTest::newRow("date outside the window")
        << 0 << u"P0001"_s << u"date outside the allowed window: from 31 days ago up to tomorrow"_s
        << outsideWindow << outsideWindow;
    // Together with the row that mixes a date and a limit, this fixes the order of precedence:
    // access, then date, then shift limit.
    QTest::newRow("access wins over the date")
        << 0 << u"P0001"_s << u"date outside; access denied"_s << noRight << noRight;
    QTest::newRow("daily limit") << 0 << u"P0001"_s
                                 << u"daily limit: shifts across all sites would exceed 2"_s << overLimit
                                 << overLimit;
    QTest::newRow("shifts across all sites")
        << 0 << u"P0001"_s << u"too many SHIFTS ACROSS ALL SITES"_s << overLimit << overLimit;
    QTest::newRow("two shifts") << 0 << u"P0001"_s << u"more than two shifts"_s << overLimit << overLimit;
    QTest::newRow("2 shifts") << 0 << u"P0001"_s << u"over 2 shifts"_s << overLimit << overLimit;
    QTest::newRow("shift limit") << 0 << u"P0001"_s << u"Shift Limit reached"_s << overLimit << overLimit;
    QTest::newRow("the date wins over a shift limit")
        << 0 << u"P0001"_s << u"date outside, daily limit"_s << outsideWindow << outsideWindow;
    // A closed period gets the same message for loading and saving, since trying again cannot help
    // in either case.
    QTest::newRow("a day of a posted pay run")
        << 0 << u"P0001"_s << u"period closed: the pay of this day is posted; correct it with an adjustment"_s
        << u"أجور هذا اليوم رُحّلت فأُقفل؛ التصحيح يكون بقيد تسوية في فترة لاحقة."_s
        << u"أجور هذا اليوم رُحّلت فأُقفل؛ التصحيح يكون بقيد تسوية في فترة لاحقة."_s;
    QTest::newRow("a completed or cancelled project")
        << 0 << u"P0001"_s << u"project closed"_s << u"المشروع مكتمل أو ملغى؛ لا يقبل سجلات جديدة."_s
        << u"المشروع مكتمل أو ملغى؛ لا يقبل سجلات جديدة."_s;
    // The fallback for an error the database itself reported. For a save it says the server
    // refused, not that the confirmation is absent, because an answer did arrive.
    QTest::newRow("any other database error")
        << 0 << u"P0001"_s << u"invalid attendance state"_s << unloaded << rejected;
    // A failing gateway decided nothing: the entries stay for a retry, as without an answer.
    QTest::newRow("an error status without a body")
        << 0 << u"502"_s << u"Bad Gateway"_s << unloaded << unconfirmed;
    // Mentioning a shift is not enough for the limit message; "two shifts" and "2 shifts" match,
    // "one shift" does not.
    QTest::newRow("one shift is no limit") << 0 << u"P0001"_s << u"one shift"_s << unloaded << rejected;
}

void TestAttendance::errorMessages()
{
    QFETCH(int, kind);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, loading);
    QFETCH(QString, saving);
    // The failures travel as exception pointers, so the function under test has to find out the
    // type itself. Its result then depends on the type first and on code and message only for a
    // DatabaseError.
    std::exception_ptr failure;
    switch (kind) {
    case 0:
        failure = std::make_exception_ptr(DatabaseError(code, message));
        break;
    case 1:
        failure = std::make_exception_ptr(TransportError(message));
        break;
    case 2:
        failure = std::make_exception_ptr(FormatError(message));
        break;
    default:
        failure = std::make_exception_ptr(TovraError(message));
        break;
    }
    QCOMPARE(_attendanceError(failure, false), loading);
    // Leaving out the second argument must mean loading, the same as passing false.
    QCOMPARE(_attendanceError(failure), loading);
    QCOMPARE(_attendanceError(failure, true), saving);
}

void TestAttendance::searchAndPicker_data()
{
    QTest::addColumn<int>("people"); // every one named "عامل <n>" with code "PER-<n>"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("more");

    QTest::newRow("25 matches list 20 and say there are more") << 25 << u"عامل"_s << 20 << true;
    // Exactly 20 matches fill the list without leaving one over, so "more" stays false. The next
    // row, with 21, is the first case where it turns true.
    QTest::newRow("exactly 20 matches list 20 and say nothing more") << 20 << u"عامل"_s << 20 << false;
    QTest::newRow("21 matches list 20 and say there are more") << 21 << u"per-"_s << 20 << true;
    QTest::newRow("the code in capitals matches") << 25 << u"PER-7"_s << 1 << false;
    // Name and code form one search text, name first and a space between, so a query may run
    // across both.
    QTest::newRow("the name and the code together") << 25 << u"عامل 12 per-12"_s << 1 << false;
    // Codes run from PER-0 to PER-24. "per-2" is found in PER-2 and in PER-20 to PER-24, which
    // makes six.
    QTest::newRow("spaces around the query are ignored") << 25 << u"  per-2  "_s << 6 << false;
    QTest::newRow("no match") << 25 << u"مقاول"_s << 0 << false;
    QTest::newRow("5000 people, a narrow query") << 5000 << u"per-4999"_s << 1 << false;
    QTest::newRow("5000 people, a wide query") << 5000 << u"per-"_s << 20 << true;
}

void TestAttendance::searchAndPicker()
{
    QFETCH(int, people);
    QFETCH(QString, typed);
    QFETCH(int, listed);
    QFETCH(bool, more);
    QStringList searchKeys;
    for (int n = 0; n < people; ++n) {
        searchKeys.append(searchKey(
            TovraRow{ { u"short_name"_s, u"عامل %1"_s.arg(n) }, { u"person_code"_s, u"PER-%1"_s.arg(n) } }));
    }
    // The matches are positions in searchKeys, not texts, so the keys must be in the same order as
    // the people they stand for. query() prepares the typed text the way searchKey() prepares the
    // names, which is what makes a plain contains() sufficient.
    const TovraPickerMatches matches = pickerMatches(searchKeys, query(typed));
    QCOMPARE(matches.rows.size(), listed);
    QCOMPARE(matches.more, more);
    for (qsizetype row : matches.rows)
        QVERIFY(searchKeys.at(row).contains(query(typed)));
    // Ascending positions mean that the matches keep the order of the staff list.
    QVERIFY(std::is_sorted(matches.rows.cbegin(), matches.rows.cend()));
}

void TestAttendance::initialValues_data()
{
    QTest::addColumn<QByteArray>("record"); // "none" for a person without one
    QTest::addColumn<QString>("state");
    QTest::addColumn<std::optional<double>>("shifts");
    QTest::addColumn<QString>("meters");
    QTest::addColumn<QString>("note");

    const std::optional<double> none;
    // Without a record the entry opens ready to save for the usual case: present for one shift.
    QTest::newRow("no record: present, one shift, 0 metres, empty note")
        << QByteArray("none") << u"present"_s << std::optional<double>(1.0) << u"0"_s << QString();
    QTest::newRow("a stored half shift") << QByteArray(R"({"state":"half","shift_units":0.5,"note":"متأخر"})")
                                         << u"half"_s << std::optional<double>(0.5) << u"0"_s << u"متأخر"_s;
    QTest::newRow("shift units as text") << QByteArray(R"({"state":"present","shift_units":"1.5"})")
                                         << u"present"_s << std::optional<double>(1.5) << u"0"_s << QString();
    // Just the unknown state is replaced; the stored shift units are kept.
    QTest::newRow("an unknown state opens as present")
        << QByteArray(R"({"state":"late","shift_units":1})") << u"present"_s << std::optional<double>(1.0)
        << u"0"_s << QString();
    // Stored units that are not one of the offered choices leave the selection empty instead of
    // being rounded to 0.5 or 1, so the user has to choose before a daily entry can be saved.
    QTest::newRow("0.75 shifts: none selected") << QByteArray(R"({"state":"present","shift_units":0.75})")
                                                << u"present"_s << none << u"0"_s << QString();
    QTest::newRow("3 shifts: none selected") << QByteArray(R"({"state":"present","shift_units":3})")
                                             << u"present"_s << none << u"0"_s << QString();
    // The default of one shift is for people without a record. A record that lacks the units opens
    // with none, and they are not derived from the state as 0 either.
    QTest::newRow("a record without shift units (a monthly person)")
        << QByteArray(R"({"state":"absent"})") << u"absent"_s << none << u"0"_s << QString();
    // Metres read as the server stores them, with two decimals, whatever the reader made of them.
    QTest::newRow("completed metres") << QByteArray(R"({"completed_meters":15.5,"note":" تركيب "})")
                                      << u"present"_s << none << u"15.50"_s << u" تركيب "_s;
    // A JSON number does not remember its trailing zeros, so 18.00 arrives as 18 and has to be
    // formatted again. The default "0" is plain text and gets no decimals.
    QTest::newRow("whole metres as the server writes them")
        << QByteArray(R"({"completed_meters":18.00})") << u"present"_s << none << u"18.00"_s << QString();
    QTest::newRow("metres as text stay as sent")
        << QByteArray(R"({"completed_meters":"7.25"})") << u"present"_s << none << u"7.25"_s << QString();
    // A null note opens as empty text. Other notes are taken as stored, including spaces at either
    // end.
    QTest::newRow("a note of null") << QByteArray(R"({"state":"present","shift_units":2,"note":null})")
                                    << u"present"_s << std::optional<double>(2.0) << u"0"_s << QString();
}

void TestAttendance::initialValues()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, state);
    QFETCH(std::optional<double>, shifts);
    QFETCH(QString, meters);
    QFETCH(QString, note);
    // "none" is no JSON; it stands for a person without a record, which differs from a record with
    // no fields set.
    const std::optional<TovraRow> stored
        = record == "none" ? std::nullopt : std::optional<TovraRow>(parse(record).toObject());
    QCOMPARE(initialEntry(stored), (TovraAttendanceEntry{ state, shifts, meters, note }));
}

void TestAttendance::stateChanges_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fromState");
    QTest::addColumn<std::optional<double>>("fromShifts");
    QTest::addColumn<std::optional<QString>>("chosen");
    QTest::addColumn<QString>("state");
    QTest::addColumn<std::optional<double>>("shifts");

    const auto daily = int(TovraAttendanceKind::Shifts);
    const auto plain = int(TovraAttendanceKind::Plain);
    const std::optional<double> none;
    const auto v = [](double shifts) { return std::optional<double>(shifts); };
    const auto s = [](const QString &state) { return std::optional<QString>(state); };
    // Choosing a state overrides the units: absent always means 0 for a daily person, whatever was
    // selected before.
    QTest::newRow("absent sets no shift")
        << daily << u"present"_s << v(1.5) << s(u"absent"_s) << u"absent"_s << v(0);
    QTest::newRow("half sets half a shift")
        << daily << u"present"_s << v(2) << s(u"half"_s) << u"half"_s << v(0.5);
    // Zero units do not go with present, so they are raised to one.
    QTest::newRow("present after absent sets one shift")
        << daily << u"absent"_s << v(0) << s(u"present"_s) << u"present"_s << v(1);
    // Half a shift is allowed for present as well, so the 0.5 stays. Only units that do not fit
    // the new state are replaced.
    QTest::newRow("present after half keeps half a shift")
        << daily << u"half"_s << v(0.5) << s(u"present"_s) << u"present"_s << v(0.5);
    QTest::newRow("present with no shift units sets one")
        << daily << u"present"_s << none << s(u"present"_s) << u"present"_s << v(1);
    QTest::newRow("present keeps one and a half")
        << daily << u"present"_s << v(1.5) << s(u"present"_s) << u"present"_s << v(1.5);
    // An empty choice leaves both the state and the units as they were.
    QTest::newRow("no state changes nothing")
        << daily << u"half"_s << v(0.5) << std::optional<QString>() << u"half"_s << v(0.5);
    // People of the Plain kind have no shift units to adjust; the state changes and the units stay
    // unset.
    QTest::newRow("a monthly person's shift units stay")
        << plain << u"present"_s << none << s(u"absent"_s) << u"absent"_s << none;
}

void TestAttendance::stateChanges()
{
    QFETCH(int, kind);
    QFETCH(QString, fromState);
    QFETCH(std::optional<double>, fromShifts);
    QFETCH(std::optional<QString>, chosen);
    QFETCH(QString, state);
    QFETCH(std::optional<double>, shifts);
    TovraAttendanceEntry entry{ fromState, fromShifts, u"0"_s, QString() };
    changeState(entry, TovraAttendanceKind(kind), chosen);
    QCOMPARE(entry.state, state);
    QCOMPARE(entry.shifts, shifts);
}

void TestAttendance::shiftChoices_data()
{
    QTest::addColumn<QString>("fromState");
    QTest::addColumn<double>("chosen");
    QTest::addColumn<QString>("state");

    // The other direction of the link: here the units are chosen and the state follows. Zero
    // shifts can only mean absent.
    QTest::newRow("0 makes absent") << u"present"_s << 0.0 << u"absent"_s;
    QTest::newRow("0 while half makes absent") << u"half"_s << 0.0 << u"absent"_s;
    QTest::newRow("0.5 while present keeps present") << u"present"_s << 0.5 << u"present"_s;
    // Half a shift does not lead to the state half by itself. That state is kept if it was set
    // before, and otherwise 0.5 gives present.
    QTest::newRow("0.5 while absent gives present, not half") << u"absent"_s << 0.5 << u"present"_s;
    QTest::newRow("0.5 while half keeps half") << u"half"_s << 0.5 << u"half"_s;
    // The state half goes with 0.5 alone, so larger units move it to present.
    QTest::newRow("1.5 while half gives present") << u"half"_s << 1.5 << u"present"_s;
    QTest::newRow("2 while absent gives present") << u"absent"_s << 2.0 << u"present"_s;
}

void TestAttendance::shiftChoices()
{
    QFETCH(QString, fromState);
    QFETCH(double, chosen);
    QFETCH(QString, state);
    // The entry starts with one shift and no row chooses 1, so the comparison at the end would
    // notice if the choice were not stored.
    TovraAttendanceEntry entry{ fromState, 1.0, u"0"_s, QString() };
    chooseShifts(entry, chosen);
    QCOMPARE(entry.state, state);
    QCOMPARE(entry.shifts, std::optional<double>(chosen));
}

void TestAttendance::saveChecks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("state");
    QTest::addColumn<std::optional<double>>("shifts");
    QTest::addColumn<QString>("meters");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    const auto daily = int(TovraAttendanceKind::Shifts);
    const auto metres = int(TovraAttendanceKind::Metres);
    const auto plain = int(TovraAttendanceKind::Plain);
    const std::optional<double> none;
    const auto v = [](double shifts) { return std::optional<double>(shifts); };
    // The accepted pairs are half with 0.5, absent with 0, and present with 0.5, 1, 1.5 or 2.
    // Every other daily row below is refused with one and the same message.
    QTest::newRow("daily: half with 0.5") << daily << u"half"_s << v(0.5) << u"0"_s << QString();
    QTest::newRow("daily: absent with 0") << daily << u"absent"_s << v(0) << u"0"_s << QString();
    QTest::newRow("daily: present with 0.5") << daily << u"present"_s << v(0.5) << u"0"_s << QString();
    QTest::newRow("daily: present with 1") << daily << u"present"_s << v(1) << u"0"_s << QString();
    QTest::newRow("daily: present with 1.5") << daily << u"present"_s << v(1.5) << u"0"_s << QString();
    QTest::newRow("daily: present with 2") << daily << u"present"_s << v(2) << u"0"_s << QString();
    QTest::newRow("daily: no shift units") << daily << u"present"_s << none << u"0"_s << shiftMessage;
    QTest::newRow("daily: 0.75 is no choice") << daily << u"present"_s << v(0.75) << u"0"_s << shiftMessage;
    QTest::newRow("daily: 2.5 is no choice") << daily << u"present"_s << v(2.5) << u"0"_s << shiftMessage;
    // One shift is a valid choice, but not for the state half. The check looks at the pair, which
    // matters for stored records that never went through the editing functions.
    QTest::newRow("daily: stored half with 1") << daily << u"half"_s << v(1) << u"0"_s << shiftMessage;
    QTest::newRow("daily: absent with 0.5") << daily << u"absent"_s << v(0.5) << u"0"_s << shiftMessage;
    QTest::newRow("daily: present with 0") << daily << u"present"_s << v(0) << u"0"_s << shiftMessage;
    // Metre entries need no shift units. The Arabic decimal separator is accepted along with the
    // digits.
    QTest::newRow("metres: Arabic-Indic digits and separator")
        << metres << u"present"_s << none << u"١٢٫٥"_s << QString();
    // Zero metres is a valid entry, while an empty field is not taken as zero.
    QTest::newRow("metres: zero") << metres << u"present"_s << none << u"0"_s << QString();
    QTest::newRow("metres: Persian digits") << metres << u"present"_s << none << u"۱۲"_s << QString();
    QTest::newRow("metres: -1") << metres << u"present"_s << none << u"-1"_s << metresMessage;
    QTest::newRow("metres: empty") << metres << u"present"_s << none << QString() << metresMessage;
    QTest::newRow("metres: letters") << metres << u"present"_s << none << u"عشرة"_s << metresMessage;
    // 1e3 would be a number to many parsers, but typed metres may not use an exponent.
    QTest::newRow("metres: an exponent") << metres << u"present"_s << none << u"1e3"_s << metresMessage;
    const QString decimals = u"أدخل الأمتار بخانتين عشريتين على الأكثر."_s;
    // The comma may separate thousands or decimals, giving 1250 or 1.25. The entry is refused and
    // the message names both readings, so neither is picked silently.
    QTest::newRow("metres: a comma that reads two ways")
        << metres << u"present"_s << none << u"1,250"_s
        << tovraAmbiguousNumberText(u"1,250"_s, u"1250"_s, u"1.25"_s);
    QTest::newRow("metres: two decimals") << metres << u"present"_s << none << u"12.34"_s << QString();
    QTest::newRow("metres: a third decimal") << metres << u"present"_s << none << u"12.345"_s << decimals;
    QTest::newRow("metres: a third Arabic-Indic decimal")
        << metres << u"present"_s << none << u"١٢٫٣٤٥"_s << decimals;
    // The limit is on the value and not on the digits typed: 12.340 equals 12.34 and passes, while
    // 12.345 would lose something at two decimals.
    QTest::newRow("metres: a third decimal of zero")
        << metres << u"present"_s << none << u"12.340"_s << QString();
    // For the Plain kind neither the absent shift units nor the empty metres matter.
    QTest::newRow("monthly: no check") << plain << u"half"_s << none << QString() << QString();
}

void TestAttendance::saveChecks()
{
    QFETCH(int, kind);
    QFETCH(QString, state);
    QFETCH(std::optional<double>, shifts);
    QFETCH(QString, meters);
    QFETCH(QString, refusal);
    // An accepted entry gives no refusal, which value_or() turns into the empty text the table
    // uses.
    QCOMPARE(
        saveRefusal(TovraAttendanceKind(kind), { state, shifts, meters, u" ملاحظة "_s }).value_or(QString()),
        refusal);
}

void TestAttendance::saveParameters_data()
{
    QTest::addColumn<QString>("wageType");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QByteArray>("parameters");

    QTest::newRow("daily: state and shift units")
        << u"daily"_s << u"tovra_save_attendance"_s
        << QByteArray(
               R"({"p_day":"2025-03-07","p_entity":"e1","p_meters":null,"p_note":" ملاحظة ","p_person":"d1","p_project":null,"p_shifts":1.5,"p_state":"present"})");
    // The entry holds 1.5 shifts and typed metres in this row as well. What does not belong to the
    // kind is sent as null, so leftovers of the editor never reach the server.
    QTest::newRow("monthly: the state, shift units and metres null")
        << u"monthly"_s << u"tovra_save_attendance"_s
        << QByteArray(
               R"({"p_day":"2025-03-07","p_entity":"e1","p_meters":null,"p_note":" ملاحظة ","p_person":"d1","p_project":null,"p_shifts":null,"p_state":"present"})");
    QTest::newRow("subcontractor: the same")
        << u"subcontractor"_s << u"tovra_save_attendance"_s
        << QByteArray(
               R"({"p_day":"2025-03-07","p_entity":"e1","p_meters":null,"p_note":" ملاحظة ","p_person":"d1","p_project":null,"p_shifts":null,"p_state":"present"})");
    // Metre work goes to another procedure, and p_state and p_shifts are left out of the object
    // altogether instead of being null. The typed Arabic digits are sent as the number 12.5.
    QTest::newRow("meter: metres as a number, neither state nor shift units")
        << u"meter"_s << u"tovra_save_meter_work"_s
        << QByteArray(
               R"({"p_day":"2025-03-07","p_entity":"e1","p_meters":12.5,"p_note":" ملاحظة ","p_person":"d1","p_project":null})");
}

void TestAttendance::saveParameters()
{
    QFETCH(QString, wageType);
    QFETCH(QString, procedure);
    QFETCH(QByteArray, parameters);
    // The kind is derived from the wage type in the form the server sends it, so each row also
    // covers that mapping: monthly and subcontractor lead to the same parameters.
    const TovraAttendanceKind editor = kind(QJsonValue(wageType));
    const TovraAttendanceSite site{ u"entity:e1"_s, u"مصنع"_s, std::nullopt, u"e1"_s };
    // One entry with every field filled serves all rows, so the differences in the output come
    // from the kind alone. The spaces around the note have to arrive unchanged.
    const TovraAttendanceEntry entry{ u"present"_s, 1.5, u"١٢٫٥"_s, u" ملاحظة "_s };
    QCOMPARE(saveProcedure(editor), procedure);
    // The namespace has to be spelled out: inside this class the plain name would find the test
    // slot of the same name and not the function.
    QCOMPARE(QJsonDocument(TovraAttendance::saveParameters(editor, u"d1"_s, u"2025-03-07"_s, site, entry))
                 .toJson(QJsonDocument::Compact),
        parameters);
}

void TestAttendance::confirmation_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("a UUID") << QByteArray(R"("0b6c1b0e-8f7a-4c39-9d2e-6a1f3e5b7c90")") << true;
    // Hex digits in either case are accepted, and the id is handed back as it was received,
    // without changing the capitals.
    QTest::newRow("a UUID in capitals") << QByteArray(R"("0B6C1B0E-8F7A-4C39-9D2E-6A1F3E5B7C90")") << true;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("a number") << QByteArray("42") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    // The id has to be the answer itself; it is not searched for inside an object.
    QTest::newRow("an object holding the id")
        << QByteArray(R"({"id":"0b6c1b0e-8f7a-4c39-9d2e-6a1f3e5b7c90"})") << false;
    // Just the hyphenated form counts. The same digits without hyphens, in braces or followed by a
    // line break are no confirmation.
    QTest::newRow("an id without hyphens") << QByteArray(R"("0b6c1b0e8f7a4c399d2e6a1f3e5b7c90")") << false;
    QTest::newRow("an id in braces") << QByteArray(R"("{0b6c1b0e-8f7a-4c39-9d2e-6a1f3e5b7c90}")") << false;
    QTest::newRow("an id and a line break")
        << QByteArray(R"("0b6c1b0e-8f7a-4c39-9d2e-6a1f3e5b7c90\n")") << false;
    QTest::newRow("a letter outside hex") << QByteArray(R"("0b6c1b0e-8f7a-4c39-9d2e-6a1f3e5b7c9g")") << false;
    QTest::newRow("empty text") << QByteArray(R"("")") << false;
}

void TestAttendance::confirmation()
{
    QFETCH(QByteArray, result);
    QFETCH(bool, confirmed);
    const QJsonValue answer = parse(result);
    // The returned id is ignored here, as this call is only about whether it throws. What it
    // returns is compared below, for the accepted rows alone, because the others would throw again
    // there.
    const QString failure = formatFailure([&] { confirmedId(answer); });
    QCOMPARE(failure, confirmed ? QString() : u"Missing attendance confirmation"_s);
    if (confirmed)
        QCOMPARE(confirmedId(answer), answer.toString());
}

QTEST_GUILESS_MAIN(TestAttendance)
#include "test_attendance.moc"
