/*
 * Feeds typed input to the directory functions and compares what comes back, without a window.
 * Table-driven checks come in pairs: a slot ending in _data fills the rows, then Qt Test runs the
 * slot of the plain name once for each row. The payload checks pass the codes and ids in from
 * outside, so the whole JSON text is predictable and can be compared at once. Refusals go through
 * a helper that turns a thrown error into its message. The last slots match names and phones
 * loosely and look for likely duplicates among stored records. The slots share no changing state,
 * so one can be run alone.
 */
#include "tovra_directory.h"
#include "tovra_errors.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// The data tables keep these types as column values, which Qt handles through its metatype system.
// The macro has to stand at global scope, so these lines cannot move into the unnamed namespace
// below.
Q_DECLARE_METATYPE(TovraCustomerInput)
Q_DECLARE_METATYPE(TovraPersonInput)
Q_DECLARE_METATYPE(TovraProjectInput)
Q_DECLARE_METATYPE(std::function<void()>)

// The rows the add dialogs of customers, people and projects send: exact bytes (key order,
// nulls, trimming), the name checks that refuse an entry before anything is built, and the
// codes made from the microsecond clock. Sending them and the dialogs are tested in
// tests/ui/test_directory.cpp.

namespace {

// A fixed clock reading in microseconds. The expected payloads spell out its digits, so changing
// it means changing each code in the rows below.
constexpr qint64 moment = 1'717'171'717'123'456;

// Returns the message of the TovraError that the build throws, or an empty text when it throws
// nothing. A name wrongly accepted therefore fails the comparison with the expected message
// instead of passing unnoticed. Other exception types are not caught here.
QString refusal(const std::function<void()> &build)
{
    try {
        build();
    } catch (const TovraError &error) {
        return error.message();
    }
    return {};
}

QByteArray bytes(const TovraJson &payload)
{
    return tovraPayloadBytes(payload);
}

} // namespace

// Qt Test finds these private slots through the meta-object and runs them in the order they are
// declared. A slot ending in _data is not a test itself: it must carry the name of its test, or
// the test runs without rows.
class TestDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codes();
    void clockCodesDiffer();
    void customerPayload_data();
    void customerPayload();
    void personPayload_data();
    void personPayload();
    void projectPayload_data();
    void projectPayload();
    void refusals_data();
    void refusals();
    void sameAs_data();
    void sameAs();
    void duplicates();
};

void TestDirectory::codes()
{
    QCOMPARE(tovraCustomerCode(moment), u"CU-1717171717123456"_s);
    QCOMPARE(tovraPersonCode(moment), u"PER-1717171717123456"_s);
    // The number is written without padding, so a clock at zero gives a single digit.
    QCOMPARE(tovraCustomerCode(0), u"CU-0"_s);
}

void TestDirectory::clockCodesDiffer()
{
    // The system clock counts microseconds since 1970 in UTC, whatever the local time zone.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    const qint64 now = tovraMicrosecondsNow();
    // The millisecond clock cuts off the fraction, so one millisecond is added to the upper bound.
    // If the reading is taken at 5.9 ms and the clock then says 5, the bound is 6000 µs and still
    // covers 5900; without the addition it would be 5000 and the check would fail.
    const qint64 after = (QDateTime::currentMSecsSinceEpoch() + 1) * 1000;
    QVERIFY2(now >= before && now <= after, qPrintable(QString::number(now)));

    // Two saves a second apart.
    const QString first = tovraCustomerCode(now);
    // One second is 1,000,000 µs, so the two codes must differ in their digits.
    const QString second = tovraCustomerCode(now + 1'000'000);
    QVERIFY(first != second);
    // Anchored at both ends: a sign, a separator or a letter among the digits would fail the
    // match.
    const QRegularExpression customer(u"^CU-[0-9]+$"_s);
    const QRegularExpression person(u"^PER-[0-9]+$"_s);
    for (const QString &code : { first, second })
        QVERIFY2(customer.match(code).hasMatch(), qPrintable(code));
    QVERIFY(person.match(tovraPersonCode(now)).hasMatch());
    QVERIFY(tovraPersonCode(now) != tovraPersonCode(now + 1'000'000));
}

