/*
 * Decides whether one dotted version is older than another and words the texts that show a version
 * or the download page. tovraVersionBelow validates both versions before it calls parts, which
 * would turn a part that is no number into 0.
 */
#include "tovra_program_version.h"

#include "tovra_localization.h"

#include <QList>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QList<int> parts(const QString &version)
{
    QList<int> numbers;
    for (const QString &part : version.split(u'.'))
        numbers.append(part.toInt());
    // Trailing zeros say nothing: 1.0 is 1.0.0.
    while (!numbers.isEmpty() && numbers.last() == 0)
        numbers.removeLast();
    return numbers;
}

} // namespace

bool tovraValidVersion(const QString &version)
{
    // Six digits at most also keep each part within an int.
    static const QRegularExpression form(u"^[0-9]{1,6}(\\.[0-9]{1,6}){0,3}$"_s);
    return form.match(version).hasMatch();
}

bool tovraVersionBelow(const QString &version, const std::optional<QString> &oldest)
{
    if (!oldest || !tovraValidVersion(*oldest))
        return false;
    if (!tovraValidVersion(version))
        return true;
    const QList<int> mine = parts(version);
    const QList<int> needed = parts(*oldest);
    // A list that runs out first is the older one: 1.2 gives {1, 2}, below {1, 2, 1}. Parts
    // compare as numbers, so {0, 10} is not below {0, 9, 3}.
    return std::lexicographical_compare(mine.cbegin(), mine.cend(), needed.cbegin(), needed.cend());
}

QString tovraOutdatedProgramMessage(const QString &downloadUrl)
{
    return u"هذه النسخة من البرنامج أقدم مما يقبله الخادم: تعرض البيانات ولا تحفظ شيئًا. ثبّت النسخة الحالية من صفحة التحميل: "_s
        + tovraIsolated(downloadUrl);
}

QString tovraProgramVersionLine(const QString &version)
{
    return u"نسخة البرنامج: "_s + tovraIsolated(version);
}
