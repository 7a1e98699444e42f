/*
 * Pins down the rules that decide what an account may do and how typed numbers become order lines.
 * The first half turns small JSON tables into rows and derives roles, factories, projects and
 * order rights from them. The second half follows a number from raw text through normalizing and
 * reading to the checks on counts, dimensions and line totals. Readers answer with an optional,
 * while the require and validate functions throw a TovraError whose message failureOf() captures
 * for comparison.
 */
#include "tovra_errors.h"
#include "tovra_validation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Turns a JSON array into rows. A mistake in a fixture aborts the whole run through qFatal,
// because an empty result would otherwise pass in those tests that expect nothing. An element that
// is not an object becomes an empty row.
TovraRows rows(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        qFatal("bad fixture: %s", json.constData());
    TovraRows result;
    for (const QJsonValue &row : document.array())
        result.append(row.toObject());
    return result;
}

// An invalid QVariant stands for "no value" in the data tables; a QVariant holding an empty
// QString is valid and means something else.
QVariant none()
{
    return QVariant();
}

// Runs `check` and gives the message of the TovraError it raised, or an empty text.
template <typename Check> QString failureOf(Check check)
{
    try {
        check();
    } catch (const TovraError &error) {
        return error.message();
    }
    // Success and an error with an empty message look the same to the caller, so the checks below
    // compare against messages that have text. Exceptions of other types are not caught and end
    // the test.
    return QString();
}

// The texts are compared in full, so a change of wording in the validators has to be made here as
// well.
const QString countMessage = u"أدخل عدد قطع صحيحًا أكبر من صفر"_s;
const QString dimensionMessage = u"أدخل أبعادًا صحيحة أكبر من صفر لكل مقاس"_s;
const QString lineCountMessage = u"الطلب من مقاس واحد إلى 100 مقاس"_s;

} // namespace

class TestValidation : public QObject
{
    Q_OBJECT

private slots:
    void rolesForUser_data();
    void rolesForUser();
    void factoryIds_data();
    void factoryIds();
    void projectIds_data();
    void projectIds();
    void predicates_data();
    void predicates();
    void orderRules_data();
    void orderRules();
    void normalize_data();
    void normalize();
    void numberFromJson_data();
    void numberFromJson();
    void hugeAndTinyTexts();
    void realText_data();
    void realText();
    void ambiguousNumber_data();
    void ambiguousNumber();
    void requireCount_data();
    void requireCount();
    void manufacturingLine_data();
    void manufacturingLine();
    void manufacturingLineRecord();
    void lineCount_data();
    void lineCount();
};

