#include "tovra_cloud_home.h"

#include "tovra_backend.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_message.h"
#include "tovra_realtime.h"
#include "tovra_symbol.h"
#include "tovra_theme.h"
#include "tovra_widgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString homeTitle = u"الرئيسية"_s;
const QString projectsTitle = u"المشاريع"_s;
const QString ordersTitle = u"طلبات التصنيع"_s;
const QString attendanceTitle = u"الحضور"_s;
const QString meterTitle = u"إنتاج بالمتر"_s;
const QString customersTitle = u"العملاء"_s;
const QString staffTitle = u"العاملون"_s;
const QString settingsTitle = u"الإعدادات"_s;

// The name tests and styles know a menu entry by.
QString entryName(const QString &title)
{
    static const QHash<QString, QString> names{ { homeTitle, u"home"_s }, { projectsTitle, u"projects"_s },
        { ordersTitle, u"orders"_s }, { attendanceTitle, u"attendance"_s }, { meterTitle, u"meter"_s },
        { customersTitle, u"customers"_s }, { staffTitle, u"staff"_s }, { settingsTitle, u"settings"_s } };
    return u"menu-"_s + names.value(title, u"other"_s);
}

// A click anywhere on the barrier behind the drawer closes it.
class DrawerBarrier : public QWidget
{
public:
    DrawerBarrier(QWidget *parent, std::function<void()> onClick)
        : QWidget(parent), _onClick(std::move(onClick))
    { }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90)); }
    void mousePressEvent(QMouseEvent *) override { _onClick(); }

private:
    std::function<void()> _onClick;
};

// An icon drawn from a symbol glyph of the UI fonts: Linux styles bring no icon set of their own.
QIcon glyphIcon(const QString &glyph, const QColor &color)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    painter.end();
    return QIcon(pixmap);
}

QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

} // namespace

const QStringList &TovraCloudHome::pageTitles()
{
    static const QStringList titles{ homeTitle, projectsTitle, ordersTitle, attendanceTitle, meterTitle,
        customersTitle, staffTitle, settingsTitle };
    return titles;
}

TovraCloudHome::TovraCloudHome(TovraBackend &backend, TovraHomeInputs inputs, QWidget *parent)
    : QWidget(parent), _backend(backend), _inputs(std::move(inputs))
{
    setObjectName(u"tovra-cloud-home"_s);
    if (const auto &session = _backend.currentSession()) {
        _userId = session->userId();
        _email = session->email();
    }
    _buildFrame();
    _redraw();

    refresh();
    _ordersChannel = _backend.channel(u"tovra_orders_live_"_s + _userId);
    _ordersChannel->onPostgresChanges(u"*"_s, u"public"_s, u"tovra_manufacturing_orders"_s,
        [this](const QJsonObject &) { _ordersChanged(); });
    _ordersChannel->subscribe();
}

TovraCloudHome::~TovraCloudHome()
{
    // Not waited for: the leave goes out and the channel is forgotten at once.
    if (_ordersChannel)
        _backend.removeChannel(_ordersChannel);
}

void TovraCloudHome::setInputs(TovraHomeInputs inputs)
{
    const bool themeChanged = inputs.theme != _inputs.theme;
    _inputs = std::move(inputs);
    if (themeChanged)
        _redraw();
}

void TovraCloudHome::_ordersChanged()
{
    // The event's content is not used: any change of an order reloads everything. While a
    // load runs, refresh drops the call, so the change is not queued.
    refresh(true);
}

QCoro::Task<> TovraCloudHome::refresh(bool silent)
{
    if (_refreshing)
        co_return;
    _refreshing = true;
    QPointer<TovraCloudHome> self(this);
    if (!silent) {
        _loading = true;
        _error.reset();
        _redraw();
    }
    std::optional<QString> failure;
    try {
        TovraWorkspace workspace = co_await tovraLoadWorkspace(_backend);
        if (!self)
            co_return; // closed meanwhile: nothing is stored
        _store(std::move(workspace));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()); // a TovraFailure's text, as UTF-8
    }
    if (!self)
        co_return;
    if (failure)
        _storeFailure(*failure);
    _refreshing = false;
    _redraw();
}

void TovraCloudHome::_store(TovraWorkspace workspace)
{
    _workspace = std::move(workspace);
    _error.reset();
    _loading = false;
}

