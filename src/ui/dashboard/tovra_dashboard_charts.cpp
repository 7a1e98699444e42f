/*
 * Draws three charts: orders per week, metres per day and site, and today's attendance per site.
 * showWorkspace() stores the orders and the account's right to attendance, draws at once, and then
 * starts a read of the figures where one is needed; the answer is stored and drawn again. _draw()
 * rebuilds the charts from these stored values, so language and palette changes simply call it
 * too. The metres and attendance charts stay hidden until there are figures and the account may
 * manage attendance. Each chart also gets a text version for screen readers.
 */
#include "tovra_dashboard_charts.h"

#include "tovra_await.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_flow_layout.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QEvent>
#include <QHorizontalStackedBarSeries>
#include <QLegend>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

using namespace Qt::StringLiterals;

namespace {

constexpr int chartWeeks = 8;

QChartView *chartView(const QString &name, QWidget *parent)
{
    auto *view = new QChartView(parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(420, 270);
    view->setMaximumHeight(300);
    view->setStyleSheet(u"background: transparent"_s);
    view->setFrameShape(QFrame::NoFrame);
    // The chart places its own axes and legend for the language; a right-to-left scene would
    // also mirror how Qt Charts measures its labels, and cut every one of them short.
    view->setLayoutDirection(Qt::LeftToRight);
    return view;
}

// Puts a new chart in the view; the view lets go of the one it had without deleting it.
void replace(QChartView *view, QChart *chart)
{
    // The old chart has to be fetched before setChart(), after which chart() returns the new one.
    // Deleting it also frees the series and axes it owns. The first call gets the empty chart that
    // QChartView creates for itself.
    QChart *old = view->chart();
    view->setChart(chart);
    delete old;
}

// Day and month without padding or year: 5 March becomes "5/3".
QString dayText(const QDate &day)
{
    return u"%1/%2"_s.arg(day.day()).arg(day.month());
}

} // namespace

TovraDashboardCharts::TovraDashboardCharts(TovraCloudHome &home, QWidget *parent)
    : QWidget(parent), _home(home)
{
    setObjectName(u"dashboard-charts"_s);
    auto *layout = new TovraFlowLayout(this, 12);
    layout->setContentsMargins(0, 0, 0, 0);
    _orders = chartView(u"chart-orders"_s, this);
    _metres = chartView(u"chart-metres"_s, this);
    _attendance = chartView(u"chart-attendance"_s, this);
    layout->addWidget(_orders);
    layout->addWidget(_metres);
    layout->addWidget(_attendance);
    _metres->hide();
    _attendance->hide();
    // Created after the three views because its callback draws into them.
    new TovraLocaleReader(this, [this] { _draw(); });
}

void TovraDashboardCharts::showWorkspace(const TovraWorkspace &workspace)
{
    _orderRecords = workspace.orders;
    _recordsAttendance = TovraRoles::canManageAttendance(workspace.roles);
    // Without the right to attendance the figures are dropped, so they have to be read again if
    // the right returns.
    if (!_recordsAttendance)
        _figures.reset();
    // Drawn before the read starts, so the orders do not wait for the server; figures from an
    // earlier read stay visible meanwhile.
    _draw();
    // The figures sum day records, which no order touches: a step that followed a colleague's
    // order (the account's sites unchanged) keeps them; a load asks again.
    const QStringList sites = workspace.projectIds + QStringList{ u"|"_s } + workspace.factoryIds
        + QStringList{ u"|"_s } + QStringList(workspace.roles.cbegin(), workspace.roles.cend());
    // Figures must already be there to be kept, so after a failed first read even an order step
    // asks again.
    const bool orderStep = workspace.orderLinesSteppedFrom != 0 && _figures && sites == _figuresSites;
    _figuresSites = sites;
    // The task is not awaited: QCoro runs it up to its first suspension and lets it continue after
    // the returned object is dropped.
    if (_recordsAttendance && !orderStep)
        _loadFigures();
}

// The charts hold copies of the palette's colours, so a new palette shows only after a redraw.
void TovraDashboardCharts::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _draw();
}

QString TovraDashboardCharts::_tr(const QString &arabic) const
{
    return tovraTranslate(this, arabic);
}

QCoro::Task<> TovraDashboardCharts::_loadFigures()
{
    // Only the newest read is shown; a reload of the workspace may ask again meanwhile.
    const quint64 generation = ++_generation;
    QCoro::Task<QJsonValue> call = _home.rpc(u"tovra_dashboard_figures"_s, QJsonObject());
    const auto answer = co_await tovraAwait(this, std::move(call));
    // With reads 4 and 5 under way, the answer to 4 is dropped because _generation is already 5. A
    // failed read returns here too and leaves the earlier figures in place.
    if (!answer || generation != _generation || answer.failed())
        co_return;
    try {
        _figures = tovraDashboardFigures(*answer.value);
    } catch (const FormatError &) {
        // The exception leaves before the assignment, so an unreadable answer also keeps the
        // earlier figures.
        co_return;
    }
    _draw();
}

