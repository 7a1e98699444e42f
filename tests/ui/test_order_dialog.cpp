/*
 * Checks the order window from the first size entered to an order stored on the server, or to an
 * attempt kept on the device for another try. Each test gets a new chain of proxy, client, storage
 * and journal from init(). open() wires the dialog's submit to that journal, and track() writes
 * how the dialog closed into _result, which the tests wait on. Helpers turn the table, the totals
 * and the refusals into strings, so a test compares what is shown as a whole. Tests that send an
 * order, or try to, note its id in _orders, and the rows are deleted after the last test.
 */
#include "orders/tovra_order_dialog.h"
#include "orders/tovra_order_lines.h"
#include "reports/tovra_report_sheet.h"
#include "tovra_errors.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_requests.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_workspace.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <numeric>

using namespace Qt::StringLiterals;

// The order dialog driven by object name, over the real journal of a project supervisor, the
// device store and the local backend behind a proxy that can lose, refuse or hold requests.

namespace {

// The data rows pair this id with a project name the dialog shows, so it has to be among the
// projects init() loads; a stored attempt on another id gets a general project text instead.
const QString inScope = u"b0000000-0000-4000-8000-000000000001"_s;
// The expected messages are the Arabic source texts, so they must match the dialog's wording to
// the letter. A changed wording in the dialog has to be changed here as well.
const QString dimensionText = u"أدخل أبعادًا صحيحة أكبر من صفر لكل مقاس"_s;
const QString quantityText = u"أدخل عدد قطع صحيحًا أكبر من صفر"_s;
const QString projectText = u"اختر مشروعًا معتمدًا"_s;
const QString unconfirmedText
    = u"لم نتلق تأكيد حفظ الطلب. اضغط إعادة التحقق لاستكمال نفس الطلب دون إنشاء نسخة أخرى."_s;
const QString refusedText
    = u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. مقاساتك محفوظة في هذه النافذة."_s;
const QString lineLimitText
    = u"الخادم ما زال يطبق حد 20 مقاسًا. تحديثه إلى 100 لم يكتمل بعد. مقاساتك محفوظة في هذه النافذة."_s;
const QString sendLabel = u"إرسال الطلب"_s;
const QString recheckLabel = u"إعادة التحقق من الطلب"_s;
const QString savingLabel = u"جارٍ التحقق والحفظ..."_s;

// The character after the table's name must be a space or a question mark, so a longer name that
// begins the same way does not count. "GET /rest/v1/tovra_manufacturing_orders?id=eq.1" matches,
// while "GET /rest/v1/tovra_manufacturing_orders_x" does not.
const QRegularExpression ordersRequest(u"^[A-Z]+ /rest/v1/tovra_manufacturing_orders[ ?]"_s);
// Narrower than ordersRequest: a POST with no query string. The proxy's faults are set on this
// pattern, so reads of the same table still pass while inserts are cut, refused or held.
const QRegularExpression orderInsert(u"^POST /rest/v1/tovra_manufacturing_orders "_s);

// The Arabic source of a button's label.
QString labelOf(const QObject *root, const QString &name)
{
    // A button that is not found gives a text naming it, so the comparison fails with that name
    // instead of the test crashing on a null pointer.
    const auto *button = TovraGui::find<QAbstractButton>(root, name);
    return button ? button->property("tovraTextSource").toString() : u"<missing %1>"_s.arg(name);
}

using Lines = TovraOrderLinesModel;

// The other table helpers use the result directly, so the dialog passed in must already hold its
// table of sizes.
TovraOrderLinesView *linesOf(const QWidget *dialog)
{
    return TovraGui::find<TovraOrderLinesView>(dialog, u"order-lines-table"_s);
}

// What a cell of the table of sizes holds (as stored, Qt::EditRole) or shows.
QString cellOf(const QWidget *dialog, int row, int column, int role = Qt::EditRole)
{
    // The two roles differ for a stone or finish: with the window in English, Qt::EditRole still
    // gives رخام while Qt::DisplayRole gives Marble. Comparisons of what will be sent therefore
    // use the default role.
    const QAbstractItemModel *model = linesOf(dialog)->model();
    return model->index(row, column).data(role).toString();
}

bool cellEditable(const QWidget *dialog, int row, int column)
{
    return linesOf(dialog)->model()->index(row, column).flags() & Qt::ItemIsEditable;
}

QToolButton *removeButton(const QWidget *dialog, int row)
{
    // The button is a widget the view places in the row's last cell, not part of the model. It can
    // be null for a moment after rows change, which is why some tests wait for it before they use
    // it.
    const TovraOrderLinesView *view = linesOf(dialog);
    return qobject_cast<QToolButton *>(view->indexWidget(view->model()->index(row, Lines::Remove)));
}

// A macro and not a function, so a failure is reported at the line that typed the cell and leaves
// the function that line is in. The do-while makes it one statement, usable as the body of a loop
// without braces.
#define TOVRA_TYPE_CELL(dialog, row, column, text)                                                           \
    do {                                                                                                     \
        const QString why_ = TovraGui::typeCell(linesOf(dialog), (row), (column), (text));                   \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                          \
    } while (false)

// Picks a stone or finish in a cell as a user does: its drop-down opened and a choice made.
QString chooseCell(QWidget *dialog, int row, int column, const QString &value)
{
    // Opening the editor puts a combo box over the cell, and the choice is looked up by its stored
    // text, not by its label, so the helper works in either language. The result is empty on
    // success and otherwise says which cell lacked the choice.
    TovraOrderLinesView *view = linesOf(dialog);
    const QModelIndex cell = view->model()->index(row, column);
    view->setCurrentIndex(cell);
    view->edit(cell);
    auto *box = qobject_cast<QComboBox *>(view->indexWidget(cell));
    if (!box || box->findData(value) < 0)
        return u"no choice %1 in cell %2,%3"_s.arg(value).arg(row).arg(column);
    box->setCurrentIndex(box->findData(value));
    // Setting the index from code does not emit activated(), which Qt keeps for a user's choice.
    // Without this signal the editor would show the new value as if nobody had picked it.
    Q_EMIT box->activated(box->currentIndex());
    return {};
}

#define TOVRA_CHOOSE_CELL(dialog, row, column, value)                                                        \
    do {                                                                                                     \
        const QString why_ = chooseCell((dialog), (row), (column), (value));                                 \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                          \
    } while (false)

// Every size of the table as "stone|finish|length|width|qty".
QStringList sizesOf(const QWidget *dialog)
{
    // The loop relies on Stone, Finish, Length, Width and Qty being consecutive in this order.
    // Cells are read as stored, so a length typed as ١٢٠ comes back in those digits, and a new
    // size reads "رخام|لامع|||1".
    QStringList sizes;
    const QAbstractItemModel *model = linesOf(dialog)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = Lines::Stone; column <= Lines::Qty; ++column)
            cells.append(cellOf(dialog, row, column));
        sizes.append(cells.join(u'|'));
    }
    return sizes;
}

// The totals under the table as shown: a "stone finish pieces area" line per group, then the order's.
QStringList totalsShown(const QWidget *dialog)
{
    const auto *totals = TovraGui::find<TovraOrderTotals>(dialog, u"order-totals"_s);
    // Only visible labels count, so a hidden group leaves no line. A label is also invisible when
    // the dialog or a parent of it is hidden, so the totals must be read while the dialog is on
    // screen.
    const auto texts = [totals](const QString &name) {
        QStringList list;
        for (const QLabel *label : totals->findChildren<QLabel *>(name)) {
            if (label->isVisible())
                list.append(label->text());
        }
        return list;
    };
    const QStringList stones = texts(u"totals-stone"_s);
    const QStringList finishes = texts(u"totals-finish"_s);
    const QStringList pieces = texts(u"totals-pieces"_s);
    const QStringList areas = texts(u"totals-area"_s);
    QStringList lines;
    // The labels are paired by position: the first stone goes with the first finish, pieces and
    // area. value() gives an empty text where a list is shorter, so a missing label shows up as a
    // failed comparison and not as an access out of range.
    for (qsizetype i = 0; i < stones.size(); ++i)
        lines.append(
            QStringList{ stones.at(i), finishes.value(i), pieces.value(i), areas.value(i) }.join(u' '));
    // The order's own line comes last and is there even without groups: an order with nothing to
    // count gives the single line "0 0.00".
    lines.append(texts(u"totals-order-pieces"_s).join(QString()) + u' '
        + texts(u"totals-order-area"_s).join(QString()));
    return lines;
}

