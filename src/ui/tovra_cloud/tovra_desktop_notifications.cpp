#include "tovra_desktop_notifications.h"

#include "tovra_symbol.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const QString interfaceName = u"org.freedesktop.Notifications"_s;

// The symbol with the count in a badge at its corner.
QIcon countedIcon(int count)
{
    QPixmap symbol = tovraOriginalSymbol(64);
    if (count <= 0)
        return QIcon(symbol);
    QPainter painter(&symbol);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(28, 28, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC6, 0x28, 0x28));
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(count > 9 ? 18 : 24);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count > 99 ? u"99+"_s : QString::number(count));
    painter.end();
    return QIcon(symbol);
}

} // namespace

TovraDesktopNotifications::TovraDesktopNotifications(QWidget *window)
    : QObject(window), _window(window), _tray(new QSystemTrayIcon(this))
{
    _tray->setObjectName(u"tray-icon"_s);
    _tray->setIcon(countedIcon(0));
    _tray->setToolTip(u"TOVRA"_s);
    // A click on the icon or its balloon brings the window back.
    connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT activated(QString());
    });
    connect(_tray, &QSystemTrayIcon::messageClicked, this, [this] { Q_EMIT activated(_balloonOrder); });
    window->installEventFilter(this);
}

bool TovraDesktopNotifications::_listen()
{
    // Not at start: the bus is joined with the first notice, so that start-up does not wait for it.
    if (std::exchange(_joined, true))
        return _listening;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The service answers every program's notices on these signals; ours are known by id.
        _listening = bus.connect(QString(), path, interfaceName, u"ActionInvoked"_s, this,
                         SLOT(_actionInvoked(uint, QString)))
            && bus.connect(
                QString(), path, interfaceName, u"NotificationClosed"_s, this, SLOT(_closed(uint, uint)));
    }
    return _listening;
}

TovraDesktopNotifications::~TovraDesktopNotifications()
{
    if (_window)
        _window->removeEventFilter(this);
}

void TovraDesktopNotifications::setUnseenLabel(const QString &label)
{
    _unseenLabel = label;
    _showTray();
}

void TovraDesktopNotifications::show(
    const QString &title, const QString &body, const QString &action, const QString &orderId)
{
    if (_windowAway()) {
        _unseen.insert(orderId);
        _showTray();
    }
    if (!_listen()) {
        _balloon(title, body, orderId);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interfaceName, u"Notify"_s);
    const QVariantMap hints{
        { u"desktop-entry"_s, iconName },
        { u"category"_s, u"im.received"_s },
    };
    // The icon by the name the installed program's icons carry (packaging/), as its menu entry
    // names it.
    notify << u"TOVRA"_s << uint(0) << iconName << title << body << QStringList{ u"default"_s, action }
           << hints << int(-1);
    auto *call = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
        [this, title, body, orderId](
            QDBusPendingCallWatcher *finished) { _sent(finished, title, body, orderId); });
}

void TovraDesktopNotifications::_sent(
    QDBusPendingCallWatcher *call, const QString &title, const QString &body, const QString &orderId)
{
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        // No service on the bus (or one that failed): the tray tells instead.
        _balloon(title, body, orderId);
        return;
    }
    _usedBalloon = false;
    _orders.insert(reply.value(), orderId);
}

void TovraDesktopNotifications::_balloon(const QString &title, const QString &body, const QString &orderId)
{
    _usedBalloon = true;
    _balloonOrder = orderId;
    _tray->show();
    _tray->showMessage(title, body, countedIcon(0), 10'000);
    _showTray();
}

void TovraDesktopNotifications::_actionInvoked(uint id, const QString &action)
{
    const auto order = _orders.constFind(id);
    if (order == _orders.cend())
        return; // another program's notice
    if (action == u"default"_s)
        Q_EMIT activated(*order);
}

void TovraDesktopNotifications::_closed(uint id, uint)
{
    _orders.remove(id);
}

bool TovraDesktopNotifications::_windowAway() const
{
    return !_window || !_window->isVisible() || _window->isMinimized();
}

bool TovraDesktopNotifications::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide
            || event->type() == QEvent::WindowStateChange || event->type() == QEvent::WindowActivate)) {
        // Seen once the window is back on the screen.
        if (!_windowAway())
            _unseen.clear();
        _showTray();
    }
    return QObject::eventFilter(watched, event);
}

void TovraDesktopNotifications::_showTray()
{
    const int count = unseen();
    _tray->setIcon(countedIcon(count));
    _tray->setToolTip(count > 0 ? u"TOVRA — "_s + _unseenLabel + QString::number(count) : u"TOVRA"_s);
    // Where balloons tell, the icon stays; otherwise it is there while the window is away and
    // something is unseen.
    const bool wanted = (_windowAway() && count > 0) || _usedBalloon;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        _tray->setVisible(wanted);
}
