#include "tovra_card_list.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>

using namespace Qt::StringLiterals;

// ----- rows model -----

TovraRowsModel::TovraRowsModel(Compose compose, QObject *parent)
    : QAbstractListModel(parent), _compose(std::move(compose))
{ }

void TovraRowsModel::setSlots(bool leading, bool trailing)
{
    beginResetModel();
    _leading = leading;
    _trailing = trailing;
    endResetModel();
}

void TovraRowsModel::setRows(const TovraRows &rows)
{
    if (rows == _rows)
        return;
    bool sameIds = rows.size() == _rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows.at(i).value(u"id"_s) == _rows.at(i).value(u"id"_s);
    if (sameIds) {
        // The same cards in the same places: the view keeps everything, only texts change.
        _rows = rows;
        recompose();
        return;
    }
    beginResetModel();
    _rows = rows;
    _forgetCards();
    _idRows.clear();
    endResetModel();
}

void TovraRowsModel::_forgetCards()
{
    // Only the cards shown were composed; a slot per row is a null pointer until then.
    _cards.clear();
    _cards.resize(size_t(_rows.size()));
    _searches = QList<std::optional<QString>>(_rows.size());
}

void TovraRowsModel::recompose()
{
    _forgetCards();
    _idRows.clear();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void TovraRowsModel::setUniformClosedCards(int subtitleLines, bool chips)
{
    _closedShape = subtitleLines * 2 + (chips ? 1 : 0);
}

void TovraRowsModel::setSearchText(std::function<QString(const TovraRow &row)> searchText)
{
    _searchText = std::move(searchText);
    _searches = QList<std::optional<QString>>(_rows.size());
}

void TovraRowsModel::recompose(const QString &id)
{
    const int row = rowOfId(id);
    if (row < 0)
        return;
    _cards[size_t(rowIndex(row))].reset();
    _searches[rowIndex(row)].reset();
    Q_EMIT dataChanged(index(row), index(row));
}

void TovraRowsModel::setOpen(const QString &id, bool open)
{
    if (open == _open.contains(id))
        return;
    if (open)
        _open.insert(id);
    else
        _open.remove(id);
    const int row = rowOfId(id);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
    Q_EMIT openChanged(id, open);
}

const TovraCard &TovraRowsModel::card(qsizetype rowIndexValue) const
{
    std::unique_ptr<TovraCard> &slot = _cards[size_t(rowIndexValue)];
    if (!slot) {
        slot = std::make_unique<TovraCard>(_compose(_rows.at(rowIndexValue), rowIndexValue));
        slot->id = _idOf(rowIndexValue);
        slot->searchText = slot->searchText.toCaseFolded();
    }
    return *slot;
}

QString TovraRowsModel::_idOf(qsizetype rowIndexValue) const
{
    return tovraValueText(_rows.at(rowIndexValue).value(u"id"_s)).value_or(QString::number(rowIndexValue));
}

qsizetype TovraRowsModel::rowIndex(int modelRowValue) const
{
    const qsizetype at = modelRowValue - (_leading ? 1 : 0);
    return at >= 0 && at < _rows.size() ? at : -1;
}

TovraRowsModel::Slot TovraRowsModel::slotAt(int modelRowValue) const
{
    if (_leading && modelRowValue == 0)
        return Slot::Leading;
    if (_trailing && modelRowValue == rowCount() - 1)
        return Slot::Trailing;
    return Slot::None;
}

int TovraRowsModel::slotRow(Slot slot) const
{
    if (slot == Slot::Leading)
        return _leading ? 0 : -1;
    if (slot == Slot::Trailing)
        return _trailing ? rowCount() - 1 : -1;
    return -1;
}

int TovraRowsModel::rowOfId(const QString &id) const
{
    if (_idRows.isEmpty() && !_rows.isEmpty()) {
        for (qsizetype i = 0; i < _rows.size(); ++i)
            _idRows.insert(_idOf(i), int(i));
    }
    const auto it = _idRows.constFind(id);
    return it == _idRows.cend() ? -1 : modelRow(it.value());
}

int TovraRowsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(_rows.size()) + (_leading ? 1 : 0) + (_trailing ? 1 : 0);
}

