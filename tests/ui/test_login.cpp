/*
 * Drives the online application's window with typed text, key presses and clicks, and checks which
 * screen and message it shows and which session the backend holds afterwards. The login tests
 * build a Shell, which joins a test client to a visible window; the address given to it decides
 * whether requests meet the local backend, a fault server, a closed port or a separate gateway.
 * Sign-in is asynchronous, so a test acts, waits with waitUntil for a change of state, and only
 * then compares. Invitations, accounts and the disabling of an account are set up outside the
 * window under test. The two symbol tests need no shell and look at pixels only.
 */
#include "tovra_build_settings.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_cloud_login.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_symbol.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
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

// Leads the Arabic message when the service itself refuses a sign-in. Where the service's own
// words are left open, tests check only that the message starts with this.
const QString refusedPrefix = u"تعذر تسجيل الدخول: "_s;
// Expected in Arabic for each peer that gives no usable answer: a closed port, silence, an HTML
// page, a 500, or a 200 without a session.
const QString unreachable = u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s;

// The application shell over a test client, shown, with its login screen at hand.
struct Shell
{
    // The client comes first because the application is built on its backend and preferences.
    explicit Shell(const QUrl &url, TovraBackendOptions options = {}) : client(url, options)
    {
        app = std::make_unique<TovraOnlineApp>(*client.backend, client.preferences);
        app->resize(900, 700);
        app->show();
    }

    // Looked up anew at each call, so null means that the window has no such screen now. Tests use
    // this and home() to tell which of the two is up.
    TovraCloudLogin *login() const { return app->findChild<TovraCloudLogin *>(u"tovra-cloud-login"_s); }
    TovraCloudHome *home() const { return app->findChild<TovraCloudHome *>(u"tovra-cloud-home"_s); }
    // Callers such as type() use the result at once, so the warning leaves the missing name in the
    // log before a null pointer is used.
    template <typename T> T *find(const QString &name) const
    {
        T *widget = app->findChild<T *>(name);
        if (!widget)
            qWarning() << "no widget named" << name;
        return widget;
    }
    // Replaces the whole content of both fields without key events, so a tab within the text
    // cannot move the focus.
    void type(const QString &email, const QString &password) const
    {
        find<QLineEdit>(u"login-email"_s)->setText(email);
        find<QLineEdit>(u"login-password"_s)->setText(password);
    }
    // A missing bar and a hidden one both give an empty string. A widget counts as visible only
    // while its window is shown, so this needs a shown application.
    QString message() const
    {
        auto *bar = app->findChild<QWidget *>(u"tovra-message-bar"_s);
        if (!bar || !bar->isVisible())
            return {};
        return bar->findChild<QLabel *>(u"tovra-message-text"_s)->text();
    }

    // Declared before app and therefore destroyed after it: the window works on this client's
    // backend and preferences until its own end.
    TovraTestClient client;
    std::unique_ptr<TovraOnlineApp> app;
};

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Called by QDesktopServices through its name, so it has to be a slot. It stands apart from
    // the private slots because Qt Test takes those for test functions.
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
    void invitationAcceptedOnTheLoginScreen();
    void invitationCodeRefused_data();
    void invitationCodeRefused();
    void passwordRecoveredOnTheLoginScreen();
    void recoveryTellsNothingOfUnknownAddresses();
    void disabledAccountIsSignedOutAtItsNextAction();
    void symbol_data();
    void symbol();
    void shownSymbolIsTheOriginalScaledDown();

private:
    // One object runs all the test functions, so entries outlive the test that caused them; the
    // download test clears the list before it clicks.
    QList<QUrl> _opened;
};

// Qt Test runs this before the other functions and skips them all when it fails, so a missing
// backend gives one clear failure instead of a timeout in test after test.
void TestLogin::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
}

