#include "tovra_order_dialog.h"

#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_await.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The stored value of a choice is its Arabic text; the label shown is its translation.
const QStringList stones{ u"رخام"_s, u"جرانيت"_s };
const QStringList finishes{ u"لامع"_s, u"غشيم"_s, u"آخر"_s };
const QList<QPair<QString, QString>> priorities{ { u"normal"_s, u"عادي"_s }, { u"urgent"_s, u"عاجل"_s },
    { u"emergency"_s, u"طارئ"_s } };

// Columns of the table of sizes: Arabic heading and width.
struct Column
{
    QString heading;
    int width;
};
const QList<Column> columns{ { u"الخامة"_s, 140 }, { u"التشطيب"_s, 120 }, { u"الطول سم"_s, 110 },
    { u"العرض سم"_s, 110 }, { u"العدد"_s, 90 }, { QString(), 36 } };
constexpr int columnGap = 8;

// A source text an item is translated from, beside its stored value; none for a data value.
constexpr int sourceRole = Qt::UserRole + 1;

// The table scrolls sideways on its own and grows downwards with its rows; the sheet around it
// scrolls the whole content up and down.
class SidewaysArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override { return _size(widget() ? widget()->sizeHint() : QSize()); }
    QSize minimumSizeHint() const override
    {
        return _size(QSize(0, widget() ? widget()->minimumSizeHint().height() : 0));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Rows added or removed change the table's height; the column around it must follow,
        // or the rows are squeezed into the old height.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    QSize _size(QSize inner) const
    {
        const int bar = horizontalScrollBar()->sizeHint().height();
        return { inner.width() + 2 * frameWidth(), inner.height() + bar + 2 * frameWidth() };
    }
};

QString textOf(const TovraJson &line, const char *key)
{
    const auto found = line.find(key);
    return found == line.end() ? QString() : tovraJsonText(*found);
}

} // namespace

TovraOrderDialog::TovraOrderDialog(QWidget *owner, const TovraProjectRecords &projects, Submit submit,
    const std::optional<TovraOrderDraft> &draft, Discard discard)
    : TovraSheet(owner, u"إرسال طلب تصنيع للمصنعين"_s, 768),
      _projects(projects),
      _submit(std::move(submit)),
      _discard(std::move(discard))
{
    setObjectName(u"order-dialog"_s);
    setBarrierDismissible(false);
    if (draft) {
        _project = draft->projectId;
        _priority = draft->priority;
        _draftLocked = true;
    } else if (!_projects.isEmpty() && !_projects.first().id.isEmpty()) {
        _project = _projects.first().id;
    }

    QWidget *fields = content()->parentWidget();
    _notice
        = new TovraText(u"طلب لم يتأكد حفظه بعد. أعد التحقق قبل تعديل مقاساته أو إنشاء طلب آخر."_s, fields);
    _notice->setObjectName(u"order-locked-notice"_s);
    _notice->setWordWrap(true);
    content()->addWidget(_notice);

    _buildProjects(_projects);

    auto *limit = new TovraText(u"حتى 100 مقاس في الطلب الواحد"_s, fields);
    limit->setObjectName(u"order-limit-note"_s);
    limit->setForegroundRole(QPalette::PlaceholderText);
    content()->addWidget(limit);

    auto *priorityLabel = new QLabel(fields);
    content()->addWidget(priorityLabel);
    _priorityBox = new QComboBox(fields);
    _priorityBox->setObjectName(u"order-priority"_s);
    for (const auto &[value, label] : priorities) {
        _priorityBox->addItem(tovraTranslate(this, label), value);
        _priorityBox->setItemData(_priorityBox->count() - 1, label, sourceRole);
    }
    _priorityBox->setCurrentIndex(qMax(0, _priorityBox->findData(_priority)));
    priorityLabel->setBuddy(_priorityBox);
    (new TovraFieldDecorator(_priorityBox, priorityLabel))->setDecoration({ u"الأولوية"_s, {}, {}, {} });
    connect(_priorityBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            _priority = _priorityBox->itemData(index).toString();
    });
    content()->addWidget(_priorityBox, 0, Qt::AlignLeading);

    content()->addWidget(_buildTable());
    if (draft) {
        for (const TovraJson &line : draft->lines)
            _addLine(&line);
    } else {
        _addLine();
    }

    _add = new QPushButton(fields);
    _add->setObjectName(u"add-size"_s);
    _add->setIcon(_icon(TovraIcon::Plus));
    tovraTranslatedText(_add, u"إضافة مقاس"_s);
    connect(_add, &QPushButton::clicked, this, [this] { _addLine(); });
    content()->addWidget(_add, 0, Qt::AlignLeading);
    content()->addStretch(1);

    _drop = addButton(u"discard-order"_s, u"تجاهل الطلب غير المرسل"_s);
    connect(_drop, &QPushButton::clicked, this, [this] { discardAttempt(); });
    _close = addButton(u"order-close"_s, u"إلغاء"_s);
    connect(_close, &QPushButton::clicked, this, [this] { finish(false); });
    _send = addButton(u"submit-order"_s, u"إرسال الطلب"_s, true);
    connect(_send, &QPushButton::clicked, this, [this] { save(); });

    // Labels of the choices and the names screen readers say for the cells follow the language.
    new TovraLocaleReader(this, [this] { _retranslate(); });
    _update();

    // A scroll area asks for about 24 lines at most, so the sheet would stay short and hide the
    // add button below the fold; the fields get their full height while the window has room.
    _scroll = findChild<QScrollArea *>(u"sheet-scroll"_s);
    if (_scroll) {
        _chrome = layout()->sizeHint().height() - _scroll->sizeHint().height();
        // Installed after the sheet's own barrier, so it runs before the sheet places itself.
        window()->installEventFilter(this);
        _fitToWindow();
    }
}

