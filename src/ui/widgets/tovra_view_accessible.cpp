/*
 * Gives Qt's accessibility layer a tree for lists and tables that carry real widgets. A factory
 * picks the views, one interface for each view numbers its children, and small interfaces stand
 * for cells and column headers. Those are made on demand, registered with QAccessible and
 * remembered by place in _made, so a second request for a place returns the same object. watch()
 * must run before the cache is read for a child, because it ties the cache to the view's current
 * model; a change in the model's structure then empties it through forget().
 */
#include "tovra_view_accessible.h"

#include "widgets/tovra_card_list.h"
#include "widgets/tovra_cell_widgets.h"

#include <QHeaderView>
#include <QListView>
#include <QTableView>
#include <QWindow>

namespace {

// Takes an area in the widget's own coordinates and only moves it: an area at (10, 20) in a widget
// whose corner is at (100, 200) on the screen comes out at (110, 220), the same size.
QRect globalRect(const QWidget *widget, QRect area)
{
    return area.translated(widget->mapToGlobal(QPoint(0, 0)));
}

// A row of a list or a cell of a table.
class TovraViewCellAccessible : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleTableCellInterface
{
public:
    TovraViewCellAccessible(QAbstractItemView *view, const QModelIndex &index)
        : _view(view), _index(index) { }

    // Turns false when the view is destroyed or the item removed. A screen reader may still hold
    // the interface then, so the methods that use the view and the index together ask this first.
    bool isValid() const override { return _view && _index.isValid(); }
    // A cell has no QObject, which is why the view's indexOfChild() recognises it by its
    // registered id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_view); }

    int childCount() const override { return widget() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        QWidget *carried = widget();
        return index == 0 && carried ? QAccessible::queryAccessibleInterface(carried) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The widget() test is needed for a child that has no object: without it a missing widget
        // would equal a missing object and the answer would be 0.
        return child && widget() && child->object() == widget() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *carried = child(0);
        return carried && carried->rect().contains(x, y) ? carried : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name) {
            // The accessible text wins over the displayed one; an empty or missing accessible text
            // falls back to what the item shows.
            const QString spoken = _index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? _index.data(Qt::DisplayRole).toString() : spoken;
        }
        if (kind == QAccessible::Description)
            return _index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        // visualRect() is relative to the viewport, so the viewport is mapped, not the view, whose
        // corner differs by its frame and headers.
        return isValid() ? globalRect(_view->viewport(), _view->visualRect(_index)) : QRect();
    }
    QAccessible::Role role() const override
    {
        return qobject_cast<QTableView *>(_view) ? QAccessible::Cell : QAccessible::ListItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Returns before the lines below, which use _view without a check of their own.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const Qt::ItemFlags flags = _index.flags();
        state.disabled = !(flags & Qt::ItemIsEnabled);
        state.focusable = true;
        // The current item counts as focused only while the view itself has the keyboard focus.
        state.focused = _view->hasFocus() && _view->currentIndex() == _index;
        state.selectable = bool(flags & Qt::ItemIsSelectable);
        state.selected = _view->selectionModel() && _view->selectionModel()->isSelected(_index);
        // An item scrolled out of the viewport stays a child of the view and is only marked
        // invisible.
        state.invisible = !_view->viewport()->rect().intersects(_view->visualRect(_index));
        // A card that opens has exactly one of expanded and collapsed set; other items have
        // neither, so they are not announced as closed.
        if (openable()) {
            state.expandable = true;
            state.expanded = _index.data(TovraRowsModel::OpenRole).toBool();
            state.collapsed = !state.expanded;
        }
        return state;
    }

