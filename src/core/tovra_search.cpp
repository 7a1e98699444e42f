#include "tovra_search.h"

namespace {

// Marks that change neither the letters nor the word: the harakat and Quranic marks, the
// superscript alef, tatweel, and the direction and joining controls.
bool dropped(char16_t c)
{
    return (c >= 0x064B && c <= 0x065F) || c == 0x0670 || c == 0x0640 || c == 0x061C || c == 0x200C
        || c == 0x200D || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString tovraSearchFold(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (dropped(u))
            continue;
        switch (u) {
        case 0x0622: // آ
        case 0x0623: // أ
        case 0x0625: // إ
        case 0x0671: // ٱ
            folded += QChar(0x0627);
            continue;
        case 0x0629: // ة
            folded += QChar(0x0647);
            continue;
        case 0x0649: // ى
            folded += QChar(0x064A);
            continue;
        default:
            break;
        }
        if (u >= 0x0660 && u <= 0x0669)
            folded += QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            folded += QChar(u'0' + (u - 0x06F0));
        else
            folded += c;
    }
    // Case folding last: it keeps surrogate pairs together and may change the length.
    return folded.toCaseFolded();
}
