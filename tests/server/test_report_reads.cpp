// The reads behind the printed month sheet and the dashboard's charts: who may read which site,
// and that what they give is what the tables hold.

#include "server_fixture.h"

#include <QDate>

using namespace ServerFixture;

// Builds a small project with four people once, straight through SQL, then reads it back over REST
// under different accounts' tokens. The month read is checked against fixed numbers known from
// that set-up, while the dashboard figures are checked against sums taken from the tables at that
// moment, so other rows in the database don't disturb them. The member ids are filled in
// initTestCase, used by the tests in between and deleted in cleanupTestCase. The refusal tests
// look at statuses, since a refused call has no figures to compare.
class TestReportReads : public QObject
{
    Q_OBJECT

private:
    QString _project; // a project of the test's own, outside every supervisor's scope
    QString _left; // on its staff, left before this month, with no record this month
    QString _leftWithRecord; // left on this month's second day, with a record on its first
    // Has two attendance records inside the month and one just outside each end.
    QString _daily;
    // Has metre work but no attendance, and is still expected on the month's staff list.
    QString _meter;
    // Held as the first day of the current month; every fixture date is an offset from it.
    QDate _month;

    // An empty project or entity is sent as JSON null rather than left out, so all three arguments
    // are in each call. Callers name one site by filling one of the two and leaving the other
    // empty.
    Reply month(const QString &account, const QString &project, const QString &entity, const QDate &day)
    {
        const QJsonObject args{ { u"p_project"_s, project.isEmpty() ? QJsonValue() : QJsonValue(project) },
            { u"p_entity"_s, entity.isEmpty() ? QJsonValue() : QJsonValue(entity) },
            { u"p_month"_s, day.toString(Qt::ISODate) } };
        return call("POST", u"/rest/v1/rpc/tovra_attendance_month"_s, keyHeaders(token(account)), json(args));
    }

    // With days left Undefined the argument is omitted altogether, so the server's own default
    // applies; a null would instead be passed on as a value.
    Reply figures(const QString &account, const QJsonValue &days = QJsonValue::Undefined)
    {
        QJsonObject args;
        if (!days.isUndefined())
            args.insert(u"p_days"_s, days);
        return call(
            "POST", u"/rest/v1/rpc/tovra_dashboard_figures"_s, keyHeaders(token(account)), json(args));
    }

    // The shift units are a QVariant so that an empty one can store SQL null, which a plain number
    // could not express. The record goes to the test's own project, so that must exist first.
    void record(const QString &person, const QDate &day, const QString &state, const QVariant &shifts)
    {
        sql(u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units) "
            u"values (cast(? as uuid), ?, cast(? as uuid), ?, ?)"_s,
            { person, day, _project, state, shifts });
    }

