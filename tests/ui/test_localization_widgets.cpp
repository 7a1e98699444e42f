/*
 * Checks how source texts written in Arabic, layout direction and field decorations follow the
 * language of the closest scope above a widget, with Arabic as the fallback. A scope sits on a
 * widget; texts, readers and decorators below it look upwards for it and refresh when its language
 * changes, while dialogs also need their direction set because Qt does not hand it down to
 * windows. The tests share no state: each builds its own widgets, often through a small fixture,
 * switches the language and compares what is shown.
 */
#include "tovra_localization_widgets.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A window with a scope at its root and a nested panel, the way the shell lays out screens.
struct Window
{
    // Must stay the first member: the two below are created from it in declaration order. It owns
    // them as Qt children, so destroying it deletes both and they are held as raw pointers.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    TovraLocaleScope *scope = new TovraLocaleScope(root.get(), u"ar"_s);
    // Two levels below the root, with a plain widget between, so that finding the scope takes a
    // climb through ancestors and not just a look at the parent.
    QWidget *panel = new QWidget(new QWidget(root.get()));
};

} // namespace

class TestLocalizationWidgets : public QObject
{
    Q_OBJECT

private slots:
    void textInBothLanguages_data();
    void textInBothLanguages();
    void noScopeMeansArabic();
    void emptyCodeMeansArabic();
    void switchingFlipsDirection();
    void dialogsWithoutTextsTakeTheDirection();
    void readersRefreshOnlyOnChange();
    void nearestScopeWins();
    void textPlacedLaterFindsItsScope();
    void scopeGoingAwayFallsBackToArabic();
    void textIsNeverMarkup();
    void decorationWithOnlyALabel();
    void decorationTranslatesEveryText();
    void fieldDecoratorFollowsTheLanguage();
    void languagePicker();
    void languagePickerUserPick();
};

// Qt Test pairs this with the test of the same name by the _data suffix and runs that test once
// per row.
void TestLocalizationWidgets::textInBothLanguages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("english");

    QTest::newRow("whole text") << u"تسجيل الدخول"_s << u"Sign in"_s;
    // A match of the whole text wins. Replacing only the opening words, as the pay line row below
    // does, would leave the ending in Arabic.
    QTest::newRow("whole entry over fragment")
        << u"الأجر المسجل: غير محدد"_s << u"Recorded pay rate: not set"_s;
    // Whole texts match exactly: one extra space misses the entry for "Sign in", and the text
    // comes back unchanged.
    QTest::newRow("one more trailing space") << u"تسجيل الدخول "_s << u"تسجيل الدخول "_s;
    // Put together from fragments: the opening words and the ending are translated separately, and
    // the amount between them is carried over as it is.
    QTest::newRow("pay line") << u"الأجر المسجل: 150.00 للوردية"_s
                              << u"Recorded pay rate: 150.00 per shift"_s;
    // The ending is optional. Without it the opening is still translated, and the trailing space
    // survives.
    QTest::newRow("pay line without suffix") << u"الأجر المسجل: 150.00 "_s << u"Recorded pay rate: 150.00 "_s;
    QTest::newRow("order number") << u"طلب #17"_s << u"Order #17"_s;
    // Fragments are replaced without regard to word boundaries: the letters after the article,
    // with the space behind them, become "Attendance: ", while the article and the last word stay
    // Arabic.
    QTest::newRow("fragment inside a word") << u"الحضور الآن"_s << u"الAttendance: الآن"_s;
    // The address sits between two translated fragments and has to come through untouched.
    QTest::newRow("invitation")
        << u"أُرسلت الدعوة إلى a@b.co. سيحدد المستخدم كلمة مروره وبياناته من رابط البريد."_s
        << u"Invitation sent to a@b.co. The recipient will set a password and complete their profile."_s;
    // Only the last word is known here, so the result is mixed: the unknown opening stays Arabic.
    QTest::newRow("contractor ending only") << u"نظام خاص للمقاول"_s << u"نظام خاص contractor"_s;
    QTest::newRow("english word stays") << u"Windows"_s << u"Windows"_s;
    // The source text comes from the role function itself, so this row ties its labels to the
    // translations: a label reworded without its entry fails here.
    QTest::newRow("role label") << tovraRoleLabel(u"owner"_s) << u"Owner"_s;
    QTest::newRow("no role") << tovraRoleLabel(std::nullopt) << u"No access"_s;
}

