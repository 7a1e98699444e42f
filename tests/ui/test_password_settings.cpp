/*
 * Drives the password form as a user would, through its named fields and save button. The rows
 * that the form must stop by itself give it a callback that just counts, so a count of zero shows
 * that nothing went out. The outcome rows run changeTovraPassword for a newly created account,
 * through a fault proxy placed in front of a private gateway. That gateway is the state shared
 * between tests, and initTestCase has to start it first.
 */
#include "dashboard/tovra_password_settings.h"
#include "tovra_fault_proxy.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_password_change.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// The password form as a user meets it: the checks before anything is sent, and the outcomes
// of a real change against the local backend, including one whose answer never comes.
class TestPasswordSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs a slot ending in _data first, then its namesake once for each row added there.
    void checksBeforeSending_data();
    void checksBeforeSending();
    void outcomes_data();
    void outcomes();

private:
    // Kept for the whole run, while outcomes() builds its own proxy on top, so a withheld answer
    // in one row leaves the next row alone.
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

namespace {

// The two differ and the new one has 19 characters, so the form's own checks pass and the service
// decides the outcome.
const QString oldPassword = u"Basalt-and-marble-1"_s;
const QString newPassword = u"Travertine-floor-22"_s;

struct Form
{
    QWidget window;
    TovraPasswordSettings *form = nullptr;

    // The expected texts are Arabic, so the window gets its language before the form is built. It
    // is shown because the tests send it clicks and keys.
    explicit Form(TovraPasswordSettings::Change change)
    {
        new TovraLocaleScope(&window, u"ar"_s);
        form = new TovraPasswordSettings(std::move(change), &window);
        window.resize(560, 600);
        window.show();
    }
    void fill(const QString &current, const QString &next, const QString &confirmation)
    {
        TovraGui::find<QLineEdit>(form, u"current-password"_s)->setText(current);
        TovraGui::find<QLineEdit>(form, u"new-password"_s)->setText(next);
        TovraGui::find<QLineEdit>(form, u"confirm-password"_s)->setText(confirmation);
    }
    // The order is current, new, confirmation; the expected lists in the tests rely on it.
    QStringList fields() const
    {
        QStringList texts;
        for (const QString &name : { u"current-password"_s, u"new-password"_s, u"confirm-password"_s })
            texts.append(TovraGui::find<QLineEdit>(form, name)->text());
        return texts;
    }
    // False means the form was still busy after 30 seconds, so callers must check the result.
    bool settled() const
    {
        return waitUntil([this] { return !form->busy(); }, 30'000);
    }
};

// A signed-in client of a fresh account of the test's own, through `url`.
std::unique_ptr<TovraTestClient> signedIn(const QUrl &url, const QString &prefix)
{
    // A successful change alters the password, so each call makes a new account instead of reusing
    // a demo one. The client keeps `url`, so its later password update takes the same route as
    // this sign-in.
    const auto account = TovraTestAccounts::createAccount(prefix, oldPassword, { u"viewer"_s });
    auto client = std::make_unique<TovraTestClient>(url);
    awaitTask(client->backend->signInWithPassword(account.email, oldPassword));
    return client;
}

} // namespace

void TestPasswordSettings::initTestCase()
{
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

void TestPasswordSettings::checksBeforeSending_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    // Exactly the minimum length. left(11) falls one short and is refused, while the full string
    // passes the length check in the rows after it.
    const QString twelve = u"abcdefghijkl"_s;
    QTest::newRow("all empty") << QString() << QString() << QString() << u"اكتب كلمة المرور الحالية."_s;
    // Two rules are broken at once, which pins the order: the length is reported before the
    // mismatch.
    QTest::newRow("11 characters, confirmation differing too")
        << u"x"_s << twelve.left(11) << u"y"_s << u"كلمة المرور الجديدة يجب أن تكون 12 حرفًا على الأقل."_s;
    // 12 characters against 13: the confirmation is compared as typed, without trimming.
    QTest::newRow("confirmation with a trailing space")
        << u"x"_s << twelve << twelve + u' ' << u"كلمتا المرور الجديدتان غير متطابقتين."_s;
    QTest::newRow("same as the current one")
        << twelve << twelve << twelve << u"اختر كلمة مرور جديدة مختلفة عن الحالية."_s;
}

void TestPasswordSettings::checksBeforeSending()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    // Declared before the form because the callback holds a reference to it.
    int sent = 0;
    Form shown([&sent](QString, QString) -> QCoro::Task<> {
        ++sent;
        co_return;
    });
    shown.fill(current, next, confirmation);
    TOVRA_CLICK(shown.form, u"save-password"_s);
    QCOMPARE(shown.form->message(), std::optional(message));
    QVERIFY(!shown.form->succeeded());
    QCOMPARE(sent, 0);
    // A refused attempt must leave the typed text in place for correction.
    QCOMPARE(shown.fields(), (QStringList{ current, next, confirmation }));
}