void TestValidation::rolesForUser_data()
{
    QTest::addColumn<QByteArray>("links");
    QTest::addColumn<QByteArray>("roles");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("highest"); // empty: no role

    // The account under test is u1 throughout; rows with another user_id are there to prove that
    // they have no effect.
    const QByteArray active = R"([{"user_id":"u1","is_active":true}])";
    const QByteArray noLinks = "[]";

    QTest::newRow("worker then viewer with an active link keep their order")
        << active << QByteArray(R"([{"user_id":"u1","role":"worker"},{"user_id":"u1","role":"viewer"}])")
        << QStringList{ u"worker"_s, u"viewer"_s } << u"worker"_s;
    QTest::newRow("owner works without any link")
        << noLinks << QByteArray(R"([{"user_id":"u1","role":"owner"}])") << QStringList{ u"owner"_s }
        << u"owner"_s;
    // The filter works per role and not per account: without a link the worker role goes, although
    // it is listed first, and accounts_manager stays.
    QTest::newRow("accounts manager works without a link, worker does not")
        << noLinks
        << QByteArray(R"([{"user_id":"u1","role":"worker"},{"user_id":"u1","role":"accounts_manager"}])")
        << QStringList{ u"accounts_manager"_s } << u"accounts_manager"_s;
    QTest::newRow("project supervisor needs an active link")
        << noLinks << QByteArray(R"([{"user_id":"u1","role":"project_supervisor"}])") << QStringList{}
        << QString();
    // An inactive link outweighs both an active one and the owner's exemption from needing a link,
    // so the account ends up with no role at all.
    QTest::newRow("one inactive link blocks the owner despite an active one")
        << QByteArray(R"([{"user_id":"u1","is_active":true},{"user_id":"u1","is_active":false}])")
        << QByteArray(R"([{"user_id":"u1","role":"owner"}])") << QStringList{} << QString();
    QTest::newRow("another user's inactive link blocks nothing")
        << QByteArray(R"([{"user_id":"u2","is_active":false},{"user_id":"u1","is_active":true}])")
        << QByteArray(R"([{"user_id":"u1","role":"worker"}])") << QStringList{ u"worker"_s } << u"worker"_s;
    // Two rules meet here. Worker needs a link that is exactly true, which null is not, so it is
    // dropped; owner needs no link and is stopped only by an exact false, so it stays.
    QTest::newRow("null is_active neither activates nor blocks")
        << QByteArray(R"([{"user_id":"u1","is_active":null}])")
        << QByteArray(R"([{"user_id":"u1","role":"worker"},{"user_id":"u1","role":"owner"}])")
        << QStringList{ u"owner"_s } << u"owner"_s;
    // Were the text "false" read as a block or the 1 as active, the outcome would differ in kind;
    // as neither counts, worker is simply left without an active link.
    QTest::newRow("is_active as text or number is not a boolean")
        << QByteArray(R"([{"user_id":"u1","is_active":"false"},{"user_id":"u1","is_active":1}])")
        << QByteArray(R"([{"user_id":"u1","role":"worker"}])") << QStringList{} << QString();
    // The spaces are not trimmed away, so the role is neither recognized as owner nor lost. The
    // next row shows the cost: without a link it lacks the owner's exemption and is dropped.
    QTest::newRow("padded owner text is kept as stored and is not the owner")
        << active << QByteArray(R"([{"user_id":"u1","role":" owner "}])") << QStringList{ u" owner "_s }
        << u" owner "_s;
    QTest::newRow("padded owner text without a link is dropped")
        << noLinks << QByteArray(R"([{"user_id":"u1","role":" owner "}])") << QStringList{} << QString();
    // Blank means nothing but white space, so " \t " is skipped like the empty text, while the
    // last entry, viewer, survives.
    QTest::newRow("non-text, empty and blank roles are skipped")
        << active
        << QByteArray(R"([{"user_id":"u1","role":1},{"user_id":"u1","role":null},{"user_id":"u1","role":""},)"
                      R"({"user_id":"u1","role":" \t "},{"user_id":"u1"},{"user_id":"u1","role":"viewer"}])")
        << QStringList{ u"viewer"_s } << u"viewer"_s;
    QTest::newRow("a role granted twice is listed once")
        << active << QByteArray(R"([{"user_id":"u1","role":"viewer"},{"user_id":"u1","role":"viewer"}])")
        << QStringList{ u"viewer"_s } << u"viewer"_s;
    // The list keeps the order of the rows, but the single role is chosen by rank, so the two
    // answers differ here: project_supervisor comes first and factory_supervisor is the highest.
    QTest::newRow("factory supervisor outranks project supervisor listed first")
        << active
        << QByteArray(
               R"([{"user_id":"u1","role":"project_supervisor"},{"user_id":"u1","role":"factory_supervisor"}])")
        << QStringList{ u"project_supervisor"_s, u"factory_supervisor"_s } << u"factory_supervisor"_s;
    // A role without a known rank is not pushed behind a known one: cleaner is listed first and is
    // the answer although worker follows.
    QTest::newRow("an unknown role is still a role")
        << active << QByteArray(R"([{"user_id":"u1","role":"cleaner"},{"user_id":"u1","role":"worker"}])")
        << QStringList{ u"cleaner"_s, u"worker"_s } << u"cleaner"_s;
    QTest::newRow("a numeric user_id is not the same id as its text")
        << QByteArray(R"([{"user_id":1,"is_active":false}])")
        << QByteArray(R"([{"user_id":1,"role":"owner"}])") << QStringList{} << QString();
    QTest::newRow("other users' roles are ignored")
        << active << QByteArray(R"([{"user_id":"u2","role":"owner"},{"user_id":"u1","role":"worker"}])")
        << QStringList{ u"worker"_s } << u"worker"_s;
}

void TestValidation::rolesForUser()
{
    QFETCH(QByteArray, links);
    QFETCH(QByteArray, roles);
    QFETCH(QStringList, expected);
    QFETCH(QString, highest);

    // The same parsed rows go to both functions, so the list and the single role are judged on
    // identical input.
    const TovraRows linkRows = rows(links);
    const TovraRows roleRows = rows(roles);
    QCOMPARE(tovraRolesForUser(linkRows, roleRows, u"u1"_s), expected);
    const std::optional<QString> role = tovraRoleForUser(linkRows, roleRows, u"u1"_s);
    QCOMPARE(role.value_or(QString()), highest);
    // The comparison above would take a present but empty role for a missing one; this line tells
    // the two apart.
    QCOMPARE(role.has_value(), !highest.isEmpty());
}

void TestValidation::factoryIds_data()
{
    QTest::addColumn<QByteArray>("grants");
    QTest::addColumn<QStringList>("expected");

    // The second grant of f2 neither repeats it nor moves it: f2, f1, f2 gives f2, f1.
    QTest::newRow("factories in order of first grant, each once") << QByteArray(
        R"([{"user_id":"u1","entity_id":"f2"},{"user_id":"u1","entity_id":"f1"},)"
        R"({"user_id":"u1","entity_id":"f2"}])") << QStringList{ u"f2"_s, u"f1"_s };
    // Unlike the f9 of the next row, s1 is among the loaded entities, so its type is what excludes
    // it.
    QTest::newRow("a grant for a site that is not a factory is ignored")
        << QByteArray(R"([{"user_id":"u1","entity_id":"s1"},{"user_id":"u1","entity_id":"f1"}])")
        << QStringList{ u"f1"_s };
    QTest::newRow("a grant for an entity that was not loaded is ignored")
        << QByteArray(R"([{"user_id":"u1","entity_id":"f9"}])") << QStringList{};
    QTest::newRow("null and missing entity ids are dropped") << QByteArray(
        R"([{"user_id":"u1","entity_id":null},{"user_id":"u1"},{"user_id":"u1","entity_id":"f1"}])")
                                                             << QStringList{ u"f1"_s };
    QTest::newRow("another user's grants are ignored")
        << QByteArray(R"([{"user_id":"u2","entity_id":"f1"}])") << QStringList{};
    // F3 is loaded with the type Factory, so the capital letter alone keeps it out.
    QTest::newRow("the type must be exactly factory")
        << QByteArray(R"([{"user_id":"u1","entity_id":"F3"}])") << QStringList{};
}

