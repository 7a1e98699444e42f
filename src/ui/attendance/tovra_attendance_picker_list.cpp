/*
 * Supplies a list of staff matches as a model and draws a match as a button. The model takes a
 * whole new list at a time and answers for a row with its person id, its accessible name, its
 * height and whether it is enabled. The button keeps its own copy of an entry, so it never reads
 * the model again. It works out its layout afresh in each paint, from the current font, palette
 * and direction, which is why a hover or a language change needs no more than a repaint.
 */
#include "tovra_attendance_picker_list.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_icons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

using namespace Qt::StringLiterals;

namespace {

constexpr int entryPadding = 10;
constexpr int addIconSize = 22;

} // namespace

void TovraAttendancePickerModel::setEntries(QList<Entry> entries)
{
    beginResetModel();
    _entries = std::move(entries);
    endResetModel();
}

int TovraAttendancePickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant TovraAttendancePickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return {};
    const Entry &entry = _entries.at(index.row());
    // The display role gets nothing, so a standard delegate paints no text of its own in the row.
    switch (role) {
    case Qt::AccessibleTextRole:
        return entry.title;
    case Qt::UserRole:
        return entry.personId;
    case Qt::SizeHintRole:
        return QSize(0, _rowHeight);
    default:
        return {};
    }
}

Qt::ItemFlags TovraAttendancePickerModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return Qt::NoItemFlags;
    // The entry's own button takes clicks and focus; the row itself is never selected.
    return _entries.at(index.row()).recorded ? Qt::NoItemFlags : Qt::ItemIsEnabled;
}

TovraAttendancePickerEntry::TovraAttendancePickerEntry(
    const TovraAttendancePickerModel::Entry &entry, QWidget *parent)
    : QAbstractButton(parent), _entry(entry)
{
    setObjectName(u"attendance-pick-"_s + entry.personId);
    setEnabled(!entry.recorded);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(entry.recorded ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // A list entry is called by its title; its code and state follow as its description.
    setAccessibleName(entry.title);
    setAccessibleDescription(entry.code);
    // The "already recorded" note is translated while painting, so a new language only needs a
    // repaint.
    new TovraLocaleReader(this, [this] { update(); });
}

// Static, so a row height can be worked out before a button exists. With a line spacing of 18 the
// result is 2 * 18 + 2 * 10 = 56.
int TovraAttendancePickerEntry::height(const QFont &font)
{
    return 2 * QFontMetrics(font).lineSpacing() + 2 * entryPadding;
}

QSize TovraAttendancePickerEntry::sizeHint() const
{
    return { 240, height(font()) };
}

void TovraAttendancePickerEntry::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TovraAttendancePickerEntry::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TovraAttendancePickerEntry::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colours = palette();
    QColor background = colours.color(QPalette::Base);
    // The enabled check comes first, so an entry already recorded stays plain under the mouse.
    if (isEnabled() && (_hovered || isDown() || hasFocus()))
        background = colours.color(QPalette::AlternateBase);
    painter.fillRect(rect(), background);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect text = rect().adjusted(entryPadding, entryPadding, -entryPadding, -entryPadding);
    // The end side holds the add icon or the "already recorded" note.
    const QString recorded = tovraTranslate(this, u"مسجل بالفعل"_s);
    const QFontMetrics metrics(font());
    // Worked for a button 240 wide: the padded area runs from 10 to 229. Left to right, the icon
    // takes 208 to 229 and the text ends at 196. Right to left, the icon takes 10 to 31 and the
    // text starts at 43. Both leave 187 for the text. The + 1 is there because QRect::right() is
    // the last pixel inside the rectangle.
    const int trailing = _entry.recorded ? metrics.horizontalAdvance(recorded) : addIconSize;
    QRect end = rtl ? QRect(text.left(), text.top(), trailing, text.height())
                    : QRect(text.right() - trailing + 1, text.top(), trailing, text.height());
    if (rtl)
        text.setLeft(end.right() + 12);
    else
        text.setRight(end.left() - 12);

    const QColor ink = colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    const Qt::Alignment start = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    QFont bold = font();
    bold.setBold(true);
    const QRect firstLine(text.left(), text.top(), text.width(), metrics.lineSpacing());
    const QRect secondLine(
        text.left(), text.top() + metrics.lineSpacing(), text.width(), metrics.lineSpacing());
    painter.setFont(bold);
    painter.setPen(ink);
    // Cut with the metrics of the bold font, which differ from those of the plain one.
    painter.drawText(
        firstLine, start, QFontMetrics(bold).elidedText(_entry.title, Qt::ElideRight, text.width()));
    painter.setFont(font());
    painter.setPen(colours.color(QPalette::PlaceholderText));
    painter.drawText(secondLine, start, metrics.elidedText(_entry.code, Qt::ElideRight, text.width()));

    if (_entry.recorded) {
        painter.drawText(end, Qt::AlignCenter, recorded);
    } else {
        const QRect icon(end.left(), end.center().y() - addIconSize / 2, addIconSize, addIconSize);
        painter.drawPixmap(
            icon, tovraIconPixmap(TovraIcon::PersonAdd, addIconSize, colours.color(QPalette::Highlight)));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
