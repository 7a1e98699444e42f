/*
 * Drives the settings page through its real widgets against a running local backend and checks
 * labels, messages, logged requests and database rows. One private gateway, started before the
 * first test, serves them all, and its request log keeps growing, so a test that counts requests
 * clears the log just before the action it measures. The helpers lead from an opened home to the
 * settings page, then to the account list, then to one account's access editor, and each returns
 * null when its step fails, for the test to verify. Tests that change access rights first create
 * an account of their own, which leaves the demo accounts as they were.
 */
#include "settings/tovra_accounts_page.h"
#include "settings/tovra_settings_page.h"
#include "settings/tovra_user_management.h"
#include "tovra_errors.h"
#include "tovra_fault_proxy.h"
#include "tovra_fault_server.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_sheet.h"
#include "widgets/tovra_switch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

// The settings page: its tabs per role, the device preferences, invitations and the owner's
// account administration against the local backend's server functions.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the others and skips them if it fails. A slot whose name ends
    // in _data fills the rows for the test of the same name, which then runs once per row.
    void initTestCase();
    void tabsPerRole_data();
    void tabsPerRole();
    void preferencesCallTheShell();
    void languageSwitchKeepsTheTab();
    void invitation_data();
    void invitation();
    void invitationOnlyForTheOwner();
    void invitationOfAPersonWithoutALogin();
    void pendingInvitationIsResent();
    void userListPagingAndProtectedAccounts();
    void userListSearched();
    void accessEditorChecksScopeAndSaves();
    void accessEditorKeepsChoicesOnRefusal();

private:
    // Null until initTestCase() creates it. The tests take its url() to open a home and its
    // request log to see what was sent.
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

