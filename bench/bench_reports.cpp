// The printed statement: the 1,234 entries of the ledger account's statement written as a PDF
// by the report writer (layout, tables repeated over pages, fonts embedded), against the same
// entries written as plain lines of text with one painter on the same kind of PDF page: what
// the report's layout and frame cost over drawing its text at all. With --slip, the pay slip of
// every entry instead (the company at scale gives the account 20,000).

#include "bench_client.h"
#include "bench_common.h"
#include "reports/tovra_report_document.h"
#include "tovra_reports.h"
#include "tovra_test_client.h"
#include "tovra_workspace.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace TovraBench {

namespace {

// The reference: every entry's date, type, amount and reason as one line, 60 lines a page.
double plainLines(const QString &path, const TovraReport &report)
{
    const qint64 start = nowNs();
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font;
    font.setFamilies({ u"Noto Sans Arabic UI"_s, u"Noto Sans Arabic"_s, u"Noto Sans"_s });
    font.setPointSizeF(8.5);
    painter.setFont(font);
    const double line = painter.fontMetrics().height() * 1.4;
    int onPage = 0;
    for (const TovraReportTable &table : report.tables) {
        for (const TovraReportRow &row : table.rows) {
            if (onPage == 60) {
                writer.newPage();
                onPage = 0;
            }
            QStringList cells;
            for (const TovraReportCell &cell : row)
                cells.append(cell.text);
            painter.drawText(
                QRectF(0, onPage * line, writer.width(), line), Qt::AlignRight, cells.join(u"  "_s));
            ++onPage;
        }
    }
    painter.end();
    return msSince(start);
}

double reportPdf(const QString &path, const TovraReport &report)
{
    const qint64 start = nowNs();
    if (!tovraWriteReportPdf(path, report, { u"ar"_s, QDateTime::currentDateTime() }))
        qFatal("the statement's PDF could not be written");
    return msSince(start);
}

} // namespace

int runReports(const Options &options)
{
    const BenchBackend bench = benchBackend(options.value(u"home"_s));
    Client client(bench.url, bench.key);
    client.signIn(options.value(u"account"_s, u"ledger"_s) + u"@tovra.local"_s, bench.password);
    const TovraWorkspace workspace = awaitTask(tovraLoadWorkspace(*client.backend));
    const TovraRows &entries = workspace.ledgerRows;
    if (entries.isEmpty())
        qFatal("the account has no ledger entries");
    const QList<QDate> months = tovraStatementMonths(entries);
    const QDate from = months.last();
    const QDate to = months.first().addMonths(1).addDays(-1);
    const TovraStatementPerson person{ workspace.displayName.value_or(QString()),
        workspace.personCode.value_or(QString()), workspace.payRate, workspace.wageType };
    const bool slip = options.value(u"slip"_s) == u"1"_s;
    const TovraReport report = slip
        ? tovraPaySlipReport(person, entries, from, to)
        : tovraStatementReport(person, tovraEntriesInPeriod(entries, from, to), from, to);
    qsizetype rows = 0;
    for (const TovraReportTable &table : report.tables)
        rows += table.rows.size();

    QTemporaryDir folder;
    const int runs = options.number(u"runs"_s, 10);
    QList<double> measured;
    QList<double> reference;
    // Once each first: fonts and the symbol are loaded on first use.
    reportPdf(folder.filePath(u"warm.pdf"_s), report);
    plainLines(folder.filePath(u"warm-plain.pdf"_s), report);
    for (int run = 0; run < runs; ++run) {
        measured.append(reportPdf(folder.filePath(u"statement.pdf"_s), report));
        reference.append(plainLines(folder.filePath(u"plain.pdf"_s), report));
    }
    figure(u"%1 PDF of %2 entries, vs the same lines drawn plain"_s.arg(slip ? u"pay slip"_s : u"statement"_s)
               .arg(rows),
        median(measured), median(reference), u"ms"_s, u"report ≤ 1000 ms"_s,
        u"slowest report %1 ms of %2 runs"_s.arg(maximum(measured), 0, 'f', 1).arg(runs));
    return 0;
}

} // namespace TovraBench