// Each row starts from a stored language and presses one arrow key. Down leads from Arabic to
// English and Up leads back, so the rows also hold Arabic to be above English in the selector.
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
    // The shell's first window was built before this preference was written. A second window is
    // built to read it at its start; the assignment destroys the first only after the second
    // exists, so both share the client for a moment.
    shell.client.preferences.setText(TovraOnlineApp::languageKey, stored);
    shell.app = std::make_unique<TovraOnlineApp>(*shell.client.backend, shell.client.preferences);
    shell.app->show();
    QVERIFY(shell.login());

    auto *selector = shell.find<QComboBox>(u"tovra-language"_s);
    QVERIFY(selector);
    selector->setFocus();
    // The key goes to the selector itself, so the change takes the path of a user's choice and not
    // that of a setter.
    QTest::keyClick(selector, Qt::Key(key));

    QCOMPARE(shell.app->language(), chosen);
    QCOMPARE(shell.login()->layoutDirection(), direction);
    QCOMPARE(shell.find<QPushButton>(u"login-submit"_s)->text(), button);
    QCOMPARE(shell.find<QLabel>(u"login-subtitle"_s)->text(), subtitle);
    QCOMPARE(shell.find<QLabel>(u"login-email-label"_s)->text(), emailLabel);
    QCOMPARE(selector->currentData().toString(), chosen);
    // The choice has to be stored as soon as it is made, since the window built next learns of it
    // only through the preferences.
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
    // Empty means that the exact text is left open: failureMessages() then asks for the Arabic
    // prefix and at least one character after it.
    QTest::addColumn<QString>("shown");

    const QString typed = u"whatever-password"_s;
    const QString wrong = u"not-the-owner-password"_s;
    QTest::newRow("wrong password: the service's refusal after the prefix")
        << u"backend"_s << QByteArray() << u"ar"_s << wrong
        << refusedPrefix + tovraIsolated(u"Invalid login credentials"_s);
    QTest::newRow("wrong password in English: the prefix is translated, the service text is not")
        << u"backend"_s << QByteArray() << u"en"_s << wrong
        << u"Unable to sign in: "_s + tovraIsolated(u"Invalid login credentials"_s);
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
    // The body is well-formed JSON with a message of its own, so the status has to decide: a 500
    // gives the connection text, not the prefix followed by "Unexpected failure".
    QTest::newRow("a 500 in the service's own JSON is still a failing service")
        << u"raw"_s
        << TovraFaultServer::response(
               500, "application/json", R"({"code":"unexpected_failure","message":"Unexpected failure"})")
        << u"ar"_s << typed << unreachable;
    // A 403 could pass for a refusal of the credentials, but its body is not the service's JSON,
    // so it must count as not having reached the service.
    QTest::newRow("a 403 HTML page of a proxy")
        << u"raw"_s << TovraFaultServer::response(403, "text/html", "<html><body>Forbidden</body></html>")
        << u"ar"_s << typed << unreachable;
    QTest::newRow("a 200 HTML page of a captive portal")
        << u"raw"_s
        << TovraFaultServer::response(200, "text/html", "<html><body>Log in to Wi-Fi</body></html>")
        << u"ar"_s << typed << unreachable;
    // Status and JSON are both in order here, so only a check for the session itself can turn this
    // answer into a failure.
    QTest::newRow("a malformed 200: JSON without a session")
        << u"raw"_s << TovraFaultServer::response(200, "application/json", R"({"user":null})") << u"ar"_s
        << typed << unreachable;
}

