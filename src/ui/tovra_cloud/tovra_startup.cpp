#include "tovra_startup.h"

#include "tovra_backend.h"
#include "tovra_build_settings.h"
#include "tovra_online_app.h"
#include "tovra_session_storage.h"
#include "tovra_settings_preferences.h"
#include "tovra_theme.h"

#include <QApplication>
#include <QPointer>
#include <QStyleFactory>

#include <memory>

using namespace Qt::StringLiterals;

static constexpr QSize firstWindowSize(1100, 720);

// The client is initialised (the stored session made current) before the first screen exists.
static QCoro::Task<> startShell(
    TovraBackend &backend, TovraPreferences &preferences, std::unique_ptr<TovraOnlineApp> &shell)
{
    co_await backend.initialize();
    shell = std::make_unique<TovraOnlineApp>(backend, preferences);
    shell->resize(firstWindowSize);
    shell->show();
}

int startTovraOnline(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"TOVRA"_s);
    // One look on every desktop: the themes colour the palette, which Fusion follows fully.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QApplication::setFont(tovraUiFont());

    TovraSettingsPreferences preferences;
    // The symbol and the marble photo are decoded on another thread while the stored session
    // is read and the first screen is built.
    const std::optional<qint64> theme = preferences.integer(TovraOnlineApp::themeKey);
    if (!theme || *theme < 0 || *theme > 2 || tovraMarbleTheme(int(*theme)))
        TovraBackdrop::prepareFirstFrame(firstWindowSize * application.devicePixelRatio());
    TovraBackendOptions options;
    options.url = QUrl(QString::fromUtf16(TovraBuildSettings::backendUrl));
    options.clientKey = QString::fromUtf16(TovraBuildSettings::clientKey);
    TovraBackend backend(options, std::make_unique<TovraKeychainSessionStorage>(preferences));
    TovraBackend::setInstance(&backend);

    std::unique_ptr<TovraOnlineApp> shell;
    auto started = startShell(backend, preferences, shell);
    const int code = QApplication::exec();
    shell.reset();
    return code;
}
