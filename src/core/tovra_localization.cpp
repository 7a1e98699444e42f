#include "tovra_localization.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

const QList<QPair<QString, QString>> &tovraFragmentTable()
{
    static const QList<QPair<QString, QString>> fragments = {
        // Before "حضور ", which it holds.
        { u"تسجيل حضور الجميع: "_s, u"Mark all present: "_s },
        { u"تسجيل حضور المحددين: "_s, u"Mark selected present: "_s },
        { u"نسخ أمس: "_s, u"Copy yesterday: "_s },
        { u"أهلًا "_s, u"Welcome "_s },
        { u"حضور "_s, u"Attendance: "_s },
        { u"إنتاج "_s, u"Production: "_s },
        { u"تعذر تسجيل الدخول: "_s, u"Unable to sign in: "_s },
        { u"تعذر تحميل البيانات: "_s, u"Unable to load data: "_s },
        { u"تعذر الحفظ: "_s, u"Unable to save: "_s },
        { u"تعذر تحميل العاملين: "_s, u"Unable to load the staff: "_s },
        { u"ترك العمل اعتبارًا من "_s, u"Left as of "_s },
        { u" • تعذر: "_s, u" • failed: "_s },
        { u"قبول: "_s, u"Accept: "_s },
        { u"طلب #"_s, u"Order #"_s },
        { u"الأجر المسجل: "_s, u"Recorded pay rate: "_s },
        { u"الرصيد المستحق لك حتى "_s, u"Balance owed to you up to "_s },
        { u"الرصيد المستحق عليك حتى "_s, u"Balance you owe up to "_s },
        { u" (عكس حركة)"_s, u" (reversal)"_s },
        { u"بانتظار قبول مصنع • "_s, u"Awaiting factory acceptance • "_s },
        { u"قبله "_s, u"Accepted by "_s },
        { u" · ورديات: "_s, u" · Shifts: "_s },
        { u" · أمتار: "_s, u" · Metres: "_s },
        { u"تعطيل الحساب: "_s, u"Disable account: "_s },
        // The words around the numbers of an order's loads and receipts.
        { u" سم • مستلم سليم من "_s, u" cm • received whole of "_s },
        { u" سم • مكسور أو مرفوض من "_s, u" cm • broken or rejected of "_s },
        { u" سم • المتبقي "_s, u" cm • remaining "_s },
        { u" سم: مطلوب "_s, u" cm: ordered "_s },
        { u" • السبب: "_s, u" • Reason: "_s },
        { u": أُرسل "_s, u": sent "_s },
        { u" • أُرسل "_s, u" • sent "_s },
        { u" • سليم "_s, u" • whole "_s },
        { u" • مكسور "_s, u" • broken "_s },
        { u" • متبقٍ "_s, u" • remaining "_s },
        { u"المتبقي للتسليم: "_s, u"Remaining to deliver: "_s },
        { u"السبب: "_s, u"Reason: "_s },
        // Before "شحنة رقم ", which the first two hold: the photos of a load and its receipt.
        { u"صور استلام الشحنة رقم "_s, u"Receipt photos of load no. "_s },
        { u"صور الشحنة رقم "_s, u"Photos of load no. "_s },
        { u"صورة رقم "_s, u"Photo no. "_s },
        { u"في الشحنة: "_s, u"In this load: "_s },
        { u"شحنة رقم "_s, u"Load no. "_s },
        { u"استُلمت: سليم "_s, u"Received: whole "_s },
        { u"ملاحظة: "_s, u"Note: "_s },
        { u"إذن التسليم رقم "_s, u"Delivery note no. "_s },
        { u"تعذر تحميل الشحنات: "_s, u"Unable to load the loads: "_s },
        { u"المقاس "_s, u"Size "_s },
        { u" م²"_s, u" m²"_s },
        { u"أُرسل "_s, u"Sent "_s },
    };
    return fragments;
}

const QStringList &tovraPaySuffixes()
{
    static const QStringList suffixes = { u"للوردية"_s, u"شهريًا"_s, u"للمتر"_s, u"للمقاول"_s };
    return suffixes;
}

QString tovraIsolated(const QString &value)
{
    return QChar(0x2068) + value + QChar(0x2069);
}

