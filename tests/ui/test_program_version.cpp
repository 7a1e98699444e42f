#include "tovra_build_settings.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_program_version.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString siteProject = u"b0000000-0000-4000-8000-000000000001"_s; // of the project supervisor

void setOldestWriter(const QString &version)
{
    TovraTestAccounts::exec(
        u"update public.tovra_company_settings set min_program_version = nullif(?, '')"_s, { version });
}

qint64 ordersOf(const QString &id)
{
    return TovraTestAccounts::queryRow(
        u"select count(*) from public.tovra_manufacturing_orders where id = ?::uuid"_s, { id })
        .value(0)
        .toLongLong();
}

// The failure's text, or none when the step succeeded.
template <typename Step> std::optional<QString> failureOf(Step &&step)
{
    try {
        step();
    } catch (const TovraFailure &failure) {
        return failure.text();
    }
    return std::nullopt;
}

QString outdatedMessage()
{
    return tovraOutdatedProgramMessage(QString::fromUtf16(TovraBuildSettings::downloadUrl));
}

} // namespace

// A company that names an oldest program version above this one: this program signs in, reads,
// writes nothing and says why; the service refuses the writes of a program that does not read
// the setting, by the version it sends.
class TestProgramVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void versionsCompare_data();
    void versionsCompare();
    void olderProgramReadsAndSaysWhy();
    void serviceRefusesWritesOfOlderPrograms_data();
    void serviceRefusesWritesOfOlderPrograms();
};

void TestProgramVersion::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

void TestProgramVersion::cleanup()
{
    setOldestWriter(QString());
}

// The client's comparison and the server's, on the same pairs.
void TestProgramVersion::versionsCompare_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("oldest");
    QTest::addColumn<bool>("below");
    QTest::newRow("the same") << u"0.1.0"_s << u"0.1.0"_s << false;
    QTest::newRow("a patch older") << u"0.1.0"_s << u"0.1.1"_s << true;
    QTest::newRow("numbers, not texts") << u"0.10.0"_s << u"0.9.3"_s << false;
    QTest::newRow("trailing zeros say nothing") << u"1.0"_s << u"1.0.0"_s << false;
    QTest::newRow("a part more") << u"1.0"_s << u"1.0.1"_s << true;
    QTest::newRow("a major newer") << u"2"_s << u"1.99.99"_s << false;
    QTest::newRow("no version is older than any") << u"dev"_s << u"0.0.1"_s << true;
}
void TestProgramVersion::versionsCompare()
{
    QFETCH(QString, version);
    QFETCH(QString, oldest);
    QFETCH(bool, below);
    QCOMPARE(tovraVersionBelow(version, oldest), below);
    const QVariantList server = TovraTestAccounts::queryRow(
        u"select coalesce(tovra_private.tovra_version_parts(?) < tovra_private.tovra_version_parts(?), true)"_s,
        { version, oldest });
    QCOMPARE(server.value(0).toBool(), below);
}

