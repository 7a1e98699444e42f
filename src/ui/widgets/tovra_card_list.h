#pragma once

#include "widgets/tovra_card.h"
#include "widgets/tovra_rows_filter.h"
#include "widgets/tovra_rows_model.h"

#include <QHash>
#include <QListView>
#include <QPointer>

class TovraCardDelegate;

// A scrolling list of cards over a rows model, with a search filter in between. A click on an
// openable card (or Enter/Space on it) opens or closes it in place; the buttons of an opened
// card are real buttons, so they take the keyboard and speak to screen readers. A new set of
// rows keeps the scroll position, the open cards and the search.
class TovraCardList : public QListView
{
    Q_OBJECT

public:
    // The list takes the model (a TovraRecordsModel of the page's kind of record).
    explicit TovraCardList(TovraRowsModel *model, QWidget *parent = nullptr);
    // A list of the cards `compose` makes of records of one kind.
    template <typename Record>
    static TovraCardList *of(typename TovraRecordsModel<Record>::Compose compose, QWidget *parent)
    {
        return new TovraCardList(new TovraRecordsModel<Record>(std::move(compose)), parent);
    }

    TovraRowsModel *rowsModel() const { return _model; }
    TovraRowsFilter *filter() const { return _filter; }

    // Replaces the records, of the kind the list's model holds.
    template <typename Record> void setRecords(const QList<Record> &records)
    {
        auto *model = dynamic_cast<TovraRecordsModel<Record> *>(_model);
        Q_ASSERT(model);
        _replaceRecords([&] { model->setRecords(records); });
    }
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
    // The id is taken by value: a caller may hand the id of a card that opening it recomposes.
    void setOpen(QString id, bool open);
    bool isOpen(const QString &id) const { return _model->isOpen(id); }
    // The action row of an open card, or none.
    QWidget *actionRow(const QString &id) const;
    // Opens or closes the card at a row of the view, as a click on it does.
    void toggle(const QModelIndex &index);
    // The page's widget standing in a row of the view, or none; the row of such a widget, or -1.
    QWidget *slotWidgetAt(int row) const;
    int rowOfSlot(const QWidget *widget) const;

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
    void _replaceRecords(const std::function<void()> &replace);
    void _placeSlots();
    void _syncActionRows();
    QWidget *_makeActionRow(QWidget *parent);
    void _fillActionRow(QWidget *row, const QModelIndex &index);
    void _slotResized();
    QWidget *_slotWidget(TovraRowsModel::Slot slot) const;

    TovraRowsModel *_model;
    TovraRowsFilter *_filter;
    TovraCardDelegate *_delegate;
    QPointer<QWidget> _leadingWidget;
    QPointer<QWidget> _trailingWidget;
};
