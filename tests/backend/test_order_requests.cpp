/*
 * Checks order data in both directions: answers become order records whose line lists are kept as
 * raw bytes, and orders are inserted, accepted and read back. Qt's JSON reader does not tell 120.0
 * from 120, so tovraOrderLines gives a set of flags beside the parsed lines, and
 * tovraOrderLineNumber needs both to show a number as it was written. The parsing tests work on
 * fixed byte strings, while the others sign in to the running backend. Orders sent by newOrder are
 * deleted again, by id, at the end of the test that made them.
 */
#include "tovra_backend.h"
#include "tovra_errors.h"
#include "tovra_fault_proxy.h"
#include "tovra_order_requests.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "tovra_workspace.h"

#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The requests of the orders page against the local backend: the journal's raw insert through
// the client's own request path, the workspace's order rows with their numbers as stored, and
// the acceptance procedure.

namespace {

const QString inScope = u"b0000000-0000-4000-8000-000000000001"_s; // a project of the supervisor
const QString firstFactory = u"e0000000-0000-4000-8000-000000000001"_s; // the supervisor's factory
// Outside the scope of the "factory" account, which is refused for it, while the owner can accept
// an order for it.
const QString secondFactory = u"e0000000-0000-4000-8000-000000000002"_s;
// Expected when an order is already held by a different factory; the holder asking again gets no
// failure at all.
const QString lostRaceText = u"المصنع الآخر سبقك في قبول الطلب"_s;

// A pending order of the project supervisor, inserted as the page's journal sends it.
QString newOrder(TovraTestClient &supervisor)
{
    // The id is made here, so it can be returned without reading the server's answer. Without
    // braces it has the form the database gives back for a uuid.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Put together as bytes, because QJsonDocument would write the whole number 120.0 as 120 and
    // the point would be gone before the order was sent. The creator is taken from the current
    // session, so the client must be signed in before this is called.
    const QByteArray body = R"({"id":")" + id.toUtf8() + R"(","created_by":")"
        + supervisor.backend->currentSession()->userId().toUtf8() + R"(","project_id":")" + inScope.toUtf8()
        + R"(","priority":"normal","lines":[{"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":3}]})";
    awaitTask(supervisor.backend->insertJson(u"tovra_manufacturing_orders"_s, body));
    return id;
}

// Turns the outcome of a step into a text that can be compared: the failure's text, or an empty
// string when the step succeeds. An expected empty text in the tests below therefore means
// success. Exceptions other than TovraFailure pass through and fail the test.
QString failureText(const std::function<void()> &step)
{
    try {
        step();
    } catch (const TovraFailure &failure) {
        return failure.text();
    }
    return {};
}

} // namespace

// Qt Test runs a slot ending in _data first, then calls the slot of the same name once for each
// row it added.
class TestOrderRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void numbersKeepTheFormTheyWereWrittenIn_data();
    void numbersKeepTheFormTheyWereWrittenIn();
    void notAListOfRows_data();
    void notAListOfRows();
    void workspaceOrdersKeepTheirReals();
    void insertJsonRenewsTheTokenFirst();
    void acceptance_data();
    void acceptance();
    void accountCheckedOperationsTouchNothingForAnotherAccount();
};

