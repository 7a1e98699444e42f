#include "tovra_build_settings.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_cloud_login.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_symbol.h"
#include "tovra_fault_server.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString refusedPrefix = u"تعذر تسجيل الدخول: "_s;
const QString unreachable = u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s;

// The application shell over a test client, shown, with its login screen at hand.
struct Shell
{
    explicit Shell(const QUrl &url, TovraBackendOptions options = {}) : client(url, options)
    {
        app = std::make_unique<TovraOnlineApp>(*client.backend, client.preferences);
        app->resize(900, 700);
        app->show();
    }

    TovraCloudLogin *login() const { return app->findChild<TovraCloudLogin *>(u"tovra-cloud-login"_s); }
    TovraCloudHome *home() const { return app->findChild<TovraCloudHome *>(u"tovra-cloud-home"_s); }
    template <typename T> T *find(const QString &name) const
    {
        T *widget = app->findChild<T *>(name);
        if (!widget)
            qWarning() << "no widget named" << name;
        return widget;
    }
    void type(const QString &email, const QString &password) const
    {
        find<QLineEdit>(u"login-email"_s)->setText(email);
        find<QLineEdit>(u"login-password"_s)->setText(password);
    }
    QString message() const
    {
        auto *bar = app->findChild<QWidget *>(u"tovra-message-bar"_s);
        if (!bar || !bar->isVisible())
            return {};
        return bar->findChild<QLabel *>(u"tovra-message-text"_s)->text();
    }

    TovraTestClient client;
    std::unique_ptr<TovraOnlineApp> app;
};

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void recordOpenedUrl(const QUrl &url) { _opened.append(url); }

private Q_SLOTS:
    void initTestCase();
    void languageFlip_data();
    void languageFlip();
    void failureMessages_data();
    void failureMessages();
    void signInReplacesTheLoginScreen();
    void enterTwiceSendsOneRequest();
    void typedCredentials_data();
    void typedCredentials();
    void downloadOpensTheDownloadPage();
    void symbol_data();
    void symbol();
    void shownSymbolIsTheOriginalScaledDown();

private:
    QList<QUrl> _opened;
};

void TestLogin::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

void TestLogin::languageFlip_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("emailLabel");

    QTest::newRow("Arabic to English flips to left to right and translates")
        << u"ar"_s << int(Qt::Key_Down) << u"en"_s << Qt::LeftToRight << u"Sign in"_s
        << u"Sign in with your TOVRA account on any device."_s << u"Email address"_s;
    QTest::newRow("English back to Arabic flips to right to left")
        << u"en"_s << int(Qt::Key_Up) << u"ar"_s << Qt::RightToLeft << u"تسجيل الدخول"_s
        << u"دخول آمن عبر حساب TOVRA المركزي. لا تنشئ حساب مالك جديدًا على كل جهاز."_s
        << u"البريد الإلكتروني"_s;
}

void TestLogin::languageFlip()
{
    QFETCH(QString, stored);
    QFETCH(int, key);
    QFETCH(QString, chosen);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, button);
    QFETCH(QString, subtitle);
    QFETCH(QString, emailLabel);

    Shell shell(TovraTestBackend::url());
    shell.client.preferences.setText(TovraOnlineApp::languageKey, stored);
    shell.app = std::make_unique<TovraOnlineApp>(*shell.client.backend, shell.client.preferences);
    shell.app->show();
    QVERIFY(shell.login());

    auto *selector = shell.find<QComboBox>(u"tovra-language"_s);
    QVERIFY(selector);
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key(key));

    QCOMPARE(shell.app->language(), chosen);
    QCOMPARE(shell.login()->layoutDirection(), direction);
    QCOMPARE(shell.find<QPushButton>(u"login-submit"_s)->text(), button);
    QCOMPARE(shell.find<QLabel>(u"login-subtitle"_s)->text(), subtitle);
    QCOMPARE(shell.find<QLabel>(u"login-email-label"_s)->text(), emailLabel);
    QCOMPARE(selector->currentData().toString(), chosen);
    QCOMPARE(shell.client.preferences.text(TovraOnlineApp::languageKey), chosen);

    // The next start opens in the chosen language.
    shell.app = std::make_unique<TovraOnlineApp>(*shell.client.backend, shell.client.preferences);
    QCOMPARE(shell.app->language(), chosen);
    QCOMPARE(shell.login()->layoutDirection(), direction);
    QCOMPARE(shell.find<QPushButton>(u"login-submit"_s)->text(), button);
}

