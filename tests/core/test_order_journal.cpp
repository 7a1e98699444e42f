/*
 * Runs tables of rows through the order journal and its helpers and compares exact texts, bytes or
 * yes/no answers. One fixed draft, built from typed fields, is the reference for the payload, for
 * rows as a server returns them and for input typed again. Stored records are built as raw JSON,
 * so a row can break one rule at a time. They are put into temporary preferences and read back
 * through the journal's load coroutine, with its failure caught as an exception_ptr. The last
 * table turns such failures into the text shown for them.
 */
#include "tovra_errors.h"
#include "tovra_order_journal.h"
#include "tovra_settings_preferences.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

// The journal's pure parts: ids, the canonical form, the bytes of a payload and a stored
// record, the comparisons, the checks of a stored record, and the dialog's failure texts.
// The paths of submit against the server are in tests/backend/test_order_journal.cpp.

namespace {

// The whole text is compared, so a change of wording in the journal has to be made here too.
const QString unreadable = u"تعذر قراءة محاولة الطلب المحفوظة. احتفظ بها للمراجعة قبل إرسال طلب جديد."_s;
// The same id is written out by hand in samplePayload, in the canonical text of payloadBytes and
// in the rows of draftMatchesRow_data. Change them together, or those comparisons fail.
const QString user = u"6f1c2d3e-0000-4000-8000-00000000000a"_s;

// Parses with TovraJson and not QJsonDocument, because the tests need 120.0 to keep its fraction
// and an object to keep its key order; QJsonObject sorts its keys.
TovraJson json(const QByteArray &text)
{
    return TovraJson::parse(text.toStdString());
}

QString canonical(const QByteArray &text)
{
    return TovraOrderJournal::_canonical(json(text));
}

// Malformed text gives a null document and so an empty object, with no error raised.
// draftMatchesRow therefore checks for emptiness before it compares.
QJsonObject row(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Runs a task in the event loop and gives its result, or its failure as an exception_ptr.
// QCoro::waitFor alone never returns when the task throws.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &failure)
{
    try {
        // Both output parameters are references held across the suspension, so the caller's
        // variables have to live until the task ends. Blocking in QCoro::waitFor in the same scope
        // provides that.
        result = co_await std::move(task);
    } catch (...) {
        // After a throw the result stays empty and the failure is set. The wrapping task itself
        // ends normally, which is what lets waitFor return.
        failure = std::current_exception();
    }
}

// Rethrows the stored exception so that the catch clauses can pick by type. The pointer must not
// be null, since std::rethrow_exception is undefined for null; the caller verifies it first. A
// foreign exception gives a fixed text that equals none of the expected messages, so the
// comparison fails and shows it.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TovraFailure &error) {
        return error.text();
    } catch (...) {
        return u"(not a failure of the program)"_s;
    }
}

// An attempt as a dialog would build it: 120 x 60 marble, polished, 3 pieces, then a granite
// size with fractions.
TovraOrderDraft sampleDraft()
{
    // The fields are deliberately typed in mixed ways: ٦٠ in Arabic digits has to become 60.0 and
    // 80,5 with a comma has to become 80.5, as samplePayload shows.
    return TovraOrderDraft{ u"0b7e6a52-1c1d-4a5e-9f00-3d2c1b0a9f8e"_s, user, u"proj-1"_s, u"urgent"_s,
        tovraOrderLinesJson({ tovraManufacturingLine(u"رخام"_s, u"لامع"_s, u"120"_s, u"٦٠"_s, u"3"_s),
            tovraManufacturingLine(u"جرانيت"_s, u"غشيم"_s, u"80,5"_s, u"40.25"_s, u"12"_s) }) };
}

// These are exact bytes: no spaces, the keys in this order, lengths and widths as reals (120.0)
// and quantities as integers (3). The adjacent literals join into one text, so a space or line
// break inside a literal would become part of the payload.
const QByteArray samplePayload
    = R"({"id":"0b7e6a52-1c1d-4a5e-9f00-3d2c1b0a9f8e","created_by":"6f1c2d3e-0000-4000-8000-00000000000a",)"
      R"("project_id":"proj-1","priority":"urgent","lines":[)"
      R"({"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":3},)"
      R"({"stone":"جرانيت","finish":"غشيم","length_cm":80.5,"width_cm":40.25,"qty":12}]})";

// Builds a JSON array of equal sizes, with a comma before each object except the first. A count of
// 0 gives [], which the table of stored records uses for the empty case.
QByteArray lines(int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i)
        out += QByteArray(i ? "," : "")
            + R"({"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":1})";
    return out + "]";
}

