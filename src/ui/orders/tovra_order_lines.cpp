/*
 * Keeps the typed sizes of an order as texts, lets them be edited in a table and adds them up
 * underneath. The model holds the lines. The delegate's editors read them in their stored form and
 * write them back through setData(), whose dataChanged makes the totals parse the lines again. A
 * number typed in an open field is not in the model until that editor commits, so commitEditing()
 * has to come before lines() is read for use elsewhere. The lock lives in the model alone: the
 * flags stop new edits, the painting follows the flags, and setData() refuses what still arrives.
 */
#include "tovra_order_lines.h"

#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_validation.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

// The heading is the Arabic text that tovraTranslate() is given wherever it is shown.
struct ColumnSpec
{
    QString heading;
    // The least width in pixels; _fitColumns() widens only the stone and the finish beyond it.
    int width;
};

// Indexed by TovraOrderLinesModel::Column, so the entries must stand in the order of that enum,
// one for each column before ColumnCount; a new column without an entry here would be read past
// the end of the list.
const QList<ColumnSpec> &columnSpecs()
{
    static const QList<ColumnSpec> specs{ { u"الخامة"_s, 140 }, { u"التشطيب"_s, 120 }, { u"الطول سم"_s, 110 },
        { u"العرض سم"_s, 110 }, { u"العدد"_s, 90 }, { u"حذف المقاس"_s, 44 } };
    return specs;
}

// Any column but Stone gets the finishes, so callers ask isChoice() first or hold a drop-down,
// which is made for those two columns only.
const QStringList &choicesOf(int column)
{
    return column == TovraOrderLinesModel::Stone ? TovraOrderLinesModel::stones()
                                                 : TovraOrderLinesModel::finishes();
}

// Points into the line itself, so the result is good only while that line stays where it is. Null
// means a column without a text, such as Remove, and both data() and setData() check for it.
const QString *field(const TovraOrderLinesModel::Line &line, int column)
{
    switch (column) {
    case TovraOrderLinesModel::Stone:
        return &line.stone;
    case TovraOrderLinesModel::Finish:
        return &line.finish;
    case TovraOrderLinesModel::Length:
        return &line.length;
    case TovraOrderLinesModel::Width:
        return &line.width;
    case TovraOrderLinesModel::Qty:
        return &line.qty;
    default:
        return nullptr;
    }
}

bool isChoice(int column)
{
    return column == TovraOrderLinesModel::Stone || column == TovraOrderLinesModel::Finish;
}

} // namespace

const QStringList &TovraOrderLinesModel::stones()
{
    return tovraOrderStones();
}

const QStringList &TovraOrderLinesModel::finishes()
{
    return tovraOrderFinishes();
}

// Length and width stay empty, which TovraOrderTotals takes as a size not yet begun and leaves out
// of its note. Both choice lists must hold at least one entry for first().
TovraOrderLinesModel::Line TovraOrderLinesModel::newLine()
{
    return { stones().first(), finishes().first(), QString(), QString(), u"1"_s };
}

// An unknown column gives an empty text instead of reading outside the list.
QString TovraOrderLinesModel::heading(int column)
{
    return column >= 0 && column < ColumnCount ? columnSpecs().at(column).heading : QString();
}

int TovraOrderLinesModel::width(int column)
{
    return column >= 0 && column < ColumnCount ? columnSpecs().at(column).width : 0;
}

TovraOrderLinesModel::TovraOrderLinesModel(QWidget *position, QObject *parent)
    : QAbstractTableModel(parent), _position(position)
{ }

// The new row's number is the count before the append, so it is announced to the views before the
// list grows.
void TovraOrderLinesModel::append(const Line &line)
{
    beginInsertRows({}, int(_lines.size()), int(_lines.size()));
    _lines.append(line);
    endInsertRows();
}

void TovraOrderLinesModel::insert(int row, const QList<Line> &lines)
{
    // A row equal to the count is valid and appends; an empty list must stop here, since the range
    // announced below would end before it starts.
    if (lines.isEmpty() || row < 0 || row > _lines.size())
        return;
    // The last row is inclusive: three lines put in at row 2 are announced as rows 2 to 4.
    beginInsertRows({}, row, row + int(lines.size()) - 1);
    for (qsizetype i = 0; i < lines.size(); ++i)
        _lines.insert(row + i, lines.at(i));
    endInsertRows();
}

