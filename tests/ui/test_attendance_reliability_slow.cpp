/*
 * Runs one hundred saves through the real attendance editor while a proxy between client and local
 * backend spoils each answer, and counts what the user and the database end up with. Each round
 * opens a person's day, types a random shift count and a numbered note, arms one fault, saves, and
 * inspects the editor. The proxy is then cleared and the same open editor saves again, which has
 * to succeed before the next round starts. Outcomes are counted instead of asserted at once, so
 * the summary line is printed before the totals are compared.
 */
#include "attendance/tovra_attendance_editor.h"
#include "attendance/tovra_attendance_person_picker.h"
#include "attendance/tovra_attendance_screen.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_accounts.h"
#include "tovra_test_attendance.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_message.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A hundred saves from the editor whose answers are lost or mangled on the way back, the way a
// supervisor on a poor connection meets them: none may show "saved", every one must keep what
// was typed, and saving the kept entries again must store exactly them.
class TestAttendanceReliability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lostOrMangledAnswersNeverShowSaved();

private:
    QString _site;
    QStringList _people;
};

namespace {

// The kind selects which proxy call arms the fault. The answer is a whole raw HTTP response and is
// read only for kind 0; the two kinds that cut the connection leave it empty.
struct Fault
{
    QString name;
    int kind; // 0 refuse with the answer, 1 cut after the commit, 2 cut before the server
    QByteArray answer;
};

// The first entry must stay the one that cuts after the commit: the closing check takes
// kinds.first() as the only kind that leaves a saved row behind an unconfirmed save.
QList<Fault> faults()
{
    // These bodies travel with status 200, so the client cannot reject them by status and has to
    // look at the content.
    const auto ok
        = [](const QByteArray &body) { return TovraFaultServer::response(200, "application/json", body); };
    return {
        { u"answer lost after the commit"_s, 1, {} },
        { u"no connection"_s, 2, {} },
        { u"null"_s, 0, ok("null") },
        { u"a number"_s, 0, ok("7") },
        { u"an id without hyphens"_s, 0, ok(R"("0b6c1b0e8f7a4c399d2e6a1f3e5b7c90")") },
        { u"an object holding the id"_s, 0, ok(R"({"id":"0b6c1b0e-8f7a-4c39-9d2e-6a1f3e5b7c90"})") },
        { u"an id with a tail"_s, 0, ok(R"("0b6c1b0e-8f7a-4c39-9d2e-6a1f3e5b7c90x")") },
        { u"not JSON"_s, 0, TovraFaultServer::response(200, "text/html", "<html>saved</html>") },
        // Announces more than it sends, then closes: a body cut off on the way.
        { u"a cut-off body"_s, 0,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\nConnection: "
            "close\r\n\r\n"
            "\"0b6c1b0e-8f7a-4c39" },
    };
}

// Both texts are compared word for word with what the window shows, so a change of wording in the
// application has to be repeated here.
const QString saved = u"تم حفظ الحضور وتحديث القائمة."_s;
const QString unconfirmed
    = u"لم نتلق تأكيد حفظ الحضور. مدخلاتك محفوظة هنا؛ أعد المحاولة لنفس اليوم والموقع."_s;

// Calls a procedure as the home shell does: the name and parameters stay in this frame until
// the answer is in, since the client reads them after its request went out.
QCoro::Task<QJsonValue> call(TovraBackend *backend, QString procedure, QJsonObject parameters)
{
    co_return co_await backend->rpc(procedure, parameters);
}

} // namespace

void TestAttendanceReliability::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    // Eight hex digits of a fresh UUID mark this run's site and person codes, so leftovers of
    // another run do not collide with them.
    const QString run = QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    _site = TovraTestAttendance::createProject(u"موقع الاعتمادية "_s + run);
    for (int n = 0; n < 10; ++n) {
        const QString id = TovraTestAttendance::createPerson(
            u"عامل موثوق %1"_s.arg(n), u"REL-%1-%2"_s.arg(run).arg(n), u"daily"_s);
        TovraTestAttendance::assign(_site, id);
        _people.append(id);
    }
}