void TestOrderRequests::initTestCase()
{
    // A failure here makes Qt Test leave out the other test functions, so a missing backend is
    // reported once instead of as a failure in every test.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

void TestOrderRequests::numbersKeepTheFormTheyWereWrittenIn_data()
{
    // Row and line are zero-based positions: the order within the answer, then the line within
    // that order.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown"); // as a card line shows it
    // One line mixes 120.0, 60 and 3.0, so the three rows using it fail if one flag is applied to
    // the whole line.
    const QByteArray one = R"([{"id":"a","lines":[{"length_cm":120.0,"width_cm":60,"qty":3.0}]}])";
    QTest::newRow("a whole real keeps its point") << one << 0 << 0 << u"length_cm"_s << u"120.0"_s;
    QTest::newRow("an integer stays an integer") << one << 0 << 0 << u"width_cm"_s << u"60"_s;
    QTest::newRow("a quantity written as a real") << one << 0 << 0 << u"qty"_s << u"3.0"_s;
    QTest::newRow("a fraction") << QByteArray(R"([{"id":"a","lines":[{"length_cm":90.5}]}])") << 0 << 0
                                << u"length_cm"_s << u"90.5"_s;
    // 1.2e2 is 120. The exponent makes it a real, yet it is shown as 120.0: the flag keeps the
    // kind of number, not its spelling.
    QTest::newRow("an exponent is a real") << QByteArray(R"([{"id":"a","lines":[{"width_cm":1.2e2}]}])") << 0
                                           << 0 << u"width_cm"_s << u"120.0"_s;
    // Of the three lengths 1, 5 and 7.0 only the last is a real, so flags taken from the wrong
    // order or the wrong line would show a number without its point.
    const QByteArray two = R"([{"id":"a","lines":[{"length_cm":1}]},)"
                           R"({"id":"b","lines":[{"length_cm":5},{"length_cm":7.0}]}])";
    QTest::newRow("the second line of the second order") << two << 1 << 1 << u"length_cm"_s << u"7.0"_s;
    // The lines arrive before the id they are filed under, so they have to be held until the order
    // has been read. The 3.0 of order_no stands outside the lines and must not disturb their
    // flags.
    QTest::newRow("the id after the lines")
        << QByteArray(R"([{"lines":[{"qty":1},{"length_cm":2.0}],"order_no":3.0,"id":"z"}])") << 0 << 1
        << u"length_cm"_s << u"2.0"_s;
    // Brackets within texts must not count as structure, nor may the note's "lines" be taken for
    // the member. The id ends in an escaped backslash, so the quote after it does close the text.
    QTest::newRow("brackets, quotes and backslashes inside texts")
        << QByteArray(R"([{"id":"q\"]}\\","note":"[{\"lines\":","lines":[{"stone":"}{","qty":2.0}]}])") << 0
        << 0 << u"qty"_s << u"2.0"_s;
    QTest::newRow("escaped keys and id")
        << QByteArray(R"([{"\u0069d":"\u0061","l\u0069nes":[{"width_cm":-0.5E1},{"length_\u0063m":3.0}]}])")
        << 0 << 1 << u"length_cm"_s << u"3.0"_s;
    // Both the list and its flags must come from the last member: the first would show 1 instead
    // of 2.0.
    QTest::newRow("lines twice: the last holds, as Qt reads it")
        << QByteArray(R"([{"lines":[{"qty":1}] , "lines" :[{"qty":2.0}],"id":"a"}])") << 0 << 0 << u"qty"_s
        << u"2.0"_s;
    // The first order has no id, so its lines are looked up under an empty one. 2.50 is shown as
    // 2.5, because trailing zeros after the first decimal are not kept. The second order has no
    // lines member and must count as having no lines.
    QTest::newRow("the only member, spaced out")
        << QByteArray("[ {\n \"lines\" : [ {\"qty\" : 2.50} ] \n} , {\"id\":\"b\"} ]") << 0 << 0 << u"qty"_s
        << u"2.5"_s;
    // The words true and false contain an e, which inside a number would mark an exponent; the
    // length beside them must still be shown as 1.
    QTest::newRow("true, false and null are no reals")
        << QByteArray(R"([{"id":"a","lines":[{"length_cm":1,"x":true,"y":false,"z":null}]}])") << 0 << 0
        << u"length_cm"_s << u"1"_s;
}

// Checks the one number a row points at, then compares the whole answer with Qt's own reading, so
// a flag cannot come out right while the orders or lines are wrong.
void TestOrderRequests::numbersKeepTheFormTheyWereWrittenIn()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, row);
    QFETCH(int, line);
    QFETCH(QString, key);
    QFETCH(QString, shown);
    const TovraOrderRows orders = tovraOrderRows(answer);
    const TovraOrderRecord &order = orders.orders.at(row);
    const TovraOrderLines lines = tovraOrderLines(orders.lines.value(order.id));
    // The flags may cover fewer lines than the list has; a line beyond their end counts as having
    // no reals.
    const quint8 flags = line < lines.reals.size() ? quint8(lines.reals.at(line)) : 0;
    // Each number key has its own bit. Any key other than the two sizes is taken for the quantity,
    // so data rows may name just these three.
    const quint8 flag = key == u"length_cm"_s ? TovraLengthReal
        : key == u"width_cm"_s                ? TovraWidthReal
                                              : TovraQtyReal;
    // The mask leaves the bit of this key alone; for "one" and width_cm it gives 0, hence 60 and
    // not 60.0.
    QCOMPARE(tovraOrderLineNumber(lines.list[line][key], flags & flag), shown);
    // The orders and their lines are what Qt's reader gives, the lines kept apart.
    const TovraRows qtRows = tovraMapped(QJsonDocument::fromJson(answer).array());
    QCOMPARE(orders.orders.size(), qtRows.size());
    for (qsizetype i = 0; i < qtRows.size(); ++i) {
        QCOMPARE(orders.orders[i], TovraOrderRecord::fromRow(qtRows[i]));
        const QByteArray kept = orders.lines.value(qtRows[i].value(u"id"_s).toString());
        // A missing lines member reads as an empty array in Qt, so the bytes kept for such an
        // order, if there are any, must give an empty list too.
        QCOMPARE(tovraOrderLines(kept).list, qtRows[i].value(u"lines"_s).toArray());
        QCOMPARE(tovraHasOrderLines(kept), !qtRows[i].value(u"lines"_s).toArray().isEmpty());
    }
}