    // The caller gets a void pointer and casts it back to the type it asked for. With several base
    // classes each base has its own address, so the static_cast to that very base is required.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        if (type == QAccessible::TableCellInterface && qobject_cast<QTableView *>(_view))
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    // A card that opens is opened and closed by its action exactly as by a click.
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        if (openable())
            return { toggleAction(), setFocusAction() };
        return { setFocusAction() };
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        if (name == setFocusAction()) {
            _view->setFocus(Qt::OtherFocusReason);
            _view->setCurrentIndex(_index);
        } else if (name == toggleAction() && openable()) {
            _view->setCurrentIndex(_index);
            // openable() has just checked that the view is a TovraCardList, so this static_cast
            // holds. An unknown action name, or a toggle on a card that does not open, ends
            // without effect.
            static_cast<TovraCardList *>(_view.data())->toggle(_index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return _index.column(); }
    int rowIndex() const override { return _index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    // The shown widget set on this index, or null. isHidden() tells whether the widget itself was
    // hidden, so one that is unseen only because its window is not shown yet still counts.
    QWidget *widget() const
    {
        if (!isValid())
            return nullptr;
        QWidget *carried = _view->indexWidget(_index);
        return carried && !carried->isHidden() ? carried : nullptr;
    }
    // The view is checked first because cardAt() and OpenRole belong to the card list's model. A
    // row without a card counts as not openable.
    bool openable() const
    {
        if (!qobject_cast<TovraCardList *>(_view))
            return false;
        const TovraCard *card = TovraRowsModel::cardAt(_index);
        return card && card->openable();
    }

    QPointer<QAbstractItemView> _view;
    // Follows its item when rows move and becomes invalid when the item is removed, which a plain
    // QModelIndex would not do.
    QPersistentModelIndex _index;
};

// A column header of a table.
class TovraViewHeaderAccessible : public QAccessibleInterface
{
public:
    TovraViewHeaderAccessible(QTableView *view, int column) : _view(view), _column(column) { }

    bool isValid() const override
    {
        return _view && _view->model() && _column < _view->model()->columnCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_view); }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !isValid())
            return {};
        return _view->model()->headerData(_column, Qt::Horizontal).toString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QHeaderView *header = _view->horizontalHeader();
        // The section position already takes horizontal scrolling into account and is relative to
        // the header's viewport: in a left-to-right table scrolled by 30, a section that starts at
        // 50 is placed at 20.
        return globalRect(header->viewport(),
            QRect(
                header->sectionViewportPosition(_column), 0, header->sectionSize(_column), header->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<QTableView> _view;
    // A plain number that does not follow its column. The view's interface drops its headers when
    // columns are inserted, removed or moved, so a new one is made for the new place.
    int _column;
};

// The factory Qt calls when an object has no interface yet. Null means the object is not handled
// here and Qt goes on looking; Qt asks again with the names of the base classes, hence the
// comparison of names below.
QAccessibleInterface *viewAccessible(const QString &className, QObject *object)
{
    auto *view = qobject_cast<QAbstractItemView *>(object);
    // Only for the view's own class, so views of other kinds keep Qt's interface.
    if (!view || className != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    // Its cell widgets come from a delegate of the whole view or of a column, a child of the view.
    if (!view->findChild<TovraCellWidgets *>(QString(), Qt::FindDirectChildrenOnly))
        return nullptr;
    // Children are numbered as flat rows and columns, which fits lists and tables but not a tree.
    if (!qobject_cast<QListView *>(view) && !qobject_cast<QTableView *>(view))
        return nullptr;
    return new TovraViewAccessible(view);
}

} // namespace

void TovraViewAccessible::install()
{
    // A static local is initialised once, so the calls from adopt() and from program start add the
    // factory a single time. The comma expression only supplies a value to store.
    static const bool installed = (QAccessible::installFactory(viewAccessible), true);
    Q_UNUSED(installed);
}

// Call it once the view has its TovraCellWidgets child; before that the factory declines the view
// and Qt's own interface is made again.
void TovraViewAccessible::adopt(QAbstractItemView *view)
{
    install();
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(view);
    if (made && !dynamic_cast<TovraViewAccessible *>(made)) {
        // Qt keeps one interface for each object and returns it on every query. The old one must
        // be deleted first, or the query below would find it again and never reach the factory.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        QAccessible::queryAccessibleInterface(view);
    }
}

TovraViewAccessible::TovraViewAccessible(QAbstractItemView *view)
    : QAccessibleWidget(view, qobject_cast<QTableView *>(view) ? QAccessible::Table : QAccessible::List)
{ }

TovraViewAccessible::~TovraViewAccessible()
{
    // Cells and headers have no QObject whose end would remove them, so they would stay registered
    // after the view's interface is gone.
    forget();
}

QAbstractItemView *TovraViewAccessible::view() const
{
    return static_cast<QAbstractItemView *>(widget());
}

bool TovraViewAccessible::isTable() const
{
    return qobject_cast<QTableView *>(view()) != nullptr;
}

// Ties the cache to the model the view has now. A view can be given another model at any time, so
// the comparison is made on each use and costs nothing while the model is the same.
void TovraViewAccessible::watch() const
{
    QAbstractItemModel *model = view()->model();
    if (model == _watched)
        return;
    forget();
    // The former model may live on; its signals must no longer empty a cache that belongs to the
    // new one.
    for (const QMetaObject::Connection &connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _connections.clear();
    _watched = model;
    if (!model)
        return;
    // Cells are named by their place; when rows come, go or move, the places change.
    const auto reset = [this] { forget(); };
    // The view is the context of these connections, so they end with it. Changes of data are not
    // watched, because a cell reads its texts from the index each time it is asked.
    _connections = { QObject::connect(model, &QAbstractItemModel::modelReset, view(), reset),
        QObject::connect(model, &QAbstractItemModel::layoutChanged, view(), reset),
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view(), reset),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view(), reset),
        QObject::connect(model, &QAbstractItemModel::rowsMoved, view(), reset),
        QObject::connect(model, &QAbstractItemModel::columnsInserted, view(), reset),
        QObject::connect(model, &QAbstractItemModel::columnsRemoved, view(), reset),
        QObject::connect(model, &QAbstractItemModel::columnsMoved, view(), reset) };
}

// The map is emptied before the first deletion, so a lookup made meanwhile cannot find an id that
// is going away. Pointers handed out earlier are dead after this call.
void TovraViewAccessible::forget() const
{
    const auto made = std::exchange(_made, {});
    for (QAccessible::Id id : made)
        QAccessible::deleteAccessibleInterface(id);
}

void TovraViewAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    forget();
}

