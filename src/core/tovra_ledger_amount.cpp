#include "tovra_ledger_amount.h"

#include "tovra_validation.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Exponents beyond this bound are refused, so a short text cannot ask for a number with
// billions of digits.
constexpr int maxExponent = 100;

TovraLedgerAmount::Units powerOfTen(qint64 exponent)
{
    return boost::multiprecision::pow(TovraLedgerAmount::Units(10), static_cast<unsigned>(exponent));
}

// The exponent group as a number, or none when it lies outside the accepted bounds. Leading
// zeros are allowed, so the digits are counted only after they are dropped.
std::optional<int> boundedExponent(const QString &group)
{
    if (group.isEmpty())
        return 0;
    const bool negative = group.startsWith(u'-');
    QString digits = group.startsWith(u'-') || group.startsWith(u'+') ? group.mid(1) : group;
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits.size() > 3)
        return std::nullopt;
    const int magnitude = digits.toInt();
    if (magnitude > maxExponent)
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

// Boost reads a leading 0 as the start of an octal number, so the zeros go first.
TovraLedgerAmount::Units decimalUnits(const QString &digits)
{
    qsizetype start = 0;
    while (start < digits.size() - 1 && digits.at(start) == u'0')
        ++start;
    return TovraLedgerAmount::Units(digits.mid(start).toLatin1().constData());
}

} // namespace

TovraLedgerAmount::TovraLedgerAmount(Units units, qint64 scale) : _units(std::move(units)), _scale(scale)
{
    if (_scale < 0) {
        _units *= powerOfTen(-_scale);
        _scale = 0;
    }
}

std::optional<TovraLedgerAmount> TovraLedgerAmount::parse(const QJsonValue &value)
{
    // [0-9], not \d: only ASCII digits count, whatever the regular expression engine's
    // notion of a digit.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"([+]?)([0-9]+)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?"_s));

    const std::optional<QString> text = tovraValueText(value);
    if (!text)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<int> exponent = boundedExponent(match.captured(4));
    if (!exponent)
        return std::nullopt;
    const QString fraction = match.captured(3);
    return TovraLedgerAmount(decimalUnits(match.captured(2) + fraction), fraction.size() - *exponent);
}

TovraLedgerAmount TovraLedgerAmount::operator+(const TovraLedgerAmount &other) const
{
    const qint64 scale = std::max(_scale, other._scale);
    return TovraLedgerAmount(
        _units * powerOfTen(scale - _scale) + other._units * powerOfTen(scale - other._scale), scale);
}

QString TovraLedgerAmount::text() const
{
    // Amounts made by parse and + are never negative; one built by hand may be, and then it
    // prints its magnitude behind the sign instead of a zero-padded minus.
    const bool negative = _units < 0;
    QString digits = QString::fromStdString((negative ? Units(-_units) : _units).str());
    const QString sign = negative ? u"-"_s : QString();
    if (digits.size() < _scale + 1)
        digits.prepend(QString(_scale + 1 - digits.size(), u'0'));
    if (_scale == 0)
        return sign + digits + u".00"_s;
    const QString integerPart = digits.left(digits.size() - _scale);
    QString fractionPart = digits.right(_scale);
    while (fractionPart.size() > 2 && fractionPart.endsWith(u'0'))
        fractionPart.chop(1);
    if (fractionPart.size() < 2)
        fractionPart += QString(2 - fractionPart.size(), u'0');
    return sign + integerPart + u'.' + fractionPart;
}
