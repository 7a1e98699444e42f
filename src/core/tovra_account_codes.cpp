/*
 * Checks typed passwords and names, and turns a caught exception into the Arabic text to show.
 * Both checks return an empty optional when the input passes, else the first message that applies.
 * Failure texts come from a table keyed by the error's code, which shares its disabled-account and
 * ended-session wording with the functions at the end.
 */
#include "tovra_account_codes.h"

#include <QHash>

using namespace Qt::StringLiterals;

std::optional<QString> tovraNewPasswordCheck(const QString &password, const QString &confirmation)
{
    // Length is tested first, so a short password that also differs from its confirmation gets the
    // length message.
    if (password.size() < 12)
        return u"كلمة المرور الجديدة يجب أن تكون 12 حرفًا على الأقل."_s;
    if (confirmation != password)
        return u"كلمتا المرور الجديدتان غير متطابقتين."_s;
    return std::nullopt;
}

std::optional<QString> tovraDisplayNameCheck(const QString &name)
{
    // Only the check uses the simplified text; the caller's string keeps its spaces. "  A  "
    // counts as 1 and is refused.
    const QString simplified = name.simplified();
    if (simplified.size() < 2)
        return u"اكتب اسمًا من حرفين على الأقل."_s;
    if (simplified.size() > 100)
        return u"الاسم أطول من 100 حرف."_s;
    return std::nullopt;
}

QString tovraCodeErrorMessage(const std::exception_ptr &failure)
{
    const QString connection = u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s;
    const QString tooMany = u"طلبات كثيرة. انتظر قليلًا ثم حاول مرة أخرى."_s;
    static const QHash<QString, QString> messages{
        { u"otp_expired"_s, u"الرمز غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا."_s },
        { u"validation_failed"_s, u"عنوان البريد الإلكتروني غير صالح."_s },
        { u"user_banned"_s, tovraAccountDisabledMessage() },
        { u"weak_password"_s, u"اختر كلمة مرور أقوى تحتوي على حروف وأرقام ورموز."_s },
        { u"same_password"_s, u"اختر كلمة مرور جديدة مختلفة عن الحالية."_s },
        { u"over_request_rate_limit"_s, tooMany },
        { u"over_email_send_rate_limit"_s, tooMany },
        { u"bad_jwt"_s, tovraSessionEndedMessage() },
        { u"session_not_found"_s, tovraSessionEndedMessage() },
    };
    try {
        // Throwing again lets the catch clauses sort the failure by type. The pointer must hold an
        // exception: rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        // Tested before the code, so a retryable error gives the connection text even when the
        // table knows its code.
        if (error.retryable())
            return connection;
        return messages.value(error.code(), u"تعذر إكمال الطلب. راجع البيانات وحاول مرة أخرى."_s);
    } catch (const TransportError &) {
        return connection;
    } catch (...) {
        return u"تعذر إكمال الطلب. راجع البيانات وحاول مرة أخرى."_s;
    }
}

QString tovraRecoverySentMessage()
{
    return u"إذا كان البريد مسجلًا في TOVRA فستصله رسالة فيها رمز الاستعادة."_s;
}

QString tovraAccountDisabledMessage()
{
    return u"لم يعد هذا الحساب مسموحًا له بالدخول. راجع مالك الشركة."_s;
}

QString tovraSessionEndedMessage()
{
    return u"انتهت صلاحية الدخول. سجّل الدخول من جديد."_s;
}