void TestValidation::factoryIds()
{
    QFETCH(QByteArray, grants);
    QFETCH(QStringList, expected);

    // The ids used in the data rows refer to these four entities; a new row that names another id
    // tests the case of an entity that was not loaded.
    const TovraEntityRecords entities = tovraRecords<TovraEntityRecord>(
        rows(R"([{"id":"f1","entity_type":"factory"},{"id":"f2","entity_type":"factory"},)"
             R"({"id":"s1","entity_type":"site"},{"id":"F3","entity_type":"Factory"}])"));
    QCOMPARE(tovraFactoryIdsForUser(rows(grants), entities, u"u1"_s), expected);
}

void TestValidation::projectIds_data()
{
    QTest::addColumn<QByteArray>("grants");
    QTest::addColumn<QStringList>("expected");

    // The projects are loaded as p1, p2 but granted as p2, p1, so the result shows that the grants
    // set the order.
    QTest::newRow("loaded projects in grant order")
        << QByteArray(R"([{"user_id":"u1","project_id":"p2"},{"user_id":"u1","project_id":"p1"}])")
        << QStringList{ u"p2"_s, u"p1"_s };
    QTest::newRow("a project the load did not return is ignored")
        << QByteArray(R"([{"user_id":"u1","project_id":"p7"},{"user_id":"u1","project_id":"p1"}])")
        << QStringList{ u"p1"_s };
    QTest::newRow("a null project id is dropped")
        << QByteArray(R"([{"user_id":"u1","project_id":null}])") << QStringList{};
}

void TestValidation::projectIds()
{
    QFETCH(QByteArray, grants);
    QFETCH(QStringList, expected);

    const TovraProjectRecords projects
        = tovraRecords<TovraProjectRecord>(rows(R"([{"id":"p1","name":"A"},{"id":"p2","name":"B"}])"));
    QCOMPARE(tovraProjectIdsForUser(rows(grants), projects, u"u1"_s), expected);
}

void TestValidation::predicates_data()
{
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<bool>("owner");
    QTest::addColumn<bool>("accountsAdmin");
    QTest::addColumn<bool>("workerOnly");
    QTest::addColumn<bool>("canManageAttendance");

    // An empty list holds no role other than worker, so a test that only looked for other roles
    // would answer true here; workerOnly has to require the worker role as well.
    QTest::newRow("no role: not worker-only, nothing opens")
        << QStringList{} << false << false << false << false;
    QTest::newRow("owner") << QStringList{ u"owner"_s } << true << true << false << true;
    // Administering accounts does not make a manager an owner, so these two columns must differ in
    // this row.
    QTest::newRow("accounts manager")
        << QStringList{ u"accounts_manager"_s } << false << true << false << true;
    QTest::newRow("factory supervisor")
        << QStringList{ u"factory_supervisor"_s } << false << false << false << true;
    QTest::newRow("project supervisor")
        << QStringList{ u"project_supervisor"_s } << false << false << false << true;
    QTest::newRow("worker only") << QStringList{ u"worker"_s } << false << false << true << false;
    // A second role ends worker-only even when, like viewer, it opens nothing else in this table.
    QTest::newRow("worker and viewer")
        << QStringList{ u"worker"_s, u"viewer"_s } << false << false << false << false;
    QTest::newRow("padded owner text opens nothing")
        << QStringList{ u" owner "_s } << false << false << false << false;
}

void TestValidation::predicates()
{
    QFETCH(QStringList, roles);

    // QTEST compares the result with the column of that name in the current row, which is why only
    // the roles are fetched above.
    QTEST(TovraRoles::owner(roles), "owner");
    QTEST(TovraRoles::accountsAdmin(roles), "accountsAdmin");
    QTEST(TovraRoles::workerOnly(roles), "workerOnly");
    QTEST(TovraRoles::canManageAttendance(roles), "canManageAttendance");
}

