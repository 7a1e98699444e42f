/*
 * Turns orders, ledger entries and attendance records into report sheets, dashboard figures and
 * CSV. The report builders parse the stored text into exact amounts, sum those, and write them out
 * as text at the end, so rounding does not build up along a sum. A stored amount that does not
 * parse is left out of its sum, and the pay and cutting sheets say so in words. Cells hold either
 * stored data or the program's Arabic words, and the language is chosen late, when tovraReportText
 * reads a cell; tovraReportCsvRows does this for a whole report and gives the rows that tovraCsv
 * encodes. The statement expects entries already cut to its period by tovraEntriesInPeriod, while
 * the pay slip takes the longer ledger and cuts it itself.
 */
#include "tovra_reports.h"

#include "tovra_account_statement.h"
#include "tovra_directory.h"
#include "tovra_errors.h"
#include "tovra_localization.h"
#include "tovra_pay.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A missing or null column reads as an empty text, so callers compare and print without a separate
// check.
QString text(const TovraRow &row, const QString &column)
{
    return tovraValueText(row.value(column)).value_or(QString());
}

// The exponent must not be negative, since the cast to unsigned would turn it into a huge power;
// tovraRoundedText checks the sign of its difference before it calls this.
TovraLedgerAmount::Units powerOfTen(qint64 exponent)
{
    return boost::multiprecision::pow(TovraLedgerAmount::Units(10), static_cast<unsigned>(exponent));
}

// An amount with only its significant decimals and no point when it is whole: pieces 24,
// shifts 1.5.
QString plainText(const TovraLedgerAmount &amount)
{
    QString written = amount.text();
    // Zeros are cut only behind a point, otherwise 100 would shrink to 1. With one, "1.50" becomes
    // "1.5", and "24.00" becomes "24." and then "24".
    if (written.contains(u'.')) {
        while (written.endsWith(u'0'))
            written.chop(1);
        if (written.endsWith(u'.'))
            written.chop(1);
    }
    return written;
}

// Wraps the text as a JSON string so that sizes and counts go through the same parser as the
// backend's amounts. Text it refuses gives none, which callers must tell apart from zero.
std::optional<TovraLedgerAmount> amountOf(const QString &stored)
{
    return TovraLedgerAmount::parse(QJsonValue(stored));
}

TovraReportColumn column(const QString &title, int weight, bool numeric = false)
{
    // The struct takes numeric before weight, the reverse of this helper's parameters, so a change
    // to either order has to be matched here.
    return { title, numeric, weight };
}

// Adds no formatting: the caller passes the finished digits, or an empty text for a blank cell.
TovraReportCell number(const QString &value)
{
    return TovraReportCell::data(value);
}

} // namespace

// Cells made of the program's own words are translated here, at the moment of output; names, codes
// and amounts come out the same in whatever language is asked for.
QString tovraReportText(const TovraReportCell &cell, const QString &language)
{
    return cell.translated ? tovraTranslate(language, cell.text) : cell.text;
}

// Multiplies the units and adds the scales, so nothing is rounded: 1.5 × 2.25 is 15 at scale 1
// times 225 at scale 2, giving 3375 at scale 3, which is 3.375.
TovraLedgerAmount tovraProduct(const TovraLedgerAmount &a, const TovraLedgerAmount &b)
{
    return TovraLedgerAmount(a.units() * b.units(), a.scale() + b.scale());
}

QString tovraRoundedText(const TovraLedgerAmount &amount, int places)
{
    // Works on whole units, without floating point. For 3.375 at two places the units are 3375 and
    // one digit is dropped: 3375 / 10 leaves 337 with a rest of 5, and 5 × 2 reaches 10, so the
    // result is 338, written "3.38".
    TovraLedgerAmount::Units units = amount.units();
    const qint64 drop = amount.scale() - places;
    if (drop > 0) {
        const TovraLedgerAmount::Units divisor = powerOfTen(drop);
        TovraLedgerAmount::Units rest = units % divisor;
        units /= divisor;
        // Half up: what is cut off is at least half of the last place kept.
        if (rest * 2 >= divisor)
            units += 1;
    } else if (drop < 0) {
        // The amount has fewer decimals than asked for, so zeros are added: 1.5 at two places goes
        // from 15 to 150 and prints as "1.50".
        units *= powerOfTen(-drop);
    }
    // Padding to one digit more than the decimals keeps a zero in front of the point: 5 units at
    // two places become "005" and then "0.05".
    QString digits = QString::fromStdString(units.str()).rightJustified(places + 1, u'0');
    if (places <= 0)
        return digits;
    return digits.left(digits.size() - places) + u'.' + digits.right(places);
}

// Cutting list ----------------------------------------------------------------------------

bool tovraMayPrintCuttingList(const TovraRoleSet &roles, const QStringList &factoryIds,
    const QStringList &projectIds, const TovraOrderRecord &order)
{
    // The roles are tried in turn and one that fits is enough, so someone holding several roles
    // gets the widest of them. An owner passes whatever the order's state.
    if (roles.contains(u"owner"_s))
        return true;
    // A factory supervisor needs an order that has left the pending state and names one of their
    // own factories. The test for an empty id keeps an order without a factory from matching an
    // empty entry in factoryIds.
    if (roles.contains(u"factory_supervisor"_s) && !order.pending() && !order.factoryEntityId.isEmpty()
        && factoryIds.contains(order.factoryEntityId))
        return true;
    // A project supervisor is matched by project alone, so an order still waiting for a factory
    // can be printed too.
    return roles.contains(u"project_supervisor"_s) && projectIds.contains(order.projectId);
}

