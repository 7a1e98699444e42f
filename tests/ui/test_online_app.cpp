/*
 * Checks the shell window around the screens: how it reads and stores theme, language, sound and
 * window size, changes colours, swaps login and home with the session, and shows messages. Stored
 * values are read when the shell is built, so a test writes its preferences first and constructs
 * the app afterwards. Most tests use a client pointed at a port where nobody listens; the test of
 * home shells per user needs the local backend. Tests that are not about sound mostly switch it
 * off first, which keeps the audio part from loading.
 */
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_cloud_login.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_startup.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"
#include "widgets/tovra_message.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The real preference store, with a look at the screen taken just before each write.
class WatchedPreferences : public TovraPreferences
{
public:
    // Reads go straight to the store and leave no trace; the three setters are what gets watched.
    std::optional<QString> text(const QString &key) const override { return _store.text(key); }
    std::optional<qint64> integer(const QString &key) const override { return _store.integer(key); }
    std::optional<bool> boolean(const QString &key) const override { return _store.boolean(key); }
    bool contains(const QString &key) const override { return _store.contains(key); }
    bool setText(const QString &key, const QString &value) override
    {
        // Runs before the store is touched, so during the hook the store still holds the old value
        // while the shell must already show the new one. Called after the write, it could not tell
        // the two orders apart.
        _before(key);
        return _store.setText(key, value);
    }
    bool setInteger(const QString &key, qint64 value) override
    {
        _before(key);
        return _store.setInteger(key, value);
    }
    bool setBoolean(const QString &key, bool value) override
    {
        _before(key);
        return _store.setBoolean(key, value);
    }
    // Passes through without being recorded, so "written" lists set values and not removals.
    bool remove(const QString &key) override { return _store.remove(key); }

    // May stay empty; the keys are then still recorded. It is set after the shell is built when
    // just the writes of a setter are of interest.
    std::function<void(const QString &key)> beforeWrite;
    // Keys in the order of writing, with repeats kept, so a setter that stores twice shows up as
    // two entries.
    QStringList written;

private:
    void _before(const QString &key)
    {
        written.append(key);
        if (beforeWrite)
            beforeWrite(key);
    }

    TovraTemporaryPreferences _store;
};

// A client that never reaches a server: without a session the shell asks it nothing.
TovraBackendOptions offline()
{
    TovraBackendOptions options;
    options.clientKey = u"offline-test-key"_s;
    return options;
}

// The player belongs to the audio part, which the program loads only when a sound plays.
QObject *player(const TovraOnlineApp &app)
{
    // Found by object name, so the test needs no type from the audio part. Null means that no
    // sound has been played by this shell yet.
    return app.findChild<QObject *>(u"tovra-startup-sound"_s);
}

} // namespace

class TestOnlineApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Adds the program's own directory to the places Qt searches for plugins, since the test
    // binary may lie elsewhere. It has to happen before a shell tries to load a part from there.
    void initTestCase() { QCoreApplication::addLibraryPath(QStringLiteral(TOVRA_PROGRAM_DIR)); }
    void storedPreferences_data();
    void storedPreferences();
    void settersApplyThenStore_data();
    void settersApplyThenStore();
    void themeTransition_data();
    void themeTransition();
    void themeColours_data();
    void themeColours();
    void freshHomeShellPerUser();
    void messageBar();
    void firstFramePreparedAhead();
    void windowKeptBetweenRuns();
    void toolkitLookOptionsAreDropped_data();
    void toolkitLookOptionsAreDropped();
};

// The window opens where it was when it last closed; a damaged record is no place.
void TestOnlineApp::windowKeptBetweenRuns()
{
    TovraTestClient client(QUrl(u"http://127.0.0.1:1"_s), offline());
    // With a fresh store there is no record, and restoreWindow() reports that by returning false.
    // The temporary shell is gone at the end of the statement.
    QVERIFY(!TovraOnlineApp(*client.backend, client.preferences).restoreWindow());
    {
        // The inner block destroys the first shell before the second is built, as between two runs
        // of the program. What passes from one to the other is the preference store alone.
        TovraOnlineApp first(*client.backend, client.preferences);
        first.resize(930, 610);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.close();
    }
    QVERIFY(client.preferences.text(TovraOnlineApp::windowKey).has_value());
    TovraOnlineApp second(*client.backend, client.preferences);
    QVERIFY(second.restoreWindow());
    // The size alone is compared, because where a window lands is decided by the window system.
    QCOMPARE(second.size(), QSize(930, 610));

    client.preferences.setText(TovraOnlineApp::windowKey, u"not a window"_s);
    QVERIFY(!TovraOnlineApp(*client.backend, client.preferences).restoreWindow());
}

