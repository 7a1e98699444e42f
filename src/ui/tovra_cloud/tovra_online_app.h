#pragma once

#include "tovra_theme.h"

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QTranslator;
class QVBoxLayout;
class TovraBackend;
class TovraCloudHome;
class TovraCloudLogin;
class TovraDesktopNotifications;
class TovraLocaleScope;
class TovraOrderStorage;
class TovraPreferences;
struct TovraHomeInputs;

// The root window. It keeps the device preferences (theme, language, startup sound, desktop
// notifications) and the desktop's notification service, sets up
// the frame every screen lives in (title, locale, direction, colours, backdrop, language scope)
// and shows the login screen while there is no session and the home shell of the signed-in
// user while there is one.
class TovraOnlineApp : public QWidget
{
    Q_OBJECT

public:
    static inline const QString themeKey = QStringLiteral("tovra_cloud_theme");
    static inline const QString languageKey = QStringLiteral("tovra_language");
    static inline const QString soundKey = QStringLiteral("tovra_startup_sound");
    static inline const QString notificationsKey = QStringLiteral("tovra_notifications");
    // The window's size, place and maximised state when it last closed (Qt's saved geometry).
    static inline const QString windowKey = QStringLiteral("tovra_window_geometry");

    // Puts the window where it was when it last closed; false when nothing usable was kept.
    bool restoreWindow();
    static constexpr int transitionMilliseconds = 200;

    TovraOnlineApp(TovraBackend &backend, TovraPreferences &preferences, QWidget *parent = nullptr);
    ~TovraOnlineApp() override;

    int theme() const { return _theme; }
    QString language() const { return _language; }
    bool sound() const { return _sound; }
    bool notifications() const { return _notifications; }
    TovraDesktopNotifications *desktopNotifications() const { return _desktop; }

    // The setters handed to the screens. Each shows the change first and stores it afterwards.
    // The theme is not range-checked: the settings page offers only 0, 1 and 2. A language
    // other than exactly "ar" or "en" is ignored.
    void _setTheme(int index);
    void _setLanguage(const QString &code);
    void _setSound(bool on);
    void _setNotifications(bool on);

    // Plays the startup sound once; completes when playback has started and fails when it
    // cannot start. The player is made on the first call and kept.
    QCoro::Task<> _playSound();

    TovraLocaleScope *scope() const { return _scope; }
    TovraBackdrop *backdrop() const { return _backdrop; }
    // The colours on screen now; between two themes while the transition runs.
    const TovraColorScheme &shownScheme() const { return _shownScheme; }
    bool transitionRunning() const { return _transition.state() == QAbstractAnimation::Running; }

Q_SIGNALS:
    // Once, after the window's first frame has been painted.
    void firstFramePainted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QCoro::Task<> _loadTheme();
    void _redraw();
    void _applyTheme();
    void _applyLanguage();
    void _applyScheme(const TovraColorScheme &scheme);
    void _showScreen();
    void _drop(QWidget *screen);
    TovraHomeInputs _homeInputs();
    // A notice was activated: the window comes forward with the order opened.
    void _openNoticed(const QString &orderId);

    TovraBackend &_backend;
    TovraPreferences &_preferences;
    // Unconfirmed manufacturing orders live beside the other preferences and as long: a submit
    // may still be running when the home shell that started it has gone.
    std::unique_ptr<TovraOrderStorage> _orderStorage;

    int _theme = tovraDarkMarble;
    QString _language = QStringLiteral("ar");
    bool _sound = true;
    bool _notifications = true;
    bool _framePainted = false;
    QMetaObject::Connection _authSubscription;

    TovraLocaleScope *_scope;
    TovraBackdrop *_backdrop;
    TovraDesktopNotifications *_desktop;
    QVBoxLayout *_screens;
    QPointer<TovraCloudLogin> _login;
    QPointer<TovraCloudHome> _home;
    QString _homeUserId;

    int _appliedTheme = -1;
    QString _appliedLanguage;
    TovraColorScheme _shownScheme;
    TovraColorScheme _fromScheme;
    TovraColorScheme _toScheme;
    QVariantAnimation _transition;
    QTranslator *_qtTexts = nullptr;
};
