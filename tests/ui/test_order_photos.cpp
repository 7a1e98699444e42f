// Photos of an order's goods in its goods sheet, against the local backend: each strip lists its
// folder when shown, offers to add only where the account may, refuses hostile files with a
// reason and nothing stored, uploads a chosen picture scaled and compressed, opens it large in a
// viewer stepped with the arrow keys and closed with Escape, and keeps photos on disk only while
// signed in.

#include "orders/tovra_order_goods_sheets.h"
#include "orders/tovra_order_photos.h"
#include "orders/tovra_orders_page.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_photo_store.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_photo_image.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

const QString inScope = u"b0000000-0000-4000-8000-000000000001"_s;
const QString firstFactory = u"e0000000-0000-4000-8000-000000000001"_s;

// The writer fills the byte array through the buffer, so no file is needed and rows can cut the
// result short to make damaged pictures.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 190, 170));
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 3, QColor(90, 80, 70));
    return image;
}

// The CRC-32 that PNG chunks carry: it starts with all bits set, works from the low bit up and is
// inverted at the end.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte such as 0xff would otherwise widen to
        // 0xffffffff and disturb the upper bits.
        crc ^= quint8(byte);
        // Subtracting the low bit from 0 gives all ones when it is set and 0 when it isn't, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out one chunk as length, type, data and checksum, with both numbers big-endian. The length
// counts the data alone, while the checksum covers type and data. An empty IEND thus has length 0
// but still a checksum over its name.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(type + data), crc.data());
    return chunk + type + data + crc;
}

// A few hundred bytes that claim a picture of width × height pixels: decoded whole, gigabytes.
QByteArray decompressionBomb(quint32 width, quint32 height)
{
    // Width takes bytes 0 to 3 and height bytes 4 to 7. The last three bytes stay 0, which selects
    // the standard compression and filter and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // truecolour
    // qCompress gives a zlib stream after four bytes of length, as IDAT holds it.
    const QByteArray packed = qCompress(QByteArray(64 * 1024, '\0')).mid(4);
    // Layout and checksums are valid, so a refusal must come from the claimed size and not from a
    // broken chunk. The data holds just 64 KiB of zeros, while 100,000 × 100,000 pixels at three
    // bytes each would need 30 GB.
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
        + pngChunk("IEND", {});
}

// Counts in the database itself, so the result doesn't depend on what a strip believes it has
// stored. The added slash keeps a folder whose name merely begins the same from being counted.
int storedIn(const QString &folder)
{
    return TovraTestAccounts::queryRow(
        u"select count(*) from storage.objects where bucket_id = 'tovra-photos' and starts_with(name, ?)"_s,
        { QVariant(folder + u'/') })
        .value(0)
        .toInt();
}

QString press(const TovraOrdersPage *page, const QString &id, const QString &name)
{
    // As the click reports its own reason for failing, the result of this wait isn't checked. The
    // row is fetched again afterwards because an update may have replaced it.
    waitUntil(
        [&] {
            QWidget *row = page->orders()->actionRow(id);
            return row && TovraGui::whyNotClickable(TovraGui::find<QPushButton>(row, name)).isEmpty();
        },
        15'000);
    return TovraGui::click(page->orders()->actionRow(id), name);
}

} // namespace

// The first case checks the preparation of a photo alone, with a table of inputs. The second
// follows photos through the goods sheet, the viewer, the bucket and the disk, where each step
// starts from the photos the step before left behind.
class TestOrderPhotos : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and removes its files when that is destroyed, so the strips
    // can read them at any point in a case.
    QTemporaryDir _files;

    // Writes the bytes under the given name, whatever the ending claims, and returns the full
    // path. The file is closed on return, so its content is on disk before a strip opens it.
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile out(_files.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return out.fileName();
    }

