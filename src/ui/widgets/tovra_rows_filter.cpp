#include "tovra_rows_filter.h"

#include "tovra_search.h"
#include "widgets/tovra_rows_model.h"

using namespace Qt::StringLiterals;

TovraRowsFilter::TovraRowsFilter(QObject *parent) : QSortFilterProxyModel(parent) { }

void TovraRowsFilter::setSearch(const QString &text)
{
    if (text == _search)
        return;
    _search = text;
    _words = tovraSearchFold(text).split(u' ', Qt::SkipEmptyParts);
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
