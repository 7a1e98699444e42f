/*
 * Sizes and paints a push button as a filled pill with an optional icon before its text. sizeHint
 * and paintEvent measure text and icon from the same constants, so a change to the spacing in one
 * must be matched in the other. Colours are read from the palette at each paint, so nothing is
 * cached.
 */
#include "tovra_filled_button.h"

#include <QPainter>
#include <QStyle>

namespace {
constexpr int horizontalPadding = 18;
constexpr int iconGap = 8;
} // namespace

TovraFilledButton::TovraFilledButton(QWidget *parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize TovraFilledButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 2 * horizontalPadding + metrics.horizontalAdvance(text());
    if (!icon().isNull())
        width += iconSize().width() + iconGap;
    // With text 60 wide and an icon 20 wide, the width is 36 + 60 + 28 = 124; the height never
    // falls below 36.
    return { width, qMax(36, metrics.height() + 16) };
}

void TovraFilledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(isEnabled() ? QPalette::Highlight : QPalette::Mid);
    // Pressed wins over hovered, since the mouse is normally over a button being pressed.
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Text), 2) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    // Inset by one because half of the 2-wide focus pen falls outside the outline and would be
    // clipped at the widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    // Disabled: the window colour on the outline colour. Base would do the same on a plain page,
    // but it is translucent on the marble themes and mixed with the fill it faded to 2:1.
    const QColor ink = palette().color(isEnabled() ? QPalette::HighlightedText : QPalette::Window);
    const QFontMetrics metrics(font());
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + iconGap;
    const int contentWidth = iconWidth + metrics.horizontalAdvance(text());
    QRect content(QPoint(0, 0), QSize(contentWidth, height()));
    content.moveCenter(rect().center());
    const QRect visual = QStyle::visualRect(layoutDirection(), rect(), content);
    if (!icon().isNull()) {
        const QRect iconArea
            = QStyle::alignedRect(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, iconSize(), visual);
        icon().paint(&painter, iconArea);
    }
    painter.setPen(ink);
    // The text gets what the icon and its gap leave of the content, taken off the right side in a
    // right-to-left layout.
    QRect textArea = visual;
    if (layoutDirection() == Qt::RightToLeft)
        textArea.setRight(visual.right() - iconWidth);
    else
        textArea.setLeft(visual.left() + iconWidth);
    painter.drawText(textArea, int(Qt::AlignCenter), text());
}
