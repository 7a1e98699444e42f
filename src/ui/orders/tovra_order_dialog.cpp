#include "tovra_order_dialog.h"

#include "orders/tovra_order_lines.h"
#include "tovra_await.h"
#include "tovra_directory.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_cell_widgets.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_widgets.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A source text an item is translated from, beside its stored value; none for a data value.
constexpr int sourceRole = Qt::UserRole + 1;

// A missing key gives an empty text instead of an error, so a stored size with a gap still gets
// its row, and save() passes the empty text on to the line check.
QString textOf(const TovraJson &line, const char *key)
{
    const auto found = line.find(key);
    return found == line.end() ? QString() : tovraJsonText(*found);
}

using Line = TovraOrderLinesModel::Line;

// Takes `removed` rows out from `row` on and puts `added` in their place; undone, the other way
// round. A paste replaces the blank rows at the end, a removal takes one row and adds none. Undone
// last first, so the rows a command names are where it left them: a size added since only ever
// comes after them.
class ReplaceSizes : public QUndoCommand
{
public:
    ReplaceSizes(TovraOrderLinesModel *model, int row, QList<Line> removed, QList<Line> added)
        : _model(model), _row(row), _removed(std::move(removed)), _added(std::move(added))
    { }
    void redo() override { _swap(_removed, _added); }
    void undo() override { _swap(_added, _removed); }
    // How many more rows the table has once this is undone.
    int undoneGrowth() const { return int(_removed.size() - _added.size()); }

private:
    void _swap(const QList<Line> &out, const QList<Line> &in)
    {
        _model->remove(_row, int(out.size()));
        _model->insert(_row, in);
    }

    TovraOrderLinesModel *_model;
    int _row;
    QList<Line> _removed;
    QList<Line> _added;
};

bool blank(const Line &line)
{
    return line.length.trimmed().isEmpty() && line.width.trimmed().isEmpty();
}

// The sizes a paste keeps: all but the blank ones at the end, which it replaces.
qsizetype keptOf(const QList<Line> &lines)
{
    qsizetype kept = lines.size();
    while (kept > 0 && blank(lines.at(kept - 1)))
        --kept;
    return kept;
}

// How many refused lines the list names; a paste of a whole sheet of mistakes names the first.
constexpr qsizetype refusalsShown = 12;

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
    for (const auto &[value, label] : tovraOrderPriorities()) {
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

    _totals = new TovraOrderTotals(_model, fields);
    content()->addWidget(_totals);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(8);
    _add = new QPushButton(fields);
    _add->setObjectName(u"add-size"_s);
    _add->setIcon(_icon(TovraIcon::Plus));
    tovraTranslatedText(_add, u"إضافة مقاس"_s);
    connect(_add, &QPushButton::clicked, this, [this] { _addLine(); });
    tools->addWidget(_add);
    // Ctrl+V and Ctrl+Z work anywhere in the sheet but in a field being typed in, which pastes
    // and undoes its own text.
    _pasteAction = new QAction(this);
    _pasteAction->setShortcut(QKeySequence::Paste);
    _pasteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(_pasteAction, &QAction::triggered, this, [this] { pasteClipboard(); });
    addAction(_pasteAction);
    _paste = new QPushButton(fields);
    _paste->setObjectName(u"paste-sizes"_s);
    _paste->setIcon(_icon(TovraIcon::Clipboard));
    tovraTranslatedText(_paste, u"لصق مقاسات"_s);
    tovraTranslatedToolTip(_paste,
        u"الصق صفوفًا من جدول بيانات: الخامة والتشطيب والطول والعرض والعدد، أو الطول والعرض والعدد"_s,
        QKeySequence(QKeySequence::Paste));
    connect(_paste, &QPushButton::clicked, _pasteAction, &QAction::trigger);
    tools->addWidget(_paste);
    _import = new QPushButton(fields);
    _import->setObjectName(u"import-sizes"_s);
    tovraTranslatedText(_import, u"استيراد ملف CSV"_s);
    connect(_import, &QPushButton::clicked, this, [this] { importSizes(); });
    tools->addWidget(_import);
    _undo = new QUndoStack(this);
    _undoAction = new QAction(this);
    _undoAction->setShortcut(QKeySequence::Undo);
    _undoAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(_undoAction, &QAction::triggered, this, [this] { undo(); });
    addAction(_undoAction);
    _undoButton = new QPushButton(fields);
    _undoButton->setObjectName(u"undo-sizes"_s);
    tovraTranslatedText(_undoButton, u"تراجع"_s);
    tovraTranslatedToolTip(
        _undoButton, u"التراجع عن آخر لصق أو حذف مقاس"_s, QKeySequence(QKeySequence::Undo));
    connect(_undoButton, &QPushButton::clicked, _undoAction, &QAction::trigger);
    tools->addWidget(_undoButton);
    tools->addStretch(1);
    connect(_undo, &QUndoStack::indexChanged, this, [this] { _update(); });
    content()->addLayout(tools);

    _refusalPanel = new QWidget(fields);
    _refusalPanel->setObjectName(u"paste-refusals"_s);
    auto *refusalLayout = new QVBoxLayout(_refusalPanel);
    refusalLayout->setContentsMargins(0, 0, 0, 0);
    auto *refusalHeading
        = new TovraText(u"لم تُضف أي مقاسات. صحح هذه الأسطر ثم أعد المحاولة:"_s, _refusalPanel);
    refusalHeading->setObjectName(u"paste-refusals-heading"_s);
    refusalHeading->setWordWrap(true);
    // The theme's error colour, as the sheet's error line.
    refusalHeading->setForegroundRole(QPalette::BrightText);
    refusalLayout->addWidget(refusalHeading);
    _refusalLines = new QLabel(_refusalPanel);
    _refusalLines->setObjectName(u"paste-refusal-lines"_s);
    _refusalLines->setTextFormat(Qt::PlainText);
    _refusalLines->setWordWrap(true);
    tovraAlignToLayout(_refusalLines);
    refusalLayout->addWidget(_refusalLines);
    _refusalPanel->hide();
    content()->addWidget(_refusalPanel);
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

TovraOrderDialog::~TovraOrderDialog()
{
    // The stack is cleared as it goes, and says so: not to a sheet half taken down.
    _undo->disconnect(this);
}

bool TovraOrderDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed. The event still goes on to the base class, which needs it for
    // its own handling.
    if (watched == window() && event->type() == QEvent::Resize)
        _fitToWindow();
    return TovraSheet::eventFilter(watched, event);
}

