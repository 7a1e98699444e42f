#include "directory/tovra_directory_sheet.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_theme.h"
#include "tovra_gui.h"
#include "tovra_test_backend.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

// Whether each theme can be read: WCAG 2.1 contrast ratios of the colours the add-customer
// sheet is painted with, on the real window signed in to the real backend. Backgrounds and
// frames are read from the painted pixels, since what a field, a button or a sheet shows comes
// from the style and from translucent palette colours over what lies behind them; text colours
// come from the palette (glyph pixels are blended with their background), laid over the painted
// background they are drawn on. Text needs 4.5:1 (WCAG 1.4.3); the edges that show where a
// field is, and the focus ring, 3:1 (WCAG 1.4.11). Disabled controls are exempt in WCAG; their
// text is still held to 3:1 so a disabled form stays legible.
class TestThemeContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sheetColours_data();
    void sheetColours();
    void loginFieldEdges_data();
    void loginFieldEdges();
    void textOnTheMarble_data();
    void textOnTheMarble();
};

namespace {

qreal luminance(const QColor &colour)
{
    const auto channel
        = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

qreal contrast(const QColor &a, const QColor &b)
{
    const qreal x = luminance(a), y = luminance(b);
    return (qMax(x, y) + 0.05) / (qMin(x, y) + 0.05);
}

// A colour as it shows over an opaque background.
QColor over(const QColor &top, const QColor &below)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
        float(top.greenF() * a + below.greenF() * (1 - a)), float(top.blueF() * a + below.blueF() * (1 - a)));
}

// The painted colour of the window at a point of `widget`.
QColor at(const QImage &shot, const QWidget *window, const QWidget *widget, QPoint point)
{
    return shot.pixelColor(widget->mapTo(window, point));
}

// Points of a field or button at half its height: its outer edge on the trailing side (where no
// text is), a point inside it near that edge, and a point of what lies outside it.
struct Edge
{
    QColor frame, inside, outside;
};

Edge edge(const QImage &shot, const QWidget *window, const QWidget *widget, int inset = 4)
{
    const bool rtl = widget->layoutDirection() == Qt::RightToLeft;
    const int y = widget->height() / 2;
    const int side = rtl ? 0 : widget->width() - 1;
    const int step = rtl ? 1 : -1;
    return { at(shot, window, widget, { side, y }), at(shot, window, widget, { side + step * inset, y }),
        at(shot, window, widget, { side - step * 3, y }) };
}

struct Pair
{
    QString what;
    QColor foreground, background;
    qreal minimum;
};

} // namespace

void TestThemeContrast::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    QApplication::setStyle(tovraStyle());
    QApplication::setFont(tovraUiFont());
}

void TestThemeContrast::sheetColours_data()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("Dark marble") << tovraDarkMarble;
    QTest::newRow("White marble") << tovraWhiteMarble;
    QTest::newRow("Lightweight") << tovraLightweight;
}

