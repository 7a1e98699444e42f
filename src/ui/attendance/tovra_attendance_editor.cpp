#include "tovra_attendance_editor.h"

#include "tovra_await.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A caption above a field and, when given, a help line below it; the decorator shows both in
// the active language.
TovraFieldDecorator *decorate(QWidget *field, QVBoxLayout *layout, const TovraDecoration &decoration)
{
    auto *caption = new QLabel(field->parentWidget());
    caption->setObjectName(field->objectName() + u"-label"_s);
    tovraAlignToLayout(caption);
    layout->addWidget(caption);
    layout->addWidget(field);
    QLabel *help = nullptr;
    if (decoration.help) {
        help = new QLabel(field->parentWidget());
        help->setObjectName(field->objectName() + u"-help"_s);
        help->setWordWrap(true);
        help->setForegroundRole(QPalette::PlaceholderText);
        tovraAlignToLayout(help);
        layout->addWidget(help);
    }
    auto *decorator = new TovraFieldDecorator(field, caption, help);
    decorator->setDecoration(decoration);
    return decorator;
}

// The note as typed: the document's raw text keeps non-breaking spaces, which its plain text
// turns into ordinary ones; only its paragraph breaks become line breaks.
QString noteText(const QPlainTextEdit *field)
{
    QString text = field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// The answer of one save: the saved record's id, or a failure. A free coroutine, so nothing of
// the dialog is touched while it waits.
QCoro::Task<QString> confirmedSave(TovraAttendanceRpc rpc, QString procedure, QJsonObject parameters)
{
    const QJsonValue answer = co_await rpc(procedure, parameters);
    co_return TovraAttendance::confirmedId(answer);
}

} // namespace