// Gives the exact area of all the line's pieces in square metres, or none when length, width or
// quantity does not parse; a guessed zero would pass for a real size in the totals.
std::optional<TovraLedgerAmount> tovraLineArea(const TovraCuttingLine &line)
{
    const std::optional<TovraLedgerAmount> length = amountOf(line.length);
    const std::optional<TovraLedgerAmount> width = amountOf(line.width);
    const std::optional<TovraLedgerAmount> qty = amountOf(line.qty);
    if (!length || !width || !qty)
        return std::nullopt;
    // cm × cm is a ten-thousandth of a square metre.
    const TovraLedgerAmount product = tovraProduct(tovraProduct(*length, *width), *qty);
    // Raising the scale by four divides by 10,000 without losing a digit. Two pieces of 120.5 × 60
    // cm give 144600 at scale 1, that is 14460 cm², and the same units at scale 5 are 1.446 m².
    return TovraLedgerAmount(product.units(), product.scale() + 4);
}

// Gathers lines by the exact text of stone and finish. Groups stand in the order their first line
// appears, and lines keep their order within a group, so the sheet follows the order as it was
// entered.
QList<TovraCuttingGroup> tovraCuttingGroups(const QList<TovraCuttingLine> &lines)
{
    QList<TovraCuttingGroup> groups;
    for (const TovraCuttingLine &line : lines) {
        auto group = std::find_if(groups.begin(), groups.end(),
            [&](const TovraCuttingGroup &g) { return g.stone == line.stone && g.finish == line.finish; });
        if (group == groups.end()) {
            groups.append(TovraCuttingGroup{ line.stone, line.finish, {}, {}, {}, {}, true });
            // The append may move the list's storage and leave the earlier iterator dangling, so
            // the new group is looked up again from the end.
            group = groups.end() - 1;
        }
        group->lines.append(line);
        const std::optional<TovraLedgerAmount> area = tovraLineArea(line);
        const std::optional<TovraLedgerAmount> qty = amountOf(line.qty);
        // An area is added for each line, even when it is none, so that areas.at(i) belongs to
        // lines.at(i); tovraCuttingListReport reads the two lists side by side.
        group->areas.append(area);
        // The line stays in the group and is still printed, but neither its pieces nor its area is
        // summed, so the two totals cover the same lines. The group is then marked as unconfirmed.
        if (!area || !qty) {
            group->confirmed = false;
            continue;
        }
        group->area = group->area + *area;
        group->pieces = group->pieces + *qty;
    }
    return groups;
}

// Turns an order's typed numbers into text, the form the cutting code works on, so these lines are
// parsed and refused by the same rules as any others.
TovraCuttingLine tovraCuttingLine(const TovraOrderLine &line)
{
    return { line.stone, line.finish, tovraRealText(line.lengthCm), tovraRealText(line.widthCm),
        QString::number(line.qty) };
}

TovraCuttingTotals tovraCuttingTotals(const QList<TovraCuttingGroup> &groups)
{
    TovraCuttingTotals totals;
    TovraLedgerAmount pieces;
    TovraLedgerAmount area;
    for (const TovraCuttingGroup &group : groups) {
        // Each group is rounded by itself, so the printed group areas need not add up to the
        // order's: at two places, two groups of 0.004 m² print 0.00 each while the order prints
        // 0.01. The entries follow the order of the groups passed in.
        totals.groups.append(
            { group.stone, group.finish, plainText(group.pieces), tovraRoundedText(group.area) });
        pieces = pieces + group.pieces;
        area = area + group.area;
        // One unconfirmed group leaves the whole order unconfirmed; a later good group cannot set
        // it back.
        totals.confirmed = totals.confirmed && group.confirmed;
    }
    // The order's area is the exact sum of the exact line areas, rounded once.
    totals.pieces = plainText(pieces);
    totals.area = tovraRoundedText(area);
    return totals;
}

TovraReport tovraCuttingListReport(const TovraOrderRecord &order, const QList<TovraCuttingLine> &lines,
    const std::optional<QString> &projectName, const std::optional<QString> &factoryName)
{
    TovraReport report;
    report.title = u"قائمة القص"_s;
    report.fileName = u"cutting-list-"_s + order.orderNo;
    // Order number and names are data and print as stored, while the fallbacks and the priority's
    // label are program words to be translated. The factory's name is shown once the order is no
    // longer pending; until then the sheet says none is set, even if a name was passed.
    report.facts = {
        { u"رقم الطلب"_s, TovraReportCell::data(order.orderNo) },
        { u"المشروع"_s,
            projectName ? TovraReportCell::data(*projectName)
                        : TovraReportCell::arabic(u"مشروع غير متاح"_s) },
        { u"الأولوية"_s,
            TovraReportCell::arabic(
                tovraIsolated(tovraChoiceLabel(tovraOrderPriorities(), order.priority))) },
        { u"المصنع القابل"_s,
            factoryName && !order.pending() ? TovraReportCell::data(*factoryName)
                                            : TovraReportCell::arabic(u"لم يحدد"_s) },
    };

    const QList<TovraCuttingGroup> groups = tovraCuttingGroups(lines);
    // Made from the same list of groups, so totals.groups has one entry per group at the same
    // index, which the loop below relies on.
    const TovraCuttingTotals totals = tovraCuttingTotals(groups);
    // Filled one row per group during the loop but appended after it, so the order's summary comes
    // last on the sheet.
    TovraReportTable summary;
    summary.heading = TovraReportCell::arabic(u"إجمالي الطلب"_s);
    summary.columns = { column(u"الخامة"_s, 3), column(u"التشطيب"_s, 3), column(u"العدد"_s, 2, true),
        column(u"المساحة م²"_s, 2, true) };
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const TovraCuttingGroup &group = groups.at(g);
        const TovraCuttingTotal &total = totals.groups.at(g);
        TovraReportTable table;
        // Stones and finishes are the program's own words, shown in the report's language; a
        // text it does not know stays as stored.
        table.heading
            = TovraReportCell::arabic(tovraIsolated(group.stone) + u" • "_s + tovraIsolated(group.finish));
        table.columns = { column(u"الطول سم"_s, 2, true), column(u"العرض سم"_s, 2, true),
            column(u"العدد"_s, 2, true), column(u"المساحة م²"_s, 2, true) };
        for (qsizetype i = 0; i < group.lines.size(); ++i) {
            const TovraCuttingLine &line = group.lines.at(i);
            const std::optional<TovraLedgerAmount> &lineArea = group.areas.at(i);
            // The sizes print as stored even when they do not parse; in that case words take the
            // place of the area.
            table.rows.append({ number(line.length), number(line.width), number(line.qty),
                lineArea ? number(tovraRoundedText(*lineArea))
                         : TovraReportCell::arabic(u"قيمة غير معتمدة"_s) });
        }
        // The same two cells serve the group's own total and its row in the summary, so the two
        // places cannot differ.
        const TovraReportCell groupPieces = number(total.pieces);
        const TovraReportCell groupArea = number(total.area);
        // The blank second cell fills the width column, which has no total, and keeps pieces and
        // area under their own columns.
        table.totals.append({ TovraReportCell::arabic(u"إجمالي المجموعة"_s), TovraReportCell::data(QString()),
            groupPieces, groupArea });
        report.tables.append(table);
        summary.rows.append({ TovraReportCell::arabic(tovraIsolated(group.stone)),
            TovraReportCell::arabic(tovraIsolated(group.finish)), groupPieces, groupArea });
    }
    summary.totals.append({ TovraReportCell::arabic(u"إجمالي الطلب"_s), TovraReportCell::data(QString()),
        number(totals.pieces), number(totals.area) });
    report.tables.append(summary);
    // The totals above are still printed, made of the lines that could be read; this note tells
    // the reader they are not the full sum.
    if (!totals.confirmed)
        report.notes.append(
            TovraReportCell::arabic(u"توجد قيمة غير معتمدة في المقاسات؛ تعذر تأكيد الإجماليات."_s));
    return report;
}

