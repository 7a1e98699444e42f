/*
 * Shows a model's cards in a scrolling list that opens and closes them, with an optional widget
 * row before and after the cards. The view sits on a search filter over the model, so row numbers
 * of the view and of the model differ and are mapped at each crossing. Opening, recomposing or
 * filtering changes the rows first, then hands the delegate the cells that need real buttons, and
 * a new layout follows where heights may have changed. Leading and trailing widgets are children
 * of the viewport, laid over the rows that reserve their height, so they are placed again after
 * layout, scrolling and resizing.
 */
#include "tovra_card_list.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_card_delegate.h"
#include "widgets/tovra_widgets.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

using namespace Qt::StringLiterals;

TovraCardList::TovraCardList(TovraRowsModel *model, QWidget *parent)
    : QListView(parent),
      _model(model),
      _filter(new TovraRowsFilter(this)),
      _delegate(new TovraCardDelegate(
          this, [this](QWidget *cell, const QModelIndex &) { return _makeActionRow(cell); },
          [this](QWidget *row, const QModelIndex &index) { _fillActionRow(row, index); }))
{
    setObjectName(u"card-list"_s);
    // The list owns the model from here on, whatever parent it had before.
    _model->setParent(this);
    _model->setPosition(this);
    _filter->setSourceModel(_model);
    setModel(_filter);
    setItemDelegate(_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // An opened card is taller than a closed one, so each row is measured by itself.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setBatchSize(400); // see doItemsLayout
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);

    // A slot row is as high as its widget needs at the full viewport width, the width _placeSlots
    // gives it. isHidden is true only for a widget hidden explicitly, so a slot still counts while
    // the list itself is not on screen yet; a hidden one shrinks its row to 0.
    _delegate->slotHeight = [this](TovraRowsModel::Slot slot) {
        QWidget *widget = _slotWidget(slot);
        if (!widget || widget->isHidden())
            return 0;
        const int width = viewport()->width();
        return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    };
    _delegate->actionRow = [this](const QModelIndex &index) { return indexWidget(index); };

    // Composed Arabic texts are translated while painting: a new language only repaints.
    new TovraLocaleReader(this, [this] { viewport()->update(); });

    // A reset or a search lets go of the rows' widgets; they come back as the cards show again.
    connect(_filter, &QAbstractItemModel::modelReset, this, [this] { _syncActionRows(); });
    connect(_filter, &QAbstractItemModel::layoutChanged, this, [this] { _syncActionRows(); });
    connect(_filter, &QAbstractItemModel::rowsInserted, this, [this] { _syncActionRows(); });
    connect(_model, &QAbstractItemModel::dataChanged, this, [this] { _syncActionRows(); });
}

// Runs `replace` and restores the scroll position if the number of records or the scroll value
// changed. The buttons are synchronised in either case, since the new records may carry other
// actions.
void TovraCardList::_replaceRecords(const std::function<void()> &replace)
{
    // A reload replaces the records; the user's place in the list stays where it was.
    const int scroll = verticalScrollBar()->value();
    const qsizetype before = _model->recordCount();
    replace();
    const bool reset = before != _model->recordCount();
    if (reset || scroll != verticalScrollBar()->value()) {
        // setValue clamps to the scroll bar's current range, so the pending layout has to run
        // first: with a range still at 0, a saved position of 1200 would end up at 0.
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(scroll);
    }
    _syncActionRows();
}

void TovraCardList::recompose()
{
    _model->recompose();
    _syncActionRows();
    scheduleDelayedItemsLayout();
}

// Composes one card again; when the model reports false, neither buttons nor layout are touched.
void TovraCardList::recompose(const QString &id)
{
    if (!_model->recompose(id))
        return;
    _syncActionRows();
    scheduleDelayedItemsLayout();
}

void TovraCardList::setSearch(const QString &text)
{
    _filter->setSearch(text);
    _syncActionRows();
}

// Puts `widget`, which must not be null, in the row before the cards; the viewport becomes its
// parent. The pointer is stored before the model gets the row, because measuring that row asks for
// the widget. The other slot's present state is passed along so that it keeps its row.
void TovraCardList::setLeading(QWidget *widget)
{
    _leadingWidget = widget;
    widget->setParent(viewport());
    widget->installEventFilter(this);
    _model->setSlots(true, bool(_trailingWidget));
    widget->show();
    _placeSlots();
}

