#pragma once

#include "tovra_reports.h"

#include <QDateTime>
#include <QSizeF>
#include <QString>

#include <memory>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QPrinter;

// A report on paper: A4 pages (across the page for a wide report) with the company's symbol and
// name, the report's title and the printed date at the top of every page, "page n of m" at the
// bottom, the facts on the first page and the tables under them, their column titles repeated
// on every page a table runs onto. Arabic reads right to left with its columns from the right,
// English left to right; the fonts are embedded in a PDF, so it reads the same on any computer.
// Texts go through the program's translation; data is printed as stored.
struct TovraReportPrint
{
    QString language = QStringLiteral("ar");
    QDateTime printedAt = QDateTime::currentDateTime();
};

// The margins around every page, in millimetres.
inline constexpr double tovraReportMarginMm = 12;

// A report laid out in pages for one kind of device (its resolution and page size), each page
// painted when asked: the preview paints only the page it shows.
class TovraReportPages
{
public:
    TovraReportPages(const TovraReport &report, const TovraReportPrint &print, QPaintDevice &device);
    ~TovraReportPages();

    int count() const;
    // Paints page `index` (from 0) with a painter on a device like the one laid out for.
    void paint(QPainter &painter, int index) const;

private:
    struct Laid;
    std::unique_ptr<Laid> _laid;
};

// The printed area of the report's pages, in millimetres: A4 in its orientation, less the margins.
QSizeF tovraReportPageMm(const TovraReport &report);

// Sets a printer up for a report: A4, the report's orientation, the margins.
void tovraSetUpPrinter(QPrinter &printer, const TovraReport &report);

// Paints the report on a device already set up for it (A4, its orientation, the margins);
// returns the number of pages, or 0 when the device could not be painted on.
int tovraPaintReport(QPagedPaintDevice &device, const TovraReport &report, const TovraReportPrint &print);

// Writes the report as a PDF file; false when the file cannot be written.
bool tovraWriteReportPdf(const QString &path, const TovraReport &report, const TovraReportPrint &print);
