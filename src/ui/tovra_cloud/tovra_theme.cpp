#include "tovra_theme.h"

#include "tovra_symbol.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QProxyStyle>
#include <QRadialGradient>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The photo being decoded for the first frame, and its size. Only the thread of the widgets
// reads and writes these.
std::optional<std::future<QImage>> preparedPhoto;
QSize preparedPixels;

constexpr QRgb darkSeed = 0xFFE89A68;
constexpr QRgb lightSeed = 0xFF96501E;
constexpr QRgb lightweightPage = 0xFFFAF8F4;

// A colour of the seed's hue at a tone (0 black .. 100 white) and a saturation. Tones are
// approximated by HSL lightness; what matters is that each role keeps its distance from the
// content drawn on it.
QColor tone(qreal hue, qreal saturation, int value)
{
    return QColor::fromHslF(float(hue), float(saturation), float(value / 100.0));
}

QColor blendColor(const QColor &from, const QColor &to, qreal t)
{
    const auto mix = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Fusion draws the edges of fields, drop-downs, spin boxes, buttons and check boxes in one
// outline colour: the window colour darkened by 40 %. On a dark sheet that is darker than the
// sheet itself, so a field's edge could not be seen at all, and on a light one it is a faint
// grey (2:1). Fusion is handed, as the window colour of those controls, the colour that darkens
// to the palette's Mid (the theme's outline role); nothing else of theirs reads the window colour.
class TovraStyle : public QProxyStyle
{
public:
    TovraStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) { }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        const auto draw
            = [&](const QStyleOption *edged) { QProxyStyle::drawPrimitive(element, edged, painter, widget); };
        switch (element) {
        case PE_PanelLineEdit:
        case PE_FrameLineEdit:
            if (withEdges<QStyleOptionFrame>(option, draw))
                return;
            break;
        case PE_PanelButtonCommand:
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
            if (withEdges<QStyleOptionButton>(option, draw) || withEdges<QStyleOption>(option, draw))
                return;
            break;
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override
    {
        const auto draw = [&](const QStyleOption *edged) {
            QProxyStyle::drawComplexControl(
                control, static_cast<const QStyleOptionComplex *>(edged), painter, widget);
        };
        if (control == CC_ComboBox && withEdges<QStyleOptionComboBox>(option, draw))
            return;
        if (control == CC_SpinBox && withEdges<QStyleOptionSpinBox>(option, draw))
            return;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    template <typename Option>
    static bool withEdges(const QStyleOption *option, const std::function<void(const QStyleOption *)> &draw)
    {
        const auto *typed = qstyleoption_cast<const Option *>(option);
        if (!typed)
            return false;
        Option edged(*typed);
        // QColor::darker(140) divides the HSV value by 1.4.
        const QColor edge = edged.palette.color(QPalette::Mid).toHsv();
        edged.palette.setColor(QPalette::Window,
            QColor::fromHsv(edge.hsvHue(), edge.hsvSaturation(), qMin(255, qRound(edge.value() * 1.4))));
        draw(&edged);
        return true;
    }
};

} // namespace

QStyle *tovraStyle()
{
    return new TovraStyle;
}

bool tovraMarbleTheme(int theme)
{
    return theme == tovraDarkMarble || theme == tovraWhiteMarble;
}

TovraColorScheme TovraColorScheme::blend(const TovraColorScheme &from, const TovraColorScheme &to, qreal t)
{
    // The ends are the schemes themselves, not colours converted back and forth.
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    TovraColorScheme result = t < 0.5 ? from : to;
    QColor TovraColorScheme::*roles[] = { &TovraColorScheme::primary, &TovraColorScheme::onPrimary,
        &TovraColorScheme::primaryContainer, &TovraColorScheme::onPrimaryContainer,
        &TovraColorScheme::secondaryContainer, &TovraColorScheme::onSecondaryContainer,
        &TovraColorScheme::surface, &TovraColorScheme::onSurface, &TovraColorScheme::surfaceVariant,
        &TovraColorScheme::onSurfaceVariant, &TovraColorScheme::surfaceContainer,
        &TovraColorScheme::inverseSurface, &TovraColorScheme::onInverseSurface, &TovraColorScheme::outline,
        &TovraColorScheme::outlineVariant, &TovraColorScheme::error, &TovraColorScheme::onError,
        &TovraColorScheme::errorContainer, &TovraColorScheme::onErrorContainer };
    for (auto role : roles)
        result.*role = blendColor(from.*role, to.*role, t);
    return result;
}

TovraColorScheme tovraColorScheme(QRgb seed, bool dark)
{
    const QColor seedColor = QColor::fromRgb(seed);
    const qreal hue = std::max<qreal>(0.0, seedColor.hslHueF());
    const qreal chroma = std::clamp<qreal>(seedColor.hslSaturationF(), 0.45, 0.75);
    const qreal neutral = 0.08;
    const qreal neutralVariant = 0.16;
    const qreal secondary = chroma * 0.35;
    const qreal errorHue = 0.0;

    TovraColorScheme s;
    s.dark = dark;
    if (dark) {
        s.primary = tone(hue, chroma, 80);
        s.onPrimary = tone(hue, chroma, 20);
        s.primaryContainer = tone(hue, chroma, 30);
        s.onPrimaryContainer = tone(hue, chroma, 90);
        s.secondaryContainer = tone(hue, secondary, 30);
        s.onSecondaryContainer = tone(hue, secondary, 90);
        s.surface = tone(hue, neutral, 7);
        s.onSurface = tone(hue, neutral, 92);
        s.surfaceVariant = tone(hue, neutralVariant, 30);
        s.onSurfaceVariant = tone(hue, neutralVariant, 80);
        s.surfaceContainer = tone(hue, neutral, 13);
        s.inverseSurface = tone(hue, neutral, 90);
        s.onInverseSurface = tone(hue, neutral, 20);
        s.outline = tone(hue, neutralVariant, 60);
        s.outlineVariant = tone(hue, neutralVariant, 30);
        s.error = tone(errorHue, 0.75, 80);
        s.onError = tone(errorHue, 0.75, 20);
        s.errorContainer = tone(errorHue, 0.75, 30);
        s.onErrorContainer = tone(errorHue, 0.75, 90);
    } else {
        s.primary = tone(hue, chroma, 36);
        s.onPrimary = tone(hue, chroma, 100);
        s.primaryContainer = tone(hue, chroma, 90);
        s.onPrimaryContainer = tone(hue, chroma, 10);
        s.secondaryContainer = tone(hue, secondary, 90);
        s.onSecondaryContainer = tone(hue, secondary, 10);
        s.surface = tone(hue, neutral, 98);
        s.onSurface = tone(hue, neutral, 10);
        s.surfaceVariant = tone(hue, neutralVariant, 90);
        s.onSurfaceVariant = tone(hue, neutralVariant, 30);
        s.surfaceContainer = tone(hue, neutral, 94);
        s.inverseSurface = tone(hue, neutral, 20);
        s.onInverseSurface = tone(hue, neutral, 95);
        // Dark enough to edge a field at 3:1 on the grey of the white marble photo, not only on white.
        s.outline = tone(hue, neutralVariant, 45);
        s.outlineVariant = tone(hue, neutralVariant, 80);
        s.error = tone(errorHue, 0.75, 40);
        s.onError = tone(errorHue, 0.75, 100);
        s.errorContainer = tone(errorHue, 0.75, 90);
        s.onErrorContainer = tone(errorHue, 0.75, 10);
    }
    return s;
}

TovraColorScheme tovraColorScheme(int theme)
{
    switch (theme) {
    case tovraWhiteMarble:
    case tovraLightweight:
        return tovraColorScheme(lightSeed, false);
    default:
        return tovraColorScheme(darkSeed, true);
    }
}

QColor tovraPageBackground(int theme)
{
    return theme == tovraLightweight ? QColor::fromRgba(lightweightPage) : QColor(Qt::transparent);
}

QPalette tovraPalette(const TovraColorScheme &s, int theme)
{
    const bool marble = tovraMarbleTheme(theme);
    QPalette p;
    const auto set
        = [&p](QPalette::ColorRole role, const QColor &color) { p.setColor(QPalette::All, role, color); };
    set(QPalette::Window, theme == tovraLightweight ? QColor::fromRgba(lightweightPage) : s.surface);
    set(QPalette::WindowText, s.onSurface);
    set(QPalette::Base, marble ? withAlpha(s.surface, s.dark ? 150 : 190) : s.surface);
    set(QPalette::AlternateBase, marble ? withAlpha(s.surfaceContainer, 120) : s.surfaceContainer);
    set(QPalette::Text, s.onSurface);
    set(QPalette::PlaceholderText, s.onSurfaceVariant);
    set(QPalette::Button, marble ? withAlpha(s.surfaceContainer, 170) : s.surfaceContainer);
    set(QPalette::ButtonText, s.onSurface);
    set(QPalette::BrightText, s.error);
    set(QPalette::Highlight, s.primary);
    set(QPalette::HighlightedText, s.onPrimary);
    set(QPalette::Link, s.primary);
    set(QPalette::LinkVisited, s.primary);
    set(QPalette::ToolTipBase, s.inverseSurface);
    set(QPalette::ToolTipText, s.onInverseSurface);
    // Frame lines and bevels: the outline roles. Mid is the edge of every field, drop-down and
    // button (tovraStyle draws it), 3:1 or more on the window and on the fields themselves.
    set(QPalette::Light, s.dark ? s.outline : s.surface);
    set(QPalette::Midlight, s.outlineVariant);
    set(QPalette::Mid, s.outline);
    set(QPalette::Dark, s.outline);
    set(QPalette::Shadow, s.dark ? QColor(Qt::black) : s.outline);

    // Disabled text is the text colour faded to a little over half: plainly fainter than text,
    // still 3:1 on the window, on fields and on the disabled button colour of either brightness.
    const QColor disabledText = withAlpha(s.onSurface, 140);
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    // Opaque: Fusion shades the button colour with setHsv, which drops its alpha, so a faint
    // translucent light tone became a white box that hid the disabled text.
    p.setColor(QPalette::Disabled, QPalette::Button, blendColor(s.surfaceContainer, s.onSurface, 0.12));
    return p;
}

QFont tovraUiFont()
{
    QFont font;
    font.setFamilies({ u"Noto Sans Arabic UI"_s, u"Noto Sans Arabic"_s, u"Noto Sans"_s });
    font.setPointSize(10);
    return font;
}

TovraBackdrop::TovraBackdrop(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"tovra-backdrop"_s);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TovraBackdrop::setTheme(int theme)
{
    if (theme == _theme)
        return;
    _theme = theme;
    _picture = QPixmap();
    update();
}

void TovraBackdrop::prepareFirstFrame(const QSize &pixels)
{
    if (preparedPhoto)
        return;
    tovraInitAssets();
    preparedPixels = pixels;
    preparedPhoto = std::async(std::launch::async, [pixels] {
        tovraDecodeSymbol();
        return coverPhoto(pixels);
    });
}

QImage TovraBackdrop::coverPhoto(const QSize &pixels)
{
    tovraInitAssets();
    QImageReader reader(u":/assets/branding/marble.jpg"_s, "jpg");
    const QSize full = reader.size();
    if (!full.isValid() || pixels.isEmpty())
        return {};
    // Cover: scaled to fill the area without distortion, the overhang cut equally on both
    // sides. The decoder scales and cuts while it reads, so no full-size copy is ever made.
    const QSize covered = full.scaled(pixels, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(covered);
    reader.setScaledClipRect(QRect(
        QPoint((covered.width() - pixels.width()) / 2, (covered.height() - pixels.height()) / 2), pixels));
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

namespace {

// sRGB and linear light, by table: a photo of the window's size is millions of channels.
struct LinearLight
{
    std::array<float, 256> fromByte{};
    std::array<uchar, 4096> toByte{};
    LinearLight()
    {
        for (int c = 0; c < 256; ++c) {
            const double v = c / 255.0;
            fromByte[size_t(c)] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < 4096; ++i) {
            const double v = i / 4095.0;
            const double srgb = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            toByte[size_t(i)] = uchar(std::clamp(std::lround(srgb * 255.0), 0L, 255L));
        }
    }
    uchar byte(float linear) const
    {
        return toByte[size_t(std::clamp(std::lround(linear * 4095.0f), 0L, 4095L))];
    }
};

double relativeLuminance(const QColor &colour)
{
    static const LinearLight light;
    return 0.2126 * light.fromByte[size_t(colour.red())] + 0.7152 * light.fromByte[size_t(colour.green())]
        + 0.0722 * light.fromByte[size_t(colour.blue())];
}

// Keeps every pixel of the photo readable under the theme's text: the page's titles, notes and
// counts stand on the photo, where its veins cross them. On a dark photo no pixel is lighter,
// on a light one none darker, than 4.5:1 (WCAG) against the text and the notes' colour allows;
// a pixel past the bound keeps its hue and moves to it.
void boundForText(QImage &image, int theme)
{
    static const LinearLight light;
    const QPalette palette = tovraPalette(tovraColorScheme(theme), theme);
    const double text = relativeLuminance(palette.color(QPalette::Active, QPalette::WindowText));
    const double note = relativeLuminance(palette.color(QPalette::Active, QPalette::PlaceholderText));
    constexpr double ratio = 4.6; // a little above 4.5, for the rounding of 8-bit pixels
    const bool lightText = text > 0.5;
    const float bound = float(lightText ? (std::min(text, note) + 0.05) / ratio - 0.05
                                        : ratio * (std::max(text, note) + 0.05) - 0.05);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            float r = light.fromByte[size_t(qRed(c))], g = light.fromByte[size_t(qGreen(c))],
                  b = light.fromByte[size_t(qBlue(c))];
            const float luminance = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            if (lightText && luminance > bound) {
                const float scale = bound / luminance;
                r *= scale, g *= scale, b *= scale;
            } else if (!lightText && luminance < bound) {
                // Towards white until the bound: the same share of what is left of each channel.
                const float t = (bound - luminance) / (1.0f - luminance);
                r += t * (1.0f - r), g += t * (1.0f - g), b += t * (1.0f - b);
            } else {
                continue;
            }
            line[x] = qRgb(light.byte(r), light.byte(g), light.byte(b));
        }
    }
}

} // namespace

void TovraBackdrop::treat(QImage &image, int theme)
{
    if (image.isNull())
        return;
    if (theme == tovraWhiteMarble) {
        image.invertPixels();
        boundForText(image, theme);
        return;
    }
    const auto table = [](double gain) {
        std::array<uchar, 256> values{};
        for (int c = 0; c < 256; ++c)
            values[size_t(c)] = uchar(std::min(255.0, std::round(c * gain)));
        return values;
    };
    const auto red = table(1.25), green = table(1.2), blue = table(1.15);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            line[x] = qRgb(red[size_t(qRed(c))], green[size_t(qGreen(c))], blue[size_t(qBlue(c))]);
        }
    }
    boundForText(image, theme);
}