bool TovraOrderDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Resize)
        _fitToWindow();
    return TovraSheet::eventFilter(watched, event);
}

void TovraOrderDialog::_fitToWindow()
{
    _scroll->setMinimumHeight(qBound(120, window()->height() - 32 - _chrome, 510));
}

void TovraOrderDialog::_buildProjects(const TovraProjectRecords &projects)
{
    QWidget *fields = content()->parentWidget();
    auto *label = new QLabel(fields);
    content()->addWidget(label);
    _projectBox = new QComboBox(fields);
    _projectBox->setObjectName(u"order-project"_s);
    _projectBox->setMinimumWidth(280);
    bool listed = false;
    for (const TovraProjectRecord &project : projects) {
        // Names are data: shown as stored, never translated.
        _projectBox->addItem(project.name, project.id);
        listed = listed || (_project && project.id == *_project);
    }
    // An attempt whose project has left the workspace still shows, and keeps, its project.
    if (_project && !listed) {
        _projectBox->addItem(tovraTranslate(this, u"مشروع الطلب المحفوظ"_s), *_project);
        _projectBox->setItemData(_projectBox->count() - 1, u"مشروع الطلب المحفوظ"_s, sourceRole);
    }
    _projectBox->setCurrentIndex(_project ? _projectBox->findData(*_project) : -1);
    label->setBuddy(_projectBox);
    (new TovraFieldDecorator(_projectBox, label))->setDecoration({ u"المشروع المعتمد"_s, {}, {}, {} });
    connect(_projectBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            _project = _projectBox->itemData(index).toString();
    });
    content()->addWidget(_projectBox, 0, Qt::AlignLeading);
}

QWidget *TovraOrderDialog::_buildTable()
{
    auto *area = new SidewaysArea(content()->parentWidget());
    area->setObjectName(u"order-lines"_s);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);

    _table = new QWidget(area);
    _table->setObjectName(u"order-lines-table"_s);
    _table->setAutoFillBackground(false);
    auto *tableLayout = new QVBoxLayout(_table);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(6);
    auto *header = new QWidget(_table);
    auto *headings = new QHBoxLayout(header);
    headings->setContentsMargins(0, 0, 0, 0);
    headings->setSpacing(columnGap);
    for (const Column &column : columns) {
        auto *heading = new TovraText(column.heading, header);
        heading->setObjectName(u"order-lines-heading"_s);
        heading->setFixedWidth(column.width);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        headings->addWidget(heading);
    }
    headings->addStretch(1);
    tableLayout->addWidget(header);
    _rows = new QWidget(_table);
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(6);
    tableLayout->addWidget(_rows);
    area->setWidget(_table);
    return area;
}

QIcon TovraOrderDialog::_icon(TovraIcon shape) const
{
    // Drawn in one colour, so the disabled look is drawn too: a dimmed cross or plus tells
    // that a size cannot be removed or added now.
    QIcon icon = tovraIcon(shape, palette().color(QPalette::Active, QPalette::ButtonText));
    for (int size : { 16, 20, 24, 32 }) {
        icon.addPixmap(
            tovraIconPixmap(shape, size, palette().color(QPalette::Disabled, QPalette::ButtonText)),
            QIcon::Disabled);
    }
    return icon;
}

