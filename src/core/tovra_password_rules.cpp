/*
 * Checks the three fields of a password change and holds the Arabic texts shown for its outcomes.
 * The functions share no changing state, so each result depends on the arguments alone. The check
 * answers with a message or none, while the error lookup has a text for whatever code it gets.
 */
#include "tovra_password_rules.h"

#include <QHash>

using namespace Qt::StringLiterals;

std::optional<QString> tovraPasswordCheck(
    const QString &currentPassword, const QString &newPassword, const QString &confirmation)
{
    if (currentPassword.isEmpty())
        return u"اكتب كلمة المرور الحالية."_s;
    // The text spells out 12, so it has to change together with tovraPasswordMinimumLength.
    if (newPassword.size() < tovraPasswordMinimumLength)
        return u"كلمة المرور الجديدة يجب أن تكون 12 حرفًا على الأقل."_s;
    if (confirmation != newPassword)
        return u"كلمتا المرور الجديدتان غير متطابقتين."_s;
    // By now the new password equals its confirmation, so one comparison covers both. It is exact:
    // a change of case alone counts as different.
    if (newPassword == currentPassword)
        return u"اختر كلمة مرور جديدة مختلفة عن الحالية."_s;
    return std::nullopt;
}

QString tovraPasswordErrorMessage(const QString &code)
{
    const QString tooMany = u"طلبات كثيرة. انتظر قليلًا ثم حاول مرة أخرى."_s;
    const QString expired = u"انتهت صلاحية الدخول. سجّل الدخول من جديد."_s;
    // Filled on the first call and reused by later ones.
    static const QHash<QString, QString> messages{
        { u"invalid_credentials"_s, u"كلمة المرور الحالية غير صحيحة."_s },
        { u"weak_password"_s, u"اختر كلمة مرور أقوى تحتوي على حروف وأرقام ورموز."_s },
        { u"same_password"_s, u"اختر كلمة مرور جديدة مختلفة عن الحالية."_s },
        { u"over_request_rate_limit"_s, tooMany },
        { u"over_email_send_rate_limit"_s, tooMany },
        { u"session_expired"_s, expired },
        { u"refresh_token_not_found"_s, expired },
        { u"user_banned"_s, expired },
    };
    return messages.value(code, u"تعذر تغيير كلمة المرور. راجع البيانات وحاول مرة أخرى."_s);
}

QString tovraPasswordChangedMessage()
{
    return u"تم تغيير كلمة المرور. استخدم الجديدة عند تسجيل الدخول."_s;
}

QString tovraPasswordUnconfirmedMessage()
{
    return u"تعذر تأكيد تغيير كلمة المرور. تحقق من الاتصال؛ إذا لم تعمل القديمة جرّب الجديدة عند الدخول."_s;
}
