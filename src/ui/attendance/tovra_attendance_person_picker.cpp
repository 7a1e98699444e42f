#include "tovra_attendance_person_picker.h"

#include "attendance/tovra_attendance_icons.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_widgets.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int entryPadding = 10;
constexpr int addIconSize = 22;

} // namespace

void _AttendancePickerModel::setEntries(QList<Entry> entries)
{
    beginResetModel();
    _entries = std::move(entries);
    endResetModel();
}

int _AttendancePickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant _AttendancePickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return {};
    const Entry &entry = _entries.at(index.row());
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

Qt::ItemFlags _AttendancePickerModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return Qt::NoItemFlags;
    // The entry's own button takes clicks and focus; the row itself is never selected.
    return _entries.at(index.row()).recorded ? Qt::NoItemFlags : Qt::ItemIsEnabled;
}

_AttendancePickerEntry::_AttendancePickerEntry(const _AttendancePickerModel::Entry &entry, QWidget *parent)
    : QAbstractButton(parent), _entry(entry)
{
    setObjectName(u"attendance-pick-"_s + entry.personId);
    setEnabled(!entry.recorded);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(entry.recorded ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // A list entry is called by its title; its code and state follow as its description.
    setAccessibleName(entry.title);
    setAccessibleDescription(entry.code);
    new TovraLocaleReader(this, [this] { update(); });
}

int _AttendancePickerEntry::height(const QFont &font)
{
    return 2 * QFontMetrics(font).lineSpacing() + 2 * entryPadding;
}

QSize _AttendancePickerEntry::sizeHint() const
{
    return { 240, height(font()) };
}

void _AttendancePickerEntry::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void _AttendancePickerEntry::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void _AttendancePickerEntry::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colours = palette();
    QColor background = colours.color(QPalette::Base);
    if (isEnabled() && (_hovered || isDown() || hasFocus()))
        background = colours.color(QPalette::AlternateBase);
    painter.fillRect(rect(), background);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect text = rect().adjusted(entryPadding, entryPadding, -entryPadding, -entryPadding);
    // The end side holds the add icon or the "already recorded" note.
    const QString recorded = tovraTranslate(this, u"مسجل بالفعل"_s);
    const QFontMetrics metrics(font());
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
    painter.drawText(
        firstLine, start, QFontMetrics(bold).elidedText(_entry.title, Qt::ElideRight, text.width()));
    painter.setFont(font());
    painter.setPen(colours.color(QPalette::PlaceholderText));
    painter.drawText(secondLine, start, metrics.elidedText(_entry.code, Qt::ElideRight, text.width()));

    if (_entry.recorded) {
        painter.drawText(end, Qt::AlignCenter, recorded);
    } else {
        const QRect icon(end.left(), end.center().y() - addIconSize / 2, addIconSize, addIconSize);
        painter.drawPixmap(icon,
            tovraAttendanceIconPixmap(
                TovraAttendanceIcon::PersonAdd, addIconSize, colours.color(QPalette::Highlight)));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

_AttendancePersonPicker::_AttendancePersonPicker(
    QWidget *owner, TovraRows staff, QSet<QString> recorded, bool meterMode)
    : TovraSheet(owner, meterMode ? u"إضافة شخص للإنتاج"_s : u"إضافة شخص للحضور"_s),
      _staff(std::move(staff)),
      _recorded(std::move(recorded))
{
    setObjectName(u"attendance-person-picker"_s);
    _keys.reserve(_staff.size());
    for (const TovraRow &row : std::as_const(_staff))
        _keys.append(TovraAttendance::searchKey(row));

    QVBoxLayout *fields = content();
    QWidget *column = fields->parentWidget();
    auto *caption = new QLabel(column);
    caption->setObjectName(u"attendance-person-search-label"_s);
    tovraAlignToLayout(caption);
    fields->addWidget(caption);
    _search = new QLineEdit(column);
    _search->setObjectName(u"attendance-person-search"_s);
    _search->setClearButtonEnabled(true);
    _search->addAction(
        tovraIcon(TovraIcon::Search, palette().color(QPalette::PlaceholderText)), QLineEdit::LeadingPosition);
    (new TovraFieldDecorator(_search, caption))->setDecoration({ u"بحث باسم العامل أو كوده"_s, {}, {}, {} });
    fields->addWidget(_search);
    connect(_search, &QLineEdit::textChanged, this, &_AttendancePersonPicker::_searchChanged);

    const auto note = [&](const QString &name, const QString &text) {
        auto *label = new TovraText(text, column);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::PlaceholderText);
        fields->addWidget(label);
        return label;
    };
    _prompt = note(
        u"attendance-picker-prompt"_s, u"اكتب الاسم أو الكود للبحث في الأشخاص المسندين لهذا الموقع."_s);
    _none = note(u"attendance-picker-none"_s, u"لا يوجد شخص مسند لهذا الموقع يطابق البحث ونظام الأجر."_s);
    _more = note(u"attendance-picker-more"_s, u"توجد نتائج أكثر. اكتب اسمًا أو كودًا أدق."_s);

    _model = new _AttendancePickerModel(this);
    _list = new QListView(column);
    _list->setObjectName(u"attendance-picker-list"_s);
    tovraTranslatedAccessibleName(_list, u"إضافة شخص"_s);
    _list->setModel(_model);
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _model->setRowHeight(_AttendancePickerEntry::height(_list->font()));
    // Room for five matches from the start, so the dialog keeps its size while one types; with
    // nothing typed or nothing found the area stays empty.
    _list->setMinimumHeight((_AttendancePickerEntry::height(_list->font()) + 1) * 5);
    fields->addWidget(_list, 1);

    auto *cancel = addButton(u"attendance-picker-cancel"_s, u"إلغاء"_s);
    connect(cancel, &QPushButton::clicked, this, &TovraSheet::dismiss);
    _searchChanged();
}

void _AttendancePersonPicker::_searchChanged()
{
    const QString query = TovraAttendance::query(_search->text());
    TovraAttendance::TovraPickerMatches found;
    if (!query.isEmpty())
        found = TovraAttendance::pickerMatches(_keys, query);
    QList<_AttendancePickerModel::Entry> entries;
    entries.reserve(found.rows.size());
    for (qsizetype index : std::as_const(found.rows)) {
        const TovraRow &row = _staff.at(index);
        const QString id = tovraValueText(row.value(u"person_id"_s)).value_or(QString());
        entries.append({ index, id, tovraValueText(row.value(u"short_name"_s)).value_or(QString()),
            tovraValueText(row.value(u"person_code"_s)).value_or(QString()), _recorded.contains(id) });
    }
    // The view deletes the old entries later; until then they are hidden and nameless, so no
    // button of a match no longer shown is found by its name.
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (QWidget *old = _list->indexWidget(_model->index(row))) {
            old->hide();
            old->setObjectName(QString());
            _list->setIndexWidget(_model->index(row), nullptr);
        }
    }
    _model->setEntries(entries);
    for (int row = 0; row < _model->rowCount(); ++row) {
        const _AttendancePickerModel::Entry &entry = _model->entries().at(row);
        auto *button = new _AttendancePickerEntry(entry);
        connect(button, &QAbstractButton::clicked, this, [this, index = entry.staffIndex] { _pick(index); });
        _list->setIndexWidget(_model->index(row), button);
    }
    _prompt->setVisible(query.isEmpty());
    _none->setVisible(!query.isEmpty() && found.rows.isEmpty());
    _more->setVisible(found.more);
}

void _AttendancePersonPicker::_pick(qsizetype staffIndex)
{
    if (staffIndex < 0 || staffIndex >= _staff.size())
        return;
    finish(QVariant::fromValue(_staff.at(staffIndex)));
}
