/*
 * Presents history lines as a flat table whose columns depend on the kind of history, chosen once
 * in the constructor. Cells, headings and widths are looked up through that column list, so a
 * section number has no fixed meaning. setLines() takes the whole list each time and works out
 * whether rows were only added at the end. data() blanks what consecutive lines of one entry
 * repeat, while csvRows() goes straight to _text() and writes each row in full.
 */
#include "tovra_history_model.h"

#include "tovra_localization.h"

using namespace Qt::StringLiterals;

TovraHistoryModel::TovraHistoryModel(TovraHistoryKind kind, QObject *parent)
    : QAbstractTableModel(parent), _kind(kind)
{
    switch (kind) {
    case TovraHistoryKind::Record:
        _columns = { Column::At, Column::By, Column::Action, Column::Field, Column::Before, Column::After,
            Column::Via };
        break;
    case TovraHistoryKind::Money:
        _columns = { Column::At, Column::By, Column::Action, Column::Record, Column::Field, Column::Before,
            Column::After, Column::Via };
        break;
    case TovraHistoryKind::Access:
        _columns = { Column::At, Column::By, Column::Action, Column::Record, Column::Field, Column::After,
            Column::Via };
        break;
    }
}

// If the old lines are an unchanged start of the new ones, only the rest is announced as inserted:
// going from 3 lines to 5 inserts rows 3 to 4, and views keep their selection and scroll position.
// An identical list announces nothing, and anything else resets the model. The size is compared
// first, so that the range given to std::equal cannot run past the end of a shorter list.
void TovraHistoryModel::setLines(QList<TovraHistoryLine> lines)
{
    // A page read adds lines at the end; the lines before stay as they were, unless a grant and
    // its removal met across the pages and both left.
    const bool grown = lines.size() >= _lines.size()
        && std::equal(_lines.cbegin(), _lines.cend(), lines.cbegin(), lines.cbegin() + _lines.size());
    if (grown && lines.size() > _lines.size()) {
        beginInsertRows({}, int(_lines.size()), int(lines.size()) - 1);
        _lines = std::move(lines);
        endInsertRows();
        return;
    }
    if (grown)
        return;
    beginResetModel();
    _lines = std::move(lines);
    endResetModel();
}

void TovraHistoryModel::setLanguage(const QString &language)
{
    if (language == _language)
        return;
    _language = language;
    // An empty model has no last row to point at, so only the headings are announced then.
    if (!_lines.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), { Qt::DisplayRole });
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int TovraHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(_lines.size());
}

int TovraHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_columns.size());
}

QString TovraHistoryModel::_text(const TovraHistoryLine &line, Column column, bool plain) const
{
    // There is no default case, so a new column needs its own entry here, in widthIn() and in
    // _heading().
    switch (column) {
    case Column::At:
        // Digits alone take the page's direction: set apart, the day reads before the time.
        return plain ? line.at : tovraIsolated(line.at);
    case Column::By:
        return line.by.shown(_language, plain);
    case Column::Action:
        return line.action.shown(_language, plain);
    case Column::Record:
        return line.record.shown(_language, plain);
    case Column::Field:
        return line.field.shown(_language, plain);
    case Column::Before:
        return line.before.shown(_language, plain);
    case Column::After:
        return line.after.shown(_language, plain);
    case Column::Via:
        return line.via;
    }
    return {};
}

QVariant TovraHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TovraHistoryLine &line = _lines.at(index.row());
    const Column column = _columns.at(index.column());
    if (role == Qt::DisplayRole) {
        // The lines of one change say once when, by whom and how: under the first of them.
        const bool repeated = index.row() > 0 && _lines.at(index.row() - 1).entryId == line.entryId;
        if (repeated && column != Column::Field && column != Column::Before && column != Column::After)
            return QString();
        return _text(line, column, false);
    }
    if (role == Qt::ToolTipRole && (column == Column::Before || column == Column::After))
        return _text(line, column, false); // a long value cut by its column reads whole
    // Given for each column, so a cell left blank as a repeat still tells which entry it belongs
    // to.
    if (role == Qt::UserRole)
        return line.entryId;
    return {};
}

int TovraHistoryModel::widthIn(int section) const
{
    // The width follows the column and not the position: section 3 is Field with 10 in a record's
    // history, but Record with 13 in the money history.
    switch (_columns.value(section)) {
    case Column::Action:
        return 7;
    case Column::At:
        return 8;
    case Column::By:
        return 11;
    case Column::Field:
        return 10;
    case Column::Via:
        return 15;
    case Column::Record:
        return 13;
    case Column::Before:
    case Column::After:
        return 14;
    }
    return 0;
}

// Gives the Arabic source text; headerData() and csvRows() translate it. The Access kind puts
// other headings on the Record, Field and After columns.
QString TovraHistoryModel::_heading(Column column) const
{
    switch (column) {
    case Column::At:
        return u"الوقت"_s;
    case Column::By:
        return u"بواسطة"_s;
    case Column::Action:
        return u"الإجراء"_s;
    case Column::Record:
        return _kind == TovraHistoryKind::Access ? u"الحساب"_s : u"السجل"_s;
    case Column::Field:
        return _kind == TovraHistoryKind::Access ? u"النوع"_s : u"الحقل"_s;
    case Column::Before:
        return u"القيمة السابقة"_s;
    case Column::After:
        return _kind == TovraHistoryKind::Access ? u"الصلاحية أو النطاق"_s : u"القيمة الجديدة"_s;
    case Column::Via:
        return u"عن طريق"_s;
    }
    return {};
}

QVariant TovraHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range is checked here because at() must not be given a section outside the list.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= _columns.size())
        return {};
    return tovraTranslate(_language, _heading(_columns.at(section)));
}

QList<QStringList> TovraHistoryModel::csvRows() const
{
    QList<QStringList> rows;
    // One more than the lines, for the heading row, which is written even when there are no lines.
    rows.reserve(_lines.size() + 1);
    QStringList headings;
    for (const Column column : _columns)
        headings.append(tovraTranslate(_language, _heading(column)));
    rows.append(headings);
    for (const TovraHistoryLine &line : _lines) {
        QStringList cells;
        // The plain form is asked for, so the time goes into the cell without the direction marks
        // used on screen.
        for (const Column column : _columns)
            cells.append(_text(line, column, true));
        rows.append(cells);
    }
    return rows;
}