void TestOnlineApp::toolkitLookOptionsAreDropped_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("kept");
    const QString program = u"tovra"_s;
    QTest::newRow("a mirrored layout") << QStringList{ program, u"-reverse"_s } << QStringList{ program };
    QTest::newRow("two dashes") << QStringList{ program, u"--reverse"_s } << QStringList{ program };
    // "-style" takes the argument after it along, so "windows" goes too, while "-platform" keeps
    // its value. Dropping the name alone would leave "windows" behind as a stray argument.
    QTest::newRow("a style and its value") << QStringList{ program, u"-style"_s, u"windows"_s, u"-platform"_s,
        u"xcb"_s } << QStringList{ program, u"-platform"_s, u"xcb"_s };
    // With "=" the value is part of the same argument, so nothing after it may be dropped: the
    // second option here goes because of its own name.
    QTest::newRow("a style sheet after =") << QStringList{ program, u"-stylesheet=/tmp/look.qss"_s,
        u"--style=windows"_s } << QStringList{ program };
    // No value follows, so the filter has to stop at the end of the arguments and not skip past
    // it.
    QTest::newRow("a style sheet as the last argument, without its value")
        << QStringList{ program, u"-stylesheet"_s } << QStringList{ program };
    // The first entry is the program name and stays even when it reads "-reverse". Names match as
    // a whole, so "-reversed" stays; "-widgetcount" is dropped, which leaves four of the five.
    QTest::newRow("other options and the program name stay")
        << QStringList{ u"-reverse"_s, u"-display"_s, u":1"_s, u"-widgetcount"_s, u"-reversed"_s }
        << QStringList{ u"-reverse"_s, u"-display"_s, u":1"_s, u"-reversed"_s };
}

// Qt's own options must not mirror the window against its language or give it another look.
void TestOnlineApp::toolkitLookOptionsAreDropped()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, kept);
    // Owns the bytes that argv points into, so it must live as long as argv and the result are
    // read. The loop over it takes non-const references because argv needs writable char pointers.
    QList<QByteArray> storage;
    for (const QString &argument : std::as_const(given))
        storage.append(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    const std::vector<char *> result = tovraProgramArguments(int(argv.size()), argv.data());
    // The result ends with a null pointer, as the argv of main() does. The loop below stops one
    // entry before the end for that reason: of the two entries "tovra" and null it reads one.
    QCOMPARE(result.back(), nullptr);
    QStringList shown;
    for (std::size_t i = 0; i + 1 < result.size(); ++i)
        shown.append(QString::fromUtf8(result[i]));
    QCOMPARE(shown, kept);
}

void TestOnlineApp::storedPreferences_data()
{
    QTest::addColumn<QVariant>("storedTheme");
    QTest::addColumn<QVariant>("storedLanguage");
    QTest::addColumn<QVariant>("storedSound");
    QTest::addColumn<int>("theme");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("sound");

    // An invalid QVariant stands for "nothing stored", which differs from a stored 0, false or
    // empty text; the test skips the write for it.
    const QVariant none;
    QTest::newRow("new device: Dark marble, Arabic, sound on")
        << none << none << none << 0 << u"ar"_s << true;
    // Themes run from 0 to 2, and a number outside gives 0. The store itself keeps the 7: the last
    // check of the test compares it with what was written and not with the theme in use.
    QTest::newRow("stored theme 7 gives Dark marble") << QVariant(7) << none << none << 0 << u"ar"_s << true;
    QTest::newRow("stored theme -1 gives Dark marble")
        << QVariant(-1) << none << none << 0 << u"ar"_s << true;
    QTest::newRow("stored White marble") << QVariant(1) << none << none << 1 << u"ar"_s << true;
    QTest::newRow("stored Lightweight") << QVariant(2) << none << none << 2 << u"ar"_s << true;
    QTest::newRow("stored English") << none << QVariant(u"en"_s) << none << 0 << u"en"_s << true;
    QTest::newRow("stored fr gives Arabic") << none << QVariant(u"fr"_s) << none << 0 << u"ar"_s << true;
    // The code is compared with its case, so "EN" counts as unknown and falls back to Arabic just
    // as "fr" does.
    QTest::newRow("stored EN in capitals gives Arabic")
        << none << QVariant(u"EN"_s) << none << 0 << u"ar"_s << true;
    QTest::newRow("sound switched off: nothing is played")
        << none << none << QVariant(false) << 0 << u"ar"_s << false;
    QTest::newRow("everything stored")
        << QVariant(2) << QVariant(u"en"_s) << QVariant(false) << 2 << u"en"_s << false;
}