// Two factories and a warehouse (factory A listed twice), two projects (P1 listed twice); the
// account is granted factory B and project P2.
void TestValidation::orderRules_data()
{
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<bool>("mayAdd");
    QTest::addColumn<bool>("mayAccept");
    QTest::addColumn<bool>("noFactory");
    QTest::addColumn<QStringList>("factoryIds"); // the account's granted, loaded factories
    QTest::addColumn<QStringList>("accepting");
    QTest::addColumn<QStringList>("orderable");

    const QStringList granted{ u"B"_s };
    const QStringList all{ u"A"_s, u"B"_s };
    const QStringList allProjects{ u"P1"_s, u"P2"_s };
    const QStringList grantedProjects{ u"P2"_s };
    // The owner's own list of factories is empty and still all factories are offered, so that list
    // is not consulted for this role.
    QTest::newRow("owner: every factory and project")
        << QStringList{ u"owner"_s } << true << true << false << QStringList{} << all << allProjects;
    QTest::newRow("factory supervisor: its factory")
        << QStringList{ u"factory_supervisor"_s } << false << true << false << granted << granted
        << grantedProjects;
    QTest::newRow("factory supervisor without a factory")
        << QStringList{ u"factory_supervisor"_s } << false << true << true << QStringList{} << QStringList{}
        << grantedProjects;
    // The flag looks at the supervisor role and the empty list alone. It stays true beside the
    // owner role, even though that role lets the account accept at every factory.
    QTest::newRow("owner and factory supervisor without one")
        << QStringList{ u"factory_supervisor"_s, u"owner"_s } << true << true << true << QStringList{} << all
        << allProjects;
    // Factory B is granted, yet nothing is accepted: without a role that may accept orders, the
    // grant has no effect on the accepting list.
    QTest::newRow("project supervisor: sends, accepts nothing")
        << QStringList{ u"project_supervisor"_s } << true << false << false << granted << QStringList{}
        << grantedProjects;
    // The orderable projects follow the grants even when mayAdd is false, here and in the row
    // without a role. The list therefore does not say that the account may order; mayAddOrders has
    // to be asked separately.
    QTest::newRow("accounts manager: neither") << QStringList{ u"accounts_manager"_s } << false << false
                                               << false << granted << QStringList{} << grantedProjects;
    QTest::newRow("no role") << QStringList{} << false << false << false << QStringList{} << QStringList{}
                             << grantedProjects;
}

void TestValidation::orderRules()
{
    QFETCH(QStringList, roles);
    QFETCH(QStringList, factoryIds);
    const auto entity = [](const QString &id, const QString &name, const QString &type) {
        return TovraEntityRecord{ .id = id, .name = name, .entityType = type };
    };
    // Factory A appears twice with different names and another entity between them, so the test
    // can tell which row was kept and that repeats need not be neighbours.
    const TovraEntityRecords entities{ entity(u"A"_s, u"مصنع أ"_s, u"factory"_s),
        entity(u"W"_s, u"مخزن"_s, u"warehouse"_s), entity(u"A"_s, u"مصنع أ مكرر"_s, u"factory"_s),
        entity(u"B"_s, u"مصنع ب"_s, u"factory"_s) };
    // P2 is on hold and still takes orders; P3 is completed and P4 cancelled, and take none.
    const auto project = [](const QString &id, const QString &name, const QString &status) {
        return TovraProjectRecord{ .id = id, .name = name, .status = status };
    };
    // P1 has an empty status and must still take orders, so only the statuses that close a project
    // exclude it.
    const TovraProjectRecords projects{ project(u"P1"_s, u"one"_s, {}),
        project(u"P2"_s, u"two"_s, u"on_hold"_s), project(u"P1"_s, u"again"_s, {}),
        project(u"P3"_s, u"three"_s, u"completed"_s), project(u"P4"_s, u"four"_s, u"cancelled"_s) };

    QTEST(TovraRoles::mayAddOrders(roles), "mayAdd");
    QTEST(TovraRoles::mayAcceptOrders(roles), "mayAccept");
    QTEST(TovraRoles::factorySupervisorWithoutFactory(roles, factoryIds), "noFactory");
    QStringList accepting;
    for (const TovraFactoryChoice &factory : tovraAcceptingFactories(roles, factoryIds, entities)) {
        accepting.append(factory.id);
        // A factory is named by its first row.
        QVERIFY(factory.name != u"مصنع أ مكرر"_s);
    }
    QTEST(accepting, "accepting");
    // A project is kept as its first row.
    QStringList shown;
    // P3 and P4 are among the granted ids in each run, so their absence from the result is due to
    // their status and not to a missing grant.
    for (const TovraProjectRecord &orderable :
        tovraOrderableProjects(roles, { u"P2"_s, u"P3"_s, u"P4"_s }, projects))
        shown.append(orderable.id + u':' + orderable.name);
    QFETCH(QStringList, orderable);
    QStringList expected;
    // The expected text joins id and name, and any id other than P1 is taken to be P2. A further
    // orderable project would need its own name here.
    for (const QString &id : orderable)
        expected.append(id + (id == u"P1"_s ? u":one"_s : u":two"_s));
    QCOMPARE(shown, expected);
}