void TovraBackdrop::resizeEvent(QResizeEvent *event)
{
    _picture = QPixmap();
    QWidget::resizeEvent(event);
}

QPixmap TovraBackdrop::_compose() const
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The photo is decoded at the size it is shown and treated there: a quarter of the work
    // of treating the whole photo, and only one picture of the window's size in memory.
    QImage picture;
    if (preparedPhoto && preparedPhoto->valid() && preparedPixels == pixels)
        picture = preparedPhoto->get();
    else
        picture = coverPhoto(pixels);
    treat(picture, _theme);
    if (picture.isNull()) {
        picture = QImage(pixels, QImage::Format_RGB32);
        picture.fill(tovraColorScheme(_theme).surface);
    }
    picture.setDevicePixelRatio(ratio);
    QPainter painter(&picture);
    const QRectF area(QPointF(0, 0), QSizeF(size()));

    if (_theme == tovraDarkMarble) {
        // The glow stays at the top left in both languages: it is light on the stone, not layout.
        const qreal shortest = std::min(area.width(), area.height());
        QRadialGradient glow(QPointF(area.width() * 0.08, area.height() * 0.05), shortest * 1.2);
        glow.setColorAt(0, QColor::fromRgba(0x28C57D4F));
        glow.setColorAt(1, QColor::fromRgba(0x006E3C20));
        painter.fillRect(area, glow);

        QLinearGradient veil(area.topLeft(), area.bottomRight());
        veil.setColorAt(0, QColor::fromRgba(0x6816100D));
        veil.setColorAt(0.5, QColor::fromRgba(0x7817100D));
        veil.setColorAt(1, QColor::fromRgba(0x70120E0B));
        painter.fillRect(area, veil);
    } else {
        painter.fillRect(area, QColor::fromRgba(0x28FFF9F0));
    }
    painter.end();
    return QPixmap::fromImage(std::move(picture));
}

void TovraBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!tovraMarbleTheme(_theme)) {
        painter.fillRect(rect(), QColor::fromRgba(lightweightPage));
        return;
    }
    if (_picture.isNull() || _picture.deviceIndependentSize() != QSizeF(size()))
        _picture = _compose();
    painter.drawPixmap(0, 0, _picture);
}