void TestOnlineApp::storedPreferences()
{
    QFETCH(QVariant, storedTheme);
    QFETCH(QVariant, storedLanguage);
    QFETCH(QVariant, storedSound);
    QFETCH(int, theme);
    QFETCH(QString, language);
    QFETCH(bool, sound);

    TovraTestBackend::ClosedPort closed; // a backend that is down: nothing here needs one
    TovraTestClient client(closed.url(), offline());
    // Written before the shell is built, since that is when it reads them. The same values set
    // afterwards would go unnoticed by it.
    if (storedTheme.isValid())
        client.preferences.setInteger(TovraOnlineApp::themeKey, storedTheme.toLongLong());
    if (storedLanguage.isValid())
        client.preferences.setText(TovraOnlineApp::languageKey, storedLanguage.toString());
    if (storedSound.isValid())
        client.preferences.setBoolean(TovraOnlineApp::soundKey, storedSound.toBool());

    TovraOnlineApp app(*client.backend, client.preferences);
    app.show();

    // The theme is checked in three places, the shell, the backdrop and the palette, because each
    // could be left behind when just one of them is updated.
    QCOMPARE(app.theme(), theme);
    QCOMPARE(app.backdrop()->theme(), theme);
    QCOMPARE(app.palette().color(QPalette::Highlight), tovraColorScheme(theme).primary);
    QCOMPARE(app.language(), language);
    QCOMPARE(app.scope()->language(), language);
    QCOMPARE(app.layoutDirection(), language == u"en"_s ? Qt::LeftToRight : Qt::RightToLeft);
    // A default-constructed QLocale gives the default of the whole process, so the shell changes
    // more than its own window here, and the setting outlives it until the next one is made.
    QCOMPARE(QLocale().language(), language == u"en"_s ? QLocale::English : QLocale::Arabic);
    QCOMPARE(app.sound(), sound);
    QCOMPARE(app.windowTitle(), u"TOVRA"_s);
    QVERIFY(app.findChild<TovraCloudLogin *>(u"tovra-cloud-login"_s));

    // The player is made by the first play, which follows the read of the preferences.
    if (sound) {
        // Polled for up to two seconds, as the first play comes some time after the shell is
        // built.
        QTRY_VERIFY_WITH_TIMEOUT(player(app) != nullptr, 2000);
        QCOMPARE(player(app)->property("source").toUrl(), QUrl(u"qrc:/assets/audio/startup.wav"_s));
    } else {
        // An absence cannot be waited for, so the test gives a wrongly started sound 100 ms to
        // appear and then looks once.
        QTest::qWait(100);
        QVERIFY(player(app) == nullptr);
    }
    // Reading changes nothing in the store.
    QCOMPARE(client.preferences.integer(TovraOnlineApp::themeKey),
        storedTheme.isValid() ? std::optional<qint64>(storedTheme.toLongLong()) : std::nullopt);
}

void TestOnlineApp::settersApplyThenStore_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key"); // empty: nothing is stored

    QTest::newRow("White marble") << u"theme"_s << QVariant(1) << TovraOnlineApp::themeKey;
    QTest::newRow("Lightweight") << u"theme"_s << QVariant(2) << TovraOnlineApp::themeKey;
    QTest::newRow("English") << u"language"_s << QVariant(u"en"_s) << TovraOnlineApp::languageKey;
    QTest::newRow("Arabic again") << u"language"_s << QVariant(u"ar"_s) << TovraOnlineApp::languageKey;
    // An unknown code must do nothing at all: the empty key tells the test to expect no write and
    // an unchanged language.
    QTest::newRow("fr is ignored") << u"language"_s << QVariant(u"fr"_s) << QString();
    QTest::newRow("an empty code is ignored") << u"language"_s << QVariant(QString()) << QString();
    QTest::newRow("sound off") << u"sound"_s << QVariant(false) << TovraOnlineApp::soundKey;
    QTest::newRow("sound on") << u"sound"_s << QVariant(true) << TovraOnlineApp::soundKey;
}

