#pragma once

#include "widgets/tovra_cell_widgets.h"
#include "widgets/tovra_rows_model.h"

#include <QFont>
#include <QHash>

#include <functional>

// Paints a card from the palette: a rounded translucent panel, an optional icon on the start
// side, the title in bold, the subtitle lines, chips, and, when open, the detail lines and the
// room for the action row, whose widget the view holds in the card's cell. Follows the layout
// direction; every line is elided.
class TovraCardDelegate : public TovraCellWidgets
{
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int gap = 8; // between cards
    static constexpr int iconSize = 28;
    static constexpr int actionRowHeight = 44;

    // `make` and `update` build and refresh the action row of an opened card.
    TovraCardDelegate(QAbstractItemView *view, Make make, Update update);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of a slot's widget, asked by sizeHint.
    std::function<int(TovraRowsModel::Slot)> slotHeight;
    // The action row of an opened card, asked for its height.
    std::function<QWidget *(const QModelIndex &)> actionRow;

private:
    int _lineHeight(const QFont &font) const;

    // Measuring a font looks it up in the font database each time; a list measures every card
    // with the same two or three fonts.
    mutable QHash<QFont, int> _lineHeights;
};
