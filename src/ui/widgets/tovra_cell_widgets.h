#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

// Real widgets (buttons, rows of buttons) in the cells of an item view, so they take the keyboard
// and speak to screen readers. Each is the view's persistent editor of its cell: the view makes it
// through this delegate, sizes it, and deletes it itself when its row goes (filtered out, removed,
// a model reset), so nothing holds a pointer to a widget the view let go of. `make` builds the
// widget of a cell; `update` brings it up to date with the cell's data, as it is made and
// whenever the cell's data changes.
class TovraCellWidgets : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using Make = std::function<QWidget *(QWidget *parent, const QModelIndex &index)>;
    using Update = std::function<void(QWidget *widget, const QModelIndex &index)>;

    TovraCellWidgets(QAbstractItemView *view, Make make, Update update = {});

    // Gives exactly these cells a widget: the cells that have none get one, the others lose
    // theirs, and every one is brought up to date. Tab goes through them row by row.
    void showIn(const QModelIndexList &cells);
    // Brings every widget shown up to date (state the view holds outside the model changed).
    void updateAll();

    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    // The widgets are no editors: Tab, Escape and a lost focus are theirs, not the view's.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *_view;
    Make _make;
    Update _update;
    QList<QPersistentModelIndex> _shown;
};
