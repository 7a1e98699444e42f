#include "tovra_errors.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_order_journal.h"
#include "tovra_order_requests.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The order journal against the real local backend, through a proxy that loses, refuses or
// delays chosen requests, and over the real device store. Whatever goes wrong, the server
// ends with the order once or not at all, success is reported only for a row read back, and
// an unconfirmed attempt stays on the device.

namespace {

const QString inScope = u"b0000000-0000-4000-8000-000000000001"_s; // a project of the supervisor
const QString outOfScope = u"b0000000-0000-4000-8000-000000000003"_s;

const QString busyText = u"هناك طلب قيد التحقق بالفعل"_s;
const QString unreadableText = u"تعذر قراءة محاولة الطلب المحفوظة. احتفظ بها للمراجعة قبل إرسال طلب جديد."_s;
const QString notWrittenText = u"تعذر حفظ محاولة الطلب على هذا الجهاز. لم تُرسل."_s;
const QString differsText = u"يوجد طلب سابق غير مؤكد. تحقق منه قبل تعديل مقاساته أو إرسال طلب جديد."_s;
const QString notRemovedText = u"تم تأكيد الطلب لكن تعذر تحديث سجل المحاولة. أعد التحقق."_s;
const QString accountChangedText = u"تغير الحساب"_s;
const QString lineCountText = u"الطلب من مقاس واحد إلى 100 مقاس"_s;
const QString unconfirmedDialogText
    = u"لم نتلق تأكيد حفظ الطلب. اضغط إعادة التحقق لاستكمال نفس الطلب دون إنشاء نسخة أخرى."_s;
const QString refusedDialogText
    = u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. مقاساتك محفوظة في هذه النافذة."_s;
const QString lineLimitDialogText
    = u"الخادم ما زال يطبق حد 20 مقاسًا. تحديثه إلى 100 لم يكتمل بعد. مقاساتك محفوظة في هذه النافذة."_s;

const QRegularExpression ordersRequest(u"^[A-Z]+ /rest/v1/tovra_manufacturing_orders[ ?]"_s);
const QRegularExpression orderInsert(u"^POST /rest/v1/tovra_manufacturing_orders "_s);
const QRegularExpression orderRead(u"^GET /rest/v1/tovra_manufacturing_orders\\?"_s);

// The device store with a switch to refuse writes or removals, as a full disk or a locked
// file would; everything else is the real store.
class RefusingPreferences : public TovraTemporaryPreferences
{
public:
    bool refuseWrites = false;
    bool refuseRemovals = false;
    bool setText(const QString &key, const QString &value) override
    {
        return !refuseWrites && TovraTemporaryPreferences::setText(key, value);
    }
    bool remove(const QString &key) override
    {
        return !refuseRemovals && TovraTemporaryPreferences::remove(key);
    }
};

QString failureText(const std::exception_ptr &failure)
{
    if (!failure)
        return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const TovraFailure &error) {
        return error.text();
    } catch (...) {
        return u"(not a failure of the program)"_s;
    }
}

// Runs a submit in the background; `done` turns true when it has ended, either way.
QCoro::Task<> track(QCoro::Task<> task, std::exception_ptr &failure, bool &done)
{
    co_await tovraCapture(std::move(task), failure);
    done = true;
}

std::exception_ptr submitOf(TovraOrderJournal &journal, const QString &project, const QString &priority,
    const QList<TovraOrderLine> &lines)
{
    try {
        awaitTask(journal.submit(project, priority, lines));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// The lines a locked dialog sends again: the stored attempt's values read back through the
// number rules, as its fields show them.
QList<TovraOrderLine> typedAgain(const TovraOrderDraft &draft)
{
    QList<TovraOrderLine> lines;
    for (const TovraJson &line : draft.lines) {
        lines.append(tovraManufacturingLine(tovraJsonText(line["stone"]), tovraJsonText(line["finish"]),
            tovraJsonText(line["length_cm"]), tovraJsonText(line["width_cm"]), tovraJsonText(line["qty"])));
    }
    return lines;
}

QStringList verbs(const TovraFaultProxy &proxy, bool forwardedOnly)
{
    QStringList out;
    for (const TovraFaultProxy::Request &request : proxy.requests()) {
        if (ordersRequest.match(request.line).hasMatch() && (request.forwarded || !forwardedOnly))
            out.append(request.line.section(u' ', 0, 0));
    }
    return out;
}

} // namespace

class TestOrderJournalBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void firstSubmitSendsTheRecordedBytes();
    void faultsOfTheFirstSend_data();
    void faultsOfTheFirstSend();
    void serverRefusals_data();
    void serverRefusals();
    void discardAnAttempt_data();
    void discardAnAttempt();
    void linesCheckOfTheRealServer_data();
    void linesCheckOfTheRealServer();
    void secondSubmitWhileOneRuns();
    void journalDroppedWhileItSubmits();
    void storeRefuses_data();
    void storeRefuses();
    void restartWithAnUnconfirmedAttempt_data();
    void restartWithAnUnconfirmedAttempt();
    void anotherOrderWhileOneIsStored_data();
    void anotherOrderWhileOneIsStored();
    void twoWindowsSendAtOnce();
    void secondWindowOnAnAttemptTheFirstConfirms();
    void unreadableAttemptIsKept_data();
    void unreadableAttemptIsKept();
    void accountChanged_data();
    void accountChanged();

private:
    // A case's own width, so its rows can be counted apart from every other order.
    double nextMarker() { return _base + (++_cases) / 100.0; }
    QList<TovraOrderLine> orderLines(double marker) const;
    int rowsWith(double marker) const;
    std::unique_ptr<TovraOrderJournal> journalOver(TovraOrderStorage &storage, TovraBackend &backend) const;

    std::unique_ptr<TovraFaultProxy> _proxy;
    std::unique_ptr<TovraTestClient> _client;
    QString _userId;
    double _base = 0;
    int _cases = 0;
};