namespace {

// Records what the page asks of the shell. The callbacks made by recording() hold a reference to
// it, so it must outlive the home that was given them.
struct Calls
{
    // Lists rather than the last value, so that a comparison also catches a call that came twice
    // or in the wrong order.
    QList<int> themes;
    QStringList languages;
    QList<bool> sounds;
    int plays = 0;
    // Read at each play, so a test can turn it on between two clicks without handing over new
    // inputs.
    bool soundFails = false;
};

// Only the callbacks are set here; theme, language and sound keep the defaults of TovraHomeInputs
// until a test changes them.
TovraHomeInputs recording(Calls &calls)
{
    TovraHomeInputs inputs;
    inputs.onTheme = [&calls](int theme) { calls.themes.append(theme); };
    inputs.onLanguage = [&calls](const QString &code) { calls.languages.append(code); };
    inputs.onSound = [&calls](bool on) { calls.sounds.append(on); };
    // A coroutine because of the co_return below, so the exception is kept in the task and reaches
    // whoever awaits it, not the direct caller. QCoro tasks start at once, so the play is already
    // counted when the call returns.
    inputs.onPlaySound = [&calls]() -> QCoro::Task<> {
        ++calls.plays;
        if (calls.soundFails)
            throw TovraError(u"لا يوجد جهاز لإخراج الصوت"_s);
        co_return;
    };
    return inputs;
}

// Null if the page could not be opened or is of another type, so callers verify the result before
// using it.
TovraSettingsPage *openSettings(TovraGui::Home &shown)
{
    // An empty string from openPage() is taken as success, any other text as a failure.
    if (!TovraGui::openPage(shown, TovraPageId::Settings).isEmpty())
        return nullptr;
    return qobject_cast<TovraSettingsPage *>(shown.home->page(TovraView::Settings));
}

// Texts in index order, so comparing the list checks the number of tabs, their order and their
// wording together.
QStringList tabLabels(const QTabWidget *tabs)
{
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels.append(tabs->tabText(i));
    return labels;
}

// Null without a settings page or without the account list in it. The wait lets the first page of
// accounts arrive, since callers read users() straight away.
TovraUserManagement *openUsers(TovraGui::Home &shown)
{
    TovraSettingsPage *settings = openSettings(shown);
    if (!settings)
        return nullptr;
    // The third tab is user management, which tabsPerRole() finds for the owner alone. For another
    // account the index is out of range and Qt ignores it.
    settings->tabs()->setCurrentIndex(2);
    auto *users = settings->findChild<TovraUserManagement *>();
    if (users)
        waitUntil([users] { return !users->loading(); }, 10'000);
    return users;
}

// Pages forward until the account is listed; its record.
std::optional<TovraAccountRecord> findUser(TovraUserManagement *users, const QString &email)
{
    // Starts at the page now shown and never goes back. The bound ends the search after 50 pages
    // even if the next button stays enabled; an account on the third page takes two clicks.
    for (int guard = 0; guard < 50; ++guard) {
        // The record is returned as a copy, so it stays valid when the list reloads. The list is
        // also left on the page that holds the account, which lets a caller look up its row
        // widget.
        for (const TovraAccountRecord &user : users->users()) {
            if (user.email == email)
                return user;
        }
        // A disabled next button marks the last page: the account is not listed.
        auto *next = TovraGui::find<QPushButton>(users, u"users-next"_s);
        if (!next->isEnabled())
            return std::nullopt;
        next->click();
        // Without this wait the next round could read the page just left and click past the new
        // one.
        waitUntil([users] { return !users->loading(); }, 10'000);
    }
    return std::nullopt;
}

// An account of the test's own with an active link to a new person, so its access can change.
TovraTestAccounts::Account linkedAccount(const QString &prefix)
{
    const auto account = TovraTestAccounts::createAccount(prefix, u"Slate-and-quartz-9"_s, { u"viewer"_s });
    // Eight characters of a random hash keep the person's code from colliding with those of
    // earlier runs. The insert returns the new id, which the link below needs, so the person has
    // to come first.
    const QString person = TovraTestAccounts::queryRow(
        u"insert into public.tovra_people (person_code, full_name, short_name, wage_type, created_by) "
        u"values ('UI-' || substr(md5(random()::text), 1, 8), 'حساب اختبار', 'اختبار', 'monthly', cast(? as "
        u"uuid)) "
        u"returning id::text"_s,
        { account.id })
                               .value(0)
                               .toString();
    TovraTestAccounts::exec(
        u"insert into public.tovra_user_links (user_id, person_id, is_active) values (cast(? as uuid), cast(? as uuid), true)"_s,
        { account.id, person });
    return account;
}

// Null if no sheet of that name turns up within five seconds.
TovraSheet *shownSheet(QWidget *window, const QString &name)
{
    TovraSheet *sheet = nullptr;
    // The lookup is repeated at each poll because the sheet may not exist yet when waiting starts;
    // the variable keeps the latest result.
    waitUntil([&] { return (sheet = TovraGui::find<TovraSheet>(window, name)) && sheet->isVisible(); }, 5000);
    return sheet;
}

// The owner's access editor for one account, opened from the account list.
TovraSheet *openAccessEditor(TovraGui::Home &shown, const QString &email)
{
    TovraUserManagement *users = openUsers(shown);
    // A missing list and an account that is not found both end as an empty optional, so one check
    // covers them.
    const std::optional<TovraAccountRecord> user = users ? findUser(users, email) : std::nullopt;
    if (!user)
        return nullptr;
    // Calls the editor's entry directly instead of going through the row's menu, whose entries are
    // checked in userListPagingAndProtectedAccounts().
    users->_editAccess(*user);
    return shownSheet(&shown.window, u"access-sheet"_s);
}

} // namespace

void TestSettings::initTestCase()
{
    // Checked first because a failed QVERIFY2 leaves the function, so no gateway is created
    // without a backend behind it.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

void TestSettings::tabsPerRole_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("tabs");
    // The tabs common to all the roles. The owner's row appends three more, which also fixes that
    // these two come first.
    const QStringList two{ u"إعداداتي"_s, u"حسابي"_s };
    QTest::newRow("owner: five") << u"owner"_s
                                 << two
            + QStringList{ u"إدارة المستخدمين"_s, u"الهيكل والصلاحيات"_s, u"سجل الصلاحيات"_s };
    QTest::newRow("accounts manager: two") << u"accounts"_s << two;
    QTest::newRow("worker: two") << u"worker"_s << two;
    QTest::newRow("no role: two") << u"norole"_s << two;
}

void TestSettings::tabsPerRole()
{
    QFETCH(QString, account);
    QFETCH(QStringList, tabs);
    auto shown = TovraGui::openHome(_gateway->url(), account);
    TovraSettingsPage *settings = openSettings(*shown);
    QVERIFY(settings);
    // Both a missing tab and one that the role should not see fail here.
    QCOMPARE(tabLabels(settings->tabs()), tabs);
    QCOMPARE(settings->tabs()->currentIndex(), 0);
}

// Checks both directions: a click reaches the shell's callbacks, and values given through
// setInputs() reach the controls.
void TestSettings::preferencesCallTheShell()
{
    // Declared before the home: locals are destroyed in reverse order, so the callbacks never
    // refer to a record that is gone. The language test keeps the same order.
    Calls calls;
    auto shown = TovraGui::openHome(_gateway->url(), u"viewer"_s, 1100, 760, u"ar"_s, recording(calls));
    TovraSettingsPage *settings = openSettings(*shown);
    QVERIFY(settings);
    TOVRA_CLICK(settings, u"theme-option-2"_s);
    QCOMPARE(calls.themes, QList<int>{ 2 });
    auto *sound = TovraGui::find<TovraSwitch>(settings, u"startup-sound"_s);
    // The inputs left the sound at its default, which is on, so the single click below must report
    // false.
    QVERIFY(sound->isChecked());
    TOVRA_CLICK(settings, u"startup-sound"_s);
    QCOMPARE(calls.sounds, QList<bool>{ false });

    // The test plays whatever the switch says, and a failure is told.
    TOVRA_CLICK(settings, u"test-sound"_s);
    QCOMPARE(calls.plays, 1);
    // Nothing is said after a play that worked, so the message awaited below can only come from
    // the failure.
    QCOMPARE(TovraGui::message(&shown->window), QString());
    calls.soundFails = true;
    TOVRA_CLICK(settings, u"test-sound"_s);
    // The user gets the page's own sentence, not the text of the exception thrown in recording().
    QVERIFY(TovraGui::waitForMessage(&shown->window, u"تعذر تشغيل النغمة. راجع مستوى صوت الجهاز."_s));

    // The shell stores the choices and hands them back: the page shows what it was given.
    TovraHomeInputs inputs = recording(calls);
    // Differs from the theme clicked above, so the page passes only if it follows what it is given
    // and not its own last click.
    inputs.theme = 1;
    inputs.sound = false;
    inputs.language = u"ar"_s;
    shown->home->setInputs(inputs);
    QVERIFY(TovraGui::find<QAbstractButton>(settings, u"theme-option-1"_s)->isChecked());
    QVERIFY(!TovraGui::find<QAbstractButton>(settings, u"theme-option-2"_s)->isChecked());
    // The switch found before setInputs() is used again, so the page has to update its controls in
    // place rather than rebuild them.
    QVERIFY(!sound->isChecked());
}

void TestSettings::languageSwitchKeepsTheTab()
{
    Calls calls;
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s, 1100, 760, u"ar"_s, recording(calls));
    TovraSettingsPage *settings = openSettings(*shown);
    QVERIFY(settings);
    // The tab bar's object name carries the language, which shows here and after the switch which
    // language it was built for.
    QVERIFY(settings->findChild<QTabBar *>(u"settings-tabs-ar"_s));
    auto *picker = TovraGui::find<QComboBox>(settings, u"tovra-language"_s);
    // As a user picks it from the list.
    picker->setCurrentIndex(picker->findData(u"en"_s));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it by hand.
    Q_EMIT picker->activated(picker->currentIndex());
    // Exactly one entry: setting the index and then activating it must not report the language
    // twice.
    QCOMPARE(calls.languages, QStringList{ u"en"_s });
    // The shell applies it: the scope flips and the page is given the new language.
    shown->setLanguage(u"en"_s);
    // The language picker sits on the first tab, so the user must still be there after the switch.
    QCOMPARE(settings->tabs()->currentIndex(), 0);
    QVERIFY(settings->findChild<QTabBar *>(u"settings-tabs-en"_s));
    QCOMPARE(tabLabels(settings->tabs()),
        (QStringList{ u"My preferences"_s, u"My account"_s, u"User management"_s,
            u"Organization and permissions"_s, u"Access history"_s }));
    QCOMPARE(settings->layoutDirection(), Qt::LeftToRight);
}

void TestSettings::invitation_data()
{
    QTest::addColumn<QString>("typed");
    // Holds the item data of an entry, such as "viewer", which the test looks up with findData().
    QTest::addColumn<QString>("role"); // index of the role drop-down
    // Tells whether a request goes out, not whether it succeeds: the refused row is true as well,
    // because the refusal comes from the server.
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("message"); // "" for no message; "@" stands for the address
    // The milliseconds make the address new in each run; one invited before would be refused as
    // already registered.
    const QString unique = u"invited-%1@tovra.local"_s.arg(QDateTime::currentMSecsSinceEpoch());
    QTest::newRow("default role, spaces trimmed")
        << u"  "_s + unique + u"  "_s << u"viewer"_s << true
        << u"أُرسلت الدعوة إلى @. سيحدد المستخدم كلمة مروره وبياناته من رابط البريد."_s;
    QTest::newRow("blank address: nothing sent, nothing said")
        << u"   "_s << u"viewer"_s << false << QString();
    QTest::newRow("refused: the server's own text")
        << TovraTestBackend::demoEmail(u"viewer"_s) << u"project_supervisor"_s << true
        << u"هذا البريد الإلكتروني مسجل بالفعل."_s;
}

void TestSettings::invitation()
{
    QFETCH(QString, typed);
    QFETCH(QString, role);
    QFETCH(bool, sent);
    QFETCH(QString, message);
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraSettingsPage *settings = openSettings(*shown);
    QVERIFY(settings);
    settings->tabs()->setCurrentIndex(2);
    // Cleared once the page is open, so the count below starts with the invitation.
    _gateway->clearRequestLog();
    TOVRA_CLICK(settings, u"invite-account"_s);
    TovraSheet *sheet = shownSheet(&shown->window, u"invite-sheet"_s);
    QVERIFY(sheet);
    auto *email = TovraGui::find<QLineEdit>(sheet, u"invite-email"_s);
    // Without an active window QApplication::focusWidget() is null, but the window still remembers
    // which child has its focus, so that is the fallback.
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget() : shown->window.focusWidget(), email);
    email->setText(typed);
    auto *roles = TovraGui::find<QComboBox>(sheet, u"invite-role"_s);
    // An invitation offers two roles, while the access editor offers five.
    QCOMPARE(roles->count(), 2);
    roles->setCurrentIndex(roles->findData(role));
    TOVRA_CLICK(sheet, u"invite-send"_s);
    // Puts the trimmed address in place of "@". QString::replace() does not search the text it has
    // inserted, so the "@" inside the address stays, and a message without the sign is left
    // unchanged.
    const QString expected = QString(message).replace(u"@"_s, typed.trimmed());
    // With no message to wait for, a short pause gives an unwanted request time to show up in the
    // log.
    if (!message.isEmpty())
        QVERIFY2(TovraGui::waitForMessage(&shown->window, expected),
            qPrintable(TovraGui::message(&shown->window)));
    else
        QTest::qWait(300);
    QCOMPARE(_gateway->requestLog().filter(u"/functions/v1/tovra-invite-user"_s).size(), sent ? 1 : 0);
    if (message.isEmpty())
        QCOMPARE(TovraGui::message(&shown->window), QString());
}