void TovraCardList::setTrailing(QWidget *widget)
{
    _trailingWidget = widget;
    widget->setParent(viewport());
    widget->installEventFilter(this);
    _model->setSlots(bool(_leadingWidget), true);
    widget->show();
    _placeSlots();
}

QWidget *TovraCardList::_slotWidget(TovraRowsModel::Slot slot) const
{
    if (slot == TovraRowsModel::Slot::Leading)
        return _leadingWidget;
    if (slot == TovraRowsModel::Slot::Trailing)
        return _trailingWidget;
    return nullptr;
}

// Counts the cards that pass the search: 12 rows in the filter with both slots set are 10 cards.
int TovraCardList::visibleCards() const
{
    return _filter->rowCount() - (_leadingWidget ? 1 : 0) - (_trailingWidget ? 1 : 0);
}

// `id` is a copy because toggle passes the id held inside a card of the model, which may change
// while the card opens or closes.
void TovraCardList::setOpen(QString id, bool open)
{
    const bool was = _model->isOpen(id);
    _model->setOpen(id, open);
    _syncActionRows();
    scheduleDelayedItemsLayout();
    const int sourceRow = _model->rowOfId(id);
    // A card hidden by the search maps to an invalid index, and nothing is announced for it.
    const QModelIndex shown
        = sourceRow < 0 ? QModelIndex() : _filter->mapFromSource(_model->index(sourceRow));
    if (was != open && shown.isValid() && QAccessible::isActive()) {
        // Screen readers hear the card open or close.
        QAccessible::State changed;
        // The event carries the states that changed, not their new values, so both flags are set
        // for opening as well as closing.
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(this, changed);
        event.setChild(shown.row());
        QAccessible::updateAccessibility(&event);
    }
}

// Null for an unknown id, a card the search hides, or a card whose cell holds no buttons.
QWidget *TovraCardList::actionRow(const QString &id) const
{
    const int sourceRow = _model->rowOfId(id);
    return sourceRow < 0 ? nullptr : indexWidget(_filter->mapFromSource(_model->index(sourceRow)));
}

QWidget *TovraCardList::slotWidgetAt(int row) const
{
    const QModelIndex source = _filter->mapToSource(_filter->index(row, 0));
    return source.isValid() ? _slotWidget(_model->slotAt(source.row())) : nullptr;
}

// The row counts as the view shows it. With a leading slot, 12 cards of which 3 match the search,
// and a trailing slot, the trailing widget is in row 4, though it is row 13 of the model.
int TovraCardList::rowOfSlot(const QWidget *widget) const
{
    for (auto slot : { TovraRowsModel::Slot::Leading, TovraRowsModel::Slot::Trailing }) {
        // Without the null test, a null `widget` would match a slot that is not set.
        if (widget && _slotWidget(slot) == widget)
            return _filter->mapFromSource(_model->index(_model->slotRow(slot))).row();
    }
    return -1;
}

void TovraCardList::toggle(const QModelIndex &index)
{
    const QModelIndex source = _filter->mapToSource(index);
    const qsizetype at = _model->rowIndex(source.row());
    // Slot rows have no card and stop here, so callers may pass any row that was clicked.
    if (at < 0)
        return;
    const TovraCard &card = _model->card(at);
    if (!card.openable())
        return;
    setOpen(card.id, !_model->isOpen(card.id));
}

void TovraCardList::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid())
        toggle(index);
}