// Some of these are not JSON and others are valid JSON of the wrong shape; both kinds must be
// refused.
void TestOrderRequests::notAListOfRows_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("empty") << QByteArray();
    // The list of lines is complete here, but the order and the outer list are never closed.
    QTest::newRow("cut off") << QByteArray(R"([{"id":"a","lines":[{"length_cm":1.0}])");
    QTest::newRow("an object") << QByteArray(R"({"id":"a"})");
    QTest::newRow("a list of numbers") << QByteArray("[1,2]");
    // The lines are well formed and x has no value, so checking the lines alone would let this
    // through.
    QTest::newRow("broken outside the lines") << QByteArray(R"([{"id":"a","lines":[],"x":}])");
    QTest::newRow("an HTML error page") << QByteArray("<html>502 Bad Gateway</html>");
}

void TestOrderRequests::notAListOfRows()
{
    QFETCH(QByteArray, answer);
    // The whole answer is refused with an exception, so a damaged one cannot pass for an empty
    // list of orders.
    QVERIFY_THROWS_EXCEPTION(FormatError, tovraOrderRows(answer));
}

void TestOrderRequests::workspaceOrdersKeepTheirReals()
{
    // The seeded order stores 120.0 x 60.0 for 24 pieces; the owner's workspace shows it so.
    TovraTestClient owner(TovraTestBackend::url());
    owner.signIn(u"owner"_s);
    const TovraWorkspace workspace = awaitTask(tovraLoadWorkspace(*owner.backend));
    // Found by its id, since the workspace may hold other orders and their sequence is not relied
    // on.
    const auto row = std::find_if(workspace.orders.cbegin(), workspace.orders.cend(),
        [](const TovraOrderRecord &order) { return order.id == u"f0000000-0000-4000-8000-000000000001"_s; });
    QVERIFY(row != workspace.orders.cend());
    const TovraOrderLines lines = tovraOrderLines(workspace.orderLines.value(row->id));
    const QJsonObject line = lines.list[0].toObject();
    // Unlike the parsing test, this expects an entry for the line, because two of its three
    // numbers are reals.
    const quint8 reals = quint8(lines.reals.at(0));
    QCOMPARE(tovraOrderLineNumber(line.value(u"length_cm"_s), reals & TovraLengthReal), u"120.0"_s);
    QCOMPARE(tovraOrderLineNumber(line.value(u"width_cm"_s), reals & TovraWidthReal), u"60.0"_s);
    QCOMPARE(tovraOrderLineNumber(line.value(u"qty"_s), reals & TovraQtyReal), u"24"_s);
}