int TovraViewAccessible::headerRows() const
{
    auto *table = qobject_cast<QTableView *>(view());
    return table && !table->horizontalHeader()->isHidden() ? 1 : 0;
}

// A list counts as one column however many its model has; the column it shows matters only in
// indexOfChildNumber().
int TovraViewAccessible::columnCount() const
{
    const QAbstractItemModel *model = view()->model();
    if (!model)
        return 0;
    return isTable() ? model->columnCount(view()->rootIndex()) : 1;
}

int TovraViewAccessible::rowCount() const
{
    const QAbstractItemModel *model = view()->model();
    return model ? model->rowCount(view()->rootIndex()) : 0;
}

// A table with 3 rows, 4 columns and a visible header has (3 + 1) * 4 = 16 children: 0 to 3 are
// the headers, 4 to 15 the cells.
int TovraViewAccessible::childCount() const
{
    if (!isValid())
        return 0;
    return (rowCount() + headerRows()) * columnCount();
}

// Turns a child number into a model index. With 4 columns and a header, 9 gives row 9 / 4 - 1 = 1
// and column 9 % 4 = 1; the numbers 0 to 3 give row -1, a header, and so no index.
QModelIndex TovraViewAccessible::indexOfChildNumber(int index) const
{
    const int columns = columnCount();
    // Without columns the division below would be by zero.
    if (index < 0 || columns == 0)
        return {};
    const int row = index / columns - headerRows();
    const int column = index % columns;
    if (row < 0)
        return {};
    const int modelColumn = isTable() ? column : static_cast<QListView *>(view())->modelColumn();
    return view()->model()->index(row, modelColumn, view()->rootIndex());
}

// The reverse of indexOfChildNumber(): row 1, column 1 of that table gives (1 + 1) * 4 + 1 = 9. A
// list leaves the column out, since its children are counted by row alone. Both must change
// together.
int TovraViewAccessible::childIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    return (index.row() + headerRows()) * columnCount() + (isTable() ? index.column() : 0);
}

QWidget *TovraViewAccessible::slotWidget(int row) const
{
    auto *cards = qobject_cast<TovraCardList *>(view());
    return cards ? cards->slotWidgetAt(row) : nullptr;
}