void TestValidation::normalize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QVariant>("canonical"); // a QString, or invalid for no value
    QTest::addColumn<QVariant>("number"); // a double, or invalid
    QTest::addColumn<QVariant>("whole"); // a qint64, or invalid

    // Lets the rows pass plain texts and numbers, which convert to QVariant at the call; streaming
    // them directly would need the exact column type each time.
    const auto row
        = [](const char *name, const QString &input, const QVariant &canonical, const QVariant &number,
              const QVariant &whole) { QTest::newRow(name) << input << canonical << number << whole; };
    // The constant hides the function of the same name even in its own initializer, so the call
    // needs the leading colons, which also reach into the unnamed namespace.
    const QVariant none = ::none();

    row("latin digits", u"12"_s, u"12"_s, 12.0, 12LL);
    // Outer spaces go, the digits become Latin and the Arabic decimal separator becomes a point.
    // The fraction then leaves a real number but no whole one.
    row("arabic-indic with decimal separator and spaces", u" ١٢٫٥ "_s, u"12.5"_s, 12.5, none);
    row("persian digits", u"۱۲٫۵"_s, u"12.5"_s, 12.5, none);
    row("arabic thousands", u"١٬٢٣٤"_s, u"1234"_s, 1234.0, 1234LL);
    row("arabic thousands with fraction", u"١٬٢٣٤٫٥"_s, u"1234.5"_s, 1234.5, none);
    // A thousands separator must be followed by groups of three digits. The text is refused while
    // normalizing, so all three results are absent, unlike rows that normalize but cannot be read.
    row("arabic thousands in a short group", u"12٬34"_s, none, none, none);
    row("one comma is the decimal separator", u"1,5"_s, u"1.5"_s, 1.5, none);
    // A single comma is read as a decimal one whatever follows it, so the value is 1 and not 1000.
    // Turning such input away is a separate step, tested in ambiguousNumber.
    row("1,000 reads as one", u"1,000"_s, u"1.000"_s, 1.0, 1LL);
    // A number has at most one decimal separator, so two commas can only be grouping, and then the
    // groups of three are required.
    row("two commas group thousands", u"1,000,000"_s, u"1000000"_s, 1000000.0, 1000000LL);
    // With a point present the comma can only group, and it has to stand before the point; the
    // reverse order, 1.234,5, is refused below.
    row("comma and point", u"1,234.5"_s, u"1234.5"_s, 1234.5, none);
    row("grouped with zero fraction", u"1,000.0"_s, u"1000.0"_s, 1000.0, 1000LL);
    row("short group before point", u"12,34.5"_s, none, none, none);
    row("european style", u"1.234,5"_s, none, none, none);
    row("commas not in threes", u"1,2,3"_s, none, none, none);
    row("unicode minus", u"\u22123"_s, u"-3"_s, -3.0, -3LL);
    row("plus sign", u"+7"_s, u"+7"_s, 7.0, 7LL);
    // A point with nothing after it still reads as 5.0 but is not accepted as whole, while 12.000
    // further down is, because its fraction is written out as zeros.
    row("trailing point", u"5."_s, u"5."_s, 5.0, none);
    row("leading point", u".5"_s, u".5"_s, 0.5, none);
    row("point with zeros is whole", u"12.000"_s, u"12.000"_s, 12.0, 12LL);
    // Normalizing does not promise a number: this text passes through unchanged and is refused
    // only by the two readers. The rows with the Arabic comma, the exponent and letters behave
    // alike.
    row("space between digits", u"1 234"_s, u"1 234"_s, none, none);
    row("arabic comma is not mapped", u"١٢،٥"_s, u"12،5"_s, none, none);
    row("exponent", u"1e3"_s, u"1e3"_s, none, none);
    // The empty QString becomes a valid QVariant, so a normalized but empty text is expected here,
    // not an absent one.
    row("empty text", QString(), QString(), none, none);
    row("single space", u" "_s, QString(), none, none);
    // This is 2^53 - 1, the last whole number before a double can no longer tell neighbours apart.
    row("largest whole value", u"9007199254740991"_s, u"9007199254740991"_s, 9007199254740991.0,
        9007199254740991LL);
    // A double holds 2^53 exactly, but 2^53 + 1 rounds to the same value, so a result of this size
    // could stem from either text. It is therefore a real number and not a whole one.
    row("one past the largest whole value", u"9007199254740992"_s, u"9007199254740992"_s, 9007199254740992.0,
        none);
    row("most negative whole value", u"-9007199254740991"_s, u"-9007199254740991"_s, -9007199254740991.0,
        -9007199254740991LL);
    // Direction marks are invisible and come along with pasted text. They are removed wherever
    // they stand, since one left before the minus or between digits would make the number
    // unreadable.
    row("right-to-left mark before minus", u"\u200F-3"_s, u"-3"_s, -3.0, -3LL);
    row("marks inside the digits", u"1\u061C2\u200E3"_s, u"123"_s, 123.0, 123LL);
    row("lone direction mark", u"\u200F"_s, QString(), none, none);
    row("mixed digit systems", u"١۲3"_s, u"123"_s, 123.0, 123LL);
    row("other scripts' digits are not mapped", u"\u0967\u0968"_s, u"\u0967\u0968"_s, none, none);
    row("full-width digits are not mapped", u"\uFF11\uFF12"_s, u"\uFF11\uFF12"_s, none, none);
    row("sign alone", u"-"_s, u"-"_s, none, none);
    row("point alone", u"."_s, u"."_s, none, none);
    row("two signs", u"+-1"_s, u"+-1"_s, none, none);
    // One comma beside the Arabic thousands separator is refused, although either of them alone
    // would have been understood.
    row("arabic thousands beside latin comma", u"1٬234,5"_s, none, none, none);
    row("grouped negative with fraction", u"-1,000,000.25"_s, u"-1000000.25"_s, -1000000.25, none);
    row("inner line break", u"1\n2"_s, u"1\n2"_s, none, none);
    // Twenty nines round to 1e20 as a double and exceed the range of qint64, so the whole reading
    // must give nothing instead of wrapping around.
    row("too many digits for a whole value", u"99999999999999999999"_s, u"99999999999999999999"_s, 1e20,
        none);
    row("letters", u"abc"_s, u"abc"_s, none, none);
}

