/*
 * Checks how JSON answers become account pages, starting roles and refusal texts, and how the
 * account list is searched. Most cases are tables: a _data method fills rows with JSON text or a
 * query, and its partner parses the row, calls the rule and compares the outcome. The JSON goes
 * through the json() helper, so a row can hold a bare value such as null as well as an object. The
 * tests share no state.
 */
#include "tovra_errors.h"
#include "tovra_user_management_rules.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

static QJsonValue json(const char *text)
{
    // QJsonDocument holds an object or an array at its top, so the text is wrapped in brackets and
    // the first element taken back out. That lets null, a number or a quoted text be tested like
    // an object. Text that does not parse leaves an empty array, and at(0) then gives an undefined
    // value instead of failing here.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return document.array().at(0);
}

// The account administration's reading of the server function's answers.
class TestUserManagementRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void userPage_data();
    void userPage();
    void accountAsListed();
    void accountsMatching_data();
    void accountsMatching();
    void initialRole_data();
    void initialRole();
    void refusalTexts_data();
    void refusalTexts();
};

void TestUserManagementRules::userPage_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("users");
    QTest::addColumn<bool>("hasMore");
    QTest::addColumn<int>("projects");
    QTest::newRow("full page")
        << R"({"users":[{"id":"a"},{"id":"b"}],"hasMore":true,"projects":[{"id":"p"}],"factories":[]})"
        << true << 2 << true << 1;
    QTest::newRow("hasMore absent") << R"({"users":[]})" << true << 0 << false << 0;
    // Only a JSON true counts: the text "true" reads as false, and the page stays readable.
    QTest::newRow("hasMore as the text true")
        << R"({"users":[],"hasMore":"true"})" << true << 0 << false << 0;
    QTest::newRow("projects null") << R"({"users":[],"projects":null})" << true << 0 << false << 0;
    // In this row and the next two the answer must be refused, because there is no list of users
    // to read. Their counts are placeholders: the exception comes before they would be compared.
    QTest::newRow("an array, not an object") << R"([{"id":"a"}])" << false << 0 << false << 0;
    QTest::newRow("users not an array") << R"({"users":{"id":"a"}})" << false << 0 << false << 0;
    QTest::newRow("users missing") << R"({"hasMore":true})" << false << 0 << false << 0;
}

void TestUserManagementRules::userPage()
{
    QFETCH(QString, answer);
    QFETCH(bool, readable);
    QFETCH(int, users);
    QFETCH(bool, hasMore);
    QFETCH(int, projects);
    try {
        const TovraUserPage page = tovraUserPage(json(answer.toUtf8().constData()));
        // Reached only when nothing was thrown, so an answer that should have been refused fails
        // here rather than passing unnoticed. The catch block makes the opposite check for
        // readable rows.
        QVERIFY(readable);
        QCOMPARE(page.users.size(), users);
        QCOMPARE(page.hasMore, hasMore);
        QCOMPARE(page.projects.size(), projects);
    } catch (const TovraError &error) {
        QVERIFY(!readable);
        QCOMPARE(error.message(), u"تعذر تحميل المستخدمين."_s);
    }
}

// The flags hold only when exactly true, and a role that is no text stays in its place as none.
void TestUserManagementRules::accountAsListed()
{
    const TovraUserPage page = tovraUserPage(json(
        R"({"users":[{"id":"a1","email":"s@x.test","displayName":null,"roles":["worker",3],"projectIds":["p1",2],)"
        R"("pending":"true","disabled":true,"protected":1}],"projects":[{"id":"p1","code":"PRJ-1","name":"برج"}]})"));
    // Fields not set here keep their defaults: the null displayName, pending sent as a text and
    // protected sent as 1 must all leave no trace. The number 2 among the project ids becomes the
    // text "2", whereas the number 3 among the roles becomes an empty entry.
    TovraAccountRecord expected;
    expected.id = u"a1"_s;
    expected.email = u"s@x.test"_s;
    expected.roles = { u"worker"_s, std::nullopt };
    expected.projectIds = { u"p1"_s, u"2"_s };
    expected.disabled = true;
    QCOMPARE(page.users, QList{ expected });
    QCOMPARE(page.projects.first().label(), u"PRJ-1 · برج"_s);
}

