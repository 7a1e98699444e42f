/*
 * Shows a day's roster as a table whose columns depend on the mode, with edit buttons kept to the
 * rows in view. The model holds the lines and turns each column number into text, while the view
 * sets delegates and widths from the column numbers the model gives. After a mode change the
 * columns have to be laid out again, because the same number then stands for another column.
 * Scrolling and resizing ask for a delayed sync of the buttons, and a model reset does it
 * directly. A click on a button leaves as a signal that carries the person's id, not the row.
 */
#include "tovra_attendance_roster.h"

#include "tovra_attendance.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_widgets.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Stands for a value that is absent, as opposed to one that is an empty string.
const QString dash = u"—"_s;

// A value without a text form comes back as an empty string, so callers that must tell absent from
// empty look at the raw value too.
QString text(const TovraRow &row, const QString &column)
{
    return tovraValueText(row.value(column)).value_or(QString());
}

// The note column: at most two lines of the note, the last cut with an ellipsis.
class NoteDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int width = option->rect.width() - 12;
        // The text is cut here, once the base class has filled it in from the model. WrapText is
        // then needed for the two lines to be drawn as two.
        option->text = tovraElidedLines(option->text, option->font, width, 2);
        option->features |= QStyleOptionViewItem::WrapText;
    }
};

} // namespace

TovraAttendanceRosterModel::TovraAttendanceRosterModel(QWidget *position, QObject *parent)
    : QAbstractTableModel(parent), _position(position)
{ }

// The old lines are dropped with the mode, so the caller has to set new ones. Asking for the mode
// already in use changes nothing, and the lines and the selection stay.
void TovraAttendanceRosterModel::setMode(bool meterMode)
{
    if (meterMode == _meterMode)
        return;
    beginResetModel();
    _meterMode = meterMode;
    _lines.clear();
    endResetModel();
}

void TovraAttendanceRosterModel::setLines(QList<Line> lines)
{
    beginResetModel();
    _lines = std::move(lines);
    endResetModel();
}

// Announces changed texts without a reset, so the selection survives a change of language. An
// empty model has no last row, and so no valid range of cells to announce.
void TovraAttendanceRosterModel::retranslate()
{
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (!_lines.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TovraAttendanceRosterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_lines.size());
}

int TovraAttendanceRosterModel::columnCount(const QModelIndex &parent) const
{
    // Editing is the last column. With metres the order is code, name, number, note, edit, five in
    // all. Otherwise the state comes in at 2 and moves the rest up by one, six in all.
    return parent.isValid() ? 0 : editColumn() + 1;
}

QVariant TovraAttendanceRosterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _lines.size())
        return {};
    const Line &line = _lines.at(index.row());
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        return int(Qt::AlignVCenter | (column == numberColumn() ? Qt::AlignTrailing : Qt::AlignLeading));
    }
    // The tooltip gives the whole note, since the cell may show a shortened one.
    if (role == Qt::ToolTipRole && column == noteColumn())
        return text(line.record, u"note"_s);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (column == 0) {
        const QString code = text(line.person, u"person_code"_s);
        // The dash is for a code that is not a string at all. A code stored as an empty string
        // stays empty.
        return code.isEmpty() && !line.person.value(u"person_code"_s).isString() ? dash : code;
    }
    if (column == 1) {
        const QString name = text(line.person, u"short_name"_s);
        return name.isEmpty() && !line.person.value(u"short_name"_s).isString() ? dash : name;
    }
    if (!_meterMode && column == 2) {
        // An empty record means the person has none for this day.
        if (line.record.isEmpty())
            return tovraTranslate(_position, u"لم يُسجَّل"_s);
        return tovraTranslate(_position, TovraAttendance::stateLabel(line.record.value(u"state"_s)));
    }
    if (column == numberColumn()) {
        return (_meterMode ? TovraAttendance::storedMetresText(line.record.value(u"completed_meters"_s))
                           : TovraAttendance::storedShiftsText(line.record.value(u"shift_units"_s)))
            .value_or(dash);
    }
    if (column == noteColumn())
        return text(line.record, u"note"_s);
    return {};
}

QVariant TovraAttendanceRosterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // The same rule as in data(), so the number heading stands over its numbers.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignVCenter | (section == numberColumn() ? Qt::AlignTrailing : Qt::AlignLeading));
    if (role != Qt::DisplayRole)
        return {};
    QString heading;
    if (section == 0)
        heading = u"الكود"_s;
    else if (section == 1)
        heading = u"العامل"_s;
    else if (!_meterMode && section == 2)
        heading = u"الحالة"_s;
    else if (section == numberColumn())
        heading = _meterMode ? u"الأمتار"_s : u"الورديات"_s;
    else if (section == noteColumn())
        heading = u"ملاحظة"_s;
    else if (section == editColumn())
        heading = u"تعديل"_s;
    return tovraTranslate(_position, heading);
}