void TestAttendanceReliability::cleanupTestCase()
{
    TovraTestAttendance::remove({ _site }, _people);
}

void TestAttendanceReliability::lostOrMangledAnswersNeverShowSaved()
{
    const int saves = 100;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QList<Fault> kinds = faults();
    const QRegularExpression saveLine(u"^POST /rest/v1/rpc/tovra_save_attendance "_s);

    // The order of declaration matters: locals die in reverse, so the window and its screen go
    // before the client they call through, and the client before its proxy.
    TovraFaultProxy proxy(TovraTestBackend::url());
    TovraTestClient client(proxy.url());
    client.signIn(u"owner"_s);
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    TovraBackend *backend = client.backend.get();
    auto *screen = new TovraAttendanceScreen(
        { { u"project:"_s + _site, u"موقع الاعتمادية"_s, _site, std::nullopt } },
        [backend](QString procedure, QJsonObject parameters) { return call(backend, procedure, parameters); },
        false, &window);
    layout->addWidget(screen);
    window.resize(1100, 900);
    window.show();
    QVERIFY(waitUntil([&] { return !screen->loading(); }, 15'000));
    QVERIFY(!screen->error());

    int falseSaved = 0;
    int kept = 0;
    int unconfirmedShown = 0;
    int committedUnconfirmed = 0;
    int retriesConfirmed = 0;
    QHash<QString, int> perKind;
    QElapsedTimer timer;
    timer.start();
    for (int attempt = 0; attempt < saves; ++attempt) {
        // Ten people and nine faults share no factor, so the first 90 attempts meet every pairing
        // once. Attempt 10, for example, is person 0 again but with fault 1.
        const QString person = _people.at(attempt % _people.size());
        const Fault &fault = kinds.at(attempt % kinds.size());
        ++perKind[fault.name];

        // Open the person's day: the edit button once recorded, else through the picker.
        if (screen->records().contains(person)) {
            QVERIFY(TovraGui::clickWhenReady(screen, u"attendance-person-"_s + person).isEmpty());
        } else {
            QVERIFY(TovraGui::clickWhenReady(screen, u"attendance-add-person"_s).isEmpty());
            auto *picker = TovraGui::shown<TovraAttendancePersonPicker>(&window);
            QVERIFY(picker);
            TOVRA_TYPE(
                picker, u"attendance-person-search"_s, u"عامل موثوق %1"_s.arg(attempt % _people.size()));
            QVERIFY(TovraGui::clickWhenReady(picker, u"attendance-pick-"_s + person).isEmpty());
        }
        QVERIFY(waitUntil([&] { return TovraGui::shown<TovraAttendanceEditor>(&window); }, 5'000));
        // A successful save may destroy the editor, so it is watched through a QPointer and tested
        // for null after the save.
        QPointer<TovraAttendanceEditor> editor = TovraGui::shown<TovraAttendanceEditor>(&window);
        const double shifts = TovraAttendance::shiftChoices().at(int(random.bounded(5)));
        auto *shiftBox = TovraGui::find<QComboBox>(editor, u"attendance-shifts"_s);
        const int index = shiftBox->findData(shifts);
        shiftBox->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt reserves for a user's choice, so the
        // signal is sent by hand.
        Q_EMIT shiftBox->activated(index);
        auto *note = TovraGui::find<QPlainTextEdit>(editor, u"attendance-note"_s);
        note->selectAll();
        // The attempt number makes each note unique, which later tells this attempt's row from an
        // older one of the same person.
        note->insertPlainText(u"محاولة %1 "_s.arg(attempt));
        const TovraAttendanceEntry typed = editor->entry();

        if (fault.kind == 0)
            proxy.refuse(saveLine, fault.answer);
        else if (fault.kind == 1)
            proxy.cutAfterCommit(saveLine);
        else
            proxy.cutBeforeServer(saveLine);
        // The bar may still show the confirmation of the previous round, which the check below
        // would take for a false "saved".
        TovraMessageBar::of(&window)->hide();
        TOVRA_CLICK(editor, u"attendance-save"_s);
        QVERIFY(waitUntil([&] { return !editor || !editor->saving(); }, 20'000));
        QVERIFY(proxy.faulted() >= 1);

        // An attempt passes only if the editor is still open, the message bar is empty and the
        // editor reports an error. Any other outcome is counted and the rest of the round skipped.
        const bool open = editor && editor->isVisible();
        if (!open || !TovraGui::message(&window).isEmpty() || !editor->error()) {
            ++falseSaved;
            qWarning().noquote() << u"attempt %1 (%2) was shown as saved"_s.arg(attempt).arg(fault.name);
            continue;
        }
        if (editor->entry() == typed && note->toPlainText() == typed.note)
            ++kept;
        if (*editor->error() == unconfirmed)
            ++unconfirmedShown;
        const QVariantList stored = TovraTestAccounts::queryRow(
            u"select state, shift_units::float8, note from public.tovra_attendance where person_id = ?::uuid "
            "and project_id = ?::uuid and day = tovra_private.tovra_company_today()"_s,
            { person, _site });
        // From the eleventh attempt on the person already has a row, so a row alone proves
        // nothing; only the matching note shows that this very save was committed.
        if (fault.kind == 1 && !stored.isEmpty() && stored.value(2).toString() == typed.note)
            ++committedUnconfirmed;

        // The supervisor saves the kept entries again on a good connection.
        proxy.clear();
        TOVRA_CLICK(editor, u"attendance-save"_s);
        QVERIFY(TovraGui::waitForMessage(&window, saved, 20'000));
        const QVariantList confirmed = TovraTestAccounts::queryRow(
            u"select state, shift_units::float8, note from public.tovra_attendance where person_id = ?::uuid "
            "and project_id = ?::uuid and day = tovra_private.tovra_company_today()"_s,
            { person, _site });
        // The query casts the units to float8, so they arrive as a double and compare equal to the
        // typed shift value.
        if (confirmed == QVariantList{ typed.state, *typed.shifts, typed.note })
            ++retriesConfirmed;
        // The next round reads records() to choose between edit button and picker, so the reload
        // after the save has to be finished first.
        QVERIFY(waitUntil([&] { return !screen->loading(); }, 15'000));
    }
    const qint64 elapsed = timer.elapsed();

    QStringList kinds_;
    for (const Fault &fault : kinds)
        kinds_.append(u"%1 ×%2"_s.arg(fault.name).arg(perKind.value(fault.name)));
    qInfo().noquote() << u"attendance reliability: %1 saves with lost or mangled answers (%2); %3 shown as "
                         "saved, %4 kept their entries, %5 said the save was not confirmed, %6 committed "
                         "on the server without a confirmation; %7 of %1 retries confirmed and stored as "
                         "typed; %8 ms, seed %9"_s.arg(saves)
                             .arg(kinds_.join(u", "_s))
                             .arg(falseSaved)
                             .arg(kept)
                             .arg(unconfirmedShown)
                             .arg(committedUnconfirmed)
                             .arg(retriesConfirmed)
                             .arg(elapsed)
                             .arg(seed);
    QCOMPARE(falseSaved, 0);
    QCOMPARE(kept, saves);
    QCOMPARE(unconfirmedShown, saves);
    QCOMPARE(retriesConfirmed, saves);
    // Lost after the commit means the server did save: the retry replaced it, never doubled it.
    QCOMPARE(committedUnconfirmed, perKind.value(kinds.first().name));
    // Equal totals and distinct counts, both ten, mean one row per person after ten saves and ten
    // retries each.
    const QVariantList rows = TovraTestAccounts::queryRow(
        u"select count(*), count(distinct person_id) from public.tovra_attendance where project_id = ?::uuid"_s,
        { _site });
    QCOMPARE(rows.value(0).toInt(), _people.size());
    QCOMPARE(rows.value(1).toInt(), _people.size());
}

QTEST_MAIN(TestAttendanceReliability)
#include "test_attendance_reliability_slow.moc"