// Creator, version, priority and lines are inserted as raw JSON, so a text has to bring its own
// quotes. That lets a row pass null as the creator or "1" in quotes as the version. The id and the
// project are fixed; rows that change those write the record out themselves.
QByteArray record(const QByteArray &createdBy, const QByteArray &version, const QByteArray &priority,
    const QByteArray &lineArray)
{
    return R"({"id":"0b7e6a52-1c1d-4a5e-9f00-3d2c1b0a9f8e","created_by":)" + createdBy
        + R"(,"project_id":"proj-1","priority":)" + priority + R"(,"lines":)" + lineArray + R"(,"version":)"
        + version + "}";
}

} // namespace

// Qt Test calls the private slots in the order of declaration and pairs a slot with its table by
// name: canonicalForm_data runs first, then canonicalForm once for each row. Renaming one of a
// pair breaks the link.
class TestOrderJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uuidIsVersion4AndFresh();
    void canonicalForm_data();
    void canonicalForm();
    void payloadBytes();
    void draftMatchesRow_data();
    void draftMatchesRow();
    void draftMatchesInput_data();
    void draftMatchesInput();
    void storedValueText_data();
    void storedValueText();
    void loadChecksTheRecord_data();
    void loadChecksTheRecord();
    void failureTextByKind_data();
    void failureTextByKind();
};

void TestOrderJournal::uuidIsVersion4AndFresh()
{
    static const QRegularExpression shape(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = TovraOrderJournal::_uuid();
        // The length comes first because at(14) and at(19) need a text that long. A failed
        // QCOMPARE returns from the test, so the lines below never index a shorter id.
        QCOMPARE(id.size(), 36);
        // Groups of 8, 4 and 4 digits with a hyphen after each put the version digit at index
        // 8+1+4+1 = 14 and the variant digit at 14+4+1 = 19.
        QCOMPARE(id.at(14), u'4');
        // The variant's top two bits are 1 and 0, which leaves the hex digits 8, 9, a and b.
        QVERIFY2(QStringView(u"89ab").contains(id.at(19)), qPrintable(id));
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // A set drops duplicates, so one repeated id would leave 1999. Version 4 has 122 random bits,
    // so a chance repeat among 2000 ids is practically impossible.
    QCOMPARE(seen.size(), 2000);
}

// The rows say only whether two inputs must share a canonical form; the exact text is pinned in
// payloadBytes. Key order and the way a number is written must not matter, while the order of a
// list, spaces, letter case and the type of a value must.
void TestOrderJournal::canonicalForm_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<bool>("equal");
    QTest::newRow("keys in another order")
        << QByteArray(R"({"b":1,"a":2})") << QByteArray(R"({"a":2,"b":1})") << true;
    QTest::newRow("120 and 120.0") << QByteArray("120") << QByteArray("120.0") << true;
    QTest::newRow("a line's keys in another order with 120 for 120.0")
        << QByteArray(R"([{"stone":"رخام","length_cm":120.0,"qty":3}])")
        << QByteArray(R"([{"qty":3,"length_cm":120,"stone":"رخام"}])") << true;
    // A negative zero keeps its sign as a floating-point value, so the canonical form has to drop
    // it for the two to agree.
    QTest::newRow("minus zero and zero") << QByteArray("-0.0") << QByteArray("0") << true;
    QTest::newRow("lines in another order")
        << QByteArray(R"([{"qty":1},{"qty":2}])") << QByteArray(R"([{"qty":2},{"qty":1}])") << false;
    QTest::newRow("stone with a trailing space")
        << QByteArray(R"({"stone":"رخام"})") << QByteArray(R"({"stone":"رخام "})") << false;
    QTest::newRow("2.5 and 2") << QByteArray("2.5") << QByteArray("2") << false;
    QTest::newRow("another Arabic letter") << QByteArray(R"("جرانيت")") << QByteArray(R"("جرانيث")") << false;
    QTest::newRow("case of a text") << QByteArray(R"("Normal")") << QByteArray(R"("normal")") << false;
    QTest::newRow("a key more") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1,"b":null})") << false;
    // A key holding null still counts as a key. Treating it as absent would make two different
    // objects equal.
    QTest::newRow("null and a missing value") << QByteArray(R"({"a":null})") << QByteArray(R"({})") << false;
    QTest::newRow("the text of a number and the number")
        << QByteArray(R"("120")") << QByteArray("120") << false;
}