// Sends one sign-in to the row's peer and checks that it fails cleanly: the right message, no
// session, and a login screen ready for another try.
void TestLogin::failureMessages()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, answer);
    QFETCH(QString, language);
    QFETCH(QString, password);
    QFETCH(QString, shown);

    // Both peers are set up for each row, though at most one is used. Declared before the shell,
    // they outlast it, so the window never loses its peer halfway through.
    TovraFaultServer fault;
    TovraTestBackend::ClosedPort closed;
    if (peer == u"silent"_s)
        fault.setSilent();
    else
        fault.setAnswer(answer);
    QUrl url = fault.url();
    // The fault server's address stands for "raw" and "silent" only. The other two peers replace
    // it, so the empty answer set above is never served.
    if (peer == u"backend"_s)
        url = TovraTestBackend::url();
    else if (peer == u"down"_s)
        url = closed.url();
    TovraBackendOptions options;
    // Must stay well below the 15000 ms wait further down: the silent peer is given up after 1.5
    // s, which leaves the screen ample time to become idle again.
    options.requestTimeout = std::chrono::milliseconds(1500); // how long "no answer" takes
    Shell shell(url, options);
    shell.app->_setLanguage(language);
    const QString email = TovraTestBackend::demoEmail(u"owner"_s);
    shell.type(email, password);
    QTest::mouseClick(shell.find<QPushButton>(u"login-submit"_s), Qt::LeftButton);

    // Relies on the click having made the screen busy before it returns. If busy() were set later,
    // this wait would end at once and the checks below would see the state from before the answer.
    QVERIFY(waitUntil([&] { return !shell.login()->busy(); }, 15000));
    // One request means that the failed sign-in was not repeated on its own. The other peers never
    // touch the fault server, so there is nothing to count for them.
    if (peer == u"raw"_s || peer == u"silent"_s)
        QCOMPARE(fault.requests(), 1);
    if (shown.isEmpty()) {
        // Whatever the service says about it comes after the prefix.
        QVERIFY2(shell.message().startsWith(refusedPrefix) && shell.message().size() > refusedPrefix.size(),
            qPrintable(shell.message()));
    } else {
        QCOMPARE(shell.message(), shown);
    }
    // A failed sign-in must leave nothing half done: neither a session in the backend nor a home
    // screen next to the login screen.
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
    // Qt clears this pointer when the screen is destroyed, which lets the test tell a deleted
    // screen from one merely taken out of the window.
    QPointer<TovraCloudLogin> login = shell.login();
    QVERIFY(login);
    shell.type(TovraTestBackend::demoEmail(u"owner"_s), TovraTestBackend::demoPassword(u"owner"_s));
    QTest::mouseClick(shell.find<QPushButton>(u"login-submit"_s), Qt::LeftButton);

    QVERIFY(waitUntil([&] { return shell.home() != nullptr; }, 15000));
    QVERIFY(shell.client.backend->currentSession());
    QCOMPARE(shell.home()->userId(), shell.client.backend->currentSession()->userId());
    QVERIFY(!shell.login());
    // The window may have let go of the screen while the object still lives, so its deletion gets
    // a short wait of its own.
    QVERIFY(waitUntil([&] { return login.isNull(); }, 2000));
    QVERIFY(shell.message().isEmpty());
}

void TestLogin::enterTwiceSendsOneRequest()
{
    // The test counts requests, so it goes through a gateway started for it, whose log it can
    // clear and read.
    TovraTestBackend::PrivateGateway gateway;
    QVERIFY(gateway.start());
    Shell shell(gateway.url());
    // Cleared once the window exists, so that nothing asked for during its start is in the log.
    gateway.clearRequestLog();

    shell.type(TovraTestBackend::demoEmail(u"viewer"_s), TovraTestBackend::demoPassword(u"viewer"_s));
    auto *password = shell.find<QLineEdit>(u"login-password"_s);
    QTest::keyClick(password, Qt::Key_Return);
    auto *button = shell.find<QPushButton>(u"login-submit"_s);
    // Compared without a wait: the first Return has to change the button before control comes
    // back, or the second Return would find the screen still idle.
    QCOMPARE(button->text(), u"جارٍ الدخول..."_s);
    QVERIFY(!button->isEnabled());
    // Disabling the button does not stop a Return in the password field, so the screen itself has
    // to ignore this one.
    QTest::keyClick(password, Qt::Key_Return);

    QVERIFY(waitUntil([&] { return shell.home() != nullptr; }, 15000));
    // A second sign-in could still be on its way when the home screen appears; the pause gives it
    // time to reach the log.
    QTest::qWait(200);
    // Keeps password sign-ins only, since the home screen may send requests of its own once it is
    // up.
    const QStringList signIns = gateway.requestLog().filter(u"grant_type=password"_s);
    QCOMPARE(signIns.size(), 1);
}

