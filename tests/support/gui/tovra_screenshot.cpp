// tovra-screenshot: the real application window, signed in as a demo account of the local
// backend, driven to a page and saved as a PNG, so a screen can be looked at in any language
// and theme without a desktop. Steps run in the order given.
//
//   tovra-screenshot --account owner --page orders --language en --theme 1 --size 1280x800
//       [--click page-add] [--type project-search=PRJ] [--wait 300] --out screenshots/orders-en.png
//
// The steps (--page, --click, --first, --type, --scroll, --tab, --open, --key, --clipboard, --wait) are those
// of tovra_steps.h, which tovra-tour takes too. --account none shows the login screen. --refuse PATTERN
// answers requests whose first line matches with a server error, to show a failure; --break PATTERN, a step,
// does so from then on (a failure after a good load). --pending-order JSON stores an unconfirmed order
// attempt for the account before the window opens (%USER% stands for its user id). Needs TOVRA_BACKEND_HOME
// of a running local backend.

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_theme.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
#include "tovra_steps.h"
#include "tovra_test_backend.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;

static int fail(const QString &why)
{
    QTextStream(stderr) << "tovra-screenshot: " << why << '\n';
    return 1;
}

int main(int argc, char *argv[])
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QApplication::setStyle(tovraStyle());
    QApplication::setFont(tovraUiFont());
    const QStringList arguments = QApplication::arguments().mid(1);

    QString account = u"owner"_s;
    QString out = u"screenshots/screen.png"_s;
    QSize size(1280, 800);
    QString language = u"ar"_s;
    int theme = 0;
    QString refuse;
    QString pendingOrder;
    QList<QPair<QString, QString>> steps;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        const QString key = arguments.at(i);
        const QString value = arguments.at(i + 1);
        if (key == u"--account"_s)
            account = value;
        else if (key == u"--out"_s)
            out = value;
        else if (key == u"--language"_s)
            language = value;
        else if (key == u"--refuse"_s)
            refuse = value;
        else if (key == u"--theme"_s)
            theme = value.toInt();
        else if (key == u"--pending-order"_s)
            pendingOrder = value;
        else if (key == u"--size"_s)
            size = QSize(value.section(u'x', 0, 0).toInt(), value.section(u'x', 1, 1).toInt());
        else if (key == u"--page"_s || key == u"--click"_s || key == u"--first"_s || key == u"--type"_s
            || key == u"--wait"_s || key == u"--scroll"_s || key == u"--tab"_s || key == u"--open"_s
            || key == u"--break"_s || key == u"--key"_s || key == u"--clipboard"_s)
            steps.append({ key.mid(2), value });
        else
            return fail(u"unknown option "_s + key);
    }

    TovraFaultProxy proxy(TovraTestBackend::sharedUrl());
    const auto breakRequests = [&proxy](const QString &pattern) {
        proxy.refuse(QRegularExpression(pattern),
            TovraFaultServer::response(500, "application/json",
                R"({"code":"XX000","message":"unavailable","details":null,"hint":null})"));
    };
    if (!refuse.isEmpty())
        breakRequests(refuse);
    const bool proxied = !refuse.isEmpty() || std::any_of(steps.cbegin(), steps.cend(), [](const auto &step) {
        return step.first == u"break"_s;
    });
    TovraTestClient client(proxied ? proxy.url() : TovraTestBackend::sharedUrl());
    client.preferences.setText(TovraOnlineApp::languageKey, language);
    client.preferences.setInteger(TovraOnlineApp::themeKey, theme);
    client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    if (account != u"none"_s)
        client.signIn(account);
    if (!pendingOrder.isEmpty() && client.backend->currentSession()) {
        const QString user = client.backend->currentSession()->userId();
        client.preferences.setText(
            u"tovra.pending_order.v1."_s + user, QString(pendingOrder).replace(u"%USER%"_s, user));
    }
    TovraOnlineApp app(*client.backend, client.preferences);
    app.resize(size);
    app.show();
    auto *home = app.findChild<TovraCloudHome *>();
    if (account != u"none"_s
        && (!home
            || !waitUntil(
                [home] { return !home->follower().loading() && !home->follower().refreshing(); }, 20'000)))
        return fail(u"the home shell did not load"_s);

    for (const auto &[step, value] : steps) {
        if (step == u"break"_s) {
            breakRequests(value);
            continue;
        }
        if (const QString why = tovraRunStep(&app, { step, value }); !why.isEmpty())
            return fail(step + u" "_s + value + u": "_s + why);
    }
    tovraSettle(&app);
    QTest::qWait(300);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!app.grab().save(out))
        return fail(u"cannot write "_s + out);
    QTextStream(stdout) << out << '\n';
    return 0;
}
