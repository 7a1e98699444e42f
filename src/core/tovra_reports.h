#pragma once

#include "tovra_attendance.h"
#include "tovra_ledger_amount.h"
#include "tovra_pay.h"
#include "tovra_records.h"
#include "tovra_validation.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// What the printed reports hold: the cutting list of an order, a person's pay statement for a
// period, and a site's day and month attendance sheets. Each is built here as a TovraReport, a
// title, facts and tables of texts, which the report pages paint and the CSV writer writes, so
// every figure on paper is one these functions computed and the tests read. Amounts, areas,
// shifts and metres are exact decimals (TovraLedgerAmount); none passes through floating point.

// One cell of a report. The program's own Arabic texts are translated when the report is made
// in English; data (names, codes, numbers, dates) never is.
struct TovraReportCell
{
    QString text;
    bool translated = false;

    static TovraReportCell arabic(const QString &text) { return { text, true }; }
    static TovraReportCell data(const QString &text) { return { text, false }; }
    bool operator==(const TovraReportCell &) const = default;
};
using TovraReportRow = QList<TovraReportCell>;

struct TovraReportColumn
{
    QString title; // Arabic, translated
    bool numeric = false; // numbers: printed left to right, aligned to the line's end
    int weight = 1; // its share of the table's width
};

struct TovraReportTable
{
    std::optional<TovraReportCell> heading;
    QList<TovraReportColumn> columns;
    QList<TovraReportRow> rows;
    QList<TovraReportRow> totals; // after the rows, in bold
};

struct TovraReport
{
    QString title; // Arabic, translated
    QString fileName; // what a saved copy is called, without extension: Latin, digits, '-'
    QList<QPair<QString, TovraReportCell>> facts; // Arabic label, value
    QList<TovraReportTable> tables;
    QList<TovraReportCell> notes; // after the tables
    bool wide = false; // printed across the page (landscape)
};

// The text of a cell as the report shows it in `language`.
QString tovraReportText(const TovraReportCell &cell, const QString &language);

// Exact decimals --------------------------------------------------------------------------

// The exact product of two amounts.
TovraLedgerAmount tovraProduct(const TovraLedgerAmount &a, const TovraLedgerAmount &b);
// The amount with exactly `places` decimals, the last rounded half up: 0.125 gives 0.13.
QString tovraRoundedText(const TovraLedgerAmount &amount, int places = 2);

// Cutting list ----------------------------------------------------------------------------

// Who prints an order's cutting list: the owner; a factory supervisor for an order its factory
// accepted; a project supervisor for an order of its projects.
bool tovraMayPrintCuttingList(const TovraRoleSet &roles, const QStringList &factoryIds,
    const QStringList &projectIds, const TovraOrderRecord &order);

// One size line of an order, its numbers as the backend stored them ("120.0", "3").
struct TovraCuttingLine
{
    QString stone;
    QString finish;
    QString length; // cm
    QString width; // cm
    QString qty;
};

// The lines of one stone and finish, in the order's order, with their exact totals. A line
// whose numbers do not read as non-negative decimals has no area and makes the totals
// unconfirmed, as an unreadable ledger entry does.
struct TovraCuttingGroup
{
    QString stone;
    QString finish;
    QList<TovraCuttingLine> lines;
    QList<std::optional<TovraLedgerAmount>> areas; // m², exact, per line
    TovraLedgerAmount pieces;
    TovraLedgerAmount area;
    bool confirmed = true;
};

// The m² of length × width cm, qty times: exact, unrounded. None when a number does not read.
std::optional<TovraLedgerAmount> tovraLineArea(const TovraCuttingLine &line);
// The groups of stone + finish, in the order each first appears.
QList<TovraCuttingGroup> tovraCuttingGroups(const QList<TovraCuttingLine> &lines);

// A size as the cutting list reads it once its order is stored: the sides as the backend returns
// a real (120.0), the pieces by their digits. The order dialog's totals read typed sizes this way,
// so they are the cutting list's figures before the order is sent.
TovraCuttingLine tovraCuttingLine(const TovraOrderLine &line);

// What the cutting list prints as the totals: pieces and m² per stone and finish, in the order
// each first appears, and for the order. Each m² is the exact sum of the exact line areas, rounded
// to two places once (0.125 gives 0.13); pieces are whole.
struct TovraCuttingTotal
{
    QString stone;
    QString finish;
    QString pieces;
    QString area;
    bool operator==(const TovraCuttingTotal &) const = default;
};
struct TovraCuttingTotals
{
    QList<TovraCuttingTotal> groups;
    QString pieces;
    QString area;
    bool confirmed = true; // every line read; else the figures leave the unreadable lines out
};
TovraCuttingTotals tovraCuttingTotals(const QList<TovraCuttingGroup> &groups);
inline TovraCuttingTotals tovraCuttingTotals(const QList<TovraCuttingLine> &lines)
{
    return tovraCuttingTotals(tovraCuttingGroups(lines));
}

TovraReport tovraCuttingListReport(const TovraOrderRecord &order, const QList<TovraCuttingLine> &lines,
    const std::optional<QString> &projectName, const std::optional<QString> &factoryName);

// Pay statement ---------------------------------------------------------------------------