void TestLogin::typedCredentials_data()
{
    QTest::addColumn<QString>("password"); // the account's password
    QTest::addColumn<QString>("emailAround"); // typed around the account's e-mail
    QTest::addColumn<QString>("typed"); // the password as typed
    QTest::addColumn<bool>("signedIn");

    // Two spaces at each end make 25 characters; trimmed() leaves 21 and keeps the inner spaces.
    // If the screen trimmed passwords, the row that expects success with this one would fail.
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
    // The same padding goes on both sides, so trimming only one end would not be enough.
    shell.type(emailAround + account.email + emailAround, typed);
    QTest::keyClick(shell.find<QLineEdit>(u"login-password"_s), Qt::Key_Return);
    // Ends on either outcome. The null check comes first because a successful sign-in takes the
    // login screen away, and busy() could then not be asked.
    QVERIFY(waitUntil([&] { return !shell.login() || !shell.login()->busy(); }, 15000));

    if (signedIn) {
        // The screen can stop being busy a little before the home screen is in place, hence a
        // second wait.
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
    // Takes over the page's scheme so that the click records the address instead of opening a
    // browser. The handler applies to the whole process and is removed right after the click,
    // which has to open the page before it returns.
    QDesktopServices::setUrlHandler(page.scheme(), this, "recordOpenedUrl");
    QTest::mouseClick(shell.find<QPushButton>(u"login-download"_s), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(page.scheme());

    QCOMPARE(_opened, QList<QUrl>{ page });
    // Checks the build setting itself: the comparison above would also hold for a wrong address,
    // as both sides come from the same constant.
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
    // The fallback ignores the requested size: 90 is asked for, yet 32 is shown, from 64 pixels.
    QTest::newRow("missing image: the building icon of 32")
        << u":/assets/branding/no_such_symbol.png"_s << 90 << QSize(32, 32) << QSize(64, 64);
    // The path names a sound file, so this row is about content that does not decode as a picture,
    // where the one above is about a path with nothing behind it.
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
    // The size on screen is the pixel size divided by the pixmap's device pixel ratio. Together
    // with the next check this fixes the ratio at 2 in each row, for example 180 pixels shown as
    // 90.
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), shown);
    QCOMPARE(pixmap.size(), decoded);
    // Something is drawn, not an empty square.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0;
    }
    // More than a fifth of the pixels must not be fully transparent: over 6480 of the 32400 in a
    // 180 by 180 image, over 819 of the 4096 in a 64 by 64 one.
    QVERIFY(drawn > image.width() * image.height() / 5);
}