void TestOrderJournalBackend::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    // A whole-number base picked per run, so rows of an earlier run on the same database
    // never count.
    _base = 1000 + QRandomGenerator::global()->bounded(8000);
}

void TestOrderJournalBackend::cleanupTestCase()
{
    TovraTestAccounts::exec(
        u"delete from public.tovra_manufacturing_orders where created_by = ?::uuid "
        "and (lines -> 0 ->> 'width_cm')::numeric >= ? and (lines -> 0 ->> 'width_cm')::numeric < ?"_s,
        { _userId, _base, _base + 1000 });
}

void TestOrderJournalBackend::init()
{
    _proxy = std::make_unique<TovraFaultProxy>(TovraTestBackend::url());
    _client = std::make_unique<TovraTestClient>(_proxy->url());
    _client->signIn(u"projects"_s);
    _userId = _client->backend->currentSession()->userId();
}

void TestOrderJournalBackend::cleanup()
{
    _client.reset();
    _proxy.reset();
}

QList<TovraOrderLine> TestOrderJournalBackend::orderLines(double marker) const
{
    return { tovraManufacturingLine(u"رخام"_s, u"لامع"_s, u"120"_s, QString::number(marker, 'f', 2), u"3"_s),
        tovraManufacturingLine(u"جرانيت"_s, u"غشيم"_s, u"٨٠٫٥"_s, u"40"_s, u"12"_s) };
}

int TestOrderJournalBackend::rowsWith(double marker) const
{
    return TovraTestAccounts::queryRow(
        u"select count(*) from public.tovra_manufacturing_orders "
        "where created_by = ?::uuid and (lines -> 0 ->> 'width_cm')::numeric = ?::numeric"_s,
        { _userId, QString::number(marker, 'f', 2) })
        .value(0)
        .toInt();
}

std::unique_ptr<TovraOrderJournal> TestOrderJournalBackend::journalOver(
    TovraOrderStorage &storage, TovraBackend &backend) const
{
    return std::make_unique<TovraOrderJournal>(_userId, storage, tovraOrderJournalInsert(backend, _userId),
        tovraOrderJournalFetch(backend, _userId));
}

