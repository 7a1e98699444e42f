#pragma once

#include "tovra_validation.h"
#include "widgets/tovra_card.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// Records of the workspace as cards: the base of TovraRecordsModel, which holds the records of
// one kind. Cards are composed from a record when first shown and kept until the records or the
// page's lookups change. Which cards are open is kept by id, so it survives a reload. Optional
// leading and trailing slots are rows that hold the page's own widgets (title, notes), so they
// scroll with the cards.
class TovraRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // ClosedShapeRole: for a closed card of a model whose closed cards are all alike, its number
    // of subtitle lines times two, plus one when it shows chips; nothing otherwise.
    enum Role { CardRole = Qt::UserRole + 1, SearchRole, SlotRole, OpenRole, ClosedShapeRole };
    enum class Slot { None, Leading, Trailing };

    void setSlots(bool leading, bool trailing);
    // The widget whose language the texts handed to screen readers follow (the list).
    void setPosition(QWidget *position) { _position = position; }
    // The number of records (cards), slots not counted.
    virtual qsizetype recordCount() const = 0;
    // Composes every card again (the page's lookups changed: an acceptance started, say).
    void recompose();
    // Composes the card of one record again, named by its id; false when no record has it.
    bool recompose(const QString &id);

    // Every closed card has this many subtitle lines and shows chips or not: a closed card's
    // height is then known without composing it, so laying out thousands of cards composes only
    // the ones shown.
    void setUniformClosedCards(int subtitleLines, bool chips);

    bool isOpen(const QString &id) const { return _open.contains(id); }
    void setOpen(QString id, bool open); // by value: see TovraCardList::setOpen
    QSet<QString> openIds() const { return _open; }

    const TovraCard &card(qsizetype recordIndex) const;
    // The card a view's index shows (through any proxy), or none for a slot.
    static const TovraCard *cardAt(const QModelIndex &index)
    {
        return static_cast<const TovraCard *>(index.data(CardRole).value<const void *>());
    }
    // The model row of a record index, and back (-1 for a slot).
    int modelRow(qsizetype recordIndex) const { return int(recordIndex) + (_leading ? 1 : 0); }
    qsizetype rowIndex(int modelRowValue) const;
    Slot slotAt(int modelRowValue) const;
    int slotRow(Slot slot) const;
    // The model row of a card id, or -1.
    int rowOfId(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void openChanged(const QString &id, bool open);

protected:
    explicit TovraRowsModel(QObject *parent) : QAbstractListModel(parent) { }

    // The record's id (its index as text when it has none), its card, and what a search looks
    // in when that is made from the record alone (none: the card's searchText).
    virtual QString recordId(qsizetype recordIndex) const = 0;
    virtual TovraCard composeRecord(qsizetype recordIndex) const = 0;
    virtual std::optional<QString> recordSearch(qsizetype recordIndex) const = 0;

    // Runs `assign`, which puts the new records in place. Records with the same ids in the same
    // order keep the view as it is and only recompose the cards; anything else resets the model.
    void replaceRecords(bool sameIds, const std::function<void()> &assign);
    // Runs `assign`, which puts in place records that differ from the held ones by one run of
    // records: `removed` of them taken out at record index `at`, or `inserted` put in there
    // (one of the two is zero). Every other record keeps its card unless it is named in
    // `changed` (new record indexes, ascending). The view is told of the rows that went or came,
    // so it keeps the cards it shows.
    void spliceRecords(qsizetype at, qsizetype removed, qsizetype inserted, const QList<qsizetype> &changed,
        const std::function<void()> &assign);

private:
    void _forgetCards();
    void _shiftIdRows(qsizetype from, qsizetype by);

    mutable std::vector<std::unique_ptr<TovraCard>> _cards;
    mutable QList<std::optional<QString>> _searches; // case-folded, made on demand
    mutable QHash<QString, int> _idRows; // built on demand
    QSet<QString> _open;
    QPointer<QWidget> _position;
    bool _leading = false;
    bool _trailing = false;
    std::optional<int> _closedShape;
};

// The id of a record: its "id" field, or for a row as the backend sent it, its "id" column.
inline const QString &tovraRecordId(const auto &record)
{
    return record.id;
}
QString tovraRecordId(const TovraRow &row);