// Signed in, the program shows the company's data, offers no add button, says why with the
// download page's address, and refuses an order before it goes out.
void TestProgramVersion::olderProgramReadsAndSaysWhy()
{
    setOldestWriter(u"999.0"_s);
    TovraTestClient client(TovraTestBackend::url());
    client.signIn(u"projects"_s);
    TovraCloudHome home(*client.backend, TovraHomeInputs{});
    home.resize(1100, 700);
    home.show();
    QVERIFY(waitUntil([&] { return home.follower().loadedOnce() && !home.follower().refreshing(); }, 20'000));
    QCOMPARE(home.follower().error(), std::nullopt);
    QVERIFY(!home.workspace().orders.isEmpty());
    QCOMPARE(home.workspace().oldestWriter, std::optional(u"999.0"_s));
    QVERIFY(client.backend->writesRefused());

    auto *banner = home.findChild<QWidget *>(u"outdated-program-banner"_s);
    QVERIFY(banner && banner->isVisibleTo(&home));
    auto *text = home.findChild<TovraText *>(u"outdated-program-text"_s);
    QCOMPARE(text->sourceText(), outdatedMessage());
    QVERIFY(text->sourceText().contains(QString::fromUtf16(TovraBuildSettings::downloadUrl)));
    home.select(TovraPageId::Orders);
    auto *add = home.page(TovraView::Orders)->findChild<QAbstractButton *>(u"page-add"_s);
    QVERIFY(add && !add->isEnabled());

    // Written anyway: refused here, nothing stored.
    QString id;
    QCOMPARE(failureOf([&] { id = client.insertOrder(siteProject); }), std::optional(outdatedMessage()));

    // The owner lowers the setting: the next load lets the program write again.
    setOldestWriter(u"0.0.1"_s);
    awaitTask(home.follower().refresh());
    QVERIFY(!client.backend->writesRefused());
    QVERIFY(!banner->isVisibleTo(&home));
    QVERIFY(add->isEnabled());
    QCOMPARE(failureOf([&] { id = client.insertOrder(siteProject); }), std::nullopt);
    QCOMPARE(ordersOf(id), 1);
}

// A client that never read the setting, by the version its requests name: refused writes fail
// with the update message and store nothing; its reads, procedures that only read included,
// always answer.
void TestProgramVersion::serviceRefusesWritesOfOlderPrograms_data()
{
    QTest::addColumn<QString>("clientInfo");
    QTest::addColumn<QString>("oldest");
    QTest::addColumn<bool>("writes");
    QTest::newRow("an older copy") << u"tovra-desktop/0.0.9; platform=debian"_s << u"0.1.0"_s << false;
    QTest::newRow("no program's version") << u"supabase-js/2.45.0"_s << u"0.1.0"_s << false;
    QTest::newRow("an older copy, numbers compared") << u"tovra-desktop/0.9.3"_s << u"0.10"_s << false;
    QTest::newRow("the oldest allowed") << u"tovra-desktop/0.1.0; platform=debian"_s << u"0.1.0"_s << true;
    QTest::newRow("a newer copy") << u"tovra-desktop/0.10.0"_s << u"0.9.3"_s << true;
    QTest::newRow("no setting") << u"tovra-desktop/0.0.1"_s << QString() << true;
}
void TestProgramVersion::serviceRefusesWritesOfOlderPrograms()
{
    QFETCH(QString, clientInfo);
    QFETCH(QString, oldest);
    QFETCH(bool, writes);
    setOldestWriter(oldest);
    TovraBackendOptions options;
    options.clientInfo = clientInfo;
    TovraTestClient client(TovraTestBackend::url(), options);
    client.signIn(u"projects"_s);

    QString id;
    const std::optional<QString> failure = failureOf([&] { id = client.insertOrder(siteProject); });
    QCOMPARE(failure, writes ? std::nullopt : std::optional(outdatedMessage()));
    QCOMPARE(client.backend->writesRefused(), !writes);
    if (writes)
        QCOMPARE(ordersOf(id), 1);

    // A procedure that writes is refused the same way; one that reads answers.
    const std::optional<QString> accepted = failureOf([&] {
        awaitTask(client.backend->rpc(u"tovra_cancel_order"_s,
            QJsonObject{
                { u"p_order"_s, u"00000000-0000-4000-8000-000000000000"_s }, { u"p_reason"_s, u"x"_s } }));
    });
    QVERIFY(accepted);
    QCOMPARE(*accepted == outdatedMessage(), !writes);
    QCOMPARE(failureOf([&] { awaitTask(client.backend->rpc(u"tovra_workspace_digest"_s)); }), std::nullopt);
    QVERIFY(!awaitTask(client.backend->select(TovraSelect{ u"tovra_projects"_s, u"id"_s })).isEmpty());
}

QTEST_MAIN(TestProgramVersion)
#include "test_program_version.moc"
