/*
 * Keeps one lazily composed card and one search text per record, and answers views and filters
 * from them by role. Model rows and record indexes differ by one when there is a leading slot; the
 * caches and the id lookup use record indexes, and modelRow and rowIndex convert. New records
 * arrive through replaceRecords or spliceRecords, which run the caller's assignment and then bring
 * the caches in line. Neither touches the set of open ids.
 */
#include "tovra_rows_model.h"

#include "tovra_localization_widgets.h"
#include "tovra_search.h"

using namespace Qt::StringLiterals;

QString tovraRecordId(const TovraRow &row)
{
    return tovraValueText(row.value(u"id"_s)).value_or(QString());
}

void TovraRowsModel::setSlots(bool leading, bool trailing)
{
    // A leading slot moves every record down one row, so the view starts over; the caches count
    // records and stay valid.
    beginResetModel();
    _leading = leading;
    _trailing = trailing;
    endResetModel();
}

void TovraRowsModel::replaceRecords(bool sameIds, const std::function<void()> &assign)
{
    if (sameIds) {
        // The same cards in the same places: the view keeps everything, only texts change.
        assign();
        recompose();
        return;
    }
    beginResetModel();
    assign();
    // Runs after assign, since it sizes the caches by the new recordCount().
    _forgetCards();
    _idRows.clear();
    endResetModel();
}

void TovraRowsModel::spliceRecords(qsizetype at, qsizetype removed, qsizetype inserted,
    const QList<qsizetype> &changed, const std::function<void()> &assign)
{
    Q_ASSERT(removed == 0 || inserted == 0);
    const int first = modelRow(at);
    if (removed > 0) {
        // Read now, because after assign recordId(i) would name other records.
        QStringList gone;
        if (!_idRows.isEmpty()) {
            for (qsizetype i = at; i < at + removed; ++i)
                gone.append(recordId(i));
        }
        // The last row is inclusive: with a leading slot, removing 3 records at index 2 announces
        // rows 3 to 5.
        beginRemoveRows({}, first, first + int(removed) - 1);
        assign();
        _cards.erase(_cards.begin() + at, _cards.begin() + at + removed);
        _searches.remove(at, removed);
        for (const QString &id : std::as_const(gone))
            _idRows.remove(id);
        // The removed ids are already out, so only records after the run move: with 2 taken out at
        // index 3, the record at 5 lands on 3.
        _shiftIdRows(at, -removed);
        endRemoveRows();
    } else if (inserted > 0) {
        beginInsertRows({}, first, first + int(inserted) - 1);
        assign();
        // Empty slots: the new cards are composed when shown.
        std::vector<std::unique_ptr<TovraCard>> fresh(static_cast<size_t>(inserted));
        _cards.insert(_cards.begin() + at, std::make_move_iterator(fresh.begin()),
            std::make_move_iterator(fresh.end()));
        _searches.insert(at, inserted, std::nullopt);
        // Must come before the new ids go in, or they would be shifted too.
        _shiftIdRows(at, inserted);
        // An empty hash means not built yet. Filling in only the new ids would make rowOfId skip
        // the full build and miss the other records.
        if (!_idRows.isEmpty()) {
            for (qsizetype i = at; i < at + inserted; ++i)
                _idRows.insert(recordId(i), int(i));
        }
        endInsertRows();
    } else {
        assign();
    }
    if (changed.isEmpty())
        return;
    for (const qsizetype i : changed) {
        _cards[size_t(i)].reset();
        _searches[i].reset();
    }
    // One range from first to last, so ascending order matters; unchanged rows between are
    // announced as well but keep their cards.
    Q_EMIT dataChanged(index(modelRow(changed.first())), index(modelRow(changed.last())));
}

void TovraRowsModel::_shiftIdRows(qsizetype from, qsizetype by)
{
    // The places of the records after a splice move by what came or went before them.
    for (auto it = _idRows.begin(); it != _idRows.end(); ++it) {
        if (it.value() >= from)
            it.value() += int(by);
    }
}