// Goes from Arabic to English and back. The return trip works only because the label keeps its
// source text apart from the shown one; translating the shown text in place would lose the Arabic.
void TestLocalizationWidgets::textInBothLanguages()
{
    QFETCH(QString, text);
    QFETCH(QString, english);

    Window window;
    auto *label = new TovraText(text, window.panel);
    QCOMPARE(label->text(), text);
    // The free function is given the panel only to find the language; it must agree with what the
    // label shows.
    QCOMPARE(tovraTranslate(window.panel, text), text);

    window.scope->setLanguage(u"en"_s);
    QCOMPARE(label->text(), english);
    QCOMPARE(tovraTranslate(window.panel, text), english);
    QCOMPARE(label->sourceText(), text);

    window.scope->setLanguage(u"ar"_s);
    QCOMPARE(label->text(), text);
}

void TestLocalizationWidgets::noScopeMeansArabic()
{
    QWidget alone;
    // Declared after its parent, so it is destroyed first and detaches itself. In the opposite
    // order the parent would try to delete an object on the stack.
    TovraText text(u"تسجيل الدخول"_s, &alone);
    QCOMPARE(TovraLocaleScope::languageOf(&alone), u"ar"_s);
    QCOMPARE(TovraLocaleScope::languageOf(nullptr), u"ar"_s);
    QCOMPARE(text.text(), u"تسجيل الدخول"_s);
    QCOMPARE(tovraDirection(&text), Qt::RightToLeft);
}

void TestLocalizationWidgets::emptyCodeMeansArabic()
{
    QWidget root;
    // No language is passed. The scope still sets the direction of the widget it sits on, as the
    // last check shows.
    new TovraLocaleScope(&root);
    TovraText text(u"حفظ"_s, &root);
    QCOMPARE(TovraLocaleScope::languageOf(&text), u"ar"_s);
    QCOMPARE(text.text(), u"حفظ"_s);
    QCOMPARE(root.layoutDirection(), Qt::RightToLeft);
}

