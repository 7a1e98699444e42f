// What the server enforces is what tovra_rules declares: each bound probed at its edge through
// the procedures and tables the program writes with, so a rule changed in one place and not the
// other fails here (the client's copies are compared with the declaration in
// backend.test_rule_copies).

#include "server_fixture.h"

#include <QDate>

using namespace ServerFixture;

namespace {

const QString ownerId = u"a0000000-0000-4000-8000-000000000001"_s;

// Returns the reply unchecked, so a caller can expect a refusal as readily as a success.
Reply rpc(const QString &account, const QString &procedure, const QJsonObject &arguments)
{
    return call("POST", u"/rest/v1/rpc/"_s + procedure, keyHeaders(token(account)), json(arguments));
}

// Stone and finish stay fixed and only the three numbers vary, so a refused line points to a bound
// and not to its material.
QJsonObject size(double length, double width, qint64 quantity)
{
    return { { u"stone"_s, u"رخام"_s }, { u"finish"_s, u"لامع"_s }, { u"length_cm"_s, length },
        { u"width_cm"_s, width }, { u"qty"_s, quantity } };
}

// Inserts straight into the table as the owner, with a new id on each call so that repeated probes
// can't collide on it. The caller reads 201 as stored and 400 as refused.
int orderStatus(const QString &project, const QJsonArray &lines)
{
    return call("POST", u"/rest/v1/tovra_manufacturing_orders"_s, keyHeaders(token(u"owner"_s)),
        json({ { u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) }, { u"created_by"_s, ownerId },
            { u"project_id"_s, project }, { u"priority"_s, u"normal"_s }, { u"lines"_s, lines } }))
        .status;
}

// A missing or non-array value gives an empty list, and an entry that isn't a string becomes an
// empty one.
QStringList texts(const QJsonValue &list)
{
    QStringList result;
    for (const QJsonValue &value : list.toArray())
        result.append(value.toString());
    return result;
}

} // namespace

// The declaration and the daily person are set up once and then only read, so each test can also
// be run alone.
class TestDeclaredRules : public QObject
{
    Q_OBJECT

private:
    // A key missing here reads as 0 or as an empty list, without an error.
    QJsonObject _rules;
    QString _daily; // a daily person of factory one

    // Project and meters go as JSON null. Every call is for the same person, so the tests also
    // count on a second save for a day being accepted.
    int save(const QDate &day, const QString &state, double shifts, const QString &note = {})
    {
        return rpc(u"accounts"_s, u"tovra_save_attendance"_s,
            { { u"p_person"_s, _daily }, { u"p_day"_s, day.toString(Qt::ISODate) },
                { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne }, { u"p_state"_s, state },
                { u"p_shifts"_s, shifts }, { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, note } })
            .status;
    }

private slots:
    void initTestCase()
    {
        requireBackend();
        _rules = rpc(u"accounts"_s, u"tovra_rules"_s, {}).json().toObject();
        // Stops the run early: with no declaration, every bound below would read as 0.
        QVERIFY(!_rules.isEmpty());
        _daily = createPerson(u"daily"_s, factoryOne);
    }

    // Each bound is tried on both sides: with 7 days back declared, today minus 7 must be saved
    // and today minus 8 refused.
    void dayWindowAndNote()
    {
        const QDate today = TovraTestAccounts::companyToday();
        const int back = _rules[u"attendance_days_back"_s].toInt();
        const int ahead = _rules[u"attendance_days_ahead"_s].toInt();
        const int note = _rules[u"note_max_length"_s].toInt();
        QCOMPARE(save(today.addDays(-back), u"present"_s, 1), 200);
        QCOMPARE(save(today.addDays(-back - 1), u"present"_s, 1), 400);
        QCOMPARE(save(today.addDays(ahead), u"present"_s, 1), 200);
        QCOMPARE(save(today.addDays(ahead + 1), u"present"_s, 1), 400);
        // The letter takes two bytes in UTF-8, so a limit counted in bytes instead of characters
        // would refuse this note.
        QCOMPARE(save(today, u"present"_s, 1, QString(note, u'ن')), 200);
        QCOMPARE(save(today, u"present"_s, 1, QString(note + 1, u'ن')), 400);
    }

    void shiftUnitsPerState()
    {
        // Two days back has to lie inside the declared window, or even the allowed units would be
        // refused.
        const QDate day = TovraTestAccounts::companyToday().addDays(-2);
        const QJsonObject declared = _rules[u"shift_units"_s].toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical order. A state added to the
        // declaration fails here until it is listed.
        QCOMPARE(declared.keys(), (QStringList{ u"absent"_s, u"half"_s, u"present"_s }));
        for (const QString &state : declared.keys()) {
            QList<double> allowed;
            for (const QJsonValue &units : declared[state].toArray())
                allowed.append(units.toDouble());
            // Halves are exact in binary, so contains() can compare the doubles directly. If a
            // state declares only 0.5, that value expects 200 and the other five 400.
            for (const double shifts : { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5 }) {
                QVERIFY2(save(day, state, shifts) == (allowed.contains(shifts) ? 200 : 400),
                    qPrintable(u"%1 %2"_s.arg(state).arg(shifts)));
            }
        }
    }

