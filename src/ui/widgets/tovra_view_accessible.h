#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

class QAbstractItemView;
class QAbstractItemModel;

// What screen readers and GUI checks reach of an item view with real widgets in it: the
// view's rows (a list) or cells and column headers (a table), each cell with the widget it
// carries as its child — a card's row of buttons, a roster's edit button — and, for a card list,
// the page's own widgets above and below the cards (title, add button, search field, tiles) as
// the rows they stand in. Qt's own interface of a view offers the cells only, so none of those
// widgets could be found. Children are numbered as Qt numbers them in the events a view sends
// (a list by row; a table row by row after its header row), so those events name the right
// child.
class TovraViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TovraViewAccessible(QAbstractItemView *view);
    ~TovraViewAccessible() override;

    // Makes views that carry cell widgets (card lists among them) use this interface.
    static void install();
    // Gives a view that now carries cell widgets this interface, also when Qt's own was already
    // made for it (a name given to the view before its widgets makes one).
    static void adopt(QAbstractItemView *view);

    QAbstractItemView *view() const;
    bool isTable() const;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // The interface of a cell, made once until the rows change.
    QAccessibleInterface *cell(const QModelIndex &index) const;
    int childIndex(const QModelIndex &index) const;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    int headerRows() const;
    QModelIndex indexOfChildNumber(int index) const;
    QWidget *slotWidget(int row) const;
    void watch() const;
    void forget() const;

    mutable QPointer<QAbstractItemModel> _watched;
    mutable QList<QMetaObject::Connection> _connections;
    // Cells (row, column) and column headers (-1, column) made so far.
    mutable QHash<QPair<int, int>, QAccessible::Id> _made;
};
