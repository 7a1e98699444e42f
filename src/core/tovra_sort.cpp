/*
 * Turns text keys into a list of positions: entry i of the result is the index in `keys` of the
 * record that comes i-th, so the records themselves stay where they are. Each kind but Loaded
 * reads every key once into an optional typed key, and byKey then stable-sorts the positions, so
 * equal keys keep their given order.
 */
#include "tovra_sort.h"

#include "tovra_search.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace {

QList<qsizetype> identity(qsizetype size)
{
    QList<qsizetype> order(size);
    std::iota(order.begin(), order.end(), qsizetype(0));
    return order;
}

// Sorts positions by a key made once per record; those without a key go last, in their order.
template <typename Key, typename Less>
QList<qsizetype> byKey(const std::vector<std::optional<Key>> &keys, Less less)
{
    QList<qsizetype> order = identity(qsizetype(keys.size()));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const std::optional<Key> &left = keys[size_t(a)];
        const std::optional<Key> &right = keys[size_t(b)];
        // A present key precedes a missing one and two missing keys tie, which keeps the strict
        // weak ordering std::stable_sort needs; ascending, {none, 5, 3} gives 2, 1, 0.
        if (!left || !right)
            return left.has_value() && !right.has_value();
        return less(*left, *right);
    });
    return order;
}

} // namespace

QList<qsizetype> tovraSortOrder(const QStringList &keys, TovraSortKind kind)
{
    switch (kind) {
    case TovraSortKind::Loaded:
        break;
    case TovraSortKind::Text: {
        // Arabic collation, numbers by value; what is folded for a search compares alike here too.
        QCollator collator{ QLocale(QLocale::Arabic) };
        // By value, "B2" comes before "B10".
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::optional<QCollatorSortKey>> sortKeys;
        sortKeys.reserve(size_t(keys.size()));
        for (const QString &key : keys) {
            // A key left blank by folding, such as one of tatweel alone, counts as missing and
            // goes last.
            const QString folded = tovraSearchFold(key).trimmed();
            sortKeys.push_back(folded.isEmpty() ? std::nullopt : std::optional(collator.sortKey(folded)));
        }
        return byKey(
            sortKeys, [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; });
    }
    case TovraSortKind::Number: {
        std::vector<std::optional<qlonglong>> numbers;
        numbers.reserve(size_t(keys.size()));
        for (const QString &key : keys) {
            bool ok = false;
            // Folding makes "١٢" read as 12; "12.5" or a value beyond 64 bits fails and goes last.
            const qlonglong value = tovraSearchFold(key).trimmed().toLongLong(&ok);
            numbers.push_back(ok ? std::optional(value) : std::nullopt);
        }
        return byKey(numbers, std::less<qlonglong>());
    }
    case TovraSortKind::Newest: {
        std::vector<std::optional<qint64>> times;
        times.reserve(size_t(keys.size()));
        for (const QString &key : keys) {
            const QDateTime time = QDateTime::fromString(key, Qt::ISODateWithMs);
            times.push_back(time.isValid() ? std::optional(time.toMSecsSinceEpoch()) : std::nullopt);
        }
        // The reversed comparison sees readable times only, so unreadable dates still end up last.
        return byKey(times, std::greater<qint64>());
    }
    }
    return identity(keys.size());
}