void TovraOrderLinesModel::remove(int row, int count)
{
    // A range that runs past the end is refused whole, not cut short: with three lines, remove(2,
    // 2) takes out nothing.
    if (row < 0 || count < 1 || row + count > _lines.size())
        return;
    beginRemoveRows({}, row, row + count - 1);
    _lines.remove(row, count);
    endRemoveRows();
}

// Commit an open edit before locking: from then on setData() refuses its text.
void TovraOrderLinesModel::setLocked(bool locked)
{
    if (locked == _locked)
        return;
    _locked = locked;
    // The texts are the same, but flags() now answers differently and the delegate draws from the
    // flags, so the cells must be repainted. Without lines there is no valid index to announce.
    if (!_lines.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// The stored texts do not change with the language; data() and headerData() translate at the
// moment of asking, so telling the views to ask again is enough.
void TovraOrderLinesModel::retranslate()
{
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!_lines.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

int TovraOrderLinesModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below a cell, so a valid parent has none.
    return parent.isValid() ? 0 : int(_lines.size());
}

int TovraOrderLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TovraOrderLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _lines.size())
        return {};
    const QString *value = field(_lines.at(index.row()), index.column());
    switch (role) {
    case Qt::EditRole:
        // The stored text, untranslated: the drop-down looks its entry up by it.
        return value ? QVariant(*value) : QVariant();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (!value)
            return {};
        // Only the program's own choices are translated; another stored text is shown as it is.
        return isChoice(index.column()) && choicesOf(index.column()).contains(*value)
            ? tovraTranslate(_position, *value)
            : *value;
    case Qt::TextAlignmentRole:
        // Digits read left to right in either language.
        return isChoice(index.column()) ? QVariant() : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool TovraOrderLinesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The lock is tested here as well as in flags(), because an editor opened before the lock can
    // still try to commit.
    if (role != Qt::EditRole || _locked || !index.isValid() || index.row() >= _lines.size())
        return false;
    // The line itself is not const: only the lookup is shared with data().
    auto *stored = const_cast<QString *>(field(_lines[index.row()], index.column()));
    if (!stored)
        return false;
    // An unchanged text counts as accepted but sends no signal, so leaving a cell untouched does
    // not add the totals up again.
    if (*stored != value.toString()) {
        *stored = value.toString();
        Q_EMIT dataChanged(index, index);
    }
    return true;
}

Qt::ItemFlags TovraOrderLinesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled in either lock state but never selectable or editable, so no editor opens here and
    // paint() draws no box.
    if (index.column() == Remove)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (_locked ? Qt::NoItemFlags : Qt::ItemIsEditable);
}

QVariant TovraOrderLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // The remove column shows no heading in its narrow width; its name is still given below as
    // tooltip and accessible text.
    if (role == Qt::DisplayRole && section != Remove)
        return tovraTranslate(_position, heading(section));
    if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return tovraTranslate(_position, heading(section));
    return {};
}

