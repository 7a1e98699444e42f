#include "tovra_sheet.h"

#include "tovra_localization_widgets.h"
#include "tovra_widgets.h"
#include "widgets/tovra_filled_button.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace {

// A window with a sheet open offers screen readers the sheet alone, as a window with a modal
// dialog does: what the barrier covers cannot be reached until the sheet closes.
class TovraWindowAccessible : public QAccessibleWidget
{
public:
    explicit TovraWindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) { }

    int childCount() const override { return openBarrier() ? 1 : QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (QWidget *barrier = openBarrier())
            return index == 0 ? QAccessible::queryAccessibleInterface(barrier) : nullptr;
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (QWidget *barrier = openBarrier())
            return child && child->object() == barrier ? 0 : -1;
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    QWidget *openBarrier() const;
};

// Screen readers hear a sheet as a dialog named by its title, as they hear a window's dialog.
QAccessibleInterface *sheetAccessible(const QString &className, QObject *object)
{
    if (auto *sheet = qobject_cast<TovraSheet *>(object))
        return new QAccessibleWidget(sheet, QAccessible::Dialog);
    // The program's own windows: plain widgets, not the dialogs, menus and pop-ups Qt describes.
    if (object && object->isWidgetType() && static_cast<QWidget *>(object)->isWindow()
        && className == QLatin1StringView(object->metaObject()->className())) {
        const QMetaObject *base = object->metaObject();
        if (base != &QWidget::staticMetaObject)
            base = base->superClass();
        if (base == &QWidget::staticMetaObject)
            return new TovraWindowAccessible(static_cast<QWidget *>(object));
    }
    return nullptr;
}

} // namespace

void TovraSheetOutcome::finish(const QVariant &result)
{
    if (_done)
        return;
    _done = true;
    _result = result;
    // Queued: the awaiting caller resumes from the event loop, never inside the sheet's own
    // slot or destructor.
    QMetaObject::invokeMethod(this, &TovraSheetOutcome::finished, Qt::QueuedConnection);
}

// Dims the whole window under the sheet and takes every click that misses the panel.
class TovraSheetBarrier : public QWidget
{
public:
    explicit TovraSheetBarrier(QWidget *window) : QWidget(window)
    {
        setObjectName(u"tovra-sheet-barrier"_s);
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    ~TovraSheetBarrier() override
    {
        // The sheet is deleted with its barrier, after this; it must not reach back into it.
        if (sheet)
            sheet->_barrier.clear();
    }

    QPointer<TovraSheet> sheet;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            if (sheet)
                sheet->_place();
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 110)); }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (sheet)
            sheet->_barrierClicked();
    }
};

void TovraSheet::installAccessibility()
{
    static const bool installed = (QAccessible::installFactory(sheetAccessible), true);
    Q_UNUSED(installed);
}

QWidget *TovraWindowAccessible::openBarrier() const
{
    const QObjectList &children = widget()->children();
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        auto *barrier = dynamic_cast<TovraSheetBarrier *>(*child);
        if (barrier && barrier->isVisible())
            return barrier;
    }
    return nullptr;
}

