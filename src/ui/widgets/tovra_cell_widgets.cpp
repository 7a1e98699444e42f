#include "tovra_cell_widgets.h"

#include "widgets/tovra_view_accessible.h"

#include <QAbstractItemView>

#include <algorithm>

TovraCellWidgets::TovraCellWidgets(QAbstractItemView *view, Make make, Update update)
    : QStyledItemDelegate(view), _view(view), _make(std::move(make)), _update(std::move(update))
{
    // Screen readers reach the widgets through the view's rows.
    TovraViewAccessible::adopt(view);
}

void TovraCellWidgets::showIn(const QModelIndexList &cells)
{
    QList<QPersistentModelIndex> wanted;
    wanted.reserve(cells.size());
    for (const QModelIndex &cell : cells) {
        if (cell.isValid())
            wanted.append(cell);
    }
    std::sort(
        wanted.begin(), wanted.end(), [](const QPersistentModelIndex &a, const QPersistentModelIndex &b) {
            return std::pair(a.row(), a.column()) < std::pair(b.row(), b.column());
        });
    for (const QPersistentModelIndex &cell : std::as_const(_shown)) {
        // A cell whose row went has lost its widget with it.
        if (cell.isValid() && !wanted.contains(cell) && _view->isPersistentEditorOpen(cell))
            _view->closePersistentEditor(cell);
    }
    for (const QPersistentModelIndex &cell : std::as_const(wanted)) {
        if (!_view->isPersistentEditorOpen(cell))
            _view->openPersistentEditor(cell);
    }
    _shown = std::move(wanted);
    updateAll();
}

void TovraCellWidgets::updateAll()
{
    // The view puts each new widget first after itself in the focus chain; Tab follows the rows
    // instead, and the controls inside a widget in their order.
    QWidget *previous = nullptr;
    for (const QPersistentModelIndex &cell : std::as_const(_shown)) {
        QWidget *widget = cell.isValid() ? _view->indexWidget(cell) : nullptr;
        if (!widget)
            continue;
        setEditorData(widget, cell);
        QList<QWidget *> controls;
        if (widget->focusPolicy() & Qt::TabFocus)
            controls.append(widget);
        for (QWidget *child : widget->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus)
                controls.append(child);
        }
        for (QWidget *control : std::as_const(controls)) {
            if (previous)
                QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

QWidget *TovraCellWidgets::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Complete before the view places it, so it is placed at the size it will have.
    QWidget *widget = _make(parent, index);
    if (_update)
        _update(widget, index);
    return widget;
}

void TovraCellWidgets::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (_update)
        _update(editor, index);
}

void TovraCellWidgets::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const { }

void TovraCellWidgets::destroyEditor(QWidget *editor, const QModelIndex &) const
{
    // Deleted later: until then it is hidden and nameless, so nothing finds it by name.
    editor->hide();
    editor->setObjectName(QString());
    for (QWidget *child : editor->findChildren<QWidget *>())
        child->setObjectName(QString());
    editor->deleteLater();
}

bool TovraCellWidgets::eventFilter(QObject *, QEvent *)
{
    return false;
}
