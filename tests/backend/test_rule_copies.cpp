#include "tovra_account_statement.h"
#include "tovra_attendance.h"
#include "tovra_directory.h"
#include "tovra_order_goods.h"
#include "tovra_records.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "tovra_user_management_rules.h"
#include "tovra_validation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// The rules the client keeps a copy of to answer at once, each compared with the server's own
// through the backend client, so the two cannot drift apart.
class TestRuleCopies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
        _client = std::make_unique<TovraTestClient>(TovraTestBackend::url());
        _client->signIn(u"accounts"_s);
        _rules = awaitTask(_client->backend->rpc(u"tovra_rules"_s)).toObject();
        QVERIFY(!_rules.isEmpty());
    }

    // The bounds and value sets the client checks before sending: each as the server declares it.
    void declaredBounds()
    {
        const auto texts = [this](const char *rule) {
            QStringList list;
            for (const QJsonValue &value : _rules.value(QLatin1StringView(rule)).toArray())
                list.append(value.toString());
            return list;
        };
        QCOMPARE(_rules.value(u"attendance_days_back"_s).toInt(), TovraAttendance::daysBack);
        QCOMPARE(_rules.value(u"attendance_days_ahead"_s).toInt(), TovraAttendance::daysAhead);
        QCOMPARE(_rules.value(u"note_max_length"_s).toInteger(), TovraAttendance::noteLimit);
        QCOMPARE(_rules.value(u"order_sizes_min"_s).toInt(), 1);
        QCOMPARE(_rules.value(u"order_sizes_max"_s).toInt(), tovraMaxOrderSizes);
        QCOMPARE(_rules.value(u"order_side_cm_min"_s).toDouble(), tovraMinimumSideCm);
        QCOMPARE(_rules.value(u"order_side_cm_max"_s).toDouble(), tovraMaximumSideCm);
        QCOMPARE(_rules.value(u"order_quantity_max"_s).toInteger(), tovraMaxWholeValue);
        QCOMPARE(texts("assignable_roles"), tovraAssignableRoles());
        QCOMPARE(texts("invitation_roles"), tovraInvitationRoles());
        for (const QString &status : { u"active"_s, u"on_hold"_s, u"completed"_s, u"cancelled"_s }) {
            TovraProjectRecord project;
            project.status = status;
            QVERIFY2(
                project.isOpen() != texts("closed_project_statuses").contains(status), qPrintable(status));
        }
    }

    // The moves between an order's stages the cards offer buttons for are those the server lets
    // through, stage by stage, and every stage it knows has a label.
    void orderStageMoves()
    {
        const QJsonObject declared = _rules.value(u"order_stage_moves"_s).toObject();
        QStringList stages;
        for (const TovraChoice &stage : tovraOrderStages())
            stages.append(stage.value);
        QCOMPARE(QStringList(declared.keys()).size(), stages.size());
        for (const QString &stage : stages) {
            QStringList moves;
            for (const QJsonValue &to : declared.value(stage).toArray())
                moves.append(to.toString());
            QVERIFY2(declared.contains(stage), qPrintable(stage));
            QCOMPARE(moves, tovraOrderStageMoves().value(stage));
        }
    }

    // The shift units a daily person may have in each state: those the editor lets through.
    void shiftUnitsPerState()
    {
        const QJsonObject declared = _rules.value(u"shift_units"_s).toObject();
        for (const auto &[state, label] : TovraAttendance::states()) {
            QList<double> allowed;
            for (const QJsonValue &units : declared.value(state).toArray())
                allowed.append(units.toDouble());
            for (const double shifts : TovraAttendance::shiftChoices()) {
                const TovraAttendanceEntry entry{ state, shifts, QString(), QString() };
                QVERIFY2(!TovraAttendance::saveRefusal(TovraAttendanceKind::Shifts, entry)
                        == allowed.contains(shifts),
                    qPrintable(u"%1 %2"_s.arg(state).arg(shifts)));
            }
        }
    }

    // "Same phone" as the client warns of it is the server's duplicate check: a stored person's
    // phone against a typed one, both ways.
    void samePhone_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::newRow("the same digits written otherwise")
            << u"+20 100 555 0177"_s << u"(+20) 100-555-0177"_s;
        QTest::newRow("without the country code, with the trunk zero")
            << u"+20 100 555 0178"_s << u"0100 555 0178"_s;
        QTest::newRow("in Arabic-Indic digits") << u"01005550179"_s << u"٠١٠٠٥٥٥٠١٧٩"_s;
        QTest::newRow("another number") << u"+20 100 555 0180"_s << u"+20 100 555 0181"_s;
        QTest::newRow("too short to name anyone") << u"5550182"_s << u"5550182"_s;
        QTest::newRow("more than a country code before it") << u"1005550183"_s << u"99991005550183"_s;
    }
    void samePhone()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        const QString person = TovraTestAccounts::queryRow(
            u"insert into public.tovra_people (person_code, full_name, short_name, phone) values "
            u"('RULE-' || gen_random_uuid(), 'هاتف القاعدة', 'هاتف', $1) returning id::text"_s,
            { stored })
                                   .value(0)
                                   .toString();
        const QJsonArray found = awaitTask(_client->backend->rpc(u"tovra_find_duplicate_people"_s,
                                               { { u"p_full_name"_s, QJsonValue() }, { u"p_phone"_s, typed },
                                                   { u"p_national_id"_s, QJsonValue() } }))
                                     .toArray();
        bool server = false;
        for (const QJsonValue &row : found)
            server = server || row[u"person_id"_s].toString() == person;
        QCOMPARE(server, tovraSamePhone(stored, typed));
        QCOMPARE(tovraSamePhone(typed, stored), tovraSamePhone(stored, typed));
    }

    // The sign of each entry type in a balance: the statement's and the server's (pay runs,
    // and the office's balance) are the same for every type the ledger holds.
    void ledgerSigns()
    {
        const QJsonObject server = awaitTask(_client->backend->rpc(u"tovra_ledger_signs"_s)).toObject();
        QStringList types;
        for (const auto &[type, label] : tovraLedgerEntryTypes()) {
            types.append(type);
            QVERIFY2(server.value(type).toInt() == tovraLedgerSign(type), qPrintable(type));
            QVERIFY(tovraLedgerSign(type) != 0);
        }
        QStringList served = server.keys();
        served.sort();
        types.sort();
        QCOMPARE(served, types);
    }

private:
    std::unique_ptr<TovraTestClient> _client;
    QJsonObject _rules;
};

QTEST_GUILESS_MAIN(TestRuleCopies)
#include "test_rule_copies.moc"