void TestOrderJournalBackend::firstSubmitSendsTheRecordedBytes()
{
    TovraPreferencesOrderStorage storage(_client->preferences);
    const QString key = u"tovra.pending_order.v1."_s + _userId;
    // The record must be on the device when the first request leaves.
    std::optional<QString> recordAtFirstRead;
    const TovraOrderJournal::Fetch fetch = tovraOrderJournalFetch(*_client->backend, _userId);
    TovraOrderJournal journal(
        _userId, storage, tovraOrderJournalInsert(*_client->backend, _userId), [&](QString id) {
            if (!recordAtFirstRead)
                recordAtFirstRead = _client->preferences.text(key);
            return fetch(id);
        });
    QCOMPARE(journal.key(), key);

    const double marker = nextMarker();
    const QByteArray width = QByteArray::number(marker, 'f', 2);
    QCOMPARE(failureText(submitOf(journal, inScope, u"emergency"_s, orderLines(marker))), QString());
    QVERIFY(!journal.submitting());

    QCOMPARE(verbs(*_proxy, false), (QStringList{ u"GET"_s, u"POST"_s, u"GET"_s }));
    const QList<QByteArray> sent = _proxy->forwardedBodies(orderInsert);
    QCOMPARE(sent.size(), 1);
    const QByteArray id = TovraJson::parse(sent.first().toStdString())["id"].get<std::string>().c_str();
    const QByteArray expected = R"({"id":")" + id + R"(","created_by":")" + _userId.toUtf8()
        + R"(","project_id":")" + inScope.toUtf8() + R"(","priority":"emergency","lines":[)"
        + R"({"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":)" + width + R"(,"qty":3},)"
        + R"({"stone":"جرانيت","finish":"غشيم","length_cm":80.5,"width_cm":40.0,"qty":12}]})";
    QCOMPARE(sent.first(), expected);
    QVERIFY(recordAtFirstRead);
    QCOMPARE(recordAtFirstRead->toUtf8(), expected.chopped(1) + R"(,"version":1})");
    QCOMPARE(_client->preferences.text(key), std::nullopt);

    // The fractions reached the database: a factory reads 120.0 x 40.0 back, not 120 x 40.
    QCOMPARE(TovraTestAccounts::queryRow(u"select lines::text, priority, project_id::text, created_by::text "
                                         "from public.tovra_manufacturing_orders where id = ?::uuid"_s,
                 { QString::fromUtf8(id) }),
        (QVariantList{
            QString(uR"([{"qty": 3, "stone": "رخام", "finish": "لامع", "width_cm": )"_s
                + QString::fromUtf8(width)
                + uR"(, "length_cm": 120.0}, {"qty": 12, "stone": "جرانيت", "finish": "غشيم", "width_cm": 40.0, "length_cm": 80.5}])"_s),
            u"emergency"_s, inScope, _userId }));
}

void TestOrderJournalBackend::faultsOfTheFirstSend_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("onRequest"); // GET or POST of the orders table
    QTest::addColumn<int>("times"); // requests that meet the fault; -1: every one
    QTest::addColumn<int>("holdMs"); // for a delay
    QTest::addColumn<QString>("firstText"); // what the dialog shows; empty: the first send succeeds
    QTest::addColumn<int>("rowsAfterFirst");
    QTest::addColumn<QStringList>("retryRequests"); // what the re-check sends to the orders table

    using F = TovraFaultProxy::Fault;
    const QStringList readOnly{ u"GET"_s };
    const QStringList full{ u"GET"_s, u"POST"_s, u"GET"_s };
    QTest::newRow("answer to the insert lost after commit")
        << int(F::CutAfterCommit) << u"POST"_s << -1 << 0 << unconfirmedDialogText << 1 << readOnly;
    // Qt's network access would send the insert again by itself when the connection closes
    // before an answer; the client sends it once, so the drop is told as unconfirmed.
    QTest::newRow("answer lost once: no second copy of the insert")
        << int(F::CutAfterCommit) << u"POST"_s << 1 << 0 << unconfirmedDialogText << 1 << readOnly;
    QTest::newRow("insert cut before it reached the server")
        << int(F::CutBeforeServer) << u"POST"_s << -1 << 0 << unconfirmedDialogText << 0 << full;
    QTest::newRow("first read cut before it reached the server")
        << int(F::CutBeforeServer) << u"GET"_s << -1 << 0 << unconfirmedDialogText << 0 << full;
    QTest::newRow("insert answer held past the client's time limit")
        << int(F::Delay) << u"POST"_s << -1 << 3500 << unconfirmedDialogText << 1 << readOnly;
    QTest::newRow("insert answer held within the time limit")
        << int(F::Delay) << u"POST"_s << -1 << 300 << QString() << 1 << QStringList();
}