// Call this after the axes were added to the chart, since the loop below reaches only those
// already there.
void TovraDashboardCharts::_style(QChart *chart) const
{
    const QColor text = palette().color(QPalette::WindowText);
    const QColor grid = palette().color(QPalette::Mid);
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setTitleBrush(text);
    QFont title = font();
    title.setBold(true);
    title.setPointSizeF(font().pointSizeF() * 1.1);
    chart->setTitleFont(title);
    chart->legend()->setLabelColor(text);
    chart->legend()->setFont(font());
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Latin digits, as everywhere in the program; dates are written as day/month numbers.
    chart->setLocalizeNumbers(false);
    chart->setLocale(QLocale::c());
    chart->setAnimationOptions(QChart::NoAnimation);
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsColor(text);
        axis->setLabelsFont(font());
        axis->setGridLineColor(grid);
        axis->setLinePenColor(grid);
        // Short labels: dates and counts are never cut to an ellipsis.
        axis->setTruncateLabels(false);
    }
}

// Rebuilds the charts from the stored state instead of updating them. For right-to-left languages
// the horizontal axis is reversed and the vertical one moves to the right edge, because the views
// themselves are fixed to left-to-right.
void TovraDashboardCharts::_draw()
{
    const bool rtl = tovraDirection(this) == Qt::RightToLeft;
    const QColor primary = palette().color(QPalette::Highlight);
    // The first three follow the palette and are also used by role: 0 for accepted and present, 2
    // for pending and half shifts, 1 for absent. The whole list serves the site lines.
    const QList<QColor> colors{ primary, palette().color(QPalette::Mid).darker(130), primary.lighter(160),
        QColor(0x5b, 0x8a, 0x72), QColor(0x8a, 0x5b, 0x7a), QColor(0x4f, 0x6d, 0x9a) };

    // Orders per week by status.
    {
        const QList<TovraWeekOrders> weeks
            = tovraOrdersPerWeek(_orderRecords, QDate::currentDate(), chartWeeks);
        auto *pending = new QBarSet(_tr(u"بانتظار القبول"_s));
        auto *accepted = new QBarSet(_tr(u"مقبول"_s));
        pending->setColor(colors.at(2));
        accepted->setColor(colors.at(0));
        QStringList categories;
        QStringList spoken;
        int most = 0;
        for (const TovraWeekOrders &week : weeks) {
            *pending << week.pending;
            *accepted << week.accepted;
            categories.append(dayText(week.monday));
            // The bars are stacked, so the axis must fit the sum: 3 pending and 5 accepted need a
            // height of 8.
            most = std::max(most, week.pending + week.accepted);
            spoken.append(dayText(week.monday) + u": "_s + pending->label() + u' '
                + QString::number(week.pending) + u", "_s + accepted->label() + u' '
                + QString::number(week.accepted));
        }
        auto *series = new QStackedBarSeries;
        series->append(pending);
        series->append(accepted);
        auto *chart = new QChart;
        chart->setTitle(_tr(u"طلبات التصنيع أسبوعيًا"_s));
        chart->addSeries(series);
        auto *x = new QBarCategoryAxis;
        x->append(categories);
        x->setReverse(rtl);
        auto *y = new QValueAxis;
        y->setRange(0, std::max(1, most));
        // Up to four orders there is a tick on every whole number: 3 gives the ticks 0, 1, 2 and
        // 3. Higher counts get five ticks, and no orders at all give 0 and 1.
        y->setTickCount(std::min(std::max(1, most), 4) + 1);
        y->setLabelFormat(u"%d"_s);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, rtl ? Qt::AlignRight : Qt::AlignLeft);
        // A series can be attached to an axis only once both belong to the chart.
        series->attachAxis(x);
        series->attachAxis(y);
        _style(chart);
        replace(_orders, chart);
        _orders->setAccessibleName(chart->title());
        _orders->setAccessibleDescription(spoken.join(u"; "_s));
    }

    // Both conditions count: an answer that arrives after the right was withdrawn still sets
    // _figures, but the charts stay hidden.
    _metres->setVisible(_recordsAttendance && _figures);
    _attendance->setVisible(_recordsAttendance && _figures);
    if (!_recordsAttendance || !_figures)
        return;

    // Metres per day and site over the last days.
    {
        auto *chart = new QChart;
        chart->setTitle(_tr(u"الإنتاج بالمتر آخر 31 يومًا"_s));
        auto *x = new QDateTimeAxis;
        x->setFormat(u"d/M"_s);
        x->setRange(_figures->firstDay.startOfDay(), _figures->today.startOfDay());
        // Six ticks make five steps; 31 daily points span 30 days, so the labels are then 6 days
        // apart.
        x->setTickCount(6);
        x->setReverse(rtl);
        auto *y = new QValueAxis;
        // Starting at 1 keeps the range from collapsing when there are no metres.
        double most = 1;
        QStringList spoken;
        qsizetype index = 0;
        for (const TovraSiteMetres &site : std::as_const(_figures->metres)) {
            auto *series = new QLineSeries;
            series->setName(site.name);
            // Colours repeat after the sixth site: the seventh, with index 6, gets the first
            // colour again.
            series->setColor(colors.at(index++ % colors.size()));
            TovraLedgerAmount total;
            for (QDate day = _figures->firstDay; day <= _figures->today; day = day.addDays(1)) {
                // A day without a record yields a default amount, so the line has a point for
                // every day instead of bridging the gap.
                const TovraLedgerAmount metres = site.days.value(day);
                total = total + metres;
                // The line's height only; the numbers read out are the exact ones.
                const double height = metres.text().toDouble();
                most = std::max(most, height);
                // QDateTimeAxis positions points by milliseconds since the epoch. Using the start
                // of the day, as the range does, puts the first and last points on the chart's
                // edges.
                series->append(double(day.startOfDay().toMSecsSinceEpoch()), height);
            }
            // Only days with an entry in site.days are listed here, which keeps the spoken text
            // shorter than the drawn line.
            QStringList days;
            for (auto day = site.days.cbegin(); day != site.days.cend(); ++day)
                days.append(dayText(day.key()) + u' ' + day.value().text());
            spoken.append(site.name + u": "_s + total.text() + u" ("_s + days.join(u", "_s) + u')');
            chart->addSeries(series);
        }
        // A tenth of headroom comes first, so 50 gives a range up to 55; applyNiceNumbers() then
        // adjusts that range and its ticks to round values, and so has to follow setRange().
        y->setRange(0, most * 1.1);
        y->applyNiceNumbers();
        y->setLabelFormat(u"%g"_s);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, rtl ? Qt::AlignRight : Qt::AlignLeft);
        for (QAbstractSeries *series : chart->series()) {
            series->attachAxis(x);
            series->attachAxis(y);
        }
        if (_figures->metres.isEmpty())
            spoken.append(_tr(u"لا توجد بيانات بعد."_s));
        _style(chart);
        replace(_metres, chart);
        _metres->setAccessibleName(chart->title());
        _metres->setAccessibleDescription(spoken.join(u"; "_s));
    }

    // Today's attendance per site.
    {
        auto *present = new QBarSet(_tr(u"حاضر"_s));
        auto *half = new QBarSet(_tr(u"نصف وردية"_s));
        auto *absent = new QBarSet(_tr(u"غائب"_s));
        present->setColor(colors.at(0));
        half->setColor(colors.at(2));
        absent->setColor(colors.at(1));
        QStringList sites;
        QStringList spoken;
        // At least 1, so the count axis has a width even when no site has any attendance.
        int most = 1;
        for (const TovraSiteAttendance &site : std::as_const(_figures->attendance)) {
            *present << site.present;
            *half << site.half;
            *absent << site.absent;
            sites.append(site.name);
            most = std::max(most, site.present + site.half + site.absent);
            spoken.append(site.name + u": "_s + present->label() + u' ' + QString::number(site.present)
                + u", "_s + half->label() + u' ' + QString::number(site.half) + u", "_s + absent->label()
                + u' ' + QString::number(site.absent));
        }
        // The bars lie on their side, so the sites are on the vertical axis and the counts on the
        // horizontal one. The segments stack in the order they are appended, with those present
        // next to zero.
        auto *series = new QHorizontalStackedBarSeries;
        series->append(present);
        series->append(half);
        series->append(absent);
        auto *chart = new QChart;
        chart->setTitle(_tr(u"حضور اليوم حسب الموقع"_s));
        chart->addSeries(series);
        auto *y = new QBarCategoryAxis;
        y->append(sites);
        auto *x = new QValueAxis;
        x->setRange(0, most);
        x->setTickCount(std::min(most, 4) + 1);
        x->setLabelFormat(u"%d"_s);
        // Here the reversed axis is the one with the counts: in a right-to-left language the bars
        // start at the right and grow to the left.
        x->setReverse(rtl);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, rtl ? Qt::AlignRight : Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        if (sites.isEmpty())
            spoken.append(_tr(u"لا توجد بيانات بعد."_s));
        _style(chart);
        replace(_attendance, chart);
        _attendance->setAccessibleName(chart->title());
        _attendance->setAccessibleDescription(spoken.join(u"; "_s));
    }
}
