#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

// The three appearance themes of the device: 0 Dark marble, 1 White marble, 2 Lightweight.
// Each has a colour scheme generated from its seed colour. On the marble themes pages, cards
// and bars paint nothing of their own so the backdrop shows through; Lightweight has a plain
// page colour and no backdrop.

inline constexpr int tovraDarkMarble = 0;
inline constexpr int tovraWhiteMarble = 1;
inline constexpr int tovraLightweight = 2;

bool tovraMarbleTheme(int theme);

// The roles of a colour scheme made from one seed colour, in the usual tonal layout: a role
// and the colour of content on it ("on...").
struct TovraColorScheme
{
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondaryContainer, onSecondaryContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceContainer;
    QColor inverseSurface, onInverseSurface;
    QColor outline, outlineVariant;
    QColor error, onError, errorContainer, onErrorContainer;

    // Every role blended from `from` (t = 0) to `to` (t = 1).
    static TovraColorScheme blend(const TovraColorScheme &from, const TovraColorScheme &to, qreal t);
};

TovraColorScheme tovraColorScheme(QRgb seed, bool dark);
// The scheme of a theme index; an index outside 0..2 gives Dark marble's.
TovraColorScheme tovraColorScheme(int theme);

// What a page paints under its content: transparent on the marble themes, 0xFFFAF8F4 on
// Lightweight.
QColor tovraPageBackground(int theme);

// The widget palette of a scheme. Window is the opaque surface colour (top-level windows,
// pop-ups and frame lines need one); whole pages must not fill with it, see
// tovraPageBackground. Base is the fill of input fields, translucent over marble. Highlight
// and Link are the primary colour, ToolTip the inverse surface.
QPalette tovraPalette(const TovraColorScheme &scheme, int theme);

// The program's widget style: Fusion, which follows the palette fully, with the edges of fields,
// drop-downs, spin boxes, buttons and check boxes in the palette's Mid colour (the theme's outline
// role), so a field can be told from the sheet or page it lies on in every theme. Set it for the
// whole application before the first window is made.
QStyle *tovraStyle();

// The user-interface font: Noto Sans Arabic UI where installed, with Noto Sans Arabic and
// Noto Sans standing in for it, named explicitly rather than left to the system.
QFont tovraUiFont();

// Paints the backdrop of a theme behind its children and fills the whole widget: the marble
// photo brightened (Dark marble) or inverted (White marble) with its glow and veils, or the
// plain page colour (Lightweight). The finished picture is made once per size and theme, so
// painting only copies a pixmap.
class TovraBackdrop : public QWidget
{
    Q_OBJECT

public:
    explicit TovraBackdrop(QWidget *parent = nullptr);

    int theme() const { return _theme; }
    void setTheme(int theme);

    // The photo decoded to cover an area of `pixels`, cut to it; a null image when it cannot
    // be read.
    static QImage coverPhoto(const QSize &pixels);
    // Decodes, on another thread, the symbol and the photo for a first window of `pixels`,
    // while the program goes on starting; the first frame of that size takes the photo from
    // there. Call once, from the thread the backdrops live on.
    static void prepareFirstFrame(const QSize &pixels);
    // Treats the photo in place for a marble theme: brightened by the gains 1.25, 1.2 and
    // 1.15 (Dark marble), or with every channel inverted (White marble).
    static void treat(QImage &image, int theme);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap _compose() const;

    int _theme = tovraDarkMarble;
    QPixmap _picture; // the finished backdrop at the current size
};
