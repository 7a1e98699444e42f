#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Sizes of an order that come from a spreadsheet: rows copied and pasted into the order's table,
// or a CSV file of them. Every line is read with the rules a typed size is read with
// (tovraManufacturingLine) and the order's size limit (validateTovraOrderLineCount), and a paste
// is taken whole or not at all: one refused line refuses it, so an order never holds half of
// what was pasted.

// A size as the order's table holds it: the stone and finish (their Arabic texts), the numbers
// as typed or pasted, read only when the order is sent.
struct TovraTypedSize
{
    QString stone;
    QString finish;
    QString length;
    QString width;
    QString qty;
    bool operator==(const TovraTypedSize &) const = default;
};

// The stones and finishes a size may have, as stored (Arabic) and shown translated; the first
// of each is what a new size starts with.
const QStringList &tovraOrderStones();
const QStringList &tovraOrderFinishes();

// A line of the pasted text that is not taken, and why (Arabic, one of the messages of the
// number rules or of the reading below). `line` counts the text's lines from 1, empty ones
// included, so it names the row in the spreadsheet; 0 is the paste as a whole.
struct TovraSizeRefusal
{
    qsizetype line = 0;
    QString reason;
    bool operator==(const TovraSizeRefusal &) const = default;
};

struct TovraPastedSizes
{
    QList<TovraTypedSize> sizes; // in the text's order; empty when anything was refused
    QList<TovraSizeRefusal> refusals; // the paste as a whole first, then by line
    bool headerSkipped = false; // the first line named the columns
    bool accepted() const { return refusals.isEmpty(); }
};

// Reads rows copied from a spreadsheet or a CSV file. Fields are separated by tabs when the text
// holds one (a spreadsheet's copy), else by semicolons when it holds one (a CSV of a locale whose
// decimal mark is a comma), else by commas; a field in double quotes may hold the separator, a
// line break and "" for a quote. A line holds either five fields (stone, finish, length, width,
// quantity) or three (length, width, quantity: the size takes `stone` and `finish`); a stone or
// finish is written as stored or as its English label. Empty lines, and lines of nothing but
// separators, are passed over; a first line without a digit is taken for the column headings.
// `kept` is the number of sizes the order keeps beside the pasted ones, for the size limit.
TovraPastedSizes tovraPastedSizes(
    const QString &text, const QString &stone, const QString &finish, qsizetype kept);

// The largest sizes file read: a hundred sizes take a few kilobytes.
inline constexpr qsizetype tovraMaxSizesFileBytes = 1 << 20;

// The same for a file's bytes: UTF-8 text, a byte order mark allowed. A file that is larger than
// tovraMaxSizesFileBytes or not UTF-8 (a spreadsheet's CSV in a legacy code page) is refused as a
// whole.
TovraPastedSizes tovraSizesFile(
    const QByteArray &bytes, const QString &stone, const QString &finish, qsizetype kept);
