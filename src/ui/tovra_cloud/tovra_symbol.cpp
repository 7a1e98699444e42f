#include "tovra_symbol.h"

#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

static void registerAssets()
{
    Q_INIT_RESOURCE(tovra_assets);
}

void tovraInitAssets()
{
    static const bool registered = (registerAssets(), true);
    Q_UNUSED(registered);
}

// The symbol as shown: the 512-pixel 16-bit original scaled down to 256 pixels of 8 bits, more
// than twice the largest size shown (90). Decoding the original took ~30 ms at start-up, which
// the login screen waited for.
static const QString shownSymbol = u":/assets/branding/tovra_symbol_256.png"_s;

QPixmap tovraOriginalSymbol(int size)
{
    return tovraSymbolFrom(shownSymbol, size);
}

// The symbol is shown at several sizes (window icon, login, title bar, menu): it is decoded once
// per path and only scaled for each size.
// Start-up decodes it on another thread, so the cache is shared under a lock; a caller that
// comes while it is being decoded waits for that decoding instead of doing it again.
static QImage decodedSymbol(const QString &path)
{
    static QMutex lock;
    static QHash<QString, QImage> decoded;
    const QMutexLocker locked(&lock);
    const auto found = decoded.constFind(path);
    if (found != decoded.constEnd())
        return *found;
    QImageReader reader(path, "png");
    if (!reader.canRead())
        return {};
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        decoded.insert(path, image);
    return image;
}

void tovraDecodeSymbol()
{
    decodedSymbol(shownSymbol);
}

QPixmap tovraSymbolFrom(const QString &path, int size)
{
    tovraInitAssets();
    const int decoded = int(std::lround(2.0 * size));
    if (decoded > 0) {
        const QImage image = decodedSymbol(path);
        if (!image.isNull()) {
            QPixmap pixmap = QPixmap::fromImage(
                image.scaled(decoded, decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    return tovraBuildingIcon();
}

QPixmap tovraBuildingIcon()
{
    constexpr int size = 32;
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);

    // Two blocks of an office building with their windows cut out, in a stone grey that reads
    // on the dark and the light themes alike.
    QPainterPath building;
    building.addRect(5, 6, 14, 22);
    building.addRect(19, 13, 9, 15);
    QPainterPath windows;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 2; ++column)
            windows.addRect(8 + column * 6, 9 + row * 4.5, 3, 2.5);
    }
    for (int row = 0; row < 2; ++row)
        windows.addRect(22, 16 + row * 4.5, 3, 2.5);
    windows.addRect(10, 24, 4, 4);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(building.subtracted(windows), QColor::fromRgb(0xFFA89C92));
    return pixmap;
}

QLabel *tovraOriginalSymbolLabel(int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(u"tovra-symbol"_s);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(tovraOriginalSymbol(size));
    return label;
}
