/*
 * Shows a short message in a bar laid over the bottom of a window. tovraMessage finds the window's
 * bar or makes it, and the bar sets its text, places itself, appears and starts a timer that hides
 * it. It is not in the window's layout, so it filters the window's events and places itself again
 * at each resize.
 */
#include "tovra_message.h"

#include <QAccessible>

#include "tovra_localization_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
constexpr int margin = 12;
constexpr int widest = 720;
} // namespace

void tovraMessage(QWidget *position, const QString &arabicText)
{
    if (!position)
        return;
    TovraMessageBar::of(position->window())->show(arabicText);
}

TovraMessageBar::TovraMessageBar(QWidget *window) : QFrame(window), _text(new TovraText(QString(), this))
{
    // of() finds the bar by this name; with another one it would make a new bar for each message.
    setObjectName(u"tovra-message-bar"_s);
    _text->setObjectName(u"tovra-message-text"_s);
    _text->setWordWrap(true);
    _text->setForegroundRole(QPalette::ToolTipText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->addWidget(_text);

    _timer.setSingleShot(true);
    _timer.setInterval(shownMilliseconds);
    connect(&_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    // Hidden explicitly, or a bar made before its window is shown would appear along with it.
    QFrame::hide();
}

TovraMessageBar *TovraMessageBar::of(QWidget *window)
{
    auto *bar = window->findChild<TovraMessageBar *>(u"tovra-message-bar"_s, Qt::FindDirectChildrenOnly);
    return bar ? bar : new TovraMessageBar(window);
}

void TovraMessageBar::show(const QString &arabicText)
{
    _text->setSourceText(arabicText);
    // Comes after the text is set, because the height depends on how the text wraps.
    _place();
    raise();
    QFrame::show();
    // Starting a running timer restarts it, so a new message gets its full time.
    _timer.start();
    // Heard at once, wherever the keyboard is.
    QAccessibleEvent announcement(_text, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

QString TovraMessageBar::sourceText() const
{
    return _text->sourceText();
}

void TovraMessageBar::_place()
{
    QWidget *window = parentWidget();
    // A window 1000 wide gives 976, capped to 720, and the bar starts at x = 140; one 500 wide
    // gives 476, starting at 12.
    const int width = std::min(window->width() - 2 * margin, widest);
    const int height
        = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - margin - height, width, height);
}

bool TovraMessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return QFrame::eventFilter(watched, event);
}

void TovraMessageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}