// The cards of a list of records of one kind.
template <typename Record> class TovraRecordsModel final : public TovraRowsModel
{
public:
    // A card is kept while its record stays as it is, also when records before it come or go,
    // so it must not show its place (`index`); a page whose cards read more than the record
    // recomposes them when that changes.
    using Compose = std::function<TovraCard(const Record &record, qsizetype index)>;
    using SearchText = std::function<QString(const Record &record)>;

    explicit TovraRecordsModel(Compose compose, QObject *parent = nullptr)
        : TovraRowsModel(parent), _compose(std::move(compose))
    { }

    // Replaces the records. Unchanged records change nothing. When the new records are the held
    // ones in their order with at most one run of records put in or taken out (a colleague's new
    // order at the top), the view is told of those rows only and the other records keep their
    // cards, but for those that changed, which are composed again. Anything else resets the
    // model.
    void setRecords(const QList<Record> &records)
    {
        if (records == _records)
            return;
        // Rows as the backend sent them come anew with every load: telling thousands of them
        // apart field by field costs more than composing again the few cards shown.
        if constexpr (std::is_same_v<Record, TovraRow>) {
            replaceRecords(sameIds(records), [&] { _records = records; });
            return;
        }
        const qsizetype count = records.size();
        const qsizetype held = _records.size();
        const qsizetype common = std::min(count, held);
        // How far the ids agree from the start and from the end. Records without an id are
        // told apart by their place only, so they never start a run of their own.
        const auto sameId = [](const Record &a, const Record &b) {
            const QString &id = tovraRecordId(a);
            return !id.isEmpty() && id == tovraRecordId(b);
        };
        qsizetype head = 0;
        while (head < common && sameId(records.at(head), _records.at(head)))
            ++head;
        qsizetype tail = 0;
        while (tail < common - head && sameId(records.at(count - 1 - tail), _records.at(held - 1 - tail)))
            ++tail;
        if (head + tail < common || !idsGiven(records, head, count - head - tail)
            || !idsGiven(_records, head, held - head - tail)) {
            replaceRecords(sameIds(records), [&] { _records = records; });
            return;
        }
        QList<qsizetype> changed;
        for (qsizetype i = 0; i < head; ++i) {
            if (!(records.at(i) == _records.at(i)))
                changed.append(i);
        }
        for (qsizetype i = count - tail; i < count; ++i) {
            if (!(records.at(i) == _records.at(i - count + held)))
                changed.append(i);
        }
        spliceRecords(head, held - head - tail, count - head - tail, changed, [&] { _records = records; });
    }
    const QList<Record> &records() const { return _records; }

    // What a search looks in, made from the record alone, when that is cheaper than composing
    // the card: a first search over thousands of records then composes no card. The cards'
    // searchText is then not read.
    void setSearchText(SearchText searchText) { _searchText = std::move(searchText); }

    qsizetype recordCount() const override { return _records.size(); }

protected:
    QString recordId(qsizetype at) const override
    {
        const QString &id = tovraRecordId(_records.at(at));
        return id.isEmpty() ? QString::number(at) : id;
    }
    TovraCard composeRecord(qsizetype at) const override { return _compose(_records.at(at), at); }
    std::optional<QString> recordSearch(qsizetype at) const override
    {
        if (!_searchText)
            return std::nullopt;
        return _searchText(_records.at(at));
    }

private:
    // Whether the records have the ids of the held ones, in their order.
    bool sameIds(const QList<Record> &records) const
    {
        if (records.size() != _records.size())
            return false;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (tovraRecordId(records.at(i)) != tovraRecordId(_records.at(i)))
                return false;
        }
        return true;
    }
    // Whether the records from `at` on, `length` of them, each have an id.
    static bool idsGiven(const QList<Record> &records, qsizetype at, qsizetype length)
    {
        for (qsizetype i = at; i < at + length; ++i) {
            if (tovraRecordId(records.at(i)).isEmpty())
                return false;
        }
        return true;
    }

    Compose _compose;
    SearchText _searchText;
    QList<Record> _records;
};
