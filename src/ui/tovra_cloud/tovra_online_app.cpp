/*
 * Runs the root window as a loop around _redraw: a changed preference or session ends there, and
 * it applies the language, then the theme, then chooses the screen. The language and theme steps
 * compare against what was last applied and return early, so a redraw costs little when only the
 * session or a switch changed. The backend's session alone decides between login and home shell.
 * Startup reads the stored preferences synchronously and leaves only the chime waiting for the
 * first painted frame.
 */
#include "tovra_online_app.h"

#include "tovra_account_codes.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud_login.h"
#include "tovra_desktop_notifications.h"
#include "tovra_errors.h"
#include "tovra_localization.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_journal.h"
#include "tovra_preferences.h"
#include "tovra_sound.h"
#include "tovra_symbol.h"
#include "widgets/tovra_widgets.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

// The scope is built from _language, which is declared before it and so already holds its default
// here. The stored choice reaches the scope through the first redraw.
TovraOnlineApp::TovraOnlineApp(TovraBackend &backend, TovraPreferences &preferences, QWidget *parent)
    : QWidget(parent),
      _backend(backend),
      _preferences(preferences),
      _orderStorage(std::make_unique<TovraPreferencesOrderStorage>(preferences)),
      _scope(new TovraLocaleScope(this, _language)),
      _backdrop(new TovraBackdrop(this)),
      _desktop(new TovraDesktopNotifications(this))
{
    tovraInstallAccessibility();
    setObjectName(u"tovra-online-app"_s);
    setWindowTitle(u"TOVRA"_s);
    setWindowIcon(QIcon(tovraOriginalSymbol(64)));
    setMinimumSize(360, 480);

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(_backdrop);
    _screens = new QVBoxLayout(_backdrop);
    _screens->setContentsMargins(0, 0, 0, 0);

    // The animated value is the fraction handed to blend, running from 0 to 1 for whichever pair
    // of schemes is set when a fade starts.
    _transition.setDuration(transitionMilliseconds);
    _transition.setStartValue(0.0);
    _transition.setEndValue(1.0);
    connect(&_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _applyScheme(TovraColorScheme::blend(_fromScheme, _toScheme, value.toReal()));
    });

    connect(_desktop, &TovraDesktopNotifications::activated, this, &TovraOnlineApp::_openNoticed);
    _backdrop->installEventFilter(this);
    // The task is not awaited: a QCoro task runs at once up to its first suspension, so the
    // preferences are read and the first redraw is done when this call returns.
    _loadTheme();
    _authSubscription = connect(&_backend, &TovraBackend::authStateChanged, this, [this] { _redraw(); });
    _redraw();
}

// The connection is cut by hand because QObject would drop it only after this class's members are
// gone, and a session change in between would redraw with them.
TovraOnlineApp::~TovraOnlineApp()
{
    disconnect(_authSubscription);
    _transition.stop();
    if (_qtTexts)
        QCoreApplication::removeTranslator(_qtTexts);
}

QCoro::Task<> TovraOnlineApp::_loadTheme()
{
    // The window may be destroyed while the coroutine is suspended. The guarded pointer is then
    // null, and nothing of the window is touched after that wait.
    QPointer<TovraOnlineApp> self(this);
    // The store answers at once, so the stored choices are in place before the first paint.
    const std::optional<qint64> theme = _preferences.integer(themeKey);
    const std::optional<QString> language = _preferences.text(languageKey);
    const std::optional<bool> sound = _preferences.boolean(soundKey);
    const std::optional<bool> notifications = _preferences.boolean(notificationsKey);

    // The range is checked on the 64-bit value before narrowing. A stored 7 is passed over and the
    // default theme stays.
    if (theme && *theme >= 0 && *theme <= 2)
        _theme = int(*theme);
    // A missing or unknown stored language counts as Arabic; only exactly "en" gives English.
    _language = language == u"en"_s ? u"en"_s : u"ar"_s;
    _sound = sound.value_or(true);
    _notifications = notifications.value_or(true);
    _redraw();

    if (!_sound)
        co_return;
    // The audio part is loaded, and the chime played, once the first frame is on the screen.
    if (!_framePainted) {
        // The signal comes once, so the flag is tested first: a wait begun after it had fired
        // would never end.
        co_await qCoro(this, &TovraOnlineApp::firstFramePainted);
        if (!self)
            co_return;
    }
    // A chime that cannot play is only logged; the window works on without it.
    try {
        co_await _playSound();
    } catch (const TovraFailure &failure) {
        qDebug().noquote() << u"TOVRA startup sound: "_s + failure.text();
    } catch (const std::exception &failure) {
        qDebug().noquote() << u"TOVRA startup sound: "_s + QString::fromUtf8(failure.what());
    }
}

