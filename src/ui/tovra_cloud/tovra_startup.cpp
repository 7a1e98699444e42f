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

// The client is initialised (the stored session made current) before the first screen exists.
static QCoro::Task<> startShell(
    TovraBackend &backend, TovraPreferences &preferences, std::unique_ptr<TovraOnlineApp> &shell)
{
    co_await backend.initialize();
    shell = std::make_unique<TovraOnlineApp>(backend, preferences);
    shell->resize(1100, 720);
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