private slots:
    void initTestCase()
    {
        // Moves Qt's standard folders to test locations, so photos kept on disk stay out of the
        // user's own folders. It comes first so that nothing asks for such a folder earlier.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(TovraTestBackend::available());
    }

    // What a chosen file becomes: a JPEG of at most 1600 pixels on its long side, or a refusal
    // that says why.
    void preparation_data()
    {
        // The column names and types must match the QFETCH lines in preparation(). An empty
        // refusal means the file is accepted, and only then does the size column count.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QSize>("size");
        const QByteArray jpeg = encoded(picture(800, 600), "jpeg");
        // The long side goes from 3200 to 1600, so the other is halved too, from 2000 to 1000.
        QTest::newRow("a large PNG") << encoded(picture(3200, 2000), "png") << QString() << QSize(1600, 1000);
        // 800 is already below the limit of 1600, and a picture is never enlarged to reach it.
        QTest::newRow("a small JPEG stays its size") << jpeg << QString() << QSize(800, 600);
        // Here the height is the long side: 400 × 1600 / 1800 = 355.6, and the fraction is
        // dropped.
        QTest::newRow("a tall PNG") << encoded(picture(400, 1800), "png") << QString() << QSize(355, 1600);
        QTest::newRow("text that says it is a JPEG") << QByteArray("\xff\xd8\xff\xe0 not a picture at all",
            28) << u"الملف ليس صورة يمكن قراءتها."_s << QSize();
        // The beginning is intact, so the file is still recognised as a JPEG; the expected reason
        // is therefore damage and not "not a picture".
        QTest::newRow("a JPEG cut off")
            << jpeg.left(jpeg.size() * 2 / 3) << u"الصورة تالفة أو ناقصة."_s << QSize();
        QTest::newRow("a PNG cut off")
            << encoded(picture(800, 600), "png").left(300) << u"الصورة تالفة أو ناقصة."_s << QSize();
        // These bytes aren't a picture either. Expecting the reason about size shows that the
        // length is judged before the content.
        QTest::newRow("50 MB") << QByteArray(50 * 1024 * 1024, 'x') << u"الملف أكبر من ٣٠ ميجابايت."_s
                               << QSize();
        QTest::newRow("empty") << QByteArray() << u"الملف فارغ."_s << QSize();
        QTest::newRow("a decompression bomb")
            << decompressionBomb(100'000, 100'000) << u"أبعاد الصورة أكبر من المسموح."_s << QSize();
        // Neither side is too long by itself, but together they make 121 million pixels, so this
        // row needs a limit on the area as well as on the sides.
        QTest::newRow("a bomb within the side limit")
            << decompressionBomb(11'000, 11'000) << u"أبعاد الصورة أكبر من المسموح."_s << QSize();
    }
    void preparation()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(QSize, size);
        const TovraPreparedPhoto photo = tovraPreparePhoto(bytes);
        // An accepted photo has no refusal, which value_or turns into an empty string, so one
        // comparison serves both kinds of row.
        QCOMPARE(photo.refusal.value_or(QString()), refusal);
        if (!refusal.isEmpty())
            return;
        // The result must begin as a JPEG whatever came in, which the PNG rows put to the test.
        QVERIFY(photo.jpeg.startsWith("\xff\xd8"));
        // The size is taken from the decoded bytes, so it is that of the picture which would be
        // stored.
        const QImage stored = tovraDecodePhoto(photo.jpeg);
        QCOMPARE(stored.size(), size);
        QVERIFY(photo.jpeg.size() < 600 * 1024);
    }

    // Runs as the accepting factory on an order with one load already sent. The counts carry
    // through: 0 photos after the refusals, 2 after the upload, 3 after the added picture and 2
    // again after the removal, which is also the number of files expected on disk.
    void goodsSheetPhotos()
    {
        const QString order = TovraTestAccounts::queryRow(
            u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines, status, "
            u"factory_entity_id, accepted_at, stage) values (?::uuid, "
            u"'a0000000-0000-4000-8000-000000000004', "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":100.0,\"width_cm\":50.0,\"qty\":6}]', "
            u"'accepted', ?::uuid, now(), 'dispatched') returning id::text"_s,
            { inScope, firstFactory })
                                  .value(0)
                                  .toString();
        // Chosen here because the id becomes part of the folder name whose contents are counted
        // below.
        const QString delivery = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Load number 1 is what gives the strips their names ending in "-1".
        TovraTestAccounts::exec(
            u"insert into public.tovra_order_deliveries (id, order_id, delivery_no, pieces, "
            u"sent_by) values (?::uuid, ?::uuid, 1, '[2]', "
            u"'a0000000-0000-4000-8000-000000000003')"_s,
            { delivery, order });

        auto factory = TovraGui::openHome(TovraTestBackend::url(), u"factory"_s);
        QVERIFY(TovraGui::openPage(*factory, TovraPageId::Orders).isEmpty());
        auto *page = qobject_cast<TovraOrdersPage *>(factory->home->page(TovraView::Orders));
        QVERIFY(waitUntil([&] { return page->orders()->rowsModel()->rowOfId(order) >= 0; }, 15'000));
        page->orders()->setOpen(order, true);
        QCOMPARE(press(page, order, u"order-goods"_s), QString());
        TovraOrderGoodsSheet *goods = nullptr;
        QVERIFY(waitUntil(
            [&] {
                return (goods = TovraGui::shown<TovraOrderGoodsSheet>(&factory->window)) && goods->loaded();
            },
            15'000));
        auto *load = TovraGui::find<TovraPhotoStrip>(goods, u"delivery-photos-1"_s);
        auto *receipt = TovraGui::find<TovraPhotoStrip>(goods, u"receipt-photos-1"_s);
        auto *own = TovraGui::find<TovraPhotoStrip>(goods, u"order-photos"_s);
        QVERIFY(load && receipt && own);
        // Each strip lists its folder by itself, so the status text and the absence of add buttons
        // mean something only once the three have finished.
        QVERIFY(waitUntil([&] { return load->loaded() && receipt->loaded() && own->loaded(); }, 15'000));
        QCOMPARE(TovraGui::sourceText(load, u"delivery-photos-1-status"_s), u"لا توجد صور بعد."_s);
        // The accepting factory adds the load's photos, not the receipt's nor the order's own.
        QVERIFY(TovraGui::find<QPushButton>(load, u"delivery-photos-1-add"_s));
        QVERIFY(!TovraGui::find<QPushButton>(receipt, u"receipt-photos-1-add"_s));
        QVERIFY(!TovraGui::find<QPushButton>(own, u"order-photos-add"_s));

        // Hostile files are refused with their reason and store nothing.
        const QString folder = u"orders/%1/delivery/%2"_s.arg(order, delivery);
        // Waiting for the task to end makes sure the refusal is already in the status line when it
        // is read.
        awaitTask(load->addFiles({ file(u"lies.jpg"_s, "not a picture, whatever its name says") }));
        QCOMPARE(
            TovraGui::sourceText(load, u"delivery-photos-1-status"_s), u"الملف ليس صورة يمكن قراءتها."_s);
        awaitTask(load->addFiles({ file(u"bomb.png"_s, decompressionBomb(100'000, 100'000)) }));
        QCOMPARE(
            TovraGui::sourceText(load, u"delivery-photos-1-status"_s), u"أبعاد الصورة أكبر من المسموح."_s);
        // Checked after both refusals, so it covers the text file and the oversized picture
        // together.
        QCOMPARE(storedIn(folder), 0);

        // Two pictures: stored scaled, shown as thumbnails.
        awaitTask(load->addFiles({ file(u"a.png"_s, encoded(picture(3000, 2000), "png")),
            file(u"b.jpg"_s, encoded(picture(600, 900), "jpeg")) }));
        QCOMPARE(storedIn(folder), 2);
        QVERIFY(waitUntil([&] { return load->loaded(); }, 15'000));
        QCOMPARE(load->names().size(), 2);
        auto *first = TovraGui::find<QToolButton>(load, u"delivery-photos-1-photo-1"_s);
        QVERIFY(first && !first->icon().isNull());
        // The marks U+2066 and U+2069 keep "1 / 2" running left to right inside the Arabic
        // sentence; without them it could be shown reversed.
        QCOMPARE(first->accessibleName(), u"صورة رقم "_s + QChar(0x2066) + u"1 / 2"_s + QChar(0x2069));
        const QByteArray stored
            = awaitTask(factory->client->backend->downloadObject(tovraPhotoBucket, load->names().first()));
        // 3000 × 2000 shrinks to 1600 × 1066.7, and the fraction is dropped. It also shows that
        // the first name belongs to a.png, since b.jpg is 600 × 900.
        QCOMPARE(tovraDecodePhoto(stored).size(), QSize(1600, 1066));

        // The viewer: the first photo, the next with the arrow pointing the way the text goes.
        TOVRA_CLICK(load, u"delivery-photos-1-photo-1"_s);
        TovraPhotoViewer *viewer = nullptr;
        QVERIFY(
            waitUntil([&] { return (viewer = TovraGui::shown<TovraPhotoViewer>(&factory->window)); }, 5'000));
        QCOMPARE(viewer->index(), 0);
        // From the focused button, where the keyboard is when the viewer opens.
        auto *close = TovraGui::find<QPushButton>(viewer, u"photo-viewer-close"_s);
        close->setFocus();
        // The interface is in Arabic and reads right to left, so Left means forward.
        QTest::keyClick(close, Qt::Key_Left);
        QCOMPARE(viewer->index(), 1);
        // Already at the last of two photos, the viewer stays on index 1 and doesn't wrap round to
        // the first.
        QTest::keyClick(close, Qt::Key_Left);
        QCOMPARE(viewer->index(), 1);
        QTest::keyClick(close, Qt::Key_Right);
        QCOMPARE(viewer->index(), 0);
        // The large picture arrives after the viewer opens, so its width is polled and not read
        // once.
        QVERIFY(waitUntil(
            [&] { return TovraGui::find<QLabel>(viewer, u"photo-viewer-image"_s)->pixmap().width() > 0; },
            5'000));
        QTest::keyClick(viewer, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !TovraGui::shown<TovraPhotoViewer>(&factory->window); }, 5'000));

        // A photo taken back in the viewer leaves the strip and the bucket, however it closes.
        awaitTask(load->addImage(picture(500, 400)));
        QCOMPARE(load->names().size(), 3);
        // Remembered before the removal, so the strip can be checked for this very photo and not
        // just for a smaller count.
        const QString third = load->names().last();
        TOVRA_CLICK(load, u"delivery-photos-1-photo-3"_s);
        QVERIFY(
            waitUntil([&] { return (viewer = TovraGui::shown<TovraPhotoViewer>(&factory->window)); }, 5'000));
        TOVRA_CLICK(viewer, u"photo-viewer-remove"_s);
        // Removing the last of three, index 2, moves the viewer to the new last one, index 1.
        // Waiting for busy() to end as well keeps Escape from arriving during the removal.
        QVERIFY(waitUntil([&] { return viewer->index() == 1 && !viewer->busy(); }, 10'000));
        QTest::keyClick(viewer, Qt::Key_Escape);
        // The strip catches up after the viewer has closed, so both the count and the end of
        // loading are awaited before the names are read.
        QVERIFY(waitUntil([&] { return load->names().size() == 2 && load->loaded(); }, 10'000));
        QVERIFY(!load->names().contains(third));
        QCOMPARE(storedIn(folder), 2);

        // Kept on disk while signed in; gone at the sign-out.
        TovraPhotoStore &store = TovraPhotoStore::of(*factory->client->backend);
        // The path is read while still signed in, so the check after the sign-out looks at the
        // same folder.
        const QString cache = store.cacheFolder();
        // QDir takes an empty path as the current directory, so the checks below would look in the
        // wrong place.
        QVERIFY(!cache.isEmpty());
        // Two files for the two photos left: the one removed in the viewer has no copy on disk
        // either.
        QCOMPARE(QDir(cache).entryList(QDir::Files).size(), 2);
        awaitTask(factory->client->backend->signOut());
        // The folder itself must be gone, which is stricter than finding it empty.
        QVERIFY(!QDir(cache).exists());
        TovraTestAccounts::exec(
            u"delete from public.tovra_manufacturing_orders where id = ?::uuid"_s, { order });
    }
};

QTEST_MAIN(TestOrderPhotos)
#include "test_order_photos.moc"
