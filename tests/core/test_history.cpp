// A history row as the program shows it: values as the record shows them, national ids never
// with a value, names for the ids the client knows, the access changes of a save that wrote an
// account's grants again reduced to what changed, and who may read which table. The rows
// themselves, as the server writes them, are tested in tests/server/test_history.cpp; the sheet
// reading them in tests/ui/test_history.cpp.

#include "tovra_history.h"
#include "tovra_localization.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets a history entry be a column of the data tables; it must stay at global scope.
Q_DECLARE_METATYPE(TovraHistoryEntry)

namespace {

// The JSON in the rows spells out the ids of this person and the factory below instead of using
// the constants. Changing one here without changing the JSON would make the name lookup miss and
// show a shortened id.
const QString person = u"d0000000-0000-4000-8000-000000000001"_s;
const QString factory = u"e0000000-0000-4000-8000-000000000001"_s;
const QString owner = u"a0000000-0000-4000-8000-000000000001"_s;
const QString stranger = u"b1234567-0000-4000-8000-000000000009"_s;
// Late evening in UTC on 4 January. Cairo is two hours ahead in winter, so it must be shown as
// 01:24 on 5 January: the row proves that the date is converted along with the hour.
const QString saveTime = u"2027-01-04T23:24:52.096961+00:00"_s;

// Builds one history entry from the JSON text of its changes. The account and time default to the
// known owner and one shared save time, so entries made without them look like parts of a single
// save.
TovraHistoryEntry entry(const QString &table, const QString &action, const char *changes,
    const QString &account = owner, const QString &at = saveTime)
{
    // Kept between calls so that every entry gets its own id. Ids rise in the order entries are
    // built; in accessLines, which lists the newest first, the newest therefore has the lowest id.
    static qint64 id = 0;
    TovraHistoryEntry made;
    made.id = ++id;
    made.table = table;
    made.rowKey = u"k"_s;
    made.action = action;
    // Text that does not parse gives an empty object and no error, so a slip in a row's JSON shows
    // up as missing lines in the result.
    made.changes = QJsonDocument::fromJson(changes).object();
    made.account = account;
    made.via = u"tovra_update_customer"_s;
    made.at = at;
    return made;
}

// The names the client is taken to know: one person, one entity and one account. An id outside
// these is expected as its first four and last four characters, such as b123…0009.
TovraHistoryNames names()
{
    TovraHistoryNames known;
    known.people.insert(person, u"أحمد"_s);
    known.entities.insert(factory, u"مصنع العبور"_s);
    known.accounts.insert(owner, u"صاحب الشركة"_s);
    return known;
}

// Each line as "field: before → after" in English, the way a reader compares them.
QStringList shown(const QList<TovraHistoryLine> &lines)
{
    QStringList texts;
    // The true asks for the bare text. Without it a value comes wrapped in direction marks, as
    // lineNamesWhoWhenAndWhere checks, and the plain expected texts would not match.
    for (const TovraHistoryLine &line : lines)
        texts.append(line.field.shown(u"en"_s, true) + u": "_s + line.before.shown(u"en"_s, true) + u" → "_s
            + line.after.shown(u"en"_s, true));
    return texts;
}

// Passed to each call that formats a time, so the expected times do not depend on the zone of the
// machine running the tests.
const QTimeZone cairo("Africa/Cairo");

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    // Expected lines stand in the alphabetical order of the column names, not in the order of the
    // JSON text, because QJsonObject keeps its keys sorted. Amount thus comes before Type, whose
    // column is entry_type.
    void recordLines_data()
    {
        QTest::addColumn<TovraHistoryEntry>("change");
        QTest::addColumn<QStringList>("lines");

        // In an update a null value is shown as a dash, so a phone that was filled in reads as a
        // change from nothing.
        QTest::newRow("an edit: a choice by its label, the change time left out")
            << entry(u"tovra_customers"_s, u"update"_s,
                   R"({"customer_type": {"old": "external", "new": "internal"},
                       "phone": {"old": null, "new": "0100"},
                       "updated_at": {"old": "2027-01-01T00:00:00+00:00", "new": "2027-01-02T00:00:00+00:00"}})")
            << QStringList{ u"Customer type: External → Internal"_s, u"Phone number: — → 0100"_s };
        // An addition has no earlier values, so the left side is empty, not a dash. The row's own
        // id, its creation time and the null column give no line.
        QTest::newRow("an addition: the private id held, never its value; ids by name or short")
            << entry(u"tovra_people"_s, u"insert"_s,
                   R"({"id": "x", "national_id": "private", "home_entity_id": "e0000000-0000-4000-8000-000000000001",
                       "created_by": "b1234567-0000-4000-8000-000000000009", "wage_type": "meter",
                       "left_on": null, "created_at": "2027-01-01T00:00:00+00:00"})")
            << QStringList{ u"Added by:  → b123…0009"_s, u"Company location:  → مصنع العبور"_s,
                   u"National ID:  → Recorded, not shown"_s, u"Pay basis:  → Per metre"_s };
        // Null columns are skipped, which here leaves nothing to show. One line with an empty
        // field is still produced, so the addition itself does not vanish from the history.
        QTest::newRow("a row of nothing but empty columns is still one line") << entry(u"tovra_people"_s,
            u"insert"_s, R"({"national_id": null, "phone": null})") << QStringList{ u":  → "_s };
        // The server's entry holds only a changed mark with no old or new value, so the left side
        // stays empty.
        QTest::newRow("a private id changed: said, without either value")
            << entry(u"tovra_people"_s, u"update"_s, R"({"national_id": {"changed": true}})")
            << QStringList{ u"National ID:  → Changed, not shown"_s };
        QTest::newRow("a ledger entry: its type, its time in the company's zone, no slip detail")
            << entry(u"tovra_person_ledger"_s, u"insert"_s,
                   R"({"entry_type": "advance", "amount": 150.5, "occurred_at": "2027-01-04T23:24:52.096961+00:00",
                       "detail": [{"rate": 1}], "person_id": "d0000000-0000-4000-8000-000000000001"})")
            << QStringList{ u"Amount:  → 150.5"_s, u"Type:  → Advance"_s, u"Date:  → 5/1/2027 01:24"_s,
                   u"Worker:  → أحمد"_s };
        // In a removal the value stands on the left and the right side is empty, the mirror of an
        // addition.
        QTest::newRow("a removal shows what the row held") << entry(
            u"tovra_project_staff"_s, u"delete"_s, R"({"person_id": "d0000000-0000-4000-8000-000000000001"})")
                                                           << QStringList{ u"Worker: أحمد → "_s };
        // The arrays hold two and three items, so the line reads 2 → 3. An unknown column is still
        // shown, under its raw name, and not dropped.
        QTest::newRow("an order's sizes by their number, a column the program does not know by its name")
            << entry(u"tovra_manufacturing_orders"_s, u"update"_s,
                   R"({"lines": {"old": [1, 2], "new": [1, 2, 3]}, "extra": {"old": 1, "new": 2}})")
            << QStringList{ u"extra: 1 → 2"_s, u"Number of sizes: 2 → 3"_s };
        // Pieces are added up: 4 + 2 gives 6 and 1 + 0 gives 1. A missing count stays a dash and
        // does not become 0. The receiver's name gives no line.
        QTest::newRow("a load's receipt: pieces by their sum, the stage by its label")
            << entry(u"tovra_order_deliveries"_s, u"update"_s,
                   R"({"received_pieces": {"old": null, "new": [4, 2]}, "broken_pieces": {"old": null, "new": [1, 0]},
                       "received_by_name": {"old": null, "new": "x"}})")
            << QStringList{ u"Broken or rejected: — → 1"_s, u"Received whole: — → 6"_s };
        QTest::newRow("an order's stage") << entry(u"tovra_manufacturing_orders"_s, u"update"_s,
            R"({"stage": {"old": "in_production", "new": "ready"}})")
                                          << QStringList{ u"Order stage: In production → Ready to ship"_s };
    }

    void recordLines()
    {
        QFETCH(TovraHistoryEntry, change);
        // QTEST fetches the expected column by its name, so only the input needs a QFETCH.
        QTEST(shown(tovraHistoryLines({ change }, names(), cairo)), "lines");
    }

    void lineNamesWhoWhenAndWhere()
    {
        const TovraHistoryEntry known = entry(u"tovra_person_ledger"_s, u"insert"_s,
            R"({"person_id": "d0000000-0000-4000-8000-000000000001"})");
        // The two hard cases together: a null account, which must read as the system, and a time
        // that cannot be parsed, which must come back unchanged.
        const TovraHistoryEntry unnamed
            = entry(u"tovra_customers"_s, u"delete"_s, R"({"phone": "1"})", QString(), u"not a time"_s);
        const QList<TovraHistoryLine> lines = tovraHistoryLines({ known, unnamed }, names(), cairo);
        // Each entry changes one column and gives one line. A failed QCOMPARE leaves the method,
        // so the at() calls below are not reached with too few lines.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).by.shown(u"en"_s, true), u"صاحب الشركة"_s);
        QCOMPARE(lines.at(0).at, u"5/1/2027 01:24"_s);
        // The record is named after the person in the entry's own changes, looked up among the
        // known names.
        QCOMPARE(lines.at(0).record.shown(u"en"_s, true), u"Ledger entry — أحمد"_s);
        QCOMPARE(lines.at(0).action.shown(u"en"_s), u"Created"_s);
        QCOMPARE(lines.at(0).via, u"tovra_update_customer"_s);
        QCOMPARE(lines.at(1).by.shown(u"en"_s), u"System"_s);
        // On screen a value reads in its own direction, whatever the page's.
        QCOMPARE(lines.at(0).by.shown(u"ar"_s), tovraIsolated(u"صاحب الشركة"_s));
        QCOMPARE(lines.at(1).by.shown(u"ar"_s), u"النظام"_s);
        QCOMPARE(lines.at(1).at, u"not a time"_s);
        QCOMPARE(lines.at(1).action.shown(u"ar"_s), u"إزالة السجل"_s);
    }

    // A removal and a grant with the same content at the same time cancel out. Of the nine
    // entries, the unchanged role and the factory given back take away four and the customer row
    // is no access change, which leaves four lines.
    void accessLines()
    {
        // One save of a factory supervisor's access: the role written again unchanged, one
        // factory taken away and given back, another newly granted; then the link stopped and
        // a role changed in a later save.
        const char *role
            = R"({"user_id": "b1234567-0000-4000-8000-000000000009", "role": "factory_supervisor"})";
        const char *grant = R"({"user_id": "b1234567-0000-4000-8000-000000000009",
                                "entity_id": "e0000000-0000-4000-8000-000000000001"})";
        const char *other = R"({"user_id": "b1234567-0000-4000-8000-000000000009",
                                "entity_id": "e0000000-0000-4000-8000-000000000002"})";
        // A different time is what sets the second save apart from the entries using the default
        // one.
        const QString later = u"2027-01-05T10:00:00+00:00"_s;
        const QList<TovraHistoryEntry> entries{
            // newest first, as the pages are read
            entry(u"tovra_access_roles"_s, u"insert"_s,
                R"({"user_id": "b1234567-0000-4000-8000-000000000009", "role": "worker"})", owner, later),
            entry(u"tovra_access_roles"_s, u"delete"_s, role, owner, later),
            entry(u"tovra_user_links"_s, u"update"_s, R"({"is_active": {"old": true, "new": false}})", owner,
                later),
            entry(u"tovra_entity_user_access"_s, u"insert"_s, other),
            entry(u"tovra_entity_user_access"_s, u"insert"_s, grant),
            entry(u"tovra_entity_user_access"_s, u"delete"_s, grant),
            entry(u"tovra_access_roles"_s, u"insert"_s, role),
            entry(u"tovra_access_roles"_s, u"delete"_s, role),
            entry(u"tovra_customers"_s, u"insert"_s, R"({"phone": "1"})"),
        };
        QStringList texts;
        // The role or factory is read from the after side for removals too; the action says
        // whether it was granted or removed.
        for (const TovraHistoryLine &line : tovraAccessHistoryLines(entries, names(), cairo))
            texts.append(line.action.shown(u"en"_s) + u" | "_s + line.field.shown(u"en"_s) + u" | "_s
                + line.after.shown(u"en"_s, true) + u" | "_s + line.record.shown(u"en"_s, true));
        // The order of the input is kept, newest first. Both halves of the role change remain
        // because their roles differ. The link's changes name no account, so its record is a dash,
        // and the second factory is not among the known names, so its id is shortened.
        const QStringList expected{
            u"Granted | Role | Worker | b123…0009"_s,
            u"Removed | Role | Factory supervisor | b123…0009"_s,
            u"Stopped | Person link | — | —"_s,
            u"Granted | Factory scope | e000…0002 | b123…0009"_s,
        };
        QCOMPARE(texts, expected);
    }

    void time_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("shown");
        QTest::newRow("microseconds and an offset") << saveTime << u"5/1/2027 01:24"_s;
        // 08:05 at +03:00 is 05:05 UTC, and so 07:05 in Cairo in winter. Day and month have no
        // leading zero, while the hour does.
        QTest::newRow("another offset") << u"2027-03-01T08:05:00+03:00"_s << u"1/3/2027 07:05"_s;
        QTest::newRow("no time at all is shown as given") << u""_s << u""_s;
    }

    void time()
    {
        QFETCH(QString, at);
        QTEST(tovraHistoryTime(at, cairo), "shown");
    }

    void whoReadsWhich_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("readable"); // of a record, the ledger, the access roles
        // The loop in whoReadsWhich() visits the tables in this same order, and lists compare by
        // position, so both places must be kept in step.
        const QStringList tables{ u"tovra_customers"_s, u"tovra_person_ledger"_s, u"tovra_access_roles"_s };
        QTest::newRow("owner") << QStringList{ u"owner"_s } << tables;
        QTest::newRow("accounts manager")
            << QStringList{ u"accounts_manager"_s } << QStringList{ u"tovra_person_ledger"_s };
        QTest::newRow("factory supervisor") << QStringList{ u"factory_supervisor"_s } << QStringList{};
        QTest::newRow("worker") << QStringList{ u"worker"_s } << QStringList{};
        // Without a role nothing may be read: an empty list of roles must not fall through to
        // access.
        QTest::newRow("no role") << QStringList{} << QStringList{};
    }

    void whoReadsWhich()
    {
        QFETCH(QStringList, roles);
        QFETCH(QStringList, readable);
        QStringList read;
        for (const QString &table :
            { u"tovra_customers"_s, u"tovra_person_ledger"_s, u"tovra_access_roles"_s }) {
            if (TovraRoles::mayReadHistory(roles, table))
                read.append(table);
        }
        QCOMPARE(read, readable);
        // The general answer must agree with the single tables: true exactly when at least one of
        // the three was readable. A role that could read only some fourth table would need that
        // table added to both lists.
        QCOMPARE(TovraRoles::mayReadAnyHistory(roles), !readable.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
