#pragma once

#include "tovra_cloud/tovra_page.h"

class QWidget;
class TovraCardList;
class TovraDashboardCharts;
class TovraFlowLayout;
class TovraPageHeader;

// The dashboard: a greeting, a count tile per list the account sees, the charts, one card per
// visible company location and a closing note. It only reads the workspace.
class TovraOverviewPage : public TovraPage
{
    Q_OBJECT

public:
    explicit TovraOverviewPage(TovraCloudHome &home);
    void showWorkspace(const TovraWorkspace &workspace) override;

    // One count tile: the count in large bold type above its label, 180 x 100.
    static QWidget *_stat(const QString &label, qsizetype count, QWidget *parent = nullptr);

private:
    TovraPageHeader *_header;
    QWidget *_tiles;
    TovraFlowLayout *_tileLayout;
    TovraDashboardCharts *_charts;
    TovraCardList *_locations;
};