void TestLogin::shownSymbolIsTheOriginalScaledDown()
{
    // The symbol is shown from a smaller copy of the original (made with ImageMagick:
    // convert tovra_symbol.png -filter Lanczos -resize 256x256 -depth 8 -strip PNG32:...), which
    // must stay the same picture.
    tovraInitAssets();
    // Qt's smooth scaling is not the Lanczos filter the copy was made with, so the two can be
    // close but not equal; the limits at the end allow for that.
    const QImage original = QImage(u":/assets/branding/tovra_symbol.png"_s)
                                .scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown = QImage(u":/assets/branding/tovra_symbol_256.png"_s)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The loops below take their bounds from the copy and read both images, so the sizes must
    // agree first. A copy that alone fails to load has size 0 by 0 and stops here, before the
    // division by its area.
    QCOMPARE(shown.size(), original.size());
    // Premultiplied, so that the colour of fully transparent pixels does not count.
    qint64 total = 0;
    int largest = 0;
    for (int y = 0; y < shown.height(); ++y) {
        // Rows can be read as QRgb because this format keeps each pixel in 32 bits.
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
    // Four channels per pixel make 262144 values for 256 by 256, so a mean below 2 allows a total
    // difference below 524288.
    const double mean = double(total) / (4.0 * shown.width() * shown.height());
    qInfo("symbol copy: mean difference %.2f, largest %d", mean, largest);
    // The two limits catch different faults. The mean notices a slight change all over; the
    // largest notices a small spot, since one value off by 255 adds less than 0.001 to the mean.
    QVERIFY2(mean < 2.0 && largest < 64, qPrintable(u"mean %1, largest %2"_s.arg(mean).arg(largest)));
}

namespace {

// Its 19 characters meet the minimum of 12 that the activation step enforces.
const QString strongPassword = u"Travertine-Block-88"_s;

// The owner's invitation of a fresh address, as the accounts page sends it.
QString invite(const QString &role)
{
    // A client apart from the shell, so the window under test starts without a session and never
    // holds the owner's.
    TovraTestClient owner(TovraTestBackend::url());
    owner.signIn(u"owner"_s);
    // Ten hexadecimal digits of a new UUID keep addresses from clashing between tests and runs, so
    // the newest code mailed to one belongs to this invitation.
    const QString email
        = u"invited-"_s + QUuid::createUuid().toString(QUuid::Id128).left(10) + u"@test.tovra.local"_s;
    QJsonObject body{ { u"email"_s, email }, { u"role"_s, role } };
    awaitTask(owner.backend->invoke(u"tovra-invite-user"_s, body));
    return email;
}

// A sheet of the shell's window, once it is shown.
QWidget *sheet(const Shell &shell, const QString &name)
{
    // Stays null when the sheet does not appear within 5 seconds, so callers verify the result
    // before they use it.
    QWidget *found = nullptr;
    waitUntil([&] { return (found = TovraGui::shown(shell.app.get(), name)) != nullptr; }, 5000);
    return found;
}

} // namespace

// The invited person types the mailed code, then a name and a password, and is signed in; the
// person made for the invitation now carries that name.
void TestLogin::invitationAcceptedOnTheLoginScreen()
{
    const QString email = invite(u"viewer"_s);
    Shell shell(TovraTestBackend::url());
    TOVRA_CLICK(shell.app.get(), u"login-invitation"_s);
    QWidget *invitation = sheet(shell, u"invitation-sheet"_s);
    QVERIFY(invitation);
    // The password field must stay hidden until the code has been accepted.
    QVERIFY(!TovraGui::shown(invitation, u"invitation-password"_s));
    // Upper case and stray spaces must still lead to the invited address, which is made in lower
    // case; the session's e-mail is compared with that original at the end.
    QCOMPARE(
        TovraGui::type(invitation, u"invitation-email"_s, u"  "_s + email.toUpper() + u" "_s), QString());
    QCOMPARE(
        TovraGui::type(invitation, u"invitation-code"_s, TovraTestBackend::newestCode(email)), QString());
    TOVRA_CLICK(invitation, u"invitation-verify"_s);
    QVERIFY(waitUntil([&] { return TovraGui::shown(invitation, u"invitation-name"_s) != nullptr; }, 10000));
    // An accepted code alone must not sign the window in; that waits for a name and a valid
    // password.
    QVERIFY(!shell.client.backend->currentSession());

    // The rules of the password change hold here too.
    QCOMPARE(TovraGui::type(invitation, u"invitation-name"_s, u"نادية فؤاد"_s), QString());
    // Ten characters where twelve are required. The confirmation matches, so length is the only
    // thing left to object to.
    QCOMPARE(TovraGui::type(invitation, u"invitation-password"_s, u"short-pass"_s), QString());
    QCOMPARE(TovraGui::type(invitation, u"invitation-confirm"_s, u"short-pass"_s), QString());
    TOVRA_CLICK(invitation, u"invitation-activate"_s);
    QCOMPARE(TovraGui::sourceText(invitation, u"sheet-error"_s),
        u"كلمة المرور الجديدة يجب أن تكون 12 حرفًا على الأقل."_s);

    // Goes on in the same sheet with the name already typed: a refused password must not cost the
    // accepted code.
    QCOMPARE(TovraGui::type(invitation, u"invitation-password"_s, strongPassword), QString());
    QCOMPARE(TovraGui::type(invitation, u"invitation-confirm"_s, strongPassword), QString());
    TOVRA_CLICK(invitation, u"invitation-activate"_s);
    QVERIFY(waitUntil([&] { return shell.home() != nullptr; }, 15000));
    QCOMPARE(shell.client.backend->currentSession()->email(), email);
    // Reads the name from the database, going from the user over the link to the person, so the
    // check does not rest on what the window shows.
    QCOMPARE(TovraTestAccounts::queryRow(u"select p.full_name from public.tovra_user_links l "
                                         u"join public.tovra_people p on p.id = l.person_id "
                                         u"join auth.users u on u.id = l.user_id where u.email = ?"_s,
                 { email })
                 .value(0)
                 .toString(),
        u"نادية فؤاد"_s);
}

void TestLogin::invitationCodeRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong code") << u"000000"_s << u"الرمز غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا."_s;
    // An empty code has its own text, which asks for the address and code instead of calling the
    // code wrong or expired.
    QTest::newRow("no code") << QString() << u"اكتب البريد والرمز كما وصلا في رسالة الدعوة."_s;
}
void TestLogin::invitationCodeRefused()
{
    QFETCH(QString, code);
    QFETCH(QString, error);
    // A real invitation is made first, so the code is the only thing wrong with the attempt.
    const QString email = invite(u"viewer"_s);
    Shell shell(TovraTestBackend::url());
    TOVRA_CLICK(shell.app.get(), u"login-invitation"_s);
    QWidget *invitation = sheet(shell, u"invitation-sheet"_s);
    QVERIFY(invitation);
    QCOMPARE(TovraGui::type(invitation, u"invitation-email"_s, email), QString());
    QCOMPARE(TovraGui::type(invitation, u"invitation-code"_s, code), QString());
    TOVRA_CLICK(invitation, u"invitation-verify"_s);
    // Waits for the exact text, so another error in the sheet ends in a timeout and a failure.
    QVERIFY(waitUntil([&] { return TovraGui::sourceText(invitation, u"sheet-error"_s) == error; }, 10000));
    QVERIFY(!TovraGui::shown(invitation, u"invitation-name"_s));
    QVERIFY(!shell.client.backend->currentSession());
}

