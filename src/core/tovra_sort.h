#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// How a list page puts its records in order when the user picks a sort.
enum class TovraSortKind {
    // As the load gave them.
    Loaded,
    // By a name or a code, the way people read them: Arabic letter forms that a search takes as
    // one (أ إ آ ا, ة ه, ى ي) side by side, diacritics ignored, and numbers inside a text by
    // their value ("عامل 9" before "عامل 10").
    Text,
    // By a whole number, smallest first; a text that is no number comes last.
    Number,
    // By a stored time ("2025-01-03T10:00:00+00:00" and the like), newest first; none comes last.
    Newest,
};

// The positions of `keys` in the order `kind` puts them. Equal keys keep their order, so a sort
// of a reloaded list never shuffles records that compare the same.
QList<qsizetype> tovraSortOrder(const QStringList &keys, TovraSortKind kind);

// One choice of a page's sort: its Arabic label, and what of a record it sorts by.
template <typename Record> struct TovraSortChoice
{
    QString label;
    TovraSortKind kind = TovraSortKind::Loaded;
    std::function<QString(const Record &)> key;
};

// The records in the order of `choice`.
template <typename Record>
QList<Record> tovraSorted(const QList<Record> &records, const TovraSortChoice<Record> &choice)
{
    if (choice.kind == TovraSortKind::Loaded || !choice.key)
        return records;
    QStringList keys;
    keys.reserve(records.size());
    for (const Record &record : records)
        keys.append(choice.key(record));
    QList<Record> sorted;
    sorted.reserve(records.size());
    for (const qsizetype at : tovraSortOrder(keys, choice.kind))
        sorted.append(records.at(at));
    return sorted;
}