// Pay statement ---------------------------------------------------------------------------

namespace {

// The day of an entry as the statement shows it, or none.
std::optional<QDate> entryDay(const TovraRow &entry, const QTimeZone &zone)
{
    // Reads the day back from the date text the statement prints, so an entry is filtered under
    // the very day shown beside it, in the given time zone. Anything that is not a d/M/yyyy date
    // gives none.
    const QDate day = QDate::fromString(tovraLedgerDate(entry.value(u"occurred_at"_s), zone), u"d/M/yyyy"_s);
    return day.isValid() ? std::optional(day) : std::nullopt;
}

} // namespace

TovraRows tovraEntriesInPeriod(
    const TovraRows &entries, const QDate &from, const QDate &to, const QTimeZone &zone)
{
    // Both ends count: a period from 1 to 31 May keeps entries of either day. The entries keep
    // their order, and one without a readable day is dropped.
    TovraRows kept;
    for (const TovraRow &entry : entries) {
        const std::optional<QDate> day = entryDay(entry, zone);
        if (day && *day >= from && *day <= to)
            kept.append(entry);
    }
    return kept;
}

// Lists the months that have entries, newest first and without repeats, each as its first day:
// entries on 2 April, 3 May and 20 May give 1 May and 1 April.
QList<QDate> tovraStatementMonths(const TovraRows &entries, const QTimeZone &zone)
{
    QList<QDate> months;
    for (const TovraRow &entry : entries) {
        const std::optional<QDate> day = entryDay(entry, zone);
        if (!day)
            continue;
        // Setting the day to the first makes two dates of one month equal, which is what the
        // search for a repeat compares.
        const QDate month(day->year(), day->month(), 1);
        if (!months.contains(month))
            months.append(month);
    }
    std::sort(months.begin(), months.end(), std::greater<>());
    return months;
}

namespace {

// A person's report of a period: its title, its file name and the person, the period and the pay
// line at its top.
TovraReport personPeriodReport(const QString &title, const QString &file, const TovraStatementPerson &person,
    const QDate &from, const QDate &to)
{
    TovraReport report;
    report.title = title;
    report.fileName = file + u'-' + (person.code.isEmpty() ? u"person"_s : person.code) + u'-'
        + from.toString(Qt::ISODate) + u'-' + to.toString(Qt::ISODate);
    // Done once the name is complete, so a code cannot bring in a path separator or a space. The
    // hyphens of the ISO dates survive: code "W/12" for May 2024 gives
    // "statement-W12-2024-05-01-2024-05-31".
    report.fileName.remove(QRegularExpression(u"[^A-Za-z0-9-]"_s));
    // The pay line has an empty label because its text stands by itself; tovraReportCsvRows checks
    // for that before it translates a label.
    report.facts = {
        { u"الاسم"_s, TovraReportCell::data(person.name) },
        { u"الكود"_s, TovraReportCell::data(person.code) },
        { u"الفترة"_s,
            TovraReportCell::data(from.toString(Qt::ISODate) + u" – "_s + to.toString(Qt::ISODate)) },
        { QString(), TovraReportCell::arabic(tovraPayLine(person.payRate, person.wageType)) },
    };
    return report;
}

} // namespace