void TovraOrderDialog::_fitToWindow()
{
    // The fields get what the window leaves after a 32 pixel margin and the rest of the sheet,
    // kept between 120 and 510. With _chrome at 200, a window 700 high gives 468, one 900 high
    // gives 510 instead of 668, and one 300 high gives 120 instead of 68.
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
    // A combo box selects the first item added to it by itself, so -1 is set explicitly when no
    // project is chosen. The signal is connected after this line; connected earlier, filling the
    // box would overwrite the project of a stored attempt.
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
    // The dialog is passed twice: as the widget whose language the model translates for, and as
    // the parent that owns the model.
    _model = new TovraOrderLinesModel(this, this);
    _view = new TovraOrderLinesView(content()->parentWidget());
    _view->setModel(_model);
    tovraTranslatedAccessibleName(_view, u"مقاسات الطلب"_s);
    for (int column = 0; column < TovraOrderLinesModel::ColumnCount; ++column)
        _view->setColumnWidth(column, TovraOrderLinesModel::width(column));
    // Each size's remove button is a real button in its row; the last size cannot go.
    _removeButtons = new TovraCellWidgets(
        _view,
        [this](QWidget *cell, const QModelIndex &index) {
            auto *button = new QToolButton(cell);
            button->setObjectName(u"line-remove"_s);
            button->setAutoRaise(true);
            button->setIcon(_icon(TovraIcon::Close));
            // The persistent index follows its row when earlier rows go: the button made for row 3
            // removes row 2 once row 1 is gone. If its own row has gone, row() is -1, which the
            // model's remove() ignores.
            connect(button, &QToolButton::clicked, this,
                [this, row = QPersistentModelIndex(index)] { _removeLine(row.row()); });
            return button;
        },
        [this](QWidget *button, const QModelIndex &) {
            button->setToolTip(tovraTranslate(this, u"حذف المقاس"_s));
            button->setAccessibleName(button->toolTip());
            // This depends on the flags and on the number of rows, so adding a second size also
            // has to enable the button of the first. That is why _addLine() and _removeLine() end
            // in _update().
            button->setEnabled(!_saving && !_draftLocked && _model->rowCount() > 1);
        });
    _view->setItemDelegateForColumn(TovraOrderLinesModel::Remove, _removeButtons);
    // Rows added or removed change the table's height; the column around it follows.
    connect(_model, &QAbstractItemModel::rowsInserted, _view, &QWidget::updateGeometry);
    connect(_model, &QAbstractItemModel::rowsRemoved, _view, &QWidget::updateGeometry);
    return _view;
}

