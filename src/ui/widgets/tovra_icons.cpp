/*
 * Draws each icon from vector shapes on a 24-unit grid and hands it out as a pixmap, a multi-size
 * icon, a label or a button's icon. All of them end in tovraIconPixmap, which scales a painter to
 * the grid and calls drawIcon. A finished pixmap has its colour fixed, so the label and the button
 * helper watch for palette changes and draw again from the icon and colour role they keep.
 */
#include "tovra_icons.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Outlines are drawn with a pen of this width on the 24-unit grid.
constexpr qreal stroke = 1.8;

// Expects a painter already scaled so that 24 units span the icon; the pen width is in those units
// too and grows with the icon. Each case starts with the round-capped pen and no brush set here,
// and a case that needs a heavier line sets its own pen. A new enum value needs a case here, or
// its pixmap stays blank.
void drawIcon(QPainter &p, TovraIcon icon, const QColor &color)
{
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto line
        = [&p](qreal x1, qreal y1, qreal x2, qreal y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); };
    // Fills with the colour directly, as the painter's brush is off and the outline pen would
    // thicken the shape.
    const auto fill = [&p, &color](const QPainterPath &path) { p.fillPath(path, color); };

    switch (icon) {
    case TovraIcon::Dashboard:
        p.drawRoundedRect(QRectF(3, 3, 8, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 3, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 15, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 11, 8, 10), 1.5, 1.5);
        break;
    case TovraIcon::Building: {
        p.drawRect(QRectF(4, 4, 10, 17));
        p.drawRect(QRectF(14, 9, 6, 12));
        for (int row = 0; row < 3; ++row) {
            // A line only 0.01 long shows as a dot: the round caps at its ends make it as wide as
            // the pen. The other dots of windows here are drawn the same way.
            line(7, 8 + row * 4, 7.01, 8 + row * 4);
            line(11, 8 + row * 4, 11.01, 8 + row * 4);
        }
        line(17, 13, 17.01, 13);
        line(17, 17, 17.01, 17);
        line(2, 21, 22, 21);
        break;
    }
    case TovraIcon::Clipboard:
        p.drawRoundedRect(QRectF(5, 4, 14, 17), 2, 2);
        p.drawRoundedRect(QRectF(9, 2.5, 6, 3.5), 1, 1);
        line(8.5, 11, 15.5, 11);
        line(8.5, 14.5, 15.5, 14.5);
        line(8.5, 18, 13, 18);
        break;
    // Both calendars share the page, header line and rings; only CalendarCheck adds the tick.
    case TovraIcon::CalendarCheck:
    case TovraIcon::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        line(3.5, 9.5, 20.5, 9.5);
        line(8, 3, 8, 6.5);
        line(16, 3, 16, 6.5);
        if (icon == TovraIcon::CalendarCheck)
            p.drawPolyline(QPolygonF{ QPointF(8.5, 15), QPointF(11, 17.5), QPointF(15.5, 12.5) });
        break;
    case TovraIcon::Ruler: {
        // The ruler is drawn level around the origin, then turned by 45 degrees about the icon's
        // centre. Save and restore keep that turn from reaching later drawing.
        p.save();
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -4, 20, 8), 1.2, 1.2);
        for (int mark = 0; mark < 5; ++mark) {
            // The marks fall at -7, -3.5, 0, 3.5 and 7. Even ones reach the middle of the ruler,
            // odd ones stop short at -1.5.
            const qreal x = -7 + mark * 3.5;
            p.drawLine(QPointF(x, -4), QPointF(x, mark % 2 ? -1.5 : 0));
        }
        p.restore();
        break;
    }
    case TovraIcon::Group:
        p.drawEllipse(QPointF(9, 8), 3.2, 3.2);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so 0 to 180
        // * 16 is the upper half of the ellipse: the shoulders. The rectangle is twice as high as
        // what shows.
        p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
        p.drawEllipse(QPointF(16.5, 9), 2.6, 2.6);
        p.drawArc(QRectF(13, 14.5, 9, 8), 0, 180 * 16);
        break;
    case TovraIcon::Badge:
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p.drawRoundedRect(QRectF(9.5, 3, 5, 4.5), 1, 1);
        p.drawEllipse(QPointF(8.5, 12.5), 2.2, 2.2);
        p.drawArc(QRectF(5, 15, 7, 5), 0, 180 * 16);
        line(14, 11.5, 18, 11.5);
        line(14, 15, 18, 15);
        break;
    case TovraIcon::Gear: {
        QPainterPath teeth;
        // Eight circles, 45 degrees apart, centred 8.2 from the middle. With their radius of 2.1
        // they reach out to 10.3, inside the grid's 12.
        for (int i = 0; i < 8; ++i) {
            const qreal angle = i * M_PI / 4;
            const QPointF centre(12 + 8.2 * std::cos(angle), 12 + 8.2 * std::sin(angle));
            QPainterPath tooth;
            tooth.addEllipse(centre, 2.1, 2.1);
            teeth = teeth.united(tooth);
        }
        QPainterPath body;
        body.addEllipse(QPointF(12, 12), 7, 7);
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 12), 3, 3);
        // Teeth and body are joined before the hole is cut, so the gear is one shape without seams
        // and the background shows through its middle.
        fill(body.united(teeth).subtracted(hole));
        break;
    }
    case TovraIcon::Plus:
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap));
        line(12, 5, 12, 19);
        line(5, 12, 19, 12);
        break;
    case TovraIcon::Refresh: {
        // Runs from 60 to 350 degrees and leaves a gap of 70 at the upper right. The arrow head
        // sits on the start of the arc, near (15.8, 5.5), so moving one means moving the other.
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(15.2, 2.6);
        head.lineTo(20.2, 6.4);
        head.lineTo(14.4, 8.8);
        head.closeSubpath();
        fill(head);
        break;
    }
    case TovraIcon::Power:
        p.setPen(QPen(color, 2.1, Qt::SolidLine, Qt::RoundCap));
        // From 125 degrees over 290 ends at 415, that is 55, so the gap of 70 degrees is centred
        // on the top, where the upright line passes through.
        p.drawArc(QRectF(4.5, 5, 15, 15), 125 * 16, 290 * 16);
        line(12, 3, 12, 11);
        break;
    case TovraIcon::Shield: {
        QPainterPath outline;
        // The right side runs down to the point at (12, 21.5) and the left side comes back up as
        // its mirror image about x = 12; change the control points in pairs.
        outline.moveTo(12, 2.5);
        outline.cubicTo(15.5, 4.5, 18.5, 5, 20.5, 5);
        outline.cubicTo(20.5, 13.5, 17.5, 19, 12, 21.5);
        outline.cubicTo(6.5, 19, 3.5, 13.5, 3.5, 5);
        outline.cubicTo(5.5, 5, 8.5, 4.5, 12, 2.5);
        p.drawPath(outline);
        p.drawPolyline(QPolygonF{ QPointF(8.2, 12), QPointF(11, 14.8), QPointF(16, 9.2) });
        break;
    }
    case TovraIcon::Factory: {
        QPainterPath outline;
        outline.moveTo(3, 21);
        outline.lineTo(3, 11);
        outline.lineTo(8, 14);
        outline.lineTo(8, 11);
        outline.lineTo(13, 14);
        outline.lineTo(13, 4);
        outline.lineTo(17, 4);
        outline.lineTo(17, 21);
        outline.closeSubpath();
        p.drawPath(outline);
        // The annex is left open where it meets the main outline, whose wall at x = 17 closes it.
        line(17, 21, 21, 21);
        line(21, 21, 21, 9);
        line(21, 9, 17, 9);
        line(6, 17.5, 6.01, 17.5);
        line(10, 17.5, 10.01, 17.5);
        break;
    }
    case TovraIcon::Globe:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        line(3, 12, 21, 12);
        line(4.6, 7.5, 19.4, 7.5);
        line(4.6, 16.5, 19.4, 16.5);
        break;
    case TovraIcon::Download:
        line(12, 3.5, 12, 15);
        p.drawPolyline(QPolygonF{ QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5) });
        p.drawPolyline(QPolygonF{ QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16) });
        break;
    case TovraIcon::LockReset: {
        // From 100 degrees over 300 ends at 40, leaving the gap at the upper right; the arrow head
        // covers the start, just left of the top.
        p.drawArc(QRectF(3, 3, 18, 18), 100 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(8.2, 1.4);
        head.lineTo(10.8, 5.4);
        head.lineTo(5.8, 6.2);
        head.closeSubpath();
        fill(head);
        p.drawRoundedRect(QRectF(8.5, 11, 7, 5.5), 1, 1);
        p.drawArc(QRectF(9.8, 7.8, 4.4, 6), 0, 180 * 16);
        break;
    }
    case TovraIcon::Menu:
        line(4, 7, 20, 7);
        line(4, 12, 20, 12);
        line(4, 17, 20, 17);
        break;
    case TovraIcon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        line(15, 15, 20.5, 20.5);
        break;
    case TovraIcon::ExpandMore:
        p.drawPolyline(QPolygonF{ QPointF(6, 9.5), QPointF(12, 15.5), QPointF(18, 9.5) });
        break;
    case TovraIcon::ExpandLess:
        p.drawPolyline(QPolygonF{ QPointF(6, 14.5), QPointF(12, 8.5), QPointF(18, 14.5) });
        break;
    case TovraIcon::Person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        // The full ellipse would reach y = 26, off the grid, but only its upper half is drawn,
        // which ends at y = 20.
        p.drawArc(QRectF(4, 14, 16, 12), 0, 180 * 16);
        break;
    case TovraIcon::Close:
        line(6, 6, 18, 18);
        line(18, 6, 6, 18);
        break;
    case TovraIcon::Mail:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF{ QPointF(3.8, 6.8), QPointF(12, 13), QPointF(20.2, 6.8) });
        break;
    case TovraIcon::MoreVertical: {
        QPainterPath dots;
        // The dots are centred at y = 5.5, 12 and 18.5, evenly about the middle of the grid.
        for (int i = 0; i < 3; ++i)
            dots.addEllipse(QPointF(12, 5.5 + i * 6.5), 1.9, 1.9);
        fill(dots);
        break;
    }
    case TovraIcon::Check:
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{ QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7) });
        break;
    case TovraIcon::Delete:
        line(4, 6.5, 20, 6.5);
        p.drawPolyline(QPolygonF{ QPointF(9, 6.5), QPointF(9.8, 3.5), QPointF(14.2, 3.5), QPointF(15, 6.5) });
        p.drawPolyline(
            QPolygonF{ QPointF(6, 6.5), QPointF(7.2, 20.5), QPointF(16.8, 20.5), QPointF(18, 6.5) });
        line(10.2, 10.5, 10.2, 16.5);
        line(13.8, 10.5, 13.8, 16.5);
        break;
    case TovraIcon::Speaker: {
        QPainterPath body;
        body.moveTo(3.5, 9);
        body.lineTo(7.5, 9);
        body.lineTo(12.5, 4.5);
        body.lineTo(12.5, 19.5);
        body.lineTo(7.5, 15);
        body.lineTo(3.5, 15);
        body.closeSubpath();
        p.drawPath(body);
        // Both sound waves run from -50 to 50 degrees, so they open around three o'clock, away
        // from the cone.
        p.drawArc(QRectF(9, 8, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(8, 4.5, 13, 15), -50 * 16, 100 * 16);
        break;
    }
    case TovraIcon::Eye:
        p.drawPath([] {
            QPainterPath eye;
            eye.moveTo(2, 12);
            eye.quadTo(12, 2.5, 22, 12);
            eye.quadTo(12, 21.5, 2, 12);
            return eye;
        }());
        p.drawEllipse(QPointF(12, 12), 3.3, 3.3);
        break;
    case TovraIcon::Bank: {
        QPainterPath roof;
        roof.moveTo(2.5, 9);
        roof.lineTo(12, 3);
        roof.lineTo(21.5, 9);
        roof.closeSubpath();
        p.drawPath(roof);
        // The four columns stand evenly about x = 12, under the tip of the roof.
        for (const qreal x : { 6.0, 10.0, 14.0, 18.0 })
            line(x, 11.5, x, 17.5);
        line(3, 20.5, 21, 20.5);
        break;
    }
    case TovraIcon::AdminPanel:
        p.drawRoundedRect(QRectF(3, 4, 18, 14), 2, 2);
        line(8, 21, 16, 21);
        line(12, 18, 12, 21);
        p.drawEllipse(QPointF(12, 9.5), 2.3, 2.3);
        p.drawArc(QRectF(7.5, 12.5, 9, 6), 0, 180 * 16);
        break;
    case TovraIcon::Edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(4.8, 16.2);
        pencil.lineTo(15.6, 5.4);
        pencil.lineTo(18.6, 8.4);
        pencil.lineTo(7.8, 19.2);
        pencil.closeSubpath();
        p.drawPath(pencil);
        // Marks off the end of the pencil; the three lines after it close the cap onto the body's
        // upper edge.
        line(13.4, 7.6, 16.4, 10.6);
        line(15.6, 5.4, 17, 4);
        line(17, 4, 20, 7);
        line(20, 7, 18.6, 8.4);
        break;
    }
    case TovraIcon::PersonAdd:
        p.drawEllipse(QPointF(9.5, 8), 3.8, 3.8);
        p.drawArc(QRectF(2.5, 14, 14, 12), 0, 180 * 16);
        line(19, 7, 19, 14);
        line(15.5, 10.5, 22.5, 10.5);
        break;
    }
}

} // namespace