void TestOrderJournalBackend::faultsOfTheFirstSend()
{
    QFETCH(int, fault);
    QFETCH(QString, onRequest);
    QFETCH(int, times);
    QFETCH(int, holdMs);
    QFETCH(QString, firstText);
    QFETCH(int, rowsAfterFirst);
    QFETCH(QStringList, retryRequests);

    // A client that gives up on an answer after 2 s.
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(2000);
    TovraTestClient client(_proxy->url(), options);
    client.signIn(u"projects"_s);
    TovraPreferencesOrderStorage storage(client.preferences);
    auto journal = journalOver(storage, *client.backend);

    const QRegularExpression target = onRequest == u"POST"_s ? orderInsert : orderRead;
    switch (TovraFaultProxy::Fault(fault)) {
    case TovraFaultProxy::Fault::CutAfterCommit:
        _proxy->cutAfterCommit(target, times);
        break;
    case TovraFaultProxy::Fault::CutBeforeServer:
        _proxy->cutBeforeServer(target, times);
        break;
    case TovraFaultProxy::Fault::Delay:
        _proxy->delay(target, std::chrono::milliseconds(holdMs), times);
        break;
    default:
        QFAIL("no such fault in this table");
    }

    const double marker = nextMarker();
    const QList<TovraOrderLine> lines = orderLines(marker);
    const qsizetype sentBefore = _proxy->requests().size();
    const std::exception_ptr first = submitOf(*journal, inScope, u"normal"_s, lines);
    QVERIFY(_proxy->faulted() >= 1);
    qsizetype inserts = 0;
    for (qsizetype i = sentBefore; i < _proxy->requests().size(); ++i)
        inserts += orderInsert.match(_proxy->requests().at(i).line).hasMatch() ? 1 : 0;
    QVERIFY2(inserts <= 1, "the insert went out more than once");
    QVERIFY(!journal->submitting());
    QCOMPARE(rowsWith(marker), rowsAfterFirst);
    if (firstText.isEmpty()) {
        QCOMPARE(failureText(first), QString());
        QCOMPARE(client.preferences.text(journal->key()), std::nullopt);
        return;
    }
    // Never success for a row not read back; the attempt stays for the re-check.
    QVERIFY(first);
    QCOMPARE(tovraOrderFailureText(first), firstText);
    const std::optional<TovraOrderDraft> stored = awaitTask(journal->load());
    QVERIFY(stored);

    // The user presses "re-check" in the locked dialog once the connection is back.
    _proxy->clear();
    const qsizetype before = _proxy->requests().size();
    QCOMPARE(
        failureText(submitOf(*journal, stored->projectId, stored->priority, typedAgain(*stored))), QString());
    QCOMPARE(rowsWith(marker), 1);
    QCOMPARE(client.preferences.text(journal->key()), std::nullopt);
    QStringList retried;
    for (qsizetype i = before; i < _proxy->requests().size(); ++i) {
        if (ordersRequest.match(_proxy->requests().at(i).line).hasMatch())
            retried.append(_proxy->requests().at(i).line.section(u' ', 0, 0));
    }
    QCOMPARE(retried, retryRequests);
    // Every insert that reached the server carried the stored id, so none could add a second row.
    for (const QByteArray &body : _proxy->forwardedBodies(orderInsert))
        QCOMPARE(QString::fromStdString(TovraJson::parse(body.toStdString())["id"].get<std::string>()),
            stored->id);
}

void TestOrderJournalBackend::serverRefusals_data()
{
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<QByteArray>("refusal"); // empty: the real server decides
    QTest::addColumn<QString>("dialogText");
    QTest::newRow("a project outside the account's scope, refused by the access rules")
        << outOfScope << QByteArray() << refusedDialogText;
    // A failing service decided nothing: the order may still be stored, and is re-checked.
    QTest::newRow("a server error is no refusal")
        << inScope
        << TovraFaultServer::response(500, "application/json",
               R"({"code":"XX000","message":"internal error","details":null,"hint":null})")
        << unconfirmedDialogText;
    QTest::newRow("a server whose lines check still allows only 20 sizes")
        << inScope
        << TovraFaultServer::response(400, "application/json",
               R"({"code":"23514","message":"new row for relation \"tovra_manufacturing_orders\" violates check constraint \"tovra_manufacturing_orders_lines_check\"","details":null,"hint":null})")
        << lineLimitDialogText;
}

void TestOrderJournalBackend::serverRefusals()
{
    QFETCH(QString, projectId);
    QFETCH(QByteArray, refusal);
    QFETCH(QString, dialogText);
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto journal = journalOver(storage, *_client->backend);
    if (!refusal.isEmpty())
        _proxy->refuse(orderInsert, refusal);

    const double marker = nextMarker();
    const std::exception_ptr failure = submitOf(*journal, projectId, u"urgent"_s, orderLines(marker));
    QVERIFY(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &) {
        // a refusal is passed on as the server gave it
    } catch (...) {
        QFAIL(qPrintable(u"not a database error: "_s + failureText(failure)));
    }
    QCOMPARE(tovraOrderFailureText(failure), dialogText);
    QCOMPARE(rowsWith(marker), 0);
    QVERIFY(_client->preferences.text(journal->key()));
}

// How an attempt stood when the user asked to drop it.
enum class Standing {
    Refused, // the server refused it: no row
    Landed, // its answer was lost after the commit: the row is there
    Unreachable, // the read that must decide gets no answer
};