// The entries whose "occurred_at" falls on a day from `from` to `to` (both included) in `zone`,
// in the order given. An entry without a readable date belongs to no period.
TovraRows tovraEntriesInPeriod(const TovraRows &entries, const QDate &from, const QDate &to,
    const QTimeZone &zone = QTimeZone::systemTimeZone());
// The months (their first days) that hold entries, newest first.
QList<QDate> tovraStatementMonths(
    const TovraRows &entries, const QTimeZone &zone = QTimeZone::systemTimeZone());

struct TovraStatementPerson
{
    QString name;
    QString code;
    std::optional<QJsonValue> payRate;
    std::optional<QString> wageType;
};

// The statement of a period: the person, the period and the pay line, every entry of the
// period with its date, type, amount and reason, and the totals per type (or the warning that
// one entry cannot be read, and then no totals).
TovraReport tovraStatementReport(const TovraStatementPerson &person, const TovraRows &periodEntries,
    const QDate &from, const QDate &to, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The pay slip of a period: every earning of the period with its units and the rates it was
// paid at (as the pay run posted them), the payments, advances, deductions and refunds of the
// period, their totals per type, and the balance at the period's end (every entry up to that
// day, what the company owes the person or they owe it). `entries` are all of the person's.
TovraReport tovraPaySlipReport(const TovraStatementPerson &person, const TovraRows &entries,
    const QDate &from, const QDate &to, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The sheet of a pay run for signatures: the period and the site, one row per person (code, name,
// wage type, units, the rates applied, amount, and an empty cell to sign), the number of people
// and the total. `site` names the site or the whole company.
TovraReport tovraPayRunReport(const TovraPayRun &run, const QString &site);

// Attendance sheets -----------------------------------------------------------------------

// The shift units a day record counts for: its stored shift units, else by its state (present
// 1, half 0.5, absent 0), as the daily limit counts them on the server.
std::optional<TovraLedgerAmount> tovraRecordShifts(const TovraRow &record);

// The day sheet of a site: everyone of the site's staff with the day's state and shifts (or,
// metre mode, metres) and note, and the totals.
TovraReport tovraDaySheetReport(const TovraAttendanceSite &site, const QDate &day, bool meterMode,
    const TovraRows &staff, const QHash<QString, TovraRow> &records);

// What the month read of a site gives: its staff of the month and every record of it.
struct TovraMonthRecords
{
    TovraRows staff;
    TovraRows attendance; // person_id, day, state, shift_units, note
    TovraRows meterWork; // person_id, day, completed_meters, note
};
// The procedure's answer read, or FormatError "Invalid attendance response".
TovraMonthRecords tovraMonthRecords(const QJsonValue &answer);

// The totals of one person's month.
struct TovraMonthTotals
{
    TovraLedgerAmount shifts;
    TovraLedgerAmount metres;
    int days = 0; // days with a record
};

// The month sheet: people × days, each cell the day's shifts or metres, with each person's and
// each day's totals.
TovraReport tovraMonthSheetReport(
    const TovraAttendanceSite &site, const QDate &month, const TovraMonthRecords &records);
// The totals per person id, as the sheet prints them.
QHash<QString, TovraMonthTotals> tovraMonthTotals(const TovraMonthRecords &records);

// Dashboard figures -----------------------------------------------------------------------

// Orders per week by status, oldest week first: the `weeks` weeks (Monday to Sunday, in `zone`)
// up to the one holding `today`.
struct TovraWeekOrders
{
    QDate monday;
    int pending = 0;
    int accepted = 0;
};
QList<TovraWeekOrders> tovraOrdersPerWeek(const TovraOrderRecords &orders, const QDate &today, int weeks,
    const QTimeZone &zone = QTimeZone::systemTimeZone());

// What tovra_dashboard_figures answers: metres per site and day, today's attendance per site.
struct TovraSiteMetres
{
    QString site; // "project:" or "entity:" + id
    QString name;
    QMap<QDate, TovraLedgerAmount> days;
};
struct TovraSiteAttendance
{
    QString site;
    QString name;
    int present = 0;
    int half = 0;
    int absent = 0;
};
struct TovraDashboardFigures
{
    QDate today;
    QDate firstDay;
    QList<TovraSiteMetres> metres; // in the order the sites first come
    QList<TovraSiteAttendance> attendance;
};
// The answer read, or FormatError "Invalid dashboard figures".
TovraDashboardFigures tovraDashboardFigures(const QJsonValue &answer);

// CSV -------------------------------------------------------------------------------------

// Rows as CSV for spreadsheet programs: UTF-8 with a byte order mark (so they read it as
// UTF-8 and show Arabic), fields quoted where they hold a comma, quote or line break, lines
// ended by CRLF. A text field that a spreadsheet would take for a formula (it begins with =,
// +, -, @, a tab or a carriage return, and is not a plain number) is written after an
// apostrophe, so a name typed into the company's records cannot run as a formula.
QByteArray tovraCsv(const QList<QStringList> &rows);

// A report's tables as CSV rows in `language`: the title, the facts, then each table's heading,
// column titles, rows and totals, a blank row between the parts.
QList<QStringList> tovraReportCsvRows(const TovraReport &report, const QString &language);