QAccessibleInterface *TovraViewAccessible::cell(const QModelIndex &index) const
{
    // The cache key holds only row and column, so an index of another model would be answered with
    // an unrelated cell.
    if (!index.isValid() || index.model() != view()->model())
        return nullptr;
    // In such a row the widget's own interface is the child. It is not put in _made, so forget()
    // never deletes an interface that belongs to a living widget.
    if (QWidget *slot = slotWidget(index.row()))
        return slot->isHidden() ? nullptr : QAccessible::queryAccessibleInterface(slot);
    watch();
    const QPair<int, int> key(index.row(), index.column());
    if (const auto made = _made.constFind(key); made != _made.cend())
        return QAccessible::accessibleInterface(*made);
    QAccessibleInterface *made = new TovraViewCellAccessible(view(), index);
    _made.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface *TovraViewAccessible::child(int index) const
{
    if (!isValid() || index < 0 || index >= childCount())
        return nullptr;
    // Header numbers come first. A list has no header rows and never enters here, which is what
    // makes the cast to QTableView valid.
    if (index < headerRows() * columnCount()) {
        watch();
        const QPair<int, int> key(-1, index);
        if (const auto made = _made.constFind(key); made != _made.cend())
            return QAccessible::accessibleInterface(*made);
        QAccessibleInterface *made = new TovraViewHeaderAccessible(static_cast<QTableView *>(view()), index);
        _made.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    return cell(indexOfChildNumber(index));
}

int TovraViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || !isValid())
        return -1;
    // An interface with an object can only be a widget standing in a card list's row; cells and
    // headers have none and are searched by id below.
    if (QObject *object = child->object()) {
        auto *cards = qobject_cast<TovraCardList *>(view());
        const int row
            = cards && object->isWidgetType() ? cards->rowOfSlot(static_cast<QWidget *>(object)) : -1;
        return row < 0 ? -1 : childIndex(view()->model()->index(row, 0, view()->rootIndex()));
    }
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (auto made = _made.cbegin(); made != _made.cend(); ++made) {
        if (*made != id)
            continue;
        // A header is stored as (-1, column) and its column is already its child number, since
        // headers are counted from 0.
        if (made.key().first < 0)
            return made.key().second;
        return childIndex(view()->model()->index(made.key().first, made.key().second, view()->rootIndex()));
    }
    return -1;
}

QAccessibleInterface *TovraViewAccessible::childAt(int x, int y) const
{
    if (!isValid())
        return nullptr;
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    // The column headers lie inside the table but outside its viewport, so a point out there can
    // only hit one of them.
    if (!view()->viewport()->rect().contains(inViewport)) {
        QAccessibleInterface *header = headerRows() ? child(0) : nullptr;
        for (int column = 0; header && column < columnCount(); ++column) {
            if (QAccessibleInterface *cell = child(column); cell && cell->rect().contains(x, y))
                return cell;
        }
        return nullptr;
    }
    // Between or below the items indexAt() gives an invalid index, and cell() turns that into
    // null.
    return cell(view()->indexAt(inViewport));
}

void *TovraViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface && isTable())
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// Rows are the model's own here, without the header row that child numbers include: cellAt(0, 0)
// in a table with 4 columns and a header is child 4.
QAccessibleInterface *TovraViewAccessible::cellAt(int row, int column) const
{
    const QAbstractItemModel *model = view()->model();
    return model ? cell(model->index(row, column, view()->rootIndex())) : nullptr;
}

int TovraViewAccessible::selectedCellCount() const
{
    return view()->selectionModel() ? int(view()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface *> TovraViewAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    if (view()->selectionModel()) {
        for (const QModelIndex &index : view()->selectionModel()->selectedIndexes()) {
            if (QAccessibleInterface *selected = cell(index))
                cells.append(selected);
        }
    }
    return cells;
}

QString TovraViewAccessible::columnDescription(int column) const
{
    const QAbstractItemModel *model = view()->model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

QString TovraViewAccessible::rowDescription(int row) const
{
    const QAbstractItemModel *model = view()->model();
    return model ? model->headerData(row, Qt::Vertical).toString() : QString();
}

int TovraViewAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<int> TovraViewAccessible::selectedRows() const
{
    QList<int> rows;
    if (view()->selectionModel()) {
        // Lists only rows selected in all their columns; a row with a few selected cells is not
        // among them.
        for (const QModelIndex &index : view()->selectionModel()->selectedRows())
            rows.append(index.row());
    }
    return rows;
}

bool TovraViewAccessible::isRowSelected(int row) const
{
    return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
}
