#include "tovra_order_answer.h"

#include "tovra_errors.h"
#include "tovra_validation.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A walk over JSON text that tells where each value begins and ends, for answers too large to be
// read into Qt's JSON values whole. It follows only the structure (brackets, strings, keys); what
// it hands on is read by Qt's reader, which checks the rest. Only keys holding an escape are
// decoded.
class JsonWalk
{
public:
    struct Level
    {
        bool object;
        bool expectingKey;
        QByteArrayView key; // of the member whose value comes next, as UTF-8
        qsizetype keyAt = -1; // where that key's opening quote stands
        qsizetype elements = 0; // values completed so far, in a list
        QByteArray decodedKey; // what key views when the key held an escape
    };
    using Levels = std::vector<Level>;

    explicit JsonWalk(QByteArrayView text) : _text(text) { }

    // Calls visitor.begins(levels, at) as a value begins at `at` and visitor.ends(levels, end,
    // real) when it ends before `end`, where levels are the lists and objects around the value
    // and real tells a number written with a point or an exponent. False when the brackets and
    // strings do not make JSON.
    template <typename Visitor> bool walk(Visitor &visitor)
    {
        const qsizetype size = _text.size();
        for (qsizetype at = 0; at < size;) {
            const char c = _text[at];
            switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ':':
                ++at;
                break;
            case ',':
                if (!_open.empty() && _open.back().object)
                    _open.back().expectingKey = true;
                ++at;
                break;
            case '{':
            case '[':
                visitor.begins(_open, at);
                _open.push_back(Level{ c == '{', c == '{', {}, -1, 0, {} });
                ++at;
                break;
            case '}':
            case ']':
                if (_open.empty() || _open.back().object != (c == '}'))
                    return false;
                _open.pop_back();
                ++at;
                _ended(visitor, at, false);
                break;
            case '"': {
                const qsizetype end = _stringEnd(at);
                if (end < 0)
                    return false;
                const QByteArrayView inside = _text.sliced(at + 1, end - at - 1);
                if (!_open.empty() && _open.back().object && _open.back().expectingKey) {
                    _key(inside, at);
                } else {
                    visitor.begins(_open, at);
                    _ended(visitor, end + 1, false);
                }
                at = end + 1;
                break;
            }
            default: {
                qsizetype end = at;
                bool real = false;
                while (
                    end < size && _text[end] != '\0' && std::strchr("0123456789+-.eEtruefalsn", _text[end])) {
                    real = real || _text[end] == '.' || _text[end] == 'e' || _text[end] == 'E';
                    ++end;
                }
                if (end == at)
                    return false;
                visitor.begins(_open, at);
                // Letters here belong to true, false or null, whose "e" is no exponent.
                _ended(visitor, end, real && (c == '-' || (c >= '0' && c <= '9')));
                at = end;
                break;
            }
            }
        }
        return _open.empty();
    }

private:
    template <typename Visitor> void _ended(Visitor &visitor, qsizetype end, bool real)
    {
        visitor.ends(_open, end, real);
        if (!_open.empty() && !_open.back().object)
            ++_open.back().elements;
    }

    void _key(QByteArrayView inside, qsizetype at)
    {
        Level &level = _open.back();
        level.expectingKey = false;
        level.keyAt = at;
        if (!inside.contains('\\')) {
            level.key = inside;
            return;
        }
        const QByteArray list = "[\"" + inside.toByteArray() + "\"]";
        level.decodedKey = QJsonDocument::fromJson(list).array().at(0).toString().toUtf8();
        level.key = level.decodedKey;
    }

    // The position of the quote that closes the string opened at `at`, or -1.
    qsizetype _stringEnd(qsizetype at) const
    {
        const char *begin = _text.data();
        for (qsizetype from = at + 1; from < _text.size();) {
            const auto *quote
                = static_cast<const char *>(std::memchr(begin + from, '"', size_t(_text.size() - from)));
            if (!quote)
                return -1;
            // Escaped when an odd number of backslashes stands before it.
            qsizetype slashes = 0;
            while (quote - slashes - 1 > begin + at && quote[-slashes - 1] == '\\')
                ++slashes;
            if (slashes % 2 == 0)
                return quote - begin;
            from = quote - begin + 1;
        }
        return -1;
    }

    QByteArrayView _text;
    Levels _open;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isLinesMember(const JsonWalk::Levels &open)
{
    return open.size() == 2 && !open[0].object && open[1].object && open[1].key == "lines";
}

// Finds each row's "lines" member in the orders answer: the bytes of its value, and the span to
// cut from the answer to leave the row without it.
struct LinesFinder
{
    struct Cut
    {
        qsizetype from;
        qsizetype to;
    };