// The key is consumed even if the current card cannot be opened; without a current row it goes to
// the base class.
void TovraCardList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && currentIndex().isValid()) {
        toggle(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QWidget *TovraCardList::_makeActionRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"card-actions"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    // The stretch stays the last item and pushes the buttons to the start side, which is the right
    // in a right-to-left layout.
    layout->addStretch(1);
    return row;
}

void TovraCardList::_fillActionRow(QWidget *row, const QModelIndex &index)
{
    const TovraCard *card = TovraRowsModel::cardAt(index);
    if (!card)
        return;
    // The buttons follow the card's actions: the same actions only change whether they can be
    // pressed, others replace them.
    const QList<QPushButton *> buttons = row->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
    // The card id is compared as well as the keys: two cards may offer the same actions, and a
    // button kept from another card would report that card's id.
    bool same = buttons.size() == card->actions.size();
    for (qsizetype i = 0; same && i < buttons.size(); ++i)
        same = buttons.at(i)->property("actionKey").toString() == card->actions.at(i).key
            && buttons.at(i)->property("cardId").toString() == card->id;
    if (same) {
        for (qsizetype i = 0; i < buttons.size(); ++i)
            buttons.at(i)->setEnabled(card->actions.at(i).enabled);
        return;
    }
    // A deleted button leaves the layout by itself, so only the stretch remains.
    qDeleteAll(buttons);
    auto *layout = static_cast<QHBoxLayout *>(row->layout());
    for (const TovraCardAction &action : card->actions) {
        auto *button = new QPushButton(row);
        button->setObjectName(action.objectName.isEmpty() ? action.key : action.objectName);
        button->setProperty("actionKey", action.key);
        button->setProperty("cardId", card->id);
        tovraTranslatedText(button, action.arabicText);
        button->setEnabled(action.enabled);
        button->setCursor(Qt::PointingHandCursor);
        // Id and key are captured by value, so a click does not depend on the card still being at
        // the same place in the model.
        connect(button, &QPushButton::clicked, this,
            [this, id = card->id, key = action.key] { Q_EMIT actionTriggered(id, key); });
        // Inserting before the stretch keeps the order of the actions: the first button goes to
        // index 0, the second to index 1.
        layout->insertWidget(layout->count() - 1, button);
    }
    // The card's height follows its row of buttons.
    scheduleDelayedItemsLayout();
}

// Collects the whole set of cells each time, so callers need not say what changed.
void TovraCardList::_syncActionRows()
{
    // Opened cards with actions carry a row of real buttons in their cell.
    QModelIndexList cells;
    for (const QString &id : _model->openIds()) {
        const int sourceRow = _model->rowOfId(id);
        // An open id may have no row at the moment, and a card opened for its details or note
        // alone needs no buttons.
        if (sourceRow < 0 || _model->card(_model->rowIndex(sourceRow)).actions.isEmpty())
            continue;
        const QModelIndex shown = _filter->mapFromSource(_model->index(sourceRow));
        if (shown.isValid())
            cells.append(shown);
    }
    _delegate->showIn(cells);
}

// visualRect is in viewport coordinates, so a 120 pixel row scrolled up by 30 gives its widget top
// -30 and height 120. Left edge and width come from the viewport, not from the row.
void TovraCardList::_placeSlots()
{
    for (auto slot : { TovraRowsModel::Slot::Leading, TovraRowsModel::Slot::Trailing }) {
        QWidget *widget = _slotWidget(slot);
        if (!widget)
            continue;
        const int sourceRow = _model->slotRow(slot);
        const QModelIndex index = _filter->mapFromSource(_model->index(sourceRow));
        const QRect area = visualRect(index);
        widget->setGeometry(0, area.top(), viewport()->width(), area.height());
    }
}

void TovraCardList::_slotResized()
{
    // A slot's content changed height (a message appeared, tiles wrapped): lay the list out again.
    scheduleDelayedItemsLayout();
}

// The mode is chosen anew for each layout. With 3000 cards at the top, the first pass measures 400
// and later passes add the rest.
void TovraCardList::doItemsLayout()
{
    // From the top, a list of thousands of cards is laid out a batch at a time, so its first
    // frame shows without measuring every card first. Further down it is laid out at once: while
    // batches run, the list is only as long as the cards measured so far, and the user's place
    // would move.
    setLayoutMode(verticalScrollBar()->value() == 0 ? QListView::Batched : QListView::SinglePass);
    QListView::doItemsLayout();
}

void TovraCardList::updateGeometries()
{
    QListView::updateGeometries();
    // The base class has to go first, here and when scrolling, so that the row rectangles read are
    // the current ones.
    _placeSlots();
}

void TovraCardList::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    _placeSlots();
}

void TovraCardList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // A new width can change the height of a slot whose content wraps, so the rows are measured
    // again.
    scheduleDelayedItemsLayout();
}

// Only watches the slot widgets; the event still goes on to them and to the base class.
bool TovraCardList::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == _leadingWidget || watched == _trailingWidget) && event->type() == QEvent::LayoutRequest)
        _slotResized();
    return QListView::eventFilter(watched, event);
}

bool TovraCardList::viewportEvent(QEvent *event)
{
    // Keep the slot geometry in step when the viewport changes size.
    if (event->type() == QEvent::Resize)
        _placeSlots();
    return QListView::viewportEvent(event);
}
