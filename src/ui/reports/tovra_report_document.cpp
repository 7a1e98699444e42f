/*
 * Turns a report into painted pages on a printer or in a PDF, in two passes. Layout first measures
 * everything with the device's own font metrics and fills each page with a list of Ops; once the
 * number of pages is known, Laid adds the frames, and paint later replays each list.
 * TovraReportPages holds the result, so pages can be painted singly or, by tovraPaintReport, one
 * after another. The device's page layout and resolution must be set before the first pass,
 * because positions and sizes are derived from them.
 */
#include "tovra_report_document.h"

#include "tovra_cloud/tovra_symbol.h"
#include "tovra_localization.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextOption>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The printer, the PDF and tovraReportPageMm all take their page from here, so they agree.
QPageLayout pageLayout(const TovraReport &report)
{
    return QPageLayout(QPageSize(QPageSize::A4), report.wide ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(tovraReportMarginMm, tovraReportMarginMm, tovraReportMarginMm, tovraReportMarginMm),
        QPageLayout::Millimeter);
}

// The order serves as index into Layout's sizes, fonts and metrics. FontRoles must stay last: it
// is their number, and in paint it means that no font is set yet.
enum FontRole { Body, Bold, Heading, Title, Small, FontRoles };

// One thing to paint on a page, laid out before any page is painted so that every page can say
// how many there are.
struct Op
{
    enum Kind { Text, Fill, Frame, Symbol } kind;
    QRectF rect;
    QString text;
    FontRole font = Body;
    Qt::Alignment align = Qt::AlignLeft;
    bool wrap = false;
    QColor color;
};
using Page = std::vector<Op>;

// Keeps _y at the next free height of the last page; paragraphs and rows are added there and move
// it down. Left and right are settled here for both directions, so an Op holds its final place.
class Layout
{
public:
    Layout(QPaintDevice &device, const TovraReport &report, const TovraReportPrint &print)
        : _report(report), _print(print), _rtl(tovraDirection(print.language) == Qt::RightToLeft)
    {
        _mm = device.logicalDpiY() / 25.4;
        _width = device.width();
        _height = device.height();
        QFont base;
        // The program's Arabic face, with Noto Sans for Latin letters; named, never left to
        // the system, so a PDF embeds the same fonts on every computer.
        base.setFamilies(_rtl
                ? QStringList{ u"Noto Sans Arabic UI"_s, u"Noto Sans Arabic"_s, u"Noto Sans"_s }
                : QStringList{ u"Noto Sans"_s, u"Noto Sans Arabic UI"_s, u"Noto Sans Arabic"_s });
        // A wide report is a month of days side by side: small type, narrow margins in a cell.
        const double body = report.wide ? 6 : 8.5;
        // In FontRole order: a normal report gets 8.5, 8.5, 11, 14.5 and 7.5 points, a wide one 6,
        // 6, 8.5, 12 and 5.
        const double sizes[FontRoles] = { body, body, body + 2.5, body + 6, body - 1 };
        for (int role = 0; role < FontRoles; ++role) {
            _fonts[role] = base;
            _fonts[role].setPointSizeF(sizes[role]);
            _fonts[role].setBold(role == Bold || role == Heading || role == Title);
            // Measured for the device itself, so heights agree with what is painted on it. Added
            // in role order, as _metrics is indexed by role.
            _metrics.emplace_back(_fonts[role], &device);
        }
        _pad = (report.wide ? 0.6 : 1.4) * _mm;
        // The frame's rule ends 15.3 mm down and the page number takes the last 6 mm, so content
        // between these two limits stays clear of both.
        _top = 20 * _mm; // below the page's header band
        _bottom = _height - 8 * _mm; // above the page number
    }