void TestOnlineApp::settersApplyThenStore()
{
    QFETCH(QString, setter);
    QFETCH(QVariant, value);
    QFETCH(QString, key);

    WatchedPreferences preferences;
    preferences.setBoolean(TovraOnlineApp::soundKey, false); // keep the test quiet
    // Starts in the other language, so that the setter makes a real change: the "ar" row begins in
    // English, the remaining rows in Arabic.
    preferences.setText(TovraOnlineApp::languageKey, value == QVariant(u"ar"_s) ? u"en"_s : u"ar"_s);
    // Forgets the two writes made just above, so that the list holds what the shell writes from
    // here on.
    preferences.written.clear();
    TovraTestBackend::ClosedPort closed; // a backend that is down: nothing here needs one
    TovraTestClient client(closed.url(), offline());
    TovraOnlineApp app(*client.backend, preferences);
    app.show();
    const QString languageBefore = app.language();

    // What the screen shows at the moment of the write.
    bool seen = false;
    // The flag is set first because a failing QCOMPARE returns at once, and from this lambda only.
    // The setter then still finishes its write, and the failure stays recorded for the running
    // row.
    preferences.beforeWrite = [&](const QString &) {
        seen = true;
        if (setter == u"theme"_s) {
            QCOMPARE(app.theme(), value.toInt());
            QCOMPARE(app.backdrop()->theme(), value.toInt());
        } else if (setter == u"language"_s) {
            QCOMPARE(app.scope()->language(), value.toString());
            QCOMPARE(app.layoutDirection(), value.toString() == u"en"_s ? Qt::LeftToRight : Qt::RightToLeft);
            // Reads the text as a property, so the widget's class does not matter here. The
            // expected text is translated from the Arabic source, which shows that the login
            // screen was already relabelled when the write came.
            auto *button = app.findChild<QWidget *>(u"login-submit"_s);
            QCOMPARE(
                button->property("text").toString(), tovraTranslate(value.toString(), u"تسجيل الدخول"_s));
        } else {
            QCOMPARE(app.sound(), value.toBool());
        }
    };

    if (setter == u"theme"_s)
        app._setTheme(value.toInt());
    else if (setter == u"language"_s)
        app._setLanguage(value.toString());
    else
        app._setSound(value.toBool());

    if (key.isEmpty()) {
        QVERIFY(!seen);
        QVERIFY(preferences.written.isEmpty());
        QCOMPARE(app.language(), languageBefore);
        return;
    }
    QVERIFY(seen);
    // Exactly one write under the expected key: a second one, or one under another key, would make
    // the lists differ.
    QCOMPARE(preferences.written, QStringList{ key });
    if (setter == u"theme"_s)
        QCOMPARE(preferences.integer(key), std::optional<qint64>(value.toInt()));
    else if (setter == u"language"_s)
        QCOMPARE(preferences.text(key), std::optional<QString>(value.toString()));
    else
        QCOMPARE(preferences.boolean(key), std::optional<bool>(value.toBool()));
}

// What decides is the theme being entered. Both rows that lead to Lightweight (2) change at once,
// while leaving it for Dark marble fades.
void TestOnlineApp::themeTransition_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("fades");

    QTest::newRow("Dark to White marble fades") << 0 << 1 << true;
    QTest::newRow("Lightweight to Dark marble fades") << 2 << 0 << true;
    QTest::newRow("Dark marble to Lightweight changes at once") << 0 << 2 << false;
    QTest::newRow("White marble to Lightweight changes at once") << 1 << 2 << false;
}

void TestOnlineApp::themeTransition()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, fades);

    TovraTestBackend::ClosedPort closed; // a backend that is down: nothing here needs one
    TovraTestClient client(closed.url(), offline());
    client.preferences.setInteger(TovraOnlineApp::themeKey, from);
    client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    TovraOnlineApp app(*client.backend, client.preferences);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    const QColor start = tovraColorScheme(from).primary;
    const QColor target = tovraColorScheme(to).primary;

    QElapsedTimer clock;
    // Started before the change, so the measured time covers the whole fade and the lower limit of
    // 180 ms cannot fail because the clock began late.
    clock.start();
    app._setTheme(to);
    // The backdrop is not part of the fade: it changes with the choice.
    QCOMPARE(app.backdrop()->theme(), to);
    QCOMPARE(app.transitionRunning(), fades);
    if (!fades) {
        QCOMPARE(app.palette().color(QPalette::Highlight), target);
        return;
    }
    // The fade has started but has not moved yet, so the palette still holds the old colour; the
    // target is expected once transitionRunning() turns false.
    QCOMPARE(app.palette().color(QPalette::Highlight), start);
    QVERIFY(waitUntil([&] { return !app.transitionRunning(); }, 2000));
    QVERIFY2(clock.elapsed() >= 180, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(app.palette().color(QPalette::Highlight), target);
    QCOMPARE(app.palette().color(QPalette::Window),
        tovraPalette(tovraColorScheme(to), to).color(QPalette::Window));
}