void TestLogin::passwordRecoveredOnTheLoginScreen()
{
    const auto account
        = TovraTestAccounts::createAccount(u"recovers"_s, u"Forgotten-Old-Pass-1"_s, { u"viewer"_s });
    Shell shell(TovraTestBackend::url());
    // The address typed on the login screen is carried into the sheet.
    shell.type(account.email, QString());
    TOVRA_CLICK(shell.app.get(), u"login-forgot"_s);
    QWidget *recovery = sheet(shell, u"recovery-sheet"_s);
    QVERIFY(recovery);
    QCOMPARE(TovraGui::find<QLineEdit>(recovery, u"recovery-email"_s)->text(), account.email);
    TOVRA_CLICK(recovery, u"recovery-send"_s);
    QVERIFY(waitUntil([&] { return TovraGui::shown(recovery, u"recovery-code"_s) != nullptr; }, 10000));
    // The wording says only what happens if the address is registered.
    // recoveryTellsNothingOfUnknownAddresses() expects the very same text, and the two must stay
    // alike.
    QCOMPARE(TovraGui::sourceText(recovery, u"recovery-sent"_s),
        u"إذا كان البريد مسجلًا في TOVRA فستصله رسالة فيها رمز الاستعادة."_s);
    QCOMPARE(TovraTestBackend::mailTo(account.email).size(), 1);

    QCOMPARE(
        TovraGui::type(recovery, u"recovery-code"_s, TovraTestBackend::newestCode(account.email)), QString());
    QCOMPARE(TovraGui::type(recovery, u"recovery-password"_s, strongPassword), QString());
    QCOMPARE(TovraGui::type(recovery, u"recovery-confirm"_s, strongPassword), QString());
    TOVRA_CLICK(recovery, u"recovery-save"_s);
    // Saving the new password signs the person in directly, without going back through the login
    // form.
    QVERIFY(waitUntil([&] { return shell.home() != nullptr; }, 15000));
    QCOMPARE(shell.client.backend->currentSession()->email(), account.email);

    // The new password signs in, the old one no longer does.
    TovraTestClient other(TovraTestBackend::url());
    // A second client signs in afresh, so the session the shell already holds cannot hide a
    // password that was not changed. awaitTask() passes a refusal on as an exception, which the
    // check after this one relies on.
    awaitTask(other.backend->signInWithPassword(account.email, strongPassword));
    QVERIFY_THROWS_EXCEPTION(
        AuthError, awaitTask(other.backend->signInWithPassword(account.email, u"Forgotten-Old-Pass-1"_s)));
}