// Draws the box first, then lets the base class put the text over it in a smaller rectangle. A
// cell of 110 by 40 pixels gets a box of 104 by 34, with 88 pixels of width for the text.
void TovraOrderLineDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem inner = option;
    inner.rect = option.rect.adjusted(3, 3, -3, -3);
    if (index.column() != TovraOrderLinesModel::Remove) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool current = option.state & QStyle::State_HasFocus;
        // A locked size is not editable, so its box takes the disabled colours without the table
        // itself being disabled.
        const QPalette::ColorGroup group
            = index.flags() & Qt::ItemIsEditable ? QPalette::Active : QPalette::Disabled;
        painter->setPen(QPen(
            option.palette.color(group, current ? QPalette::Highlight : QPalette::Mid), current ? 2 : 1));
        painter->setBrush(option.palette.color(group, QPalette::Base));
        // The half pixel puts the one-pixel frame on pixel centres; on whole coordinates
        // antialiasing would blur it over two.
        painter->drawRoundedRect(QRectF(inner.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->restore();
        inner.rect.adjust(8, 0, -8, 0);
        // The box shows the focus and the selection; the item draws only its text.
        inner.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (!(index.flags() & Qt::ItemIsEditable))
            inner.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    QStyledItemDelegate::paint(painter, inner, index);
}

QWidget *TovraOrderLineDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const QString name = tovraTranslate(parent, TovraOrderLinesModel::heading(index.column()));
    if (isChoice(index.column())) {
        auto *box = new QComboBox(parent);
        box->setObjectName(
            index.column() == TovraOrderLinesModel::Stone ? u"line-stone"_s : u"line-finish"_s);
        box->setAccessibleName(name);
        // createEditor is const; the signal that hands the choice over is not.
        auto *self = const_cast<TovraOrderLineDelegate *>(this);
        // activated comes only from the user's choice, not from setCurrentIndex(), so filling the
        // box in setEditorData() does not write back to the model. The box stays open after the
        // commit.
        connect(box, &QComboBox::activated, self, [self, box] { Q_EMIT self->commitData(box); });
        return box;
    }
    static const QStringList names{ u"line-length"_s, u"line-width"_s, u"line-qty"_s };
    auto *edit = new QLineEdit(parent);
    // Counted from Length: length is 0, width 1 and pieces 2, so the names must follow the order
    // of the columns.
    edit->setObjectName(names.value(index.column() - TovraOrderLinesModel::Length));
    edit->setAccessibleName(name);
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Hints choose an on-screen keyboard and reject nothing; any text can reach the model, and
    // whether it reads as a size shows only when it is parsed.
    edit->setInputMethodHints(
        index.column() == TovraOrderLinesModel::Qty ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    return edit;
}

void TovraOrderLineDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The same 3 pixels as in paint(), so the editor lies exactly over the drawn box.
    editor->setGeometry(option.rect.adjusted(3, 3, -3, -3));
}

void TovraOrderLineDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // The view calls this again for an open editor when its cell changes, also after the box's
        // own commit, so the old entries go first or the choices would pile up.
        box->clear();
        for (const QString &choice : choicesOf(index.column()))
            box->addItem(tovraTranslate(box, choice), choice);
        // Only a damaged record holds another text: it is shown and sent as it is.
        if (box->findData(value) < 0)
            box->addItem(value, value);
        // The lookup finds an entry in every case, as a text missing from the choices was just
        // added.
        box->setCurrentIndex(box->findData(value));
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(value);
    }
}

// The box hands over its entry's data, the stored text; its visible text may be a translation and
// must not reach the model.
void TovraOrderLineDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor))
        model->setData(index, box->currentData());
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        model->setData(index, edit->text());
}

TovraOrderLinesView::TovraOrderLinesView(QWidget *parent) : QTableView(parent)
{
    setObjectName(u"order-lines-table"_s);
    // This includes the change of the current cell, so arriving at an editable cell by mouse or
    // key opens its editor at once.
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The height comes from sizeHint(), which has room for all rows; that is why the table needs
    // no vertical bar.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new TovraOrderLineDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // sizeHint() multiplies this height by the number of rows, which holds only while the rows are
    // fixed. A font 18 pixels high gives rows of 40.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 22);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The columns are as wide as their cells need, the remove button's narrower than the style's
    // least width of a section.
    horizontalHeader()->setMinimumSectionSize(40);
    // Stretching would give the spare room to the remove column, against _fitColumns().
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
}

void TovraOrderLinesView::commitEditing()
{
    QWidget *editor = indexWidget(currentIndex());
    // indexWidget() also returns a widget set on a cell for good; only in the editing state is it
    // an editor to be closed.
    if (editor && state() == QAbstractItemView::EditingState) {
        // Committing must come first, as closing gives the editor up together with its text.
        // NoHint then leaves the current cell where it is.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// The corner cells in reading order: with three rows the first is row 0, column 0 and the last is
// row 2, column 5, the remove cell.
bool TovraOrderLinesView::_atEnd(const QModelIndex &index, bool last) const
{
    if (!model() || !index.isValid())
        return false;
    return last ? index.row() == model()->rowCount() - 1 && index.column() == model()->columnCount() - 1
                : index.row() == 0 && index.column() == 0;
}

QModelIndex TovraOrderLinesView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    // An invalid index tells the base class that there is no next cell, so the key is free to move
    // the focus on. Other moves, arrow keys included, stay the table's own.
    if ((action == MoveNext && _atEnd(current, true)) || (action == MovePrevious && _atEnd(current, false)))
        return {};
    return QTableView::moveCursor(action, modifiers);
}

void TovraOrderLinesView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Out of the first cell's edit backwards (or the last's forwards) straight to the control
    // before (after) the table, not to the table itself on the way.
    const bool leaving = (hint == QAbstractItemDelegate::EditPreviousItem && _atEnd(currentIndex(), false))
        || (hint == QAbstractItemDelegate::EditNextItem && _atEnd(currentIndex(), true));
    // Where the cursor stands was settled above because this call may move it. With NoHint the
    // base class closes the editor without looking for a neighbouring cell.
    QTableView::closeEditor(editor, leaving ? QAbstractItemDelegate::NoHint : hint);
    // Named as QWidget's on purpose: the item view's own version would treat the move as another
    // Tab among the cells.
    if (leaving)
        QWidget::focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