private slots:
    void initTestCase()
    {
        requireBackend();
        // The month comes from the company's date, the same source figuresPerAccount compares the
        // server's today with, not from the clock of the machine running the test.
        _month = TovraTestAccounts::companyToday();
        _month = QDate(_month.year(), _month.month(), 1);
        _project = sql(
            u"insert into public.tovra_projects (name, address) values ('مشروع الكشوف', '') returning id::text"_s)
                       .toString();
        _daily = createPerson(u"daily"_s);
        _meter = createPerson(u"meter"_s);
        _left = createPerson(u"monthly"_s);
        _leftWithRecord = createPerson(u"monthly"_s);
        for (const QString &person : { _daily, _meter, _left, _leftWithRecord })
            sql(u"insert into public.tovra_project_staff (project_id, person_id) values (cast(? as uuid), cast(? as uuid))"_s,
                { _project, person });
        // Three days before the first: for a month starting on 1 May this is 28 April, so the
        // person is gone before the month begins.
        sql(u"update public.tovra_people set left_on = ? where id = cast(? as uuid)"_s,
            { _month.addDays(-3), _left });
        sql(u"update public.tovra_people set left_on = ? where id = cast(? as uuid)"_s,
            { _month.addDays(1), _leftWithRecord });
        // These two records give 1.5 + 0.5 = 2.0 shift units, the total monthHoldsTheMonthOnly
        // expects. Changing either value means changing that total.
        record(_daily, _month, u"present"_s, 1.5);
        record(_daily, _month.addDays(1), u"half"_s, 0.5);
        // No shift units are stored here: the row counts towards the three attendance rows but
        // adds nothing to their sum.
        record(_leftWithRecord, _month, u"present"_s, QVariant());
        // A day of the month before and one of the month after are not part of it.
        record(_daily, _month.addDays(-1), u"present"_s, 1);
        record(_daily, _month.addMonths(1), u"present"_s, 1);
        sql(u"insert into public.tovra_meter_work (person_id, day, project_id, completed_meters) "
            u"values (cast(? as uuid), ?, cast(? as uuid), 12.25), (cast(? as uuid), ?, cast(? as uuid), 0.75)"_s,
            { _meter, _month, _project, _meter, _month.addDays(2), _project });
    }

    void monthAccess_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("site"); // "own project", "project one", "factory one", "factory two"
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner, any project") << u"owner"_s << u"own project"_s << true;
        QTest::newRow("accounts manager, any factory") << u"accounts"_s << u"factory two"_s << true;
        QTest::newRow("project supervisor, its project") << u"projects"_s << u"project one"_s << true;
        QTest::newRow("project supervisor, another project") << u"projects"_s << u"own project"_s << false;
        QTest::newRow("factory supervisor, its factory") << u"factory"_s << u"factory one"_s << true;
        QTest::newRow("factory supervisor, another factory") << u"factory"_s << u"factory two"_s << false;
        QTest::newRow("viewer") << u"viewer"_s << u"project one"_s << false;
        QTest::newRow("worker") << u"worker"_s << u"factory one"_s << false;
        QTest::newRow("disabled account") << u"disabled"_s << u"factory one"_s << false;
    }

    void monthAccess()
    {
        QFETCH(QString, account);
        QFETCH(QString, site);
        QFETCH(bool, allowed);
        // Exactly one of project and entity gets an id for each site name in the table; the other
        // stays empty and is sent as null.
        const QString project = site == u"own project"_s ? _project
            : site == u"project one"_s                   ? projectOne
                                                         : QString();
        const QString entity = site == u"factory one"_s ? factoryOne
            : site == u"factory two"_s                  ? factoryTwo
                                                        : QString();
        const Reply reply = month(account, project, entity, _month);
        if (allowed) {
            QCOMPARE(reply.status, 200);
            QVERIFY(reply.json().toObject().value(u"staff"_s).isArray());
        } else {
            // 42501 is PostgreSQL's insufficient_privilege. Checking it along with the status
            // tells a refusal by the database from a 403 with another cause.
            QCOMPARE(reply.status, 403);
            QCOMPARE(reply.code(), u"42501"_s);
        }
    }

    void monthHoldsTheMonthOnly()
    {
        // Any day of the month names it.
        const Reply reply = month(u"owner"_s, _project, QString(), _month.addDays(9));
        QCOMPARE(reply.status, 200);
        const QJsonObject answer = reply.json().toObject();
        QStringList staff;
        for (const QJsonValue &row : answer.value(u"staff"_s).toArray())
            staff.append(row.toObject().value(u"person_id"_s).toString());
        // Both lists are sorted, so the comparison doesn't depend on the order the staff come in.
        // The one missing from the expected list is the person who left before the month without a
        // record in it.
        staff.sort();
        QStringList expected{ _daily, _meter, _leftWithRecord };
        expected.sort();
        QCOMPARE(staff, expected);

        const QJsonArray attendance = answer.value(u"attendance"_s).toArray();
        // Two rows of the daily worker and one of the person who left on the second day; the
        // records on either side of the month would make it five.
        QCOMPARE(attendance.size(), 3);
        for (const QJsonValue &row : attendance) {
            const QDate day = QDate::fromString(row.toObject().value(u"day"_s).toString(), Qt::ISODate);
            QVERIFY2(
                day.year() == _month.year() && day.month() == _month.month(), qPrintable(day.toString()));
        }
        double shifts = 0;
        for (const QJsonValue &row : attendance)
            shifts += row.toObject().value(u"shift_units"_s).toDouble();
        QCOMPARE(shifts, 2.0);
        const QJsonArray metres = answer.value(u"meter_work"_s).toArray();
        QCOMPARE(metres.size(), 2);
        // Compared by position: the row of the first day has to come before that of the third.
        QCOMPARE(metres.at(0).toObject().value(u"completed_meters"_s).toDouble(), 12.25);
        QCOMPARE(metres.at(1).toObject().value(u"completed_meters"_s).toDouble(), 0.75);
    }

    void figuresPerAccount_data()
    {
        QTest::addColumn<QString>("account");
        // The text is pasted into the queries on both tovra_meter_work and tovra_attendance, so it
        // may name only columns the two tables share.
        QTest::addColumn<QString>("where"); // which day records the account's figures hold
        QTest::newRow("owner: every site") << u"owner"_s << u"true"_s;
        QTest::newRow("accounts manager: every site") << u"accounts"_s << u"true"_s;
        QTest::newRow("factory supervisor: factory one")
            << u"factory"_s << u"entity_id = 'e0000000-0000-4000-8000-000000000001'"_s;
        QTest::newRow("project supervisor: its two projects")
            << u"projects"_s
            << u"project_id in ('b0000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-000000000002')"_s;
        // Unlike the month read, which refuses the viewer with 403, the figures answer 200 and
        // must add up to zero.
        QTest::newRow("viewer: none") << u"viewer"_s << u"false"_s;
        QTest::newRow("no role: none") << u"norole"_s << u"false"_s;
    }

    void figuresPerAccount()
    {
        QFETCH(QString, account);
        QFETCH(QString, where);
        const Reply reply = figures(account);
        QCOMPARE(reply.status, 200);
        const QJsonObject answer = reply.json().toObject();
        const QString today = answer.value(u"today"_s).toString();
        QCOMPARE(QDate::fromString(today, Qt::ISODate), TovraTestAccounts::companyToday());
        // Without p_days the range is 31 days with both ends counted: for 31 March it starts on 1
        // March.
        QCOMPARE(answer.value(u"first_day"_s).toString(),
            TovraTestAccounts::companyToday().addDays(-30).toString(Qt::ISODate));

        double metres = 0;
        for (const QJsonValue &row : answer.value(u"metres"_s).toArray())
            metres += row.toObject().value(u"metres"_s).toDouble();
        // The window is built from the day the server answered with, so both sides cover the same
        // dates. Early in the month the fixture's third-day metres may lie after today, and are
        // then left out here too. The coalesce turns the null sum of no rows into 0.
        const double stored
            = sql(u"select coalesce(sum(completed_meters), 0)::float8 from public.tovra_meter_work "
                  u"where day between cast(? as date) - 30 and cast(? as date) and "_s
                    + where,
                { today, today })
                  .toDouble();
        QCOMPARE(metres, stored);

        // Attendance is compared for today alone, not for the 31 days. The three states are added
        // together because the count below takes every record whatever its state.
        int present = 0;
        for (const QJsonValue &row : answer.value(u"attendance"_s).toArray())
            present += row.toObject().value(u"present"_s).toInt() + row.toObject().value(u"half"_s).toInt()
                + row.toObject().value(u"absent"_s).toInt();
        const int recorded = sql(
            u"select count(*)::int from public.tovra_attendance where day = cast(? as date) and "_s + where,
            { today })
                                 .toInt();
        QCOMPARE(present, recorded);
    }

    void figuresRefused_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QJsonValue>("days");
        QTest::addColumn<int>("status");
        // Undefined leaves p_days out, so the refusal can come only from the account and not from
        // the number of days.
        QTest::newRow("disabled account") << u"disabled"_s << QJsonValue(QJsonValue::Undefined) << 403;
        QTest::newRow("no days") << u"owner"_s << QJsonValue(0) << 400;
        // One day more than the longest calendar quarter, July to September with 31 + 31 + 30 =
        // 92.
        QTest::newRow("more than a quarter") << u"owner"_s << QJsonValue(93) << 400;
    }

    void figuresRefused()
    {
        QFETCH(QString, account);
        QFETCH(QJsonValue, days);
        QFETCH(int, status);
        QCOMPARE(figures(account, days).status, status);
    }

    void cleanupTestCase()
    {
        sql(u"delete from public.tovra_projects where id = cast(? as uuid)"_s, { _project });
        // One placeholder for each person made in initTestCase; another person added there needs a
        // placeholder and a value here as well.
        sql(u"delete from public.tovra_people where id in (cast(? as uuid), cast(? as uuid), cast(? as uuid), cast(? as uuid))"_s,
            { _daily, _meter, _left, _leftWithRecord });
    }
};

QTEST_GUILESS_MAIN(TestReportReads)
#include "test_report_reads.moc"