bool TovraOnlineApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _backdrop && event->type() == QEvent::Paint && !_framePainted) {
        // Removing the filter at the first paint keeps a second paint, arriving before the timer
        // fires, from queueing the signal again.
        _backdrop->removeEventFilter(this);
        // Told from the event loop, once the frame being painted has been flushed.
        QTimer::singleShot(0, this, [this] {
            _framePainted = true;
            Q_EMIT firstFramePainted();
        });
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> TovraOnlineApp::_playSound()
{
    tovraInitAssets();
    co_await tovraPlaySound(this, u"tovra-startup-sound"_s, QUrl(u"qrc:/assets/audio/startup.wav"_s));
}

void TovraOnlineApp::_setTheme(int index)
{
    _theme = index;
    _redraw();
    _preferences.setInteger(themeKey, index);
}

void TovraOnlineApp::_setLanguage(const QString &code)
{
    if (code != u"ar"_s && code != u"en"_s)
        return;
    _language = code;
    _redraw();
    _preferences.setText(languageKey, code);
}

// Language and theme are unchanged here, so the redraw gets past both and only hands the home
// shell its new inputs.
void TovraOnlineApp::_setSound(bool on)
{
    _sound = on;
    _redraw();
    _preferences.setBoolean(soundKey, on);
}

void TovraOnlineApp::_setNotifications(bool on)
{
    _notifications = on;
    _redraw();
    _preferences.setBoolean(notificationsKey, on);
}

// A click on the tray icon arrives with an empty id, a notice with its order's. Without a home
// shell the window only comes forward.
void TovraOnlineApp::_openNoticed(const QString &orderId)
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (_home)
        _home->openOrder(orderId);
}

// The screen comes last because a login or home shell built there reads its texts through the
// language scope, which must already be set.
void TovraOnlineApp::_redraw()
{
    _applyLanguage();
    _applyTheme();
    _showScreen();
}