void TestSettings::invitationOnlyForTheOwner()
{
    auto shown = TovraGui::openHome(_gateway->url(), u"accounts"_s);
    // This account has no user management tab, so the accounts page is built directly. Declared
    // after the home, it is destroyed before the home it refers to.
    TovraAccountsPage page(*shown->home, &shown->window);
    // Calling the method itself shows that the refusal lies in it and does not depend on a hidden
    // button.
    page._inviteAccount();
    QTest::qWait(100);
    QVERIFY(!TovraGui::find<TovraSheet>(&shown->window, u"invite-sheet"_s));
}

// The person drop-down offers the staff without a login; the one chosen is the account's person.
void TestSettings::invitationOfAPersonWithoutALogin()
{
    // Inserted without a link and before the home opens, so the person is already there when the
    // page reads its data.
    const QString person = TovraTestAccounts::queryRow(
        u"insert into public.tovra_people (person_code, full_name, short_name, wage_type) "
        u"values ('INV-' || substr(md5(random()::text), 1, 8), 'عامل بلا حساب', 'بلا حساب', 'daily') returning id::text"_s)
                               .value(0)
                               .toString();
    // The opposite case: a person who already has an account, expected among the linked ids and
    // absent from the drop-down.
    const QString linkedPerson = TovraTestAccounts::queryRow(
        u"select person_id::text from public.tovra_user_links where user_id = 'a0000000-0000-4000-8000-000000000005'"_s)
                                     .value(0)
                                     .toString();
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraUserManagement *users = openUsers(*shown);
    QVERIFY(users);
    QVERIFY(users->linkedPersonIds().contains(linkedPerson));
    TovraSettingsPage *settings = openSettings(*shown);
    TOVRA_CLICK(settings, u"invite-account"_s);
    TovraSheet *sheet = shownSheet(&shown->window, u"invite-sheet"_s);
    QVERIFY(sheet);
    auto *people = TovraGui::find<QComboBox>(sheet, u"invite-person"_s);
    QVERIFY(people);
    // The first entry carries empty data and stands for a new person, so a real person has to be
    // found at an index above 0; findData() gives -1 for one that is missing.
    QCOMPARE(people->itemData(0).toString(), QString());
    QCOMPARE(people->itemText(0), u"شخص جديد"_s);
    QVERIFY(people->findData(linkedPerson) < 0);
    const int chosen = people->findData(person);
    QVERIFY(chosen > 0);
    people->setCurrentIndex(chosen);
    const QString email = u"invited-person-%1@tovra.test"_s.arg(QDateTime::currentMSecsSinceEpoch());
    TovraGui::find<QLineEdit>(sheet, u"invite-email"_s)->setText(email);
    TOVRA_CLICK(sheet, u"invite-send"_s);
    QVERIFY(TovraGui::waitForMessage(&shown->window,
        u"أُرسلت الدعوة إلى "_s + email + u". سيحدد المستخدم كلمة مروره وبياناته من رابط البريد."_s));
    // Reads the link back by address. Had the invitation made a new person instead of taking the
    // chosen one, the id would differ.
    QCOMPARE(TovraTestAccounts::queryRow(u"select l.person_id::text from public.tovra_user_links l "
                                         u"join auth.users u on u.id = l.user_id where u.email = ?"_s,
                 { email })
                 .value(0)
                 .toString(),
        person);
}

