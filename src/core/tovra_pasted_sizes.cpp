/*
 * Turns spreadsheet text into the sizes of an order, or into the reasons why it is refused.
 * tovraSizesFile checks and decodes a file's bytes and hands the text to tovraPastedSizes, which
 * picks one separator, has recordsOf split the text, cleans the fields and tests each row. Rule
 * violations arrive as TovraError exceptions and leave as refusals with a line number, so the
 * caller looks at accepted() instead of catching them. No state is kept between calls.
 */
#include "tovra_pasted_sizes.h"

#include "tovra_errors.h"
#include "tovra_localization.h"
#include "tovra_validation.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Record
{
    qsizetype line = 0; // where the record starts
    QStringList fields;
};

// The records of a text as spreadsheets write them: CR LF, LF or CR end a line, and a quoted
// field keeps the separator and line breaks inside it. Only a quote at a field's start opens
// one; elsewhere a quote is an ordinary character.
QList<Record> recordsOf(const QString &text, QChar separator)
{
    QList<Record> records;
    Record record{ 1, {} };
    QString field;
    qsizetype line = 1;
    bool quoted = false;
    bool fieldStarted = false;
    // Expects `line` to be advanced already, because the fresh record takes it as its own starting
    // line.
    const auto endRecord = [&] {
        record.fields.append(field);
        records.append(record);
        record = Record{ line, {} };
        field.clear();
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineBreak = c == u'\n' || c == u'\r';
        if (lineBreak) {
            // CR LF is consumed as one break, so it raises the line count once, inside quotes as
            // well as outside.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            ++line;
        }
        if (quoted) {
            // Inside quotes a doubled quote stands for one and the field goes on; a single quote
            // closes it. The text after a closing quote is still added to the same field, until a
            // separator or a line break.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                // Any style of line break inside a quoted field is stored as a single LF.
                field += lineBreak ? QChar(u'\n') : c;
            }
            continue;
        }
        if (lineBreak) {
            endRecord();
        } else if (c == separator) {
            record.fields.append(field);
            field.clear();
            // Resetting the flag lets the next field open with a quote. White space before that
            // quote does not set it, so a quoted field may be indented.
            fieldStarted = false;
        } else if (c == u'"' && !fieldStarted && field.trimmed().isEmpty()) {
            field.clear();
            quoted = true;
            fieldStarted = true;
        } else {
            field += c;
            fieldStarted = fieldStarted || !c.isSpace();
        }
    }
    // The last line may lack a line break, and a quote may still be open at the end; both still
    // give their record. A text that ends with a line break adds no empty record.
    if (!field.isEmpty() || !record.fields.isEmpty() || quoted)
        endRecord();
    return records;
}

// A field as it counts: without the white space and direction marks around it.
QString cleaned(const QString &field)
{
    static const QRegularExpression directionMarks(u"^[\\s\u061C\u200E\u200F]+|[\\s\u061C\u200E\u200F]+$"_s);
    return QString(field).remove(directionMarks);
}

bool hasDigit(const QStringList &fields)
{
    // QChar::isDigit accepts the decimal digits of every script, so a first row written in
    // Arabic-Indic digits is data and not a heading.
    for (const QString &field : fields) {
        for (const QChar c : field) {
            if (c.isDigit())
                return true;
        }
    }
    return false;
}

// A stone or finish as stored: written as stored, or as the English it is shown with.
std::optional<QString> choiceOf(const QString &written, const QStringList &choices)
{
    // The stored text must match exactly, the English label in any letter case. Either way the
    // stored text is returned, so an order never holds the English.
    for (const QString &choice : choices) {
        if (written == choice
            || written.compare(tovraTranslate(tovraEnglish.toString(), choice), Qt::CaseInsensitive) == 0)
            return choice;
    }
    return std::nullopt;
}

const QString columnsText
    = u"يحتاج السطر 5 أعمدة (الخامة، التشطيب، الطول، العرض، العدد) أو 3 أعمدة (الطول، العرض، العدد)"_s;
const QString stoneText = u"اكتب الخامة رخام أو جرانيت"_s;
const QString finishText = u"اكتب التشطيب لامع أو غشيم أو آخر"_s;
const QString emptyText = u"لا توجد مقاسات في النص الملصق"_s;

} // namespace

