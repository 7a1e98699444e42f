// Photos of an order's goods in the storage bucket: who reads, adds and takes back each kind of
// photo, as one table of accounts and kinds checked twice, through the gateway's Storage API and
// as statements on storage.objects in each account's role (the policies alone); then the
// service's refusals (sizes, types, names) and what a removed order leaves readable.

#include "server_fixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>

using namespace ServerFixture;

namespace {

const QString bucket = u"tovra-photos"_s;
const QByteArray jpeg
    = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(2000, 'x') + QByteArray::fromHex("ffd9");

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString userOf(const QString &account)
{
    return claimsOf(token(account)).value(u"sub"_s).toString();
}

QList<QPair<QByteArray, QByteArray>> headersOf(const QString &account)
{
    return account == u"anon"_s ? keyHeaders() : keyHeaders(token(account));
}

Reply upload(const QString &account, const QString &name, const QByteArray &bytes = jpeg,
    const QByteArray &type = "image/jpeg")
{
    auto headers = headersOf(account);
    headers.append({ "Content-Type", type });
    return finish(network().sendCustomRequest(
        makeRequest(u"/storage/v1/object/%1/%2"_s.arg(bucket, name), headers, TovraTestBackend::url()),
        "POST", bytes));
}

// An upload whose path goes out byte for byte: the network access manager would resolve "..".
Reply rawUpload(const QString &account, const QString &name)
{
    QTcpSocket socket;
    socket.connectToHost(TovraTestBackend::url().host(), quint16(TovraTestBackend::url().port()));
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray request = "POST /storage/v1/object/" + bucket.toUtf8() + '/' + name.toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: image/jpeg\r\n";
    for (const auto &[header, value] : headersOf(account))
        request += header + ": " + value + "\r\n";
    request += "Content-Length: " + QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg;
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    Reply reply;
    reply.status = answer.mid(9, 3).toInt();
    reply.body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return reply;
}

Reply download(const QString &account, const QString &name)
{
    return call("GET", u"/storage/v1/object/authenticated/%1/%2"_s.arg(bucket, name), headersOf(account));
}

Reply removeObjects(const QString &account, const QStringList &names)
{
    return call("DELETE", u"/storage/v1/object/"_s + bucket, headersOf(account),
        json({ { u"prefixes"_s, QJsonArray::fromStringList(names) } }));
}

QStringList listed(const QString &account, const QString &prefix)
{
    const Reply reply = call("POST", u"/storage/v1/object/list/"_s + bucket, headersOf(account),
        json({ { u"prefix"_s, prefix }, { u"limit"_s, 100 } }));
    QStringList names;
    for (const QJsonValue &entry : reply.json().toArray())
        names.append(entry.toObject().value(u"name"_s).toString());
    return names;
}

int storedRows(const QString &name)
{
    return sql(
        u"select count(*) from storage.objects where bucket_id = 'tovra-photos' and name = ?"_s, { name })
        .toInt();
}

// Runs a statement on storage.objects in the account's role, with its token's claims, in a
// transaction that is rolled back: the policies alone decide. The rows it touched, or -1 when
// refused.
int asAccount(const QString &account, const QString &statement, const QVariantList &values)
{
    QSqlDatabase db = TovraTestAccounts::database(u"tovra-photos-policies"_s);
    db.transaction();
    QSqlQuery query(db);
    query.exec(account == u"anon"_s ? u"set local role anon"_s : u"set local role authenticated"_s);
    query.prepare(u"select set_config('request.jwt.claims', ?, true)"_s);
    query.addBindValue(QString::fromUtf8(
        json(account == u"anon"_s ? QJsonObject{ { u"role"_s, u"anon"_s } } : claimsOf(token(account)))));
    query.exec();
    QSqlQuery attempt(db);
    attempt.prepare(statement);
    for (const QVariant &value : values)
        attempt.addBindValue(value);
    const int rows = attempt.exec() ? attempt.numRowsAffected() : -1;
    db.rollback();
    return rows;
}

// An accepted order of project one at factory one with a load not received yet, and one of
// project three at factory two: the accounts' own order and another one.
struct Order
{
    QString id;
    QString delivery;
    QString folder(const QString &kind) const
    {
        return kind == u"order"_s ? u"orders/%1/order/"_s.arg(id)
                                  : u"orders/%1/%2/%3/"_s.arg(id, kind, delivery);
    }
    QString newName(const QString &kind) const { return folder(kind) + newId() + u".jpg"_s; }
};

Order acceptedOrder(bool other)
{
    Order order;
    order.id = sql(
        u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines, status, "
        u"factory_entity_id, accepted_at, stage) values (cast(? as uuid), cast(? as uuid), "
        u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":100.0,\"width_cm\":50.0,\"qty\":5}]', "
        u"'accepted', cast(? as uuid), now(), 'dispatched') returning id::text"_s,
        { other ? projectThree : projectOne, userOf(u"owner"_s), other ? factoryTwo : factoryOne })
                   .toString();
    order.delivery = newId();
    sql(u"insert into public.tovra_order_deliveries (id, order_id, delivery_no, pieces, sent_by) "
        u"values (cast(? as uuid), cast(? as uuid), 1, '[2]', cast(? as uuid)) returning id"_s,
        { order.delivery, order.id, userOf(u"owner"_s) });
    return order;
}

// Who adds each kind: the load's photos the accepting factory, the receipt's and the order's own
// the project's supervisors; the owner any.
QString makerOf(const QString &kind)
{
    return kind == u"delivery"_s ? u"factory"_s : u"projects"_s;
}

} // namespace