QIcon TovraOrderDialog::_icon(TovraIcon shape) const
{
    // Drawn in one colour, so the disabled look is drawn too: a dimmed cross or plus tells
    // that a size cannot be removed or added now.
    QIcon icon = tovraIcon(shape, palette().color(QPalette::Active, QPalette::ButtonText));
    // One disabled pixmap is drawn for each of these sizes.
    for (int size : { 16, 20, 24, 32 }) {
        icon.addPixmap(
            tovraIconPixmap(shape, size, palette().color(QPalette::Disabled, QPalette::ButtonText)),
            QIcon::Disabled);
    }
    return icon;
}

void TovraOrderDialog::_addLine(const TovraJson *stored)
{
    // The limit holds for sizes of a stored attempt as well as for new ones. At 100 rows the call
    // does nothing.
    if (_model->rowCount() >= maximumLines)
        return;
    _model->append(stored ? TovraOrderLinesModel::Line{ textOf(*stored, "stone"), textOf(*stored, "finish"),
                       textOf(*stored, "length_cm"), textOf(*stored, "width_cm"), textOf(*stored, "qty") }
                          : TovraOrderLinesModel::newLine());
    if (_add)
        _update();
}

void TovraOrderDialog::_removeLine(int row)
{
    if (fieldsLocked() || _model->rowCount() <= 1 || row < 0 || row >= _model->rowCount())
        return;
    _undo->push(new ReplaceSizes(_model, row, { _model->lines().at(row) }, {}));
}

void TovraOrderDialog::pasteSizes(const QString &text)
{
    if (fieldsLocked())
        return;
    _view->commitEditing();
    const Line base = _pasteBase();
    _takeSizes(tovraPastedSizes(text, base.stone, base.finish, keptOf(_model->lines())), false);
}

TovraOrderLinesModel::Line TovraOrderDialog::_pasteBase() const
{
    // Lines of three columns take the stone and finish of the size the user is on, else of the last.
    const QList<Line> &lines = _model->lines();
    const int current = _view->currentIndex().isValid() ? _view->currentIndex().row() : int(lines.size()) - 1;
    return current >= 0 && current < lines.size() ? lines.at(current) : TovraOrderLinesModel::newLine();
}

void TovraOrderDialog::pasteClipboard()
{
    pasteSizes(QGuiApplication::clipboard()->text());
}

void TovraOrderDialog::importSizes()
{
    if (fieldsLocked() || _fileDialog)
        return;
    _fileDialog = new QFileDialog(this, tovraTranslate(this, u"استيراد ملف CSV"_s));
    _fileDialog->setObjectName(u"sizes-file-dialog"_s);
    _fileDialog->setAttribute(Qt::WA_DeleteOnClose);
    _fileDialog->setFileMode(QFileDialog::ExistingFile);
    _fileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    _fileDialog->setNameFilters({ tovraTranslate(this, u"ملفات CSV"_s) + u" (*.csv *.txt)"_s,
        tovraTranslate(this, u"كل الملفات"_s) + u" (*)"_s });
    connect(_fileDialog, &QFileDialog::fileSelected, this, &TovraOrderDialog::importSizesFrom);
    // Window-modal and awaited by its signal: no second event loop runs while it is open.
    _fileDialog->open();
}

void TovraOrderDialog::importSizesFrom(const QString &path)
{
    if (fieldsLocked())
        return;
    _view->commitEditing();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        _refusals = { { 0, u"تعذر فتح الملف"_s } };
        _announceRefusals();
        return;
    }
    // One byte past the limit is enough to tell that the file is past it.
    const QByteArray bytes = file.read(tovraMaxSizesFileBytes + 1);
    const Line base = _pasteBase();
    _takeSizes(tovraSizesFile(bytes, base.stone, base.finish, keptOf(_model->lines())), true);
}

void TovraOrderDialog::_takeSizes(const TovraPastedSizes &read, bool fromFile)
{
    _refusals = read.refusals;
    _announceRefusals();
    if (!read.accepted())
        return;
    const qsizetype kept = keptOf(_model->lines());
    _undo->push(new ReplaceSizes(_model, int(kept), _model->lines().mid(kept), read.sizes));
    tovraMessage(window(), fromFile ? u"أُضيفت مقاسات الملف"_s : u"أُضيفت المقاسات الملصقة"_s);
}

void TovraOrderDialog::_showRefusals()
{
    _refusalPanel->setVisible(!_refusals.isEmpty());
    QStringList shown;
    for (qsizetype i = 0; i < _refusals.size() && i < refusalsShown; ++i) {
        const TovraSizeRefusal &refusal = _refusals.at(i);
        const QString reason = tovraTranslate(this, refusal.reason);
        shown.append(refusal.line > 0
                ? tovraTranslate(this, u"السطر"_s) + u' ' + QString::number(refusal.line) + u": "_s + reason
                : reason);
    }
    if (_refusals.size() > refusalsShown)
        shown.append(tovraTranslate(this, u"أسطر مرفوضة أخرى:"_s) + u' '
            + QString::number(_refusals.size() - refusalsShown));
    _refusalLines->setText(shown.join(u'\n'));
}