QString refusalsShown(const QWidget *dialog)
{
    // A missing panel and a hidden one both read as empty, so an empty text means that the user
    // sees no refusal.
    const auto *panel = TovraGui::find<QWidget>(dialog, u"paste-refusals"_s);
    return panel && panel->isVisible() ? TovraGui::labelText(dialog, u"paste-refusal-lines"_s) : QString();
}

// The coroutine writes into the caller's optional when the dialog closes, which can be long after
// this call returned. The optional must therefore outlive the task, and _result does so as a
// member of the test object. The task itself is taken by value, so the coroutine owns it while it
// waits.
QCoro::Task<> track(QCoro::Task<QVariant> task, std::optional<QVariant> &result)
{
    result = co_await std::move(task);
}

} // namespace

// Qt Test calls init() and cleanup() around every row of every test, and a slot ending in _data
// supplies the rows for the slot of the same name. Proxy, client, journal and window are therefore
// never shared between two rows; only _orders and _lineCheckRefusal carry over.
class TestOrderDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void freshOrder();
    void addUpTo100AndRemoveDownTo1();
    void openedOnAStoredAttempt_data();
    void openedOnAStoredAttempt();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void digitsOfEveryScript_data();
    void digitsOfEveryScript();
    void failedSend_data();
    void failedSend();
    void nothingClosesItWhileSaving();
    void englishLabels();
    void pastedSizes_data();
    void pastedSizes();
    void pastedOrderIsTheTypedOrder();
    void importedFile_data();
    void importedFile();
    void undoPasteAndRemoval();
    void liveTotals();

private:
    // Puts the text on the clipboard and presses Ctrl+V in the table, as a user does.
    void pasteIntoTable(TovraOrderDialog *dialog, const QString &text);
    // Sends the order and gives the body of the one insert it made.
    QByteArray sendAndCapture(TovraOrderDialog *dialog);
    TovraOrderDialog *open(
        const TovraProjectRecords &projects, const std::optional<TovraOrderDraft> &draft = std::nullopt);
    void typeLine(QWidget *dialog, int row, const QString &length, const QString &width, const QString &qty);
    // Bodies in the order in which they were sent, since init() made the proxy; the tests read the
    // order's id out of them.
    QList<QByteArray> insertsSent() const { return _proxy->forwardedBodies(orderInsert); }
    int ordersRequests() const;

    // Each of these uses the ones above it: the client talks to the proxy, the storage writes to
    // the client's preferences, and the journal works on the storage and the client's backend.
    // Keep this order, as cleanup() takes them down from the bottom up.
    std::unique_ptr<TovraFaultProxy> _proxy;
    std::unique_ptr<TovraTestClient> _client;
    std::unique_ptr<TovraPreferencesOrderStorage> _storage;
    // Shared because the submit function given to the dialog holds a copy of its own, which keeps
    // the journal alive as long as that function exists.
    std::shared_ptr<TovraOrderJournal> _journal;
    std::unique_ptr<QWidget> _window;
    // Belongs to the window of the current test and is set anew by init(); it must not be used
    // once cleanup() has dropped that window.
    TovraLocaleScope *_scope = nullptr;
    TovraProjectRecords _projects;
    // Empty while the dialog is open; true once the order was confirmed, false when the user
    // closed the dialog without that.
    std::optional<QVariant> _result;
    std::optional<QCoro::Task<>> _running;
    qsizetype _requestsBefore = 0; // requests the proxy saw before the dialog opened
    // A complete HTTP response recorded once in initTestCase() and replayed by failedSend().
    QByteArray _lineCheckRefusal;
    QStringList _orders; // ids this test made, removed at the end
};

void TestOrderDialog::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    // What the real server answers when an order's lines break its check: replayed by the proxy
    // as the answer of a server whose check still allows only 20 sizes.
    TovraTestClient supervisor(TovraTestBackend::url());
    supervisor.signIn(u"projects"_s);
    // One valid size, repeated below to 1 + 100 = 101 sizes, one more than the server's check
    // allows. Each size is correct by itself, so the number of sizes is the only thing to refuse.
    const QByteArray size = R"({"stone":"رخام","finish":"لامع","length_cm":1.0,"width_cm":1.0,"qty":1})";
    QByteArray lines = size;
    for (int i = 0; i < 100; ++i)
        lines += "," + size;
    try {
        // Goes straight to the backend with a body put together by hand, as neither the dialog nor
        // its journal should have a part in what the server answers to too many sizes.
        awaitTask(supervisor.backend->insertJson(u"tovra_manufacturing_orders"_s,
            R"({"id":")" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + R"(","created_by":")"
                + supervisor.backend->currentSession()->userId().toUtf8() + R"(","project_id":")"
                + inScope.toUtf8() + R"(","priority":"normal","lines":[)" + lines + "]}"));
        QFAIL("the server took 101 sizes");
    } catch (const DatabaseError &refused) {
        // The caught error is put back into the JSON fields it was read from, so the replayed
        // answer has the server's own status, code and message and not invented ones.
        const QJsonObject body{ { u"code"_s, refused.code() }, { u"message"_s, refused.message() },
            { u"details"_s, refused.details() }, { u"hint"_s, refused.hint() } };
        _lineCheckRefusal = TovraFaultServer::response(
            refused.status(), "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // Makes sure the refusal came from the check on the lines. A refusal for another reason, such
    // as a missing permission, would leave failedSend() testing the wrong message.
    QVERIFY(_lineCheckRefusal.contains("tovra_manufacturing_orders_lines_check"));
}

void TestOrderDialog::init()
{
    _proxy = std::make_unique<TovraFaultProxy>(TovraTestBackend::url());
    TovraBackendOptions options;
    // Twice the 1500 ms for which nothingClosesItWhileSaving() holds an insert, so that request
    // still succeeds; a shorter timeout would turn that test into a failed send.
    options.requestTimeout = std::chrono::milliseconds(3000);
    _client = std::make_unique<TovraTestClient>(_proxy->url(), options);
    _client->signIn(u"projects"_s);
    const QString userId = _client->backend->currentSession()->userId();
    _storage = std::make_unique<TovraPreferencesOrderStorage>(_client->preferences);
    // The journal's insert and its fetch both use the client behind the proxy, so a fault set
    // there hits the first send and the re-check alike. The user id ties the stored record to this
    // account.
    _journal = std::make_shared<TovraOrderJournal>(userId, *_storage,
        tovraOrderJournalInsert(*_client->backend, userId),
        tovraOrderJournalFetch(*_client->backend, userId));
    _projects = awaitTask(tovraLoadWorkspace(*_client->backend)).projects;
    // The tests take the first project as the default choice, and a list of at least two makes
    // that a real choice among several.
    QVERIFY(_projects.size() >= 2);
    _window = std::make_unique<QWidget>();
    _scope = new TovraLocaleScope(_window.get(), u"ar"_s);
    _window->resize(1000, 760);
    // The window has to be shown before a dialog opens in it, since the visibility checks on its
    // labels and panels would be false in a hidden window.
    _window->show();
    // A value left from an earlier test would end the next wait for the dialog's close at once,
    // before anything had happened.
    _result.reset();
}

void TestOrderDialog::cleanup()
{
    // Taken down from the user to the used: first the running task and the window with its dialog,
    // then the journal, the storage it refers to, the client whose preferences and backend they
    // use, and the proxy last. Another order would leave one of them referring to something
    // already gone.
    _running.reset();
    _window.reset();
    _journal.reset();
    _storage.reset();
    _client.reset();
    _proxy.reset();
}

void TestOrderDialog::cleanupTestCase()
{
    // The list also holds ids of orders that never reached the server; for those the delete
    // matches no row and does nothing.
    for (const QString &id : std::as_const(_orders))
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id });
}

TovraOrderDialog *TestOrderDialog::open(
    const TovraProjectRecords &projects, const std::optional<TovraOrderDraft> &draft)
{
    // The window is the dialog's parent, so the tests never delete the dialog themselves; the
    // pointer that open() returns is good until cleanup().
    auto *dialog = new TovraOrderDialog(
        _window.get(), projects,
        [journal = _journal](QString project, QString priority, QList<TovraOrderLine> lines) {
            return journal->submit(std::move(project), std::move(priority), std::move(lines));
        },
        draft);
    // A QCoro task starts running when it is made, so the dialog is already on screen when open()
    // returns. The task is kept in a member because it is still waiting for the dialog to close.
    _running = track(dialog->open(), _result);
    // The requests init() made to load the workspace are already in the proxy's list; counting
    // from here leaves them out.
    _requestsBefore = _proxy->requests().size();
    return dialog;
}

