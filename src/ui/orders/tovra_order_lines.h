#pragma once

#include "tovra_pasted_sizes.h"
#include "tovra_reports.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>

class QGridLayout;
class QLabel;

// The sizes of an order being composed, one row each: stone, finish, length, width and pieces
// as typed (the stored attempt's texts as stored), and a last column for the row's remove button.
// Stone and finish are stored as their Arabic texts and shown translated.
class TovraOrderLinesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Stone, Finish, Length, Width, Qty, Remove, ColumnCount };

    using Line = TovraTypedSize;

    static const QStringList &stones();
    static const QStringList &finishes();
    // A new size: the first stone and finish, one piece.
    static Line newLine();
    // The Arabic heading and the width of a column.
    static QString heading(int column);
    static int width(int column);

    // `position` is the widget whose language the labels follow.
    explicit TovraOrderLinesModel(QWidget *position, QObject *parent = nullptr);

    const QList<Line> &lines() const { return _lines; }
    void append(const Line &line);
    // Puts `lines` before the row `row` (at the end for rowCount()).
    void insert(int row, const QList<Line> &lines);
    // Takes out `count` rows from `row` on.
    void remove(int row, int count = 1);
    // Locked sizes are shown and cannot be edited.
    void setLocked(bool locked);
    bool locked() const { return _locked; }
    // The language changed: labels and headings are shown again.
    void retranslate();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QPointer<QWidget> _position;
    QList<Line> _lines;
    bool _locked = false;
};

// The editors of a size's cells: a drop-down of the stones or finishes (a stored text none of
// them is kept as one more entry), and for the numbers a field that reads left to right. A
// choice counts as soon as it is made.
class TovraOrderLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // An editable cell is drawn as a field (a framed box) so it reads as one before it is edited.
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// The table of sizes: as tall as its rows (the sheet around it scrolls), sideways on its own.
// Arrow keys and Tab move between cells, typing starts an edit, Enter ends it.
class TovraOrderLinesView : public QTableView
{
    Q_OBJECT

public:
    explicit TovraOrderLinesView(QWidget *parent = nullptr);

    // Ends an edit in progress, keeping what was typed.
    void commitEditing();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Tab from the last cell, and Shift+Tab from the first, leave the table for the controls
    // around it; a table's Tab would go round its cells for ever.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool viewportEvent(QEvent *event) override;

private:
    bool _atEnd(const QModelIndex &index, bool last) const;
    void _fitColumns();

    int _spare = -1; // the width given to the stone and the finish beyond what they need
};

// The totals under the table of sizes: pieces and m² per stone and finish and for the order,
// the figures the cutting list prints once the order is stored (tovraCuttingTotals over the sizes
// read as tovraManufacturingLine reads them when the order is sent), shown again whenever a
// size changes. A size that does not read yet is left out; one that holds something is counted
// in a note, so the user knows the figures are not the whole order.
class TovraOrderTotals : public QWidget
{
    Q_OBJECT

public:
    TovraOrderTotals(const TovraOrderLinesModel *model, QWidget *parent = nullptr);

    const TovraCuttingTotals &totals() const { return _totals; }
    // Sizes with something typed that do not read as a size.
    int uncounted() const { return _uncounted; }

private:
    void _compute();
    void _show();
    QLabel *_label(const QString &name, bool bold = false);

    const TovraOrderLinesModel *_model;
    QGridLayout *_grid;
    QList<QLabel *> _headings;
    QList<std::array<QLabel *, 4>> _groups; // stone, finish, pieces, area; the unused ones hidden
    QLabel *_order = nullptr;
    QLabel *_orderPieces = nullptr;
    QLabel *_orderArea = nullptr;
    QLabel *_note = nullptr;
    TovraCuttingTotals _totals;
    int _uncounted = 0;
};
