/*
 * Draws a checkable button as a track with a knob and a text label, mirrored in right-to-left
 * layouts. The base class holds the checked state; sizeHint() and paintEvent() share the track and
 * gap sizes, so they must change together.
 */
#include "tovra_switch.h"

#include <QPainter>
#include <QStyle>

namespace {
constexpr int trackWidth = 40;
constexpr int trackHeight = 22;
constexpr int gap = 12;
} // namespace

TovraSwitch::TovraSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize TovraSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { trackWidth + gap + metrics.horizontalAdvance(text()) + 4,
        qMax(trackHeight, metrics.height()) + 6 };
}

void TovraSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // alignedRect() mirrors the alignment, so the track moves to the right edge in right-to-left
    // layouts.
    const QRect track = QStyle::alignedRect(
        layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, QSize(trackWidth, trackHeight), rect());
    const QColor on = palette().color(QPalette::Highlight);
    const QColor off = palette().color(QPalette::Mid);
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Text), 1.5) : QPen(Qt::NoPen));
    painter.setBrush(isChecked() ? on : off);
    // Set before the first shape, so the track, knob and label all fade.
    if (!isEnabled())
        painter.setOpacity(0.5);
    painter.drawRoundedRect(
        QRectF(track).adjusted(0.5, 0.5, -0.5, -0.5), trackHeight / 2.0, trackHeight / 2.0);
    // The knob stands at the end side when on, as switches do in either direction.
    const bool end = isChecked() != (layoutDirection() == Qt::RightToLeft);
    // A 22-pixel track gives a 16-pixel knob with 3 pixels around it, its centre about 11 pixels
    // from the track's end.
    const qreal knob = trackHeight - 6;
    const QPointF centre(
        end ? track.right() - 3 - knob / 2 : track.left() + 3 + knob / 2, track.center().y() + 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        isChecked() ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Window));
    painter.drawEllipse(centre, knob / 2, knob / 2);

    QRect label = rect();
    if (layoutDirection() == Qt::RightToLeft)
        label.setRight(track.left() - gap);
    else
        label.setLeft(track.right() + gap);
    painter.setPen(palette().color(isEnabled() ? QPalette::WindowText : QPalette::PlaceholderText));
    // AlignAbsolute stops Qt from mirroring the side again, as it is already chosen by direction
    // here.
    painter.drawText(label,
        int(Qt::AlignVCenter | Qt::AlignAbsolute)
            | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
        text());
}