namespace {

QString translateComposed(const QString &text);

// Each stretch outside the isolated values is translated on its own; each value is kept, or
// replaced whole when it is an entry of the table.
QString translateAroundValues(const QString &text, qsizetype firstValue)
{
    const QHash<QString, QString> &table = tovraExactMatchTable();
    QString result;
    qsizetype at = 0;
    qsizetype open = firstValue;
    while (open >= 0) {
        // The value ends at its matching U+2069; values may hold values of their own.
        qsizetype close = open + 1;
        for (int depth = 1; close < text.size(); ++close) {
            if (text.at(close) == QChar(0x2068))
                ++depth;
            else if (text.at(close) == QChar(0x2069) && --depth == 0)
                break;
        }
        if (open > at)
            result += translateComposed(text.mid(at, open - at));
        const QString value = text.mid(open + 1, close - open - 1);
        result += QChar(0x2068) + table.value(value, value);
        if (close < text.size())
            result += QChar(0x2069);
        at = close + 1;
        open = text.indexOf(QChar(0x2068), at);
    }
    if (at < text.size())
        result += translateComposed(text.mid(at));
    return result;
}

} // namespace

QString tovraTranslate(const QString &language, const QString &text)
{
    if (language != tovraEnglish)
        return text;
    const QHash<QString, QString> &table = tovraExactMatchTable();
    if (const auto entry = table.constFind(text); entry != table.cend())
        return entry.value();
    if (const qsizetype firstValue = text.indexOf(QChar(0x2068)); firstValue >= 0)
        return translateAroundValues(text, firstValue);
    return translateComposed(text);
}

namespace {

QString translateComposed(const QString &text)
{
    const QHash<QString, QString> &table = tovraExactMatchTable();
    if (const auto entry = table.constFind(text); entry != table.cend())
        return entry.value();

    // A fixed opening followed by one of the known messages, such as a failure named after
    // what failed, or a message of two sentences that each have their entry (the first one's
    // key ends with the space between them), reads wholly in the chosen language.
    static const QList<QPair<QString, QString>> openings = [&table] {
        QList<QPair<QString, QString>> found = tovraFragmentTable();
        for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
            if (entry.key().endsWith(u' '))
                found.append({ entry.key(), entry.value() });
        }
        return found;
    }();
    for (const auto &[arabic, english] : openings) {
        if (!text.startsWith(arabic))
            continue;
        if (const auto rest = table.constFind(text.mid(arabic.size())); rest != table.cend())
            return english + rest.value();
    }

    QString result = text;
    for (const auto &[arabic, english] : tovraFragmentTable())
        result.replace(arabic, english);

    // The notice names the invited address between a fixed opening and a fixed closing; only
    // the address is data.
    static const QString invitationOpening = u"أُرسلت الدعوة إلى "_s;
    if (result.startsWith(invitationOpening)) {
        const QString rest = result.mid(invitationOpening.size());
        const qsizetype closing = rest.indexOf(u". سيحدد"_s);
        return u"Invitation sent to "_s + (closing < 0 ? rest : rest.left(closing))
            + u". The recipient will set a password and complete their profile."_s;
    }

    // A number that reads two ways is named with both readings; only they are data.
    static const QRegularExpression ambiguous(
        u"^الرقم «(.*)» يحتمل قراءتين: (\\S+) أو (\\S+)\\. اكتبه دون فاصلة الآلاف أو بنقطة عشرية\\.$"_s);
    if (const QRegularExpressionMatch match = ambiguous.match(text); match.hasMatch()) {
        return u"The number \u201C"_s + match.captured(1) + u"\u201D reads two ways: "_s + match.captured(2)
            + u" or "_s + match.captured(3)
            + u". Write it without the thousands comma, or with a decimal point."_s;
    }

    result.replace(u" سم • "_s, u" cm • "_s);
    result.replace(u" قطعة"_s, u" pieces"_s);

    for (const QString &suffix : tovraPaySuffixes()) {
        if (result.endsWith(suffix)) {
            result.chop(suffix.size());
            result += table.value(suffix);
        }
    }
    return result;
}

} // namespace

Qt::LayoutDirection tovraDirection(const QString &language)
{
    return language == tovraEnglish ? Qt::LeftToRight : Qt::RightToLeft;
}

QString tovraRoleLabel(const std::optional<QString> &role)
{
    static const QHash<QString, QString> labels = {
        { u"owner"_s, u"المالك"_s },
        { u"accounts_manager"_s, u"مدير الحسابات"_s },
        { u"factory_supervisor"_s, u"مشرف مصنع"_s },
        { u"project_supervisor"_s, u"مشرف مشروع"_s },
        { u"viewer"_s, u"مشاهدة فقط"_s },
        { u"worker"_s, u"العامل"_s },
    };
    if (role) {
        if (const auto label = labels.constFind(*role); label != labels.cend())
            return label.value();
    }
    return u"بدون صلاحية"_s;
}
