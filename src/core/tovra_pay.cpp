/*
 * Reads the server's pay answer into a TovraPayRun, words its rates, adds up a person's ledger and
 * picks the message for a refused request. Amounts from JSON enter through tovraPayAmount and stay
 * whole units with a decimal scale, so sums are exact. A value that does not read makes the whole
 * result none: one bad rate discards the run, one bad entry the balance. The functions share no
 * state and work only on what they are passed.
 */
#include "tovra_pay.h"

#include "tovra_errors.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// 2^53 / 100: below it a double names one two-decimal value alone (see tovraPayAmount).
constexpr double exactCentsBound = 90071992547409.92;

// A missing key or a value that is no string gives an empty text, so a caller that depends on the
// field has to test for that.
QString textOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

std::optional<QDate> dayOf(const QJsonValue &value)
{
    // A value that is no string becomes an empty text here, which is no valid date, so it ends as
    // none too.
    const QDate day = QDate::fromString(value.toString(), Qt::ISODate);
    return day.isValid() ? std::optional(day) : std::nullopt;
}

// The amount scaled to `scale` decimals, as signed units.
TovraLedgerAmount::Units unitsAt(const TovraLedgerAmount &amount, qint64 scale)
{
    // An amount of 12.5 held as 125 at scale 1 becomes 12500 at scale 3. A smaller `scale` changes
    // nothing, so callers pass one at least as large as the amount's own.
    TovraLedgerAmount::Units units = amount.units();
    for (qint64 i = amount.scale(); i < scale; ++i)
        units *= 10;
    return units;
}

} // namespace

std::optional<TovraLedgerAmount> tovraPayAmount(const QJsonValue &value)
{
    // Texts skip the bound and the rounding below, which concern doubles only.
    if (value.isString())
        return TovraLedgerAmount::parse(value);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Written as a negation so that NaN, for which both comparisons are false, is refused along
    // with negative numbers.
    if (!(number >= 0 && number < exactCentsBound))
        return std::nullopt;
    // The double nearest to 300.1 is not exactly that value, but printed with two decimals it
    // reads "300.10".
    return TovraLedgerAmount::parse(QJsonValue(QString::number(number, 'f', 2)));
}

bool TovraPayRun::missingRate() const
{
    return std::any_of(
        lines.cbegin(), lines.cend(), [](const TovraPayLine &line) { return line.missingRate; });
}

std::optional<TovraPayRun> tovraReadPayRun(const QJsonValue &answer)
{
    const QJsonObject object = answer.toObject();
    TovraPayRun run;
    const std::optional<QDate> from = dayOf(object.value(u"from"_s));
    const std::optional<QDate> to = dayOf(object.value(u"to"_s));
    const std::optional<TovraLedgerAmount> total = tovraPayAmount(object.value(u"total"_s));
    // The array test is needed because toArray() turns anything else into an empty array, which
    // would pass for a run without people. An answer that is no object fails here as well, having
    // no dates.
    if (!from || !to || !total || !object.value(u"lines"_s).isArray())
        return std::nullopt;
    run.from = *from;
    run.to = *to;
    run.total = *total;
    for (const QJsonValue &value : object.value(u"lines"_s).toArray()) {
        const QJsonObject row = value.toObject();
        TovraPayLine line;
        line.personId = textOf(row, u"person_id"_s);
        line.personCode = textOf(row, u"person_code"_s);
        line.shortName = textOf(row, u"short_name"_s);
        line.fullName = textOf(row, u"full_name"_s);
        line.wageType = textOf(row, u"wage_type"_s);
        line.missingRate = row.value(u"missing_rate"_s).toBool();
        const std::optional<TovraLedgerAmount> units = tovraPayAmount(row.value(u"units"_s));
        const std::optional<TovraLedgerAmount> amount = tovraPayAmount(row.value(u"amount"_s));
        // Only the person's id is required; an empty code, name or wage type is let through.
        if (line.personId.isEmpty() || !units || !amount || !row.value(u"rates"_s).isArray())
            return std::nullopt;
        line.units = *units;
        line.amount = *amount;
        for (const QJsonValue &rateValue : row.value(u"rates"_s).toArray()) {
            const QJsonObject rateRow = rateValue.toObject();
            const std::optional<TovraLedgerAmount> rate = tovraPayAmount(rateRow.value(u"rate"_s));
            const std::optional<QDate> since = dayOf(rateRow.value(u"from"_s));
            const std::optional<TovraLedgerAmount> rateUnits = tovraPayAmount(rateRow.value(u"units"_s));
            // Leaves the whole function, not just this line: a rate that does not read refuses the
            // run.
            if (!rate || !since || !rateUnits)
                return std::nullopt;
            line.rates.append({ *rate, *since, *rateUnits });
        }
        run.lines.append(std::move(line));
    }
    // Null means that no posted run covers the period. An absent key gives an undefined value,
    // which isNull() does not accept, so it refuses the answer.
    const QJsonValue posted = object.value(u"posted"_s);
    if (posted.isObject()) {
        const QJsonObject row = posted.toObject();
        const std::optional<QDate> postedFrom = dayOf(row.value(u"from"_s));
        const std::optional<QDate> postedTo = dayOf(row.value(u"to"_s));
        if (!postedFrom || !postedTo)
            return std::nullopt;
        run.posted = TovraPostedRun{ textOf(row, u"id"_s), *postedFrom, *postedTo,
            textOf(row, u"project_id"_s), textOf(row, u"entity_id"_s) };
    } else if (!posted.isNull()) {
        return std::nullopt;
    }
    return run;
}