void TovraCloudHome::_storeFailure(const QString &text)
{
    // The display name and person code of the last good load stay; everything else goes, so
    // no page shows data the server no longer vouches for.
    TovraWorkspace emptied;
    emptied.displayName = _workspace.displayName;
    emptied.personCode = _workspace.personCode;
    _workspace = std::move(emptied);
    _error = text;
    _loading = false;
}

QCoro::Task<> TovraCloudHome::perform(std::function<QCoro::Task<>()> action, QString success)
{
    QPointer<TovraCloudHome> self(this);
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()); // a TovraFailure's text, as UTF-8
    }
    if (!self)
        co_return;
    if (failure) {
        tovraMessage(this, u"تعذر الحفظ: "_s + *failure);
        co_return;
    }
    tovraMessage(this, success);
    co_await refresh(true);
}

QCoro::Task<QJsonValue> TovraCloudHome::rpc(QString function, QJsonObject parameters)
{
    co_return co_await _backend.rpc(function, parameters);
}

void TovraCloudHome::select(const QString &title)
{
    _setDrawerOpen(false);
    _selected = title;
    _redraw();
}

// ----- the frame -----

void TovraCloudHome::_buildFrame()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *titleBar = new QFrame(this);
    titleBar->setObjectName(u"home-title-bar"_s);
    auto *bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(12, 6, 12, 6);
    _drawerButton = new QToolButton(titleBar);
    _drawerButton->setObjectName(u"open-menu"_s);
    _drawerButton->setText(u"☰"_s);
    _drawerButton->setAutoRaise(true);
    tovraTranslatedToolTip(_drawerButton, u"القائمة"_s);
    connect(_drawerButton, &QToolButton::clicked, this, [this] { _setDrawerOpen(!_drawer->isVisible()); });
    bar->addWidget(_drawerButton);
    bar->addWidget(tovraOriginalSymbolLabel(32, titleBar));
    auto *product = new QLabel(u"TOVRA"_s, titleBar);
    product->setObjectName(u"home-product-name"_s);
    QFont productFont = product->font();
    productFont.setBold(true);
    productFont.setPointSize(productFont.pointSize() + 4);
    product->setFont(productFont);
    bar->addWidget(product);
    bar->addStretch(1);
    auto *reload = new QToolButton(titleBar);
    reload->setObjectName(u"refresh-data"_s);
    reload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    reload->setAutoRaise(true);
    tovraTranslatedToolTip(reload, u"تحديث البيانات"_s);
    connect(reload, &QToolButton::clicked, this, [this] { refresh(); });
    bar->addWidget(reload);
    auto *signOut = new QToolButton(titleBar);
    signOut->setObjectName(u"sign-out"_s);
    signOut->setAutoRaise(true);
    tovraTranslatedToolTip(signOut, u"تسجيل خروج"_s);
    // Not waited for: the sign-out event brings the login screen back.
    connect(signOut, &QToolButton::clicked, this, [this] { _backend.signOut(); });
    signOut->setText(QString());
    signOut->setIcon(_powerIcon());
    bar->addWidget(signOut);
    root->addWidget(titleBar);

    auto *main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    _menuColumn = new QWidget(this);
    _menuColumn->setObjectName(u"home-menu-column"_s);
    _menuColumn->setFixedWidth(menuWidth);
    auto *columnLayout = new QVBoxLayout(_menuColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    main->addWidget(_menuColumn);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    _statusStrip = new QFrame(this);
    _statusStrip->setObjectName(u"home-status-strip"_s);
    auto *strip = new QHBoxLayout(_statusStrip);
    strip->setContentsMargins(12, 4, 12, 4);
    auto *stripText = new TovraText(
        u"متصل بالخادم — البيانات المعروضة هنا مركزية. الحسابات المالية والموقع والكاميرا والتوريدات ما زالت قيد التطوير."_s,
        _statusStrip);
    stripText->setObjectName(u"home-status-text"_s);
    stripText->setWordWrap(true);
    QFont small = stripText->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    stripText->setFont(small);
    strip->addWidget(stripText);
    content->addWidget(_statusStrip);

    _errorBanner = new QFrame(this);
    _errorBanner->setObjectName(u"load-error-banner"_s);
    auto *banner = new QHBoxLayout(_errorBanner);
    banner->setContentsMargins(12, 8, 12, 8);
    _errorText = new TovraText(QString(), _errorBanner);
    _errorText->setObjectName(u"load-error-text"_s);
    _errorText->setWordWrap(true);
    banner->addWidget(_errorText, 1);
    auto *retry = new QPushButton(_errorBanner);
    retry->setObjectName(u"retry-load"_s);
    tovraTranslatedText(retry, u"إعادة المحاولة"_s);
    connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
    banner->addWidget(retry);
    content->addWidget(_errorBanner);

    _body = new QVBoxLayout;
    _body->setContentsMargins(16, 12, 16, 12);
    content->addLayout(_body, 1);
    main->addLayout(content, 1);
    root->addLayout(main, 1);

    // The menu: one widget that lives in the column or in the drawer, as the width decides.
    _menu = new QWidget(this);
    _menu->setObjectName(u"home-menu"_s);
    auto *menuLayout = new QVBoxLayout(_menu);
    menuLayout->setContentsMargins(6, 12, 6, 12);
    menuLayout->setSpacing(4);
    menuLayout->addWidget(tovraOriginalSymbolLabel(66, _menu));
    _accountLine = new TovraText(QString(), _menu);
    _accountLine->setObjectName(u"menu-account-line"_s);
    _accountLine->setAlignment(Qt::AlignCenter);
    _accountLine->setWordWrap(true);
    QFont bold = _accountLine->font();
    bold.setBold(true);
    _accountLine->setFont(bold);
    _accountLine->setMaximumHeight(2 * QFontMetrics(bold).lineSpacing() + 2);
    menuLayout->addWidget(_accountLine);
    _roleLine = new TovraText(QString(), _menu);
    _roleLine->setObjectName(u"menu-role"_s);
    _roleLine->setAlignment(Qt::AlignCenter);
    menuLayout->addWidget(_roleLine);
    _emailLine = new QLabel(_menu);
    _emailLine->setObjectName(u"menu-email"_s);
    _emailLine->setAlignment(Qt::AlignCenter);
    _emailLine->setLayoutDirection(Qt::LeftToRight);
    QFont emailFont = _emailLine->font();
    emailFont.setPointSize(11);
    _emailLine->setFont(emailFont);
    _emailLine->setToolTip(_email);
    menuLayout->addWidget(_emailLine);
    menuLayout->addSpacing(8);
    _menuEntries = new QVBoxLayout;
    _menuEntries->setSpacing(2);
    menuLayout->addLayout(_menuEntries);
    menuLayout->addStretch(1);

    _drawerBarrier = new DrawerBarrier(this, [this] { _setDrawerOpen(false); });
    _drawerBarrier->setObjectName(u"home-drawer-barrier"_s);
    _drawerBarrier->hide();
    _drawer = new QFrame(this);
    _drawer->setObjectName(u"home-drawer"_s);
    _drawer->setAutoFillBackground(true);
    auto *drawerLayout = new QVBoxLayout(_drawer);
    drawerLayout->setContentsMargins(0, 0, 0, 0);
    _drawer->hide();
    _placeMenu();
}