void TestOrderDialog::typeLine(
    QWidget *dialog, int row, const QString &length, const QString &width, const QString &qty)
{
    // Sets only the three number cells; stone and finish stay at what the row already has, رخام
    // and لامع for a new one.
    TOVRA_TYPE_CELL(dialog, row, Lines::Length, length);
    TOVRA_TYPE_CELL(dialog, row, Lines::Width, width);
    TOVRA_TYPE_CELL(dialog, row, Lines::Qty, qty);
}

int TestOrderDialog::ordersRequests() const
{
    // Reads of the orders table count as well as inserts, so a result of 0 means the dialog
    // neither sent an order nor asked the server about one.
    int count = 0;
    for (qsizetype i = _requestsBefore; i < _proxy->requests().size(); ++i)
        count += ordersRequest.match(_proxy->requests().at(i).line).hasMatch() ? 1 : 0;
    return count;
}

void TestOrderDialog::freshOrder()
{
    // A new order opens ready to fill in: first project, normal priority, and one size that has a
    // stone, a finish and a quantity of 1 but no dimensions. The empty dimensions make the user
    // enter them, as a size without them is refused.
    TovraOrderDialog *dialog = open(_projects);
    QVERIFY(dialog->isVisible());
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-title"_s), u"إرسال طلب تصنيع للمصنعين"_s);
    auto *project = TovraGui::find<QComboBox>(dialog, u"order-project"_s);
    QCOMPARE(project->currentData().toString(), _projects.first().id);
    QCOMPARE(project->currentText(), _projects.first().name);
    QCOMPARE(project->count(), _projects.size());
    QCOMPARE(TovraGui::find<QComboBox>(dialog, u"order-priority"_s)->currentData().toString(), u"normal"_s);
    QCOMPARE(TovraGui::find<QComboBox>(dialog, u"order-priority"_s)->currentText(), u"عادي"_s);

    QCOMPARE(dialog->lineCount(), 1);
    QCOMPARE(cellOf(dialog, 0, Lines::Stone), u"رخام"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Finish), u"لامع"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Length), QString());
    QCOMPARE(cellOf(dialog, 0, Lines::Width), QString());
    QCOMPARE(cellOf(dialog, 0, Lines::Qty), u"1"_s);
    // An order needs at least one size, so the button is there for the only row but disabled.
    QVERIFY(removeButton(dialog, 0) && !removeButton(dialog, 0)->isEnabled());
    QCOMPARE(removeButton(dialog, 0)->accessibleName(), u"حذف المقاس"_s);
    QVERIFY(TovraGui::find<QWidget>(dialog, u"add-size"_s)->isEnabled());
    QCOMPARE(labelOf(dialog, u"submit-order"_s), sendLabel);
    QCOMPARE(labelOf(dialog, u"order-close"_s), u"إلغاء"_s);
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"order-locked-notice"_s)->isVisible());
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"sheet-error"_s)->isVisible());
    // Number fields read left to right in the Arabic layout too.
    QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(cellOf(dialog, 0, Lines::Length, Qt::TextAlignmentRole).toInt(),
        int(Qt::AlignLeft | Qt::AlignVCenter));
    // The line edit exists only while its cell is being edited, so it has to be opened before it
    // can be found by name.
    linesOf(dialog)->edit(linesOf(dialog)->model()->index(0, Lines::Length));
    auto *length = TovraGui::find<QLineEdit>(dialog, u"line-length"_s);
    QVERIFY(length);
    QCOMPARE(length->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(length->accessibleName(), u"الطول سم"_s);
    QCOMPARE(linesOf(dialog)->model()->headerData(Lines::Length, Qt::Horizontal).toString(), u"الطول سم"_s);

    // Cancel closes with false and sends nothing.
    TOVRA_CLICK(dialog, u"order-close"_s);
    QVERIFY(waitUntil([&] { return _result.has_value(); }, 5000));
    QCOMPARE(*_result, QVariant(false));
    QCOMPARE(ordersRequests(), 0);
}

void TestOrderDialog::addUpTo100AndRemoveDownTo1()
{
    TovraOrderDialog *dialog = open(_projects);
    TovraGui::checkModels(dialog);
    // The dialog opens with one size, so 98 presses give 99. The button must still work there, and
    // the next press reaches the limit of 100.
    for (int i = 1; i < 99; ++i)
        TOVRA_CLICK(dialog, u"add-size"_s);
    QCOMPARE(dialog->lineCount(), 99);
    QVERIFY(TovraGui::find<QWidget>(dialog, u"add-size"_s)->isEnabled());
    TOVRA_CLICK(dialog, u"add-size"_s);
    // Shown and laid out once the event loop ran, as before a user can reach them.
    QVERIFY(
        waitUntil([&] { return removeButton(dialog, 99) && removeButton(dialog, 99)->height() > 0; }, 5000));
    // The hundred-and-first size is refused: the button is disabled.
    QCOMPARE(TovraGui::click(dialog, u"add-size"_s), u"'add-size' is disabled"_s);
    QCOMPARE(dialog->lineCount(), 100);
    QCOMPARE(cellOf(dialog, 99, Lines::Stone), u"رخام"_s);
    QCOMPARE(cellOf(dialog, 99, Lines::Qty), u"1"_s);

    // Remove sizes from the middle down to one, each its own; the last one cannot go.
    for (int row = 0; row < 100; ++row)
        TOVRA_TYPE_CELL(dialog, row, Lines::Qty, QString::number(row + 1));
    // Mirrors the table by quantity: row 0 holds 1 and row 99 holds 100. As every quantity is
    // different, a removal that took the wrong row shows up in the next comparison.
    QList<int> left(100);
    std::iota(left.begin(), left.end(), 1);
    while (dialog->lineCount() > 1) {
        // With 100 rows the middle is row 50, quantity 51, and after its removal row 49 must still
        // hold 50. With 2 rows the middle is row 1, so row 0 is the one left, and middle - 1 never
        // falls below 0.
        const int middle = dialog->lineCount() / 2;
        QVERIFY(TovraGui::whyNotClickable(removeButton(dialog, middle)).isEmpty());
        removeButton(dialog, middle)->click();
        left.removeAt(middle);
        QCOMPARE(dialog->lineCount(), int(left.size()));
        QCOMPARE(cellOf(dialog, middle - 1, Lines::Qty), QString::number(left.at(middle - 1)));
    }
    QCOMPARE(dialog->lineCount(), 1);
    // Waits for the button because the view may still be placing its widgets after the last
    // removal.
    QVERIFY(waitUntil([&] { return removeButton(dialog, 0) != nullptr; }, 2000));
    QVERIFY(!removeButton(dialog, 0)->isEnabled());
    QVERIFY(TovraGui::find<QWidget>(dialog, u"add-size"_s)->isEnabled());
    QCOMPARE(ordersRequests(), 0);
}

void TestOrderDialog::openedOnAStoredAttempt_data()
{
    QTest::addColumn<QString>("project"); // %inScope% or an id outside the workspace
    QTest::addColumn<QString>("stone");
    QTest::addColumn<QString>("projectShown");
    QTest::addColumn<QString>("stoneShown");
    QTest::addColumn<QString>("afterRecheck"); // empty: the order is confirmed and the dialog closes
    QTest::newRow("an attempt of a loaded project, confirmed by the re-check")
        << inScope << u"رخام"_s << u"برج النيل السكني"_s << u"رخام"_s << QString();
    // The project's id is not among the loaded projects, so the dialog has no name for it and
    // shows a general text. The order still goes to the server as stored, and there it is refused.
    QTest::newRow("an attempt whose project left the workspace, refused by the server")
        << u"b0000000-0000-4000-8000-0000000000ff"_s << u"جرانيت"_s << u"مشروع الطلب المحفوظ"_s << u"جرانيت"_s
        << refusedText;
    // Only a damaged record holds such a text; it is shown and sent as stored.
    QTest::newRow("a stone text none of the choices")
        << inScope << u"رخام "_s << u"برج النيل السكني"_s << u"رخام "_s << QString();
}

