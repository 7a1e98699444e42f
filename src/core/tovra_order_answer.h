#pragma once

#include "tovra_records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>

// The answer of the orders request. A company's orders hold about ten line objects each, and read
// into Qt's JSON values they take several times the answer's size, while a page shows the lines of
// the few orders opened. So each order is read as a record, its "lines" kept as the bytes of
// their JSON, by order id, and read when an order is shown in full. Fails with FormatError when the answer is
// not a JSON list of objects.
struct TovraOrderRows
{
    TovraOrderRecords orders;
    QHash<QString, QByteArray> lines;
};
TovraOrderRows tovraOrderRows(const QByteArray &answer);

// Qt's JSON values hold a whole real as an integer (120.0 reads back as 120, even when made
// from a double), while an order line must show its numbers as they were stored. So reading the
// lines notes, per line, which numbers were written as reals.
enum TovraOrderLineReal : quint8 { TovraLengthReal = 1, TovraWidthReal = 2, TovraQtyReal = 4 };

// An order's lines as tovraOrderRows keeps them, read: the list (empty when the text is not a
// JSON list), and one byte of TovraOrderLineReal flags per line up to the last with a real.
struct TovraOrderLines
{
    QJsonArray list;
    QByteArray reals;
};
TovraOrderLines tovraOrderLines(QByteArrayView lines);

// Whether the kept lines of an order list at least one line, without reading them.
bool tovraHasOrderLines(QByteArrayView lines);

// A number of an order line as the backend returned it: with its fraction when it was written
// as a real (120.0), else as tovraValueText gives it; an empty text for none.
QString tovraOrderLineNumber(const QJsonValue &value, bool real);