void TestDirectory::customerPayload_data()
{
    QTest::addColumn<TovraCustomerInput>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("as typed, external by default")
        << TovraCustomerInput{ u"Nile Marble"_s, u"01001234567"_s }
        << QByteArray(R"({"customer_code":"CU-1717171717123456","customer_name":"Nile Marble",)"
                      R"("customer_type":"external","phone":"01001234567"})");
    // Only the ends are trimmed; the space between the two words of the name stays.
    QTest::newRow("name and phone trimmed at both ends")
        << TovraCustomerInput{ u"  \tشركة النيل \n"_s, u" 0100 "_s }
        << QByteArray(R"({"customer_code":"CU-1717171717123456","customer_name":"شركة النيل",)"
                      R"("customer_type":"external","phone":"0100"})");
    // Three spaces trim to nothing, and nothing is sent as null, not as an empty text. The next
    // row shows that an absent phone ends the same way.
    QTest::newRow("phone of spaces only is null")
        << TovraCustomerInput{ u"Nile"_s, u"   "_s }
        << QByteArray(R"({"customer_code":"CU-1717171717123456","customer_name":"Nile",)"
                      R"("customer_type":"external","phone":null})");
    QTest::newRow("empty phone is null, internal type")
        << TovraCustomerInput{ u"Nile"_s, QString(), u"internal"_s }
        << QByteArray(R"({"customer_code":"CU-1717171717123456","customer_name":"Nile",)"
                      R"("customer_type":"internal","phone":null})");
    // The payload keeps the digits and the inner space as they were typed. Digits are only made
    // comparable when two phones are matched, as the rows of sameAs show.
    QTest::newRow("Arabic-Indic phone digits kept as typed")
        << TovraCustomerInput{ u"Nile"_s, u"٠١٠٠ ١٢٣"_s }
        << QByteArray(R"({"customer_code":"CU-1717171717123456","customer_name":"Nile",)"
                      R"("customer_type":"external","phone":"٠١٠٠ ١٢٣"})");
    // The shortest name accepted: four characters typed, two left after trimming. The one-letter
    // rows in refusals_data hold the other side of this limit.
    QTest::newRow("two characters after trimming are enough")
        << TovraCustomerInput{ u" أب "_s, {} }
        << QByteArray(R"({"customer_code":"CU-1717171717123456","customer_name":"أب",)"
                      R"("customer_type":"external","phone":null})");
    QTest::newRow("quotes and backslashes escaped")
        << TovraCustomerInput{ u"A \"B\" \\ C"_s, {} }
        << QByteArray(R"({"customer_code":"CU-1717171717123456","customer_name":"A \"B\" \\ C",)"
                      R"("customer_type":"external","phone":null})");
}

void TestDirectory::customerPayload()
{
    QFETCH(TovraCustomerInput, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(tovraCustomerPayload(input, tovraCustomerCode(moment))), expected);
}

void TestDirectory::personPayload_data()
{
    QTest::addColumn<TovraPersonInput>("input");
    QTest::addColumn<QByteArray>("expected");
    const QString entity = u"3a1f0c44-0000-4000-8000-000000000001"_s;
    // The values are given by position: full name, short name, national id, phone, job title,
    // entity, wage type. Swapping two texts would still compile, and only the expected bytes would
    // show it.
    QTest::newRow("every field, trimmed")
        << TovraPersonInput{ u" محمد أحمد علي "_s, u" محمد "_s, u" 29001011234567 "_s, u" 0111 "_s,
               u" فني تركيب "_s, entity, u"monthly"_s }
        << QByteArray(R"({"person_code":"PER-1717171717123456","full_name":"محمد أحمد علي",)"
                      R"("short_name":"محمد","national_id":"29001011234567","phone":"0111",)"
                      R"("job_title":"فني تركيب","home_entity_id":"3a1f0c44-0000-4000-8000-000000000001",)"
                      R"("wage_type":"monthly"})");
    // Spaces, a null text and a tab all become null. The wage type is left out of the braces, so
    // the default of the input type is what gets sent.
    QTest::newRow("empty optionals are null, daily by default")
        << TovraPersonInput{ u"Omar Farouk"_s, u"Omar"_s, u"  "_s, QString(), u"\t"_s, entity }
        << QByteArray(R"({"person_code":"PER-1717171717123456","full_name":"Omar Farouk",)"
                      R"("short_name":"Omar","national_id":null,"phone":null,"job_title":null,)"
                      R"("home_entity_id":"3a1f0c44-0000-4000-8000-000000000001","wage_type":"daily"})");
    // A short name of one letter passes here, while a full name of one letter is refused below:
    // the two names have different limits.
    QTest::newRow("no entity is null; per metre")
        << TovraPersonInput{ u"Omar Farouk"_s, u"O"_s, {}, {}, {}, std::nullopt, u"meter"_s }
        << QByteArray(R"({"person_code":"PER-1717171717123456","full_name":"Omar Farouk",)"
                      R"("short_name":"O","national_id":null,"phone":null,"job_title":null,)"
                      R"("home_entity_id":null,"wage_type":"meter"})");
}

void TestDirectory::personPayload()
{
    QFETCH(TovraPersonInput, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(tovraPersonPayload(input, tovraPersonCode(moment))), expected);
}