    void orderBounds()
    {
        const int sizes = _rules[u"order_sizes_max"_s].toInt();
        const double sideMin = _rules[u"order_side_cm_min"_s].toDouble();
        const double sideMax = _rules[u"order_side_cm_max"_s].toDouble();
        const qint64 quantityMax = _rules[u"order_quantity_max"_s].toInteger();
        // Pins the minimum to 1, which makes the empty order below the first value under it.
        QCOMPARE(_rules[u"order_sizes_min"_s].toInt(), 1);
        // The lines are identical, so only their count can decide the answer.
        const auto repeated = [](int count) {
            QJsonArray lines;
            for (int i = 0; i < count; ++i)
                lines.append(size(100, 50, 1));
            return lines;
        };
        QCOMPARE(orderStatus(projectOne, repeated(sizes)), 201);
        QCOMPARE(orderStatus(projectOne, repeated(sizes + 1)), 400);
        QCOMPARE(orderStatus(projectOne, repeated(0)), 400);
        // One order holds three accepted edges at once; the refusals below break one bound each,
        // so a failure names its rule.
        QCOMPARE(orderStatus(projectOne, { size(sideMin, sideMax, quantityMax) }), 201);
        QCOMPARE(orderStatus(projectOne, { size(sideMin - 0.01, 50, 1) }), 400);
        QCOMPARE(orderStatus(projectOne, { size(100, sideMax + 0.1, 1) }), 400);
        QCOMPARE(orderStatus(projectOne, { size(100, 50, quantityMax + 1) }), 400);
    }

    void closedProjectStatuses()
    {
        const QStringList closed = texts(_rules[u"closed_project_statuses"_s]);
        for (const QString &status : { u"active"_s, u"on_hold"_s, u"completed"_s, u"cancelled"_s }) {
            // Each status gets a new project written directly to the database, and the order
            // itself is valid, leaving the status as the only reason to refuse it.
            const QString project = sql(u"insert into public.tovra_projects (name, status) values "
                                        u"('مشروع القاعدة', ?) returning id::text"_s,
                { status })
                                        .toString();
            QVERIFY2(orderStatus(project, { size(100, 50, 1) }) == (closed.contains(status) ? 400 : 201),
                qPrintable(status));
        }
    }

    // Every declared role is given by the access editor and only those; an invitation carries
    // only its declared roles.
    void roles()
    {
        const QStringList assignable = texts(_rules[u"assignable_roles"_s]);
        const QStringList invitation = texts(_rules[u"invitation_roles"_s]);
        const QString account
            = createUser(uniqueEmail(u"rule-roles"_s), u"Granite-Slab-2025"_s, { u"viewer"_s });
        link(account, createPerson(u"monthly"_s), true);
        // The two added roles serve as refusals unless the declaration lists them, as the expected
        // answer is taken from it each time.
        for (const QString &role : assignable + QStringList{ u"owner"_s, u"supervisor"_s }) {
            const Reply reply
                = call("POST", u"/functions/v1/tovra-manage-user"_s, keyHeaders(token(u"owner"_s)),
                    json({ { u"action"_s, u"set_access"_s }, { u"userId"_s, account }, { u"role"_s, role },
                        { u"projectIds"_s, QJsonArray{ projectOne } },
                        { u"factoryIds"_s, QJsonArray{ factoryOne } } }));
            // Only success or refusal is compared, not the refusal's status; the role and body are
            // printed on failure.
            QVERIFY2((reply.status == 200) == assignable.contains(role),
                qPrintable(role + u' ' + QString::fromUtf8(reply.body)));
        }
        // Assignable roles that invitations don't declare are the refused cases here. Each call
        // asks for another address, so an earlier invitation can't cause the refusal.
        for (const QString &role : assignable + QStringList{ u"owner"_s }) {
            const Reply reply
                = call("POST", u"/functions/v1/tovra-invite-user"_s, keyHeaders(token(u"owner"_s)),
                    json({ { u"email"_s, uniqueEmail(u"rule-invite"_s) }, { u"role"_s, role } }));
            QVERIFY2((reply.status == 200) == invitation.contains(role),
                qPrintable(role + u' ' + QString::fromUtf8(reply.body)));
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDeclaredRules)
#include "test_declared_rules.moc"