// An invited account the list shows as waiting for its invitation, with a resend in its menu.
void TestSettings::pendingInvitationIsResent()
{
    // Invites through the backend directly, before the window opens, so the account is pending
    // when the list first loads.
    TovraTestClient owner(TovraTestBackend::url());
    owner.signIn(u"owner"_s);
    const QString email = u"pending-%1@tovra.test"_s.arg(QDateTime::currentMSecsSinceEpoch());
    QJsonObject body{ { u"email"_s, email }, { u"role"_s, u"viewer"_s } };
    const QString id = awaitTask(owner.backend->invoke(u"tovra-invite-user"_s, body))[u"id"_s].toString();
    // The first invitation sent one mail; the resend below must bring the count to exactly 2.
    QCOMPARE(TovraTestBackend::mailTo(email).size(), 1);

    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraUserManagement *users = openUsers(*shown);
    // findUser() is called for its paging too: it leaves the list on the page where the row is
    // looked up next.
    QVERIFY(users && findUser(users, email));
    auto *row = TovraGui::find<QWidget>(users, u"user-"_s + id);
    QVERIFY(row);
    QCOMPARE(TovraGui::sourceText(row, u"user-status"_s), u"بانتظار قبول الدعوة"_s);
    auto *menuButton = TovraGui::find<QToolButton>(row, u"user-actions"_s);
    QVERIFY(menuButton && menuButton->isEnabled());
    const auto actions = menuButton->menu()->actions();
    // One entry more than the menu of an account that is not pending, which has two; the resend
    // comes last, at index 2.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(2)->text(), u"إعادة إرسال الدعوة"_s);
    actions.at(2)->trigger();
    QVERIFY(TovraGui::waitForMessage(&shown->window, u"أُعيد إرسال رمز الدعوة."_s));
    QCOMPARE(TovraTestBackend::mailTo(email).size(), 2);
}