class TestPhotos : public QObject
{
    Q_OBJECT

private:
    Order _own;
    Order _other;

private slots:
    void initTestCase()
    {
        requireBackend();
        _own = acceptedOrder(false);
        _other = acceptedOrder(true);
    }

    // Each account before the photos of an order it follows ("own") or another one ("other", an
    // order another factory accepted for a project outside the project supervisor's scope).
    void access_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("other");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<bool>("adds");
        QTest::addColumn<bool>("removes"); // a photo its maker added
        struct Row
        {
            const char *account;
            bool other;
            // per kind order, delivery, receipt: read/add/remove as "rar" letters, '-' for no
            const char *order;
            const char *delivery;
            const char *receipt;
        };
        // clang-format off
        const QList<Row> rows{
            // account       other  order   delivery receipt
            { "owner",       false, "rar",  "rar",   "rar" },
            { "owner",       true,  "rar",  "rar",   "rar" },
            { "accounts",    false, "r--",  "r--",   "r--" },
            { "factory",     false, "r--",  "rar",   "r--" },
            { "factory",     true,  "---",  "---",   "---" },
            { "projects",    false, "rar",  "r--",   "rar" },
            { "projects",    true,  "---",  "---",   "---" },
            { "worker",      false, "---",  "---",   "---" },
            { "viewer",      false, "r--",  "r--",   "r--" },
            { "norole",      false, "---",  "---",   "---" },
            { "anon",        false, "---",  "---",   "---" },
        };
        // clang-format on
        for (const Row &row : rows)
            for (const auto &[kind, cells] : { std::pair{ u"order"_s, row.order },
                     std::pair{ u"delivery"_s, row.delivery }, std::pair{ u"receipt"_s, row.receipt } })
                QTest::addRow("%s%s, %s", row.account, row.other ? ", other" : "", qPrintable(kind))
                    << QString::fromLatin1(row.account) << row.other << kind << (cells[0] == 'r')
                    << (cells[1] == 'a') << (cells[2] == 'r');
    }
    void access()
    {
        QFETCH(QString, account);
        QFETCH(bool, other);
        QFETCH(QString, kind);
        QFETCH(bool, reads);
        QFETCH(bool, adds);
        QFETCH(bool, removes);
        const Order &order = other ? _other : _own;
        // The photo read and removed: its maker's on the account's own order, the owner's on
        // the other one, which no supervisor may add to.
        const QString maker = other ? u"owner"_s : makerOf(kind);
        const QString photo = order.newName(kind);
        QCOMPARE(upload(maker, photo).status, 200);

        // Read: the bytes and the folder's listing, or not even the listing.
        const Reply read = download(account, photo);
        QCOMPARE(read.status == 200 && read.body == jpeg, reads);
        if (!reads)
            QCOMPARE(read.json().toObject().value(u"statusCode"_s).toString(), u"404"_s);
        QCOMPARE(listed(account, order.folder(kind)).contains(photo.section(u'/', -1)), reads);
        QCOMPARE(
            asAccount(account, u"select 1 from storage.objects where name = ?"_s, { photo }), reads ? 1 : 0);
        QCOMPARE(listed(account, u"orders"_s).contains(order.id), reads);
        if (!reads && !other) // an account that follows no order's goods
            QCOMPARE(listed(account, QString()), QStringList());

        // Add: a photo of its own, through the service and as a row.
        const QString added = order.newName(kind);
        const Reply add = upload(account, added);
        QCOMPARE(add.status == 200, adds);
        QCOMPARE(storedRows(added), adds ? 1 : 0);
        if (!adds)
            QCOMPARE(add.json().toObject().value(u"statusCode"_s).toString(), u"403"_s);
        QCOMPARE(
            asAccount(account,
                u"insert into storage.objects (bucket_id, name, owner_id) values ('tovra-photos', ?, ?)"_s,
                { order.newName(kind), account == u"anon"_s ? QString() : userOf(account) }),
            adds ? 1 : -1);

        // Remove: the maker's photo; one not removed is still there for its maker.
        QCOMPARE(
            asAccount(account, u"delete from storage.objects where name = ?"_s, { photo }), removes ? 1 : 0);
        const Reply removal = removeObjects(account, { photo });
        QCOMPARE(removal.status, 200);
        QCOMPARE(removal.json().toArray().size(), removes ? 1 : 0);
        QCOMPARE(storedRows(photo), removes ? 0 : 1);
        QCOMPARE(download(maker, photo).status == 200, !removes);
    }

    // An account takes back only photos it added itself (the owner any), and only while it may
    // still add them.
    void removalIsTheAddersOwn()
    {
        const QString byOwner = _own.newName(u"order"_s);
        QCOMPARE(upload(u"owner"_s, byOwner).status, 200);
        QCOMPARE(removeObjects(u"projects"_s, { byOwner }).json().toArray().size(), 0);
        QCOMPARE(storedRows(byOwner), 1);
        const QString bySupervisor = _own.newName(u"order"_s);
        QCOMPARE(upload(u"projects"_s, bySupervisor).status, 200);
        QCOMPARE(removeObjects(u"owner"_s, { bySupervisor, byOwner }).json().toArray().size(), 2);
    }

    // The service's own refusals, in its error format.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusCode");
        const QString folder = u"orders/%1/order/"_s;
        QTest::newRow("over the bucket's 5 MB")
            << folder + newId() + u".jpg"_s << QByteArray(5 * 1024 * 1024 + 1, 'x')
            << QByteArray("image/jpeg") << 413 << u"413"_s;
        QTest::newRow("50 MB") << folder + newId() + u".jpg"_s << QByteArray(50 * 1024 * 1024, 'x')
                               << QByteArray("image/jpeg") << 413 << u"413"_s;
        QTest::newRow("a type the bucket does not take")
            << folder + newId() + u".jpg"_s << jpeg << QByteArray("image/svg+xml") << 400 << u"415"_s;
        QTest::newRow("a parent folder in the name") << u"orders/../orders/%1/order/"_s + newId() + u".jpg"_s
                                                     << jpeg << QByteArray("image/jpeg") << 400 << u"400"_s;
        QTest::newRow("an empty part in the name") << u"orders//order/"_s + newId() + u".jpg"_s << jpeg
                                                   << QByteArray("image/jpeg") << 400 << u"400"_s;
        QTest::newRow("a name outside the photo forms")
            << u"orders/%1/elsewhere.jpg"_s << jpeg << QByteArray("image/jpeg") << 400 << u"403"_s;
        QTest::newRow("a load of another order")
            << u"orders/%1/delivery/"_s + newId() + u"/"_s + newId() + u".jpg"_s << jpeg
            << QByteArray("image/jpeg") << 400 << u"403"_s;
        QTest::newRow("upper-case ids")
            << folder + newId().toUpper() + u".jpg"_s << jpeg << QByteArray("image/jpeg") << 400 << u"403"_s;
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        QFETCH(QString, statusCode);
        const QString path = name.contains(u"%1"_s) ? name.arg(_own.id) : name;
        const Reply reply
            = path.contains(u".."_s) ? rawUpload(u"owner"_s, path) : upload(u"owner"_s, path, bytes, type);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.json().toObject().value(u"statusCode"_s).toString(), statusCode);
        QVERIFY(!reply.json().toObject().value(u"message"_s).toString().isEmpty());
        QCOMPARE(storedRows(path), 0);
    }

    // The same name twice: the second is refused as a duplicate and the first stays as it was;
    // a bucket that does not exist is named so.
    void duplicatesAndUnknownBuckets()
    {
        const QString name = _own.newName(u"order"_s);
        QCOMPARE(upload(u"owner"_s, name).status, 200);
        const Reply again = upload(u"owner"_s, name, "other bytes");
        QCOMPARE(again.status, 400);
        QCOMPARE(again.json().toObject().value(u"statusCode"_s).toString(), u"409"_s);
        QCOMPARE(again.json().toObject().value(u"error"_s).toString(), u"Duplicate"_s);
        QCOMPARE(download(u"owner"_s, name).body, jpeg);
        const Reply unknown = call(
            "GET", u"/storage/v1/object/authenticated/no-such-bucket/"_s + name, headersOf(u"owner"_s));
        QCOMPARE(unknown.json().toObject().value(u"error"_s).toString(), u"Bucket not found"_s);
        const Reply expired = call(
            "GET", u"/storage/v1/object/authenticated/%1/%2"_s.arg(bucket, name), keyHeaders(u"a.b.c"_s));
        QCOMPARE(expired.json().toObject().value(u"statusCode"_s).toString(), u"403"_s);
    }

    // A removed order's photos are read by nobody, not even the office.
    void removedOrderHidesItsPhotos()
    {
        const Order order = acceptedOrder(false);
        const QString name = order.newName(u"delivery"_s);
        QCOMPARE(upload(u"factory"_s, name).status, 200);
        QCOMPARE(download(u"accounts"_s, name).status, 200);
        sql(u"delete from public.tovra_manufacturing_orders where id = cast(? as uuid) returning id"_s,
            { order.id });
        for (const QString &account : { u"owner"_s, u"accounts"_s, u"viewer"_s, u"factory"_s })
            QCOMPARE(download(account, name).status, 400);
        QCOMPARE(listed(u"owner"_s, order.folder(u"delivery"_s)), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPhotos)
#include "test_photos.moc"
