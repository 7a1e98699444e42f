// The client's object storage against the local gateway: an upload whose connection is cut
// before the service saw it or after it stored the object is tried again under the same name and
// leaves exactly one object; other bytes under a taken name, a policy's refusal and a name that
// would leave its folder are refused as such; downloads keep to their size limit.

#include "tovra_backend.h"
#include "tovra_errors.h"
#include "tovra_fault_proxy.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString bucket = u"tovra-photos"_s;
const QString seedOrder = u"f0000000-0000-4000-8000-000000000001"_s;

QString newName()
{
    return u"orders/%1/order/%2.jpg"_s.arg(seedOrder, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QByteArray photoBytes(char fill)
{
    return QByteArray::fromHex("ffd8ffe0") + QByteArray(40'000, fill) + QByteArray::fromHex("ffd9");
}

int storedRows(const QString &name)
{
    return TovraTestAccounts::queryRow(
        u"select count(*) from storage.objects where bucket_id = 'tovra-photos' and name = ?"_s, { name })
        .value(0)
        .toInt();
}

template <typename Failure> Failure failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const Failure &failure) {
        return failure;
    } catch (const std::exception &other) {
        qFatal("another failure: %s", other.what());
    }
    qFatal("no failure");
}

const QRegularExpression uploadLine(u"^POST /storage/v1/object/tovra-photos/"_s);

} // namespace

class TestStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TovraTestBackend::available()); }

    void uploadsUnderFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("forwarded"); // uploads that reached the gateway
        QTest::newRow("no fault") << u"none"_s << 0 << 1;
        QTest::newRow("cut before the server") << u"before"_s << 1 << 1;
        QTest::newRow("cut before the server twice") << u"before"_s << 2 << 1;
        QTest::newRow("cut after the server stored it") << u"after"_s << 1 << 2;
        QTest::newRow("cut after the server stored it twice") << u"after"_s << 2 << 3;
    }
    void uploadsUnderFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, times);
        QFETCH(int, forwarded);
        TovraFaultProxy proxy(TovraTestBackend::url());
        TovraTestClient client(proxy.url());
        client.signIn(u"owner"_s);
        if (fault == u"before"_s)
            proxy.cutBeforeServer(uploadLine, times);
        else if (fault == u"after"_s)
            proxy.cutAfterCommit(uploadLine, times);
        const QString name = newName();
        const QByteArray bytes = photoBytes('a');
        awaitTask(client.backend->uploadObject(bucket, name, bytes, "image/jpeg"));
        QCOMPARE(proxy.faulted(), times);
        QCOMPARE(proxy.forwardedBodies(uploadLine).size(), forwarded);
        QCOMPARE(storedRows(name), 1);
        QCOMPARE(awaitTask(client.backend->downloadObject(bucket, name)), bytes);
    }

    // Three cuts before the server are more than the upload tries: no answer, nothing stored.
    void uploadGivesUpAfterItsTries()
    {
        TovraFaultProxy proxy(TovraTestBackend::url());
        TovraTestClient client(proxy.url());
        client.signIn(u"owner"_s);
        proxy.cutBeforeServer(uploadLine, 3);
        const QString name = newName();
        failureOf<TransportError>(
            [&] { awaitTask(client.backend->uploadObject(bucket, name, photoBytes('b'), "image/jpeg")); });
        QCOMPARE(storedRows(name), 0);
    }

    void refusals()
    {
        TovraTestClient client(TovraTestBackend::url());
        client.signIn(u"owner"_s);
        const QString name = newName();
        awaitTask(client.backend->uploadObject(bucket, name, photoBytes('c'), "image/jpeg"));
        // Other bytes under a taken name: the name is not this upload's.
        const StorageError taken = failureOf<StorageError>(
            [&] { awaitTask(client.backend->uploadObject(bucket, name, photoBytes('d'), "image/jpeg")); });
        QCOMPARE(taken.statusCode(), u"409"_s);
        QCOMPARE(awaitTask(client.backend->downloadObject(bucket, name)), photoBytes('c'));
        // A download beyond its limit is no answer, never a part of the object.
        failureOf<TransportError>([&] { awaitTask(client.backend->downloadObject(bucket, name, 1000)); });
        // A name that would leave its folder never goes out.
        failureOf<FormatError>([&] {
            awaitTask(client.backend->uploadObject(
                bucket, u"orders/../%1.jpg"_s.arg(seedOrder), photoBytes('e'), "image/jpeg"));
        });
        failureOf<FormatError>([&] { awaitTask(client.backend->listObjects(bucket, u"orders//x"_s)); });

        TovraTestClient worker(TovraTestBackend::url());
        worker.signIn(u"worker"_s);
        const StorageError refused = failureOf<StorageError>([&] {
            awaitTask(worker.backend->uploadObject(bucket, newName(), photoBytes('f'), "image/jpeg"));
        });
        QCOMPARE(refused.statusCode(), u"403"_s);
        QCOMPARE(failureOf<StorageError>([&] {
            awaitTask(worker.backend->downloadObject(bucket, name));
        }).statusCode(),
            u"404"_s);
        QVERIFY(
            awaitTask(worker.backend->listObjects(bucket, u"orders/"_s + seedOrder + u"/order"_s)).isEmpty());
    }

    void listAndRemove()
    {
        TovraTestClient client(TovraTestBackend::url());
        client.signIn(u"owner"_s);
        const QString name = newName();
        const QByteArray bytes = photoBytes('g');
        awaitTask(client.backend->uploadObject(bucket, name, bytes, "image/jpeg"));
        const QString folder = name.section(u'/', 0, -2);
        const QList<TovraStoredObject> listed = awaitTask(client.backend->listObjects(bucket, folder));
        const auto found = std::find_if(listed.begin(), listed.end(),
            [&](const TovraStoredObject &object) { return object.name == name.section(u'/', -1); });
        QVERIFY(found != listed.end());
        QCOMPARE(found->size, bytes.size());
        QCOMPARE(found->mimeType, u"image/jpeg"_s);
        // The folders above hold no object of their own: only subfolders, which a listing leaves out.
        QVERIFY(awaitTask(client.backend->listObjects(bucket, u"orders"_s)).isEmpty());

        QCOMPARE(awaitTask(client.backend->removeObjects(bucket, { name })), QStringList{ name });
        QCOMPARE(awaitTask(client.backend->removeObjects(bucket, { name })), QStringList());
        QCOMPARE(storedRows(name), 0);
        QCOMPARE(failureOf<StorageError>([&] {
            awaitTask(client.backend->downloadObject(bucket, name));
        }).statusCode(),
            u"404"_s);
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "test_storage.moc"