void TestOrderJournalBackend::discardAnAttempt_data()
{
    QTest::addColumn<int>("standing");
    QTest::addColumn<QString>("outcome"); // forgotten, sent, or the failure's text
    QTest::addColumn<int>("rows");
    QTest::newRow("refused by the access rules: forgotten") << int(Standing::Refused) << u"forgotten"_s << 0;
    QTest::newRow("stored after all: confirmed, not forgotten") << int(Standing::Landed) << u"sent"_s << 1;
    QTest::newRow("no answer to the read: kept")
        << int(Standing::Unreachable) << u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s << 0;
}

// An attempt is dropped only once a read found no row of its id; a row found confirms it.
void TestOrderJournalBackend::discardAnAttempt()
{
    QFETCH(int, standing);
    QFETCH(QString, outcome);
    QFETCH(int, rows);
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto journal = journalOver(storage, *_client->backend);
    const double marker = nextMarker();
    if (Standing(standing) == Standing::Landed)
        _proxy->cutAfterCommit(orderInsert);
    else if (Standing(standing) == Standing::Unreachable)
        _proxy->cutBeforeServer(orderInsert);
    QVERIFY(submitOf(*journal, Standing(standing) == Standing::Refused ? outOfScope : inScope, u"normal"_s,
        orderLines(marker)));
    QVERIFY(_client->preferences.text(journal->key()));
    _proxy->clear();
    if (Standing(standing) == Standing::Unreachable)
        _proxy->cutBeforeServer(orderRead);
    const qsizetype insertsBefore = _proxy->forwardedBodies(orderInsert).size();

    QString happened;
    try {
        happened = awaitTask(journal->discard()) == TovraOrderJournal::Discarded::Sent ? u"sent"_s
                                                                                       : u"forgotten"_s;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        happened = tovraConnectionFailure(failure) ? tovraConnectionFailureText() : failureText(failure);
    }
    QCOMPARE(happened, outcome);
    QCOMPARE(rowsWith(marker), rows);
    const bool kept = Standing(standing) == Standing::Unreachable;
    QCOMPARE(_client->preferences.text(journal->key()).has_value(), kept);
    QVERIFY(!journal->submitting());
    QCOMPARE(_proxy->forwardedBodies(orderInsert).size(), insertsBefore);
}

void TestOrderJournalBackend::linesCheckOfTheRealServer_data()
{
    const QByteArray size = R"({"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":1})";
    QByteArray many = "[" + size;
    for (int i = 1; i < 101; ++i)
        many += "," + size;
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("no sizes") << QByteArray("[]");
    QTest::newRow("101 sizes") << many + "]";
    QTest::newRow("a size with a sixth key") << QByteArray(
        R"([{"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":1,"note":"x"}])");
}

void TestOrderJournalBackend::linesCheckOfTheRealServer()
{
    // The journal never sends such lines; sent directly, they show that the refusal the
    // server gives for its lines check is the one the dialog names as the 20-size limit.
    QFETCH(QByteArray, lines);
    const QByteArray payload = R"({"id":")" + TovraOrderJournal::_uuid().toUtf8() + R"(","created_by":")"
        + _userId.toUtf8() + R"(","project_id":")" + inScope.toUtf8() + R"(","priority":"normal","lines":)"
        + lines + "}";
    std::exception_ptr failure;
    try {
        awaitTask(_client->backend->insertJson(u"tovra_manufacturing_orders"_s, payload));
    } catch (...) {
        failure = std::current_exception();
    }
    QVERIFY(failure);
    QCOMPARE(tovraOrderFailure(failure), TovraOrderFailure::LineLimit);
    QCOMPARE(tovraOrderFailureText(failure), lineLimitDialogText);
}

void TestOrderJournalBackend::secondSubmitWhileOneRuns()
{
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto journal = journalOver(storage, *_client->backend);
    _proxy->delay(orderRead, std::chrono::milliseconds(600), 1);
    const double marker = nextMarker();

    std::exception_ptr firstFailure;
    bool firstDone = false;
    QCoro::Task<> first
        = track(journal->submit(inScope, u"normal"_s, orderLines(marker)), firstFailure, firstDone);
    QVERIFY(journal->submitting());
    // The second press fails at once, before any event is processed, and sends nothing.
    const qsizetype before = _proxy->requests().size();
    std::exception_ptr secondFailure;
    QCoro::Task<> second
        = tovraCapture(journal->submit(inScope, u"normal"_s, orderLines(marker)), secondFailure);
    QVERIFY(second.isReady());
    QCOMPARE(failureText(secondFailure), busyText);
    QVERIFY(journal->submitting());

    QVERIFY(waitUntil([&] { return firstDone; }, 10000));
    QCOMPARE(failureText(firstFailure), QString());
    QVERIFY(!journal->submitting());
    QCOMPARE(rowsWith(marker), 1);
    QCOMPARE(_proxy->forwardedBodies(orderInsert).size(), 1);
    QVERIFY(_proxy->requests().size() - before <= 3);
}