void TestSettings::userListPagingAndProtectedAccounts()
{
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraUserManagement *users = openUsers(*shown);
    QVERIFY(users);
    QVERIFY(!users->users().isEmpty());
    // Pages count from 1, and the first has nothing before it, so the previous button is disabled.
    QCOMPARE(users->page(), 1);
    QVERIFY(!TovraGui::find<QPushButton>(users, u"users-previous"_s)->isEnabled());
    QCOMPARE(TovraGui::labelText(users, u"users-page"_s), u"1"_s);

    // Paging follows the server's "hasMore"; a further page and back.
    auto *next = TovraGui::find<QPushButton>(users, u"users-next"_s);
    // With few accounts there is a single page and nothing to step through, so the paging checks
    // run only if a further page exists.
    if (next->isEnabled()) {
        TOVRA_CLICK(users, u"users-next"_s);
        QVERIFY(waitUntil([users] { return !users->loading(); }, 10'000));
        QCOMPARE(users->page(), 2);
        QVERIFY(TovraGui::find<QPushButton>(users, u"users-previous"_s)->isEnabled());
        TOVRA_CLICK(users, u"users-previous"_s);
        QVERIFY(waitUntil([users] { return !users->loading(); }, 10'000));
        QCOMPARE(users->page(), 1);
    }

    // The demo accounts are the oldest: newest first, they are on the last page.
    const QString ownerId = shown->home->userId();
    // Stops at the owner's row or at the last page; the check for the row below tells which of the
    // two happened.
    while (!TovraGui::find<QWidget>(users, u"user-"_s + ownerId)
        && TovraGui::find<QPushButton>(users, u"users-next"_s)->isEnabled()) {
        TOVRA_CLICK(users, u"users-next"_s);
        QVERIFY(waitUntil([users] { return !users->loading(); }, 10'000));
    }
    // The owner's own row is protected: a shield and no menu.
    auto *own = TovraGui::find<QWidget>(users, u"user-"_s + ownerId);
    QVERIFY(own);
    QVERIFY(TovraGui::find<QWidget>(own, u"user-protected"_s));
    QVERIFY(!TovraGui::find<QToolButton>(own, u"user-actions"_s));
    // Another account offers its menu, with the two entries in order.
    const QString viewerRow = u"user-a0000000-0000-4000-8000-000000000006"_s;
    if (!TovraGui::find<QWidget>(users, viewerRow)) {
        // The page may have begun right after it.
        TOVRA_CLICK(users, u"users-previous"_s);
        QVERIFY(waitUntil([users] { return !users->loading(); }, 10'000));
    }
    auto *viewer = TovraGui::find<QWidget>(users, viewerRow);
    QVERIFY(viewer);
    auto *menuButton = TovraGui::find<QToolButton>(viewer, u"user-actions"_s);
    QVERIFY(menuButton && menuButton->isEnabled());
    const auto actions = menuButton->menu()->actions();
    // No resend here, unlike the menu of an account that has yet to accept its invitation.
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), u"الصلاحيات"_s);
    QCOMPARE(actions.at(1)->text(), u"تعطيل الحساب"_s);
}

// A search looks through every account, not the page shown: by part of the address or the
// name, folded as every search; the count says how many of how many, and an emptied search
// goes back to the pages.
void TestSettings::userListSearched()
{
    // Put into both the person's code and the name, so the search can match this run's account and
    // no other.
    const QString marker = QString::number(QDateTime::currentMSecsSinceEpoch());
    const auto account
        = TovraTestAccounts::createAccount(u"searched"_s, u"Slate-and-quartz-9"_s, { u"viewer"_s });
    const QString person = TovraTestAccounts::queryRow(
        u"insert into public.tovra_people (person_code, full_name, short_name, wage_type) "
        u"values (?, ?, 'إيمان', 'monthly') returning id::text"_s,
        { QString(u"UI-S-"_s + marker), QString(u"إيمان المنصورة "_s + marker) })
                               .value(0)
                               .toString();
    TovraTestAccounts::exec(u"insert into public.tovra_user_links (user_id, person_id, is_active) "
                            u"values (cast(? as uuid), cast(? as uuid), true)"_s,
        { account.id, person });
    // Counted after the test's account is created and before the page opens, so the account is
    // included in the total the label shows.
    const qint64 total
        = TovraTestAccounts::queryRow(u"select count(*) from auth.users where aud = 'authenticated'"_s)
              .value(0)
              .toLongLong();

    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraUserManagement *users = openUsers(*shown);
    QVERIFY(users);
    auto *count = TovraGui::find<QLabel>(users, u"users-count"_s);
    // The number is written with English digits and grouping, so 1234 accounts would read "1,234".
    QCOMPARE(count->text(), u"عدد الحسابات: "_s + tovraIsolated(QLocale(QLocale::English).toString(total)));

    // Without its hamza and taa marbuta, with the number that only this name holds.
    TOVRA_TYPE(users, u"users-search"_s, u"ايمان المنصوره "_s + marker);
    // Allowed more time than a page change, because a search has to read all the accounts.
    QVERIFY(waitUntil([users] { return !users->loading(); }, 15'000));
    QCOMPARE(users->shownUsers().size(), 1);
    QCOMPARE(users->shownUsers().first().id, account.id);
    QVERIFY(TovraGui::find<QWidget>(users, u"user-"_s + account.id));
    // Paging makes no sense for search results, so the button is hidden, and shown again once the
    // search is emptied.
    QVERIFY(!TovraGui::find<QPushButton>(users, u"users-next"_s)->isVisible());
    QCOMPARE(count->text(),
        u"عدد الحسابات: "_s + tovraIsolated(u"1"_s) + u" من أصل "_s
            + tovraIsolated(QLocale(QLocale::English).toString(total)));
    // What is found is what a spreadsheet gets, in the language shown.
    const QList<QStringList> rows = users->csvRows();
    // The header and the one account found: the export follows the search, not the page.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (QStringList{ u"الاسم"_s, u"البريد الإلكتروني"_s, u"الصلاحيات"_s, u"الحالة"_s }));
    // The role and the status are exported in the words shown on screen, not as codes such as
    // "viewer".
    QCOMPARE(
        rows.at(1), (QStringList{ u"إيمان المنصورة "_s + marker, account.email, u"مشاهدة فقط"_s, u"نشط"_s }));
    // Deletes itself with its contents at the end of the test. The file opened from it is declared
    // later and so is closed first.
    QTemporaryDir folder;
    QVERIFY(users->saveCsv(folder.filePath(u"accounts.csv"_s)));
    QFile saved(folder.filePath(u"accounts.csv"_s));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding; without it
    // the Arabic text may be misread.
    QVERIFY(saved.readAll().startsWith("\xEF\xBB\xBF"));
    // Part of an address narrows what was read, without reading again.
    TOVRA_TYPE(users, u"users-search"_s, u"OWNER@TOVRA"_s);
    QVERIFY(!users->loading());
    QCOMPARE(users->shownUsers().size(), 1);
    // Typed in capitals and found in lower case: addresses match whatever the case.
    QCOMPARE(users->shownUsers().first().email, u"owner@tovra.local"_s);

    TOVRA_TYPE(users, u"users-search"_s, QString());
    QVERIFY(waitUntil([users] { return !users->loading(); }, 15'000));
    QCOMPARE(users->shownUsers(), users->users());
    QVERIFY(TovraGui::find<QPushButton>(users, u"users-next"_s)->isVisible());
    QCOMPARE(count->text(), u"عدد الحسابات: "_s + tovraIsolated(QLocale(QLocale::English).toString(total)));
}

void TestSettings::accessEditorChecksScopeAndSaves()
{
    // The role is really changed in the database, so the test uses an account of its own.
    const auto account = linkedAccount(u"ui-access"_s);
    auto shown = TovraGui::openHome(_gateway->url(), u"owner"_s);
    TovraSheet *sheet = openAccessEditor(*shown, account.email);
    QVERIFY(sheet);
    auto *role = TovraGui::find<QComboBox>(sheet, u"access-role"_s);
    QCOMPARE(role->currentData().toString(), u"viewer"_s);
    QCOMPARE(role->count(), 5);

    // A supervisor without a scope is refused before anything is sent.
    role->setCurrentIndex(role->findData(u"project_supervisor"_s));
    _gateway->clearRequestLog();
    TOVRA_CLICK(sheet, u"access-save"_s);
    // An empty optional means no error is shown. The text is there as soon as the click returns,
    // since the check needs no answer from the server.
    QCOMPARE(sheet->error(), std::optional(u"اختر نطاق العمل الصحيح."_s));
    QCOMPARE(_gateway->requestLog().filter(u"tovra-manage-user"_s).size(), 0);

    // A project ticked: saved, the list reloads and says so.
    const auto boxes = sheet->findChildren<QCheckBox *>();
    QVERIFY(!boxes.isEmpty());
    // One ticked box is enough of a scope for this role.
    boxes.first()->click();
    TOVRA_CLICK(sheet, u"access-save"_s);
    QVERIFY(TovraGui::waitForMessage(&shown->window, u"تم حفظ الصلاحيات."_s));
    // Joins all the account's roles into one text. A "viewer" row left behind would add a second
    // name, so equality proves that the role was replaced, not added.
    const QString roles = TovraTestAccounts::queryRow(
        u"select string_agg(role, ',') from public.tovra_access_roles where user_id = cast(? as uuid)"_s,
        { account.id })
                              .value(0)
                              .toString();
    QCOMPARE(roles, u"project_supervisor"_s);
}

void TestSettings::accessEditorKeepsChoicesOnRefusal()
{
    // Stands between the home and the gateway, and is declared before the home so that it is still
    // there while the home is in use.
    TovraFaultProxy proxy(_gateway->url());
    const auto account = linkedAccount(u"ui-refused"_s);
    auto shown = TovraGui::openHome(proxy.url(), u"owner"_s);
    TovraSheet *sheet = openAccessEditor(*shown, account.email);
    QVERIFY(sheet);
    auto *role = TovraGui::find<QComboBox>(sheet, u"access-role"_s);
    // Differs from the account's role of viewer, so finding it still selected after the refusal
    // shows that the form was not reset.
    role->setCurrentIndex(role->findData(u"accounts_manager"_s));
    // The pattern is anchored to this method and path, so sign-in and the account list still get
    // through. The text in the answer's "error" field is what the sheet must show.
    proxy.refuse(QRegularExpression(u"^POST /functions/v1/tovra-manage-user"_s),
        TovraFaultServer::response(400, "application/json", R"({"error":"الدور غير معروف."})"));
    TOVRA_CLICK(sheet, u"access-save"_s);
    QVERIFY(waitUntil([&] { return sheet->error().has_value(); }, 10'000));
    QCOMPARE(sheet->error(), std::optional(u"الدور غير معروف."_s));
    QVERIFY(sheet->isVisible());
    QCOMPARE(role->currentData().toString(), u"accounts_manager"_s);
    // Saving must be possible again after a refusal; the second attempt below relies on it.
    QVERIFY(TovraGui::find<QPushButton>(sheet, u"access-save"_s)->isEnabled());
    // A transport failure has no details: the fixed text.
    proxy.cutBeforeServer(QRegularExpression(u"^POST /functions/v1/tovra-manage-user"_s));
    TOVRA_CLICK(sheet, u"access-save"_s);
    // Waits for this very text, as the error of the first attempt may still be showing when the
    // second starts.
    QVERIFY(waitUntil([&] { return sheet->error() == std::optional(u"تعذر تحديث الصلاحيات."_s); }, 10'000));
    // Escape is the back action once nothing is saving.
    QTest::keyClick(role, Qt::Key_Escape);
    // Waits for the sheet to be gone, not just hidden, which may take a few turns of the event
    // loop.
    QVERIFY(waitUntil([&] { return !TovraGui::find<TovraSheet>(&shown->window, u"access-sheet"_s); }, 5000));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
