#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// A picture the user chose or pasted, made into the photo the program uploads: read only once
// its header says it is a picture of a sane size (a file that claims to be an image and is not,
// a cut-off file, one beyond the size limits or one whose few bytes would decode into gigabytes
// are refused with a reason), turned upright, scaled to at most 1600 pixels on its long side and
// compressed as JPEG of quality 80.
struct TovraPreparedPhoto
{
    QByteArray jpeg;
    std::optional<QString> refusal; // the Arabic reason, when refused
};

inline constexpr qint64 tovraPhotoFileLimit = 30LL * 1024 * 1024; // what a chosen file may weigh
inline constexpr int tovraPhotoSideLimit = 12000; // pixels on either side of the original
inline constexpr qint64 tovraPhotoPixelLimit = 60LL * 1000 * 1000; // pixels of the original
inline constexpr int tovraPhotoLongSide = 1600;
inline constexpr int tovraPhotoQuality = 80;

TovraPreparedPhoto tovraPreparePhoto(const QByteArray &file);
TovraPreparedPhoto tovraPreparePhoto(const QImage &pasted);
// A stored photo decoded (or a null image when its bytes are not one), scaled to fit `side`
// pixels when side > 0; with the same checks as a chosen file, since it came over the network.
QImage tovraDecodePhoto(const QByteArray &jpeg, int side = 0);