void TovraRowsModel::_forgetCards()
{
    // Only the cards shown were composed; a slot per row is a null pointer until then.
    _cards.clear();
    _cards.resize(size_t(recordCount()));
    _searches = QList<std::optional<QString>>(recordCount());
}

void TovraRowsModel::recompose()
{
    // The ids stay, and with them the places of _idRows.
    _forgetCards();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void TovraRowsModel::setUniformClosedCards(int subtitleLines, bool chips)
{
    // Two lines with chips give 5, two without give 4; the lowest bit is the chips.
    _closedShape = subtitleLines * 2 + (chips ? 1 : 0);
}

bool TovraRowsModel::recompose(const QString &id)
{
    const int row = rowOfId(id);
    if (row < 0)
        return false;
    _cards[size_t(rowIndex(row))].reset();
    _searches[rowIndex(row)].reset();
    Q_EMIT dataChanged(index(row), index(row));
    return true;
}

void TovraRowsModel::setOpen(QString id, bool open)
{
    // Asking for the state it already has emits nothing. An id no record holds is still remembered
    // and announced through openChanged.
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
    // The slot owns the card by pointer, so a reference to a composed card survives the splicing
    // of other records and ends when its own slot is reset.
    std::unique_ptr<TovraCard> &slot = _cards[size_t(rowIndexValue)];
    if (!slot) {
        slot = std::make_unique<TovraCard>(composeRecord(rowIndexValue));
        slot->id = recordId(rowIndexValue);
        slot->searchText = tovraSearchFold(slot->searchText);
    }
    return *slot;
}

qsizetype TovraRowsModel::rowIndex(int modelRowValue) const
{
    // With a leading slot and 10 records, row 0 gives -1, and row 11, the trailing slot, gives 10,
    // which is out of range and becomes -1.
    const qsizetype at = modelRowValue - (_leading ? 1 : 0);
    return at >= 0 && at < recordCount() ? at : -1;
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
    // Built in one pass on the first lookup after a reset; if two records share an id, the later
    // one wins.
    if (_idRows.isEmpty() && recordCount() > 0) {
        for (qsizetype i = 0; i < recordCount(); ++i)
            _idRows.insert(recordId(i), int(i));
    }
    const auto it = _idRows.constFind(id);
    return it == _idRows.cend() ? -1 : modelRow(it.value());
}

int TovraRowsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(recordCount()) + (_leading ? 1 : 0) + (_trailing ? 1 : 0);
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
    // Answered before card() is called, so measuring closed cards composes none.
    if (role == ClosedShapeRole) {
        if (!_closedShape || (!_open.isEmpty() && _open.contains(recordId(at))))
            return {};
        return *_closedShape;
    }
    // The folded text is cached per record. When recordSearch gives none, the cache stays empty
    // and the card's own searchText answers below.
    if (role == SearchRole) {
        std::optional<QString> &search = _searches[at];
        if (!search) {
            if (std::optional<QString> text = recordSearch(at))
                search = tovraSearchFold(*text);
        }
        if (search)
            return *search;
    }
    const TovraCard &shown = card(at);
    switch (role) {
    case CardRole:
        // A bare pointer into the cache, good until that card is recomposed or its record goes;
        // cardAt reads it back.
        return QVariant::fromValue(static_cast<const void *>(&shown));
    case SearchRole:
        return shown.searchText;
    case OpenRole:
        return _open.contains(shown.id);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Screen readers read the card as the lines it shows, in the language shown; the view
        // has no other text for it.
        const auto text = [this](const TovraCardText &line) {
            return line.translated ? tovraTranslate(_position, line.text) : line.text;
        };
        QStringList lines{ text(shown.title) };
        for (const TovraCardText &line : shown.subtitle)
            lines.append(text(line));
        for (const TovraCardText &chip : shown.chips)
            lines.append(text(chip));
        if (_open.contains(shown.id)) {
            for (const TovraCardText &line : shown.details) {
                if (!line.text.isEmpty())
                    lines.append(text(line));
            }
        }
        return lines.join(u'\n');
    }
    default:
        return {};
    }
}

Qt::ItemFlags TovraRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (slotAt(index.row()) != Slot::None)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ----- search -----