// An unknown address gets the same answer as a known one, and no mail.
void TestLogin::recoveryTellsNothingOfUnknownAddresses()
{
    const QString unknown
        = u"nobody-"_s + QUuid::createUuid().toString(QUuid::Id128).left(10) + u"@test.tovra.local"_s;
    Shell shell(TovraTestBackend::url());
    TOVRA_CLICK(shell.app.get(), u"login-forgot"_s);
    QWidget *recovery = sheet(shell, u"recovery-sheet"_s);
    QVERIFY(recovery);
    QCOMPARE(TovraGui::type(recovery, u"recovery-email"_s, unknown), QString());
    TOVRA_CLICK(recovery, u"recovery-send"_s);
    QVERIFY(waitUntil([&] { return TovraGui::shown(recovery, u"recovery-code"_s) != nullptr; }, 10000));
    QCOMPARE(TovraGui::sourceText(recovery, u"recovery-sent"_s),
        u"إذا كان البريد مسجلًا في TOVRA فستصله رسالة فيها رمز الاستعادة."_s);
    // Read once the sheet has moved on, the same point at which
    // passwordRecoveredOnTheLoginScreen() finds the mail for a known address.
    QVERIFY(TovraTestBackend::mailTo(unknown).isEmpty());

    // A made-up code for it is refused like a wrong one.
    QCOMPARE(TovraGui::type(recovery, u"recovery-code"_s, u"123456"_s), QString());
    QCOMPARE(TovraGui::type(recovery, u"recovery-password"_s, strongPassword), QString());
    QCOMPARE(TovraGui::type(recovery, u"recovery-confirm"_s, strongPassword), QString());
    TOVRA_CLICK(recovery, u"recovery-save"_s);
    // This is the text invitationCodeRefused() expects for a wrong code, so the last step does not
    // give away either that the address is unknown.
    QVERIFY(waitUntil(
        [&] {
            return TovraGui::sourceText(recovery, u"sheet-error"_s)
                == u"الرمز غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا."_s;
        },
        10000));
}

// The owner disables an account that is signed in: its next action fails, and the window goes
// back to the login screen saying why, without a restart.
void TestLogin::disabledAccountIsSignedOutAtItsNextAction()
{
    const auto account
        = TovraTestAccounts::createAccount(u"disabled-while-in"_s, strongPassword, { u"accounts_manager"_s });
    Shell shell(TovraTestBackend::url());
    shell.type(account.email, strongPassword);
    TOVRA_CLICK(shell.app.get(), u"login-submit"_s);
    // Waits for the first refresh to finish as well, so the account is disabled while the window
    // is idle and the click below is really its next action.
    QVERIFY(
        waitUntil([&] { return shell.home() != nullptr && !shell.home()->follower().refreshing(); }, 15000));

    // The owner acts through another client, so the shell has no part in the change and meets it
    // only when it next asks the service.
    TovraTestClient owner(TovraTestBackend::url());
    owner.signIn(u"owner"_s);
    QJsonObject disable{ { u"action"_s, u"disable"_s }, { u"userId"_s, account.id } };
    awaitTask(owner.backend->invoke(u"tovra-manage-user"_s, disable));

    // The refresh is the action that gets refused; the window has to answer with the login screen
    // and drop its session.
    TOVRA_CLICK(shell.app.get(), u"refresh-data"_s);
    QVERIFY(waitUntil([&] { return shell.login() != nullptr; }, 15000));
    QVERIFY(!shell.client.backend->currentSession());
    QCOMPARE(TovraGui::sourceText(shell.login(), u"login-notice"_s),
        u"لم يعد هذا الحساب مسموحًا له بالدخول. راجع مالك الشركة."_s);
    // The login screen takes the window once the home shell it replaces is gone.
    QVERIFY(waitUntil([&] { return TovraGui::shown(shell.login(), u"login-notice"_s) != nullptr; }, 5000));
}

// Supplies main() with an application object and runs the private slots. The moc output is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
