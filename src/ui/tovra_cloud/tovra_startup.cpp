#include "tovra_startup.h"

#include "tovra_backend.h"
#include "tovra_build_settings.h"
#include "tovra_online_app.h"
#include "tovra_session_storage.h"
#include "tovra_settings_preferences.h"
#include "tovra_theme.h"

#include <QApplication>
#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

static constexpr QSize firstWindowSize(1100, 720);

// The client is initialised (the stored session made current) before the first screen exists.
static QCoro::Task<> startShell(
    TovraBackend &backend, TovraPreferences &preferences, std::unique_ptr<TovraOnlineApp> &shell)
{
    co_await backend.initialize();
    shell = std::make_unique<TovraOnlineApp>(backend, preferences);
    if (!shell->restoreWindow())
        shell->resize(firstWindowSize);
    shell->show();
}

std::vector<char *> tovraProgramArguments(int argc, char *argv[])
{
    std::vector<char *> kept;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Qt takes its options with one dash or two.
        const QByteArray name = argument.startsWith("--") ? argument.mid(1) : argument;
        if (i > 0 && (name == "-reverse" || name == "-widgetcount"))
            continue;
        if (i > 0 && (name == "-style" || name == "-stylesheet")) {
            ++i; // and its value
            continue;
        }
        if (i > 0 && (name.startsWith("-style=") || name.startsWith("-stylesheet=")))
            continue;
        kept.push_back(argv[i]);
    }
    kept.push_back(nullptr);
    return kept;
}

int startTovraOnline(int argc, char *argv[])
{
    // QApplication keeps a reference to the count, so both live as long as it does.
    std::vector<char *> arguments = tovraProgramArguments(argc, argv);
    int count = int(arguments.size()) - 1;
    QApplication application(count, arguments.data());
    QApplication::setApplicationName(u"TOVRA"_s);
    // The name of the installed menu entry (packaging/), by which a Wayland desktop ties the window
    // to its entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(TOVRA_APP_ID));
    // One look on every desktop: the themes colour the palette, which Fusion follows fully.
    QApplication::setStyle(tovraStyle());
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