// The account list searched: each row the query and the ids found among three accounts.
void TestUserManagementRules::accountsMatching_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("part of an address, in capitals") << u"SUPERVISOR@"_s << QStringList{ u"a"_s };
    QTest::newRow("a name without its hamza") << u"احمد"_s << QStringList{ u"b"_s };
    // Each word may match a different field: فاطمة is found in the name, stored with a final ه
    // instead of ة, and north in the address.
    QTest::newRow("a name and part of its address") << u"فاطمة north"_s << QStringList{ u"c"_s };
    // احمد alone would find b and north alone would find c, but no single account has both words.
    QTest::newRow("two words, only one of them there") << u"احمد north"_s << QStringList{};
    QTest::newRow("the domain they share") << u"tovra.example"_s << QStringList{ u"a"_s, u"b"_s, u"c"_s };
    // A query of only spaces filters nothing and returns the whole list in its order.
    QTest::newRow("nothing typed") << u"  "_s << QStringList{ u"a"_s, u"b"_s, u"c"_s };
}

void TestUserManagementRules::accountsMatching()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    const QList<TovraAccountRecord> accounts{ { .id = u"a"_s, .email = u"supervisor@tovra.example"_s },
        { .id = u"b"_s, .email = u"b@tovra.example"_s, .displayName = u"أحمد سالم"_s },
        { .id = u"c"_s, .email = u"north.site@tovra.example"_s, .displayName = u"فاطمه علي"_s } };
    QStringList ids;
    for (const TovraAccountRecord &account : tovraAccountsMatching(accounts, query))
        ids.append(account.id);
    QCOMPARE(ids, found);
}

void TestUserManagementRules::initialRole_data()
{
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("role");
    // Owner is passed over as a starting role, so the next usable entry is taken; with owner alone
    // the result falls back to viewer.
    QTest::newRow("owner and worker: worker") << R"(["owner","worker"])" << u"worker"_s;
    QTest::newRow("owner only: viewer") << R"(["owner"])" << u"viewer"_s;
    QTest::newRow("no roles: viewer") << R"([])" << u"viewer"_s;
    QTest::newRow("absent: viewer") << R"(null)" << u"viewer"_s;
    QTest::newRow("the account's order, not the offer's")
        << R"(["accounts_manager","viewer"])" << u"accounts_manager"_s;
    // The 3 has no text, and "boss" is a text but not taken as a role, so the third entry is the
    // first that counts.
    QTest::newRow("odd entries skipped") << R"([3,"boss","factory_supervisor"])" << u"factory_supervisor"_s;
}

void TestUserManagementRules::initialRole()
{
    QFETCH(QString, roles);
    QFETCH(QString, role);
    // The roles go through fromRow first, so null and non-text entries reach the rule in the form
    // a listed account would give them.
    const QJsonObject row{ { u"roles"_s, json(roles.toUtf8().constData()) } };
    QCOMPARE(tovraInitialAccessRole(TovraAccountRecord::fromRow(row).roles), role);
}

void TestUserManagementRules::refusalTexts_data()
{
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("access");
    // Optional, so that having no details to show (nullopt) stays distinct from a text.
    QTest::addColumn<std::optional<QString>>("shown");
    const QString fallback = u"تعذر تحديث الصلاحيات."_s;
    QTest::newRow("object with an error") << R"({"error":"الدور غير معروف."})" << u"الدور غير معروف."_s
                                          << std::optional(u"{\n    \"error\": \"الدور غير معروف.\"\n}"_s);
    QTest::newRow("error null") << R"({"error":null})" << fallback
                                << std::optional(u"{\n    \"error\": null\n}"_s);
    // A number under "error" is shown as its digits, while null in the row above gives the
    // fallback message.
    QTest::newRow("error a number") << R"({"error":42})" << u"42"_s
                                    << std::optional(u"{\n    \"error\": 42\n}"_s);
    // A bare text has no "error" member, so the access message falls back, yet the details still
    // show the text, without its JSON quotes.
    QTest::newRow("a text") << R"("connection refused")" << fallback
                            << std::optional(u"connection refused"_s);
    QTest::newRow("none") << R"(null)" << fallback << std::optional<QString>();
}

void TestUserManagementRules::refusalTexts()
{
    QFETCH(QString, details);
    QFETCH(QString, access);
    QFETCH(std::optional<QString>, shown);
    const QJsonValue value = json(details.toUtf8().constData());
    QCOMPARE(tovraAccessErrorText(value), access);
    QCOMPARE(tovraDetailsText(value), shown);
}

QTEST_GUILESS_MAIN(TestUserManagementRules)
#include "test_user_management_rules.moc"