void TestOrderJournal::canonicalForm()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(bool, equal);
    // Comparing two bools tests both directions: a row marked false fails as soon as the two forms
    // coincide.
    QCOMPARE(canonical(left) == canonical(right), equal);
}

void TestOrderJournal::payloadBytes()
{
    const TovraOrderDraft draft = sampleDraft();
    QCOMPARE(draft.payloadBytes(), samplePayload);
    // Dumps the payload object separately, so that the object and the ready-made bytes cannot
    // drift apart.
    QCOMPARE(QString::fromStdString(draft.payload().dump()).toUtf8(), samplePayload);
    // Both sides of a comparison pass through the same text: sorted keys, whole numbers as
    // integers, and keys sorted by UTF-16 code units (a letter beyond the basic plane, a
    // surrogate pair from U+D800, comes before U+FF61, unlike in UTF-8 byte order).
    QCOMPARE(TovraOrderJournal::_canonical(draft.payload()),
        uR"({"created_by":"6f1c2d3e-0000-4000-8000-00000000000a","id":"0b7e6a52-1c1d-4a5e-9f00-3d2c1b0a9f8e",)"
        uR"("lines":[{"finish":"لامع","length_cm":120,"qty":3,"stone":"رخام","width_cm":60},)"
        uR"({"finish":"غشيم","length_cm":80.5,"qty":12,"stone":"جرانيت","width_cm":40.25}],)"
        uR"("priority":"urgent","project_id":"proj-1"})"_s);
    // By first code unit, a is 0x0061, the emoji starts with 0xD83D and the last key is 0xFF61. In
    // UTF-8 the emoji starts with F0 and the other with EF, which would swap the last two.
    QCOMPARE(canonical(R"({"｡":1,"😀":2,"a":3})"), uR"({"a":3,"😀":2,"｡":1})"_s);
}

