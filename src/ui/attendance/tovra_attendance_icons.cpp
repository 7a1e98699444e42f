/*
 * Paints a pencil and a person with a plus as line art on a 24-unit grid. The pixmap function
 * prepares a transparent canvas and scales the painter, so the drawing helper works in grid units
 * alone, and the icon function gathers the same drawing at several sizes.
 */
#include "tovra_attendance_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal stroke = 1.8;

void drawIcon(QPainter &p, TovraAttendanceIcon icon, const QColor &color)
{
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case TovraAttendanceIcon::Edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(4.8, 16.2);
        pencil.lineTo(15.6, 5.4);
        pencil.lineTo(18.6, 8.4);
        pencil.lineTo(7.8, 19.2);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(13.4, 7.6), QPointF(16.4, 10.6));
        p.drawLine(QPointF(15.6, 5.4), QPointF(17, 4));
        p.drawLine(QPointF(17, 4), QPointF(20, 7));
        p.drawLine(QPointF(20, 7), QPointF(18.6, 8.4));
        break;
    }
    case TovraAttendanceIcon::PersonAdd:
        p.drawEllipse(QPointF(9.5, 8), 3.8, 3.8);
        // Qt counts these angles in sixteenths of a degree, so this is the upper half of the
        // ellipse: shoulders left open at the bottom.
        p.drawArc(QRectF(2.5, 14, 14, 12), 0, 180 * 16);
        p.drawLine(QPointF(19, 7), QPointF(19, 14));
        p.drawLine(QPointF(15.5, 10.5), QPointF(22.5, 10.5));
        break;
    }
}

} // namespace

QPixmap tovraAttendanceIconPixmap(TovraAttendanceIcon icon, int size, const QColor &color)
{
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Grid units become logical pixels: at size 48 the factor is 2 and the point (4, 20) lands at
    // (8, 40), on a pixmap 96 device pixels wide.
    painter.scale(size / 24.0, size / 24.0);
    drawIcon(painter, icon, color);
    return pixmap;
}

QIcon tovraAttendanceIcon(TovraAttendanceIcon icon, const QColor &color)
{
    QIcon result;
    for (int size : { 16, 20, 24, 32, 48 })
        result.addPixmap(tovraAttendanceIconPixmap(icon, size, color));
    return result;
}