// Each theme's palette against what the themes are: a scheme grown from the seed colour of the
// theme's brightness (0xE89A68 dark, 0x96501E light), the lightweight page a solid 0xFAF8F4, and
// text readable on the page (WCAG contrast of at least 4.5:1).
void TestOnlineApp::themeColours_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<QColor>("seed");
    QTest::addColumn<bool>("dark");
    // An invalid colour means the theme does not fix its page, and the exact comparison is then
    // skipped.
    QTest::addColumn<QColor>("page"); // the window colour, when the theme fixes it

    QTest::newRow("Dark marble") << 0 << QColor(0xE8, 0x9A, 0x68) << true << QColor();
    QTest::newRow("White marble") << 1 << QColor(0x96, 0x50, 0x1E) << false << QColor();
    QTest::newRow("Lightweight") << 2 << QColor(0x96, 0x50, 0x1E) << false << QColor(0xFA, 0xF8, 0xF4);
}

void TestOnlineApp::themeColours()
{
    QFETCH(int, theme);
    QFETCH(QColor, seed);
    QFETCH(bool, dark);
    QFETCH(QColor, page);

    TovraTestBackend::ClosedPort closed; // a backend that is down: nothing here needs one
    TovraTestClient client(closed.url(), offline());
    client.preferences.setInteger(TovraOnlineApp::themeKey, theme);
    client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    TovraOnlineApp app(*client.backend, client.preferences);
    const QPalette palette = app.palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor primary = palette.color(QPalette::Highlight);
    if (page.isValid())
        QCOMPARE(window, page);
    // The primary colour keeps the seed's hue; the page is dark or light with the theme.
    const int hueApart = qAbs(primary.hslHue() - seed.hslHue());
    QVERIFY2(qMin(hueApart, 360 - hueApart) <= 8, qPrintable(primary.name()));
    QCOMPARE(window.lightnessF() < 0.5, dark);
    // In a dark theme the primary colour must be lighter than the page, in a light one it must not
    // be, so the result of the comparison has to equal "dark".
    QCOMPARE(primary.lightnessF() > window.lightnessF(), dark);

    // Relative luminance as WCAG defines it: each channel is made linear first, then weighted. The
    // weights add up to 1, so black gives 0 and white gives 1.
    const auto luminance = [](const QColor &colour) {
        const auto channel
            = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
            + 0.0722 * channel(colour.blueF());
    };
    // The lighter colour goes on top whichever argument it is, so the order does not matter. Black
    // against white gives 1.05 / 0.05 = 21, equal colours give 1.
    const auto contrast = [&](const QColor &a, const QColor &b) {
        const qreal x = luminance(a), y = luminance(b);
        return (qMax(x, y) + 0.05) / (qMin(x, y) + 0.05);
    };
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        const QColor text = palette.color(role);
        QVERIFY2(contrast(text, window) >= 4.5, qPrintable(text.name() + u" on "_s + window.name()));
    }
}