// Prints the entries it is given without filtering them: from and to serve the heading and file
// name alone. The caller passes the result of tovraEntriesInPeriod for the same dates and zone.
TovraReport tovraStatementReport(const TovraStatementPerson &person, const TovraRows &periodEntries,
    const QDate &from, const QDate &to, const QTimeZone &zone)
{
    TovraReport report = personPeriodReport(u"كشف الحساب"_s, u"statement"_s, person, from, to);

    TovraReportTable entries;
    entries.columns = { column(u"التاريخ"_s, 2, true), column(u"النوع"_s, 2), column(u"القيمة"_s, 2, true),
        column(u"السبب"_s, 5) };
    entries.rows.reserve(periodEntries.size());
    for (const TovraRow &entry : periodEntries) {
        // An entry whose amount does not parse keeps its row, with words in place of the value, so
        // the reader can see which one stops the totals.
        const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(entry.value(u"amount"_s));
        entries.rows.append({ TovraReportCell::data(tovraLedgerDate(entry.value(u"occurred_at"_s), zone)),
            TovraReportCell::arabic(tovraLedgerTypeLabel(entry.value(u"entry_type"_s))),
            amount ? number(amount->text()) : TovraReportCell::arabic(u"قيمة غير معتمدة"_s),
            TovraReportCell::data(text(entry, u"reason"_s)) });
    }
    if (periodEntries.isEmpty())
        report.notes.append(TovraReportCell::arabic(u"لا توجد حركات مسجلة في هذه الفترة."_s));
    else
        report.tables.append(entries);

    const TovraStatementTotals totals = tovraStatementTotals(periodEntries);
    // With a single unconfirmed entry the totals table is left out altogether, and the note takes
    // its place; the list of entries stays.
    if (!totals.confirmed) {
        report.notes.append(
            TovraReportCell::arabic(u"توجد حركة بقيمة أو نوع غير معتمد؛ تعذر تأكيد الإجماليات."_s));
    } else if (!periodEntries.isEmpty()) {
        TovraReportTable sums;
        sums.heading = TovraReportCell::arabic(u"الإجماليات حسب نوع الحركة"_s);
        sums.columns = { column(u"النوع"_s, 3), column(u"القيمة"_s, 3, true) };
        // The label is taken by position, so tovraStatementTotals must keep its totals in the
        // order of tovraLedgerEntryTypes.
        for (qsizetype i = 0; i < totals.totals.size(); ++i) {
            sums.rows.append({ TovraReportCell::arabic(tovraLedgerEntryTypes().at(i).second),
                number(totals.totals.at(i).second.text()) });
        }
        sums.totals.append(
            { TovraReportCell::arabic(u"عدد الحركات"_s), number(QString::number(periodEntries.size())) });
        report.tables.append(sums);
    }
    // A period's entries say nothing of the balance before it: the sheet shows their totals only.
    report.notes.append(TovraReportCell::arabic(u"الإجماليات لحركات الفترة حسب نوعها، وليست رصيدًا."_s));
    return report;
}

namespace {

// "1.5 × 300.25 + 2 × 310.00": the units of each rate a posted earning was paid at.
QString ratesText(const QJsonValue &detail)
{
    QStringList parts;
    // A detail that is not an array gives no parts and so an empty text, and a segment lacking a
    // readable units or rate is skipped. The units lose their trailing zeros while the rate keeps
    // its decimals, as money does.
    for (const QJsonValue &segment : detail.toArray()) {
        const std::optional<TovraLedgerAmount> units = TovraLedgerAmount::parse(segment[u"units"_s]);
        const std::optional<TovraLedgerAmount> rate = TovraLedgerAmount::parse(segment[u"rate"_s]);
        if (units && rate)
            parts.append(plainText(*units) + u" × "_s + rate->text());
    }
    return parts.join(u" + "_s);
}

} // namespace

// Takes the person's ledger from its beginning, not just the period's entries: the rows and type
// totals come from the period, but the closing balance also needs what came before it.
TovraReport tovraPaySlipReport(const TovraStatementPerson &person, const TovraRows &entries,
    const QDate &from, const QDate &to, const QTimeZone &zone)
{
    TovraReport report = personPeriodReport(u"قسيمة الأجر"_s, u"pay-slip"_s, person, from, to);

    const TovraRows period = tovraEntriesInPeriod(entries, from, to, zone);
    TovraReportTable earnings;
    earnings.heading = TovraReportCell::arabic(u"أجور الفترة"_s);
    earnings.columns = { column(u"الفترة"_s, 3), column(u"الوحدات والأجر"_s, 4), column(u"القيمة"_s, 2, true),
        column(u"السبب"_s, 3) };
    TovraReportTable money;
    money.heading = TovraReportCell::arabic(u"الدفعات والسلف والخصومات"_s);
    money.columns = { column(u"التاريخ"_s, 2, true), column(u"النوع"_s, 2), column(u"القيمة"_s, 2, true),
        column(u"السبب"_s, 5) };
    for (const TovraRow &entry : period) {
        const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(entry.value(u"amount"_s));
        const TovraReportCell shown
            = amount ? number(amount->text()) : TovraReportCell::arabic(u"قيمة غير معتمدة"_s);
        const QJsonValue reverses = entry.value(u"reverses"_s);
        // An absent column and a null one both mean an ordinary entry; a value in it marks one
        // that reverses another.
        const bool reversal = !reverses.isUndefined() && !reverses.isNull();
        QString reason = text(entry, u"reason"_s);
        // The stored reason now carries program words behind it, so the row below makes it a
        // translated cell; an ordinary reason goes out as data, untouched.
        if (reversal)
            reason = tovraIsolated(reason) + u" (عكس حركة)"_s;
        // The first table holds earnings that are not reversals. The reversal of an earning goes
        // to the second table with payments, advances and deductions, where the type column and
        // the added words explain it.
        if (text(entry, u"entry_type"_s) == u"earning"_s && !reversal) {
            // An earning posted for a span of days shows that span; one without a starting day
            // shows the date it was entered.
            const QString days = entry.value(u"period_from"_s).isString()
                ? text(entry, u"period_from"_s) + u" – "_s + text(entry, u"period_to"_s)
                : tovraLedgerDate(entry.value(u"occurred_at"_s), zone);
            earnings.rows.append(
                { TovraReportCell::data(days), TovraReportCell::data(ratesText(entry.value(u"detail"_s))),
                    shown, TovraReportCell::data(reason) });
        } else {
            money.rows.append({ TovraReportCell::data(tovraLedgerDate(entry.value(u"occurred_at"_s), zone)),
                TovraReportCell::arabic(tovraLedgerTypeLabel(entry.value(u"entry_type"_s))), shown,
                reversal ? TovraReportCell::arabic(reason) : TovraReportCell::data(reason) });
        }
    }
    if (!earnings.rows.isEmpty())
        report.tables.append(earnings);
    if (!money.rows.isEmpty())
        report.tables.append(money);
    if (period.isEmpty())
        report.notes.append(TovraReportCell::arabic(u"لا توجد حركات مسجلة في هذه الفترة."_s));

    const TovraStatementTotals totals = tovraStatementTotals(period);
    // The balance at the period's end: every entry up to its last day.
    const TovraRows upToEnd = tovraEntriesInPeriod(entries, QDate(1, 1, 1), to, zone);
    const TovraStatementTotals owed = tovraStatementTotals(upToEnd);
    // An unreadable entry from before the period also stops the totals, because it would make the
    // balance wrong. The early return leaves the tables already added on the slip, followed by the
    // note.
    if (!totals.confirmed || !owed.confirmed) {
        report.notes.append(
            TovraReportCell::arabic(u"توجد حركة بقيمة أو نوع غير معتمد؛ تعذر تأكيد الإجماليات."_s));
        return report;
    }
    TovraReportTable sums;
    sums.heading = TovraReportCell::arabic(u"إجماليات الفترة"_s);
    sums.columns = { column(u"النوع"_s, 3), column(u"القيمة"_s, 3, true) };
    for (qsizetype i = 0; i < totals.totals.size(); ++i)
        sums.rows.append({ TovraReportCell::arabic(tovraLedgerEntryTypes().at(i).second),
            number(totals.totals.at(i).second.text()) });
    TovraLedgerAmount balance;
    // Types with a positive sign add and the others subtract. If 1000 was earned in April and 400
    // of a subtracting type falls in May, the May slip shows 400 for that type and a balance of
    // 600.
    for (const auto &[type, total] : owed.totals)
        balance = balance + (tovraLedgerSign(type) > 0 ? total : total.negated());
    // The direction is told by the label, so the amount prints without a minus: a balance of -50
    // becomes 50 owed by the worker. Zero takes the wording for a balance due to the worker.
    const bool owesTheCompany = balance.units() < 0;
    sums.totals.append(
        { TovraReportCell::arabic(owesTheCompany ? u"الرصيد المستحق على العامل في نهاية الفترة"_s
                                                 : u"الرصيد المستحق للعامل في نهاية الفترة"_s),
            number((owesTheCompany ? balance.negated() : balance).text()) });
    report.tables.append(sums);
    return report;
}

