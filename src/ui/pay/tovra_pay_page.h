#pragma once

#include "tovra_cloud/tovra_page.h"

class QTabWidget;
class TovraPayMoneyTab;
class TovraPayRunTab;

// "الأجور": the office's pay, for the owner and accounts managers. Two tabs: the pay run of a
// period and a person's money.
class TovraPayPage : public TovraPage
{
    Q_OBJECT

public:
    explicit TovraPayPage(TovraCloudHome &home);

    void showWorkspace(const TovraWorkspace &workspace) override;

    TovraPayRunTab *runTab() const { return _run; }
    TovraPayMoneyTab *moneyTab() const { return _money; }

private:
    void _nameTabs();

    QTabWidget *_tabs;
    TovraPayRunTab *_run;
    TovraPayMoneyTab *_money;
};