void TestOrderJournalBackend::journalDroppedWhileItSubmits()
{
    // The page builds a journal per action; when the page goes while the order is on its
    // way, the submit still finishes with the journal's state, not freed memory.
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto journal = journalOver(storage, *_client->backend);
    const QString key = journal->key();
    _proxy->delay(orderRead, std::chrono::milliseconds(500), 1);
    const double marker = nextMarker();
    std::exception_ptr failure;
    bool done = false;
    QCoro::Task<> running = track(journal->submit(inScope, u"normal"_s, orderLines(marker)), failure, done);
    journal.reset();
    QVERIFY(waitUntil([&] { return done; }, 10000));
    QCOMPARE(failureText(failure), QString());
    QCOMPARE(rowsWith(marker), 1);
    QCOMPARE(_client->preferences.text(key), std::nullopt);
}

void TestOrderJournalBackend::storeRefuses_data()
{
    QTest::addColumn<bool>("refuseWrite");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::newRow("the write: nothing is sent") << true << notWrittenText << 0;
    QTest::newRow("the removal after the order was confirmed") << false << notRemovedText << 1;
}

void TestOrderJournalBackend::storeRefuses()
{
    QFETCH(bool, refuseWrite);
    QFETCH(QString, text);
    QFETCH(int, rows);
    RefusingPreferences preferences;
    preferences.refuseWrites = refuseWrite;
    preferences.refuseRemovals = !refuseWrite;
    TovraPreferencesOrderStorage storage(preferences);
    auto journal = journalOver(storage, *_client->backend);

    const double marker = nextMarker();
    const std::exception_ptr failure = submitOf(*journal, inScope, u"normal"_s, orderLines(marker));
    QCOMPARE(failureText(failure), text);
    QCOMPARE(tovraOrderFailureText(failure), unconfirmedDialogText);
    QCOMPARE(rowsWith(marker), rows);
    if (refuseWrite) {
        QCOMPARE(verbs(*_proxy, false), QStringList());
        QVERIFY(!preferences.contains(journal->key()));
        return;
    }
    // The order is on the server and the record is still on the device; once the store works
    // again the re-check only reads the row and removes the record.
    QVERIFY(preferences.contains(journal->key()));
    preferences.refuseRemovals = false;
    const qsizetype before = verbs(*_proxy, false).size();
    QCOMPARE(failureText(submitOf(*journal, inScope, u"normal"_s, orderLines(marker))), QString());
    QCOMPARE(verbs(*_proxy, false).mid(before), QStringList{ u"GET"_s });
    QCOMPARE(rowsWith(marker), 1);
    QVERIFY(!preferences.contains(journal->key()));
}

void TestOrderJournalBackend::restartWithAnUnconfirmedAttempt_data()
{
    QTest::addColumn<bool>("committed");
    QTest::newRow("closed after the answer was lost") << true;
    QTest::newRow("closed after the insert never reached the server") << false;
}

void TestOrderJournalBackend::restartWithAnUnconfirmedAttempt()
{
    QFETCH(bool, committed);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"preferences.ini"_s);
    const double marker = nextMarker();
    QString storedId;
    {
        TovraSettingsPreferences preferences(file);
        TovraPreferencesOrderStorage storage(preferences);
        auto journal = journalOver(storage, *_client->backend);
        if (committed)
            _proxy->cutAfterCommit(orderInsert);
        else
            _proxy->cutBeforeServer(orderInsert);
        QVERIFY(submitOf(*journal, inScope, u"urgent"_s, orderLines(marker)));
        storedId = awaitTask(journal->load())->id;
    } // the program ends: journal, store and client go

    _proxy->clear();
    const qsizetype before = _proxy->requests().size();
    TovraTestClient restarted(_proxy->url());
    restarted.signIn(u"projects"_s);
    TovraSettingsPreferences preferences(file);
    TovraPreferencesOrderStorage storage(preferences);
    auto journal = journalOver(storage, *restarted.backend);
    const std::optional<TovraOrderDraft> draft = awaitTask(journal->load());
    QVERIFY(draft);
    QCOMPARE(draft->id, storedId);
    QCOMPARE(draft->priority, u"urgent"_s);
    QCOMPARE(tovraJsonText(draft->lines[0]["length_cm"]), u"120.0"_s);

    QCOMPARE(
        failureText(submitOf(*journal, draft->projectId, draft->priority, typedAgain(*draft))), QString());
    QCOMPARE(rowsWith(marker), 1);
    QCOMPARE(TovraTestAccounts::queryRow(
                 u"select count(*) from public.tovra_manufacturing_orders where id = ?::uuid"_s, { storedId })
                 .value(0)
                 .toInt(),
        1);
    QCOMPARE(preferences.text(journal->key()), std::nullopt);
    int inserts = 0;
    for (qsizetype i = before; i < _proxy->requests().size(); ++i)
        inserts += orderInsert.match(_proxy->requests().at(i).line).hasMatch() ? 1 : 0;
    QCOMPARE(inserts, committed ? 0 : 1);
}