const QStringList &tovraOrderStones()
{
    static const QStringList list{ u"رخام"_s, u"جرانيت"_s };
    return list;
}

const QStringList &tovraOrderFinishes()
{
    static const QStringList list{ u"لامع"_s, u"غشيم"_s, u"آخر"_s };
    return list;
}

TovraPastedSizes tovraPastedSizes(
    const QString &text, const QString &stone, const QString &finish, qsizetype kept)
{
    QString body = text;
    // Left in place, the mark would become part of the first field: a stone there would match no
    // choice, and a quote there would not open a quoted field.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    // Chosen once for the whole text. In "120,5;60;2" the semicolon wins, which gives the three
    // fields 120,5 and 60 and 2.
    const QChar separator = body.contains(u'\t') ? u'\t' : (body.contains(u';') ? u';' : u',');

    TovraPastedSizes result;
    QList<TovraSizeRefusal> refused;
    qsizetype lines = 0; // the lines that hold a size, taken or not
    bool first = true;
    for (const Record &record : recordsOf(body, separator)) {
        QStringList fields;
        for (const QString &field : record.fields)
            fields.append(cleaned(field));
        // Passed over before `first` is cleared, so blank lines above the headings do not stop
        // them from being recognised.
        if (std::all_of(fields.cbegin(), fields.cend(), [](const QString &f) { return f.isEmpty(); }))
            continue;
        if (first && !hasDigit(fields)) {
            first = false;
            result.headerSkipped = true;
            continue;
        }
        first = false;
        ++lines;
        // A line ended by a separator ("120,60,2,") has an empty field more than it holds.
        while ((fields.size() > 5 || fields.size() == 4) && fields.last().isEmpty())
            fields.removeLast();
        // The trimming above brings six fields down to five and four down to three. Five fields
        // with an empty last one stay five, so an empty quantity is left to the number rules.
        if (fields.size() != 5 && fields.size() != 3) {
            refused.append({ record.line, columnsText });
            continue;
        }
        const bool named = fields.size() == 5;
        // With three columns the caller's stone and finish are taken unchecked, so the two
        // refusals below can only arise from a line of five.
        const std::optional<QString> lineStone = named ? choiceOf(fields.at(0), tovraOrderStones()) : stone;
        const std::optional<QString> lineFinish
            = named ? choiceOf(fields.at(1), tovraOrderFinishes()) : finish;
        if (!lineStone) {
            refused.append({ record.line, stoneText });
            continue;
        }
        if (!lineFinish) {
            refused.append({ record.line, finishText });
            continue;
        }
        const qsizetype at = named ? 2 : 0;
        const TovraTypedSize size{ *lineStone, *lineFinish, fields.at(at), fields.at(at + 1),
            fields.at(at + 2) };
        // Called only for the exceptions it throws; the size keeps its numbers as text.
        try {
            tovraManufacturingLine(size.stone, size.finish, size.length, size.width, size.qty);
        } catch (const TovraError &failure) {
            refused.append({ record.line, failure.message() });
            continue;
        }
        result.sizes.append(size);
    }

    if (lines == 0) {
        result.refusals.append({ 0, emptyText });
    } else {
        // Refused lines count too: with 3 sizes kept and 4 lines pasted, 7 is checked even if one
        // of the 4 was refused.
        try {
            validateTovraOrderLineCount(kept + lines);
        } catch (const TovraError &failure) {
            result.refusals.append({ 0, failure.message() });
        }
    }
    result.refusals.append(refused);
    // Sizes collected before or after a refused line are dropped here, which makes the paste all
    // or nothing.
    if (!result.accepted())
        result.sizes.clear();
    return result;
}

TovraPastedSizes tovraSizesFile(
    const QByteArray &bytes, const QString &stone, const QString &finish, qsizetype kept)
{
    // Checked before decoding, so an oversized file is never converted to text.
    if (bytes.size() > tovraMaxSizesFileBytes)
        return { {}, { { 0, u"الملف أكبر من قائمة مقاسات؛ اختر ملف CSV للمقاسات"_s } }, false };
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding takes place when the result is converted to QString, so hasError() has to be
    // asked after this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return { {}, { { 0, u"الملف ليس نصًا بترميز UTF-8؛ احفظه من جدول البيانات بصيغة CSV UTF-8"_s } },
            false };
    return tovraPastedSizes(text, stone, finish, kept);
}