    std::vector<Page> pages()
    {
        // The first page must exist before anything is added, since additions go to _pages.back().
        // It also gives an empty report one page.
        _newPage();
        _facts();
        for (const TovraReportTable &table : _report.tables)
            _table(table);
        for (const TovraReportCell &note : _report.notes)
            _paragraph(_text(note), Body, 2 * _mm);
        // Moved out, so this works once per Layout; the fonts and sizes remain for frame and
        // paint.
        return std::move(_pages);
    }

    const QFont &font(FontRole role) const { return _fonts[role]; }
    bool rtl() const { return _rtl; }
    double mm() const { return _mm; }

    // The frame of one page: symbol, company, title and printed date; the page number.
    void frame(Page &page, int number, int count) const
    {
        // On a right-to-left page the symbol goes to the right edge and the text fills the space
        // left of it; start and end swap along.
        const double symbol = 13 * _mm;
        const double symbolX = _rtl ? _width - symbol : 0;
        page.push_back({ Op::Symbol, QRectF(symbolX, 0, symbol, symbol), {}, Body, {}, false, {} });
        const double textX = _rtl ? 0 : symbol + 3 * _mm;
        const QRectF beside(textX, 0, _width - symbol - 3 * _mm, symbol);
        const Qt::Alignment start = _rtl ? Qt::AlignRight : Qt::AlignLeft;
        const Qt::Alignment end = _rtl ? Qt::AlignLeft : Qt::AlignRight;
        page.push_back({ Op::Text, beside.adjusted(0, 0, 0, -symbol / 2), u"TOVRA"_s, Title,
            start | Qt::AlignVCenter, false, {} });
        page.push_back({ Op::Text, beside.adjusted(0, symbol / 2, 0, 0), _tr(_report.title), Heading,
            start | Qt::AlignVCenter, false, {} });
        const QString printed
            = _tr(u"تاريخ الطباعة"_s) + u": "_s + _isolated(_print.printedAt.toString(u"yyyy-MM-dd HH:mm"_s));
        page.push_back({ Op::Text, beside, printed, Small, end | Qt::AlignBottom, false, {} });
        page.push_back({ Op::Fill, QRectF(0, symbol + 2 * _mm, _width, 0.3 * _mm), {}, Body, {}, false,
            QColor(0x55, 0x55, 0x55) });
        const QString pageText = _tr(u"صفحة"_s) + u' ' + QString::number(number) + u' ' + _tr(u"من"_s) + u' '
            + QString::number(count);
        page.push_back({ Op::Text, QRectF(0, _height - 6 * _mm, _width, 6 * _mm), pageText, Small,
            Qt::AlignHCenter | Qt::AlignBottom, false, {} });
    }

private:
    // A value set apart from the words around it. Dates and codes have no letter that tells
    // their direction, and a period "2026-11-01 – 2027-01-31" must read left to right also on
    // an Arabic line.
    static QString _isolated(const QString &value)
    {
        // A value with any character from U+0590 to U+08FF, which covers Hebrew and Arabic, goes
        // to tovraIsolated. Others are put in a left-to-right isolate, opened by U+2066 and closed
        // by U+2069.
        static const QRegularExpression rightToLeft(u"[\u0590-\u08FF]"_s);
        return value.contains(rightToLeft) ? tovraIsolated(value) : QChar(0x2066) + value + QChar(0x2069);
    }

    QString _tr(const QString &arabic) const { return tovraTranslate(_print.language, arabic); }
    QString _text(const TovraReportCell &cell) const { return tovraReportText(cell, _print.language); }

    void _newPage()
    {
        _pages.emplace_back();
        _y = _top;
    }

    // The height `text` takes at `width` in `font`, wrapped at words. A line is as tall as the
    // tallest face it is set in: an Arabic name on an English page stands higher and lower than
    // the Latin letters around it, and a line measured by the page's face alone is cut.
    double _heightOf(const QString &text, FontRole font, double width, bool wrap) const
    {
        // Empty text still counts as one line. Text in the page's own script that fits, or must
        // not wrap, gets the face's height at once; the rest is measured in a rectangle too tall
        // to limit it.
        const QFontMetricsF &metrics = _metrics[font];
        if (text.isEmpty())
            return metrics.height();
        if (!_mixed(text) && (!wrap || metrics.horizontalAdvance(text) <= width))
            return metrics.height();
        return std::max(metrics.height(),
            metrics.boundingRect(QRectF(0, 0, width, 1e9), wrap ? Qt::TextWordWrap : 0, text).height());
    }

