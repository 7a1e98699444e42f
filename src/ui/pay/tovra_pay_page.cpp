/*
 * Puts the pay screens into one tab widget under a page header and hands each workspace on to
 * them. The pay run and money tabs are made once and stay, while the history tab comes and goes
 * with the roles the workspace carries. Tabs are added without a title; _nameTabs gives them their
 * translated ones at the start, after a language change and when the history tab is added.
 */
#include "tovra_pay_page.h"

#include "history/tovra_history_view.h"
#include "pay/tovra_pay_money_tab.h"
#include "pay/tovra_pay_run_tab.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_history.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_page_header.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TovraPayPage::TovraPayPage(TovraCloudHome &home) : TovraPage(home)
{
    setObjectName(u"pay-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TovraPageHeader(u"الأجور"_s, this));
    _tabs = new QTabWidget(this);
    _tabs->setObjectName(u"pay-tabs"_s);
    _tabs->setDocumentMode(true);
    _tabs->tabBar()->setExpanding(false);
    _run = new TovraPayRunTab(home);
    _money = new TovraPayMoneyTab(home);
    _tabs->addTab(_run, QString());
    _tabs->addTab(_money, QString());
    layout->addWidget(_tabs, 1);
    new TovraLocaleReader(this, [this] { _nameTabs(); });
    _nameTabs();
}

TovraHistoryView *TovraPayPage::historyTab() const
{
    return _history;
}

void TovraPayPage::_nameTabs()
{
    _tabs->setTabText(0, tovraTranslate(this, u"مسير الأجور"_s));
    _tabs->setTabText(1, tovraTranslate(this, u"الحركات المالية"_s));
    if (_history)
        _tabs->setTabText(_tabs->indexOf(_history), tovraTranslate(this, u"سجل تغييرات الأجور"_s));
}

void TovraPayPage::showWorkspace(const TovraWorkspace &workspace)
{
    _run->showWorkspace(workspace);
    _money->showWorkspace(workspace);
    const bool history = TovraRoles::mayReadHistory(workspace.roles, tovraMoneyHistoryTables().first());
    // When the tab's presence already matches the permission nothing is done, so a history view
    // that is open is not rebuilt with every workspace.
    if (history == bool(_history))
        return;
    if (history) {
        // The money tables' changes, read when the tab is first shown, never with the workspace.
        _history = new TovraHistoryView(
            home(), u"pay-history"_s, TovraHistoryKind::Money, tovraMoneyHistoryTables());
        _history->setContentsMargins(0, 12, 0, 12);
        _history->setLoadWhenShown(true);
        _tabs->addTab(_history, QString());
        _nameTabs();
    } else {
        // Deleting the view also takes its tab out of the tab widget and sets the QPointer to
        // null, which _nameTabs and the comparison above rely on.
        delete _history;
    }
}
