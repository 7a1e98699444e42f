// The attendance procedures' server rules: site scope, assignment, the date window, the daily
// shift limit across sites, and one record per person, day and site.

#include "server_fixture.h"

#include <QDate>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

using namespace ServerFixture;

// Each test posts to the attendance procedures with an account's token and checks the status and
// body that come back. The people made in initTestCase are shared by all tests, so their records
// add up: rules() uses days -32 to 2, oneRecordPerPersonDayAndSite() day -10 and metreWork()
// today. A new test on the same person needs a free day. The zone test goes round the REST layer
// and sets up the request's claims and role itself, inside a transaction it rolls back.
class TestAttendanceRules : public QObject
{
    Q_OBJECT

private:
    // Two assignments let one person be recorded at two sites on one day, which the rows about the
    // daily limit need.
    QString _daily; // a daily worker at the first factory, also assigned to the first project
    QString _meter; // a metre worker at the first factory
    QString _outsider; // a daily worker at the warehouse only

    // Saves one day's record as the given account. The day counts from the company's today, not
    // the machine's, and the reply is returned unchecked so that a refusal can be examined too.
    Reply save(const QString &account, const QString &person, int dayOffset, const QString &project,
        const QString &entity, const QString &state, double shifts)
    {
        // An empty site is sent as JSON null, since an empty string is no uuid. The note has a
        // space at each end, and oneRecordPerPersonDayAndSite() expects it back exactly so: change
        // both together.
        const QJsonObject args{ { u"p_person"_s, person },
            { u"p_day"_s, TovraTestAccounts::companyToday().addDays(dayOffset).toString(Qt::ISODate) },
            { u"p_project"_s, project.isEmpty() ? QJsonValue() : QJsonValue(project) },
            { u"p_entity"_s, entity.isEmpty() ? QJsonValue() : QJsonValue(entity) }, { u"p_state"_s, state },
            { u"p_shifts"_s, shifts }, { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, u" ملاحظة "_s } };
        return call("POST", u"/rest/v1/rpc/tovra_save_attendance"_s, keyHeaders(token(account)), json(args));
    }

private slots:
    void initTestCase()
    {
        requireBackend();
        _daily = createPerson(u"daily"_s, factoryOne);
        _meter = createPerson(u"meter"_s, factoryOne);
        _outsider = createPerson(u"daily"_s, warehouse);
        // The second assignment is written straight to the table. Without it the project rows of
        // rules() would be refused as not assigned before the shift limit could matter.
        sql(u"insert into public.tovra_project_staff (project_id, person_id) values (cast(? as uuid), cast(? as uuid))"_s,
            { projectOne, _daily });
    }

    // The rows run in the order written, and those for day -5 build on each other: the factory
    // gets 1.0, then 1.5 in its place, and the project rows are judged against that 1.5. Moving or
    // removing one changes what the later ones meet.
    void rules_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("person"); // "daily", "outsider"
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<QString>("site"); // "factory", "factoryTwo", "project", "projectThree"
        QTest::addColumn<QString>("state");
        QTest::addColumn<double>("shifts");
        // A piece of the expected message is enough, as rules() looks for it inside the reply's
        // text.
        QTest::addColumn<QString>("refusal"); // empty: saved

