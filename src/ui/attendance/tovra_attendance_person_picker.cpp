/*
 * Runs a search sheet over a fixed staff list and answers with the row that is picked. Each change
 * of the search text goes through _searchChanged, which matches it against keys made once in the
 * constructor, refills the model, hands the new cells to _entries and chooses the hint lines to
 * show. An entry carries its person's index in _staff, so a press on its button leads through
 * _pick back to the full row. _staff and _keys run in parallel and stay unchanged once built,
 * which keeps those indexes valid.
 */
#include "tovra_attendance_person_picker.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TovraAttendancePersonPicker::TovraAttendancePersonPicker(
    QWidget *owner, TovraRows staff, QSet<QString> recorded, bool meterMode)
    : TovraSheet(owner, meterMode ? u"إضافة شخص للإنتاج"_s : u"إضافة شخص للحضور"_s),
      _staff(std::move(staff)),
      _recorded(std::move(recorded))
{
    setObjectName(u"attendance-person-picker"_s);
    _keys.reserve(_staff.size());
    // Key i belongs to staff row i. The search sees only the keys and its results index _staff, so
    // skipping a row here would make later matches name the wrong person.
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
    connect(_search, &QLineEdit::textChanged, this, &TovraAttendancePersonPicker::_searchChanged);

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

    _model = new TovraAttendancePickerModel(this);
    _list = new QListView(column);
    _list->setObjectName(u"attendance-picker-list"_s);
    tovraTranslatedAccessibleName(_list, u"إضافة شخص"_s);
    _list->setModel(_model);
    // Each match is a real button in its row, made by the list and let go with the matches.
    _entries = new TovraCellWidgets(_list, [this](QWidget *cell, const QModelIndex &index) {
        // The row in the list is used only to find the entry; the click handler keeps a copy of
        // staffIndex. If the matches are staff rows 4 and 9, pressing the second one picks 9, not
        // 1.
        const TovraAttendancePickerModel::Entry &entry = _model->entries().at(index.row());
        auto *button = new TovraAttendancePickerEntry(entry, cell);
        connect(button, &QAbstractButton::clicked, this, [this, at = entry.staffIndex] { _pick(at); });
        return button;
    });
    _list->setItemDelegate(_entries);
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _model->setRowHeight(TovraAttendancePickerEntry::height(_list->font()));
    // Room for five matches from the start, so the dialog keeps its size while one types; with
    // nothing typed or nothing found the area stays empty.
    _list->setMinimumHeight((TovraAttendancePickerEntry::height(_list->font()) + 1) * 5);
    fields->addWidget(_list, 1);

    auto *cancel = addButton(u"attendance-picker-cancel"_s, u"إلغاء"_s);
    connect(cancel, &QPushButton::clicked, this, &TovraSheet::dismiss);
    // An untouched field emits no textChanged, so the first state is set by hand. This comes last
    // because it uses the model, the cell widgets and all three hint lines.
    _searchChanged();
}

void TovraAttendancePersonPicker::_searchChanged()
{
    const QString query = TovraAttendance::query(_search->text());
    TovraAttendance::TovraPickerMatches found;
    if (!query.isEmpty())
        found = TovraAttendance::pickerMatches(_keys, query);
    QList<TovraAttendancePickerModel::Entry> entries;
    entries.reserve(found.rows.size());
    for (qsizetype index : std::as_const(found.rows)) {
        const TovraRow &row = _staff.at(index);
        const QString id = tovraValueText(row.value(u"person_id"_s)).value_or(QString());
        // People already recorded stay among the matches; the last value only flags them for their
        // entry. A missing id, name or code becomes an empty string.
        entries.append({ index, id, tovraValueText(row.value(u"short_name"_s)).value_or(QString()),
            tovraValueText(row.value(u"person_code"_s)).value_or(QString()), _recorded.contains(id) });
    }
    _model->setEntries(entries);
    QModelIndexList cells;
    for (int row = 0; row < _model->rowCount(); ++row)
        cells.append(_model->index(row));
    // The model is filled before this call because the button factory reads its entries by row,
    // and the indexes must belong to the new matches.
    _entries->showIn(cells);
    _prompt->setVisible(query.isEmpty());
    // Needs a query as well as an empty result, so it never shows together with the prompt.
    _none->setVisible(!query.isEmpty() && found.rows.isEmpty());
    _more->setVisible(found.more);
}

void TovraAttendancePersonPicker::_pick(qsizetype staffIndex)
{
    if (staffIndex < 0 || staffIndex >= _staff.size())
        return;
    // The variant holds its own copy of the row, so the answer does not depend on _staff.
    finish(QVariant::fromValue(_staff.at(staffIndex)));
}