void TestOrderRequests::insertJsonRenewsTheTokenFirst()
{
    // With a margin longer than a token lives, every request renews the token first: the raw
    // insert takes the same path as every other request of the client.
    TovraBackendOptions options;
    // About 27 hours and 46 minutes. Were it shorter than the token's remaining life, the insert
    // would go out without a renewal and the count below would not rise.
    options.refreshMargin = std::chrono::seconds(100'000);
    TovraTestClient supervisor(TovraTestBackend::url(), options);
    supervisor.signIn(u"projects"_s);
    // Counted after the sign-in, so only what newOrder causes is measured; its single request must
    // bring exactly one renewal.
    const qsizetype renewed = supervisor.eventKinds().count(TovraAuthEvent::TokenRefreshed);
    const QString id = newOrder(supervisor);
    QCOMPARE(supervisor.eventKinds().count(TovraAuthEvent::TokenRefreshed), renewed + 1);
    // The stored text has the keys in another order than they were sent, shortest first, as
    // PostgreSQL's jsonb keeps them. The points of 60.0 and 120.0 survive and qty stays 3.
    QCOMPARE(TovraTestAccounts::queryRow(
                 u"select lines::text from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id })
                 .value(0)
                 .toString(),
        uR"([{"qty": 3, "stone": "رخام", "finish": "لامع", "width_cm": 60.0, "length_cm": 120.0}])"_s);
    TovraTestAccounts::exec(u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id });
}

void TestOrderRequests::acceptance_data()
{
    QTest::addColumn<QString>("first"); // account and factory of the first acceptance
    QTest::addColumn<QString>("firstFactory");
    QTest::addColumn<QString>("second"); // empty: none
    QTest::addColumn<QString>("secondFactory");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<QString>("acceptedBy"); // the factory that holds the order; empty: pending
    QTest::newRow("the factory supervisor for its factory")
        << u"factory"_s << firstFactory << QString() << QString() << QString() << QString() << firstFactory;
    QTest::newRow("a second acceptance loses, whoever asks")
        << u"factory"_s << firstFactory << u"owner"_s << secondFactory << QString() << lostRaceText
        << firstFactory;
    // A repeat after a lost answer: the factory that won hears so again.
    QTest::newRow("the same factory asking again hears that it won")
        << u"owner"_s << secondFactory << u"owner"_s << secondFactory << QString() << QString()
        << secondFactory;
    // Here the first acceptance fails, so the order must still be pending and without a factory.
    QTest::newRow("a factory outside the supervisor's scope is refused by the server")
        << u"factory"_s << secondFactory << QString() << QString()
        << u"access denied: this account cannot accept orders for that factory"_s << QString() << QString();
}

// Every data row gets a new order, so an acceptance in one row cannot affect the next.
void TestOrderRequests::acceptance()
{
    QFETCH(QString, first);
    QFETCH(QString, firstFactory);
    QFETCH(QString, second);
    QFETCH(QString, secondFactory);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    QFETCH(QString, acceptedBy);
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    const QString order = newOrder(supervisor);

    TovraTestClient one(TovraTestBackend::url());
    one.signIn(first);
    QCOMPARE(failureText([&] { awaitTask(tovraAcceptOrder(*one.backend, order, firstFactory)); }), firstText);
    // The first acceptance has been awaited by now, so the second meets an order whose outcome is
    // settled; the two do not run at the same time.
    if (!second.isEmpty()) {
        TovraTestClient two(TovraTestBackend::url());
        two.signIn(second);
        QCOMPARE(failureText([&] { awaitTask(tovraAcceptOrder(*two.backend, order, secondFactory)); }),
            secondText);
    }
    // A pending order has a null factory, which coalesce turns into the empty text that acceptedBy
    // uses for it.
    const QVariantList row = TovraTestAccounts::queryRow(
        u"select status, coalesce(factory_entity_id::text, '') from public.tovra_manufacturing_orders "
        "where id = ?::uuid"_s,
        { order });
    QCOMPARE(row.value(0).toString(), acceptedBy.isEmpty() ? u"pending"_s : u"accepted"_s);
    QCOMPARE(row.value(1).toString(), acceptedBy);
    TovraTestAccounts::exec(u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { order });
}

void TestOrderRequests::accountCheckedOperationsTouchNothingForAnotherAccount()
{
    // Built for the supervisor while the owner is signed in on the client: both fail with the
    // account text before any request goes out.
    TovraFaultProxy proxy(TovraTestBackend::url());
    TovraTestClient client(proxy.url());
    client.signIn(u"owner"_s);
    const QString supervisorId = u"a0000000-0000-4000-8000-000000000004"_s;
    // Both operations are built once and called again under different sessions, so the account has
    // to be compared at the call, not when they are made.
    const auto fetch = tovraOrderJournalFetch(*client.backend, supervisorId);
    const auto insert = tovraOrderJournalInsert(*client.backend, supervisorId);
    QCOMPARE(
        failureText([&] { awaitTask(fetch(u"f0000000-0000-4000-8000-000000000001"_s)); }), u"تغير الحساب"_s);
    QCOMPARE(failureText([&] { awaitTask(insert(QByteArray("{}"))); }), u"تغير الحساب"_s);
    // With nobody signed in the fetch must fail with the same text as for a different account.
    awaitTask(client.backend->signOut());
    QCOMPARE(
        failureText([&] { awaitTask(fetch(u"f0000000-0000-4000-8000-000000000001"_s)); }), u"تغير الحساب"_s);
    // The sign-in passes through the proxy as well, so its list need not be empty; what must be
    // absent is a request naming the orders table.
    for (const TovraFaultProxy::Request &request : proxy.requests())
        QVERIFY2(!request.line.contains(u"tovra_manufacturing_orders"_s), qPrintable(request.line));
}

QTEST_GUILESS_MAIN(TestOrderRequests)
#include "test_order_requests.moc"
