#pragma once

#include "tovra_validation.h"
#include "widgets/tovra_card.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Rows of the workspace as cards. Cards are composed from a row when first shown and kept
// until the rows or the page's lookups change. Which cards are open is kept by id, so it
// survives a reload. Optional leading and trailing slots are rows that hold the page's own
// widgets (title, notes), so they scroll with the cards.
class TovraRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // ClosedShapeRole: for a closed card of a model whose closed cards are all alike, its number
    // of subtitle lines times two, plus one when it shows chips; nothing otherwise.
    enum Role { CardRole = Qt::UserRole + 1, SearchRole, SlotRole, OpenRole, ClosedShapeRole };
    enum class Slot { None, Leading, Trailing };

    using Compose = std::function<TovraCard(const TovraRow &row, qsizetype index)>;

    explicit TovraRowsModel(Compose compose, QObject *parent = nullptr);

    void setSlots(bool leading, bool trailing);
    // Replaces the rows. Unchanged rows change nothing; the same ids in the same order only
    // recompose the cards; anything else resets the model.
    void setRows(const TovraRows &rows);
    const TovraRows &rows() const { return _rows; }
    // Composes every card again (the page's lookups changed: an acceptance started, say).
    void recompose();
    // Composes the card of one row again, named by its id.
    void recompose(const QString &id);

    // Every closed card has this many subtitle lines and shows chips or not: a closed card's
    // height is then known without composing it, so laying out thousands of cards composes only
    // the ones shown.
    void setUniformClosedCards(int subtitleLines, bool chips);
    // What a search looks in, made from the row alone, when that is cheaper than composing
    // the card: a first search over thousands of rows then composes no card. The cards'
    // searchText is then not read.
    void setSearchText(std::function<QString(const TovraRow &row)> searchText);

    bool isOpen(const QString &id) const { return _open.contains(id); }
    void setOpen(const QString &id, bool open);
    QSet<QString> openIds() const { return _open; }

    const TovraCard &card(qsizetype rowIndex) const;
    // The model row of a workspace row index, and back (-1 for a slot).
    int modelRow(qsizetype rowIndex) const { return int(rowIndex) + (_leading ? 1 : 0); }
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

private:
    QString _idOf(qsizetype rowIndexValue) const;
    void _forgetCards();

    Compose _compose;
    TovraRows _rows;
    mutable std::vector<std::unique_ptr<TovraCard>> _cards;
    std::function<QString(const TovraRow &row)> _searchText;
    mutable QList<std::optional<QString>> _searches; // case-folded, made on demand
    mutable QHash<QString, int> _idRows; // built on demand
    QSet<QString> _open;
    bool _leading = false;
    bool _trailing = false;
    std::optional<int> _closedShape;
};