void TestDirectory::projectPayload_data()
{
    QTest::addColumn<TovraProjectInput>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("two letters with spaces around, no address, no customer")
        << TovraProjectInput{ u"  ab  "_s, QString(), std::nullopt }
        << QByteArray(
               R"({"id":"11111111-0000-4000-8000-000000000001","name":"ab","address":"","customer_id":null,)"
               R"("created_by":"6f1c2d3e-0000-4000-8000-00000000000a"})");
    // Unlike a customer's phone, a blank address is sent as an empty text and not as null.
    // Treating the two fields alike would break this row or the phone rows.
    QTest::newRow("address of spaces is an empty text")
        << TovraProjectInput{ u"برج النيل"_s, u"   "_s, std::nullopt }
        << QByteArray(
               R"({"id":"11111111-0000-4000-8000-000000000001","name":"برج النيل","address":"","customer_id":null,)"
               R"("created_by":"6f1c2d3e-0000-4000-8000-00000000000a"})");
    QTest::newRow("address trimmed, customer chosen")
        << TovraProjectInput{ u"Tower"_s, u" Cairo, Nasr City "_s, u"11111111-2222-4333-8444-555555555555"_s }
        << QByteArray(
               R"({"id":"11111111-0000-4000-8000-000000000001","name":"Tower","address":"Cairo, Nasr City",)"
               R"("customer_id":"11111111-2222-4333-8444-555555555555",)"
               R"("created_by":"6f1c2d3e-0000-4000-8000-00000000000a"})");
}

void TestDirectory::projectPayload()
{
    QFETCH(TovraProjectInput, input);
    QFETCH(QByteArray, expected);
    // The first id becomes the project's own id and the second its created_by. Both are plain
    // texts, so the differing values are what would reveal a swap.
    QCOMPARE(bytes(tovraProjectPayload(input, u"11111111-0000-4000-8000-000000000001"_s,
                 u"6f1c2d3e-0000-4000-8000-00000000000a"_s)),
        expected);
}

void TestDirectory::refusals_data()
{
    // Each row stores a ready call instead of an input, so one test can cover three builders that
    // take different types.
    QTest::addColumn<std::function<void()>>("build");
    QTest::addColumn<QString>("message");
    const QString customer = u"اسم العميل مطلوب"_s;
    const QString person = u"أدخل الاسم الرسمي والاسم المختصر"_s;
    const QString project = u"اسم المشروع مطلوب"_s;
    // The inner function copies the name, because it runs later in refusals(), after this lambda
    // and its parameter are gone. A capture by reference would dangle.
    const auto customerNamed = [](QString name) {
        return std::function<void()>([name] {
            tovraCustomerPayload({ name, u"0100"_s }, tovraCustomerCode(moment));
        });
    };
    const auto personNamed = [](QString fullName, QString shortName) {
        return std::function<void()>([fullName, shortName] {
            // Only the two names are set; the other fields keep their defaults, so the names are
            // what the refusal depends on.
            TovraPersonInput input;
            input.fullName = fullName;
            input.shortName = shortName;
            tovraPersonPayload(input, tovraPersonCode(moment));
        });
    };
    const auto projectNamed = [](QString name) {
        return std::function<void()>([name] {
            tovraProjectPayload({ name, u"Cairo"_s, std::nullopt }, u"i"_s, u"u"_s);
        });
    };
    QTest::newRow("customer: empty name") << customerNamed({}) << customer;
    QTest::newRow("customer: one letter") << customerNamed(u"ن"_s) << customer;
    QTest::newRow("customer: one letter between spaces") << customerNamed(u"  a \t"_s) << customer;
    QTest::newRow("customer: spaces and a line break") << customerNamed(u" \n "_s) << customer;
    // One character outside the basic plane is two UTF-16 units but still one character.
    QTest::newRow("customer: one astral character") << customerNamed(u"𝒜"_s) << customer;
    QTest::newRow("person: one-letter full name") << personNamed(u"م"_s, u"محمد"_s) << person;
    QTest::newRow("person: display name of spaces") << personNamed(u"محمد أحمد"_s, u"   "_s) << person;
    QTest::newRow("person: both empty") << personNamed({}, {}) << person;
    // Three characters typed, one left after trimming. The short name is acceptable here, so the
    // full name alone causes the refusal.
    QTest::newRow("person: full name trimmed to one letter") << personNamed(u" a "_s, u"a"_s) << person;
    QTest::newRow("project: one letter") << projectNamed(u"ب"_s) << project;
    QTest::newRow("project: spaces only") << projectNamed(u"    "_s) << project;
    QTest::newRow("project: one letter between spaces") << projectNamed(u" b "_s) << project;
}

void TestDirectory::refusals()
{
    QFETCH(std::function<void()>, build);
    QFETCH(QString, message);
    QCOMPARE(refusal(build), message);
}