void TovraCloudHome::_placeMenu()
{
    const bool wide = width() >= wideLayoutWidth;
    QLayout *target = wide ? _menuColumn->layout() : _drawer->layout();
    if (_menu->parentWidget() != (wide ? _menuColumn : _drawer)) {
        _menu->setParent(wide ? _menuColumn : _drawer);
        target->addWidget(_menu);
        _menu->show();
    }
    _menuColumn->setVisible(wide);
    _drawerButton->setVisible(!wide);
    if (wide)
        _setDrawerOpen(false);
    // The drawer slides in from the start side: the right in Arabic, the left in English.
    const int drawerWidth = qMin(menuWidth + 40, width());
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    _drawer->setGeometry(rightToLeft ? width() - drawerWidth : 0, 0, drawerWidth, height());
    _drawerBarrier->setGeometry(rect());
}

void TovraCloudHome::_setDrawerOpen(bool open)
{
    if (!_drawer)
        return;
    const bool canOpen = open && width() < wideLayoutWidth;
    _drawerBarrier->setVisible(canOpen);
    _drawer->setVisible(canOpen);
    if (canOpen) {
        _placeMenu();
        _drawerBarrier->raise();
        _drawer->raise();
    }
}

void TovraCloudHome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeMenu();
}

void TovraCloudHome::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && _drawer->isVisible()) {
        _setDrawerOpen(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

QIcon TovraCloudHome::_powerIcon() const
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tovraColorScheme(_inputs.theme).primary, 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(8, 9, 24, 24), 120 * 16, 300 * 16);
    painter.drawLine(QPointF(20, 5), QPointF(20, 20));
    painter.end();
    return QIcon(pixmap);
}