QVariant TovraRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Slot slot = slotAt(index.row());
    if (role == SlotRole)
        return int(slot);
    if (slot != Slot::None)
        return {};
    const qsizetype at = rowIndex(index.row());
    if (at < 0)
        return {};
    if (role == ClosedShapeRole) {
        if (!_closedShape || (!_open.isEmpty() && _open.contains(_idOf(at))))
            return {};
        return *_closedShape;
    }
    if (role == SearchRole && _searchText) {
        std::optional<QString> &search = _searches[at];
        if (!search)
            search = _searchText(_rows.at(at)).toCaseFolded();
        return *search;
    }
    const TovraCard &shown = card(at);
    switch (role) {
    case CardRole:
        return QVariant::fromValue(static_cast<const void *>(&shown));
    case SearchRole:
        return shown.searchText;
    case OpenRole:
        return _open.contains(shown.id);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Screen readers read the card as its lines; the view has no other text for it.
        QStringList lines{ shown.title.text };
        for (const TovraCardText &line : shown.subtitle)
            lines.append(line.text);
        return lines.join(u'\n');
    }
    default:
        return {};
    }
}

Qt::ItemFlags TovraRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || slotAt(index.row()) != Slot::None)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ----- search -----

TovraRowsFilter::TovraRowsFilter(QObject *parent) : QSortFilterProxyModel(parent) { }

void TovraRowsFilter::setSearch(const QString &text)
{
    if (text == _search)
        return;
    _search = text;
    _words = text.toCaseFolded().split(u' ', Qt::SkipEmptyParts);
    // One layout change for the whole list: filtering row by row announces every returning
    // stretch of cards on its own, and a view holding an open card's buttons lays out all
    // its items again for each one (minutes with 20,000 orders).
    invalidate();
}

bool TovraRowsFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (index.data(TovraRowsModel::SlotRole).toInt() != int(TovraRowsModel::Slot::None))
        return true;
    if (_words.isEmpty())
        return true;
    const QString haystack = index.data(TovraRowsModel::SearchRole).toString();
    for (const QString &word : _words) {
        if (!haystack.contains(word))
            return false;
    }
    return true;
}

// ----- delegate -----

namespace {

const TovraCard *cardOf(const QModelIndex &index)
{
    return static_cast<const TovraCard *>(index.data(TovraRowsModel::CardRole).value<const void *>());
}

QString shownText(const QWidget *position, const TovraCardText &text)
{
    return text.translated ? tovraTranslate(position, text.text) : text.text;
}

constexpr int chipHeight = 26;
constexpr int chipGap = 6;

QFont titleFont(QFont font)
{
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.08);
    return font;
}

} // namespace

TovraCardDelegate::TovraCardDelegate(QObject *parent) : QStyledItemDelegate(parent) { }

int TovraCardDelegate::_lineHeight(const QFont &font) const
{
    auto found = _lineHeights.constFind(font);
    if (found == _lineHeights.cend())
        found = _lineHeights.insert(font, QFontMetrics(font).height() + 4);
    return found.value();
}

