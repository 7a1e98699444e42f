/*
 * Places items in lines that wrap, and answers height-for-width with the same routine. _layOut
 * walks the items once, and moves them only when asked to apply, so the measured height and the
 * real placement can't drift apart.
 */
#include "tovra_flow_layout.h"

#include <QStyle>
#include <QWidget>

TovraFlowLayout::TovraFlowLayout(QWidget *parent, int spacing) : QLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

TovraFlowLayout::~TovraFlowLayout()
{
    // The layout owns its items; one handed out by takeAt has left the list and belongs to the
    // caller.
    qDeleteAll(_items);
}

void TovraFlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *TovraFlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize TovraFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void TovraFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _layOut(rect, true);
}

int TovraFlowLayout::_layOut(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // QRect's right() is x + width - 1, hence the + 1. In a width of 100 with a gap of 12, a
        // 44-wide item after another ends at exactly 100 and stays; at 45 it wraps. The lineHeight
        // test keeps an item wider than the area from leaving an empty line above it.
        if (x + size.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (apply) {
            const Qt::LayoutDirection direction
                = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
            item->setGeometry(QStyle::visualRect(direction, area, QRect(QPoint(x, y), size)));
        }
        x += size.width() + _gap;
        lineHeight = qMax(lineHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    // The top margin is already counted, because y started below it.
    return y + lineHeight - rect.y() + margins.bottom();
}