void TestLogin::failureMessages_data()
{
    // peer: "backend" (the local backend), "down" (nobody listens), "silent" (takes the
    // request, never answers), "raw" (answers every request with `answer`).
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");

    const QString typed = u"whatever-password"_s;
    const QString wrong = u"not-the-owner-password"_s;
    QTest::newRow("wrong password: the service's refusal after the prefix")
        << u"backend"_s << QByteArray() << u"ar"_s << wrong << refusedPrefix + u"Invalid login credentials"_s;
    QTest::newRow("wrong password in English: the prefix is translated, the service text is not")
        << u"backend"_s << QByteArray() << u"en"_s << wrong
        << u"Unable to sign in: Invalid login credentials"_s;
    QTest::newRow("empty password is sent and refused by the service")
        << u"backend"_s << QByteArray() << u"ar"_s << QString() << QString();
    QTest::newRow("backend down: the connection text")
        << u"down"_s << QByteArray() << u"ar"_s << typed << unreachable;
    QTest::newRow("backend down in English") << u"down"_s << QByteArray() << u"en"_s << typed
                                             << u"Unable to connect. Check your internet connection."_s;
    QTest::newRow("no answer at all") << u"silent"_s << QByteArray() << u"ar"_s << typed << unreachable;
    QTest::newRow("a gateway's 502 HTML page")
        << u"raw"_s
        << TovraFaultServer::response(
               502, "text/html", "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>")
        << u"ar"_s << typed << unreachable;
    QTest::newRow("a 500 in the service's own JSON is still a failing service")
        << u"raw"_s
        << TovraFaultServer::response(
               500, "application/json", R"({"code":"unexpected_failure","message":"Unexpected failure"})")
        << u"ar"_s << typed << unreachable;
    QTest::newRow("a 403 HTML page of a proxy")
        << u"raw"_s << TovraFaultServer::response(403, "text/html", "<html><body>Forbidden</body></html>")
        << u"ar"_s << typed << unreachable;
    QTest::newRow("a 200 HTML page of a captive portal")
        << u"raw"_s
        << TovraFaultServer::response(200, "text/html", "<html><body>Log in to Wi-Fi</body></html>")
        << u"ar"_s << typed << unreachable;
    QTest::newRow("a malformed 200: JSON without a session")
        << u"raw"_s << TovraFaultServer::response(200, "application/json", R"({"user":null})") << u"ar"_s
        << typed << unreachable;
}

void TestLogin::failureMessages()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, answer);
    QFETCH(QString, language);
    QFETCH(QString, password);
    QFETCH(QString, shown);

    TovraFaultServer fault;
    if (peer == u"silent"_s)
        fault.setSilent();
    else
        fault.setAnswer(answer);
    QUrl url = fault.url();
    if (peer == u"backend"_s)
        url = TovraTestBackend::url();
    else if (peer == u"down"_s) // a port nobody listens on
        url = QUrl(u"http://127.0.0.1:%1"_s.arg(TovraTestBackend::freePort()));
    TovraBackendOptions options;
    options.requestTimeout = std::chrono::milliseconds(1500); // how long "no answer" takes
    Shell shell(url, options);
    shell.app->_setLanguage(language);
    const QString email = TovraTestBackend::demoEmail(u"owner"_s);
    shell.type(email, password);
    QTest::mouseClick(shell.find<QPushButton>(u"login-submit"_s), Qt::LeftButton);

    QVERIFY(waitUntil([&] { return !shell.login()->busy(); }, 15000));
    if (peer == u"raw"_s || peer == u"silent"_s)
        QCOMPARE(fault.requests(), 1);
    if (shown.isEmpty()) {
        // Whatever the service says about it comes after the prefix.
        QVERIFY2(shell.message().startsWith(refusedPrefix) && shell.message().size() > refusedPrefix.size(),
            qPrintable(shell.message()));
    } else {
        QCOMPARE(shell.message(), shown);
    }
    QVERIFY(!shell.client.backend->currentSession());
    QVERIFY(shell.login());
    QVERIFY(!shell.home());
    QVERIFY(shell.find<QPushButton>(u"login-submit"_s)->isEnabled());
    // What was typed stays for another try.
    QCOMPARE(shell.find<QLineEdit>(u"login-email"_s)->text(), email);
    QCOMPARE(shell.find<QLineEdit>(u"login-password"_s)->text(), password);
}

void TestLogin::signInReplacesTheLoginScreen()
{
    Shell shell(TovraTestBackend::url());
    QPointer<TovraCloudLogin> login = shell.login();
    QVERIFY(login);
    shell.type(TovraTestBackend::demoEmail(u"owner"_s), TovraTestBackend::demoPassword(u"owner"_s));
    QTest::mouseClick(shell.find<QPushButton>(u"login-submit"_s), Qt::LeftButton);

    QVERIFY(waitUntil([&] { return shell.home() != nullptr; }, 15000));
    QVERIFY(shell.client.backend->currentSession());
    QCOMPARE(shell.home()->userId(), shell.client.backend->currentSession()->userId());
    QVERIFY(!shell.login());
    QVERIFY(waitUntil([&] { return login.isNull(); }, 2000));
    QVERIFY(shell.message().isEmpty());
}

void TestLogin::enterTwiceSendsOneRequest()
{
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    Shell shell(gateway.url());
    gateway.clearRequestLog();

    shell.type(TovraTestBackend::demoEmail(u"viewer"_s), TovraTestBackend::demoPassword(u"viewer"_s));
    auto *password = shell.find<QLineEdit>(u"login-password"_s);
    QTest::keyClick(password, Qt::Key_Return);
    auto *button = shell.find<QPushButton>(u"login-submit"_s);
    QCOMPARE(button->text(), u"جارٍ الدخول..."_s);
    QVERIFY(!button->isEnabled());
    QTest::keyClick(password, Qt::Key_Return);

    QVERIFY(waitUntil([&] { return shell.home() != nullptr; }, 15000));
    QTest::qWait(200);
    const QStringList signIns = gateway.requestLog().filter(u"grant_type=password"_s);
    QCOMPARE(signIns.size(), 1);
}