QSize TovraCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    const auto slot = TovraRowsModel::Slot(index.data(TovraRowsModel::SlotRole).toInt());
    if (slot != TovraRowsModel::Slot::None)
        return { width, slotHeight ? slotHeight(slot) : 0 };
    const QFont font = option.font;
    const auto closedHeight = [&](int subtitleLines, bool chips) {
        return 2 * padding + _lineHeight(titleFont(font)) + subtitleLines * _lineHeight(font)
            + (chips ? chipGap + chipHeight : 0);
    };
    // A closed card of a list whose closed cards are alike is measured without composing it.
    const QVariant shape = index.data(TovraRowsModel::ClosedShapeRole);
    if (shape.isValid())
        return { width, closedHeight(shape.toInt() / 2, shape.toInt() % 2 == 1) + gap };
    const TovraCard *card = cardOf(index);
    if (!card)
        return { width, 0 };
    int height = closedHeight(int(card->subtitle.size()), !card->chips.isEmpty());
    if (index.data(TovraRowsModel::OpenRole).toBool()) {
        height += 8 + int(card->details.size()) * _lineHeight(font);
        if (!card->actions.isEmpty()) {
            QWidget *row = actionRow ? actionRow(index) : nullptr;
            const int textWidth = width - 2 * padding - (card->icon ? iconSize + 12 : 0);
            height += row
                ? (row->hasHeightForWidth() ? row->heightForWidth(textWidth) : row->sizeHint().height())
                : actionRowHeight;
        }
        if (card->note) {
            const int textWidth = width - 2 * padding - (card->icon ? iconSize + 12 : 0);
            const QRect bounds = QFontMetrics(font).boundingRect(
                QRect(0, 0, qMax(textWidth, 40), 10'000), Qt::TextWordWrap, card->note->text);
            height += 6 + bounds.height();
        }
    }
    return { width, height + gap };
}

void TovraCardDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TovraCard *card = cardOf(index);
    if (!card)
        return;
    const QWidget *view = option.widget;
    const QPalette &palette = option.palette;
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    const bool open = index.data(TovraRowsModel::OpenRole).toBool();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(option.rect).adjusted(1, gap / 2.0, -1, -gap / 2.0);
    QColor fill = palette.color(QPalette::AlternateBase);
    if (option.state & QStyle::State_MouseOver && card->openable())
        fill = fill.lighter(fill.lightness() < 128 ? 130 : 104);
    painter->setPen(QPen(palette.color(QPalette::Midlight), 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(panel.adjusted(1, 1, -1, -1), 13, 13);
    }

    QRect inner = panel.toRect().adjusted(padding, padding, -padding, -padding);
    if (card->icon) {
        const QRect iconRect = QStyle::alignedRect(
            option.direction, Qt::AlignTop | Qt::AlignLeft, QSize(iconSize, iconSize), inner);
        painter->drawPixmap(
            iconRect, tovraIconPixmap(*card->icon, iconSize, palette.color(QPalette::Highlight)));
        if (rightToLeft)
            inner.setRight(inner.right() - iconSize - 12);
        else
            inner.setLeft(inner.left() + iconSize + 12);
    }
    const int indicator = card->openable() ? 22 : 0;
    // Absolute: the painter mirrors a relative alignment once more in a right-to-left view.
    const Qt::Alignment start
        = Qt::AlignVCenter | Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const int flags = int(start) | Qt::TextSingleLine;
    const auto drawLine = [&](const QFont &font, const QColor &color, const TovraCardText &text, int y,
                              int width) {
        const int height = _lineHeight(font);
        QRect line(inner.left(), y, width, height);
        if (rightToLeft)
            line.moveRight(inner.right());
        painter->setFont(font);
        painter->setPen(color);
        const QString shown = QFontMetrics(font).elidedText(shownText(view, text), Qt::ElideRight, width);
        painter->drawText(line, flags, shown);
        return height;
    };

    int y = inner.top();
    const QFont bold = titleFont(option.font);
    y += drawLine(bold, palette.color(QPalette::Text), card->title, y, inner.width() - indicator);
    if (indicator) {
        const QRect arrow = QStyle::alignedRect(
            option.direction, Qt::AlignTop | Qt::AlignRight, QSize(20, 20), inner.adjusted(0, 1, 0, 0));
        painter->drawPixmap(arrow,
            tovraIconPixmap(open ? TovraIcon::ExpandLess : TovraIcon::ExpandMore, 20,
                palette.color(QPalette::PlaceholderText)));
    }
    for (const TovraCardText &line : card->subtitle)
        y += drawLine(option.font, palette.color(QPalette::PlaceholderText), line, y, inner.width());

    if (!card->chips.isEmpty()) {
        y += chipGap;
        const QFontMetrics metrics(option.font);
        int x = rightToLeft ? inner.right() : inner.left();
        for (const TovraCardText &chip : card->chips) {
            const QString text = shownText(view, chip);
            const int width = qMin(metrics.horizontalAdvance(text) + 24, inner.width());
            const int left = rightToLeft ? x - width : x;
            if (rightToLeft ? left < inner.left() : left + width > inner.right() + 1)
                break;
            const QRectF box(left, y, width, chipHeight);
            painter->setPen(QPen(palette.color(QPalette::Mid), 1));
            painter->setBrush(palette.color(QPalette::Button));
            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter->setPen(palette.color(QPalette::ButtonText));
            painter->setFont(option.font);
            painter->drawText(box, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, width - 16));
            x = rightToLeft ? left - chipGap : left + width + chipGap;
        }
        y += chipHeight;
    }

    if (open) {
        y += 8;
        for (const TovraCardText &line : card->details)
            y += drawLine(option.font, palette.color(QPalette::Text), line, y, inner.width());
        if (!card->actions.isEmpty()) {
            QWidget *row = actionRow ? actionRow(index) : nullptr;
            y += row
                ? (row->hasHeightForWidth() ? row->heightForWidth(inner.width()) : row->sizeHint().height())
                : actionRowHeight;
        }
        if (card->note) {
            y += 6;
            painter->setFont(option.font);
            painter->setPen(palette.color(QPalette::PlaceholderText));
            painter->drawText(QRect(inner.left(), y, inner.width(), inner.bottom() - y + padding),
                int(start & ~Qt::AlignVCenter) | Qt::AlignTop | Qt::TextWordWrap,
                shownText(view, *card->note));
        }
    }
    painter->restore();
}

void TovraCardDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The only editors are the action rows of opened cards: they sit under the detail lines.
    const TovraCard *card = cardOf(index);
    if (!card) {
        editor->setGeometry(option.rect);
        return;
    }
    const QFont font = option.font;
    QRect inner = option.rect.adjusted(1 + padding, gap / 2 + padding, -1 - padding, -gap / 2 - padding);
    if (card->icon) {
        if (option.direction == Qt::RightToLeft)
            inner.setRight(inner.right() - iconSize - 12);
        else
            inner.setLeft(inner.left() + iconSize + 12);
    }
    int y = inner.top() + _lineHeight(titleFont(font)) + int(card->subtitle.size()) * _lineHeight(font);
    if (!card->chips.isEmpty())
        y += chipGap + chipHeight;
    y += 8 + int(card->details.size()) * _lineHeight(font);
    const int height
        = editor->hasHeightForWidth() ? editor->heightForWidth(inner.width()) : editor->sizeHint().height();
    editor->setGeometry(inner.left(), y, inner.width(), height);
}

// ----- list -----

TovraCardList::TovraCardList(TovraRowsModel::Compose compose, QWidget *parent)
    : QListView(parent),
      _model(new TovraRowsModel(std::move(compose), this)),
      _filter(new TovraRowsFilter(this)),
      _delegate(new TovraCardDelegate(this))
{
    setObjectName(u"card-list"_s);
    _filter->setSourceModel(_model);
    setModel(_filter);
    setItemDelegate(_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setBatchSize(400); // see doItemsLayout
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);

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

    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        _actionRows.clear();
        _syncActionRows();
    });
    connect(_filter, &QAbstractItemModel::layoutChanged, this, [this] { _syncActionRows(); });
    connect(_filter, &QAbstractItemModel::rowsInserted, this, [this] { _syncActionRows(); });
    connect(_model, &QAbstractItemModel::dataChanged, this, [this] { _syncActionRows(); });
}

