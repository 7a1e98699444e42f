/*
 * Checks the two functions behind a password change: one judges the three typed fields before
 * sending, the other turns an error code into a message. The first table also fixes which message
 * wins when several rules are broken: empty current password, then length, then confirmation, then
 * equality with the current password. The second lists the known codes and shows that the rest
 * fall back to one general text. Both compare whole messages, so wording is part of the contract.
 */
#include "tovra_password_rules.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString enterCurrent = u"اكتب كلمة المرور الحالية."_s;
const QString tooShort = u"كلمة المرور الجديدة يجب أن تكون 12 حرفًا على الأقل."_s;
const QString mismatch = u"كلمتا المرور الجديدتان غير متطابقتين."_s;
// Expected from both functions: from the check of the fields and for the code same_password, so
// the two have to use the same wording.
const QString different = u"اختر كلمة مرور جديدة مختلفة عن الحالية."_s;
const QString expired = u"انتهت صلاحية الدخول. سجّل الدخول من جديد."_s;
const QString tooMany = u"طلبات كثيرة. انتظر قليلًا ثم حاول مرة أخرى."_s;
const QString general = u"تعذر تغيير كلمة المرور. راجع البيانات وحاول مرة أخرى."_s;

} // namespace

// The functions under test keep nothing between these rows, which are plain input and output, so
// new rows can go anywhere in a table.
class TestPasswordRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checks_data();
    void checks();
    void codeMessages_data();
    void codeMessages();
};

void TestPasswordRules::checks_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message"); // empty: every check passes

    const QString current = u"Old-password-1"_s;
    // Exactly at the limit: Marble-Slab has 11 characters and the 1 makes 12. Rows that add a
    // space to it have 13.
    const QString twelve = u"Marble-Slab1"_s;
    // U+1F5FF takes two UTF-16 code units: six of them are twelve units, five are ten.
    const QString sixSurrogatePairs = u"🗿🗿🗿🗿🗿🗿"_s;

    // Breaks several rules at once, so it tests the order of the checks and not only the first
    // one.
    QTest::newRow("all fields empty: the current password first") << u""_s << u""_s << u""_s << enterCurrent;
    QTest::newRow("current password empty, the rest valid") << u""_s << twelve << twelve << enterCurrent;
    QTest::newRow("a current password of one space is not empty") << u" "_s << twelve << twelve << QString();
    // Length is judged before the confirmation, so a short password gets the length message
    // although the two new entries differ as well.
    QTest::newRow("11 characters: the length message even when the confirmation differs")
        << current << u"Marble-Slab"_s << u"something else"_s << tooShort;
    QTest::newRow("exactly 12 characters pass the length check") << current << twelve << twelve << QString();
    QTest::newRow("12 spaces pass the length check: nothing is trimmed")
        << current << QString(12, u' ') << QString(12, u' ') << QString();
    QTest::newRow("11 characters padded to 12 by a space pass")
        << current << u"Marble-Slab "_s << u"Marble-Slab "_s << QString();
    QTest::newRow("six characters outside the BMP are 12 code units")
        << current << sixSurrogatePairs << sixSurrogatePairs << QString();
    // left(10) counts code units, so it keeps five whole pairs and splits none. Counting
    // characters would make this 5 and the row above 6, and both would be too short.
    QTest::newRow("five characters outside the BMP are 10 code units")
        << current << sixSurrogatePairs.left(10) << sixSurrogatePairs.left(10) << tooShort;
    // Each of these letters is one UTF-16 code unit but two bytes in UTF-8, so a count of bytes
    // would give 24.
    QTest::newRow("12 Arabic letters") << current << u"كلمةمرورطويل"_s << u"كلمةمرورطويل"_s << QString();
    QTest::newRow("confirmation differs by a trailing space")
        << current << twelve << twelve + u" "_s << mismatch;
    QTest::newRow("confirmation differs in letter case")
        << current << twelve << u"marble-slab1"_s << mismatch;
    // Twelve characters pass the length check and equal entries pass the match check, so only the
    // comparison with the current password is left to fail.
    QTest::newRow("new and confirmation equal to the current: the match check passes first")
        << twelve << twelve << twelve << different;
    QTest::newRow("new password equals the current one except for a trailing space")
        << twelve << twelve + u" "_s << twelve + u" "_s << QString();
}

void TestPasswordRules::checks()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    // A passed check returns no value, which becomes the empty text used for passing rows.
    QCOMPARE(tovraPasswordCheck(current, next, confirmation).value_or(QString()), message);
}

// Several codes share a message: two rate limits give one text, and an ended session, a missing
// refresh token and a banned user give another.
void TestPasswordRules::codeMessages_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("invalid_credentials") << u"invalid_credentials"_s << u"كلمة المرور الحالية غير صحيحة."_s;
    QTest::newRow("weak_password") << u"weak_password"_s
                                   << u"اختر كلمة مرور أقوى تحتوي على حروف وأرقام ورموز."_s;
    QTest::newRow("same_password") << u"same_password"_s << different;
    QTest::newRow("over_request_rate_limit") << u"over_request_rate_limit"_s << tooMany;
    QTest::newRow("over_email_send_rate_limit") << u"over_email_send_rate_limit"_s << tooMany;
    QTest::newRow("session_expired") << u"session_expired"_s << expired;
    QTest::newRow("refresh_token_not_found") << u"refresh_token_not_found"_s << expired;
    QTest::newRow("user_banned") << u"user_banned"_s << expired;
    // A null code must be accepted as input and end in the general text, like an unknown one.
    QTest::newRow("no code: a request without an answer") << QString() << general;
    QTest::newRow("a code not in the table") << u"reauthentication_needed"_s << general;
    QTest::newRow("codes compare exactly: other letter case") << u"Invalid_Credentials"_s << general;
    // Only invalid_credentials says that the current password is wrong; a code of similar meaning
    // is not matched by resemblance.
    QTest::newRow("the current-password code of the update is not the sign-in code")
        << u"current_password_invalid"_s << general;
}

void TestPasswordRules::codeMessages()
{
    QFETCH(QString, code);
    QFETCH(QString, message);
    QCOMPARE(tovraPasswordErrorMessage(code), message);
}

QTEST_GUILESS_MAIN(TestPasswordRules)
#include "test_password_rules.moc"