// The pixmap holds twice the logical size in pixels. At size 48 it is 96 pixels wide and one grid
// unit covers 2 logical or 4 real pixels.
QPixmap tovraIconPixmap(TovraIcon icon, int size, const QColor &color)
{
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    // Set before the painter is opened, so the painter works in logical units and the scale below
    // needs only size / 24.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it must be cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    drawIcon(painter, icon, color);
    return pixmap;
}

QIcon tovraIcon(TovraIcon icon, const QColor &color)
{
    QIcon result;
    // Each size is drawn from the shapes rather than resampled from another, so lines stay crisp
    // at the usual sizes.
    for (int size : { 16, 20, 24, 32, 48, 64 })
        result.addPixmap(tovraIconPixmap(icon, size, color));
    return result;
}

TovraIconLabel::TovraIconLabel(TovraIcon icon, int size, QPalette::ColorRole role, QWidget *parent)
    : QLabel(parent), _icon(icon), _size(size), _role(role)
{
    setFixedSize(size, size);
    _draw();
}

void TovraIconLabel::changeEvent(QEvent *event)
{
    // The pixmap holds the old colour, so a palette change has to rebuild it; the base class still
    // gets every event.
    if (event->type() == QEvent::PaletteChange)
        _draw();
    QLabel::changeEvent(event);
}

void TovraIconLabel::_draw()
{
    setPixmap(tovraIconPixmap(_icon, _size, palette().color(_role)));
}

namespace {

// Keeps a button's icon in step with its palette. It is a child of the button, so it lives exactly
// as long as the button needs it and its plain pointer is not used after the button is gone.
class IconRepainter : public QObject
{
public:
    IconRepainter(QAbstractButton *button, TovraIcon icon, QPalette::ColorRole role)
        : QObject(button), _button(button), _icon(icon), _role(role)
    {
        button->installEventFilter(this);
        // The first drawing happens here, since no palette change may ever come.
        draw();
    }
    void draw() { _button->setIcon(tovraIcon(_icon, _button->palette().color(_role))); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            draw();
        // False lets the button handle the event as well; true would swallow it.
        return false;
    }

private:
    QAbstractButton *_button;
    TovraIcon _icon;
    QPalette::ColorRole _role;
};

} // namespace

void tovraSetIcon(QAbstractButton *button, TovraIcon icon, QPalette::ColorRole role)
{
    // Not leaked: the button is its parent and deletes it.
    new IconRepainter(button, icon, role);
}