void TestValidation::normalize()
{
    QFETCH(QString, input);
    QFETCH(QVariant, canonical);
    QFETCH(QVariant, number);
    QFETCH(QVariant, whole);

    // Presence is compared before content, so that a refused text and an accepted but empty one
    // are not mistaken for each other.
    const std::optional<QString> normalized = normalizeTovraNumber(input);
    QCOMPARE(normalized.has_value(), canonical.isValid());
    if (normalized)
        QCOMPARE(*normalized, canonical.toString());

    const std::optional<double> real = tovraNumber(input);
    QCOMPARE(real.has_value(), number.isValid());
    if (real)
        QCOMPARE(*real, number.toDouble());

    const std::optional<qint64> integer = tovraInteger(input);
    QCOMPARE(integer.has_value(), whole.isValid());
    if (integer)
        QCOMPARE(*integer, whole.toLongLong());
}

void TestValidation::numberFromJson_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QVariant>("whole");

    const QVariant none = ::none();
    QTest::newRow("json integer") << QJsonValue(12) << QVariant(12.0) << QVariant(12LL);
    QTest::newRow("json real with fraction") << QJsonValue(2.5) << QVariant(2.5) << none;
    QTest::newRow("json whole real") << QJsonValue(5.0) << QVariant(5.0) << QVariant(5LL);
    // A JSON number is taken at any such size, although typed text in exponent form, such as 1e3,
    // is refused.
    QTest::newRow("json real beyond exponent form") << QJsonValue(1e21) << QVariant(1e21) << none;
    // The bound on whole values holds for JSON integers too, even though qint64 could store this
    // one.
    QTest::newRow("json integer beyond the whole bound")
        << QJsonValue(qint64(9007199254740992)) << QVariant(9007199254740992.0) << none;
    // A text inside JSON is read by the same rules as typed input, Arabic digits included.
    QTest::newRow("text with arabic digits") << QJsonValue(u"٣"_s) << QVariant(3.0) << QVariant(3LL);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << none << none;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << none << none;
    // No conversion takes place: true is not 1, and an array holding a single number is not
    // unwrapped.
    QTest::newRow("boolean") << QJsonValue(true) << none << none;
    QTest::newRow("array") << QJsonValue(QJsonArray{ 1 }) << none << none;
    QTest::newRow("object") << QJsonValue(QJsonObject{ { u"n"_s, 1 } }) << none << none;
}

void TestValidation::numberFromJson()
{
    QFETCH(QJsonValue, value);
    QFETCH(QVariant, number);
    QFETCH(QVariant, whole);

    const std::optional<double> real = tovraNumber(value);
    QCOMPARE(real.has_value(), number.isValid());
    if (real)
        QCOMPARE(*real, number.toDouble());
    const std::optional<qint64> integer = tovraInteger(value);
    QCOMPARE(integer.has_value(), whole.isValid());
    if (integer)
        QCOMPARE(*integer, whole.toLongLong());
}

void TestValidation::hugeAndTinyTexts()
{
    // Hundreds of digits overflow a double: no value rather than infinity.
    const QString manyDigits(400, u'9');
    // The largest double is near 1.8e308, so 400 nines are out of range although the text is well
    // formed.
    QVERIFY(!tovraNumber(manyDigits).has_value());
    QVERIFY(!tovraInteger(manyDigits).has_value());
    QVERIFY(!tovraNumber(QString(u"-"_s + manyDigits + u".5"_s)).has_value());

    // A fraction too small for a double is zero, not a failure.
    const QString tiny = u"0."_s + QString(400, u'0') + u"1"_s;
    // The first digit other than zero stands in the 401st decimal place, far below the smallest
    // positive double, so the value underflows to 0.0.
    QCOMPARE(tovraNumber(tiny), std::optional<double>(0.0));

    // Very long input finishes and gives no value.
    const QString longText = QString(200000, u'٥') + u"x"_s;
    // The x comes after 200000 digits, so a reader going from left to right has to pass all of
    // them before it can refuse the text.
    QVERIFY(!tovraNumber(longText).has_value());
    QVERIFY(!tovraInteger(longText).has_value());
}

