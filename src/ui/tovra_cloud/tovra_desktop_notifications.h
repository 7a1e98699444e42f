#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QDBusPendingCallWatcher;
class QSystemTrayIcon;
class QWidget;

// The desktop's notification service for the program's window: a notice goes to the
// freedesktop notification service on the session bus (org.freedesktop.Notifications), with
// the program's name and icon and a default action that opens the order; where no service
// answers, to the tray's balloon. While the window is hidden or minimised, the tray icon shows
// how many orders were told of since it was last seen.
class TovraDesktopNotifications : public QObject
{
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    // The program's icon and menu entry, by the application id the installed files carry.
    static inline const QString iconName = QStringLiteral(TOVRA_APP_ID);

    // Follows the window's visibility; the window outlives this object.
    explicit TovraDesktopNotifications(QWidget *window);
    ~TovraDesktopNotifications() override;

    // Tells of one order: a title and a line, already in the language shown, and the text of
    // its one action.
    void show(const QString &title, const QString &body, const QString &action, const QString &orderId);

    // The tray's words before the count, in the language shown.
    void setUnseenLabel(const QString &label);

    // The orders told of while the window was hidden or minimised, not seen since.
    int unseen() const { return int(_unseen.size()); }
    QSystemTrayIcon *tray() const { return _tray; }
    // Whether the last notice went to the tray's balloon (no notification service answered).
    bool usedBalloon() const { return _usedBalloon; }

Q_SIGNALS:
    // The user activated the notice of this order (its default action, or the balloon).
    void activated(const QString &orderId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void _actionInvoked(uint id, const QString &action);
    void _closed(uint id, uint reason);

private:
    void _sent(
        QDBusPendingCallWatcher *call, const QString &title, const QString &body, const QString &orderId);
    void _balloon(const QString &title, const QString &body, const QString &orderId);
    bool _windowAway() const;
    void _showTray();

    QPointer<QWidget> _window;
    QSystemTrayIcon *_tray;
    // Joins the session bus and follows the service's answers, once; false without a bus.
    bool _listen();
    bool _joined = false;
    bool _listening = false;
    bool _usedBalloon = false;
    QHash<uint, QString> _orders; // by the service's notification id
    QString _balloonOrder;
    QSet<QString> _unseen;
    // The tooltip's prefix in the language shown, as the last notice came.
    QString _unseenLabel;
};