QStringList TovraCloudHome::_menuTitles() const
{
    QStringList titles;
    for (const QString &title : pageTitles()) {
        if (workerOnly() && title != homeTitle && title != settingsTitle)
            continue;
        if ((title == customersTitle || title == staffTitle) && !accountsAdmin())
            continue;
        if ((title == attendanceTitle || title == meterTitle) && !canManageAttendance())
            continue;
        titles.append(title);
    }
    return titles;
}

QIcon TovraCloudHome::_icon(const QString &title) const
{
    static const QHash<QString, QString> glyphs{ { homeTitle, u"▦"_s }, { projectsTitle, u"⌂"_s },
        { ordersTitle, u"▤"_s }, { attendanceTitle, u"☑"_s }, { meterTitle, u"↔"_s },
        { customersTitle, u"☺"_s }, { staffTitle, u"▣"_s }, { settingsTitle, u"⚙"_s } };
    return glyphIcon(glyphs.value(title, u"•"_s), tovraColorScheme(_inputs.theme).onSurface);
}

void TovraCloudHome::_fillMenu()
{
    while (QLayoutItem *item = _menuEntries->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const TovraColorScheme scheme = tovraColorScheme(_inputs.theme);
    const QString sheet
        = u"QPushButton { border: none; border-radius: 12px; min-height: 38px; }"
          "QPushButton:hover { background: %1; }"
          "QPushButton:checked { background: %2; }"_s.arg(
              css(QColor(scheme.onSurface.red(), scheme.onSurface.green(), scheme.onSurface.blue(), 28)),
              css(scheme.secondaryContainer));
    for (const QString &title : _menuTitles()) {
        const bool chosen = title == _selected;
        auto *entry = new QPushButton(_menu);
        entry->setObjectName(entryName(title));
        entry->setCheckable(true);
        entry->setChecked(chosen);
        entry->setFlat(true);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setStyleSheet(sheet);
        // Icon and title in a row of their own, so both start on the start side of either language.
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(10, 6, 8, 6);
        row->setSpacing(8);
        auto *icon = new QLabel(entry);
        icon->setPixmap(_icon(title).pixmap(20, 20));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        auto *text = new TovraText(title, entry);
        text->setObjectName(u"menu-entry-title"_s);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = text->font();
        font.setBold(chosen);
        text->setFont(font);
        text->setStyleSheet(
            u"color: %1;"_s.arg(css(chosen ? scheme.onSecondaryContainer : scheme.onSurface)));
        row->addWidget(text, 1);
        connect(entry, &QToolButton::clicked, this, [this, title] { select(title); });
        _menuEntries->addWidget(entry);
    }
}

void TovraCloudHome::_redraw()
{
    const TovraColorScheme scheme = tovraColorScheme(_inputs.theme);
    const bool marble = tovraMarbleTheme(_inputs.theme);
    _statusStrip->setStyleSheet(
        u"#home-status-strip { background: %1; } #home-status-strip QLabel { color: %2; }"_s.arg(
            css(scheme.primaryContainer), css(scheme.onPrimaryContainer)));
    _errorBanner->setStyleSheet(
        u"#load-error-banner { background: %1; } #load-error-banner QLabel { color: %2; }"_s.arg(
            css(scheme.errorContainer), css(scheme.onErrorContainer)));
    QColor drawerColor = scheme.surfaceContainer;
    _drawer->setStyleSheet(u"#home-drawer { background: %1; } #home-drawer QLabel { color: %2; }"_s.arg(
        css(drawerColor), css(scheme.onSurface)));
    QColor columnColor = scheme.surfaceContainer;
    columnColor.setAlpha(marble ? 110 : 255);
    _menuColumn->setStyleSheet(
        u"#home-menu-column { background: %1; } #home-menu-column QLabel { color: %2; }"_s.arg(
            css(columnColor), css(scheme.onSurface)));
    _menuColumn->setAttribute(Qt::WA_StyledBackground);

    const bool ownName = _workspace.displayName && *_workspace.displayName != _email;
    _accountLine->setSourceText(ownName ? *_workspace.displayName : u"حساب الشركة"_s);
    _roleLine->setSourceText(tovraRoleLabel(_workspace.role));
    _emailLine->setText(_emailLine->fontMetrics().elidedText(_email, Qt::ElideRight, menuWidth - 24));

    _errorBanner->setVisible(_error.has_value());
    if (_error)
        _errorText->setSourceText(u"تعذر تحميل البيانات: "_s + *_error);
    _fillMenu();

    if (_pageWidget)
        _pageWidget->deleteLater();
    QWidget *view;
    if (_loading) {
        auto *progress = new QProgressBar(this);
        progress->setObjectName(u"home-loading"_s);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(260);
        view = new QWidget(this);
        auto *center = new QVBoxLayout(view);
        center->addStretch(1);
        center->addWidget(progress, 0, Qt::AlignCenter);
        center->addStretch(1);
    } else if (!_workspace.role) {
        view = _selected == settingsTitle ? _page() : _noAccess();
    } else {
        view = _page();
    }
    _pageWidget = view;
    _body->addWidget(view, 1);
    Q_EMIT workspaceChanged();
}

QWidget *TovraCloudHome::_header(const QString &title, std::function<void()> add, const QString &button)
{
    auto *row = new QWidget(this);
    row->setObjectName(u"page-header"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 8);
    auto *text = new TovraText(title, row);
    text->setObjectName(u"page-title"_s);
    QFont font = text->font();
    font.setPointSize(23);
    font.setBold(true);
    text->setFont(font);
    layout->addWidget(text, 1);
    if (add) {
        auto *action = new QPushButton(row);
        action->setObjectName(u"page-add"_s);
        const TovraColorScheme scheme = tovraColorScheme(_inputs.theme);
        action->setIcon(glyphIcon(u"+"_s, scheme.onPrimary));
        tovraTranslatedText(action, button);
        action->setStyleSheet(
            u"QPushButton { background: %1; color: %2; border-radius: 18px; padding: 8px 18px; }"_s.arg(
                css(scheme.primary), css(scheme.onPrimary)));
        connect(action, &QPushButton::clicked, this, [add] { add(); });
        layout->addWidget(action);
    }
    return row;
}

QWidget *TovraCloudHome::_titleOnly(const QString &title)
{
    auto *page = new QWidget(this);
    page->setObjectName(u"page"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_header(title));
    layout->addStretch(1);
    return page;
}

QWidget *TovraCloudHome::_page()
{
    if (_selected == homeTitle || !pageTitles().contains(_selected)) {
        if (workerOnly())
            return _titleOnly(u"حسابي"_s);
        const bool named = _workspace.displayName && *_workspace.displayName != _email;
        return _titleOnly(named ? u"أهلًا "_s + *_workspace.displayName : u"لوحة المتابعة"_s);
    }
    if (_selected == customersTitle || _selected == staffTitle)
        return accountsAdmin() ? _titleOnly(_selected) : _noAccess();
    if (_selected == attendanceTitle || _selected == meterTitle)
        return canManageAttendance() ? _titleOnly(_selected) : _noAccess();
    return _titleOnly(_selected);
}

QWidget *TovraCloudHome::_noAccess()
{
    auto *view = new QWidget(this);
    view->setObjectName(u"no-access"_s);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    // An administrator's shield, drawn: the platform styles have none to offer on Linux.
    QPixmap picture(128, 128);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const TovraColorScheme scheme = tovraColorScheme(_inputs.theme);
        QPainterPath outline;
        outline.moveTo(32, 4);
        outline.cubicTo(42, 10, 52, 11, 58, 11);
        outline.cubicTo(58, 36, 50, 52, 32, 60);
        outline.cubicTo(14, 52, 6, 36, 6, 11);
        outline.cubicTo(12, 11, 22, 10, 32, 4);
        painter.setPen(QPen(scheme.primary, 3));
        painter.setBrush(scheme.primaryContainer);
        painter.drawPath(outline);
        painter.setPen(QPen(scheme.onPrimaryContainer, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF{ QPointF(21, 32), QPointF(29, 40), QPointF(44, 24) });
    }
    auto *shield = new QLabel(view);
    shield->setObjectName(u"no-access-shield"_s);
    shield->setPixmap(picture);
    shield->setAlignment(Qt::AlignCenter);
    layout->addWidget(shield);
    for (const QString &line : { u"الحساب صحيح لكن لم تُمنح له صلاحيات TOVRA بعد."_s,
             u"تواصل مع المالك. لا يمكن إنشاء مالك جديد من هذا الجهاز."_s }) {
        auto *text = new TovraText(line, view);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addStretch(1);
    return view;
}
