#pragma once

#include "tovra_cloud/tovra_page.h"
#include "tovra_directory.h"
#include "tovra_sort.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_list_tools.h"

#include <QPointer>

class QLineEdit;
class QVBoxLayout;
class TovraDirectorySheet;
class TovraHistorySheet;
class TovraPageHeader;
class TovraText;

// A card of a master record shows its data as typed. Its title is one value, a bidi isolate
// (FSI … PDI) so it reads in its own direction.
TovraCardText tovraTitle(const QString &value);
// One subtitle line of data values joined by " • ", each value a bidi isolate.
TovraCardText tovraJoinedLine(const QStringList &values);
// The edit button of an opened card of the page `name` ("customers" gives "customers-edit").
TovraCardAction tovraEditAction(const QString &name);
// The history button of an opened card of the page `name` ("customers-history").
TovraCardAction tovraHistoryAction(const QString &name);

// The record of `id` among `records`, or none.
template <typename Record> const Record *tovraRecordOf(const QList<Record> &records, const QString &id)
{
    for (const Record &record : records) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

// A page of master records: the header with its add button, the page's own lines under it,
// the text for an empty list, and one card per row. All of it scrolls as one list, and a
// reload keeps the scroll position, the search and an open add dialog with what was typed.
class TovraDirectoryPage : public TovraPage
{
    Q_OBJECT

public:
    TovraCardList *cards() const { return _cards; }
    TovraPageHeader *header() const { return _header; }
    // The add dialog while it is open.
    TovraDirectorySheet *dialog() const { return _dialog; }
    // A record's history while it is open.
    TovraHistorySheet *historySheet() const;

    // Where customer and person codes take their microseconds from.
    void setClock(TovraMicrosecondClock clock) { _clock = std::move(clock); }

protected:
    // `name` names the page and its list ("customers" gives "customers-page", "customers-list").
    TovraDirectoryPage(TovraCloudHome &home, const QString &name, const QString &title,
        const QString &addText, const QString &emptyText, TovraRowsModel *model);

    // Adds a line of the page under the header, before the empty text.
    void addTop(QWidget *widget);
    // Adds the search field (its hint the Arabic `hint`), the sort and the count as the next
    // line, named after the page; typing filters the cards, and the empty text says when nothing
    // matches. `countLabel` names what is counted ("عدد العملاء").
    template <typename Record>
    TovraListTools *addListTools(
        const QString &hint, const QString &countLabel, const QList<TovraSortChoice<Record>> &sorts)
    {
        QStringList labels;
        for (const TovraSortChoice<Record> &sort : sorts)
            labels.append(sort.label);
        return _addListTools(hint, countLabel, labels);
    }
    // Shows the records of a new workspace in the order chosen; the empty text when there are none.
    template <typename Record>
    void showRecords(const QList<Record> &records, const QList<TovraSortChoice<Record>> &sorts = {})
    {
        const int choice = _tools ? _tools->sortChoice() : 0;
        _cards->setRecords(choice < sorts.size() ? tovraSorted(records, sorts.at(choice)) : records);
        updateEmpty();
    }
    // Shows the page's records again, as they are kept, in the order chosen.
    virtual void showList() = 0;
    // Shows the add dialog, unless one is open already.
    void openDialog(TovraDirectorySheet *dialog);
    // The empty text follows the rows and the search.
    void updateEmpty();
    // Runs when the add button is pressed.
    virtual void add() = 0;
    // Runs when a card's edit button is pressed: opens the record `id` in the add dialog.
    virtual void edit(const QString &id) = 0;

    const TovraMicrosecondClock &clock() const { return _clock; }

    // Whether the cards offer their record's history (TovraRoles::mayReadHistory of the page's
    // table); a change composes the cards again.
    void setHistoryShown(bool shown);
    bool historyShown() const { return _historyShown; }
    // Opens the history of the row `id` of `table`, titled `name`, unless one is open already.
    void openHistory(const QString &table, const QString &id, const QString &name);

private:
    TovraListTools *_addListTools(
        const QString &hint, const QString &countLabel, const QStringList &sortLabels);

    TovraCardList *_cards;
    TovraListTools *_tools = nullptr;
    QWidget *_top;
    QVBoxLayout *_column;
    TovraPageHeader *_header;
    TovraText *_empty;
    QString _emptyText;
    QPointer<TovraDirectorySheet> _dialog;
    QPointer<TovraHistorySheet> _history;
    bool _historyShown = false;
    TovraMicrosecondClock _clock = tovraMicrosecondsNow;
};