// What the service does with the change, and what the form shows of it: a change empties the
// fields, a refusal or a lost answer keeps what was typed and says which it was.
void TestPasswordSettings::outcomes_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("answerLost");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("changed");

    QTest::newRow("changed") << oldPassword << false
                             << u"تم تغيير كلمة المرور. استخدم الجديدة عند تسجيل الدخول."_s << true;
    QTest::newRow("wrong current password")
        << u"Not-the-password-1"_s << false << u"كلمة المرور الحالية غير صحيحة."_s << false;
    // The current password is right, so the service may well have made the change. `changed` is
    // false here because the form can't confirm it, not because the old password is known to still
    // work.
    QTest::newRow("the answer is lost, not a refusal")
        << oldPassword << true
        << u"تعذر تأكيد تغيير كلمة المرور. تحقق من الاتصال؛ إذا لم تعمل القديمة جرّب الجديدة عند الدخول."_s
        << false;
}

void TestPasswordSettings::outcomes()
{
    QFETCH(QString, current);
    QFETCH(bool, answerLost);
    QFETCH(QString, message);
    QFETCH(bool, changed);

    // Declared before the client and the form, so it is destroyed after both of them.
    TovraFaultProxy proxy(_gateway->url());
    auto client = signedIn(proxy.url(), u"form-outcome"_s);
    TovraBackend &backend = *client->backend;
    if (answerLost) // the update reaches the service; its answer never comes back
        proxy.withhold(QRegularExpression(u"^PUT /auth/v1/user"_s));
    // The 1.5 second limit ends the lost-answer row long before settled() gives up at 30 seconds.
    Form shown([&backend](QString typed, QString next) {
        return changeTovraPassword(backend, typed, next, std::chrono::milliseconds(1500));
    });
    shown.fill(current, newPassword, newPassword);
    // Enter in the confirmation saves; while it runs the form takes nothing.
    QTest::keyClick(TovraGui::find<QLineEdit>(shown.form, u"confirm-password"_s), Qt::Key_Return);
    // Checked with no wait in between: the form has to turn busy within the key press itself, or a
    // second press could start another change.
    QVERIFY(shown.form->busy());
    QVERIFY(!TovraGui::find<QPushButton>(shown.form, u"save-password"_s)->isEnabled());
    QVERIFY(!TovraGui::find<QLineEdit>(shown.form, u"current-password"_s)->isEnabled());
    QCOMPARE(
        TovraGui::find<QPushButton>(shown.form, u"save-password"_s)->text(), u"جارٍ تغيير كلمة المرور…"_s);
    QVERIFY(shown.settled());
    // Shows that the fault really happened: one answer held back in the lost row, none in the
    // others.
    QCOMPARE(proxy.withheld(), answerLost ? 1 : 0);
    QCOMPARE(shown.form->message(), std::optional(message));
    QCOMPARE(shown.form->succeeded(), changed);
    QCOMPARE(shown.fields(),
        changed ? (QStringList{ QString(), QString(), QString() })
                : (QStringList{ current, newPassword, newPassword }));
    QCOMPARE(TovraGui::find<QPushButton>(shown.form, u"save-password"_s)->text(), u"حفظ كلمة المرور"_s);
    if (!changed)
        return;
    // A second press finds the fields empty.
    TOVRA_CLICK(shown.form, u"save-password"_s);
    // The new error replaces the success message, and succeeded() falls back to false.
    QCOMPARE(shown.form->message(), std::optional(u"اكتب كلمة المرور الحالية."_s));
    QVERIFY(!shown.form->succeeded());
}

QTEST_MAIN(TestPasswordSettings)
#include "test_password_settings.moc"