TovraSheet::TovraSheet(QWidget *owner, const QString &title, int maximumWidth)
    : QFrame(nullptr), _outcome(std::make_shared<TovraSheetOutcome>()), _maximumWidth(maximumWidth)
{
    QWidget *window = owner->window();
    _barrier = new TovraSheetBarrier(window);
    _barrier->sheet = this;
    _barrier->hide();
    setParent(_barrier);
    setObjectName(u"tovra-sheet"_s);
    setAutoFillBackground(false);
    // The sheet goes with the screen that opened it, so nothing of a closed screen stays on top.
    connect(owner, &QObject::destroyed, _barrier, [barrier = _barrier] { delete barrier.data(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    installAccessibility();
    if (!title.isEmpty()) {
        tovraTranslatedAccessibleName(this, title);
        auto *heading = new TovraText(title, this);
        heading->setObjectName(u"sheet-title"_s);
        heading->setWordWrap(true);
        QFont font = heading->font();
        font.setPointSize(15);
        font.setBold(true);
        heading->setFont(font);
        outer->addWidget(heading);
    }
    // The fields scroll when the window is too short for them.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"sheet-scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *fields = new QWidget(scroll);
    fields->setObjectName(u"sheet-fields"_s);
    fields->setAutoFillBackground(false);
    _content = new QVBoxLayout(fields);
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(10);
    scroll->setWidget(fields);
    fields->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    _error = new TovraText(QString(), this);
    _error->setObjectName(u"sheet-error"_s);
    _error->setWordWrap(true);
    _error->setForegroundRole(QPalette::BrightText);
    _error->hide();
    outer->addWidget(_error);

    _buttons = new QHBoxLayout;
    _buttons->setSpacing(8);
    _buttons->addStretch(1);
    outer->addLayout(_buttons);
}

TovraSheet::~TovraSheet()
{
    _outcome->finish({});
    if (_barrier) {
        _barrier->sheet = nullptr;
        _barrier->deleteLater();
    }
}

QCoro::Task<QVariant> TovraSheet::open()
{
    const std::shared_ptr<TovraSheetOutcome> outcome = _outcome;
    if (_barrier) {
        _barrier->show();
        _barrier->raise();
        _place();
        show();
        // The first field takes the keyboard, so Escape and typing reach the sheet.
        if (!focusNextPrevChild(true))
            setFocus(Qt::OtherFocusReason);
        QAccessibleEvent opened(this, QAccessible::DialogStart);
        QAccessible::updateAccessibility(&opened);
    }
    if (!outcome->done())
        co_await qCoro(outcome.get(), &TovraSheetOutcome::finished);
    co_return outcome->result();
}

void TovraSheet::finish(const QVariant &result)
{
    _outcome->finish(result);
    if (isVisible()) {
        QAccessibleEvent closed(this, QAccessible::DialogEnd);
        QAccessible::updateAccessibility(&closed);
    }
    hide();
    if (_barrier)
        _barrier->hide();
    deleteLater();
}

void TovraSheet::dismiss()
{
    if (_busy)
        return;
    finish({});
}

void TovraSheet::mousePressEvent(QMouseEvent *event)
{
    // The sheet is the barrier's child: a press on its text or margins, which no control takes,
    // would otherwise reach the barrier and close it with everything typed.
    event->accept();
}

void TovraSheet::_barrierClicked()
{
    if (_barrierDismissible)
        dismiss();
}

void TovraSheet::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    Q_EMIT busyChanged(busy);
}

void TovraSheet::setError(const std::optional<QString> &arabicText)
{
    _errorText = arabicText;
    _error->setSourceText(arabicText.value_or(QString()));
    _error->setVisible(arabicText.has_value());
    _place();
    if (arabicText) {
        QAccessibleEvent announcement(_error, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
    }
}

QPushButton *TovraSheet::addButton(const QString &objectName, const QString &arabicText, bool primary)
{
    auto *button = primary ? new TovraFilledButton(this) : new QPushButton(this);
    button->setObjectName(objectName);
    tovraTranslatedText(button, arabicText);
    button->setDefault(primary);
    if (primary)
        _primary = button;
    _buttons->addWidget(button);
    return button;
}

void TovraSheet::fitContent()
{
    // A scroll area keeps the size its widget wanted when it first asked, until it is given a
    // widget again.
    _content->invalidate();
    auto *scroll = findChild<QScrollArea *>(u"sheet-scroll"_s, Qt::FindDirectChildrenOnly);
    if (QWidget *fields = scroll ? scroll->takeWidget() : nullptr) {
        scroll->setWidget(fields);
        scroll->updateGeometry();
    }
    layout()->invalidate();
    _place();
}

void TovraSheet::_place()
{
    if (!_barrier)
        return;
    const QRect area = _barrier->rect();
    const int width = qMin(_maximumWidth, area.width() - 32);
    const int wanted
        = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    const int height = qMin(wanted, area.height() - 32);
    setGeometry(
        area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void TovraSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    // Enter that no field took: a focused button is pressed, else the primary one. Not inside a
    // list or table, where Enter ends an edit or opens a row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget *focus = QApplication::focusWidget();
        bool inView = false;
        for (QWidget *widget = focus; widget && widget != this; widget = widget->parentWidget())
            inView = inView || qobject_cast<QAbstractItemView *>(widget);
        auto *focusedButton = qobject_cast<QAbstractButton *>(focus);
        QAbstractButton *pressed
            = focusedButton && isAncestorOf(focusedButton) ? focusedButton : _primary.data();
        if (!inView && pressed && pressed->isVisible() && pressed->isEnabled()) {
            event->accept();
            pressed->click();
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

void TovraSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Midlight), 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

bool TovraSheet::focusNextPrevChild(bool next)
{
    // Tab cycles inside the sheet: the window under the barrier is out of reach.
    QList<QWidget *> chain;
    for (QWidget *widget = nextInFocusChain(); widget && widget != this;
         widget = widget->nextInFocusChain()) {
        // A widget that hands its focus on (a date field's text part) is reached through the one it
        // hands it to; counted itself, Tab would come back to that one and never leave it.
        if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            chain.append(widget);
    }
    if (chain.isEmpty())
        return false;
    QWidget *current = window()->focusWidget();
    qsizetype at = chain.indexOf(current);
    if (at < 0)
        at = next ? -1 : 0;
    const qsizetype target = (at + (next ? 1 : -1) + chain.size()) % chain.size();
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