void TovraOrderDialog::_announceRefusals()
{
    _showRefusals();
    if (!_refusals.isEmpty()) {
        QAccessibleEvent announcement(_refusalLines, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
        // Once laid out, the list is scrolled into view: it may stand below the fold.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!_scroll)
                    return;
                // The list's height reaches the scroll area over a chain of posted layout
                // requests (panel, fields, viewport); they run first, or the area scrolls short.
                for (int step = 0; step < 3; ++step)
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                _scroll->ensureWidgetVisible(_refusalPanel);
            },
            Qt::QueuedConnection);
    }
}

bool TovraOrderDialog::canUndo() const
{
    return !fieldsLocked() && _undo->canUndo();
}

void TovraOrderDialog::undo()
{
    if (!canUndo())
        return;
    _view->commitEditing();
    // A size added since the removal it takes back may leave no room for it.
    const auto *last = static_cast<const ReplaceSizes *>(_undo->command(_undo->index() - 1));
    try {
        validateTovraOrderLineCount(_model->rowCount() + last->undoneGrowth());
    } catch (const TovraError &failure) {
        setError(failure.message());
        return;
    }
    _undo->undo();
}

int TovraOrderDialog::lineCount() const
{
    return _model->rowCount();
}

void TovraOrderDialog::_update()
{
    const bool locked = fieldsLocked();
    _notice->setVisible(_draftLocked);
    _projectBox->setEnabled(!locked);
    _priorityBox->setEnabled(!locked);
    if (locked)
        _view->commitEditing();
    _model->setLocked(locked);
    _view->setEditTriggers(locked ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
    QModelIndexList removeCells;
    for (int row = 0; row < _model->rowCount(); ++row)
        removeCells.append(_model->index(row, TovraOrderLinesModel::Remove));
    _removeButtons->showIn(removeCells);
    _add->setEnabled(!locked && _model->rowCount() < maximumLines);
    _paste->setEnabled(!locked);
    _pasteAction->setEnabled(!locked);
    _import->setEnabled(!locked);
    _undoButton->setEnabled(canUndo());
    _undoAction->setEnabled(canUndo());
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
    _model->retranslate();
    _removeButtons->updateAll();
    _showRefusals();
}

QCoro::Task<> TovraOrderDialog::save()
{
    if (_saving)
        co_return;
    // Everything is checked before anything is locked or sent: a mistake here leaves the
    // order editable.
    QList<TovraOrderLine> lines;
    try {
        // What is being typed counts.
        _view->commitEditing();
        validateTovraOrderLineCount(_model->rowCount());
        if (!_project)
            throw TovraError(u"اختر مشروعًا معتمدًا"_s);
        if (!_draftLocked) {
            const bool known = std::any_of(_projects.cbegin(), _projects.cend(),
                [this](const TovraProjectRecord &project) { return project.id == _project; });
            if (!known)
                throw TovraError(u"اختر مشروعًا معتمدًا"_s);
        }
        for (const TovraOrderLinesModel::Line &line : _model->lines())
            lines.append(tovraManufacturingLine(line.stone, line.finish, line.length, line.width, line.qty));
    } catch (const TovraError &failure) {
        setError(failure.message());
        co_return;
    }

    // From the first send on the order stays as sent: a retry must be the same order.
    _saving = true;
    _draftLocked = true;
    setError(std::nullopt);
    // From now on the order stays as sent: nothing is taken back.
    _undo->clear();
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
    // The same conditions as the button's visibility, repeated for direct calls.
    if (_saving || !_discard || !_sendFailed)
        co_return;
    auto *confirmation = new DiscardConfirmation(this);
    const auto confirmed = co_await tovraAwait(this, confirmation->open());
    // _saving is tested again because the wait for the answer leaves time for a new send to start.
    // An attempt being sent must not be discarded at the same moment.
    if (!confirmed || confirmed.failed() || !confirmed.value->toBool() || _saving)
        co_return;

    // Discarding shares the flag with sending, so the buttons are disabled and save() returns at
    // once until the outcome is known.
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
    // The attempt is kept when discarding fails. _sendFailed is still set, so both the repeated
    // check and the discard are offered again.
    setError(tovraOrderFailureText(discarded.failure));
    _saving = false;
    _update();
}