QString tovraPayRatesText(const QList<TovraPayRate> &rates)
{
    QStringList parts;
    // The rates keep the order they came in, and the first is shown without its day. An empty list
    // gives an empty text.
    for (qsizetype i = 0; i < rates.size(); ++i) {
        const QString rate = rates.at(i).rate.text();
        parts.append(i == 0 ? rate : rates.at(i).from.toString(Qt::ISODate) + u": "_s + rate);
    }
    return parts.join(u" · "_s);
}

std::optional<QString> tovraLedgerBalanceText(const QList<TovraLedgerLine> &lines)
{
    // Starts at two decimals and grows to the finest entry, so that all units can be added as
    // whole numbers: 100.00 and 0.125 become 100000 and 125 at scale 3.
    qint64 scale = 2;
    for (const TovraLedgerLine &line : lines) {
        // This loop checks every entry before any is added, which is why the next one may
        // dereference the amounts.
        if (!line.amount || tovraLedgerSign(line.entryType) == 0)
            return std::nullopt;
        scale = std::max(scale, line.amount->scale());
    }
    TovraLedgerAmount::Units balance = 0;
    for (const TovraLedgerLine &line : lines) {
        // A reversal takes the opposite sign of its own entry type. An entry of 50.00 and a
        // reversal of the same type and amount add 5000 and -5000, which leaves 0.
        const int sign = tovraLedgerSign(line.entryType) * (line.reverses.isEmpty() ? 1 : -1);
        balance += sign * unitsAt(*line.amount, scale);
    }
    // The amount is built from the positive magnitude and the minus put in front as text.
    const bool negative = balance < 0;
    const QString magnitude
        = TovraLedgerAmount(negative ? TovraLedgerAmount::Units(-balance) : balance, scale).text();
    return negative ? u"-"_s + magnitude : magnitude;
}

bool tovraReversible(const TovraLedgerLine &line, const QList<TovraLedgerLine> &lines)
{
    if (!line.reverses.isEmpty())
        return false;
    // Only `lines` is searched, so it has to hold the person's reversals too; without them an
    // entry already reversed would look reversible.
    return std::none_of(lines.cbegin(), lines.cend(),
        [&line](const TovraLedgerLine &other) { return other.reverses == line.id; });
}

std::optional<QString> tovraPayRefusalText(const QString &message)
{
    // The two keys that begin with "invalid reason" run on past the colon, so that a reason left
    // out and one too long get different messages.
    static const QList<QPair<QString, QString>> refusals{
        { u"period already posted"_s, u"هذه الفترة مرحّلة بالفعل لهذا الموقع."_s },
        { u"rate missing"_s, u"يوجد يوم مسجل دون أجر سارٍ؛ حدد الأجر ثم أعد الحساب."_s },
        { u"run changed"_s, u"تغيرت الأيام المسجلة منذ الحساب؛ أعد الحساب وراجع الإجمالي."_s },
        { u"id taken"_s, u"المعرّف مستخدم لحركة أخرى؛ أغلق النافذة وأعد المحاولة."_s },
        { u"invalid amount"_s, u"أدخل مبلغًا أكبر من صفر بخانتين عشريتين على الأكثر."_s },
        { u"invalid entry type"_s, u"نوع الحركة غير معتمد."_s },
        { u"reversal mismatch"_s, u"العكس لا يطابق الحركة الأصلية."_s },
        { u"already reversed"_s, u"هذه الحركة معكوسة بالفعل."_s },
        { u"not reversible"_s, u"لا يمكن عكس هذه الحركة."_s },
        { u"invalid reason: a reversal"_s, u"اكتب سبب العكس."_s },
        { u"invalid reason: at most"_s, u"السبب أطول من 500 حرف."_s },
    };
    return tovraRefusalText(refusals, message);
}