void TestLogin::typedCredentials_data()
{
    QTest::addColumn<QString>("password"); // the account's password
    QTest::addColumn<QString>("emailAround"); // typed around the account's e-mail
    QTest::addColumn<QString>("typed"); // the password as typed
    QTest::addColumn<bool>("signedIn");

    const QString spaced = u"  spaced pass phrase 42  "_s;
    QTest::newRow("spaces and a tab around the e-mail are dropped")
        << u"plain-pass-phrase-42"_s << u"  \t"_s << u"plain-pass-phrase-42"_s << true;
    QTest::newRow("spaces around the password are kept") << spaced << QString() << spaced << true;
    QTest::newRow("the password without its spaces is another password")
        << spaced << QString() << spaced.trimmed() << false;
}

void TestLogin::typedCredentials()
{
    QFETCH(QString, password);
    QFETCH(QString, emailAround);
    QFETCH(QString, typed);
    QFETCH(bool, signedIn);

    const TovraTestAccounts::Account account
        = TovraTestAccounts::createAccount(u"login-typed"_s, password, { u"viewer"_s });
    Shell shell(TovraTestBackend::url());
    shell.type(emailAround + account.email + emailAround, typed);
    QTest::keyClick(shell.find<QLineEdit>(u"login-password"_s), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return !shell.login() || !shell.login()->busy(); }, 15000));

    if (signedIn) {
        QVERIFY(waitUntil([&] { return shell.home() != nullptr; }, 5000));
        QCOMPARE(shell.client.backend->currentSession()->userId(), account.id);
    } else {
        QVERIFY2(shell.message().startsWith(refusedPrefix), qPrintable(shell.message()));
        QVERIFY(!shell.client.backend->currentSession());
    }
}

void TestLogin::downloadOpensTheDownloadPage()
{
    Shell shell(TovraTestBackend::url());
    const QUrl page(QString::fromUtf16(TovraBuildSettings::downloadUrl));
    _opened.clear();
    QDesktopServices::setUrlHandler(page.scheme(), this, "recordOpenedUrl");
    QTest::mouseClick(shell.find<QPushButton>(u"login-download"_s), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(page.scheme());

    QCOMPARE(_opened, QList<QUrl>{ page });
    QVERIFY(page.path().endsWith(u"download.html"_s));
    QVERIFY(shell.message().isEmpty());
}

void TestLogin::symbol_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QSize>("decoded");

    QTest::newRow("login size: decoded at twice the width")
        << u":/assets/branding/tovra_symbol.png"_s << 90 << QSize(90, 90) << QSize(180, 180);
    QTest::newRow("title bar size") << u":/assets/branding/tovra_symbol.png"_s << 32 << QSize(32, 32)
                                    << QSize(64, 64);
    QTest::newRow("missing image: the building icon of 32")
        << u":/assets/branding/no_such_symbol.png"_s << 90 << QSize(32, 32) << QSize(64, 64);
    QTest::newRow("unreadable image: the building icon of 32")
        << u":/assets/audio/startup.wav"_s << 66 << QSize(32, 32) << QSize(64, 64);
}

void TestLogin::symbol()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFETCH(QSize, shown);
    QFETCH(QSize, decoded);

    const QPixmap pixmap = tovraSymbolFrom(path, size);
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), shown);
    QCOMPARE(pixmap.size(), decoded);
    // Something is drawn, not an empty square.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0;
    }
    QVERIFY(drawn > image.width() * image.height() / 5);
}

void TestLogin::shownSymbolIsTheOriginalScaledDown()
{
    // The symbol is shown from a smaller copy of the original (made with ImageMagick:
    // convert tovra_symbol.png -filter Lanczos -resize 256x256 -depth 8 -strip PNG32:...), which
    // must stay the same picture.
    tovraInitAssets();
    const QImage original = QImage(u":/assets/branding/tovra_symbol.png"_s)
                                .scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown = QImage(u":/assets/branding/tovra_symbol_256.png"_s)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shown.size(), original.size());
    // Premultiplied, so that the colour of fully transparent pixels does not count.
    qint64 total = 0;
    int largest = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(original.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            for (const int d : { qRed(a[x]) - qRed(b[x]), qGreen(a[x]) - qGreen(b[x]),
                     qBlue(a[x]) - qBlue(b[x]), qAlpha(a[x]) - qAlpha(b[x]) }) {
                total += std::abs(d);
                largest = std::max(largest, std::abs(d));
            }
        }
    }
    const double mean = double(total) / (4.0 * shown.width() * shown.height());
    qInfo("symbol copy: mean difference %.2f, largest %d", mean, largest);
    QVERIFY2(mean < 2.0 && largest < 64, qPrintable(u"mean %1, largest %2"_s.arg(mean).arg(largest)));
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