// Each row is assembled from the same parts with one deviation from the sample draft, so a wrong
// answer points to one field.
void TestOrderJournal::draftMatchesRow_data()
{
    const QByteArray id = R"("id":"0b7e6a52-1c1d-4a5e-9f00-3d2c1b0a9f8e")";
    const QByteArray by = R"("created_by":"6f1c2d3e-0000-4000-8000-00000000000a")";
    const QByteArray project = R"("project_id":"proj-1")";
    const QByteArray priority = R"("priority":"urgent")";
    const QByteArray second
        = R"({"stone":"جرانيت","finish":"غشيم","length_cm":80.5,"width_cm":40.25,"qty":12})";
    const auto rowOf
        = [](const QList<QByteArray> &fields) -> QByteArray { return "{" + fields.join(',') + "}"; };
    // Only the first line varies; the second stays equal to the draft's. A false row thus shows
    // that one differing line is enough to reject the whole order.
    const auto withLines
        = [&](const QByteArray &first) -> QByteArray { return R"("lines":[)" + first + "," + second + "]"; };
    const QByteArray sameFirst
        = R"({"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":3})";

    QTest::addColumn<QByteArray>("serverRow");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the same row") << rowOf({ id, by, project, priority, withLines(sameFirst) }) << true;
    // Extra columns such as order_no belong to the row itself and are ignored. The next row shows
    // the contrast: an extra key inside a line makes the order differ, even with an empty text as
    // its value.
    QTest::newRow("as the database returns it: other key order, 120 for 120.0, more columns") << rowOf(
        { R"("order_no":17)", R"("status":"pending")",
            withLines(R"({"qty":3,"stone":"رخام","finish":"لامع","width_cm":60,"length_cm":120})"), priority,
            project, by, id }) << true;
    QTest::newRow("a line with an extra key") << rowOf({ id, by, project, priority,
        withLines(
            R"({"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":3,"note":""})") })
                                              << false;
    QTest::newRow("another stone text") << rowOf({ id, by, project, priority,
        withLines(R"({"stone":"جرانيت","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":3})") })
                                        << false;
    QTest::newRow("a changed width") << rowOf({ id, by, project, priority,
        withLines(R"({"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.5,"qty":3})") })
                                     << false;
    QTest::newRow("the lines in another order")
        << rowOf({ id, by, project, priority, R"("lines":[)" + second + "," + sameFirst + "]" }) << false;
    QTest::newRow("a line missing") << rowOf({ id, by, project, priority, R"("lines":[)" + sameFirst + "]" })
                                    << false;
    QTest::newRow("another priority")
        << rowOf({ id, by, project, R"("priority":"normal")", withLines(sameFirst) }) << false;
    QTest::newRow("another project") << rowOf({ id, by, R"("project_id":"proj-2")", priority,
        withLines(sameFirst) }) << false;
    QTest::newRow("another creator") << rowOf({ id, R"("created_by":"6f1c2d3e-0000-4000-8000-00000000000b")",
        project, priority, withLines(sameFirst) })
                                     << false;
    QTest::newRow("another id") << rowOf(
        { R"("id":"0b7e6a52-1c1d-4a5e-9f00-3d2c1b0a9f8f")", by, project, priority, withLines(sameFirst) })
                                << false;
    // A column the draft needs but the row lacks counts as a difference, not as something to skip.
    QTest::newRow("the priority column missing") << rowOf({ id, by, project, withLines(sameFirst) }) << false;
}

void TestOrderJournal::draftMatchesRow()
{
    QFETCH(QByteArray, serverRow);
    QFETCH(bool, matches);
    // Without this check a typing error in a row's JSON would give an empty object, and a row
    // expecting false would pass for the wrong reason.
    QVERIFY2(!row(serverRow).isEmpty(), serverRow.constData());
    QCOMPARE(sampleDraft().matches(row(serverRow)), matches);
}

// Compares what is typed in the dialog with the draft, without an id or a creator. Values count
// and not their spelling: 120.0 stands for the draft's 120, and ٣ for its 3.
void TestOrderJournal::draftMatchesInput_data()
{
    const auto first = [](const QString &qty) {
        return tovraManufacturingLine(u"رخام"_s, u"لامع"_s, u"120.0"_s, u"60"_s, qty);
    };
    const TovraOrderLine second
        = tovraManufacturingLine(u"جرانيت"_s, u"غشيم"_s, u"80.5"_s, u"40.25"_s, u"12"_s);
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<QList<TovraOrderLine>>("lines");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the same order, typed again")
        << u"proj-1"_s << u"urgent"_s << QList{ first(u"٣"_s), second } << true;
    QTest::newRow("a changed quantity")
        << u"proj-1"_s << u"urgent"_s << QList{ first(u"4"_s), second } << false;
    QTest::newRow("another project") << u"proj-2"_s << u"urgent"_s << QList{ first(u"3"_s), second } << false;
    QTest::newRow("another priority")
        << u"proj-1"_s << u"emergency"_s << QList{ first(u"3"_s), second } << false;
    // The same two sizes swapped are a different order, as in the comparison with a server row.
    QTest::newRow("the sizes in another order")
        << u"proj-1"_s << u"urgent"_s << QList{ second, first(u"3"_s) } << false;
    QTest::newRow("a size less") << u"proj-1"_s << u"urgent"_s << QList{ first(u"3"_s) } << false;
}

void TestOrderJournal::draftMatchesInput()
{
    QFETCH(QString, projectId);
    QFETCH(QString, priority);
    QFETCH(QList<TovraOrderLine>, lines);
    QFETCH(bool, matches);
    QCOMPARE(sampleDraft().matchesInput(projectId, priority, lines), matches);
}

void TestOrderJournal::storedValueText_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("a whole real keeps its fraction") << QByteArray("120.0") << u"120.0"_s;
    QTest::newRow("a real") << QByteArray("60.25") << u"60.25"_s;
    QTest::newRow("an integer") << QByteArray("3") << u"3"_s;
    QTest::newRow("an Arabic text") << QByteArray(R"("جرانيت")") << u"جرانيت"_s;
    // QString compares a null and an empty text as equal, so this row accepts either.
    QTest::newRow("null") << QByteArray("null") << QString();
    // The keys stay in the order they were parsed, b before a, unlike in the canonical form.
    QTest::newRow("an object") << QByteArray(R"({"b":1,"a":2})") << uR"({"b":1,"a":2})"_s;
}

void TestOrderJournal::storedValueText()
{
    QFETCH(QByteArray, value);
    // QTEST fetches the expected value from the named column itself, which is why only the input
    // is fetched above.
    QTEST(tovraJsonText(json(value)), "text");
}