void TestLocalizationWidgets::switchingFlipsDirection()
{
    Window window;
    // Made before the switch, so this dialog has to be reached by the language change itself, not
    // by being shown.
    auto *dialog = new QDialog(window.panel);
    auto *inDialog = new TovraText(u"حفظ"_s, dialog);
    QCOMPARE(window.root->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window.panel->layoutDirection(), Qt::RightToLeft);

    window.scope->setLanguage(u"en"_s);
    QCOMPARE(window.root->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(window.panel->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(tovraDirection(window.panel), Qt::LeftToRight);
    // A dialog is a window of its own; Qt does not pass the direction down to it.
    QCOMPARE(dialog->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(inDialog->text(), u"Save"_s);

    window.scope->setLanguage(u"ar"_s);
    QCOMPARE(window.panel->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);

    // A dialog made later starts out left to right, like every new window; it takes the
    // scope's direction when it is shown.
    auto *later = new QDialog(window.panel);
    new TovraText(u"إلغاء"_s, later);
    later->show();
    QCOMPARE(later->layoutDirection(), Qt::RightToLeft);
    window.scope->setLanguage(u"en"_s);
    QCOMPARE(later->layoutDirection(), Qt::LeftToRight);
}

void TestLocalizationWidgets::dialogsWithoutTextsTakeTheDirection()
{
    Window window;
    // Switching away and back means the scope's last change is over before the first dialog
    // exists, so that dialog can get its direction only on being shown.
    window.scope->setLanguage(u"en"_s);
    window.scope->setLanguage(u"ar"_s);

    // Made after the last switch and holding no translated text: nothing else sets it.
    auto *bare = new QDialog(window.panel);
    new QLineEdit(bare);
    bare->show();
    QCOMPARE(bare->layoutDirection(), Qt::RightToLeft);

    // Made outside the tree and placed under the scope before it is shown.
    auto *placed = new QDialog;
    // The flag keeps it a window: setParent without flags resets them and would turn the dialog
    // into an ordinary child, which inherits its direction anyway.
    placed->setParent(window.panel, Qt::Dialog);
    placed->show();
    QCOMPARE(placed->layoutDirection(), Qt::RightToLeft);

    // A dialog under an inner scope takes the inner scope's direction, not the outer one's.
    window.scope->setLanguage(u"en"_s);
    auto *inner = new QWidget(window.panel);
    new TovraLocaleScope(inner, u"ar"_s);
    auto *innerDialog = new QDialog(new QWidget(inner));
    innerDialog->show();
    QCOMPARE(innerDialog->layoutDirection(), Qt::RightToLeft);

    // A dialog without any scope above it keeps the application's direction.
    QWidget alone;
    auto *outside = new QDialog(&alone);
    outside->show();
    // Compared with the application's direction, not a fixed one, so the check holds whatever the
    // default is.
    QCOMPARE(outside->layoutDirection(), QGuiApplication::layoutDirection());
}

// A refresh means the language really changed. Setting the current language again emits no signal
// and calls no reader, and neither does showing the window.
void TestLocalizationWidgets::readersRefreshOnlyOnChange()
{
    Window window;
    QSignalSpy changes(window.scope, &TovraLocaleScope::languageChanged);
    int refreshes = 0;
    new TovraLocaleReader(window.panel, [&refreshes] { ++refreshes; });

    window.scope->setLanguage(u"ar"_s);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(refreshes, 0);

    window.root->show();
    QCOMPARE(refreshes, 0);

    window.scope->setLanguage(u"en"_s);
    QCOMPARE(changes.count(), 1);
    // First index is the emission, second the argument: the signal carries the new language code.
    QCOMPARE(changes.at(0).at(0).toString(), u"en"_s);
    QCOMPARE(refreshes, 1);

    window.scope->setLanguage(u"en"_s);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(refreshes, 1);

    window.scope->setLanguage(u"ar"_s);
    QCOMPARE(refreshes, 2);
}

void TestLocalizationWidgets::nearestScopeWins()
{
    Window window;
    auto *inner = new QWidget(window.panel);
    auto *innerScope = new TovraLocaleScope(inner, u"en"_s);
    auto *innerText = new TovraText(u"حفظ"_s, new QWidget(inner));
    auto *outerText = new TovraText(u"حفظ"_s, window.panel);
    int innerRefreshes = 0;
    // Hangs on a text that is itself two levels under the inner scope, so the count shows which
    // scope's changes arrive there.
    new TovraLocaleReader(innerText, [&innerRefreshes] { ++innerRefreshes; });

    QCOMPARE(TovraLocaleScope::nearest(innerText), innerScope);
    QCOMPARE(innerText->text(), u"Save"_s);
    QCOMPARE(outerText->text(), u"حفظ"_s);

    // The outer scope's change does not reach readers under the inner scope.
    window.scope->setLanguage(u"en"_s);
    QCOMPARE(outerText->text(), u"Save"_s);
    QCOMPARE(innerRefreshes, 0);

    // The two scopes now hold opposite languages, Arabic inside and English outside, so a change
    // leaking either way would show in the directions below.
    innerScope->setLanguage(u"ar"_s);
    QCOMPARE(innerText->text(), u"حفظ"_s);
    QCOMPARE(inner->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window.panel->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(innerRefreshes, 1);
}

void TestLocalizationWidgets::textPlacedLaterFindsItsScope()
{
    Window window;
    window.scope->setLanguage(u"en"_s);

    // Without a parent there is no scope to find, so it starts in Arabic although the window is
    // already English.
    auto *text = new TovraText(u"إلغاء"_s);
    QCOMPARE(text->text(), u"إلغاء"_s);
    // Placing the text itself translates it at once, with no show needed.
    text->setParent(window.panel);
    QCOMPARE(text->text(), u"Cancel"_s);

    // A subtree built apart and attached as a whole is resolved when it is shown.
    auto *subtree = new QWidget;
    // Its own parent never changes; only an ancestor moves. That is why this text is checked after
    // the show and not right after the attachment.
    auto *deep = new TovraText(u"حفظ"_s, subtree);
    subtree->setParent(window.panel);
    window.root->show();
    QCOMPARE(deep->text(), u"Save"_s);

    // A new source text is translated immediately into the language in force.
    text->setSourceText(u"إغلاق"_s);
    QCOMPARE(text->text(), u"Close"_s);
}

void TestLocalizationWidgets::scopeGoingAwayFallsBackToArabic()
{
    Window window;
    window.scope->setLanguage(u"en"_s);
    auto *text = new TovraText(u"حفظ"_s, window.panel);
    QCOMPARE(text->text(), u"Save"_s);

    // Deleting a child removes it from the root's list, so the root will not delete it again. The
    // fixture's pointer dangles from here on and must not be used.
    delete window.scope;
    // The lookup sees the loss at once, while the label's shown text catches up later; hence the
    // plain comparison here and the waiting one below.
    QCOMPARE(TovraLocaleScope::languageOf(text), u"ar"_s);
    // Told on the next turn of the event loop, never while the scope's window comes down.
    QTRY_COMPARE(text->text(), u"حفظ"_s);
}

// QLabel by default guesses whether text is rich. Names and other data may contain tags, so the
// format is fixed to plain and the tags appear as typed.
void TestLocalizationWidgets::textIsNeverMarkup()
{
    TovraText text(u"<b>أحمد</b>"_s);
    QCOMPARE(text.textFormat(), Qt::PlainText);
    QCOMPARE(text.text(), u"<b>أحمد</b>"_s);
}

// Absent parts must stay absent rather than become empty strings, since the decorator decides from
// them which lines to show.
void TestLocalizationWidgets::decorationWithOnlyALabel()
{
    Window window;
    window.scope->setLanguage(u"en"_s);
    const TovraDecoration shown
        = tovraDecoration(window.panel, TovraDecoration{ u"كلمة المرور"_s, {}, {}, {} });
    QCOMPARE(shown.label, std::optional<QString>(u"Password"_s));
    QVERIFY(!shown.hint.has_value());
    QVERIFY(!shown.help.has_value());
    QVERIFY(!shown.error.has_value());
}

void TestLocalizationWidgets::decorationTranslatesEveryText()
{
    Window window;
    // Values go by position: label, hint, help, error. In Arabic the whole decoration comes back
    // equal to its source.
    const TovraDecoration source{ u"الأمتار المنفذة"_s, u"راجع عدد الورديات المسجل"_s,
        u"يدعم الأرقام العربية والإنجليزية."_s, u"أدخل عدد أمتار صحيحًا غير سالب. الأرقام العربية مدعومة."_s };
    QCOMPARE(tovraDecoration(window.panel, source), source);

    window.scope->setLanguage(u"en"_s);
    const TovraDecoration english{ u"Completed metres"_s, u"Check the recorded shift units"_s,
        u"Arabic and English digits are supported."_s,
        u"Enter a non-negative number of metres. Arabic digits are supported."_s };
    QCOMPARE(tovraDecoration(window.panel, source), english);
}

void TestLocalizationWidgets::fieldDecoratorFollowsTheLanguage()
{
    Window window;
    auto *layout = new QVBoxLayout(window.panel);
    auto *label = new QLabel;
    auto *field = new QLineEdit;
    auto *help = new QLabel;
    auto *error = new QLabel;
    // Adding to the layout reparents each widget to the panel, which puts them under the scope and
    // hands their ownership to the tree.
    for (QWidget *widget : std::initializer_list<QWidget *>{ label, field, help, error })
        layout->addWidget(widget);
    auto *decorator = new TovraFieldDecorator(field, label, help, error);
    // The hint becomes the field's placeholder. The error is left unset, so its line starts hidden
    // and the help line shows.
    decorator->setDecoration({ u"البريد الإلكتروني"_s, u"اكتب كلمة المرور الحالية."_s, u"اللغة"_s, {} });
    // isVisible is true only when all ancestors are shown too, so the visibility checks need the
    // window up.
    window.root->show();

    QCOMPARE(label->text(), u"البريد الإلكتروني"_s);
    QCOMPARE(field->placeholderText(), u"اكتب كلمة المرور الحالية."_s);
    QVERIFY(help->isVisible());
    QVERIFY(!error->isVisible());

    window.scope->setLanguage(u"en"_s);
    QCOMPARE(label->text(), u"Email address"_s);
    QCOMPARE(field->placeholderText(), u"Enter your current password."_s);
    QCOMPARE(help->text(), u"Language"_s);
    // The accessible name follows the translated label, so screen readers hear the same language
    // as is displayed.
    QCOMPARE(field->accessibleName(), u"Email address"_s);

    // The error takes the help line's place while it is set, translated like the rest.
    decorator->setError(u"كلمتا المرور الجديدتان غير متطابقتين."_s);
    QVERIFY(!help->isVisible());
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), u"The new passwords do not match."_s);

    window.scope->setLanguage(u"ar"_s);
    QCOMPARE(error->text(), u"كلمتا المرور الجديدتان غير متطابقتين."_s);

    // Clearing the error brings back the help line, which was only hidden, not discarded.
    decorator->setError(std::nullopt);
    QVERIFY(help->isVisible());
    QVERIFY(!error->isVisible());
}

void TestLocalizationWidgets::languagePicker()
{
    Window window;
    window.scope->setLanguage(u"en"_s);
    // The empty second argument means no callback; the picker must work without one.
    auto *picker = new TovraLanguagePicker(u"en"_s, {}, window.panel);
    auto *selector = picker->findChild<QComboBox *>(u"tovra-language"_s);
    QVERIFY(selector);
    QCOMPARE(selector->count(), 2);
    // Language names are shown as they are, in English mode too.
    QCOMPARE(selector->itemText(0), u"العربية"_s);
    QCOMPARE(selector->itemData(0).toString(), u"ar"_s);
    QCOMPARE(selector->itemText(1), u"English"_s);
    QCOMPARE(selector->itemData(1).toString(), u"en"_s);
    QCOMPARE(picker->language(), u"en"_s);

    picker->setLanguage(u"ar"_s);
    QCOMPARE(selector->currentIndex(), 0);
    // An unknown code clears the selection instead of keeping the previous one, and the picker
    // then reports an empty language.
    picker->setLanguage(u"fr"_s);
    QCOMPARE(selector->currentIndex(), -1);
    QCOMPARE(picker->language(), QString());
}

void TestLocalizationWidgets::languagePickerUserPick()
{
    Window window;
    QStringList calls;
    auto *picker = new TovraLanguagePicker(
        u"ar"_s, [&calls](const QString &language) { calls.append(language); }, window.panel);
    // Attached before the calls from code, so the final count of one also proves that those calls
    // emitted nothing.
    QSignalSpy changed(picker, &TovraLanguagePicker::changed);
    // The shell's setter: the picker's choice becomes the scope's language.
    connect(picker, &TovraLanguagePicker::changed, window.scope, &TovraLocaleScope::setLanguage);
    window.root->show();

    // Setting the shown language from code calls nobody.
    picker->setLanguage(u"en"_s);
    // Ends on Arabic, the first entry, so a single Down key later moves from index 0 to 1,
    // English.
    picker->setLanguage(u"ar"_s);
    QVERIFY(calls.isEmpty());

    auto *selector = picker->findChild<QComboBox *>(u"tovra-language"_s);
    selector->setFocus();
    // A real key press takes the user's path: callback, signal and, through the connection, the
    // scope each get the choice once.
    QTest::keyClick(selector, Qt::Key_Down);
    QCOMPARE(calls, QStringList{ u"en"_s });
    QCOMPARE(changed.count(), 1);
    QCOMPARE(window.scope->language(), u"en"_s);
    QCOMPARE(window.root->layoutDirection(), Qt::LeftToRight);
}

// Provides main with the application object that widgets require. The moc include after it is
// needed because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestLocalizationWidgets)
#include "test_localization_widgets.moc"
