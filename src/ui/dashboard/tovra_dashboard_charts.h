#pragma once

#include "tovra_reports.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QChart;
class QChartView;
class TovraCloudHome;
class TovraFlowLayout;
struct TovraWorkspace;

// The dashboard's charts: the orders of the last eight weeks by status (from the workspace),
// and for the accounts that record attendance the metres completed per site over the last 31
// days and today's attendance per site (read with tovra_dashboard_figures). They take the
// theme's colours and the language's direction (time runs from the right in Arabic), and each
// is heard by screen readers as its title with its numbers.
class TovraDashboardCharts : public QWidget
{
    Q_OBJECT

public:
    explicit TovraDashboardCharts(TovraCloudHome &home, QWidget *parent = nullptr);

    void showWorkspace(const TovraWorkspace &workspace);

    QChartView *ordersChart() const { return _orders; }
    QChartView *metresChart() const { return _metres; }
    QChartView *attendanceChart() const { return _attendance; }
    // What each chart says to a screen reader: its numbers, in the language shown.
    const std::optional<TovraDashboardFigures> &figures() const { return _figures; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> _loadFigures();
    void _draw();
    void _style(QChart *chart) const;
    QString _tr(const QString &arabic) const;

    TovraCloudHome &_home;
    QChartView *_orders;
    QChartView *_metres;
    QChartView *_attendance;
    TovraOrderRecords _orderRecords;
    std::optional<TovraDashboardFigures> _figures;
    bool _recordsAttendance = false;
    quint64 _generation = 0;
    QStringList _figuresSites; // the roles and scope the figures were asked for
};