void TestOrderJournal::loadChecksTheRecord_data()
{
    const QByteArray me = '"' + user.toUtf8() + '"';
    QTest::addColumn<QByteArray>("stored"); // empty: nothing stored
    QTest::addColumn<bool>("readable");
    QTest::newRow("nothing stored") << QByteArray() << true;
    QTest::newRow("a record with one size") << record(me, "1", R"("normal")", lines(1)) << true;
    // The limits are tested from both sides: 1 and 100 sizes are readable, 0 and 101 are not.
    QTest::newRow("a record with 100 sizes") << record(me, "1", R"("emergency")", lines(100)) << true;
    QTest::newRow("version 2") << record(me, "2", R"("normal")", lines(1)) << false;
    QTest::newRow("version as a text") << record(me, R"("1")", R"("normal")", lines(1)) << false;
    // The creator differs from the journal's account in the last digit only (b for a). The record
    // still lies under that account's key, so the key alone does not make it acceptable.
    QTest::newRow("made by another account")
        << record(R"("6f1c2d3e-0000-4000-8000-00000000000b")", "1", R"("normal")", lines(1)) << false;
    QTest::newRow("no creator") << record("null", "1", R"("normal")", lines(1)) << false;
    QTest::newRow("a priority of none of the three") << record(me, "1", R"("high")", lines(1)) << false;
    QTest::newRow("no sizes") << record(me, "1", R"("normal")", lines(0)) << false;
    QTest::newRow("101 sizes") << record(me, "1", R"("normal")", lines(101)) << false;
    QTest::newRow("a size that is no object") << record(me, "1", R"("normal")", "[[120,60,1]]") << false;
    QTest::newRow("lines that are no list") << record(me, "1", R"("normal")", R"({"stone":"رخام"})") << false;
    // Written out by hand because record() always inserts the id as a text.
    QTest::newRow("an id that is a number") << QByteArray(R"({"id":7,"created_by":)" + me
        + R"(,"project_id":"proj-1","priority":"normal","lines":)" + lines(1) + R"(,"version":1})")
                                            << false;
    QTest::newRow("no project") << QByteArray(R"({"id":"x","created_by":)" + me
        + R"(,"priority":"normal","lines":)" + lines(1) + R"(,"version":1})")
                                << false;
    // The last nine bytes are rsion":1} and so the text stops inside the key of the version,
    // leaving JSON that cannot be parsed.
    QTest::newRow("cut off") << record(me, "1", R"("normal")", lines(1)).chopped(9) << false;
    QTest::newRow("no JSON at all") << QByteArray("طلب") << false;
    QTest::newRow("a list") << QByteArray("[1]") << false;
}

void TestOrderJournal::loadChecksTheRecord()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, readable);
    // Locals are destroyed in reverse order, so the preferences outlive the storage built on them,
    // and the storage outlives the journal.
    TovraTemporaryPreferences preferences;
    TovraPreferencesOrderStorage storage(preferences);
    // Reading a record never reaches the server, so the journal gets no operations.
    TovraOrderJournal journal(user, storage, {}, {});
    // The account id ends the key, so pending orders of two accounts are kept apart.
    QCOMPARE(journal.key(), u"tovra.pending_order.v1."_s + user);
    // An empty column means the key is never written, which is not the same as storing an empty
    // text.
    if (!stored.isEmpty())
        QVERIFY(preferences.setText(journal.key(), QString::fromUtf8(stored)));

    // The outer optional says that the task finished, the inner one that a record was found.
    // Nothing stored therefore gives a set outer and an empty inner value.
    std::optional<std::optional<TovraOrderDraft>> result;
    std::exception_ptr failure;
    QCoro::waitFor(capture(journal.load(), result, failure));
    if (!readable) {
        QVERIFY(failure);
        QCOMPARE(failureText(failure), unreadable);
        // An unreadable record must stay exactly as it was: its failure text asks the user to keep
        // it for review before sending a new order.
        QCOMPARE(preferences.text(journal.key()), std::optional(QString::fromUtf8(stored)));
        return;
    }
    QVERIFY(!failure);
    QVERIFY(result);
    if (stored.isEmpty()) {
        QCOMPARE(*result, std::nullopt);
        return;
    }
    // The first star opens the finished result, the second the draft found in it.
    const TovraOrderDraft &draft = **result;
    QCOMPARE(draft.id, u"0b7e6a52-1c1d-4a5e-9f00-3d2c1b0a9f8e"_s);
    QCOMPARE(draft.createdBy, user);
    QCOMPARE(draft.projectId, u"proj-1"_s);
    // The lines come back as stored, down to 120.0 written with its fraction.
    const TovraJson parsed = json(stored);
    QCOMPARE(draft.priority, QString::fromStdString(parsed["priority"].get<std::string>()));
    // Comparing the dumps covers the order of lines and keys and the way numbers are written,
    // which a comparison by value could miss.
    QCOMPARE(draft.lines.dump(), parsed["lines"].dump());
    QCOMPARE(tovraJsonText(draft.lines[0]["length_cm"]), u"120.0"_s);
    QCOMPARE(preferences.text(journal.key()), std::optional(QString::fromUtf8(stored)));
}