    // Whether `text` holds letters of the script the page's face does not set.
    bool _mixed(const QString &text) const
    {
        // Only letters count: 2026-11-01 is never mixed, while A4 is mixed on an Arabic page but
        // not on an English one.
        for (const QChar c : text) {
            const bool arabic = c.script() == QChar::Script_Arabic;
            if (arabic != _rtl && c.isLetter())
                return true;
        }
        return false;
    }

    // A paragraph is not split: if it does not fit together with its space, it goes whole to a new
    // page and the space is dropped.
    void _paragraph(const QString &text, FontRole font, double spaceBefore)
    {
        const double height = _heightOf(text, font, _width, true);
        if (_y + spaceBefore + height > _bottom)
            _newPage();
        else
            _y += spaceBefore;
        _pages.back().push_back({ Op::Text, QRectF(0, _y, _width, height), text, font,
            (_rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, true, {} });
        _y += height;
    }

    void _facts()
    {
        // A fact without a label is a plain sentence; with one, the line is bold and its value
        // isolated from the label's direction.
        for (const auto &[label, value] : _report.facts) {
            const QString line
                = label.isEmpty() ? _text(value) : _tr(label) + u": "_s + _isolated(_text(value));
            _paragraph(line, label.isEmpty() ? Body : Bold, 0.8 * _mm);
        }
    }

    struct Columns
    {
        std::vector<double> x; // the left edge of each column
        std::vector<double> width;
    };

    // Shares the page width by weight, counting a weight below 1 as 1. Weights 0, 2 and 1 count as
    // 1, 2 and 1, giving a quarter, a half and a quarter. Left to right the edges lie at 0, 1/4
    // and 3/4; right to left the first column is the rightmost, with edges at 3/4, 1/4 and 0.
    Columns _columns(const TovraReportTable &table) const
    {
        Columns columns;
        int weights = 0;
        for (const TovraReportColumn &column : table.columns)
            weights += std::max(1, column.weight);
        double at = _rtl ? _width : 0;
        for (const TovraReportColumn &column : table.columns) {
            const double width = _width * std::max(1, column.weight) / std::max(1, weights);
            if (_rtl)
                at -= width;
            columns.x.push_back(at);
            columns.width.push_back(width);
            if (!_rtl)
                at += width;
        }
        return columns;
    }

    // The tallest cell decides, at the width left between its paddings; cells beyond the last
    // column are ignored. The added _pad is the half that _row insets at the top plus the half at
    // the bottom.
    double _rowHeight(const QStringList &cells, const Columns &columns, FontRole font) const
    {
        double height = _metrics[font].height();
        for (qsizetype i = 0; i < cells.size() && i < qsizetype(columns.width.size()); ++i)
            height
                = std::max(height, _heightOf(cells.at(i), font, columns.width[size_t(i)] - 2 * _pad, true));
        return height + _pad;
    }

    // Adds one row at _y and moves past it. It does not look for the page's end, so _table has to
    // make room first.
    void _row(const TovraReportTable &table, const QStringList &cells, const Columns &columns, FontRole font,
        double height, const QColor &fill)
    {
        Page &page = _pages.back();
        // The fill goes in first: ops are painted in order, and it would cover the frames and
        // words.
        if (fill.isValid())
            page.push_back({ Op::Fill, QRectF(0, _y, _width, height), {}, font, {}, false, fill });
        for (size_t i = 0; i < columns.width.size(); ++i) {
            const QRectF cell(columns.x[i], _y, columns.width[i], height);
            page.push_back({ Op::Frame, cell, {}, font, {}, false, QColor(0x99, 0x99, 0x99) });
            // A missing or empty cell has its frame by now, so a short row still shows the full
            // grid.
            if (qsizetype(i) >= cells.size() || cells.at(qsizetype(i)).isEmpty())
                continue;
            // Words stand at the start of their cell; numbers on the right, where their last
            // digits line up, which is the start of an Arabic cell. A number is never broken.
            const bool numeric = table.columns.at(qsizetype(i)).numeric;
            const Qt::Alignment horizontal = numeric || _rtl ? Qt::AlignRight : Qt::AlignLeft;
            page.push_back({ Op::Text, cell.adjusted(_pad, _pad / 2, -_pad, -_pad / 2),
                cells.at(qsizetype(i)), font, horizontal | Qt::AlignVCenter, !numeric || font == Bold, {} });
        }
        _y += height;
    }

    void _table(const TovraReportTable &table)
    {
        const Columns columns = _columns(table);
        QStringList titles;
        for (const TovraReportColumn &column : table.columns)
            titles.append(_tr(column.title));
        const double titleHeight = _rowHeight(titles, columns, Bold);
        const QColor titleFill(0xe4, 0xe4, 0xe4);
        // The first row is taken to be one line high. If it turns out taller and does not fit, the
        // check in the loop below moves it on.
        const double first = _metrics[Body].height() + _pad;
        const double headingHeight
            = table.heading ? _heightOf(_text(*table.heading), Heading, _width, true) : 0;
        // The heading, the column titles and a first row stay together.
        if (_y + 3 * _mm + headingHeight + titleHeight + first > _bottom)
            _newPage();
        else
            _y += 3 * _mm;
        if (table.heading) {
            _pages.back().push_back({ Op::Text, QRectF(0, _y, _width, headingHeight), _text(*table.heading),
                Heading, (_rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, true, {} });
            _y += headingHeight + 1 * _mm;
        }
        _row(table, titles, columns, Bold, titleHeight, titleFill);
        // Totals take the same steps as rows, so they too can move to a new page under repeated
        // titles; only font and fill differ.
        for (const QList<TovraReportRow> *part : { &table.rows, &table.totals }) {
            const bool totals = part == &table.totals;
            for (const TovraReportRow &row : *part) {
                QStringList cells;
                cells.reserve(row.size());
                for (const TovraReportCell &cell : row)
                    cells.append(_text(cell));
                const FontRole font = totals ? Bold : Body;
                const double height = _rowHeight(cells, columns, font);
                // A row moves whole. The column titles are repeated above it, the table's heading
                // is not.
                if (_y + height > _bottom) {
                    _newPage();
                    _row(table, titles, columns, Bold, titleHeight, titleFill);
                }
                _row(table, cells, columns, font, height, totals ? QColor(0xf2, 0xf2, 0xf2) : QColor());
            }
        }
    }

    const TovraReport &_report;
    const TovraReportPrint &_print;
    bool _rtl;
    double _mm = 1;
    double _width = 0;
    double _height = 0;
    double _pad = 0;
    double _top = 0;
    double _bottom = 0;
    double _y = 0;
    QFont _fonts[FontRoles];
    std::vector<QFontMetricsF> _metrics;
    std::vector<Page> _pages;
};

void paint(QPainter &painter, const Layout &layout, const Page &page, const QPixmap &symbol)
{
    QTextOption option;
    option.setTextDirection(layout.rtl() ? Qt::RightToLeft : Qt::LeftToRight);
    QPen frame(QColor(0x99, 0x99, 0x99));
    frame.setWidthF(0.15 * layout.mm());
    // No op has this role, so the first text sets the font; later ones do so only when the role
    // changes.
    FontRole current = FontRoles;
    painter.setPen(Qt::black);
    for (const Op &op : page) {
        switch (op.kind) {
        case Op::Fill:
            painter.fillRect(op.rect, op.color);
            break;
        case Op::Frame:
            painter.setPen(frame);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(op.rect);
            // Text is drawn with the pen, so the frame's grey must not stay in it.
            painter.setPen(Qt::black);
            break;
        case Op::Symbol:
            painter.drawPixmap(op.rect, symbol, QRectF(symbol.rect()));
            break;
        case Op::Text:
            if (op.font != current) {
                painter.setFont(layout.font(op.font));
                current = op.font;
            }
            // Left and right are the page's, not mirrored again for right-to-left text.
            option.setAlignment(op.align | Qt::AlignAbsolute);
            option.setWrapMode(op.wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
            painter.drawText(op.rect, op.text, option);
            break;
        }
    }
}

} // namespace

struct TovraReportPages::Laid
{
    Laid(QPaintDevice &device, const TovraReport &report, const TovraReportPrint &print)
        : layout(device, report, print), pages(layout.pages()), symbol(tovraOriginalSymbol(64))
    {
        const int count = int(pages.size());
        // Done here because each page names the total: with 3 pages, pages[0] gets 1 of 3 and
        // pages[2] gets 3 of 3.
        for (int number = 1; number <= count; ++number)
            layout.frame(pages[size_t(number - 1)], number, count);
    }

    // Must stay declared before pages: members are initialized in this order, and pages is filled
    // by layout.pages().
    Layout layout;
    std::vector<Page> pages;
    QPixmap symbol;
};

// All measuring happens here. The report and print settings are kept by reference, so they must
// outlive this object.
TovraReportPages::TovraReportPages(
    const TovraReport &report, const TovraReportPrint &print, QPaintDevice &device)
    : _laid(std::make_unique<Laid>(device, report, print))
{ }

// Defined here, where Laid is complete, as unique_ptr needs to delete it.
TovraReportPages::~TovraReportPages() = default;

int TovraReportPages::count() const
{
    return int(_laid->pages.size());
}

// An index out of range paints nothing. Positions are in units of the constructor's device, so a
// painter for another resolution must be scaled first. The leading colons reach the free function
// that this member hides.
void TovraReportPages::paint(QPainter &painter, int index) const
{
    if (index >= 0 && index < count())
        ::paint(painter, _laid->layout, _laid->pages[size_t(index)], _laid->symbol);
}

// To be called before tovraPaintReport, which sets no page layout of its own.
void tovraSetUpPrinter(QPrinter &printer, const TovraReport &report)
{
    printer.setPageLayout(pageLayout(report));
    printer.setDocName(report.fileName);
    printer.setCreator(u"TOVRA"_s);
}

// The area inside the margins: with a margin of m, 210 - 2m by 297 - 2m, or the two swapped for a
// wide report.
QSizeF tovraReportPageMm(const TovraReport &report)
{
    return pageLayout(report).paintRect(QPageLayout::Millimeter).size();
}

// Returns the number of pages, or 0 when the painter cannot start. The two cannot be confused, as
// a layout has at least one page.
int tovraPaintReport(QPagedPaintDevice &device, const TovraReport &report, const TovraReportPrint &print)
{
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const TovraReportPages pages(report, print, device);
    for (int index = 0; index < pages.count(); ++index) {
        // The device starts on its first page, so a new one is asked for only between pages.
        if (index > 0)
            device.newPage();
        pages.paint(painter, index);
    }
    painter.end();
    return pages.count();
}

bool tovraWriteReportPdf(const QString &path, const TovraReport &report, const TovraReportPrint &print)
{
    QPdfWriter writer(path);
    // Layout and resolution are set before painting, since the pages are measured on this writer.
    writer.setPageLayout(pageLayout(report));
    writer.setResolution(300);
    writer.setTitle(tovraTranslate(print.language, report.title));
    writer.setCreator(u"TOVRA"_s);
    return tovraPaintReport(writer, report, print) > 0;
}