TovraAttendanceRosterView::TovraAttendanceRosterView(QWidget *parent) : QTableView(parent)
{
    setObjectName(u"attendance-roster"_s);
    // Rows are chosen for a day's actions on many people at once (shift-click, ctrl-click,
    // Shift with the arrows).
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    // Every row is two lines high, so the view never measures rows one by one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a line spacing of 18 a row is 2 * 18 + 14 = 50 high.
    verticalHeader()->setDefaultSectionSize(2 * fontMetrics().lineSpacing() + 14);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(56);
    _noteDelegate = new NoteDelegate(this);
    // The first function makes a button and the second fits it to a row. The click reads the id
    // from the button's property when it happens, so a button that has been given to another row
    // reports the new person.
    _editButtons = new TovraCellWidgets(
        this,
        [this](QWidget *cell, const QModelIndex &) {
            auto *button = new QToolButton(cell);
            button->setAutoRaise(true);
            button->setIcon(tovraIcon(TovraIcon::Edit, palette().color(QPalette::ButtonText)));
            button->setIconSize(QSize(20, 20));
            tovraTranslatedToolTip(button, u"تعديل"_s);
            tovraTranslatedAccessibleName(button, u"تعديل"_s);
            connect(button, &QToolButton::clicked, this,
                [this, button] { Q_EMIT editRequested(button->property("personId").toString()); });
            return button;
        },
        [this](QWidget *button, const QModelIndex &index) {
            const auto *roster = qobject_cast<const TovraAttendanceRosterModel *>(model());
            // A row past the end of the lines has no person to bind, so the button is left as it
            // is.
            if (!roster || index.row() >= roster->lines().size())
                return;
            const QString personId = text(roster->lines().at(index.row()).person, u"person_id"_s);
            button->setObjectName(u"attendance-person-"_s + personId);
            button->setProperty("personId", personId);
            button->setEnabled(_editable);
        });
}

void TovraAttendanceRosterView::layOutColumns()
{
    const auto *roster = qobject_cast<const TovraAttendanceRosterModel *>(model());
    if (!roster)
        return;
    // Covers the six columns of the wider mode, whichever mode is on. Without it, column 4 could
    // keep its edit buttons after a switch to the mode where it holds the note.
    for (int column = 0; column <= 5; ++column)
        setItemDelegateForColumn(column, nullptr);
    setItemDelegateForColumn(roster->noteColumn(), _noteDelegate);
    setItemDelegateForColumn(roster->editColumn(), _editButtons);
    QHeaderView *header = horizontalHeader();
    for (int column = 0; column < roster->columnCount(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(1, 220);
    header->setSectionResizeMode(roster->noteColumn(), QHeaderView::Stretch);
    header->setSectionResizeMode(roster->editColumn(), QHeaderView::Fixed);
    header->resizeSection(roster->editColumn(), 64);
    syncEditButtons();
}

void TovraAttendanceRosterView::setEditable(bool editable)
{
    _editable = editable;
    syncEditButtons();
}

// The connection is made after the base class has made its own, so on a reset the view first lets
// go of its old state and then the buttons are placed.
void TovraAttendanceRosterView::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QTableView::setModel(model);
    // A reset lets go of every button; the rows in view get theirs again.
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, &TovraAttendanceRosterView::syncEditButtons);
}

void TovraAttendanceRosterView::syncEditButtons()
{
    _syncScheduled = false;
    const auto *roster = qobject_cast<const TovraAttendanceRosterModel *>(model());
    if (!roster)
        return;
    const int rows = roster->rowCount();
    // rowAt() gives -1 where no row lies. With rows 50 high and a viewport of 300, the bottom
    // pixel falls in row 5 of an unscrolled long roster. With three rows it falls below them, so
    // last becomes 2. With no rows last is -1, the loop does not run, and an empty list goes to
    // showIn().
    int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    if (first < 0)
        first = 0;
    if (last < 0)
        last = rows - 1;
    // Rows scrolled out of view give their buttons up; the view never holds more than a screenful.
    QModelIndexList cells;
    for (int row = first; row <= last && row < rows; ++row)
        cells.append(roster->index(row, roster->editColumn()));
    _editButtons->showIn(cells);
}

// Joins a burst of scroll and resize events into one sync on the next turn of the event loop. The
// flag is lowered at the start of syncEditButtons(), so later events can queue another.
void TovraAttendanceRosterView::_scheduleSync()
{
    if (_syncScheduled)
        return;
    _syncScheduled = true;
    QMetaObject::invokeMethod(this, &TovraAttendanceRosterView::syncEditButtons, Qt::QueuedConnection);
}

void TovraAttendanceRosterView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // A sideways scroll leaves the same rows in view.
    if (dy != 0)
        _scheduleSync();
}

void TovraAttendanceRosterView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    _scheduleSync();
}
