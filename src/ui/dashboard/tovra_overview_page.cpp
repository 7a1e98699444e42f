/*
 * Shows the workspace as a greeting, count tiles, charts and one card per location, all inside a
 * single card list. The constructor builds the fixed parts: the header, intro, tile area and
 * charts lead the list, and a note trails it. Each showWorkspace call then sets the title, throws
 * the old tiles away and builds new ones, and passes the workspace on to the charts and the
 * location list. Which tiles appear depends on the roles in that workspace.
 */
#include "tovra_overview_page.h"

#include "dashboard/tovra_dashboard_charts.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_goods.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_flow_layout.h"
#include "widgets/tovra_page_header.h"
#include "widgets/tovra_panel.h"
#include "widgets/tovra_widgets.h"

#include <QVBoxLayout>

namespace {

// The name and code are passed as data, unlike the page's own phrases, which go through
// translation. The index is not used.
TovraCard locationCard(const TovraEntityRecord &entity, qsizetype)
{
    TovraCard card;
    card.icon = TovraIcon::Factory;
    card.title = TovraCardText::data(entity.name);
    card.subtitle = { TovraCardText::data(entity.code) };
    return card;
}

} // namespace

// Builds a tile for one fixed count; a new count needs a new tile, which is why showWorkspace
// replaces them all. The equal stretches above and below keep the number and label centred in the
// height.
QWidget *TovraOverviewPage::_stat(const QString &label, qsizetype count, QWidget *parent)
{
    auto *tile = new TovraPanel(parent);
    tile->setObjectName(u"stat-tile"_s);
    tile->setFixedSize(180, 100);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addStretch(1);
    auto *number = new QLabel(QString::number(count), tile);
    number->setObjectName(u"stat-count"_s);
    QFont font = number->font();
    font.setPointSize(24);
    font.setBold(true);
    number->setFont(font);
    number->setAlignment(Qt::AlignCenter);
    layout->addWidget(number);
    auto *text = new TovraText(label, tile);
    text->setObjectName(u"stat-label"_s);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    // A screen reader says the tile as one thing: the label and its count.
    new TovraLocaleReader(tile, [tile, label, count] {
        tile->setAccessibleName(tovraTranslate(tile, label) + u": "_s + QString::number(count));
    });
    // Gives the tile its name at once, so it does not depend on when the reader above first runs.
    // Both places must compose the same text, for example the translated label followed by ": 12".
    tile->setAccessibleName(tovraTranslate(tile, label) + u": "_s + QString::number(count));
    return tile;
}

TovraOverviewPage::TovraOverviewPage(TovraCloudHome &home) : TovraPage(home)
{
    setObjectName(u"overview-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _locations = TovraCardList::of<TovraEntityRecord>(locationCard, this);
    _locations->setObjectName(u"overview-locations"_s);
    tovraTranslatedAccessibleName(_locations, u"لوحة المتابعة"_s);
    layout->addWidget(_locations);

    auto *top = new QWidget;
    top->setObjectName(u"overview-top"_s);
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    _header = new TovraPageHeader(u"لوحة المتابعة"_s, top);
    column->addWidget(_header);
    auto *intro = new TovraText(u"متابعة المصانع والمشروعات وبيانات الشركة من حسابك."_s, top);
    intro->setObjectName(u"overview-intro"_s);
    intro->setWordWrap(true);
    column->addWidget(intro);
    // Left empty here; showWorkspace fills it through _tileLayout.
    _tiles = new QWidget(top);
    _tiles->setObjectName(u"overview-tiles"_s);
    _tileLayout = new TovraFlowLayout(_tiles);
    column->addWidget(_tiles);
    _charts = new TovraDashboardCharts(home, top);
    column->addWidget(_charts);
    _locations->setLeading(top);

    auto *note = new TovraText(
        u"الدخول الحالي آمن عبر Supabase؛ بيانات المعاينة القديمة على كل جهاز لم تُرحَّل تلقائيًا."_s);
    note->setObjectName(u"overview-note"_s);
    note->setWordWrap(true);
    note->setContentsMargins(0, 8, 0, 16);
    _locations->setTrailing(note);
}

void TovraOverviewPage::showWorkspace(const TovraWorkspace &workspace)
{
    // The name is dereferenced without a check of its own, so hasOwnName() must be true only when
    // the workspace has a display name. The name is isolated so that a Latin name does not disturb
    // the order of the Arabic greeting.
    _header->setTitle(
        home().hasOwnName() ? u"أهلًا "_s + tovraIsolated(*workspace.displayName) : u"لوحة المتابعة"_s);

    // The tiles appear in the order of this list. These three are there for every account; an
    // accounts administrator who is not worker-only gets 3 + 4 + 2 = 9.
    QList<QPair<QString, qsizetype>> counts{ { u"المنشآت الظاهرة"_s, workspace.entities.size() },
        { u"المشاريع"_s, workspace.projects.size() }, { u"طلبات التصنيع"_s, workspace.orders.size() } };
    // The late count is measured against the clock at this call, so it stays as it is until the
    // workspace is shown again, even if a delivery falls due meanwhile.
    if (!TovraRoles::workerOnly(workspace.roles)) {
        // Where the orders stand, as the cards show them; they follow every order change.
        const TovraOrderStageCounts stages = tovraOrderStageCounts(
            workspace.orders, QDateTime::currentDateTimeUtc(), workspace.lateDeliveryDays);
        counts.append({ u"بانتظار القبول"_s, stages.waiting });
        counts.append({ u"قيد التصنيع"_s, stages.inProduction });
        counts.append({ u"مشحون ولم يُستلم"_s, stages.onTheWay });
        counts.append({ u"طلبات متأخرة"_s, stages.late });
    }
    if (TovraRoles::accountsAdmin(workspace.roles)) {
        counts.append({ u"العملاء"_s, workspace.customers.size() });
        counts.append({ u"الأشخاص"_s, workspace.people.size() });
    }
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted, the
    // widget first because it is reached through the item. A null item means the layout is empty
    // and ends the loop.
    while (QLayoutItem *item = _tileLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &[label, count] : counts)
        _tileLayout->addWidget(_stat(label, count, _tiles));
    _charts->showWorkspace(workspace);
    _locations->setRecords(workspace.entities);
}
