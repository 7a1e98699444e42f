#pragma once

#include "tovra_validation.h"
#include "widgets/tovra_icons.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One text on a card. Arabic texts the program composes are translated when shown; data values
// (names, codes, addresses) are shown as typed and never translated.
struct TovraCardText
{
    QString text;
    bool translated = false;

    static TovraCardText arabic(const QString &text) { return { text, true }; }
    static TovraCardText data(const QString &text) { return { text, false }; }
    bool operator==(const TovraCardText &) const = default;
};

// A button of an opened card. `key` tells the page which action it was.
struct TovraCardAction
{
    QString key;
    QString objectName;
    QString arabicText;
    bool enabled = true;
    bool operator==(const TovraCardAction &) const = default;
};

// What one card shows. Every line is one line on screen, cut with an ellipsis when long.
struct TovraCard
{
    // The row's "id" as text (its position when it has none); set by the model.
    QString id;
    std::optional<TovraIcon> icon;
    TovraCardText title;
    QList<TovraCardText> subtitle; // one entry per line
    QList<TovraCardText> chips;
    // Shown only while the card is open; a card with none cannot be opened.
    QList<TovraCardText> details;
    QList<TovraCardAction> actions;
    std::optional<TovraCardText> note; // after the actions
    // What the search box matches, lower-cased by the model.
    QString searchText;

    bool openable() const { return !details.isEmpty() || !actions.isEmpty() || note; }
};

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

// The search over a rows model: a card stays when its search text holds every typed word,
// ignoring case. Slots always stay.
class TovraRowsFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TovraRowsFilter(QObject *parent = nullptr);
    void setSearch(const QString &text);
    QString search() const { return _search; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString _search;
    QStringList _words;
};

// Paints a card from the palette: a rounded translucent panel, an optional icon on the start
// side, the title in bold, the subtitle lines, chips, and, when open, the detail lines and the
// room for the action row. Follows the layout direction; every line is elided.
class TovraCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int gap = 8; // between cards
    static constexpr int iconSize = 28;
    static constexpr int actionRowHeight = 44;

    explicit TovraCardDelegate(QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of a slot's widget, asked by sizeHint.
    std::function<int(TovraRowsModel::Slot)> slotHeight;
    // The action row of an opened card, asked for its height.
    std::function<QWidget *(const QModelIndex &)> actionRow;

private:
    int _lineHeight(const QFont &font) const;

    // Measuring a font looks it up in the font database each time; a list measures every card
    // with the same two or three fonts.
    mutable QHash<QFont, int> _lineHeights;
};

// A scrolling list of cards over a rows model, with a search filter in between. A click on an
// openable card (or Enter/Space on it) opens or closes it in place; the buttons of an opened
// card are real buttons, so they take the keyboard and speak to screen readers. A new set of
// rows keeps the scroll position, the open cards and the search.
class TovraCardList : public QListView
{
    Q_OBJECT

public:
    explicit TovraCardList(TovraRowsModel::Compose compose, QWidget *parent = nullptr);

    TovraRowsModel *rowsModel() const { return _model; }
    TovraRowsFilter *filter() const { return _filter; }

    void setRows(const TovraRows &rows);
    void recompose();
    void recompose(const QString &id);
    void setSearch(const QString &text);

    // Widgets that scroll with the cards, above and below them. The list does not own the
    // layout inside them; their height follows their size hint.
    void setLeading(QWidget *widget);
    void setTrailing(QWidget *widget);
    QWidget *leading() const { return _leadingWidget; }
    QWidget *trailing() const { return _trailingWidget; }

    // The number of cards shown after the search.
    int visibleCards() const;
    void setOpen(const QString &id, bool open);
    bool isOpen(const QString &id) const { return _model->isOpen(id); }
    // The action row of an open card, or none.
    QWidget *actionRow(const QString &id) const;

    void doItemsLayout() override;

Q_SIGNALS:
    void actionTriggered(const QString &cardId, const QString &actionKey);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void _toggle(const QModelIndex &index);
    void _placeSlots();
    void _syncActionRows();
    QWidget *_makeActionRow(const TovraCard &card);
    void _slotResized();
    QWidget *_slotWidget(TovraRowsModel::Slot slot) const;

    TovraRowsModel *_model;
    TovraRowsFilter *_filter;
    TovraCardDelegate *_delegate;
    QPointer<QWidget> _leadingWidget;
    QPointer<QWidget> _trailingWidget;
    QHash<QString, QPointer<QWidget>> _actionRows;
};
