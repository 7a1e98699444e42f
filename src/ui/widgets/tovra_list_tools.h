#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class TovraCardList;

// The line over a page's card list: the search field, the sort order and how many records the
// list shows of how many ("عدد العملاء: 12 من أصل 2,004"). Its parts are named after the page:
// "customers" gives "customers-search", "customers-sort", "customers-count" and
// "customers-export", which saves the cards shown as a CSV file. The search and the count follow
// the list by themselves; the page puts its records in the chosen order.
class TovraListTools : public QWidget
{
    Q_OBJECT

public:
    // `countLabel` is the Arabic words before the count ("عدد العملاء"); `sortLabels` the Arabic
    // names of the orders offered, the first one chosen at first (none: no sort is offered).
    TovraListTools(TovraCardList *list, const QString &name, const QString &searchHint,
        const QString &countLabel, const QStringList &sortLabels, QWidget *parent = nullptr);

    QLineEdit *search() const { return _search; }
    QComboBox *sort() const { return _sort; }
    QLabel *count() const { return _count; }
    int sortChoice() const;
    // Puts a page's own control (a filter) on the line, before the count.
    void addTool(QWidget *tool);

    // The cards the list shows, in their order and after the search, as CSV rows: each card's
    // title, its lines and its chips, as the page shows them in its language.
    QList<QStringList> csvRows() const;
    // Writes those rows to `path` as "name-export" does once a file is chosen (UTF-8 with a byte
    // order mark, see tovraCsv); false, and a message, when it cannot be written.
    bool saveCsv(const QString &path);

Q_SIGNALS:
    // Another order was chosen: the page shows its records again in it.
    void sortChanged(int choice);

private:
    void _updateCount();
    void _export();

    TovraCardList *_list;
    QString _countLabel;
    QLineEdit *_search;
    QComboBox *_sort = nullptr;
    QLabel *_count;
    QString _name;
};