void TestOrderDialog::openedOnAStoredAttempt()
{
    QFETCH(QString, project);
    QFETCH(QString, stone);
    QFETCH(QString, projectShown);
    QFETCH(QString, stoneShown);
    QFETCH(QString, afterRecheck);
    // The id is chosen here and written into the stored attempt, so the test can ask the database
    // for exactly the order the re-check should complete.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString record
        = uR"({"id":"%1","created_by":"%2","project_id":"%3","priority":"urgent","lines":[)"
          uR"({"stone":"%4","finish":"غشيم","length_cm":120.0,"width_cm":60.5,"qty":3}],"version":1})"_s.arg(
              id, _client->backend->currentSession()->userId(), project, stone);
    // The record must be in place under the journal's key before load() reads it; the draft that
    // comes back is what makes the dialog open locked.
    QVERIFY(_client->preferences.setText(_journal->key(), record));
    const std::optional<TovraOrderDraft> draft = awaitTask(_journal->load());
    QVERIFY(draft);
    TovraOrderDialog *dialog = open(_projects, draft);

    QVERIFY(dialog->draftLocked());
    QVERIFY(TovraGui::find<QWidget>(dialog, u"order-locked-notice"_s)->isVisible());
    auto *projectBox = TovraGui::find<QComboBox>(dialog, u"order-project"_s);
    QCOMPARE(projectBox->currentText(), projectShown);
    QCOMPARE(projectBox->currentData().toString(), project);
    QVERIFY(!projectBox->isEnabled());
    QCOMPARE(TovraGui::find<QComboBox>(dialog, u"order-priority"_s)->currentData().toString(), u"urgent"_s);
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"order-priority"_s)->isEnabled());
    QCOMPARE(dialog->lineCount(), 1);
    QCOMPARE(cellOf(dialog, 0, Lines::Stone, Qt::DisplayRole), stoneShown);
    QCOMPARE(cellOf(dialog, 0, Lines::Stone), stone);
    QCOMPARE(cellOf(dialog, 0, Lines::Finish), u"غشيم"_s);
    // The stored numbers as stored: a whole real keeps its point.
    QCOMPARE(cellOf(dialog, 0, Lines::Length), u"120.0"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Width), u"60.5"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Qty), u"3"_s);
    // Every cell of a locked order is read-only. The order may already be on the server under this
    // id, so a changed size would no longer match what was sent.
    for (int column : { Lines::Stone, Lines::Finish, Lines::Length, Lines::Width, Lines::Qty })
        QVERIFY2(!cellEditable(dialog, 0, column), qPrintable(QString::number(column)));
    QVERIFY(!removeButton(dialog, 0)->isEnabled());
    // Length is column 2, after Stone at 0 and Finish at 1, so the refusal names cell 0,2.
    QCOMPARE(
        TovraGui::typeCell(linesOf(dialog), 0, Lines::Length, u"5"_s), u"cell 0,2 cannot take input now"_s);
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"add-size"_s)->isEnabled());
    QCOMPARE(labelOf(dialog, u"submit-order"_s), recheckLabel);
    QCOMPARE(labelOf(dialog, u"order-close"_s), u"إغلاق"_s);

    // Noted before the click, so the row is deleted at the end even if one of the checks below
    // stops the test.
    _orders.append(id);
    TOVRA_CLICK(dialog, u"submit-order"_s);
    // Two outcomes: a confirmed order closes the dialog with true and takes the record off the
    // device, while a refused one keeps the dialog open with its message and leaves the record as
    // it was.
    if (afterRecheck.isEmpty()) {
        QVERIFY(waitUntil([&] { return _result.has_value(); }, 10'000));
        QCOMPARE(*_result, QVariant(true));
        QCOMPARE(TovraTestAccounts::queryRow(u"select lines -> 0 ->> 'stone', priority from "
                                             "public.tovra_manufacturing_orders where id = ?::uuid"_s,
                     { id }),
            (QVariantList{ stone, u"urgent"_s }));
        QCOMPARE(_client->preferences.text(_journal->key()), std::nullopt);
        return;
    }
    QVERIFY(waitUntil([&] { return !dialog->saving() && dialog->error(); }, 10'000));
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-error"_s), afterRecheck);
    QCOMPARE(_client->preferences.text(_journal->key()), std::optional(record));
    TOVRA_CLICK(dialog, u"order-close"_s);
    QVERIFY(waitUntil([&] { return _result.has_value(); }, 5000));
    QCOMPARE(*_result, QVariant(false));
    // Closing the dialog does not give up the attempt: the record is still there to the letter, so
    // it can be opened and checked again.
    QCOMPARE(_client->preferences.text(_journal->key()), std::optional(record));
}

void TestOrderDialog::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<bool>("noProjects");
    QTest::addColumn<QString>("text");
    QTest::newRow("an empty length") << QString() << u"60"_s << u"1"_s << false << dimensionText;
    QTest::newRow("a length of 0") << u"0"_s << u"60"_s << u"1"_s << false << dimensionText;
    QTest::newRow("a negative width") << u"120"_s << u"-5"_s << u"1"_s << false << dimensionText;
    // The Arabic comma U+060C is not a decimal separator. U+066B and a plain comma are, as the
    // rows of digitsOfEveryScript_data() show with 60.5 and 1.5.
    QTest::newRow("a width with an Arabic comma")
        << u"120"_s << u"١٢،٥"_s << u"1"_s << false << dimensionText;
    QTest::newRow("a quantity of 2.5") << u"120"_s << u"60"_s << u"2.5"_s << false << quantityText;
    QTest::newRow("an empty quantity") << u"120"_s << u"60"_s << QString() << false << quantityText;
    // Both faults are present and one message is shown: dimensions are named before quantities.
    QTest::newRow("bad dimensions and a bad quantity: the dimensions are named")
        << QString() << u"60"_s << u"2.5"_s << false << dimensionText;
    QTest::newRow("no project to choose") << u"120"_s << u"60"_s << u"1"_s << true << projectText;
}

void TestOrderDialog::refusedBeforeAnythingIsSent()
{
    QFETCH(QString, length);
    QFETCH(QString, width);
    QFETCH(QString, qty);
    QFETCH(bool, noProjects);
    QFETCH(QString, text);
    TovraOrderDialog *dialog = open(noProjects ? TovraProjectRecords() : _projects);
    // The numbers are typed even when there is no project, so in that row the project is the only
    // thing wrong.
    typeLine(dialog, 0, length, width, qty);
    TOVRA_CLICK(dialog, u"submit-order"_s);
    QVERIFY(TovraGui::find<QWidget>(dialog, u"sheet-error"_s)->isVisible());
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-error"_s), text);
    // Nothing is locked, stored or sent: the user corrects the order.
    QVERIFY(!dialog->draftLocked() && !dialog->saving());
    QCOMPARE(labelOf(dialog, u"submit-order"_s), sendLabel);
    QVERIFY(cellEditable(dialog, 0, Lines::Length));
    QVERIFY(TovraGui::find<QWidget>(dialog, u"add-size"_s)->isEnabled());
    QCOMPARE(ordersRequests(), 0);
    QCOMPARE(_client->preferences.text(_journal->key()), std::nullopt);
    // An empty result means that the dialog is still open with the user's entries in it.
    QVERIFY(!_result);
}

void TestOrderDialog::digitsOfEveryScript_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QByteArray>("sent"); // the numbers of the line as the insert carried them
    // The expected text is the raw JSON of the insert: a length typed without decimals goes out as
    // a real, 120.0, while the quantity stays an integer, 3.
    QTest::newRow("Arabic-Indic digits and decimal separator")
        << u"١٢٠"_s << u"٦٠٫٥"_s << u"٣"_s << QByteArray(R"("length_cm":120.0,"width_cm":60.5,"qty":3)");
    QTest::newRow("Persian digits") << u"۱۲۰"_s << u"۶۰٫۵"_s << u"۱۲"_s
                                    << QByteArray(R"("length_cm":120.0,"width_cm":60.5,"qty":12)");
    // U+066C groups thousands, so ١٬٢٠٠ is 1200. The plain comma in 1,5 can only be a decimal
    // separator, which gives 1.5; the same comma in 1,000 could be either and is refused in
    // pastedSizes().
    QTest::newRow("Arabic thousands separator and a decimal comma")
        << u"١٬٢٠٠"_s << u"1,5"_s << u"٢"_s << QByteArray(R"("length_cm":1200.0,"width_cm":1.5,"qty":2)");
    QTest::newRow("direction marks, spaces and a plus sign")
        << u"\u200f 90 "_s << u"45.0"_s << u"+7"_s
        << QByteArray(R"("length_cm":90.0,"width_cm":45.0,"qty":7)");
}

void TestOrderDialog::digitsOfEveryScript()
{
    QFETCH(QString, length);
    QFETCH(QString, width);
    QFETCH(QString, qty);
    QFETCH(QByteArray, sent);
    TovraOrderDialog *dialog = open(_projects);
    typeLine(dialog, 0, length, width, qty);
    TOVRA_CLICK(dialog, u"submit-order"_s);
    QVERIFY(waitUntil([&] { return _result.has_value(); }, 10'000));
    QCOMPARE(*_result, QVariant(true));
    QCOMPARE(insertsSent().size(), 1);
    const QByteArray body = insertsSent().first();
    // The key with its quotes, colon and opening quote is 6 characters long, and the UUID after it
    // 36. The quote before id matters: without it the search could stop at project_id.
    _orders.append(QString::fromUtf8(body.mid(body.indexOf(R"("id":")") + 6, 36)));
    // The text runs from the opening to the closing brace of the size, so an extra field, another
    // order of fields or another way to write a number would fail the test.
    QVERIFY2(body.contains(QByteArray(R"({"stone":"رخام","finish":"لامع",)" + sent + "}")), body.constData());
}

void TestOrderDialog::failedSend_data()
{
    // An int and not the enum, because two rows are variants of Refuse with 100 or 200 added; the
    // switch in failedSend() takes them apart again.
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("recheckCompletes");
    using F = TovraFaultProxy::Fault;
    QTest::newRow("no connection: the insert never reached the server")
        << int(F::CutBeforeServer) << 1 << unconfirmedText << true;
    QTest::newRow("the answer lost after the server stored the order")
        << int(F::CutAfterCommit) << 1 << unconfirmedText << true;
    QTest::newRow("the server refuses the order") << int(F::Refuse) << 1 << refusedText << false;
    // A failing service decided nothing; the re-check, once it answers again, completes the order.
    QTest::newRow("the service fails with a 500") << int(F::Refuse) + 200 << 1 << unconfirmedText << true;
    QTest::newRow("a server whose lines check still allows only 20 sizes")
        << int(F::Refuse) + 100 << 21 << lineLimitText << false;
    // No fault in the proxy: the session is ended under the open dialog. The journal was made for
    // that user, so the order stays unconfirmed and a re-check is not expected to complete it.
    QTest::newRow("the account changed while the dialog was open")
        << int(F::None) << 1 << unconfirmedText << false;
}

void TestOrderDialog::failedSend()
{
    QFETCH(int, fault);
    QFETCH(int, lines);
    QFETCH(QString, text);
    QFETCH(bool, recheckCompletes);
    TovraOrderDialog *dialog = open(_projects);
    for (int i = 1; i < lines; ++i)
        TOVRA_CLICK(dialog, u"add-size"_s);
    // A new row shows once the event loop has run, as it does before a user can type into it.
    QCOMPARE(dialog->lineCount(), lines);
    for (int row = 0; row < lines; ++row)
        typeLine(dialog, row, u"80"_s, u"40"_s, u"2"_s);
    // The fault is set only after the table is filled, right before the send. It lasts until
    // clear() is called, which only the rows with a successful re-check do.
    switch (fault) {
    case int(TovraFaultProxy::Fault::CutBeforeServer):
        _proxy->cutBeforeServer(orderInsert);
        break;
    case int(TovraFaultProxy::Fault::CutAfterCommit):
        _proxy->cutAfterCommit(orderInsert);
        break;
    case int(TovraFaultProxy::Fault::Refuse):
        // A 403 with a row-level security error is a decision of the server about this order, so
        // the dialog says refused. The 500 below decides nothing, so there the order counts as
        // unconfirmed.
        _proxy->refuse(orderInsert,
            TovraFaultServer::response(403, "application/json",
                R"({"code":"42501","message":"new row violates row-level security policy for table \"tovra_manufacturing_orders\"","details":null,"hint":null})"));
        break;
    case int(TovraFaultProxy::Fault::Refuse) + 200:
        _proxy->refuse(orderInsert,
            TovraFaultServer::response(500, "application/json",
                R"({"code":"XX000","message":"internal error","details":null,"hint":null})"));
        break;
    case int(TovraFaultProxy::Fault::Refuse) + 100:
        _proxy->refuse(orderInsert, _lineCheckRefusal);
        break;
    default:
        awaitTask(_client->backend->signOut());
    }

    TOVRA_CLICK(dialog, u"submit-order"_s);
    QVERIFY(waitUntil([&] { return !dialog->saving() && dialog->error(); }, 15'000));
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-error"_s), text);
    QVERIFY(TovraGui::find<QWidget>(dialog, u"sheet-error"_s)->isVisible());
    // Locked for good: a retry can only send this same order again.
    QVERIFY(dialog->draftLocked());
    QVERIFY(!cellEditable(dialog, 0, Lines::Length));
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"add-size"_s)->isEnabled());
    QCOMPARE(labelOf(dialog, u"submit-order"_s), recheckLabel);
    QCOMPARE(labelOf(dialog, u"order-close"_s), u"إغلاق"_s);
    QCOMPARE(dialog->lineCount(), lines);
    // The journal holds the attempt after every kind of failure, a refusal included.
    const std::optional<QString> record = _client->preferences.text(_journal->key());
    QVERIFY(record);
    // The id is read from the stored record and not from a forwarded insert, since in some rows no
    // insert got past the proxy.
    const QString id
        = QString::fromStdString(TovraJson::parse(record->toStdString())["id"].get<std::string>());
    _orders.append(id);

    if (recheckCompletes) {
        _proxy->clear();
        // The second press sends the stored attempt under the same id. In the row with the lost
        // answer the order is already on the server, so the re-check has to accept it as its own
        // and not take it for a conflict.
        TOVRA_CLICK(dialog, u"submit-order"_s);
        QVERIFY(waitUntil([&] { return _result.has_value(); }, 10'000));
        QCOMPARE(*_result, QVariant(true));
        QCOMPARE(_client->preferences.text(_journal->key()), std::nullopt);
    } else {
        TOVRA_CLICK(dialog, u"order-close"_s);
        QVERIFY(waitUntil([&] { return _result.has_value(); }, 5000));
        QCOMPARE(*_result, QVariant(false));
        QCOMPARE(_client->preferences.text(_journal->key()), record);
    }
    // Asks the database itself, past proxy and dialog: one order where the re-check completed, and
    // none where the server refused it or the session was gone.
    QCOMPARE(TovraTestAccounts::queryRow(
                 u"select count(*) from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id })
                 .value(0)
                 .toInt(),
        recheckCompletes ? 1 : 0);
}

void TestOrderDialog::nothingClosesItWhileSaving()
{
    TovraOrderDialog *dialog = open(_projects);
    typeLine(dialog, 0, u"100"_s, u"50"_s, u"4"_s);
    // Holds the insert long enough to try each way out of the dialog while it is saving, and still
    // ends within the 3000 ms request timeout.
    _proxy->delay(orderInsert, std::chrono::milliseconds(1500));
    TOVRA_CLICK(dialog, u"submit-order"_s);
    QVERIFY(dialog->saving());
    QCOMPARE(labelOf(dialog, u"submit-order"_s), savingLabel);
    QCOMPARE(TovraGui::click(dialog, u"submit-order"_s), u"'submit-order' is disabled"_s);
    QCOMPARE(TovraGui::click(dialog, u"order-close"_s), u"'order-close' is disabled"_s);
    QTest::keyClick(dialog, Qt::Key_Escape);
    auto *barrier = _window->findChild<QWidget *>(u"tovra-sheet-barrier"_s);
    QVERIFY(barrier);
    // A press near the corner of the barrier stands for a click beside the dialog, another way a
    // user might try to dismiss it.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(dialog->isVisible());
    QVERIFY(!_result);

    QVERIFY(waitUntil([&] { return _result.has_value(); }, 10'000));
    QCOMPARE(*_result, QVariant(true));
    // value(0) gives an empty body if no insert was recorded, where first() would access an empty
    // list.
    const QByteArray body = insertsSent().value(0);
    _orders.append(QString::fromUtf8(body.mid(body.indexOf(R"("id":")") + 6, 36)));
}

void TestOrderDialog::englishLabels()
{
    TovraOrderDialog *dialog = open(_projects);
    // Switched while the dialog is already open, so the texts on screen have to change in place
    // and not only in a dialog opened later.
    _scope->setLanguage(u"en"_s);
    QCOMPARE(TovraGui::labelText(dialog, u"sheet-title"_s), u"Send an order to both factories"_s);
    QCOMPARE(TovraGui::find<QAbstractButton>(dialog, u"submit-order"_s)->text(), u"Submit order"_s);
    QCOMPARE(TovraGui::find<QAbstractButton>(dialog, u"order-close"_s)->text(), u"Cancel"_s);
    QCOMPARE(TovraGui::find<QAbstractButton>(dialog, u"add-size"_s)->text(), u"Add size"_s);
    QCOMPARE(TovraGui::find<QComboBox>(dialog, u"order-priority"_s)->currentText(), u"Normal"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Stone, Qt::DisplayRole), u"Marble"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Stone), u"رخام"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Finish, Qt::DisplayRole), u"Polished"_s);
    QCOMPARE(linesOf(dialog)->model()->headerData(Lines::Width, Qt::Horizontal).toString(), u"Width (cm)"_s);
    QCOMPARE(removeButton(dialog, 0)->accessibleName(), u"Remove size"_s);
    // A choice's editor offers the labels in English and keeps the stored text.
    linesOf(dialog)->edit(linesOf(dialog)->model()->index(0, Lines::Stone));
    auto *stone = TovraGui::find<QComboBox>(dialog, u"line-stone"_s);
    QVERIFY(stone);
    QCOMPARE(stone->currentText(), u"Marble"_s);
    // Looked up by the Arabic text because that is the data behind each choice in every language;
    // the label Granite is only what the user sees.
    stone->setCurrentIndex(stone->findData(u"جرانيت"_s));
    Q_EMIT stone->activated(stone->currentIndex());
    QCOMPARE(cellOf(dialog, 0, Lines::Stone), u"جرانيت"_s);
    QCOMPARE(cellOf(dialog, 0, Lines::Stone, Qt::DisplayRole), u"Granite"_s);
    QCOMPARE(dialog->layoutDirection(), Qt::LeftToRight);
    // The check's own message has an English entry; the dialog shows it translated.
    TOVRA_CLICK(dialog, u"submit-order"_s);
    QCOMPARE(TovraGui::labelText(dialog, u"sheet-error"_s), u"Enter positive dimensions for each size"_s);
}

void TestOrderDialog::pasteIntoTable(TovraOrderDialog *dialog, const QString &text)
{
    // The clipboard must be filled before the key press, as the dialog reads it at that moment.
    QGuiApplication::clipboard()->setText(text);
    // Shortcuts reach only the active window's focus.
    _window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    // Focus goes to the table itself. With a cell's line edit focused, the same shortcut would
    // paste into that field and add no sizes.
    linesOf(dialog)->setFocus();
    QTest::keySequence(linesOf(dialog), QKeySequence::Paste);
}

QByteArray TestOrderDialog::sendAndCapture(TovraOrderDialog *dialog)
{
    // Counted before the click so that exactly one new insert can be required. A blocked button, a
    // timeout, a close without confirmation or a second insert all give an empty body, which
    // callers must check for.
    const qsizetype before = insertsSent().size();
    // Cleared so that the wait below sees the result of this send and not an earlier one.
    _result.reset();
    const QString why = TovraGui::click(dialog, u"submit-order"_s);
    if (!why.isEmpty() || !waitUntil([&] { return _result.has_value(); }, 10'000)
        || *_result != QVariant(true) || insertsSent().size() != before + 1)
        return {};
    const QByteArray body = insertsSent().last();
    _orders.append(QString::fromUtf8(body.mid(body.indexOf(R"("id":")") + 6, 36)));
    return body;
}

namespace {

const QString columnsText
    = u"يحتاج السطر 5 أعمدة (الخامة، التشطيب، الطول، العرض، العدد) أو 3 أعمدة (الطول، العرض، العدد)"_s;
// Three digits after a plain comma can be a group of thousands or decimals. Both readings are
// named and none is chosen, because a wrong guess would change the size a thousandfold.
const QString ambiguous1000
    = u"الرقم «1,000» يحتمل قراءتين: 1000 أو 1. اكتبه دون فاصلة الآلاف أو بنقطة عشرية."_s;

QString lines(int count, const QString &line)
{
    return QStringList(count, line).join(u'\n');
}

} // namespace

void TestOrderDialog::pastedSizes_data()
{
    QTest::addColumn<QString>("typed"); // the length and width typed in the first row first; empty: none
    QTest::addColumn<QString>("stone"); // chosen in the first row first
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QStringList>("sizes"); // the table after the paste
    QTest::addColumn<QString>("refusals"); // the refused lines as listed under the table

    const QString blank = u"رخام|لامع|||1"_s;
    // The order's only size has no dimensions yet, so the paste takes its place and the table ends
    // with two sizes, not three. Tabs separate the columns, and the digits stay in the script they
    // were pasted in.
    QTest::newRow("five columns replace the blank size")
        << QString() << u"رخام"_s << u"جرانيت\tغشيم\t١٢٠\t٦٠٫٥\t٣\r\nرخام\tآخر\t90\t45\t1\r\n"_s
        << QStringList{ u"جرانيت|غشيم|١٢٠|٦٠٫٥|٣"_s, u"رخام|آخر|90|45|1"_s } << QString();
    // The heading line and the empty line are skipped without a refusal. Choosing جرانيت alone
    // does not make the first size a begun one: it is still replaced, after lending its stone and
    // finish to the new sizes.
    QTest::newRow("three columns take the stone of the size the user is on, after a header")
        << QString() << u"جرانيت"_s << u"الطول,العرض,العدد\n120,60,4\n\n80,40,1\n"_s
        << QStringList{ u"جرانيت|لامع|120|60|4"_s, u"جرانيت|لامع|80|40|1"_s } << QString();
    QTest::newRow("after a size that was typed")
        << u"100"_s << u"رخام"_s << u"50\t50\t2"_s
        << QStringList{ u"رخام|لامع|100|100|1"_s, u"رخام|لامع|50|50|2"_s } << QString();
    QTest::newRow("one ambiguous number and one short line: nothing is taken")
        << u"100"_s << u"رخام"_s << u"120\t60\t1\n1,000\t50\t1\n\n90\t45\n"_s
        << QStringList{ u"رخام|لامع|100|100|1"_s }
        << u"السطر 2: "_s + ambiguous1000 + u"\nالسطر 4: "_s + columnsText;
    QTest::newRow("101 lines") << QString() << u"رخام"_s << lines(101, u"120\t60\t1"_s)
                               << QStringList{ blank } << u"الطلب من مقاس واحد إلى 100 مقاس"_s;
    // The typed size stays, so 1 + 100 = 101 would pass the limit. In the next row the blank size
    // is replaced, and the same 100 lines fit.
    QTest::newRow("100 lines where one size is kept")
        << u"100"_s << u"رخام"_s << lines(100, u"120\t60\t1"_s) << QStringList{ u"رخام|لامع|100|100|1"_s }
        << u"الطلب من مقاس واحد إلى 100 مقاس"_s;
    QTest::newRow("100 lines into an empty order") << QString() << u"رخام"_s << lines(100, u"120\t60\t1"_s)
                                                   << QStringList(100, u"رخام|لامع|120|60|1"_s) << QString();
    // With 13 refused lines the first 12 are listed and the last line says that 1 more was
    // refused, which keeps the list short however long the paste.
    QTest::newRow("thirteen bad lines: twelve are named")
        << QString() << u"رخام"_s << lines(13, u"0\t60\t1"_s) << QStringList{ blank } << [] {
               QStringList named;
               for (int line = 1; line <= 12; ++line)
                   named.append(u"السطر %1: أدخل أبعادًا صحيحة أكبر من صفر لكل مقاس"_s.arg(line));
               named.append(u"أسطر مرفوضة أخرى: 1"_s);
               return named.join(u'\n');
           }();
}

void TestOrderDialog::pastedSizes()
{
    QFETCH(QString, typed);
    QFETCH(QString, stone);
    QFETCH(QString, pasted);
    QFETCH(QStringList, sizes);
    QFETCH(QString, refusals);
    TovraOrderDialog *dialog = open(_projects);
    TovraGui::checkModels(dialog);
    if (!typed.isEmpty())
        typeLine(dialog, 0, typed, typed, u"1"_s);
    // Also makes a cell of the first row the current one, and a three-column paste takes its stone
    // and finish from the current row. It has to come before the paste.
    TOVRA_CHOOSE_CELL(dialog, 0, Lines::Stone, stone);
    pasteIntoTable(dialog, pasted);
    QCOMPARE(sizesOf(dialog), sizes);
    QCOMPARE(refusalsShown(dialog), refusals);
    QCOMPARE(dialog->refusals().isEmpty(), refusals.isEmpty());
    QCOMPARE(TovraGui::message(_window.get()), refusals.isEmpty() ? u"أُضيفت المقاسات الملصقة"_s : QString());
    // The table's paste is the sheet's: a text field being typed in pastes into itself.
    linesOf(dialog)->edit(linesOf(dialog)->model()->index(0, Lines::Width));
    auto *width = TovraGui::find<QLineEdit>(dialog, u"line-width"_s);
    QVERIFY(width);
    QGuiApplication::clipboard()->setText(u"7"_s);
    width->selectAll();
    QTest::keySequence(width, QKeySequence::Paste);
    QCOMPARE(width->text(), u"7"_s);
    // The count is unchanged by the paste of 7 into the width field, so the shortcut did not reach
    // the table as well.
    QCOMPARE(dialog->lineCount(), int(sizes.size()));
    QCOMPARE(ordersRequests(), 0);
}

// The same sizes typed into one dialog and pasted into another go out as the same bytes; and the
// totals the dialog showed are the ones the cutting list prints of the stored order.
void TestOrderDialog::pastedOrderIsTheTypedOrder()
{
    TovraOrderDialog *typedDialog = open(_projects);
    for (int row = 1; row < 4; ++row)
        TOVRA_CLICK(typedDialog, u"add-size"_s);
    TOVRA_CHOOSE_CELL(typedDialog, 0, Lines::Stone, u"جرانيت"_s);
    TOVRA_CHOOSE_CELL(typedDialog, 0, Lines::Finish, u"غشيم"_s);
    typeLine(typedDialog, 0, u"١٢٠"_s, u"٦٠٫٥"_s, u"٣"_s);
    typeLine(typedDialog, 1, u"100.5"_s, u"100"_s, u"1"_s);
    TOVRA_CHOOSE_CELL(typedDialog, 2, Lines::Finish, u"آخر"_s);
    typeLine(typedDialog, 2, u"1,5"_s, u"۱۰۰"_s, u"2"_s);
    typeLine(typedDialog, 3, u"10"_s, u"5"_s, u"1"_s);
    // A cell's last editor closes, and hands over its text, once the event loop runs. Totals read
    // before that could lack the last number typed.
    QTRY_VERIFY(!linesOf(typedDialog)->indexWidget(linesOf(typedDialog)->currentIndex()));
    const QStringList typedTotals = totalsShown(typedDialog);
    const QByteArray typedBody = sendAndCapture(typedDialog);
    QVERIFY(!typedBody.isEmpty());
    // The first dialog is done; its finished task is dropped before open() stores the second one.
    _running.reset();

    TovraOrderDialog *pastedDialog = open(_projects);
    pasteIntoTable(pastedDialog,
        u"جرانيت\tغشيم\t١٢٠\t٦٠٫٥\t٣\r\nرخام\tلامع\t100.5\t100\t1\r\nرخام\tآخر\t1,5\t۱۰۰\t2\r\n10\t5\t1\r\n"_s);
    // The last pasted line has three columns and takes رخام and لامع from the blank size it
    // replaces, which makes it equal to the fourth typed row.
    QCOMPARE(pastedDialog->lineCount(), 4);
    // Marble polished: 1.005 + 0.005 m², exactly 1.01; the order 3.218 m².
    QCOMPARE(totalsShown(pastedDialog),
        (QStringList{ u"جرانيت غشيم 3 2.18"_s, u"رخام لامع 2 1.01"_s, u"رخام آخر 2 0.03"_s, u"7 3.22"_s }));
    // Granite is 1.2 × 0.605 × 3 = 2.178, shown as 2.18, and the other marble 0.015 × 1 × 2 =
    // 0.03. The order's 3.22 comes from the unrounded sum 3.218, and its pieces are 3 + 1 + 2 + 1
    // = 7.
    QCOMPARE(totalsShown(pastedDialog), typedTotals);
    const QByteArray pastedBody = sendAndCapture(pastedDialog);
    QVERIFY(!pastedBody.isEmpty());

    // Each order has an id of its own; the rest is byte for byte the same.
    const QByteArray typedId = typedBody.mid(typedBody.indexOf(R"("id":")") + 6, 36);
    const QByteArray pastedId = pastedBody.mid(pastedBody.indexOf(R"("id":")") + 6, 36);
    QVERIFY(typedId != pastedId);
    // The pasted id is replaced by the typed one in a copy, and then the two bodies must be equal.
    // Any other difference, in the order of fields or in how a number is written, fails here.
    QCOMPARE(QByteArray(pastedBody).replace(pastedId, typedId), typedBody);
    QVERIFY2(
        typedBody.contains(R"({"stone":"جرانيت","finish":"غشيم","length_cm":120.0,"width_cm":60.5,"qty":3})"),
        typedBody.constData());

    // The cutting list of the stored order, read as the orders page reads it.
    const TovraWorkspace workspace = awaitTask(tovraLoadWorkspace(*_client->backend));
    const QString id = QString::fromUtf8(pastedId);
    const auto order = std::find_if(workspace.orders.cbegin(), workspace.orders.cend(),
        [&id](const TovraOrderRecord &record) { return record.id == id; });
    QVERIFY(order != workspace.orders.cend());
    const TovraReport list
        = tovraCuttingListOf(*order, workspace.orderLines.value(id), std::nullopt, std::nullopt);
    QStringList printed;
    // Removes the invisible marks U+2068 and U+2069, which isolate the direction of a piece of
    // text. The dialog's labels are compared without them, so the printed names need them taken
    // out.
    const auto plain = [](QString text) { return text.remove(QChar(0x2068)).remove(QChar(0x2069)); };
    for (const TovraReportRow &row : list.tables.last().rows)
        printed.append(
            QStringList{ plain(row.at(0).text), plain(row.at(1).text), row.at(2).text, row.at(3).text }.join(
                u' '));
    // Columns 2 and 3 of the totals row are pieces and area, put together like the last line of
    // totalsShown().
    printed.append(
        list.tables.last().totals.first().at(2).text + u' ' + list.tables.last().totals.first().at(3).text);
    QCOMPARE(printed, typedTotals);
}

void TestOrderDialog::importedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("refusals");
    // The byte order mark must not become part of the first heading, and the quotes keep "1,5" one
    // field although the comma also separates the columns.
    QTest::newRow("a CSV saved as UTF-8 with a byte order mark")
        << QByteArray("\xEF\xBB\xBF")
            + u"الخامة,التشطيب,الطول,العرض,العدد\r\nجرانيت,لامع,\"1,5\",60,2\r\n"_s.toUtf8()
        << QStringList{ u"جرانيت|لامع|1,5|60|2"_s } << QString();
    // Not valid UTF-8: 0xD1 starts a two-byte sequence and 0xCE cannot continue it. The file is
    // refused as a whole, and the blank size stays.
    QTest::newRow("a CSV in an Arabic code page")
        << QByteArray("\xd1\xce\xc7\xe3,\xe1\xc7\xe3\xda,100,100,1\r\n") << QStringList{ u"رخام|لامع|||1"_s }
        << u"الملف ليس نصًا بترميز UTF-8؛ احفظه من جدول البيانات بصيغة CSV UTF-8"_s;
}

void TestOrderDialog::importedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, sizes);
    QFETCH(QString, refusals);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"sizes.csv"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closed before the import so that all bytes are on disk when the dialog reads the file.
    file.close();

    TovraOrderDialog *dialog = open(_projects);
    TOVRA_CLICK(dialog, u"import-sizes"_s);
    auto *chooser = TovraGui::find<QFileDialog>(dialog, u"sizes-file-dialog"_s);
    QVERIFY(chooser && chooser->isVisible());
    // A second press while the chooser is open opens no second one.
    dialog->importSizes();
    QCOMPARE(dialog->findChildren<QFileDialog *>().size(), 1);
    chooser->selectFile(path);
    // accept() is protected in QFileDialog, so it is called by name. Within one thread the call is
    // direct, so the table can be read right after it.
    QMetaObject::invokeMethod(chooser, "accept");
    QCOMPARE(sizesOf(dialog), sizes);
    QCOMPARE(refusalsShown(dialog), refusals);
    QCOMPARE(TovraGui::message(_window.get()), refusals.isEmpty() ? u"أُضيفت مقاسات الملف"_s : QString());
}

void TestOrderDialog::undoPasteAndRemoval()
{
    TovraOrderDialog *dialog = open(_projects);
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"undo-sizes"_s)->isEnabled());
    typeLine(dialog, 0, u"100"_s, u"100"_s, u"1"_s);
    TOVRA_CLICK(dialog, u"add-size"_s);
    // The second size is still blank and is replaced; the typed first one stays, so three pasted
    // lines give four sizes.
    pasteIntoTable(dialog, u"10\t10\t1\n20\t20\t2\n30\t30\t3"_s);
    const QStringList pasted{ u"رخام|لامع|100|100|1"_s, u"رخام|لامع|10|10|1"_s, u"رخام|لامع|20|20|2"_s,
        u"رخام|لامع|30|30|3"_s };
    QCOMPARE(sizesOf(dialog), pasted);
    // A pasted size edited, a size removed, one added after.
    typeLine(dialog, 1, u"11"_s, u"11"_s, u"1"_s);
    QVERIFY(TovraGui::whyNotClickable(removeButton(dialog, 2)).isEmpty());
    // Row 2 is the pasted 20 × 20 size. The undo below must bring it back at this place, between
    // the edited size and the 30 × 30 one.
    removeButton(dialog, 2)->click();
    TOVRA_CLICK(dialog, u"add-size"_s);
    QCOMPARE(sizesOf(dialog),
        (QStringList{ pasted.at(0), u"رخام|لامع|11|11|1"_s, pasted.at(3), u"رخام|لامع|||1"_s }));

    // Ctrl+Z in a field being typed in undoes the typing, not the table.
    linesOf(dialog)->edit(linesOf(dialog)->model()->index(0, Lines::Qty));
    auto *qty = TovraGui::find<QLineEdit>(dialog, u"line-qty"_s);
    QVERIFY(qty);
    QTest::keyClicks(qty, u"5"_s);
    QTest::keySequence(qty, QKeySequence::Undo);
    QCOMPARE(qty->text(), u"1"_s);
    QCOMPARE(dialog->lineCount(), 4);
    // Ends the editing so that the next Ctrl+Z goes to the table and not to the field.
    linesOf(dialog)->commitEditing();

    // The removal comes back where it was, then the paste goes, edited size and all, and the
    // blank size it replaced comes back before the size added since.
    linesOf(dialog)->setFocus();
    QTest::keySequence(linesOf(dialog), QKeySequence::Undo);
    QCOMPARE(sizesOf(dialog),
        (QStringList{
            pasted.at(0), u"رخام|لامع|11|11|1"_s, pasted.at(2), pasted.at(3), u"رخام|لامع|||1"_s }));
    TOVRA_CLICK(dialog, u"undo-sizes"_s);
    QCOMPARE(sizesOf(dialog), (QStringList{ pasted.at(0), u"رخام|لامع|||1"_s, u"رخام|لامع|||1"_s }));
    // Paste and removal were the only two steps to take back. Typing in a cell and adding a size
    // are not steps of their own, or the button would still be enabled here.
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"undo-sizes"_s)->isEnabled());
    QVERIFY(TovraGui::whyNotClickable(removeButton(dialog, 2)).isEmpty());

    // A removal taken back where sizes added since leave no room: refused, nothing changes.
    for (int i = dialog->lineCount(); i < 100; ++i)
        TOVRA_CLICK(dialog, u"add-size"_s);
    QVERIFY(waitUntil([&] { return removeButton(dialog, 99) != nullptr; }, 5000));
    // Removing the last row leaves 99 sizes and adding one makes 100 again, so taking the removal
    // back would need 101. The dialog shows the limit's message instead.
    removeButton(dialog, 99)->click();
    TOVRA_CLICK(dialog, u"add-size"_s);
    TOVRA_CLICK(dialog, u"undo-sizes"_s);
    QCOMPARE(dialog->lineCount(), 100);
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-error"_s), u"الطلب من مقاس واحد إلى 100 مقاس"_s);

    // Once sent the order stays as sent: nothing is taken back.
    for (int row = dialog->lineCount() - 1; row > 0; --row)
        removeButton(dialog, row)->click();
    _proxy->cutBeforeServer(orderInsert);
    TOVRA_CLICK(dialog, u"submit-order"_s);
    QVERIFY(waitUntil([&] { return !dialog->saving() && dialog->error(); }, 15'000));
    const std::optional<QString> record = _client->preferences.text(_journal->key());
    QVERIFY(record);
    _orders.append(QString::fromStdString(TovraJson::parse(record->toStdString())["id"].get<std::string>()));
    QVERIFY(!dialog->canUndo());
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"undo-sizes"_s)->isEnabled());
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"paste-sizes"_s)->isEnabled());
    QVERIFY(!TovraGui::find<QWidget>(dialog, u"import-sizes"_s)->isEnabled());
    // Called directly, past the disabled buttons, to show that the methods themselves leave a sent
    // order alone. The count stays 1 although many removals came before and the pasted line is a
    // valid one.
    dialog->undo();
    dialog->pasteSizes(u"10\t10\t1"_s);
    QCOMPARE(dialog->lineCount(), 1);
}

void TestOrderDialog::liveTotals()
{
    TovraOrderDialog *dialog = open(_projects);
    // A size not yet begun counts nothing and is not worth a note. A cell's Enter hands its text
    // over once the event loop runs, so the totals are waited for.
    QCOMPARE(totalsShown(dialog), QStringList{ u"0 0.00"_s });
    QVERIFY(!TovraGui::shown<QWidget>(dialog, u"totals-uncounted"_s));
    // 1.2 m × 0.6 m × 4 pieces = 2.88 m².
    typeLine(dialog, 0, u"120"_s, u"60"_s, u"4"_s);
    QTRY_COMPARE(totalsShown(dialog), (QStringList{ u"رخام لامع 4 2.88"_s, u"4 2.88"_s }));
    TOVRA_CLICK(dialog, u"add-size"_s);
    TOVRA_TYPE_CELL(dialog, 1, Lines::Length, u"90"_s);
    // Half a size is left out, and said so.
    QTRY_COMPARE(totalsShown(dialog), (QStringList{ u"رخام لامع 4 2.88"_s, u"4 2.88"_s }));
    QTRY_COMPARE(TovraGui::labelText(dialog, u"totals-uncounted"_s), u"مقاسات لم تكتمل ولم تُحسب: 1"_s);
    TOVRA_TYPE_CELL(dialog, 1, Lines::Width, u"٤٥"_s);
    // 0.9 × 0.45 = 0.405 m², shown as 0.41. The order's area adds the unrounded values, 2.88 +
    // 0.405 = 3.285, and shows 3.29.
    TOVRA_CHOOSE_CELL(dialog, 1, Lines::Stone, u"جرانيت"_s);
    QTRY_COMPARE(
        totalsShown(dialog), (QStringList{ u"رخام لامع 4 2.88"_s, u"جرانيت لامع 1 0.41"_s, u"5 3.29"_s }));
    QVERIFY(!TovraGui::shown<QWidget>(dialog, u"totals-uncounted"_s));
    // The quantity can be read as 1000 or 1, so the whole size drops out of the totals until it is
    // clear. Only the granite size is left to count.
    TOVRA_TYPE_CELL(dialog, 0, Lines::Qty, u"1,000"_s);
    QTRY_COMPARE(totalsShown(dialog), (QStringList{ u"جرانيت لامع 1 0.41"_s, u"1 0.41"_s }));
    removeButton(dialog, 0)->click();
    QTRY_COMPARE(totalsShown(dialog), (QStringList{ u"جرانيت لامع 1 0.41"_s, u"1 0.41"_s }));
    QVERIFY(!TovraGui::shown<QWidget>(dialog, u"totals-uncounted"_s));

    // In English the stones and the headings read in English; the figures stay.
    TOVRA_CLICK(dialog, u"add-size"_s);
    TOVRA_TYPE_CELL(dialog, 1, Lines::Width, u"5"_s);
    // Refused because of the ambiguous number, which leaves a refusal and a note on an incomplete
    // size on screen when the language changes. Both must then be shown again in English.
    pasteIntoTable(dialog, u"1,000\t50\t1"_s);
    _scope->setLanguage(u"en"_s);
    QTRY_COMPARE(totalsShown(dialog), (QStringList{ u"Granite Polished 1 0.41"_s, u"1 0.41"_s }));
    QCOMPARE(TovraGui::labelText(dialog, u"totals-order"_s), u"Order total"_s);
    QCOMPARE(TovraGui::labelText(dialog, u"totals-uncounted"_s), u"Incomplete sizes not counted: 1"_s);
    QCOMPARE(TovraGui::labelText(dialog, u"paste-refusals-heading"_s),
        u"No sizes were added. Correct these lines and try again:"_s);
    QCOMPARE(refusalsShown(dialog),
        u"Line 1: The number \u201C1,000\u201D reads two ways: 1000 or 1. Write it without the thousands comma, or with a decimal point."_s);
}

// Supplies a main() with the application object that widgets need. The .moc file is included after
// it because a class with Q_OBJECT in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestOrderDialog)
#include "test_order_dialog.moc"
