#pragma once

#include <QJsonValue>
#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>

// An exact decimal amount of a person's ledger: units x 10^-scale. It never passes through
// floating point and has no upper bound, so sums of any number of decimals stay exact. The
// representation is not normalized: (15, 1) and (150, 2) are both 1.5 and print alike.
class TovraLedgerAmount
{
public:
    using Units = boost::multiprecision::cpp_int;

    // The zero amount (0, 0).
    TovraLedgerAmount() = default;
    // A negative scale is folded into the units, so every amount has scale >= 0.
    TovraLedgerAmount(Units units, qint64 scale);

    // An amount from a backend value: a text as it is, a JSON integer by its digits, a JSON
    // real by its shortest text (1500.0, 1e-7). Only plain non-negative decimals with Latin
    // digits, an optional "+" and an exponent from -100 to 100 are read; nothing is trimmed.
    static std::optional<TovraLedgerAmount> parse(const QJsonValue &value);

    const Units &units() const { return _units; }
    qint64 scale() const { return _scale; }

    // The exact sum, at the larger of the two scales.
    TovraLedgerAmount operator+(const TovraLedgerAmount &other) const;
    // The same amount with the other sign, for a balance, which may go either way.
    TovraLedgerAmount negated() const { return TovraLedgerAmount(-_units, _scale); }

    // Latin digits with at least two and otherwise only significant decimals: 150.00, 0.025.
    // No rounding, no grouping, no currency.
    QString text() const;

private:
    Units _units = 0;
    qint64 _scale = 0;
};