TovraAttendanceEditor::TovraAttendanceEditor(QWidget *owner, TovraRow person, std::optional<TovraRow> record,
    TovraAttendanceSite site, QString day, TovraAttendanceRpc rpc)
    : TovraSheet(owner,
        (TovraAttendance::kind(person.value(u"wage_type"_s)) == TovraAttendanceKind::Metres ? u"إنتاج"_s
                                                                                            : u"حضور"_s)
            + u' ' + tovraIsolated(tovraValueText(person.value(u"short_name"_s)).value_or(QString()))),
      _person(std::move(person)),
      _site(std::move(site)),
      _day(std::move(day)),
      _rpc(std::move(rpc)),
      _kind(TovraAttendance::kind(_person.value(u"wage_type"_s))),
      _entry(TovraAttendance::initialEntry(record))
{
    setObjectName(u"attendance-editor"_s);
    setBarrierDismissible(false);
    QVBoxLayout *fields = content();
    QWidget *column = fields->parentWidget();

    // Data values: shown as they are, in any language.
    auto *where = new QLabel(column);
    where->setObjectName(u"attendance-editor-site"_s);
    where->setTextFormat(Qt::PlainText);
    where->setWordWrap(true);
    where->setForegroundRole(QPalette::PlaceholderText);
    tovraAlignToLayout(where);
    fields->addWidget(where);
    // The name and the day are isolated, so each keeps its own reading order, and the line
    // starts with the mark of the active direction, so it reads from the layout's start side.
    const auto showWhere = [where, name = _site.name, day = _day] {
        const QChar start = tovraDirection(where) == Qt::RightToLeft ? QChar(0x200F) : QChar(0x200E);
        where->setText(
            start + QChar(0x2068) + name + QChar(0x2069) + u" · "_s + QChar(0x2066) + day + QChar(0x2069));
    };
    showWhere();
    new TovraLocaleReader(where, showWhere);

    if (_kind != TovraAttendanceKind::Metres) {
        _stateBox = new QComboBox(column);
        _stateBox->setObjectName(u"attendance-state"_s);
        for (const auto &[value, label] : TovraAttendance::states())
            _stateBox->addItem(label, value);
        // The state labels are program texts: shown in the active language, now and after a switch.
        const auto translateStates = [box = _stateBox] {
            for (int index = 0; index < box->count(); ++index)
                box->setItemText(index, tovraTranslate(box, TovraAttendance::states().at(index).second));
        };
        translateStates();
        new TovraLocaleReader(_stateBox, translateStates);
        decorate(_stateBox, fields, { u"الحالة"_s, {}, {}, {} });
        connect(_stateBox, &QComboBox::activated, this,
            [this](int index) { _changeState(_stateBox->itemData(index).toString()); });
    }
    if (_kind == TovraAttendanceKind::Shifts) {
        _shiftBox = new QComboBox(column);
        _shiftBox->setObjectName(u"attendance-shifts"_s);
        for (double shifts : TovraAttendance::shiftChoices())
            _shiftBox->addItem(TovraAttendance::shiftText(shifts), shifts);
        decorate(_shiftBox, fields,
            { u"عدد الورديات"_s, u"راجع عدد الورديات المسجل"_s,
                u"حتى ورديتين للعامل في اليوم. الخادم يراجع إجمالي حضوره في كل المواقع."_s, {} });
        connect(_shiftBox, &QComboBox::activated, this,
            [this](int index) { _chooseShifts(_shiftBox->itemData(index).toDouble()); });
    }
    if (_kind == TovraAttendanceKind::Metres) {
        _metersField = new QLineEdit(_entry.meters, column);
        _metersField->setObjectName(u"attendance-meters"_s);
        // Numbers read left to right in both languages.
        _metersField->setLayoutDirection(Qt::LeftToRight);
        _metersField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _metersField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        decorate(
            _metersField, fields, { u"الأمتار المنفذة"_s, {}, u"يدعم الأرقام العربية والإنجليزية."_s, {} });
        connect(_metersField, &QLineEdit::textChanged, this,
            [this](const QString &text) { _entry.meters = text; });
        connect(_metersField, &QLineEdit::returnPressed, this, [this] { _save(); });
    }

    _noteField = new QPlainTextEdit(column);
    _noteField->setObjectName(u"attendance-note"_s);
    // A stored note longer than the limit (written by another client) opens whole: it may be
    // shortened but is never cut here.
    _noteField->setPlainText(_entry.note);
    _entry.note = noteText(_noteField);
    _noteField->setTabChangesFocus(true);
    // The note starts on the layout's start side: the plain text layout aligns by the
    // alignment alone, whatever the paragraph's direction.
    const auto directNote = [note = _noteField] {
        QTextOption option = note->document()->defaultTextOption();
        const Qt::LayoutDirection direction = tovraDirection(note);
        option.setTextDirection(direction);
        option.setAlignment(
            Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        note->document()->setDefaultTextOption(option);
    };
    directNote();
    new TovraLocaleReader(_noteField, directNote);
    _noteField->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    decorate(_noteField, fields, { u"ملاحظة"_s, {}, {}, {} });
    connect(_noteField, &QPlainTextEdit::textChanged, this, &TovraAttendanceEditor::_noteChanged);

    fields->addStretch(1);

    // A record saved by mistake can be removed, with the same rights and days as saving it.
    _recordId = record ? tovraValueText(record->value(u"id"_s)).value_or(QString()) : QString();
    if (!_recordId.isEmpty()) {
        _deleteButton = addButton(u"attendance-delete"_s, u"حذف السجل"_s);
        connect(_deleteButton, &QPushButton::clicked, this, [this] { _delete(); });
    }
    _cancel = addButton(u"attendance-cancel"_s, u"إلغاء"_s);
    connect(_cancel, &QPushButton::clicked, this, &TovraSheet::dismiss);
    _saveButton = addButton(u"attendance-save"_s,
        _kind == TovraAttendanceKind::Metres ? u"حفظ الإنتاج"_s : u"حفظ الحضور"_s, true);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });

    _showEntry();
    _noteChanged();
}

void TovraAttendanceEditor::_changeState(const std::optional<QString> &state)
{
    TovraAttendance::changeState(_entry, _kind, state);
    _showEntry();
}

void TovraAttendanceEditor::_chooseShifts(double shifts)
{
    if (_kind != TovraAttendanceKind::Shifts)
        return;
    TovraAttendance::chooseShifts(_entry, shifts);
    _showEntry();
}

