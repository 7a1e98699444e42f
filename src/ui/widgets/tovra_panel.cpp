/*
 * Paints a rounded card in the palette's colours, inset half a pixel so the outline stays inside
 * the widget.
 */
#include "tovra_panel.h"

#include <QPainter>

void TovraPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Midlight), 1));
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