QSize TovraOrderLinesView::sizeHint() const
{
    // What the cells need, not what they were widened to: the sheet is not asked to grow.
    int width = 0;
    for (int column = 0; model() && column < model()->columnCount(); ++column)
        width += TovraOrderLinesModel::width(column);
    const int rows = model() ? model()->rowCount() : 0;
    // The horizontal bar's height is counted even while it is hidden, so it does not cover the
    // last row when it appears.
    const int height = horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize()
        + horizontalScrollBar()->sizeHint().height() + 2 * frameWidth();
    return { width + 2 * frameWidth(), height };
}

bool TovraOrderLinesView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize)
        _fitColumns();
    return QTableView::viewportEvent(event);
}

void TovraOrderLinesView::_fitColumns()
{
    // The room the numbers and the button do not need goes to the stone and the finish, so the
    // table fills the dialog; with less room the cells keep their widths and the table scrolls.
    int needed = 0;
    for (int column = 0; column < TovraOrderLinesModel::ColumnCount; ++column)
        needed += TovraOrderLinesModel::width(column);
    // The columns need 614 pixels. A viewport of 700 leaves 86, making the stone 183 and the
    // finish 163 wide; one of 600 leaves none.
    const int spare = std::max(0, viewport()->width() - needed);
    // A change of height alone ends here. The spare width is never negative, so the starting value
    // of -1 lets the first call through.
    if (spare == _spare)
        return;
    _spare = spare;
    for (int column = 0; column < TovraOrderLinesModel::ColumnCount; ++column) {
        int width = TovraOrderLinesModel::width(column);
        // The stone takes the odd pixel, so both shares add up to the whole: 87 splits into 44 and
        // 43.
        if (column == TovraOrderLinesModel::Stone)
            width += spare - spare / 2;
        else if (column == TovraOrderLinesModel::Finish)
            width += spare / 2;
        setColumnWidth(column, width);
    }
}

QSize TovraOrderLinesView::minimumSizeHint() const
{
    // No least width, so the surroundings may become narrower than the columns and the table
    // scrolls sideways; the full height is kept so that no row is cut off.
    return { 0, sizeHint().height() };
}

TovraOrderTotals::TovraOrderTotals(const TovraOrderLinesModel *model, QWidget *parent)
    : QWidget(parent), _model(model), _grid(new QGridLayout(this))
{
    setObjectName(u"order-totals"_s);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(24);
    _grid->setVerticalSpacing(2);
    // _compute() must run first, since _show() only displays the figures it left behind.
    const auto changed = [this] {
        _compute();
        _show();
    };
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    _compute();
    _show();
    // A change of language alters words, not figures, so nothing is added up again.
    new TovraLocaleReader(this, [this] { _show(); });
}

// Parses each line as it stands and sorts out those that throw TovraError; any other exception
// passes through. A failing line with a length of 120 and no width is counted in the note, while a
// fresh one with both empty is passed over, whatever its pieces say.
void TovraOrderTotals::_compute()
{
    QList<TovraCuttingLine> read;
    _uncounted = 0;
    for (const TovraOrderLinesModel::Line &line : _model->lines()) {
        try {
            read.append(tovraCuttingLine(
                tovraManufacturingLine(line.stone, line.finish, line.length, line.width, line.qty)));
        } catch (const TovraError &) {
            // A size not yet begun is not worth a note; one half typed is.
            if (!line.length.trimmed().isEmpty() || !line.width.trimmed().isEmpty())
                ++_uncounted;
        }
    }
    _totals = tovraCuttingTotals(read);
}