void TestValidation::realText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // The added .0 keeps a whole real distinguishable from an integer in the text.
    QTest::newRow("whole real keeps a point") << 1500.0 << u"1500.0"_s;
    QTest::newRow("fraction") << 150.5 << u"150.5"_s;
    QTest::newRow("shortest digits") << 0.1 << u"0.1"_s;
    // The text has the fewest digits that still read back as the same double: sixteen threes here,
    // and plain 0.1 in the row above.
    QTest::newRow("one third") << 1.0 / 3 << u"0.3333333333333333"_s;
    QTest::newRow("negative") << -2.25 << u"-2.25"_s;
    QTest::newRow("zero") << 0.0 << u"0.0"_s;
    // Fixed notation covers sizes from 1e-6 up to, but not including, 1e21. Outside that range the
    // exponent is written without padding, as in 1e-7, and with a plus sign when positive.
    QTest::newRow("smallest fixed form") << 0.000001 << u"0.000001"_s;
    QTest::newRow("below 1e-6 uses an exponent") << 0.0000001 << u"1e-7"_s;
    QTest::newRow("exponent with fraction") << 1.5e-7 << u"1.5e-7"_s;
    // Only seventeen digits carry information at this size; the places after them are filled with
    // zeros, and the .0 still follows.
    QTest::newRow("largest fixed form") << 123456789012345680000.0 << u"123456789012345680000.0"_s;
    QTest::newRow("1e21 uses an exponent") << 1e21 << u"1e+21"_s;
    QTest::newRow("large exponent with fraction") << 1.25e100 << u"1.25e+100"_s;
}

void TestValidation::realText()
{
    QFETCH(double, value);
    QTEST(tovraRealText(value), "text");
}

void TestValidation::ambiguousNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("grouped"); // empty: not ambiguous
    QTest::addColumn<QString>("decimal");
    // One to three digits, one comma and exactly three digits can mean grouping or a fraction.
    // Both readings are worked out, and the decimal one loses its trailing zeros: 1.000 becomes 1
    // and 1.200 becomes 1.2.
    QTest::newRow("a thousand or one") << u"1,000"_s << u"1000"_s << u"1"_s;
    QTest::newRow("twelve hundred or 1.2") << u"1,200"_s << u"1200"_s << u"1.2"_s;
    QTest::newRow("three digits before") << u"125,125"_s << u"125125"_s << u"125.125"_s;
    QTest::newRow("signed, spaced, Arabic-Indic digits") << u" -١,٢٥٠ "_s << u"-1250"_s << u"-1.25"_s;
    QTest::newRow("a decimal comma before one digit") << u"1,5"_s << QString() << QString();
    QTest::newRow("a decimal comma before four digits") << u"1,5000"_s << QString() << QString();
    // A group before the first separator has at most three digits, so 1250,500 can only be a
    // decimal number and is not ambiguous.
    QTest::newRow("four digits before the comma") << u"1250,500"_s << QString() << QString();
    // The point settles what the comma means, as the second comma does in the next row. The Arabic
    // separators need no such help, because each has a single meaning.
    QTest::newRow("grouping with a point") << u"1,000.5"_s << QString() << QString();
    QTest::newRow("two groups") << u"1,000,000"_s << QString() << QString();
    QTest::newRow("the Arabic thousands separator") << u"١٬٠٠٠"_s << QString() << QString();
    QTest::newRow("the Arabic decimal separator") << u"١٫٠٠٠"_s << QString() << QString();
    QTest::newRow("no comma") << u"1000"_s << QString() << QString();
}

void TestValidation::ambiguousNumber()
{
    QFETCH(QString, typed);
    QFETCH(QString, grouped);
    QFETCH(QString, decimal);
    const std::optional<QString> message = tovraAmbiguousNumber(typed);
    if (grouped.isEmpty()) {
        QCOMPARE(message, std::nullopt);
        return;
    }
    // The message quotes what was typed without its outer spaces, but keeps the original digits
    // and comma.
    QCOMPARE(message, std::optional(tovraAmbiguousNumberText(typed.trimmed(), grouped, decimal)));
    // Every reader of typed numbers refuses it with that message.
    QCOMPARE(failureOf([&] { requireTovraCount(typed); }), *message);
    // The ambiguous text goes in as the width, between a good length and a good quantity. The row
    // with -1,250 also fixes the order of the checks: both readings are negative, yet the message
    // is about the ambiguity and not about the sign.
    QCOMPARE(
        failureOf([&] { tovraManufacturingLine(u"رخام"_s, u"لامع"_s, u"120"_s, typed, u"1"_s); }), *message);
}

void TestValidation::requireCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("count"); // 0: fails

    QTest::newRow("plus sign") << u"+7"_s << qint64(7);
    QTest::newRow("arabic-indic digits") << u"١٢"_s << qint64(12);
    // The expected 0 marks failure and is not a result, so this row demands an error just as the
    // negative one does.
    QTest::newRow("zero") << u"0"_s << qint64(0);
    QTest::newRow("negative") << u"-2"_s << qint64(0);
    QTest::newRow("fraction") << u"2.5"_s << qint64(0);
    QTest::newRow("empty") << QString() << qint64(0);
    // The text gives no whole value at all, so it ends in the same message as a zero or a
    // fraction.
    QTest::newRow("beyond the whole bound") << u"9007199254740992"_s << qint64(0);
}