void TovraCardList::setRows(const TovraRows &rows)
{
    // A reload replaces the rows; the user's place in the list stays where it was.
    const int scroll = verticalScrollBar()->value();
    const bool reset = rows.size() != _model->rows().size();
    _model->setRows(rows);
    if (reset || scroll != verticalScrollBar()->value()) {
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

void TovraCardList::recompose(const QString &id)
{
    _model->recompose(id);
    _syncActionRows();
    scheduleDelayedItemsLayout();
}

void TovraCardList::setSearch(const QString &text)
{
    _filter->setSearch(text);
    _syncActionRows();
}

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

int TovraCardList::visibleCards() const
{
    return _filter->rowCount() - (_leadingWidget ? 1 : 0) - (_trailingWidget ? 1 : 0);
}

void TovraCardList::setOpen(const QString &id, bool open)
{
    _model->setOpen(id, open);
    _syncActionRows();
    scheduleDelayedItemsLayout();
}

QWidget *TovraCardList::actionRow(const QString &id) const
{
    return _actionRows.value(id);
}

void TovraCardList::_toggle(const QModelIndex &index)
{
    const QModelIndex source = _filter->mapToSource(index);
    const qsizetype at = _model->rowIndex(source.row());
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
        _toggle(index);
}

void TovraCardList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && currentIndex().isValid()) {
        _toggle(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QWidget *TovraCardList::_makeActionRow(const TovraCard &card)
{
    auto *row = new QWidget(viewport());
    row->setObjectName(u"card-actions"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    for (const TovraCardAction &action : card.actions) {
        auto *button = new QPushButton(row);
        button->setObjectName(action.objectName.isEmpty() ? action.key : action.objectName);
        button->setProperty("actionKey", action.key);
        tovraTranslatedText(button, action.arabicText);
        button->setEnabled(action.enabled);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this,
            [this, id = card.id, key = action.key] { Q_EMIT actionTriggered(id, key); });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return row;
}

void TovraCardList::_syncActionRows()
{
    // Opened cards with actions carry a row of real buttons; it follows the card's actions.
    QSet<QString> wanted;
    for (const QString &id : _model->openIds()) {
        const int sourceRow = _model->rowOfId(id);
        if (sourceRow < 0)
            continue;
        const QModelIndex shown = _filter->mapFromSource(_model->index(sourceRow));
        if (!shown.isValid())
            continue;
        const TovraCard &card = _model->card(_model->rowIndex(sourceRow));
        if (card.actions.isEmpty())
            continue;
        wanted.insert(id);
        QPointer<QWidget> row = _actionRows.value(id);
        if (row && indexWidget(shown) == row) {
            const auto buttons = row->findChildren<QPushButton *>();
            bool same = buttons.size() == card.actions.size();
            for (qsizetype i = 0; same && i < buttons.size(); ++i)
                same = buttons.at(i)->property("actionKey").toString() == card.actions.at(i).key;
            if (same) {
                for (qsizetype i = 0; i < buttons.size(); ++i)
                    buttons.at(i)->setEnabled(card.actions.at(i).enabled);
                continue;
            }
        }
        QWidget *made = _makeActionRow(card);
        setIndexWidget(shown, made);
        if (row && row != made)
            row->deleteLater(); // the view let go of it above
        _actionRows.insert(id, made);
    }
    for (auto it = _actionRows.begin(); it != _actionRows.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (QWidget *row = it.value()) {
            // The view keeps a plain pointer to an index widget and is not told when it is
            // deleted: it must let go of it first, or its next layout touches freed memory.
            const QModelIndex shown = _filter->mapFromSource(_model->index(_model->rowOfId(it.key())));
            if (shown.isValid() && indexWidget(shown) == row)
                setIndexWidget(shown, nullptr);
            row->deleteLater();
        }
        it = _actionRows.erase(it);
    }
}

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
    scheduleDelayedItemsLayout();
}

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