void TestOnlineApp::freshHomeShellPerUser()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    TovraTestClient client(TovraTestBackend::url());
    client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    TovraOnlineApp app(*client.backend, client.preferences);
    app.show();
    const auto home = [&] { return app.findChild<TovraCloudHome *>(u"tovra-cloud-home"_s); };
    const auto login = [&] { return app.findChild<TovraCloudLogin *>(u"tovra-cloud-login"_s); };
    QVERIFY(login());
    QVERIFY(!home());

    // Signs in on the backend directly, past the login screen, so the shell has to follow the
    // change of session by itself. The checks after it do not wait: the screen must have changed
    // by the time awaitTask returns.
    const auto signIn = [&](const QString &account) {
        return awaitTask(client.backend->signInWithPassword(
            TovraTestBackend::demoEmail(account), TovraTestBackend::demoPassword(account)));
    };
    const TovraSession owner = signIn(u"owner"_s);
    QVERIFY(home());
    QVERIFY(!login());
    QCOMPARE(home()->userId(), owner.userId());
    // Kept as a QPointer to compare identity now and to see the destruction later, when it turns
    // null.
    QPointer<TovraCloudHome> first = home();

    // The same user keeps the home shell through a token refresh and a preference change.
    awaitTask(client.backend->refreshSession());
    app._setTheme(2);
    app._setLanguage(u"en"_s);
    QCOMPARE(home(), first.data());

    // Another user: a new home shell, the old one goes.
    const TovraSession viewer = signIn(u"viewer"_s);
    // The demo accounts must be two different users, or keeping the old home shell would be
    // correct and the next checks would mean nothing.
    QVERIFY(viewer.userId() != owner.userId());
    QVERIFY(home());
    QVERIFY(home() != first.data());
    QCOMPARE(home()->userId(), viewer.userId());
    // The old shell must already be out of the tree here, though its destruction may take a little
    // longer and is awaited in the next line.
    QCOMPARE(app.findChildren<TovraCloudHome *>().size(), 1);
    QVERIFY(waitUntil([&] { return first.isNull(); }, 2000));

    // Signing out brings the login screen back, in the language chosen meanwhile.
    awaitTask(client.backend->signOut());
    QVERIFY(login());
    QVERIFY(!home());
    QCOMPARE(login()->layoutDirection(), Qt::LeftToRight);
}

void TestOnlineApp::messageBar()
{
    TovraTestBackend::ClosedPort closed; // a backend that is down: nothing here needs one
    TovraTestClient client(closed.url(), offline());
    client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    TovraOnlineApp app(*client.backend, client.preferences);
    app.resize(800, 600);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // A widget deep inside the login screen, so the message has to find its way up to the window:
    // the bar's parent is then checked to be the shell itself.
    QWidget *deep = app.findChild<QWidget *>(u"login-password"_s);
    QVERIFY(deep);

    tovraMessage(deep, u"تعذر الحفظ: الأولى"_s);
    tovraMessage(deep, u"تعذر الحفظ: الثانية"_s);
    const QList<QWidget *> bars = app.findChildren<QWidget *>(u"tovra-message-bar"_s);
    // The second message takes over the bar of the first; two bars would lie on top of each other.
    QCOMPARE(bars.size(), 1);
    QWidget *bar = bars.first();
    QCOMPARE(bar->parentWidget(), &app);
    QVERIFY(bar->isVisible());
    auto *text = bar->findChild<QLabel *>(u"tovra-message-text"_s);
    QCOMPARE(text->text(), u"تعذر الحفظ: الثانية"_s);
    // Geometry is relative to the shell, as the bar is its direct child. In a window 600 high the
    // bar must start below 300 and end above 600, so it sits whole in the lower half.
    QVERIFY(bar->geometry().bottom() < app.height());
    QVERIFY(bar->geometry().top() > app.height() / 2);

    // Shown in the language of the scope, and again when the language changes.
    app._setLanguage(u"en"_s);
    QCOMPARE(text->text(), u"Unable to save: الثانية"_s);

    // It goes by itself after a few seconds.
    QVERIFY(waitUntil([&] { return !bar->isVisible(); }, TovraMessageBar::shownMilliseconds + 2000));
}

// The photo decoded on another thread during start-up is the one a backdrop of that size would
// have decoded itself; a backdrop of another size decodes its own.
void TestOnlineApp::firstFramePreparedAhead()
{
    const QSize size(640, 400);
    TovraBackdrop::prepareFirstFrame(size);
    // Builds a new backdrop on each call, so no picture is carried over inside the widget. grab()
    // renders it without a window being shown.
    const auto painted = [](const QSize &shown) {
        TovraBackdrop backdrop;
        backdrop.setTheme(tovraDarkMarble);
        backdrop.resize(shown);
        return backdrop.grab().toImage();
    };
    // The order matters: the first painting is the one meant to use the prepared photo and the
    // second the one that decodes for itself. Comparing the two pictures then compares both ways
    // of getting the photo.
    const QImage prepared = painted(size);
    const QImage decoded = painted(size);
    QCOMPARE(prepared.size(), size);
    QVERIFY(prepared == decoded);
    QCOMPARE(painted(QSize(300, 200)).size(), QSize(300, 200));
}

QTEST_MAIN(TestOnlineApp)
#include "test_online_app.moc"