QCoro::Task<> TovraAttendanceEditor::_save()
{
    if (_saving)
        co_return;
    if (const std::optional<QString> refusal = TovraAttendance::saveRefusal(_kind, _entry)) {
        setError(refusal);
        co_return;
    }
    _setSaving(true);
    setError(std::nullopt);
    const QJsonObject parameters = TovraAttendance::saveParameters(
        _kind, tovraValueText(_person.value(u"person_id"_s)).value_or(QString()), _day, _site, _entry);
    const auto saved
        = co_await tovraAwait(this, confirmedSave(_rpc, TovraAttendance::saveProcedure(_kind), parameters));
    if (!saved)
        co_return;
    if (!saved.failed()) {
        finish(true);
        co_return;
    }
    setError(TovraAttendance::_attendanceError(saved.failure, true));
    _setSaving(false);
}

QCoro::Task<> TovraAttendanceEditor::_delete()
{
    if (_saving || _recordId.isEmpty())
        co_return;
    auto *confirm = new TovraSheet(this, u"حذف سجل هذا اليوم؟"_s);
    confirm->setObjectName(u"attendance-delete-confirm"_s);
    connect(confirm->addButton(u"attendance-delete-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, confirm,
        [confirm] { confirm->finish(); });
    connect(confirm->addButton(u"attendance-delete-yes"_s, u"حذف"_s, true), &QPushButton::clicked, confirm,
        [confirm] { confirm->finish(true); });
    const auto confirmed = co_await tovraAwait(this, confirm->open());
    if (!confirmed || !confirmed.value || !confirmed.value->toBool())
        co_return;
    _setSaving(true);
    setError(std::nullopt);
    const QString procedure
        = _kind == TovraAttendanceKind::Metres ? u"tovra_delete_meter_work"_s : u"tovra_delete_attendance"_s;
    const QJsonObject record{ { u"p_id"_s, _recordId } };
    const auto deleted = co_await tovraAwait(this, _rpc(procedure, record));
    if (!deleted)
        co_return;
    if (!deleted.failed()) {
        // False: someone removed it already; either way there is no record now.
        finish(u"deleted"_s);
        co_return;
    }
    setError(TovraAttendance::_attendanceError(deleted.failure, true));
    _setSaving(false);
}

void TovraAttendanceEditor::_showEntry()
{
    if (_stateBox) {
        const QSignalBlocker quiet(_stateBox);
        _stateBox->setCurrentIndex(_stateBox->findData(_entry.state));
    }
    if (_shiftBox) {
        const QSignalBlocker quiet(_shiftBox);
        // No index shows the hint: the stored units are none of the five choices.
        _shiftBox->setCurrentIndex(_entry.shifts ? _shiftBox->findData(*_entry.shifts) : -1);
    }
}

void TovraAttendanceEditor::_setSaving(bool saving)
{
    _saving = saving;
    setBusy(saving);
    for (QWidget *input :
        std::initializer_list<QWidget *>{ _stateBox, _shiftBox, _metersField, _noteField }) {
        if (input)
            input->setEnabled(!saving);
    }
    _cancel->setEnabled(!saving);
    _saveButton->setEnabled(!saving);
    if (_deleteButton)
        _deleteButton->setEnabled(!saving);
    tovraTranslatedText(_saveButton,
        saving ? u"جارٍ الحفظ…"_s
               : (_kind == TovraAttendanceKind::Metres ? u"حفظ الإنتاج"_s : u"حفظ الحضور"_s));
}

void TovraAttendanceEditor::_noteChanged()
{
    QString text = noteText(_noteField);
    if (text.size() > TovraAttendance::noteLimit && text.size() > _entry.note.size()) {
        if (_entry.note.size() > TovraAttendance::noteLimit) {
            // A stored note over the limit only shrinks.
            text = _entry.note;
        } else {
            // Typing or pasting past the limit keeps the first 250, never half a character.
            qsizetype keep = TovraAttendance::noteLimit;
            if (text.at(keep - 1).isHighSurrogate())
                --keep;
            text.truncate(keep);
        }
        const QSignalBlocker quiet(_noteField);
        _noteField->setPlainText(text);
        _noteField->moveCursor(QTextCursor::End);
    }
    _entry.note = text;
    // One to three lines: the field grows with the note and scrolls past three.
    const QFontMetrics metrics(_noteField->font());
    int lines = 0;
    for (QTextBlock block = _noteField->document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    const int shown = qBound(1, lines, 3);
    const int frame = 2 * (_noteField->frameWidth() + int(_noteField->document()->documentMargin())) + 2;
    _noteField->setFixedHeight(shown * metrics.lineSpacing() + frame);
}
