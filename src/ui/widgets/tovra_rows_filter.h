#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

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