        QTest::newRow("supervisor of the factory saves")
            << u"factory"_s << u"daily"_s << -5 << u"factory"_s << u"present"_s << 1.0 << QString();
        // The person is not assigned to this factory either, so the expected text also fixes the
        // order of the checks: scope comes before assignment.
        QTest::newRow("factory outside the scope") << u"factory"_s << u"daily"_s << -5 << u"factoryTwo"_s
                                                   << u"present"_s << 1.0 << u"access denied"_s;
        QTest::newRow("person not assigned to the site")
            << u"factory"_s << u"outsider"_s << -5 << u"factory"_s << u"present"_s << 1.0
            << u"not assigned"_s;
        QTest::newRow("project outside the scope") << u"projects"_s << u"daily"_s << -5 << u"projectThree"_s
                                                   << u"present"_s << 1.0 << u"access denied"_s;
        QTest::newRow("disabled account") << u"disabled"_s << u"daily"_s << -5 << u"factory"_s << u"present"_s
                                          << 1.0 << u"account disabled"_s;
        QTest::newRow("viewer has no site")
            << u"viewer"_s << u"daily"_s << -5 << u"factory"_s << u"present"_s << 1.0 << u"access denied"_s;
        // The date rows use the owner, whose scope covers the factory, so only the date can refuse
        // them. The window takes in both its ends: -31 and 1 are saved, -32 and 2 are not.
        QTest::newRow("32 days ago is outside")
            << u"owner"_s << u"daily"_s << -32 << u"factory"_s << u"present"_s << 1.0 << u"date outside"_s;
        QTest::newRow("31 days ago is inside")
            << u"owner"_s << u"daily"_s << -31 << u"factory"_s << u"present"_s << 1.0 << QString();
        QTest::newRow("tomorrow is inside")
            << u"owner"_s << u"daily"_s << 1 << u"factory"_s << u"present"_s << 1.0 << QString();
        QTest::newRow("the day after tomorrow is outside")
            << u"owner"_s << u"daily"_s << 2 << u"factory"_s << u"present"_s << 1.0 << u"date outside"_s;
        // No other row uses day -6, so the daily limit cannot be what refuses this one. The last
        // row shows the pair that is accepted, half with 0.5.
        QTest::newRow("half with a whole shift is refused")
            << u"owner"_s << u"daily"_s << -6 << u"factory"_s << u"half"_s << 1.0 << u"invalid shift units"_s;
        // 1.5 at the factory on day -5 (first row saved 1.0; this replaces it) then 1.0 at the project: 2.5
        // > 2.
        QTest::newRow("a save replaces the site's record")
            << u"owner"_s << u"daily"_s << -5 << u"factory"_s << u"present"_s << 1.5 << QString();
        QTest::newRow("shifts across all sites over 2")
            << u"projects"_s << u"daily"_s << -5 << u"project"_s << u"present"_s << 1.0 << u"daily limit"_s;
        // 1.5 at the factory and 0.5 here make exactly 2, which is still allowed.
        QTest::newRow("shifts across all sites up to 2")
            << u"projects"_s << u"daily"_s << -5 << u"project"_s << u"half"_s << 0.5 << QString();
    }
    void rules()
    {
        QFETCH(QString, account);
        QFETCH(QString, person);
        QFETCH(int, dayOffset);
        QFETCH(QString, site);
        QFETCH(QString, state);
        QFETCH(double, shifts);
        QFETCH(QString, refusal);
        // A site name is found in one of the two tables at most. For "project" the first gives
        // projectOne and the second an empty string, which save() sends as null, so the procedure
        // gets one site and not two.
        const QHash<QString, QString> projects{ { u"project"_s, projectOne },
            { u"projectThree"_s, projectThree } };
        const QHash<QString, QString> entities{ { u"factory"_s, factoryOne },
            { u"factoryTwo"_s, factoryTwo } };
        const Reply reply = save(account, person == u"daily"_s ? _daily : _outsider, dayOffset,
            projects.value(site), entities.value(site), state, shifts);
        if (refusal.isEmpty()) {
            QVERIFY2(reply.status == 200, reply.body.constData());
            // A successful save answers with the record's id as a JSON string. Text that is no
            // uuid parses to a null QUuid and fails here.
            QVERIFY(!QUuid::fromString(reply.json().toString()).isNull());
        } else {
            // The status may be either of the two, so the message is what tells one broken rule
            // from another.
            QVERIFY2(reply.status == 400 || reply.status == 403, reply.body.constData());
            QVERIFY2(reply.json()[u"message"_s].toString().contains(refusal), reply.body.constData());
        }
    }

    void oneRecordPerPersonDayAndSite()
    {
        const Reply first = save(u"owner"_s, _daily, -10, {}, factoryOne, u"present"_s, 1.0);
        const Reply second = save(u"owner"_s, _daily, -10, {}, factoryOne, u"absent"_s, 0.0);
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        // The same id twice means that the second save changed the first record and did not add
        // another beside it.
        QCOMPARE(second.json().toString(), first.json().toString());
        const QJsonObject args{ { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne },
            { u"p_day"_s, TovraTestAccounts::companyToday().addDays(-10).toString(Qt::ISODate) } };
        const Reply list = call(
            "POST", u"/rest/v1/rpc/tovra_attendance_list"_s, keyHeaders(token(u"factory"_s)), json(args));
        QCOMPARE(list.status, 200);
        // The list covers the whole factory for that day, so the rows of other people are passed
        // over.
        int mine = 0;
        for (const QJsonValue &row : list.json().toArray())
            if (row[u"person_id"_s].toString() == _daily) {
                ++mine;
                QCOMPARE(row[u"state"_s].toString(), u"absent"_s);
                // The note comes back with its outer spaces, so it is stored untrimmed.
                QCOMPARE(row[u"note"_s].toString(), u" ملاحظة "_s);
            }
        QCOMPARE(mine, 1);
    }

    // The window counts in the company's days, not in the database's UTC ones. Kiritimati
    // (UTC+14) is always one or two days ahead of Pago Pago (UTC-11): its tomorrow is inside the
    // window where it is the company's zone and outside it where Pago Pago is. Each save runs in
    // a transaction of its own, rolled back, as the owner's request, so no other test sees the
    // zone change.
    void windowFollowsTheCompanyZone_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<bool>("inside");
        QTest::newRow("the company works in Kiritimati") << u"Pacific/Kiritimati"_s << true;
        QTest::newRow("the company works in Pago Pago") << u"Pacific/Pago_Pago"_s << false;
    }
    void windowFollowsTheCompanyZone()
    {
        QFETCH(QString, zone);
        QFETCH(bool, inside);
        QSqlDatabase db = TovraTestAccounts::database(u"tovra-zone-test"_s);
        QVERIFY(db.transaction());
        // A failed QVERIFY returns from the function at once, and the guard still rolls back then.
        // The query is declared after the guard and so is destroyed before the rollback runs.
        const auto rollback = qScopeGuard([&db] { db.rollback(); });
        QSqlQuery query(db);
        // This comes before the role switch below, so it runs with the connection's own rights and
        // not with those of a signed-in user.
        query.prepare(u"update public.tovra_company_settings set time_zone = ?"_s);
        query.addBindValue(zone);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        // The claims are the middle of the token's three parts, in the URL form of Base64.
        const QByteArray payload = token(u"owner"_s).toLatin1().split('.').value(1);
        // The last argument, true, keeps the setting to this transaction, as "set local" does for
        // the role, so the rollback ends both.
        query.prepare(u"select set_config('request.jwt.claims', ?, true)"_s);
        query.addBindValue(QString::fromUtf8(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding)));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        QVERIFY(query.exec(u"set local role authenticated"_s));
        // The day is Kiritimati's tomorrow in both rows. At 12:00 UTC on the 10th it is the 11th
        // in Kiritimati and the 10th in Pago Pago. The day saved is then the 12th: one day ahead
        // for the first, two for the second.
        query.prepare(
            u"select public.tovra_save_attendance(cast(? as uuid), "
            u"(now() at time zone 'Pacific/Kiritimati')::date + 1, null, cast(? as uuid), 'present', 1, null, '')"_s);
        query.addBindValue(_daily);
        query.addBindValue(factoryOne);
        const bool saved = query.exec();
        // After an error PostgreSQL takes no more statements in the transaction, so from here on
        // only the error text is read.
        QVERIFY2(saved == inside, qPrintable(query.lastError().text()));
        if (!inside)
            QVERIFY2(query.lastError().databaseText().contains(u"date outside"_s),
                qPrintable(query.lastError().text()));
    }

    // A zone the time zone database does not know is refused.
    void unknownZoneIsRefused()
    {
        QSqlQuery query(TovraTestAccounts::database());
        QVERIFY(!query.exec(u"update public.tovra_company_settings set time_zone = 'Cairo/Nowhere'"_s));
        // Reading the zone back shows that the refused update left the stored one in place.
        QCOMPARE(sql(u"select time_zone from public.tovra_company_settings"_s).toString(), u"Africa/Cairo"_s);
    }

    // One good save is followed by two refused ones for the same person and day, and the list at
    // the end must still show the first figure.
    void metreWork()
    {
        const QString day = TovraTestAccounts::companyToday().toString(Qt::ISODate);
        const QJsonObject args{ { u"p_person"_s, _meter }, { u"p_day"_s, day },
            { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne }, { u"p_meters"_s, 12.5 },
            { u"p_note"_s, QString() } };
        const Reply saved = call(
            "POST", u"/rest/v1/rpc/tovra_save_meter_work"_s, keyHeaders(token(u"factory"_s)), json(args));
        QVERIFY2(saved.status == 200, saved.body.constData());
        // The copy differs from the accepted request in its metres alone, so nothing else can be
        // the cause of the refusal.
        QJsonObject negative = args;
        negative.insert(u"p_meters"_s, -1);
        QCOMPARE(call("POST", u"/rest/v1/rpc/tovra_save_meter_work"_s, keyHeaders(token(u"factory"_s)),
                     json(negative))
                     .status,
            400);
        // A third decimal is refused, not rounded into the stored 12.35.
        QJsonObject fine = args;
        fine.insert(u"p_meters"_s, 12.345);
        const Reply refused = call(
            "POST", u"/rest/v1/rpc/tovra_save_meter_work"_s, keyHeaders(token(u"factory"_s)), json(fine));
        QCOMPARE(refused.status, 400);
        // A negative length answers 400 as well, so the text is checked to know that the decimals
        // were the reason.
        QVERIFY2(refused.body.contains("at most two decimals"), refused.body.constData());
        const Reply staff
            = call("POST", u"/rest/v1/rpc/tovra_attendance_staff"_s, keyHeaders(token(u"factory"_s)),
                json({ { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne } }));
        QCOMPARE(staff.status, 200);
        bool listed = false;
        // Once a matching row is found the flag stays true, whatever rows follow.
        for (const QJsonValue &row : staff.json().toArray())
            listed = listed
                || (row[u"person_id"_s].toString() == _meter && row[u"wage_type"_s].toString() == u"meter"_s);
        QVERIFY(listed);
        const Reply work = call("POST", u"/rest/v1/rpc/tovra_meter_work_list"_s,
            keyHeaders(token(u"factory"_s)),
            json({ { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne }, { u"p_day"_s, day } }));
        // 12.5 is still there after the saves of -1 and 12.345.
        QVERIFY2(work.body.contains("12.5"), work.body.constData());
    }
};

// The guiless main starts a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestAttendanceRules)
#include "test_attendance_rules.moc"