TovraReport tovraPayRunReport(const TovraPayRun &run, const QString &site)
{
    // Sums nothing itself: line amounts and the grand total print as the pay run holds them, so
    // the sheet matches what was calculated there.
    TovraReport report;
    report.title = u"كشف أجور الفترة"_s;
    report.wide = true;
    const QString from = run.from.toString(Qt::ISODate);
    const QString to = run.to.toString(Qt::ISODate);
    report.fileName = u"pay-run-"_s + from + u'-' + to;
    report.facts = { { u"الفترة"_s, TovraReportCell::data(from + u" – "_s + to) },
        { u"الموقع"_s, TovraReportCell::data(site) } };
    TovraReportTable lines;
    // The last column is for signatures, which is why its cells are left blank in each row. A row
    // and the totals line must both have seven cells.
    lines.columns = { column(u"الكود"_s, 2), column(u"الاسم"_s, 4), column(u"نوع الأجر"_s, 2),
        column(u"الوحدات"_s, 2, true), column(u"الأجر"_s, 4), column(u"القيمة"_s, 2, true),
        column(u"التوقيع"_s, 3) };
    for (const TovraPayLine &line : run.lines) {
        lines.rows.append({ TovraReportCell::data(line.personCode), TovraReportCell::data(line.fullName),
            TovraReportCell::arabic(tovraChoiceLabel(tovraWageTypes(), line.wageType)),
            number(plainText(line.units)), TovraReportCell::data(tovraPayRatesText(line.rates)),
            number(line.amount.text()), TovraReportCell::data(QString()) });
    }
    // The count of workers stands under the name column and the grand total under the amount, with
    // blanks to keep the places between.
    lines.totals.append({ TovraReportCell::arabic(u"عدد العاملين"_s),
        number(QString::number(lines.rows.size())), TovraReportCell::data(QString()),
        TovraReportCell::data(QString()), TovraReportCell::arabic(u"الإجمالي"_s), number(run.total.text()),
        TovraReportCell::data(QString()) });
    report.tables.append(lines);
    return report;
}

// Attendance sheets -----------------------------------------------------------------------

std::optional<TovraLedgerAmount> tovraRecordShifts(const TovraRow &record)
{
    // Stored units take precedence over the state, so a day marked present with 1.5 units counts
    // as 1.5. If they are there but do not parse, the answer is none, without falling back to the
    // state.
    const QJsonValue stored = record.value(u"shift_units"_s);
    if (!stored.isNull() && !stored.isUndefined())
        return TovraLedgerAmount::parse(stored);
    const QString state = text(record, u"state"_s);
    if (state == u"present"_s)
        return TovraLedgerAmount(1, 0);
    // Five units at scale 1 are 0.5 of a shift.
    if (state == u"half"_s)
        return TovraLedgerAmount(5, 1);
    // An absence is a known zero, unlike an unknown state below, which gives none and prints as a
    // blank.
    if (state == u"absent"_s)
        return TovraLedgerAmount();
    return std::nullopt;
}

namespace {

QString siteFileName(const TovraAttendanceSite &site)
{
    // A project's id is preferred to an entity's, and a site with neither gives an empty text. The
    // cut to eight characters comes before the cleaning, so the result can be shorter:
    // "a1b2-c3d4e5" gives "a1b2c3d".
    QString id = site.projectId.value_or(site.entityId.value_or(QString()));
    return id.left(8).remove(QRegularExpression(u"[^A-Za-z0-9]"_s));
}

} // namespace