// Sorts failures into three texts: the 20-size limit, a refusal, and an unconfirmed save. A
// refusal says that the order was not saved. Where that is not certain, as with a lost answer, the
// text has to ask for a recheck of the same order, so that no second copy is made.
void TestOrderJournal::failureTextByKind_data()
{
    const QString lineLimit
        = u"الخادم ما زال يطبق حد 20 مقاسًا. تحديثه إلى 100 لم يكتمل بعد. مقاساتك محفوظة في هذه النافذة."_s;
    const QString refused
        = u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. مقاساتك محفوظة في هذه النافذة."_s;
    const QString unconfirmed
        = u"لم نتلق تأكيد حفظ الطلب. اضغط إعادة التحقق لاستكمال نفس الطلب دون إنشاء نسخة أخرى."_s;
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("the lines check of a server that allows 20 sizes") << std::make_exception_ptr(DatabaseError(
        u"23514"_s,
        uR"(new row for relation "tovra_manufacturing_orders" violates check constraint "tovra_manufacturing_orders_lines_check")"_s))
                                                                      << lineLimit;
    // Same code as the row above, but the constraint's name is missing from the message. Finding
    // it in the details must not select the size-limit text.
    QTest::newRow("the constraint named in the details only") << std::make_exception_ptr(DatabaseError(
        u"23514"_s, u"check violated"_s, QJsonValue(u"tovra_manufacturing_orders_lines_check"_s)))
                                                              << refused;
    QTest::newRow("no right to the project") << std::make_exception_ptr(DatabaseError(u"42501"_s,
        uR"(new row violates row-level security policy for table "tovra_manufacturing_orders")"_s))
                                             << refused;
    QTest::newRow("the id already taken") << std::make_exception_ptr(DatabaseError(
        u"23505"_s, uR"(duplicate key value violates unique constraint "tovra_manufacturing_orders_pkey")"_s))
                                          << refused;
    QTest::newRow("a proxy's error page is no refusal")
        << std::make_exception_ptr(DatabaseError(u"502"_s, u"<h1>Bad gateway</h1>"_s)) << unconfirmed;
    // XX000 has five characters like the codes of the refusals above, yet this error, built with
    // 500, must stay unconfirmed. The length of the code alone cannot decide.
    QTest::newRow("a failing service with its own error body is no refusal") << std::make_exception_ptr(
        DatabaseError(u"XX000"_s, u"internal error"_s, {}, {}, 500)) << unconfirmed;
    QTest::newRow("no answer") << std::make_exception_ptr(TransportError(u"Connection closed"_s))
                               << unconfirmed;
    QTest::newRow("an answer of the wrong shape")
        << std::make_exception_ptr(FormatError(u"not JSON"_s)) << unconfirmed;
    QTest::newRow("the session could not be renewed")
        << std::make_exception_ptr(AuthError(u"Invalid Refresh Token"_s, u"refresh_token_not_found"_s))
        << unconfirmed;
    QTest::newRow("the account changed")
        << std::make_exception_ptr(TovraError(u"تغير الحساب"_s)) << unconfirmed;
    // The failure's own message is replaced by the general recheck text, not passed on.
    QTest::newRow("the journal's own failure") << std::make_exception_ptr(
        TovraError(u"لم يتأكد حفظ نفس الطلب ومقاساته. المحاولة محفوظة لإعادة التحقق."_s))
                                               << unconfirmed;
    QTest::newRow("a failure of the runtime")
        << std::make_exception_ptr(std::runtime_error("bad_alloc")) << unconfirmed;
    // A null pointer must be handled before any rethrow, because rethrowing null is undefined.
    QTest::newRow("no failure at all") << std::exception_ptr() << unconfirmed;
}

void TestOrderJournal::failureTextByKind()
{
    QFETCH(std::exception_ptr, failure);
    QTEST(tovraOrderFailureText(failure), "text");
}

// Creates a QCoreApplication without a GUI, which gives waitFor its event loop. The moc file is
// included at the end because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same file.
QTEST_GUILESS_MAIN(TestOrderJournal)
#include "test_order_journal.moc"
