#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class TovraCardList;

// The line over a page's card list: the search field, the sort order and how many records the
// list shows of how many ("عدد العملاء: 12 من أصل 2,004"). Its parts are named after the page:
// "customers" gives "customers-search", "customers-sort" and "customers-count". The search and
// the count follow the list by themselves; the page puts its records in the chosen order.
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

Q_SIGNALS:
    // Another order was chosen: the page shows its records again in it.
    void sortChanged(int choice);

private:
    void _updateCount();

    TovraCardList *_list;
    QString _countLabel;
    QLineEdit *_search;
    QComboBox *_sort = nullptr;
    QLabel *_count;
};
