#include "tovra_photo_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// Decoding never takes more than this, whatever a header claims (QImageReader's own default
// is 128 MB; the largest picture allowed, 60 megapixels of 4 bytes, needs 240).
constexpr int allocationLimitMegabytes = 256;

struct Decoded
{
    QImage image;
    std::optional<QString> refusal;
};

Decoded decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return { {}, u"الملف فارغ."_s };
    if (bytes.size() > tovraPhotoFileLimit)
        return { {}, u"الملف أكبر من ٣٠ ميجابايت."_s };
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes say what they are, never a file's name.
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(allocationLimitMegabytes);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return { {}, u"الملف ليس صورة يمكن قراءتها."_s };
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return { {}, u"الملف ليس صورة يمكن قراءتها."_s };
    if (size.width() > tovraPhotoSideLimit || size.height() > tovraPhotoSideLimit
        || qint64(size.width()) * size.height() > tovraPhotoPixelLimit)
        return { {}, u"أبعاد الصورة أكبر من المسموح."_s };
    // A JPEG cut off in its last scan still decodes, grey where the bytes ended; it must end
    // with its end marker after the last scan's start (the marker cannot occur inside a scan).
    if (reader.format() == "jpeg" && bytes.lastIndexOf("\xff\xd9") < bytes.lastIndexOf("\xff\xda"))
        return { {}, u"الصورة تالفة أو ناقصة."_s };
    QImage image = reader.read();
    if (image.isNull())
        return { {}, u"الصورة تالفة أو ناقصة."_s };
    return { std::move(image), std::nullopt };
}

TovraPreparedPhoto encode(const QImage &original)
{
    if (original.isNull() || original.width() > tovraPhotoSideLimit
        || original.height() > tovraPhotoSideLimit)
        return { {}, u"أبعاد الصورة أكبر من المسموح."_s };
    QImage image = original;
    if (std::max(image.width(), image.height()) > tovraPhotoLongSide)
        image = image.scaled(
            tovraPhotoLongSide, tovraPhotoLongSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency: what was transparent becomes white, not black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(tovraPhotoQuality);
    if (!writer.write(image))
        return { {}, u"تعذر تجهيز الصورة."_s };
    return { jpeg, std::nullopt };
}

} // namespace

TovraPreparedPhoto tovraPreparePhoto(const QByteArray &file)
{
    Decoded decoded = decode(file);
    if (decoded.refusal)
        return { {}, decoded.refusal };
    return encode(decoded.image);
}

TovraPreparedPhoto tovraPreparePhoto(const QImage &pasted)
{
    if (pasted.isNull())
        return { {}, u"لا توجد صورة للصقها."_s };
    if (qint64(pasted.width()) * pasted.height() > tovraPhotoPixelLimit)
        return { {}, u"أبعاد الصورة أكبر من المسموح."_s };
    return encode(pasted);
}

QImage tovraDecodePhoto(const QByteArray &jpeg, int side)
{
    Decoded decoded = decode(jpeg);
    if (decoded.refusal)
        return {};
    if (side > 0 && std::max(decoded.image.width(), decoded.image.height()) > side)
        return decoded.image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return decoded.image;
}