void TestOrderJournalBackend::anotherOrderWhileOneIsStored_data()
{
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<QString>("firstQty");
    QTest::newRow("a changed quantity") << inScope << u"normal"_s << u"4"_s;
    QTest::newRow("another project") << u"b0000000-0000-4000-8000-000000000002"_s << u"normal"_s << u"3"_s;
    QTest::newRow("another priority") << inScope << u"emergency"_s << u"3"_s;
}

void TestOrderJournalBackend::anotherOrderWhileOneIsStored()
{
    QFETCH(QString, projectId);
    QFETCH(QString, priority);
    QFETCH(QString, firstQty);
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto journal = journalOver(storage, *_client->backend);
    const double marker = nextMarker();
    _proxy->cutBeforeServer(orderInsert);
    QVERIFY(submitOf(*journal, inScope, u"normal"_s, orderLines(marker)));
    _proxy->clear();
    const std::optional<QString> record = _client->preferences.text(journal->key());
    QVERIFY(record);
    const qsizetype before = _proxy->requests().size();

    QList<TovraOrderLine> changed = orderLines(marker);
    changed[0].qty = requireTovraCount(firstQty);
    QCOMPARE(failureText(submitOf(*journal, projectId, priority, changed)), differsText);
    QCOMPARE(_proxy->requests().size(), before);
    QCOMPARE(_client->preferences.text(journal->key()), record);
    QCOMPARE(rowsWith(marker), 0);
}

void TestOrderJournalBackend::twoWindowsSendAtOnce()
{
    // Two journals of one account on one device share the record, not the busy flag.
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto left = journalOver(storage, *_client->backend);
    auto right = journalOver(storage, *_client->backend);
    const double marker = nextMarker();
    const QList<TovraOrderLine> lines = orderLines(marker);

    std::exception_ptr leftFailure;
    std::exception_ptr rightFailure;
    bool leftDone = false;
    bool rightDone = false;
    QCoro::Task<> runLeft = track(left->submit(inScope, u"normal"_s, lines), leftFailure, leftDone);
    QCoro::Task<> runRight = track(right->submit(inScope, u"normal"_s, lines), rightFailure, rightDone);
    QVERIFY(waitUntil([&] { return leftDone && rightDone; }, 15000));
    QCOMPARE(rowsWith(marker), 1);
    // A window that lost the race shows a failure and re-checks; by then the other window has
    // confirmed the order and removed the record.
    if (leftFailure)
        QCOMPARE(failureText(submitOf(*left, inScope, u"normal"_s, lines)), QString());
    if (rightFailure)
        QCOMPARE(failureText(submitOf(*right, inScope, u"normal"_s, lines)), QString());
    QCOMPARE(rowsWith(marker), 1);
    QCOMPARE(_proxy->forwardedBodies(orderInsert).size(), (leftFailure || rightFailure) ? 2 : 1);
    QCOMPARE(_client->preferences.text(left->key()), std::nullopt);
}

void TestOrderJournalBackend::secondWindowOnAnAttemptTheFirstConfirms()
{
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto first = journalOver(storage, *_client->backend);
    const double marker = nextMarker();
    _proxy->cutAfterCommit(orderInsert);
    QVERIFY(submitOf(*first, inScope, u"normal"_s, orderLines(marker)));
    _proxy->clear();

    // A second window opens on the stored attempt, locked, and turns away a different order.
    auto second = journalOver(storage, *_client->backend);
    const std::optional<TovraOrderDraft> draft = awaitTask(second->load());
    QVERIFY(draft);
    QCOMPARE(failureText(submitOf(*second, inScope, u"normal"_s, orderLines(nextMarker()))), differsText);

    // The first window's re-check confirms the order and removes the record; the second
    // window's re-check must then finish that same order, not send it again as a new one.
    QCOMPARE(failureText(submitOf(*first, inScope, u"normal"_s, orderLines(marker))), QString());
    QCOMPARE(_client->preferences.text(first->key()), std::nullopt);
    const qsizetype before = _proxy->requests().size();
    QCOMPARE(
        failureText(submitOf(*second, draft->projectId, draft->priority, typedAgain(*draft))), QString());
    QCOMPARE(rowsWith(marker), 1);
    QStringList sent;
    for (qsizetype i = before; i < _proxy->requests().size(); ++i) {
        if (ordersRequest.match(_proxy->requests().at(i).line).hasMatch())
            sent.append(_proxy->requests().at(i).line.section(u' ', 0, 0));
    }
    QCOMPARE(sent, QStringList{ u"GET"_s });
    QCOMPARE(_client->preferences.text(second->key()), std::nullopt);

    // Once it is confirmed, the same journal starts afresh: an identical order is a new one.
    QCOMPARE(failureText(submitOf(*first, inScope, u"normal"_s, orderLines(marker))), QString());
    QCOMPARE(rowsWith(marker), 2);
}