// Names and phones as two people type one customer or person.
void TestDirectory::sameAs_data()
{
    QTest::addColumn<QString>("kind"); // "name" or "phone"
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("same");

    // Alef with a hamza above or below counts as a bare alef, so both words match although their
    // letters differ.
    QTest::newRow("name without its hamza") << u"name"_s << u"أحمد إبراهيم"_s << u"احمد ابراهيم"_s << true;
    QTest::newRow("name with taa marbuta typed as haa")
        << u"name"_s << u"شركة النيل"_s << u"شركه النيل"_s << true;
    QTest::newRow("name with more spaces")
        << u"name"_s << u"م. أحمد عبد الرحمن"_s << u" م.  أحمد عبد  الرحمن "_s << true;
    QTest::newRow("Latin name in another case") << u"name"_s << u"Nile Stone"_s << u"nile stone"_s << true;
    // The whole name has to match; a shared beginning is not enough.
    QTest::newRow("a name that only begins alike") << u"name"_s << u"أحمد علي"_s << u"أحمد"_s << false;
    // Two blank names are not the same name. Otherwise every record without a name would match an
    // empty field.
    QTest::newRow("no name is nobody") << u"name"_s << QString() << u"  "_s << false;
    // The country code +20 stands where the local form has its leading 0; both are followed by
    // 1001234567.
    QTest::newRow("phone with the country code")
        << u"phone"_s << u"+201001234567"_s << u"01001234567"_s << true;
    QTest::newRow("phone in Arabic-Indic digits and spaces")
        << u"phone"_s << u"0100 123 4567"_s << u"٠١٠٠١٢٣٤٥٦٧"_s << true;
    QTest::newRow("phone with 00 before the country code")
        << u"phone"_s << u"00201001234567"_s << u"+20 100-123-4567"_s << true;
    // The last eight digits, 01234567, are equal and only the third digit differs, so comparing a
    // short ending would wrongly match these.
    QTest::newRow("another number of the same ending")
        << u"phone"_s << u"01001234567"_s << u"01101234567"_s << false;
    // Even identical texts do not match when the number is this short.
    QTest::newRow("a short extension names no one") << u"phone"_s << u"1234"_s << u"1234"_s << false;
    // The stored number has 16 digits and its last 11 are exactly the typed phone, so a bare test
    // of the ending would be wrong too.
    QTest::newRow("a number inside a longer one")
        << u"phone"_s << u"9999901001234567"_s << u"01001234567"_s << false;
}

void TestDirectory::sameAs()
{
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, same);
    if (kind == u"name"_s)
        QCOMPARE(tovraSameName(stored, typed), same);
    else
        QCOMPARE(tovraSamePhone(stored, typed), same);
}

void TestDirectory::duplicates()
{
    // The first record matches the typed customer by name and phone, the second by phone only, and
    // the third by name only, with haa in place of taa marbuta and no phone.
    const TovraCustomerRecords customers{
        { .id = u"a"_s, .name = u"شركة الدلتا"_s, .phone = u"+20225550000"_s },
        { .id = u"b"_s, .name = u"مؤسسة النور"_s, .phone = u"0225550000"_s },
        { .id = u"c"_s, .name = u"شركه الدلتا"_s }
    };
    // Each result holds the record's position in the list and the reasons joined as flags. Here
    // +20225550000 and 02 2555 0000 are the same number, so the first record carries both flags.
    QCOMPARE(tovraDuplicateCustomers({ u"شركة الدلتا"_s, u"02 2555 0000"_s, u"external"_s }, customers),
        (QList<TovraDuplicate>{
            { 0, TovraSameName | TovraSamePhone }, { 1, TovraSamePhone }, { 2, TovraSameName } }));
    // The typed phone is empty and so is the third record's; two missing phones must not count as
    // a match.
    QVERIFY(tovraDuplicateCustomers({ u"عميل جديد"_s, QString(), u"external"_s }, customers).isEmpty());

    // People are compared by the full name, not the display name.
    const TovraPersonRecords people{
        { .id = u"p"_s, .fullName = u"محمود سعيد علي"_s, .shortName = u"محمود"_s }
    };
    TovraPersonInput person;
    person.fullName = u"محمود"_s;
    person.shortName = u"محمود"_s;
    // The typed texts equal the stored short name exactly, yet nothing is reported, because the
    // stored full name is longer.
    QVERIFY(tovraDuplicatePeople(person, people).isEmpty());
    person.fullName = u"محمود  سعيد علي"_s;
    // The doubled space does not matter to the match. Neither side has a phone, so only the name
    // flag is set.
    QCOMPARE(tovraDuplicatePeople(person, people), (QList<TovraDuplicate>{ { 0, TovraSameName } }));
}

// Runs with a core application only, so the tests need no display. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDirectory)
#include "test_directory.moc"