    explicit LinesFinder(QByteArrayView answer) : text(answer) { }

    void begins(const JsonWalk::Levels &open, qsizetype at)
    {
        if (isLinesMember(open))
            _valueAt = at;
    }

    void ends(const JsonWalk::Levels &open, qsizetype end, bool)
    {
        if (isLinesMember(open) && _valueAt >= 0) {
            const qsizetype row = open[0].elements;
            if (lines.size() <= row)
                lines.resize(row + 1);
            // When a key comes twice the last one holds, as with Qt's reader.
            lines[row] = text.sliced(_valueAt, end - _valueAt).toByteArray();
            cuts.append(_cut(open[1].keyAt, end));
            _valueAt = -1;
        }
    }

    // The member from its key to the end of its value, with the comma that parts it from the
    // one before, or for a first member (or one after a member already cut) the one after.
    Cut _cut(qsizetype keyAt, qsizetype end) const
    {
        qsizetype before = keyAt - 1;
        while (before >= 0 && isSpace(text[before]))
            --before;
        if (before >= 0 && text[before] == ',' && (cuts.isEmpty() || before >= cuts.last().to))
            return { before, end };
        qsizetype after = end;
        while (after < text.size() && isSpace(text[after]))
            ++after;
        if (after < text.size() && text[after] == ',')
            return { keyAt, after + 1 };
        return { keyAt, end };
    }

    QByteArrayView text;
    QList<QByteArray> lines; // by row
    QList<Cut> cuts;
    qsizetype _valueAt = -1;
};

// Notes which numbers of each line of one order's lines were written as reals.
struct RealsFinder
{
    void begins(const JsonWalk::Levels &, qsizetype) { }

    void ends(const JsonWalk::Levels &open, qsizetype, bool real)
    {
        if (!real || open.size() != 2 || open[0].object || !open[1].object)
            return;
        const qsizetype line = open[0].elements;
        quint8 flag = 0;
        if (open[1].key == "length_cm")
            flag = TovraLengthReal;
        else if (open[1].key == "width_cm")
            flag = TovraWidthReal;
        else if (open[1].key == "qty")
            flag = TovraQtyReal;
        if (!flag)
            return;
        if (reals.size() <= line)
            reals.resize(line + 1, '\0');
        reals[line] = char(quint8(reals[line]) | flag);
    }

    QByteArray reals;
};

} // namespace

TovraOrderRows tovraOrderRows(const QByteArray &answer)
{
    const auto notAList
        = [] { return FormatError(u"The answer for tovra_manufacturing_orders is not a JSON list"_s); };
    LinesFinder finder(answer);
    if (!JsonWalk(answer).walk(finder))
        throw notAList();
    // The rest of the answer, without the lines, is what Qt reads.
    QByteArray rest;
    rest.reserve(answer.size());
    qsizetype from = 0;
    for (const LinesFinder::Cut &cut : std::as_const(finder.cuts)) {
        // Cuts follow each other; the bounds only keep the slices inside the answer whatever
        // bytes the walk was given.
        const qsizetype cutFrom = std::max(cut.from, from);
        rest.append(QByteArrayView(answer).sliced(from, cutFrom - from));
        from = std::max(cut.to, from);
    }
    rest.append(QByteArrayView(answer).sliced(from));
    const QJsonDocument document = QJsonDocument::fromJson(rest);
    if (!document.isArray())
        throw notAList();
    const QJsonArray list = document.array();
    TovraOrderRows orders;
    orders.orders.reserve(list.size());
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            throw FormatError(u"Unexpected answer: a row is not a JSON object"_s);
        orders.orders.append(TovraOrderRecord::fromRow(element.toObject()));
    }
    orders.lines.reserve(finder.lines.size());
    for (qsizetype row = 0; row < orders.orders.size() && row < finder.lines.size(); ++row) {
        if (!finder.lines[row].isEmpty())
            orders.lines.insert(orders.orders[row].id, finder.lines[row]);
    }
    return orders;
}

bool tovraHasOrderLines(QByteArrayView lines)
{
    const QByteArrayView text = lines.trimmed();
    return text.startsWith('[') && !text.sliced(1).trimmed().startsWith(']');
}

TovraOrderLines tovraOrderLines(QByteArrayView lines)
{
    TovraOrderLines read{ QJsonDocument::fromJson(lines.toByteArray()).array(), {} };
    RealsFinder reals;
    if (!read.list.isEmpty() && JsonWalk(lines).walk(reals))
        read.reals = std::move(reals.reals);
    return read;
}

QString tovraOrderLineNumber(const QJsonValue &value, bool real)
{
    if (real && value.isDouble())
        return tovraRealText(value.toDouble());
    return tovraValueText(value).value_or(QString());
}
