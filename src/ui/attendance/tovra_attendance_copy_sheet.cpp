#include "tovra_attendance_copy_sheet.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// What is copied for one person: the name, then yesterday's state and a daily person's shifts.
QString proposalText(const TovraAttendanceCopySheet::Proposal &proposal)
{
    const TovraAttendanceKind kind = TovraAttendance::kind(proposal.person.value(u"wage_type"_s));
    QString text = tovraIsolated(tovraValueText(proposal.person.value(u"short_name"_s)).value_or(QString()))
        + u" — "_s + tovraIsolated(TovraAttendance::stateLabel(proposal.entry.state));
    if (kind == TovraAttendanceKind::Shifts && proposal.entry.shifts)
        text += u" · ورديات: "_s + tovraIsolated(QString::number(*proposal.entry.shifts, 'f', 1));
    return text;
}

} // namespace

TovraAttendanceCopySheet::TovraAttendanceCopySheet(
    QWidget *owner, const QString &yesterday, const QString &day, QList<Proposal> proposals)
    : TovraSheet(owner, u"نسخ حضور أمس"_s), _proposals(std::move(proposals))
{
    setObjectName(u"attendance-copy-sheet"_s);
    QVBoxLayout *fields = content();
    QWidget *column = fields->parentWidget();
    auto *note = new QLabel(column);
    note->setObjectName(u"attendance-copy-note"_s);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    note->setForegroundRole(QPalette::PlaceholderText);
    const auto showNote = [note, yesterday, day] {
        // Days read left to right inside the sentence, in either language.
        note->setText(tovraTranslate(note, u"راجع حالات أمس قبل حفظها لليوم:"_s) + u' ' + QChar(0x2066)
            + yesterday + QChar(0x2069) + u" ← "_s + QChar(0x2066) + day + QChar(0x2069));
    };
    new TovraLocaleReader(note, showNote);
    showNote();
    fields->addWidget(note);

    for (qsizetype i = 0; i < _proposals.size(); ++i) {
        auto *box = new QCheckBox(column);
        box->setObjectName(u"attendance-copy-"_s
            + tovraValueText(_proposals.at(i).person.value(u"person_id"_s)).value_or(QString()));
        box->setChecked(true);
        const QString text = proposalText(_proposals.at(i));
        // The line opens with a name set apart, which gives it no direction, and a check box lays
        // its text out left to right unless told: the whole line is set apart in the page's.
        const auto show = [box, text] {
            box->setText(QChar(tovraDirection(box) == Qt::RightToLeft ? 0x2067 : 0x2066)
                + tovraTranslate(box, text) + QChar(0x2069));
        };
        new TovraLocaleReader(box, show);
        show();
        connect(box, &QCheckBox::toggled, this, &TovraAttendanceCopySheet::_chosenChanged);
        // As wide as its text: a press beside it is not taken for it.
        fields->addWidget(box, 0, Qt::AlignLeading);
        _boxes.append(box);
    }

    auto *cancel = addButton(u"attendance-copy-cancel"_s, u"إلغاء"_s);
    connect(cancel, &QPushButton::clicked, this, &TovraSheet::dismiss);
    _save = addButton(u"attendance-copy-save"_s, u"حفظ المحدد"_s, true);
    connect(_save, &QPushButton::clicked, this, [this] {
        QVariantList chosen;
        for (qsizetype i = 0; i < _boxes.size(); ++i) {
            if (_boxes.at(i)->isChecked())
                chosen.append(int(i));
        }
        if (!chosen.isEmpty())
            finish(chosen);
    });
}

void TovraAttendanceCopySheet::_chosenChanged()
{
    _save->setEnabled(
        std::any_of(_boxes.cbegin(), _boxes.cend(), [](const QCheckBox *box) { return box->isChecked(); }));
}