// Prints one row per person on the staff list, in its order, and looks up that person's record by
// id. A record of someone not on the list is neither shown nor counted.
TovraReport tovraDaySheetReport(const TovraAttendanceSite &site, const QDate &day, bool meterMode,
    const TovraRows &staff, const QHash<QString, TovraRow> &records)
{
    TovraReport report;
    report.title = meterMode ? u"كشف إنتاج اليوم"_s : u"كشف حضور اليوم"_s;
    const QString dayText = TovraAttendance::_dayText(day);
    report.fileName = (meterMode ? u"production-"_s : u"attendance-"_s) + siteFileName(site) + u'-' + dayText;

    TovraReportTable table;
    // The sheet has four columns for metres and five for attendance; each row and the totals line
    // below branch on meterMode in the same way to match them.
    table.columns = { column(u"الكود"_s, 2), column(u"الاسم"_s, 4) };
    if (meterMode)
        table.columns += { column(u"الأمتار"_s, 2, true) };
    else
        table.columns += { column(u"الحالة"_s, 2), column(u"الورديات"_s, 2, true) };
    table.columns += { column(u"ملاحظات"_s, 5) };

    TovraLedgerAmount shifts;
    TovraLedgerAmount metres;
    int recorded = 0;
    QHash<QString, int> states;
    for (const TovraRow &person : staff) {
        TovraReportRow row{ TovraReportCell::data(text(person, u"person_code"_s)),
            TovraReportCell::data(text(person, u"short_name"_s)) };
        const auto found = records.constFind(text(person, u"person_id"_s));
        // Someone without a record is still listed, with words saying so and blanks up to the last
        // column, and does not add to the recorded count.
        if (found == records.cend()) {
            if (meterMode) {
                row += { TovraReportCell::arabic(u"لم يسجل الإنتاج"_s) };
            } else {
                row += { TovraReportCell::arabic(u"لم يسجل الحضور"_s), TovraReportCell::data(QString()) };
            }
            row += { TovraReportCell::data(QString()) };
            table.rows.append(row);
            continue;
        }
        const TovraRow &record = found.value();
        ++recorded;
        if (meterMode) {
            const QJsonValue stored = record.value(u"completed_meters"_s);
            row += { number(TovraAttendance::storedMetresText(stored).value_or(QString())) };
            if (const std::optional<TovraLedgerAmount> value = TovraLedgerAmount::parse(stored))
                metres = metres + *value;
        } else {
            const std::optional<TovraLedgerAmount> units = tovraRecordShifts(record);
            // The cell shows one decimal while the sum below takes the exact units. Units that are
            // not known leave the cell blank rather than print a zero.
            row += { TovraReportCell::arabic(TovraAttendance::stateLabel(record.value(u"state"_s))),
                number(units ? tovraRoundedText(*units, 1) : QString()) };
            if (units)
                shifts = shifts + *units;
            ++states[text(record, u"state"_s)];
        }
        row += { TovraReportCell::data(text(record, u"note"_s)) };
        table.rows.append(row);
    }

    // Set after the loop because it needs the counts: seven records for nine people print as
    // "7/9".
    report.facts
        = { { u"الموقع"_s, TovraReportCell::data(site.name) }, { u"اليوم"_s, TovraReportCell::data(dayText) },
              { u"المسجلون"_s, number(u"%1/%2"_s.arg(recorded).arg(staff.size())) } };
    if (!meterMode) {
        // Lists each known state in the program's order, with 0 for one that nobody has that day.
        for (const auto &[state, label] : TovraAttendance::states())
            report.facts.append({ label, number(QString::number(states.value(state))) });
    }
    TovraReportRow total{ TovraReportCell::arabic(u"المجموع"_s), TovraReportCell::data(QString()) };
    if (meterMode)
        total += { number(tovraRoundedText(metres, 2)) };
    else
        total += { TovraReportCell::data(QString()), number(tovraRoundedText(shifts, 1)) };
    total += { TovraReportCell::data(QString()) };
    table.totals.append(total);
    if (staff.isEmpty())
        report.notes.append(TovraReportCell::arabic(u"لا يوجد عاملون مسجلون بهذا الموقع."_s));
    report.tables.append(table);
    return report;
}

TovraMonthRecords tovraMonthRecords(const QJsonValue &answer)
{
    // An answer that is not an object is refused here, so a failed request cannot pass for a month
    // without attendance.
    if (!answer.isObject())
        throw FormatError(u"Invalid attendance response"_s);
    const QJsonObject object = answer.toObject();
    TovraMonthRecords records;
    records.staff = TovraAttendance::_rows(object.value(u"staff"_s));
    records.attendance = TovraAttendance::_rows(object.value(u"attendance"_s));
    records.meterWork = TovraAttendance::_rows(object.value(u"meter_work"_s));
    return records;
}

// Adds up each person's month by id, from both lists, so someone who has attendance and metre work
// ends up with one entry holding both sums.
QHash<QString, TovraMonthTotals> tovraMonthTotals(const TovraMonthRecords &records)
{
    QHash<QString, TovraMonthTotals> totals;
    for (const TovraRow &record : records.attendance) {
        TovraMonthTotals &person = totals[text(record, u"person_id"_s)];
        if (const std::optional<TovraLedgerAmount> units = tovraRecordShifts(record))
            person.shifts = person.shifts + *units;
        // Counted for each record, an absence or an unreadable value included, so this is the
        // number of records and not of days worked.
        ++person.days;
    }
    for (const TovraRow &record : records.meterWork) {
        TovraMonthTotals &person = totals[text(record, u"person_id"_s)];
        if (const std::optional<TovraLedgerAmount> value
            = TovraLedgerAmount::parse(record.value(u"completed_meters"_s)))
            person.metres = person.metres + *value;
        ++person.days;
    }
    return totals;
}