void TestThemeContrast::sheetColours()
{
    QFETCH(int, theme);
    TovraTestClient client(TovraTestBackend::url());
    client.preferences.setInteger(TovraOnlineApp::themeKey, theme);
    client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    client.signIn(u"owner"_s);
    TovraOnlineApp app(*client.backend, client.preferences);
    app.resize(1100, 760);
    app.show();
    app.activateWindow(); // the field with the keyboard shows its focus ring only in the active window
    QVERIFY(QTest::qWaitForWindowActive(&app));
    auto *home = app.findChild<TovraCloudHome *>();
    QVERIFY(home);
    QVERIFY(
        waitUntil([home] { return !home->follower().loading() && !home->follower().refreshing(); }, 20'000));
    TOVRA_CLICK(home, u"menu-customers"_s);

    // The search field lies on the page: over the marble photo, or the plain page colour.
    auto *search = TovraGui::shown<QLineEdit>(&app, u"customers-search"_s);
    QVERIFY(search);
    QVERIFY(waitUntil([search] { return !search->rect().isEmpty(); }, 5'000));
    search->clearFocus();
    const QImage page = app.grab().toImage();
    const Edge onPage = edge(page, &app, search);

    const QString opened = TovraGui::clickWhenReady(&app, u"page-add"_s);
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    auto *sheet = TovraGui::shown<TovraDirectorySheet>(&app, u"customer-dialog"_s);
    QVERIFY(sheet);
    auto *name = TovraGui::find<QLineEdit>(sheet, u"customer-name"_s);
    auto *phone = TovraGui::find<QLineEdit>(sheet, u"customer-phone"_s);
    auto *type = TovraGui::find<QComboBox>(sheet, u"customer-type"_s);
    auto *cancel = TovraGui::find<QPushButton>(sheet, u"customer-cancel"_s);
    auto *save = TovraGui::find<QPushButton>(sheet, u"customer-save"_s);
    QVERIFY(name && phone && type && cancel && save);
    name->setFocus();
    QVERIFY(waitUntil([name] { return name->hasFocus(); }, 5'000));
    const QImage shown = app.grab().toImage();
    sheet->setBusy(true); // every field and button of the sheet disabled
    QVERIFY(!phone->isEnabled() && !save->isEnabled());
    const QImage busy = app.grab().toImage();

    const QPalette palette = app.palette();
    const auto colour = [&palette](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
        return palette.color(group, role);
    };
    const Edge field = edge(shown, &app, phone), focused = edge(shown, &app, name);
    const Edge choice = edge(shown, &app, type), button = edge(shown, &app, cancel);
    const Edge filled = edge(shown, &app, save, 6);
    const Edge disabledField = edge(busy, &app, phone), disabledButton = edge(busy, &app, cancel);
    const Edge disabledFilled = edge(busy, &app, save, 6);
    const QColor sheetColour = field.outside;
    const QColor base = field.inside;
    const QList<Pair> pairs{
        { u"text on the sheet"_s, colour(QPalette::WindowText), sheetColour, 4.5 },
        { u"error text on the sheet"_s, colour(QPalette::BrightText), sheetColour, 4.5 },
        { u"text in a field"_s, colour(QPalette::Text), base, 4.5 },
        { u"placeholder in a field"_s, colour(QPalette::PlaceholderText), base, 4.5 },
        { u"button text on a button"_s, colour(QPalette::ButtonText), button.inside, 4.5 },
        { u"drop-down text on a drop-down"_s, colour(QPalette::ButtonText), choice.inside, 4.5 },
        { u"highlighted text on the highlight"_s, colour(QPalette::HighlightedText),
            colour(QPalette::Highlight), 4.5 },
        { u"text on the primary button"_s, colour(QPalette::HighlightedText), filled.inside, 4.5 },
        { u"disabled text on the sheet"_s, colour(QPalette::WindowText, QPalette::Disabled), sheetColour, 3 },
        { u"disabled text in a field"_s, colour(QPalette::Text, QPalette::Disabled), disabledField.inside,
            3 },
        { u"disabled button text"_s, colour(QPalette::ButtonText, QPalette::Disabled), disabledButton.inside,
            3 },
        { u"disabled primary button text"_s, colour(QPalette::Window, QPalette::Disabled),
            disabledFilled.inside, 3 },
        { u"field edge on the sheet"_s, field.frame, sheetColour, 3 },
        { u"field edge on its field"_s, field.frame, base, 3 },
        { u"drop-down edge on the sheet"_s, choice.frame, choice.outside, 3 },
        { u"drop-down edge on its drop-down"_s, choice.frame, choice.inside, 3 },
        { u"focus ring on the sheet"_s, focused.frame, focused.outside, 3 },
        { u"search field edge on the page"_s, onPage.frame, onPage.outside, 3 },
        { u"search field edge on its field"_s, onPage.frame, onPage.inside, 3 },
    };
    QStringList figures, failures;
    for (const Pair &pair : pairs) {
        // Text colours may be translucent (disabled text); they show over what they are drawn on.
        const qreal ratio = contrast(over(pair.foreground, pair.background), pair.background);
        const QString line
            = u"%1 %2 on %3: %4:1"_s.arg(pair.what, over(pair.foreground, pair.background).name(),
                pair.background.name(), QString::number(ratio, 'f', 2));
        figures.append(line);
        if (ratio < pair.minimum)
            failures.append(line + u" (needs %1:1)"_s.arg(pair.minimum));
    }
    qInfo().noquote() << figures.join(u"\n"_s);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
    sheet->setBusy(false);
}

void TestThemeContrast::loginFieldEdges_data()
{
    sheetColours_data();
}

// The login screen's fields over the photo, the password field drawn through a style of its own.
void TestThemeContrast::loginFieldEdges()
{
    QFETCH(int, theme);
    TovraTestClient client(TovraTestBackend::url());
    client.preferences.setInteger(TovraOnlineApp::themeKey, theme);
    client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    TovraOnlineApp app(*client.backend, client.preferences);
    app.resize(1100, 760);
    app.show();
    auto *email = TovraGui::shown<QLineEdit>(&app, u"login-email"_s);
    auto *password = TovraGui::shown<QLineEdit>(&app, u"login-password"_s);
    QVERIFY(email && password);
    QVERIFY(waitUntil([password] { return !password->rect().isEmpty(); }, 5'000));
    const QImage shot = app.grab().toImage();
    QStringList failures;
    for (QLineEdit *field : { email, password }) {
        const Edge shown = edge(shot, &app, field);
        for (const QColor &behind : { shown.outside, shown.inside }) {
            const qreal ratio = contrast(shown.frame, behind);
            if (ratio < 3)
                failures.append(u"%1 edge %2 on %3: %4:1"_s.arg(
                    field->objectName(), shown.frame.name(), behind.name(), QString::number(ratio, 'f', 2)));
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
}

void TestThemeContrast::textOnTheMarble_data()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("Dark marble") << tovraDarkMarble;
    QTest::newRow("White marble") << tovraWhiteMarble;
}

// Titles, notes and counts stand on the photo itself, where its veins cross them: the text
// colours must keep 4.5:1 against every pixel of the photo as a window of 1280 × 800 shows it.
void TestThemeContrast::textOnTheMarble()
{
    QFETCH(int, theme);
    QImage photo = TovraBackdrop::coverPhoto(QSize(1280, 800));
    QVERIFY(!photo.isNull());
    TovraBackdrop::treat(photo, theme);
    const QPalette palette = tovraPalette(tovraColorScheme(theme), theme);
    QStringList failures;
    for (const auto &[what, role] : { std::pair{ "text", QPalette::WindowText },
             std::pair{ "a note or count", QPalette::PlaceholderText } }) {
        const QColor text = palette.color(QPalette::Active, role);
        qreal worst = 100;
        QColor worstPixel;
        qsizetype below = 0;
        for (int y = 0; y < photo.height(); ++y) {
            for (int x = 0; x < photo.width(); ++x) {
                const QColor pixel = photo.pixelColor(x, y);
                const qreal ratio = contrast(over(text, pixel), pixel);
                below += ratio < 4.5 ? 1 : 0;
                if (ratio < worst) {
                    worst = ratio;
                    worstPixel = pixel;
                }
            }
        }
        const QString line = u"%1 %2 on the photo: worst %3:1 on %4, %5 % of pixels under 4.5:1"_s.arg(
            QString::fromLatin1(what), text.name(), QString::number(worst, 'f', 2), worstPixel.name(),
            QString::number(100.0 * double(below) / double(photo.width() * photo.height()), 'f', 2));
        qInfo().noquote() << line;
        if (worst < 4.5)
            failures.append(line);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
}

QTEST_MAIN(TestThemeContrast)
#include "test_theme_contrast.moc"