QComboBox *TovraOrderDialog::_choice(
    QWidget *parent, const QString &value, const QStringList &items, const QString &label)
{
    auto *box = new QComboBox(parent);
    for (const QString &item : items) {
        box->addItem(tovraTranslate(this, item), item);
        box->setItemData(box->count() - 1, item, sourceRole);
    }
    int current = box->findData(value);
    if (current < 0) {
        // Only a damaged record holds another text: it is shown and sent as it is.
        box->addItem(value, value);
        current = box->count() - 1;
    }
    box->setCurrentIndex(current);
    box->setProperty("tovraColumn", label);
    box->setAccessibleName(tovraTranslate(this, label));
    return box;
}

QLineEdit *TovraOrderDialog::_number(QWidget *parent, const QString &text, const QString &label, bool decimal)
{
    auto *field = new QLineEdit(text, parent);
    // Digits read left to right in either language.
    field->setLayoutDirection(Qt::LeftToRight);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setInputMethodHints(decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    field->setProperty("tovraColumn", label);
    field->setAccessibleName(tovraTranslate(this, label));
    return field;
}

void TovraOrderDialog::_addLine(const TovraJson *stored)
{
    if (_lines.size() >= maximumLines)
        return;
    _Line line;
    line.row = new QWidget(_rows);
    line.row->setObjectName(u"order-line"_s);
    auto *layout = new QHBoxLayout(line.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnGap);
    line.stone
        = _choice(line.row, stored ? textOf(*stored, "stone") : stones.first(), stones, columns[0].heading);
    line.stone->setObjectName(u"line-stone"_s);
    line.finish = _choice(
        line.row, stored ? textOf(*stored, "finish") : finishes.first(), finishes, columns[1].heading);
    line.finish->setObjectName(u"line-finish"_s);
    line.length = _number(line.row, stored ? textOf(*stored, "length_cm") : QString(), columns[2].heading);
    line.length->setObjectName(u"line-length"_s);
    line.width = _number(line.row, stored ? textOf(*stored, "width_cm") : QString(), columns[3].heading);
    line.width->setObjectName(u"line-width"_s);
    line.qty = _number(line.row, stored ? textOf(*stored, "qty") : u"1"_s, columns[4].heading, false);
    line.qty->setObjectName(u"line-qty"_s);
    line.remove = new QToolButton(line.row);
    line.remove->setObjectName(u"line-remove"_s);
    line.remove->setAutoRaise(true);
    line.remove->setIcon(_icon(TovraIcon::Close));
    line.remove->setProperty("tovraColumn", u"حذف المقاس"_s);
    line.remove->setToolTip(tovraTranslate(this, u"حذف المقاس"_s));
    line.remove->setAccessibleName(line.remove->toolTip());
    QWidget *row = line.row;
    connect(line.remove, &QToolButton::clicked, this, [this, row] { _removeLine(row); });
    const QList<QWidget *> cells{ line.stone, line.finish, line.length, line.width, line.qty, line.remove };
    for (qsizetype i = 0; i < cells.size(); ++i) {
        cells.at(i)->setFixedWidth(columns.at(i).width);
        layout->addWidget(cells.at(i));
    }
    layout->addStretch(1);
    _rowsLayout->addWidget(line.row);
    _lines.append(line);
    if (_add)
        _update();
}

void TovraOrderDialog::_removeLine(QWidget *row)
{
    if (fieldsLocked() || _lines.size() <= 1)
        return;
    for (qsizetype i = 0; i < _lines.size(); ++i) {
        if (_lines.at(i).row == row) {
            _lines.removeAt(i);
            // The row's texts go with it; deleted later, since its own button is still
            // inside the click that removes it.
            row->hide();
            row->deleteLater();
            break;
        }
    }
    _update();
}

void TovraOrderDialog::_update()
{
    const bool locked = fieldsLocked();
    _notice->setVisible(_draftLocked);
    _projectBox->setEnabled(!locked);
    _priorityBox->setEnabled(!locked);
    for (const _Line &line : std::as_const(_lines)) {
        for (QWidget *cell : { static_cast<QWidget *>(line.stone), static_cast<QWidget *>(line.finish),
                 static_cast<QWidget *>(line.length), static_cast<QWidget *>(line.width),
                 static_cast<QWidget *>(line.qty) })
            cell->setEnabled(!locked);
        line.remove->setEnabled(!_saving && !_draftLocked && _lines.size() > 1);
    }
    _add->setEnabled(!locked && _lines.size() < maximumLines);
    tovraTranslatedText(_close, _draftLocked ? u"إغلاق"_s : u"إلغاء"_s);
    _close->setEnabled(!_saving);
    tovraTranslatedText(_send,
        _saving ? u"جارٍ التحقق والحفظ..."_s : (_draftLocked ? u"إعادة التحقق من الطلب"_s : u"إرسال الطلب"_s));
    _send->setEnabled(!_saving);
    _drop->setVisible(_discard && _sendFailed);
    _drop->setEnabled(!_saving);
    setBusy(_saving);
}

void TovraOrderDialog::_retranslate()
{
    for (QComboBox *box : findChildren<QComboBox *>()) {
        for (int i = 0; i < box->count(); ++i) {
            const QVariant source = box->itemData(i, sourceRole);
            if (source.isValid())
                box->setItemText(i, tovraTranslate(this, source.toString()));
        }
    }
    for (const _Line &line : std::as_const(_lines)) {
        for (QWidget *cell : { static_cast<QWidget *>(line.stone), static_cast<QWidget *>(line.finish),
                 static_cast<QWidget *>(line.length), static_cast<QWidget *>(line.width),
                 static_cast<QWidget *>(line.qty), static_cast<QWidget *>(line.remove) })
            cell->setAccessibleName(tovraTranslate(this, cell->property("tovraColumn").toString()));
        line.remove->setToolTip(line.remove->accessibleName());
    }
}

QCoro::Task<> TovraOrderDialog::save()
{
    if (_saving)
        co_return;
    // Everything is checked before anything is locked or sent: a mistake here leaves the
    // order editable.
    QList<TovraOrderLine> lines;
    try {
        validateTovraOrderLineCount(_lines.size());
        if (!_project)
            throw TovraError(u"اختر مشروعًا معتمدًا"_s);
        if (!_draftLocked) {
            const bool known = std::any_of(_projects.cbegin(), _projects.cend(),
                [this](const TovraProjectRecord &project) { return project.id == _project; });
            if (!known)
                throw TovraError(u"اختر مشروعًا معتمدًا"_s);
        }
        for (const _Line &line : std::as_const(_lines)) {
            lines.append(tovraManufacturingLine(line.stone->currentData().toString(),
                line.finish->currentData().toString(), line.length->text(), line.width->text(),
                line.qty->text()));
        }
    } catch (const TovraError &failure) {
        setError(failure.message());
        co_return;
    }

    // From the first send on the order stays as sent: a retry must be the same order.
    _saving = true;
    _draftLocked = true;
    setError(std::nullopt);
    _update();
    // Started outside the co_await expression: GCC 12 may destroy temporaries written inside
    // one twice.
    QCoro::Task<> sending = _submit(*_project, _priority, std::move(lines));
    const auto sent = co_await tovraAwait(this, std::move(sending));
    if (!sent)
        co_return;
    if (!sent.failed()) {
        finish(true);
        co_return;
    }
    setError(tovraOrderFailureText(sent.failure));
    _saving = false;
    _sendFailed = true;
    _update();
}

namespace {

// Asks before an unsent order is dropped; yes closes it with true, anything else without.
class DiscardConfirmation : public TovraSheet
{
public:
    explicit DiscardConfirmation(QWidget *owner) : TovraSheet(owner, u"تجاهل الطلب غير المرسل"_s)
    {
        setObjectName(u"discard-order-sheet"_s);
        auto *text = new TovraText(
            u"سيُحذف هذا الطلب من هذا الجهاز بعد التأكد من أنه لم يصل إلى الخادم، ولا يمكن استرجاعه."_s,
            content()->parentWidget());
        text->setWordWrap(true);
        content()->addWidget(text);
        connect(addButton(u"discard-order-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this,
            [this] { finish(); });
        connect(addButton(u"discard-order-confirm"_s, u"تجاهل الطلب"_s, true), &QPushButton::clicked, this,
            [this] { finish(true); });
    }
};

} // namespace

QCoro::Task<> TovraOrderDialog::discardAttempt()
{
    if (_saving || !_discard || !_sendFailed)
        co_return;
    auto *confirmation = new DiscardConfirmation(this);
    const auto confirmed = co_await tovraAwait(this, confirmation->open());
    if (!confirmed || confirmed.failed() || !confirmed.value->toBool() || _saving)
        co_return;

    _saving = true;
    setError(std::nullopt);
    _update();
    QCoro::Task<TovraOrderJournal::Discarded> discarding = _discard();
    const auto discarded = co_await tovraAwait(this, std::move(discarding));
    if (!discarded)
        co_return;
    if (!discarded.failed()) {
        // A row found means the order was sent after all: it is confirmed like any other.
        if (*discarded.value == TovraOrderJournal::Discarded::Sent) {
            finish(true);
            co_return;
        }
        tovraMessage(window(), u"تم تجاهل الطلب غير المرسل"_s);
        finish(false);
        co_return;
    }
    setError(tovraOrderFailureText(discarded.failure));
    _saving = false;
    _update();
}
