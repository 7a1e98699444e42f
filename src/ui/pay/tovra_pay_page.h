#pragma once

#include "tovra_cloud/tovra_page.h"

#include <QPointer>

class QTabWidget;
class TovraHistoryView;
class TovraPayMoneyTab;
class TovraPayRunTab;

// "الأجور": the office's pay, for the owner and accounts managers. Three tabs: the pay run of a
// period, a person's money, and the history of the money tables' changes.
class TovraPayPage : public TovraPage
{
    Q_OBJECT

public:
    explicit TovraPayPage(TovraCloudHome &home);

    void showWorkspace(const TovraWorkspace &workspace) override;

    TovraPayRunTab *runTab() const { return _run; }
    TovraPayMoneyTab *moneyTab() const { return _money; }
    TovraHistoryView *historyTab() const;

private:
    void _nameTabs();

    QTabWidget *_tabs;
    TovraPayRunTab *_run;
    TovraPayMoneyTab *_money;
    QPointer<TovraHistoryView> _history;
};