void TestValidation::requireCount()
{
    QFETCH(QString, text);
    QFETCH(qint64, count);

    if (count > 0) {
        // The returned number is checked as well, since +7 and ١٢ must arrive as 7 and 12 and not
        // merely be let through.
        QCOMPARE(requireTovraCount(text), count);
        return;
    }
    QCOMPARE(failureOf([&] { requireTovraCount(text); }), countMessage);
}

void TestValidation::manufacturingLine_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("failure"); // empty: succeeds

    QTest::newRow("valid line") << u"120"_s << u"60,5"_s << u"3"_s << QString();
    // Both fields are wrong, and the message names the dimensions, so the quantity is looked at
    // only after the sides have passed.
    QTest::newRow("zero length wins over an empty quantity")
        << u"0"_s << u"60"_s << QString() << dimensionMessage;
    QTest::newRow("negative width") << u"120"_s << u"-1"_s << u"3"_s << dimensionMessage;
    QTest::newRow("unreadable length") << u"abc"_s << u"60"_s << u"3"_s << dimensionMessage;
    QTest::newRow("empty width") << u"120"_s << QString() << u"3"_s << dimensionMessage;
    const QString boundsMessage = u"أدخل لكل مقاس طولًا وعرضًا من 0.1 إلى 10000 سم"_s;
    // Both limits are included, and either side may use its own notation: 0,1 has a decimal comma,
    // and the next row writes 10000 in Arabic-Indic digits.
    QTest::newRow("the smallest sides") << u"0.1"_s << u"0,1"_s << u"1"_s << QString();
    QTest::newRow("the largest sides") << u"10000"_s << u"١٠٠٠٠"_s << u"1"_s << QString();
    // 0.09 is greater than zero, so it passes the first check and fails the second. The two
    // messages separate a side that is no usable number from one that is merely out of range.
    QTest::newRow("a side just under the smallest") << u"0.09"_s << u"60"_s << u"1"_s << boundsMessage;
    QTest::newRow("a side just over the largest") << u"120"_s << u"10000.01"_s << u"1"_s << boundsMessage;
    // Together with the rows around it this fixes the sequence: positive sides first, then their
    // limits, then the quantity. Someone correcting a line sees one message at a time in that
    // order.
    QTest::newRow("bounds before the quantity") << u"20000"_s << u"60"_s << u"0"_s << boundsMessage;
    QTest::newRow("bad quantity after good dimensions") << u"120"_s << u"60"_s << u"0"_s << countMessage;
    QTest::newRow("fractional quantity") << u"120"_s << u"60"_s << u"1.5"_s << countMessage;
}

void TestValidation::manufacturingLine()
{
    QFETCH(QString, length);
    QFETCH(QString, width);
    QFETCH(QString, quantity);
    QFETCH(QString, failure);

    // failureOf() gives an empty text when nothing was thrown, which is also what the rows of
    // valid lines expect, so one comparison serves both outcomes.
    QCOMPARE(
        failureOf([&] { tovraManufacturingLine(u"رخام"_s, u"لامع"_s, length, width, quantity); }), failure);
}

void TestValidation::manufacturingLineRecord()
{
    const TovraOrderLine line = tovraManufacturingLine(u"جرانيت"_s, u"غشيم"_s, u"١٢٠٫٥"_s, u"60"_s, u"+3"_s);
    // The extra parentheses are needed because a macro would split the braced list at its commas.
    QCOMPARE(line, (TovraOrderLine{ u"جرانيت"_s, u"غشيم"_s, 120.5, 60.0, 3 }));

    QStringList keys;
    // The order of the entries is checked on the list, since a QJsonObject keeps its keys sorted
    // and would lose it.
    for (const auto &entry : line.entries())
        keys.append(entry.first);
    QCOMPARE(keys, (QStringList{ u"stone"_s, u"finish"_s, u"length_cm"_s, u"width_cm"_s, u"qty"_s }));
    const QJsonObject record = line.toJson();
    QCOMPARE(record.value(u"length_cm"_s).toDouble(), 120.5);
    QCOMPARE(record.value(u"qty"_s).toInteger(), 3);
    QCOMPARE(record.value(u"stone"_s).toString(), u"جرانيت"_s);
}

void TestValidation::lineCount_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("accepted");

    // The rows stand on both edges and one step beyond each, so 1 and 100 are accepted while 0 and
    // 101 are not.
    QTest::newRow("one line") << qint64(1) << true;
    QTest::newRow("one hundred lines") << qint64(100) << true;
    QTest::newRow("no lines") << qint64(0) << false;
    QTest::newRow("negative") << qint64(-1) << false;
    QTest::newRow("one hundred and one lines") << qint64(101) << false;
}

void TestValidation::lineCount()
{
    QFETCH(qint64, count);
    QFETCH(bool, accepted);

    // An accepted count must raise nothing, and a refused one must give the same message whether
    // it is too small or too large.
    QCOMPARE(failureOf([&] { validateTovraOrderLineCount(count); }), accepted ? QString() : lineCountMessage);
}

QTEST_GUILESS_MAIN(TestValidation)
#include "test_validation.moc"
