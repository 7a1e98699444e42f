#include "tovra_errors.h"
#include "tovra_fault_proxy.h"
#include "tovra_order_journal.h"
#include "tovra_order_requests.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

// Many orders sent the way people send them, with about a third of the insert answers lost
// after the server committed. Each failed send is re-checked as a user would, from the stored
// attempt. In the end the server holds exactly the confirmed orders: none twice, none missing.
class TestOrderReliability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lostAnswersNeverDuplicateOrLose();

private:
    TovraTestAccounts::Account _account;
};

void TestOrderReliability::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    // An account of its own, so every order it holds was sent by this run.
    _account = TovraTestAccounts::createAccount(
        u"orders-reliability"_s, u"A-long-test-password-1"_s, { u"owner"_s });
}

void TestOrderReliability::cleanupTestCase()
{
    if (!_account.id.isEmpty())
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where created_by = ?::uuid"_s, { _account.id });
}

// Sizes of one submission, different for every submission so a duplicate shows as two rows
// with the same lines.
static QList<TovraOrderLine> linesFor(int submission)
{
    static const QStringList stones{ u"رخام"_s, u"جرانيت"_s };
    static const QStringList finishes{ u"لامع"_s, u"غشيم"_s, u"آخر"_s };
    QList<TovraOrderLine> lines;
    const int count = 1 + submission % 12;
    for (int i = 0; i < count; ++i) {
        lines.append(
            tovraManufacturingLine(stones.at(i % 2), finishes.at(i % 3), QString::number(60 + 10 * i),
                QString::number(30 + i) + u".5"_s, QString::number(submission + 1)));
    }
    return lines;
}

void TestOrderReliability::lostAnswersNeverDuplicateOrLose()
{
    const int submissions = 200;
    const QRegularExpression insert(u"^POST /rest/v1/tovra_manufacturing_orders "_s);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);

    TovraFaultProxy proxy(TovraTestBackend::url());
    TovraTestClient client(proxy.url());
    awaitTask(client.backend->signInWithPassword(_account.email, _account.password));
    TovraPreferencesOrderStorage storage(client.preferences);
    const QString project = u"b0000000-0000-4000-8000-000000000001"_s;
    const QStringList priorities{ u"normal"_s, u"urgent"_s, u"emergency"_s };

    int cut = 0;
    int unconfirmed = 0;
    int rechecks = 0;
    int confirmed = 0;
    QStringList confirmedIds;
    QElapsedTimer timer;
    timer.start();
    for (int submission = 0; submission < submissions; ++submission) {
        // A journal per new-order action, as the orders page builds it.
        QString id;
        TovraOrderJournal journal(_account.id, storage, tovraOrderJournalInsert(*client.backend, _account.id),
            tovraOrderJournalFetch(*client.backend, _account.id),
            [&id] { return id = TovraOrderJournal::_uuid(); });
        const bool cutThisOne = random.bounded(3) == 0;
        if (cutThisOne)
            proxy.cutAfterCommit(insert);
        else
            proxy.clear();

        bool done = false;
        try {
            awaitTask(journal.submit(project, priorities.at(submission % 3), linesFor(submission)));
            done = true;
        } catch (const TovraFailure &) {
            ++unconfirmed;
        }
        if (cutThisOne)
            cut += proxy.faulted() > 0 ? 1 : 0;
        proxy.clear();
        // The dialog stays open, locked on the attempt, and the user presses re-check until the
        // order is confirmed; the attempt is read back from the device each time.
        for (int press = 0; !done && press < 3; ++press) {
            ++rechecks;
            const std::optional<TovraOrderDraft> draft = awaitTask(journal.load());
            QVERIFY2(draft, "an unconfirmed attempt must still be on the device");
            QCOMPARE(draft->id, id);
            QList<TovraOrderLine> typed;
            for (const TovraJson &line : draft->lines) {
                typed.append(tovraManufacturingLine(tovraJsonText(line["stone"]),
                    tovraJsonText(line["finish"]), tovraJsonText(line["length_cm"]),
                    tovraJsonText(line["width_cm"]), tovraJsonText(line["qty"])));
            }
            try {
                awaitTask(journal.submit(draft->projectId, draft->priority, typed));
                done = true;
            } catch (const TovraFailure &error) {
                qWarning() << "re-check failed:" << error.text();
            }
        }
        QVERIFY2(done, qPrintable(u"submission %1 was never confirmed"_s.arg(submission)));
        confirmedIds.append(id);
        ++confirmed;
        QVERIFY(!client.preferences.contains(journal.key()));
    }
    const qint64 elapsed = timer.elapsed();

    const QVariantList counts
        = TovraTestAccounts::queryRow(u"select count(*), count(distinct lines::text || priority), "
                                      "count(*) filter (where id = any(string_to_array(?, ',')::uuid[])) "
                                      "from public.tovra_manufacturing_orders where created_by = ?::uuid"_s,
            { confirmedIds.join(u','), _account.id });
    const int rows = counts.value(0).toInt();
    const int distinct = counts.value(1).toInt();
    const int found = counts.value(2).toInt();
    const int duplicates = rows - distinct;
    const int lost = confirmed - found;
    qInfo().noquote() << u"order reliability: %1 submissions, %2 insert answers cut after commit, "
                         "%3 first sends unconfirmed, %4 re-checks, %5 confirmed; %6 rows on the server, "
                         "%7 duplicates, %8 lost; %9 ms, seed %10"_s.arg(submissions)
                             .arg(cut)
                             .arg(unconfirmed)
                             .arg(rechecks)
                             .arg(confirmed)
                             .arg(rows)
                             .arg(duplicates)
                             .arg(lost)
                             .arg(elapsed)
                             .arg(seed);
    QCOMPARE(rows, confirmed);
    QCOMPARE(duplicates, 0);
    QCOMPARE(lost, 0);
    QCOMPARE(confirmed, submissions);
    // About a third, as drawn; a run that cut none would prove nothing.
    QVERIFY2(cut > submissions / 5 && cut < submissions / 2, qPrintable(QString::number(cut)));
    QCOMPARE(unconfirmed, cut);
}

QTEST_MAIN(TestOrderReliability)
#include "test_order_reliability_slow.moc"