TovraReport tovraMonthSheetReport(
    const TovraAttendanceSite &site, const QDate &month, const TovraMonthRecords &records)
{
    TovraReport report;
    report.title = u"كشف حضور الشهر"_s;
    report.wide = true;
    const QString monthText = month.toString(u"yyyy-MM"_s);
    report.fileName = u"attendance-month-"_s + siteFileName(site) + u'-' + monthText;
    report.facts = { { u"الموقع"_s, TovraReportCell::data(site.name) },
        { u"الشهر"_s, TovraReportCell::data(monthText) },
        { u"العاملون"_s, number(QString::number(records.staff.size())) } };

    const int days = month.daysInMonth();
    // The cell of each person's day: shifts (an absence as "غ") or metres.
    QHash<QString, QHash<int, TovraReportCell>> cells;
    // One slot more than the month has days lets the day number be the index: a month of 31 days
    // gets 32 slots, and slot 0 stays unused.
    QList<TovraLedgerAmount> dayShifts(days + 1);
    QList<TovraLedgerAmount> dayMetres(days + 1);
    const auto dayOf = [&](const TovraRow &record) {
        const QDate day = QDate::fromString(text(record, u"day"_s), Qt::ISODate);
        // Gives 0 for a day that cannot be read or lies in another month. No real day has that
        // number, so both loops below skip such a record before they index the lists.
        return day.isValid() && day.year() == month.year() && day.month() == month.month() ? day.day() : 0;
    };
    for (const TovraRow &record : records.attendance) {
        const int day = dayOf(record);
        if (!day)
            continue;
        const std::optional<TovraLedgerAmount> units = tovraRecordShifts(record);
        const bool absent = text(record, u"state"_s) == u"absent"_s;
        cells[text(record, u"person_id"_s)][day]
            = absent ? TovraReportCell::arabic(u"غ"_s) : number(units ? plainText(*units) : QString());
        if (units)
            dayShifts[day] = dayShifts[day] + *units;
    }
    for (const TovraRow &record : records.meterWork) {
        const int day = dayOf(record);
        if (!day)
            continue;
        const std::optional<TovraLedgerAmount> value
            = TovraLedgerAmount::parse(record.value(u"completed_meters"_s));
        // Runs after attendance, so for a person who has both on one day the cell shows the
        // metres, while the shifts remain in that day's total.
        cells[text(record, u"person_id"_s)][day] = number(value ? plainText(*value) : QString());
        if (value)
            dayMetres[day] = dayMetres[day] + *value;
    }

    TovraReportTable table;
    table.columns = { column(u"الكود"_s, 5), column(u"الاسم"_s, 9) };
    for (int day = 1; day <= days; ++day)
        table.columns.append(column(QString::number(day), 3, true));
    table.columns += { column(u"الورديات"_s, 4, true), column(u"الأمتار"_s, 5, true) };

    // These sums do not look at the record's day, and the grand totals below add up the people on
    // the staff list, whereas the day totals take each record of this month. The two agree when
    // the answer holds this month and this staff alone.
    const QHash<QString, TovraMonthTotals> totals = tovraMonthTotals(records);
    TovraLedgerAmount allShifts;
    TovraLedgerAmount allMetres;
    for (const TovraRow &person : records.staff) {
        const QString id = text(person, u"person_id"_s);
        TovraReportRow row{ TovraReportCell::data(text(person, u"person_code"_s)),
            TovraReportCell::data(text(person, u"short_name"_s)) };
        const QHash<int, TovraReportCell> personCells = cells.value(id);
        // Walks through the days rather than the records, so a day without a record gets a blank
        // cell and the later ones stay under their numbers.
        for (int day = 1; day <= days; ++day)
            row.append(personCells.value(day, TovraReportCell::data(QString())));
        const TovraMonthTotals sums = totals.value(id);
        row += { number(tovraRoundedText(sums.shifts, 1)), number(tovraRoundedText(sums.metres, 2)) };
        allShifts = allShifts + sums.shifts;
        allMetres = allMetres + sums.metres;
        table.rows.append(row);
    }
    TovraReportRow shiftTotals{ TovraReportCell::arabic(u"مجموع الورديات"_s),
        TovraReportCell::data(QString()) };
    TovraReportRow metreTotals{ TovraReportCell::arabic(u"مجموع الأمتار"_s),
        TovraReportCell::data(QString()) };
    // A day without shifts or metres stays blank, so the days worked stand out.
    for (int day = 1; day <= days; ++day) {
        shiftTotals.append(number(dayShifts.at(day).units() > 0 ? plainText(dayShifts.at(day)) : QString()));
        metreTotals.append(number(dayMetres.at(day).units() > 0 ? plainText(dayMetres.at(day)) : QString()));
    }
    // The two totals lines share the table's last two columns: shifts fill the first of them,
    // metres the second, and each leaves the other blank.
    shiftTotals += { number(tovraRoundedText(allShifts, 1)), TovraReportCell::data(QString()) };
    metreTotals += { TovraReportCell::data(QString()), number(tovraRoundedText(allMetres, 2)) };
    table.totals = { shiftTotals, metreTotals };
    if (records.staff.isEmpty())
        report.notes.append(TovraReportCell::arabic(u"لا يوجد عاملون مسجلون بهذا الموقع."_s));
    report.tables.append(table);
    return report;
}

// Dashboard figures -----------------------------------------------------------------------

QList<TovraWeekOrders> tovraOrdersPerWeek(
    const TovraOrderRecords &orders, const QDate &today, int weeks, const QTimeZone &zone)
{
    QList<TovraWeekOrders> counts;
    // Monday is day 1, so a Wednesday, day 3, moves back two days and a Sunday, day 7, moves back
    // six.
    const QDate lastMonday = today.addDays(1 - today.dayOfWeek());
    // Oldest week first: four weeks start 21, 14, 7 and 0 days before the latest Monday. The slots
    // are made beforehand so that a week without orders shows as zero.
    for (int week = weeks - 1; week >= 0; --week)
        counts.append({ lastMonday.addDays(-7 * week), 0, 0 });
    // Zero or fewer weeks leave no slot, and first() below needs one.
    if (counts.isEmpty())
        return counts;
    for (const TovraOrderRecord &order : orders) {
        const QDateTime created = QDateTime::fromString(order.createdAt, Qt::ISODateWithMs);
        if (!created.isValid())
            continue;
        // Converted to the zone before the date is taken: an order made on Sunday at 23:30 UTC
        // belongs to Monday, and so to the next week, in a zone three hours ahead.
        const QDate day = created.toTimeZone(zone).date();
        const qint64 week = counts.first().monday.daysTo(day);
        // Tested before the division, which rounds towards zero: three days before the first
        // Monday, -3 / 7 would give slot 0 and count an older order. Inside the range, day 17
        // falls in slot 2. Orders after the current week are left out as well.
        if (week < 0 || week >= 7 * qint64(counts.size()))
            continue;
        TovraWeekOrders &slot = counts[qsizetype(week / 7)];
        if (order.pending())
            ++slot.pending;
        else
            ++slot.accepted;
    }
    return counts;
}