QLabel *TovraOrderTotals::_label(const QString &name, bool bold)
{
    auto *label = new QLabel(this);
    label->setObjectName(name);
    // Stored texts are shown too, and a label left to detect the format could take one for markup.
    label->setTextFormat(Qt::PlainText);
    tovraAlignToLayout(label);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

void TovraOrderTotals::_show()
{
    // The labels are made once and kept: this runs while the focus leaves a cell's editor, when
    // a widget taken down would pull the focus chain from under the change.
    if (_headings.isEmpty()) {
        for (int column = 0; column < 4; ++column) {
            QLabel *heading = _label({});
            heading->setForegroundRole(QPalette::PlaceholderText);
            _grid->addWidget(heading, 0, column);
            _headings.append(heading);
        }
        _order = _label(u"totals-order"_s, true);
        _orderPieces = _label(u"totals-order-pieces"_s, true);
        _orderArea = _label(u"totals-order-area"_s, true);
        _note = _label(u"totals-uncounted"_s);
        _note->setForegroundRole(QPalette::PlaceholderText);
        // An empty fifth column takes the extra width, so the four real ones stay close together.
        _grid->setColumnStretch(4, 1);
    }
    const QStringList headings{ u"الخامة"_s, u"التشطيب"_s, u"العدد"_s, u"المساحة م²"_s };
    for (int column = 0; column < 4; ++column)
        _headings.at(column)->setText(tovraTranslate(this, headings.at(column)));

    const qsizetype made = _groups.size();
    // Rows of labels are added and never taken away: with fewer groups the surplus is hidden,
    // ready for later. Row 0 holds the headings, so the first group sits in row 1.
    while (_groups.size() < _totals.groups.size()) {
        const int row = int(_groups.size()) + 1;
        const std::array<QLabel *, 4> group{ _label(u"totals-stone"_s), _label(u"totals-finish"_s),
            _label(u"totals-pieces"_s), _label(u"totals-area"_s) };
        for (int column = 0; column < 4; ++column)
            _grid->addWidget(group.at(column), row, column);
        _groups.append(group);
    }
    // The second test is for the first run without any group, when no row was added but these
    // labels have no place yet. With two groups the order's line goes to row 3 and the note to row
    // 4.
    if (_groups.size() != made || _grid->indexOf(_order) < 0) {
        // The order's line and the note stay under the last group's.
        const int row = int(_groups.size()) + 1;
        // This takes the labels out of the grid only; they remain children of this widget and are
        // placed again below.
        for (QLabel *label : { _order, _orderPieces, _orderArea, _note })
            _grid->removeWidget(label);
        _grid->addWidget(_order, row, 0, 1, 2);
        _grid->addWidget(_orderPieces, row, 2);
        _grid->addWidget(_orderArea, row, 3);
        _grid->addWidget(_note, row + 1, 0, 1, 4);
    }

    // Only the program's own stones and finishes are translated; another stored text shows as is.
    const auto choice = [this](const QString &value, const QStringList &choices) {
        return choices.contains(value) ? tovraTranslate(this, value) : value;
    };
    for (qsizetype g = 0; g < _groups.size(); ++g) {
        const bool used = g < _totals.groups.size();
        for (QLabel *label : _groups.at(g))
            label->setVisible(used);
        // A hidden row has no group behind it, so reading one would go past the end of the totals.
        if (!used)
            continue;
        const TovraCuttingTotal &group = _totals.groups.at(g);
        _groups.at(g).at(0)->setText(choice(group.stone, tovraOrderStones()));
        _groups.at(g).at(1)->setText(choice(group.finish, tovraOrderFinishes()));
        _groups.at(g).at(2)->setText(group.pieces);
        _groups.at(g).at(3)->setText(group.area);
    }
    _order->setText(tovraTranslate(this, u"إجمالي الطلب"_s));
    _orderPieces->setText(_totals.pieces);
    _orderArea->setText(_totals.area);
    _note->setText(tovraTranslate(this, u"مقاسات لم تكتمل ولم تُحسب:"_s) + u' ' + QString::number(_uncounted));
    _note->setVisible(_uncounted > 0);
}