// The applied language starts empty, so the first call always goes through.
void TovraOnlineApp::_applyLanguage()
{
    if (_language == _appliedLanguage)
        return;
    _appliedLanguage = _language;
    const QLocale locale(_language == u"en"_s ? QLocale::English : QLocale::Arabic);
    QLocale::setDefault(locale);
    setLocale(locale);

    // Qt's own texts (standard buttons, calendar names) in the chosen language, where the
    // system has Qt's translations installed.
    if (_qtTexts) {
        // The old translator leaves before the new one is tried. If it stayed and the new one
        // failed to load, Qt's buttons would keep the previous language.
        QCoreApplication::removeTranslator(_qtTexts);
        delete _qtTexts;
        _qtTexts = nullptr;
    }
    auto *texts = new QTranslator(this);
    if (texts->load(locale, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(texts);
        _qtTexts = texts;
    } else {
        delete texts;
    }

    _desktop->setUnseenLabel(tovraTranslate(_language, u"طلبات لم تطّلع عليها: "_s));
    // Flips the direction of everything below and re-translates every text.
    _scope->setLanguage(_language);
}

void TovraOnlineApp::_applyTheme()
{
    if (_theme == _appliedTheme)
        return;
    // The applied theme is -1 until one has been set, which marks the first call.
    const bool first = _appliedTheme < 0;
    _appliedTheme = _theme;
    _backdrop->setTheme(_theme);
    const TovraColorScheme target = tovraColorScheme(_theme);
    // The marble themes fade their colours in; Lightweight is for slow machines and changes
    // at once. Nothing fades before the window is first shown.
    if (!first && isVisible() && tovraMarbleTheme(_theme)) {
        _transition.stop();
        // A fade starts from the colours on screen, not from the old theme's. If the theme changes
        // again 100 ms into the 200 ms fade, the new one begins at the half-way blend and nothing
        // jumps.
        _fromScheme = _shownScheme;
        _toScheme = target;
        _transition.start();
        return;
    }
    // A fade still running would overwrite these colours at its next step.
    _transition.stop();
    _applyScheme(target);
}

void TovraOnlineApp::_applyScheme(const TovraColorScheme &scheme)
{
    _shownScheme = scheme;
    setPalette(tovraPalette(scheme, _appliedTheme));
}

void TovraOnlineApp::_drop(QWidget *screen)
{
    if (!screen)
        return;
    _screens->removeWidget(screen);
    screen->hide();
    // Out of the tree at once, deleted once the event that led here has been handled (a
    // sign-in may still be unwinding inside the login screen).
    screen->setParent(nullptr);
    screen->deleteLater();
}

// The values are a snapshot and go stale with the next change, so each redraw hands over a fresh
// set. The callbacks lead back to the setters here.
TovraHomeInputs TovraOnlineApp::_homeInputs()
{
    TovraHomeInputs inputs;
    inputs.theme = _theme;
    inputs.onTheme = [this](int index) { _setTheme(index); };
    inputs.language = _language;
    inputs.onLanguage = [this](const QString &code) { _setLanguage(code); };
    inputs.sound = _sound;
    inputs.onSound = [this](bool on) { _setSound(on); };
    inputs.onPlaySound = [this] { return _playSound(); };
    inputs.notifications = _notifications;
    inputs.onNotifications = [this](bool on) { _setNotifications(on); };
    inputs.desktop = _desktop;
    inputs.orderStorage = _orderStorage.get();
    return inputs;
}

bool TovraOnlineApp::restoreWindow()
{
    const std::optional<QString> kept = _preferences.text(windowKey);
    return kept && restoreGeometry(QByteArray::fromBase64(kept->toLatin1()));
}

void TovraOnlineApp::closeEvent(QCloseEvent *event)
{
    // The geometry is binary and the store takes text. Base64 is plain ASCII, so Latin-1 carries
    // it both ways without loss.
    _preferences.setText(windowKey, QString::fromLatin1(saveGeometry().toBase64()));
    QWidget::closeEvent(event);
}

void TovraOnlineApp::_showScreen()
{
    const std::optional<TovraSession> &session = _backend.currentSession();
    if (!session) {
        _drop(_home);
        // Dropping only schedules the deletion, so _home may still be set at the next sign-in.
        // With the id cleared, the same user is not matched to the dropped shell.
        _homeUserId.clear();
        // A login screen already showing is kept and only told the language; the notice below is
        // set just when the screen is made.
        if (_login) {
            _login->setLanguage(_language);
            return;
        }
        // Made inside the frame, so that its texts find the language scope while being built.
        _login = new TovraCloudLogin(
            _backend, _language, [this](const QString &code) { _setLanguage(code); }, _backdrop);
        _screens->addWidget(_login);
        // The service, not the user, ended the last session: the screen says why.
        if (_backend.signOutReason() == TovraSignOutReason::AccountDisabled)
            _login->setNotice(tovraAccountDisabledMessage());
        else if (_backend.signOutReason() == TovraSignOutReason::SessionEnded)
            _login->setNotice(tovraSessionEndedMessage());
        return;
    }

    _drop(_login);
    const QString userId = session->userId();
    // A redraw for the same user, after a preference or session change, keeps the shell and its
    // pages and only renews the inputs.
    if (_home && _homeUserId == userId) {
        _home->setInputs(_homeInputs());
        return;
    }
    // Another user gets a home shell of their own; nothing of the previous workspace survives.
    _drop(_home);
    _homeUserId = userId;
    _home = new TovraCloudHome(_backend, _homeInputs(), _backdrop);
    _screens->addWidget(_home);
}