// Accepts the answer whole or throws FormatError: one bad row refuses it all, so the dashboard
// does not draw figures with a gap nobody can see.
TovraDashboardFigures tovraDashboardFigures(const QJsonValue &answer)
{
    const auto invalid = [] { return FormatError(u"Invalid dashboard figures"_s); };
    if (!answer.isObject())
        throw invalid();
    const QJsonObject object = answer.toObject();
    TovraDashboardFigures figures;
    figures.today = QDate::fromString(object.value(u"today"_s).toString(), Qt::ISODate);
    figures.firstDay = QDate::fromString(object.value(u"first_day"_s).toString(), Qt::ISODate);
    // Both lists have to be present as arrays but may be empty, which tells a quiet period from a
    // malformed answer.
    if (!figures.today.isValid() || !figures.firstDay.isValid() || !object.value(u"metres"_s).isArray()
        || !object.value(u"attendance"_s).isArray())
        throw invalid();
    for (const QJsonValue &value : object.value(u"metres"_s).toArray()) {
        // A value that is not an object becomes an empty one, whose missing site is then refused
        // by the check below.
        const QJsonObject row = value.toObject();
        const QString site = row.value(u"site"_s).toString();
        const QDate day = QDate::fromString(row.value(u"day"_s).toString(), Qt::ISODate);
        const std::optional<TovraLedgerAmount> metres = TovraLedgerAmount::parse(row.value(u"metres"_s));
        if (site.isEmpty() || !day.isValid() || !metres)
            throw invalid();
        // Sites stand in the order they first appear and take their name from that first row.
        auto found = std::find_if(figures.metres.begin(), figures.metres.end(),
            [&](const TovraSiteMetres &known) { return known.site == site; });
        if (found == figures.metres.end()) {
            figures.metres.append({ site, row.value(u"name"_s).toString(), {} });
            found = figures.metres.end() - 1;
        }
        // Several rows for one site and day add up, starting from zero: 12.5 and 7.5 are kept as
        // 20 metres.
        found->days.insert(day, found->days.value(day) + *metres);
    }
    for (const QJsonValue &value : object.value(u"attendance"_s).toArray()) {
        const QJsonObject row = value.toObject();
        if (row.value(u"site"_s).toString().isEmpty())
            throw invalid();
        // The site was checked above, but the counts are not: one that is missing or not a number
        // reads as 0.
        figures.attendance.append({ row.value(u"site"_s).toString(), row.value(u"name"_s).toString(),
            row.value(u"present"_s).toInt(), row.value(u"half"_s).toInt(), row.value(u"absent"_s).toInt() });
    }
    return figures;
}

// CSV -------------------------------------------------------------------------------------

QByteArray tovraCsv(const QList<QStringList> &rows)
{
    static const QRegularExpression plainNumber(u"^[+-]?\\d+(\\.\\d+)?$"_s);
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, without which
    // Arabic text may open garbled.
    QByteArray csv("\xEF\xBB\xBF");
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (QString field : row) {
            // A spreadsheet may run a field with one of these first characters as a formula, so an
            // apostrophe is put before it to keep it text. Signed numbers are spared so they can
            // still be summed: "-250.00" stays, "-5 slabs" becomes "'-5 slabs".
            const bool formula = !field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front())
                && !plainNumber.match(field).hasMatch();
            if (formula)
                field.prepend(u'\'');
            // Comes after the apostrophe, so that it lands inside the quotes. Quotes within the
            // field are doubled: 5" slab, white becomes "5"" slab, white".
            if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n')
                || field.contains(u'\r'))
                field = u'"' + QString(field).replace(u"\""_s, u"\"\""_s) + u'"';
            fields.append(field);
        }
        csv += fields.join(u',').toUtf8();
        csv += "\r\n";
    }
    return csv;
}

// Lays the report out as plain rows: title, facts, then each table after an empty row with its
// heading, column titles, body and totals, and the notes last. The empty rows become blank lines
// in tovraCsv, which also does the quoting, so fields are left raw here.
QList<QStringList> tovraReportCsvRows(const TovraReport &report, const QString &language)
{
    const auto translated = [&](const QString &arabic) { return tovraTranslate(language, arabic); };
    QList<QStringList> rows{ { translated(report.title) } };
    for (const auto &[label, value] : report.facts)
        rows.append({ label.isEmpty() ? QString() : translated(label), tovraReportText(value, language) });
    for (const TovraReportTable &table : report.tables) {
        rows.append(QStringList());
        if (table.heading)
            rows.append({ tovraReportText(*table.heading, language) });
        QStringList titles;
        for (const TovraReportColumn &column : table.columns)
            titles.append(translated(column.title));
        rows.append(titles);
        // Body and totals have the same shape, so one loop writes both; the order of this list is
        // what puts the totals under the rows.
        for (const QList<TovraReportRow> *part : { &table.rows, &table.totals }) {
            for (const TovraReportRow &row : *part) {
                QStringList fields;
                fields.reserve(row.size());
                for (const TovraReportCell &cell : row)
                    fields.append(tovraReportText(cell, language));
                rows.append(fields);
            }
        }
    }
    for (const TovraReportCell &note : report.notes) {
        rows.append(QStringList());
        rows.append({ tovraReportText(note, language) });
    }
    return rows;
}