void TestOrderJournalBackend::unreadableAttemptIsKept_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("no JSON") << u"{\"id\":\"x\""_s;
    QTest::newRow("a record of version 2")
        << uR"({"id":"x","created_by":"%1","project_id":"p","priority":"normal","lines":[{"qty":1}],"version":2})"_s;
    QTest::newRow("a record of another account")
        << uR"({"id":"x","created_by":"someone-else","project_id":"p","priority":"normal","lines":[{"qty":1}],"version":1})"_s;
}

void TestOrderJournalBackend::unreadableAttemptIsKept()
{
    QFETCH(QString, stored);
    stored.replace(u"%1"_s, _userId);
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto journal = journalOver(storage, *_client->backend);
    QVERIFY(_client->preferences.setText(journal->key(), stored));

    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::exception_ptr failure = submitOf(*journal, inScope, u"normal"_s, orderLines(nextMarker()));
        QCOMPARE(failureText(failure), unreadableText);
        QCOMPARE(tovraOrderFailureText(failure), unconfirmedDialogText);
        QVERIFY(!journal->submitting());
    }
    QCOMPARE(verbs(*_proxy, false), QStringList());
    QCOMPARE(_client->preferences.text(journal->key()), std::optional(stored));
    // The line count is checked before the record is read.
    QCOMPARE(failureText(submitOf(*journal, inScope, u"normal"_s, {})), lineCountText);
}

void TestOrderJournalBackend::accountChanged_data()
{
    QTest::addColumn<QString>("nowSignedIn"); // empty: signed out
    QTest::addColumn<bool>("duringTheFirstRead");
    QTest::newRow("signed out before sending") << QString() << false;
    QTest::newRow("the owner signed in before sending") << u"owner"_s << false;
    QTest::newRow("signed out while the first read was on its way") << QString() << true;
}

void TestOrderJournalBackend::accountChanged()
{
    QFETCH(QString, nowSignedIn);
    QFETCH(bool, duringTheFirstRead);
    TovraPreferencesOrderStorage storage(_client->preferences);
    auto journal = journalOver(storage, *_client->backend);
    const double marker = nextMarker();
    const auto change = [&] {
        awaitTask(_client->backend->signOut());
        if (!nowSignedIn.isEmpty())
            _client->signIn(nowSignedIn);
    };

    std::exception_ptr failure;
    if (duringTheFirstRead) {
        // Long enough for the sign-out to finish while the read is held.
        _proxy->delay(orderRead, std::chrono::milliseconds(2000), 1);
        bool done = false;
        QCoro::Task<> run = track(journal->submit(inScope, u"normal"_s, orderLines(marker)), failure, done);
        change();
        QVERIFY(waitUntil([&] { return done; }, 10000));
    } else {
        change();
        failure = submitOf(*journal, inScope, u"normal"_s, orderLines(marker));
    }
    QCOMPARE(failureText(failure), accountChangedText);
    QCOMPARE(tovraOrderFailureText(failure), unconfirmedDialogText);
    QCOMPARE(_proxy->forwardedBodies(orderInsert).size(), 0);
    QCOMPARE(rowsWith(marker), 0);
    QVERIFY(_client->preferences.text(journal->key()));

    // Back as the journal's account, the re-check completes the same order.
    awaitTask(_client->backend->signOut());
    _client->signIn(u"projects"_s);
    const std::optional<TovraOrderDraft> draft = awaitTask(journal->load());
    QVERIFY(draft);
    QCOMPARE(
        failureText(submitOf(*journal, draft->projectId, draft->priority, typedAgain(*draft))), QString());
    QCOMPARE(rowsWith(marker), 1);
}

QTEST_MAIN(TestOrderJournalBackend)
#include "test_order_journal.moc"
