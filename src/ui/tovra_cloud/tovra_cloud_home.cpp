/*
 * Builds the main window of the application: title bar, page menu, status strip, banners and a
 * stack that shows one view at a time. Data comes from the workspace follower; its load and store
 * signals lead to _redraw, which updates the frame and menu and lets _showBody choose between the
 * loading, error, no-access and page views. Pages are made when first shown and then kept, and a
 * generation counter tells which of them have missed a store. Menu entries, shortcuts and
 * openOrder change page through select. The frame must exist before the first _redraw, and the
 * follower starts last.
 */
#include "tovra_cloud_home.h"

#include "orders/tovra_orders_page.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_build_settings.h"
#include "tovra_desktop_notifications.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_notifier.h"
#include "tovra_program_version.h"
#include "tovra_symbol.h"
#include "tovra_theme.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_sheet.h"
#include "widgets/tovra_widgets.h"

#include <QAction>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Signing out has no standard key.
const QKeySequence signOutKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_Q);

// A click anywhere on the barrier behind the drawer closes it.
class DrawerBarrier : public QWidget
{
public:
    DrawerBarrier(QWidget *parent, std::function<void()> onClick)
        : QWidget(parent), _onClick(std::move(onClick))
    { }

protected:
    // Black at alpha 90 of 255, about 35 percent, dims the window behind the drawer but leaves it
    // visible.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90)); }
    // The base class is not called, because its handler would ignore the press and Qt would then
    // offer it to the parent widget.
    void mousePressEvent(QMouseEvent *) override { _onClick(); }

private:
    std::function<void()> _onClick;
};

// Writes the colour with its alpha, which plain name() would drop. An alpha of 110 comes out as 6e
// in front of the six colour digits, and Qt style sheets read that #AARRGGBB form.
QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

} // namespace

// The order matters. The session's address is read before _buildFrame, because _buildMenu copies
// _email into the menu once and _redraw does not set it again. The follower also comes early,
// since the notifier takes a reference to it and _redraw asks it for its state.
TovraCloudHome::TovraCloudHome(TovraBackend &backend, TovraHomeInputs inputs, QWidget *parent)
    : QWidget(parent), _backend(backend), _inputs(std::move(inputs))
{
    tovraInstallAccessibility();
    setObjectName(u"tovra-cloud-home"_s);
    if (const auto &session = _backend.currentSession()) {
        _userId = session->userId();
        _email = session->email();
    }
    _follower = new TovraWorkspaceFollower(_backend, this);
    connect(_follower, &TovraWorkspaceFollower::loadStarted, this, &TovraCloudHome::_redraw);
    connect(_follower, &TovraWorkspaceFollower::workspaceStored, this, &TovraCloudHome::_workspaceStored);
    // The status strip follows the socket and the channel.
    connect(_follower, &TovraWorkspaceFollower::linkChanged, this, &TovraCloudHome::_showLink);
    connect(&_backend, &TovraBackend::writesRefusedChanged, this, &TovraCloudHome::_redraw);
    _notifier = new TovraOrderNotifier(_backend, *_follower, this);
    connect(_notifier, &TovraOrderNotifier::notice, this, &TovraCloudHome::_tell);
    _buildFrame();
    _redraw();
    // Started only when the widgets exist and have been drawn once, so that signals raised from
    // here on reach slots whose labels, banners and menu entries are in place.
    _follower->start();
}

void TovraCloudHome::setInputs(TovraHomeInputs inputs)
{
    // The frame is redrawn first, which restyles it if the theme changed. Then each page made so
    // far is told, hidden ones included, so a page does not come back later with old settings.
    _inputs = std::move(inputs);
    _redraw();
    for (TovraPage *page : std::as_const(_pages))
        page->inputsChanged();
}

void TovraCloudHome::_workspaceStored()
{
    // Counted before the redraw, because _showBody compares this number with the one the open page
    // was last given. The other way round, the open page would keep the old data until some later
    // redraw.
    ++_generation;
    _redraw();
}

void TovraCloudHome::_tell(const TovraOrderNotice &notice)
{
    // Switched off on this device: what happens meanwhile is told by the orders page alone.
    if (!_inputs.notifications || !_inputs.desktop)
        return;
    const TovraWorkspace &shown = workspace();
    const auto order = std::find_if(shown.orders.cbegin(), shown.orders.cend(),
        [&](const TovraOrderRecord &record) { return record.id == notice.orderId; });
    // Both texts stay empty when the order is not in the workspace, and the notice is still shown.
    // The project search runs to the end of both lists, so if both hold the project, the name from
    // orderProjects is the one used.
    QString orderNo;
    QString projectName;
    if (order != shown.orders.cend()) {
        orderNo = order->orderNo;
        for (const TovraProjectRecords *projects : { &shown.projects, &shown.orderProjects }) {
            for (const TovraProjectRecord &project : *projects) {
                if (project.id == order->projectId)
                    projectName = project.name;
            }
        }
    }
    _inputs.desktop->show(tovraTranslate(this, tovraOrderNoticeTitle(notice.kind)),
        tovraOrderNoticeBody(orderNo, projectName), tovraTranslate(this, u"فتح الطلب"_s), notice.orderId);
}

void TovraCloudHome::openOrder(const QString &orderId)
{
    if (orderId.isEmpty())
        return;
    // select comes first because its redraw may be what creates the orders page. If the body shows
    // the loading view, or the account's role leads to another view, there may be no orders page
    // under shownView(); the cast then gives null and the order is not opened.
    select(TovraPageId::Orders);
    if (auto *orders = qobject_cast<TovraOrdersPage *>(_pages.value(shownView())))
        orders->openOrder(orderId);
}

// Runs a write, reports how it went and then brings the data up to date. The parameters are taken
// by value so that they live in the coroutine's frame: the action and whatever its lambda captured
// must survive until the awaited task is done.
QCoro::Task<> TovraCloudHome::perform(
    std::function<QCoro::Task<>()> action, QString success, QString changedOrder)
{
    // An empty result ends the coroutine at once, with no message and no reload, and before any
    // member is used again. A failure is told to the user and also skips the reload, so the data
    // shown stays as it was.
    const auto saved = co_await tovraAwait(this, action());
    if (!saved)
        co_return;
    if (saved.failed()) {
        tovraMessage(this, u"تعذر الحفظ: "_s + tovraIsolated(saved.failureText));
        co_return;
    }
    tovraMessage(this, success);
    // With an order id only that order is followed up; without one the whole workspace is
    // refreshed. The success message is already on screen by then, so it does not wait for the
    // reload.
    if (changedOrder.isEmpty())
        co_await _follower->refresh(true);
    else
        co_await _follower->followOrder(std::move(changedOrder), false);
}

// Function name and parameters are held by value in this coroutine while the backend's answer is
// awaited, so the caller may pass temporaries.
QCoro::Task<QJsonValue> TovraCloudHome::rpc(QString function, QJsonObject parameters)
{
    co_return co_await _backend.rpc(function, parameters);
}

// The single way to change page. It does not check whether the account may open it: shownView
// decides that from the roles at each redraw, so a choice made before the roles are known is
// judged again once they arrive.
void TovraCloudHome::select(TovraPageId page)
{
    _setDrawerOpen(false);
    _selected = page;
    _redraw();
}

// Turns the selected page into the view to show. An account without a role gets NoAccess for every
// page but Settings. Otherwise the page itself picks a view from the roles, so the same menu entry
// can lead to different views for different accounts.
TovraView TovraCloudHome::shownView() const
{
    if (!workspace().role && _selected != TovraPageId::Settings)
        return TovraView::NoAccess;
    return tovraPage(_selected).view(workspace().roles);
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
    _refreshButton = new QToolButton(titleBar);
    _refreshButton->setObjectName(u"refresh-data"_s);
    _refreshButton->setAutoRaise(true);
    tovraTranslatedToolTip(_refreshButton, u"تحديث البيانات"_s, QKeySequence(QKeySequence::Refresh));
    connect(_refreshButton, &QToolButton::clicked, this, [this] { _follower->refresh(); });
    bar->addWidget(_refreshButton);
    _signOutButton = new QToolButton(titleBar);
    _signOutButton->setObjectName(u"sign-out"_s);
    _signOutButton->setAutoRaise(true);
    tovraTranslatedToolTip(_signOutButton, u"تسجيل خروج"_s, signOutKeys);
    // Not waited for: the sign-out event brings the login screen back.
    connect(_signOutButton, &QToolButton::clicked, this, [this] { _backend.signOut(); });
    bar->addWidget(_signOutButton);
    root->addWidget(titleBar);

    auto *main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    _menuColumn = new QWidget(this);
    _menuColumn->setObjectName(u"home-menu-column"_s);
    _menuColumn->setFixedWidth(menuWidth);
    _menuColumn->setAttribute(Qt::WA_StyledBackground);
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
    _statusText = new TovraText(QString(), _statusStrip);
    _statusText->setObjectName(u"home-status-text"_s);
    _statusText->setWordWrap(true);
    QFont small = _statusText->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    _statusText->setFont(small);
    strip->addWidget(_statusText, 1);
    // "Last loaded" and the time, a value shown as it is.
    _loadedText = new TovraText(u"آخر تحميل:"_s, _statusStrip);
    _loadedText->setObjectName(u"home-loaded-label"_s);
    _loadedText->setFont(small);
    strip->addWidget(_loadedText);
    _loadedTime = new QLabel(_statusStrip);
    _loadedTime->setObjectName(u"home-loaded-time"_s);
    _loadedTime->setFont(small);
    _loadedTime->setLayoutDirection(Qt::LeftToRight);
    strip->addWidget(_loadedTime);
    content->addWidget(_statusStrip);

    // Neither banner is hidden while the frame is built; the _redraw that follows _buildFrame in
    // the constructor sets the visibility of both. Any new caller of _buildFrame would have to do
    // the same.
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
    connect(retry, &QPushButton::clicked, this, [this] { _follower->refresh(); });
    banner->addWidget(retry);
    content->addWidget(_errorBanner);

    // An outdated program reads but does not write: it says so, with the way to the new one.
    _outdatedBanner = new QFrame(this);
    _outdatedBanner->setObjectName(u"outdated-program-banner"_s);
    auto *outdated = new QHBoxLayout(_outdatedBanner);
    outdated->setContentsMargins(12, 8, 12, 8);
    auto *outdatedText = new TovraText(
        tovraOutdatedProgramMessage(QString::fromUtf16(TovraBuildSettings::downloadUrl)), _outdatedBanner);
    outdatedText->setObjectName(u"outdated-program-text"_s);
    outdatedText->setWordWrap(true);
    outdatedText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outdated->addWidget(outdatedText, 1);
    auto *download = new QPushButton(_outdatedBanner);
    download->setObjectName(u"outdated-program-download"_s);
    tovraTranslatedText(download, u"تحميل التطبيق"_s);
    connect(download, &QPushButton::clicked, this,
        [] { QDesktopServices::openUrl(QUrl(QString::fromUtf16(TovraBuildSettings::downloadUrl))); });
    outdated->addWidget(download);
    content->addWidget(_outdatedBanner);

    auto *bodyFrame = new QVBoxLayout;
    bodyFrame->setContentsMargins(16, 12, 16, 0);
    _body = new QStackedWidget(this);
    _body->setObjectName(u"home-body"_s);
    bodyFrame->addWidget(_body);
    content->addLayout(bodyFrame, 1);
    main->addLayout(content, 1);
    root->addLayout(main, 1);

    _loadingView = new QWidget(_body);
    _loadingView->setObjectName(u"home-loading-view"_s);
    auto *center = new QVBoxLayout(_loadingView);
    auto *progress = new QProgressBar(_loadingView);
    progress->setObjectName(u"home-loading"_s);
    // A range from 0 to 0 turns the bar into Qt's busy indicator, as there is no measure of how
    // far a load has come.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(260);
    tovraTranslatedAccessibleName(progress, u"جاري التحميل"_s);
    center->addStretch(1);
    center->addWidget(progress, 0, Qt::AlignCenter);
    center->addStretch(1);
    _body->addWidget(_loadingView);
    // These views are built once and kept for good. They must exist before the first _redraw: it
    // writes into the label _loadError creates and looks up the shield _noAccess creates.
    _noAccessView = _noAccess();
    _body->addWidget(_noAccessView);
    _loadErrorView = _loadError();
    _body->addWidget(_loadErrorView);

    _buildMenu();
    _addShortcuts();

    // Barrier and drawer belong to no layout, so they can lie over the page; _placeMenu gives them
    // their geometry. They are made after _buildMenu, and _placeMenu must come last because it
    // needs the menu, the column and the drawer.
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

// One line of the F1 sheet and the actions behind it.
struct TovraCloudHome::Shortcut
{
    // What the keys do, as the sheet says it.
    QString what;
    // One action for each entry, answering to the entry's keys; the sheet shows the first key of
    // the first entry, and of the last when there are several.
    QList<QList<QKeySequence>> keys;
    // The action's object name, with %1 for its place among several; none for the keys every
    // sheet handles itself.
    QString name;
    // Given the action's place, from 1.
    std::function<void(int)> act;
};

// Both _addShortcuts and _showShortcuts read this list, so the help sheet and the working keys
// cannot drift apart. A new shortcut is added here alone. Each entry needs at least one inner key
// list, since the sheet calls first() on it; that inner list may be empty if the platform has no
// binding.
QList<TovraCloudHome::Shortcut> TovraCloudHome::_shortcuts()
{
    QList<QList<QKeySequence>> pageKeys;
    // Qt's digit key codes follow one another, so Key_0 + 3 is Key_3. Each digit gets an entry of
    // its own, and its place in the list is the number later handed to the action.
    for (int place = 1; place <= 9; ++place)
        pageKeys.append({ QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + place)) });
    return {
        { u"تحديث البيانات"_s, { QKeySequence::keyBindings(QKeySequence::Refresh) }, u"shortcut-refresh"_s,
            [this](int) { _refreshButton->click(); } },
        { u"البحث في الصفحة"_s, { QKeySequence::keyBindings(QKeySequence::Find) }, u"shortcut-find"_s,
            [this](int) {
                // Pages take part by naming convention: the first visible, enabled line edit whose
                // object name ends in "-search" gets the focus. While the body shows the loading
                // or error view, the page's fields are not visible and the key does nothing.
                QWidget *page = _pages.value(shownView());
                for (QLineEdit *field : page ? page->findChildren<QLineEdit *>() : QList<QLineEdit *>()) {
                    if (field->objectName().endsWith(u"-search"_s) && field->isVisible()
                        && field->isEnabled()) {
                        field->setFocus(Qt::ShortcutFocusReason);
                        field->selectAll();
                        return;
                    }
                }
            } },
        { u"إضافة جديد في الصفحة"_s, { QKeySequence::keyBindings(QKeySequence::New) }, u"shortcut-new"_s,
            [this](int) {
                // The page's button must be named "page-add". Checking that it is visible and
                // enabled keeps the key in step with _redraw, which disables these buttons while
                // writes are refused.
                QWidget *page = _pages.value(shownView());
                auto *button = page ? page->findChild<QAbstractButton *>(u"page-add"_s) : nullptr;
                if (button && button->isVisible() && button->isEnabled())
                    button->click();
            } },
        // Ctrl+1 to Ctrl+9: the pages in the order the menu lists those the account may open.
        { u"صفحات القائمة بترتيبها"_s, pageKeys, u"shortcut-page-%1"_s,
            [this](int place) {
                // Counts only entries _redraw has not hidden: if the second of three is hidden,
                // Ctrl+2 opens the third. isHidden() is asked rather than isVisible(), because in
                // a closed drawer no entry is visible although the account may open its page. A
                // place beyond the last entry does nothing.
                int shown = 0;
                for (const TovraPageEntry &page : tovraPages()) {
                    QPushButton *entry = _menuEntries.value(page.id);
                    if (entry && !entry->isHidden() && ++shown == place) {
                        entry->click();
                        return;
                    }
                }
            } },
        { u"الزر الرئيسي في النافذة"_s, { { QKeySequence(Qt::Key_Return) } }, {}, {} },
        { u"إغلاق النافذة"_s, { { QKeySequence(Qt::Key_Escape) } }, {}, {} },
        { u"تسجيل خروج"_s, { { signOutKeys } }, u"shortcut-sign-out"_s,
            [this](int) { _signOutButton->click(); } },
        { u"اختصارات لوحة المفاتيح"_s, { QKeySequence::keyBindings(QKeySequence::HelpContents) },
            u"shortcut-help"_s, [this](int) { _showShortcuts(); } },
    };
}

void TovraCloudHome::_addShortcuts()
{
    // They act on the page shown; a sheet over the window has the keyboard to itself.
    for (const Shortcut &shortcut : _shortcuts()) {
        if (shortcut.name.isEmpty())
            continue;
        for (int place = 1; place <= shortcut.keys.size(); ++place) {
            auto *action = new QAction(this);
            // Where an entry has several key lists, each action carries its place in its name:
            // Ctrl+3 becomes "shortcut-page-3". A single action keeps the name as it is.
            action->setObjectName(shortcut.keys.size() > 1 ? shortcut.name.arg(place) : shortcut.name);
            action->setShortcuts(shortcut.keys.at(place - 1));
            action->setShortcutContext(Qt::WindowShortcut);
            // The function is copied into the lambda, because the list from _shortcuts() is gone
            // once the loop ends. Sheets are looked for at each key press, and one that exists but
            // is hidden does not block the keys.
            connect(action, &QAction::triggered, this, [this, act = shortcut.act, place] {
                const auto sheets = window()->findChildren<TovraSheet *>();
                if (std::none_of(sheets.cbegin(), sheets.cend(),
                        [](const TovraSheet *sheet) { return sheet->isVisible(); }))
                    act(place);
            });
            addAction(action);
        }
    }
}

void TovraCloudHome::_showShortcuts()
{
    // The keys and what they do; the keys read left to right in either language.
    auto *sheet = new TovraSheet(this, u"اختصارات لوحة المفاتيح"_s);
    sheet->setObjectName(u"shortcuts-sheet"_s);
    QWidget *fields = sheet->content()->parentWidget();
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    // value(0) gives an empty sequence when the platform has no binding for a key, where first()
    // on an empty list would not be allowed. For the page keys the first and last entries join to
    // "Ctrl+1 … Ctrl+9".
    const auto keyText
        = [](const QList<QKeySequence> &keys) { return keys.value(0).toString(QKeySequence::NativeText); };
    int row = 0;
    for (const Shortcut &shortcut : _shortcuts()) {
        QString keysText = keyText(shortcut.keys.first());
        if (shortcut.keys.size() > 1)
            keysText += u" … "_s + keyText(shortcut.keys.last());
        // U+2066 and U+2069 open and close a left-to-right isolate, so neighbouring Arabic text
        // cannot reorder the keys. The accessible name below uses the text without these marks.
        auto *keys = new QLabel(QChar(0x2066) + keysText + QChar(0x2069), fields);
        keys->setObjectName(u"shortcut-keys"_s);
        QFont bold = keys->font();
        bold.setBold(true);
        keys->setFont(bold);
        auto *what = new TovraText(shortcut.what, fields);
        what->setObjectName(u"shortcut-what"_s);
        // A screen reader hears each row as one line: what it does, then its keys.
        what->setAccessibleName(tovraTranslate(this, shortcut.what) + u": "_s + keysText);
        grid->addWidget(keys, row, 0);
        grid->addWidget(what, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    sheet->content()->addLayout(grid);
    auto *close = sheet->addButton(u"shortcuts-close"_s, u"إغلاق"_s, true);
    connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(true); });
    sheet->open();
}

void TovraCloudHome::_buildMenu()
{
    // The menu: one widget that lives in the column or in the drawer, as the width decides.
    _menu = new QWidget(this);
    _menu->setObjectName(u"home-menu"_s);
    auto *menuLayout = new QVBoxLayout(_menu);
    menuLayout->setContentsMargins(6, 12, 6, 12);
    menuLayout->setSpacing(4);
    menuLayout->addWidget(tovraOriginalSymbolLabel(66, _menu));

    QFont bold = font();
    bold.setBold(true);
    // The account line: the person's own name is data and shows as typed, cut after two
    // lines; the fallback is the program's own text and is translated.
    _accountName = new TovraElidedLabel(2, _menu);
    _accountName->setObjectName(u"menu-account-line"_s);
    _accountName->setAlignment(Qt::AlignCenter);
    _accountName->setFont(bold);
    menuLayout->addWidget(_accountName);
    _accountFallback = new TovraText(u"حساب الشركة"_s, _menu);
    _accountFallback->setObjectName(u"menu-account-fallback"_s);
    _accountFallback->setAlignment(Qt::AlignCenter);
    _accountFallback->setFont(bold);
    menuLayout->addWidget(_accountFallback);
    _roleLine = new TovraText(QString(), _menu);
    _roleLine->setObjectName(u"menu-role"_s);
    _roleLine->setAlignment(Qt::AlignCenter);
    menuLayout->addWidget(_roleLine);
    _emailLine = new TovraElidedLabel(1, _menu);
    _emailLine->setObjectName(u"menu-email"_s);
    _emailLine->setAlignment(Qt::AlignCenter);
    _emailLine->setLayoutDirection(Qt::LeftToRight);
    QFont emailFont = _emailLine->font();
    emailFont.setPointSize(11);
    _emailLine->setFont(emailFont);
    _emailLine->setFullText(_email);
    menuLayout->addWidget(_emailLine);
    menuLayout->addSpacing(8);

    for (const TovraPageEntry &page : tovraPages()) {
        auto *entry = new QPushButton(_menu);
        entry->setObjectName(u"menu-"_s + page.key);
        entry->setCheckable(true);
        entry->setFlat(true);
        entry->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, as the title is a label laid inside it. Without this
        // name a screen reader would find an unnamed button.
        tovraTranslatedAccessibleName(entry, page.title);
        // Icon and title in a row of their own, so both start on the start side of either language.
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(10, 6, 8, 6);
        row->setSpacing(8);
        auto *icon = new QLabel(entry);
        // Lets clicks on the icon fall through to the button beneath; the title label below needs
        // the same. Otherwise only the bare parts of the entry would respond.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        _menuIcons.insert(page.id, icon);
        auto *text = new TovraText(page.title, entry);
        text->setObjectName(u"menu-entry-title"_s);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text, 1);
        // Whatever checks the entry opens its page: a click, or a screen reader's toggle action
        // (which checks the button without clicking it). The open page's entry stays checked.
        connect(entry, &QPushButton::toggled, this, [this, entry, id = page.id](bool checked) {
            // A click on the page already open unchecks its entry first; the second branch checks
            // it again, which fires this handler once more and calls select. So that click also
            // closes the drawer. When _redraw unchecks the former page, _selected has already
            // moved on and neither branch runs.
            if (checked)
                select(id);
            else if (id == _selected)
                entry->setChecked(true);
        });
        menuLayout->addWidget(entry);
        _menuEntries.insert(page.id, entry);
    }
    menuLayout->addStretch(1);
}

void TovraCloudHome::_placeMenu()
{
    const bool wide = width() >= wideLayoutWidth;
    QLayout *target = wide ? _menuColumn->layout() : _drawer->layout();
    // Moves the menu only when its side changes, so ordinary resizes leave it alone. On the first
    // call its parent is the window itself, which matches neither side, and so it is placed then
    // too.
    if (_menu->parentWidget() != (wide ? _menuColumn : _drawer)) {
        _menu->setParent(wide ? _menuColumn : _drawer);
        target->addWidget(_menu);
        // setParent hides a widget, so the menu has to be shown again after each move.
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
    // The drawer is made near the end of _buildFrame, so a call that comes earlier has nothing to
    // open or close.
    if (!_drawer)
        return;
    // A window wide enough for the column refuses to open the drawer. This also keeps the two
    // methods from calling each other endlessly: _placeMenu calls back only when wide, and always
    // to close, while _placeMenu is called from here only when narrow.
    const bool canOpen = open && width() < wideLayoutWidth;
    _drawerBarrier->setVisible(canOpen);
    _drawer->setVisible(canOpen);
    if (canOpen) {
        // Placed again at opening, since the layout direction may have changed without a resize.
        // The barrier is raised before the drawer, so that it covers the page but not the menu.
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
    // Escape is taken only while the drawer is open. Otherwise it goes on to the base class, so
    // that a parent may still use it.
    if (event->key() == Qt::Key_Escape && _drawer->isVisible()) {
        _setDrawerOpen(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TovraCloudHome::_styleFrame()
{
    // Colours and icons follow the theme; they are set again only when it changes.
    if (_styledTheme == _inputs.theme)
        return;
    // Because of the early return above, a widget made after this has run gets no colours or icon
    // until the theme changes. What is styled here must therefore be built in _buildFrame.
    _styledTheme = _inputs.theme;
    const TovraColorScheme scheme = tovraColorScheme(_inputs.theme);
    const bool marble = tovraMarbleTheme(_inputs.theme);
    _statusStrip->setStyleSheet(
        u"#home-status-strip { background: %1; } #home-status-strip QLabel { color: %2; }"_s.arg(
            css(scheme.primaryContainer), css(scheme.onPrimaryContainer)));
    _errorBanner->setStyleSheet(
        u"#load-error-banner { background: %1; } #load-error-banner QLabel { color: %2; }"_s.arg(
            css(scheme.errorContainer), css(scheme.onErrorContainer)));
    _outdatedBanner->setStyleSheet(
        u"#outdated-program-banner { background: %1; } #outdated-program-banner QLabel { color: %2; }"_s.arg(
            css(scheme.errorContainer), css(scheme.onErrorContainer)));
    _drawer->setStyleSheet(u"#home-drawer { background: %1; } #home-drawer QLabel { color: %2; }"_s.arg(
        css(scheme.surfaceContainer), css(scheme.onSurface)));
    QColor columnColor = scheme.surfaceContainer;
    // Under a marble theme the column is partly see-through, 110 of 255 or about 43 percent, so
    // that what lies behind it shows. Under other themes it is opaque.
    columnColor.setAlpha(marble ? 110 : 255);
    _menuColumn->setStyleSheet(
        u"#home-menu-column { background: %1; } #home-menu-column QLabel { color: %2; }"_s.arg(
            css(columnColor), css(scheme.onSurface)));
    _menu->setStyleSheet(
        u"QPushButton { border: none; border-radius: 12px; min-height: 38px; }"
        "QPushButton:hover { background: %1; }"
        "QPushButton:checked { background: %2; }"
        "QPushButton:checked QLabel { color: %3; font-weight: bold; }"_s.arg(
            css(QColor(scheme.onSurface.red(), scheme.onSurface.green(), scheme.onSurface.blue(), 28)),
            css(scheme.secondaryContainer), css(scheme.onSecondaryContainer)));
    _drawerButton->setIcon(tovraIcon(TovraIcon::Menu, scheme.onSurface));
    _refreshButton->setIcon(tovraIcon(TovraIcon::Refresh, scheme.onSurface));
    _signOutButton->setIcon(tovraIcon(TovraIcon::Power, scheme.primary));
    for (const TovraPageEntry &page : tovraPages())
        _menuIcons.value(page.id)->setPixmap(tovraIconPixmap(page.icon, 20, scheme.onSurface));
    if (auto *shield = _noAccessView->findChild<QLabel *>(u"no-access-shield"_s))
        shield->setPixmap(tovraIconPixmap(TovraIcon::Shield, 64, scheme.primary));
}

// Brings the whole frame in line with the inputs, the follower and the backend. It may be called
// at any time after _buildFrame and repeated freely, since it sets every state anew instead of
// building on the last one.
void TovraCloudHome::_redraw()
{
    _styleFrame();

    const bool ownName = hasOwnName();
    _accountName->setVisible(ownName);
    _accountFallback->setVisible(!ownName);
    // Dereferencing displayName relies on hasOwnName() being true only when there is a name; a
    // change to that method must keep this so.
    if (ownName)
        _accountName->setFullText(*workspace().displayName);
    // Until a load has read the account's role, nothing is known of its rights.
    _roleLine->setVisible(_follower->loadedOnce());
    _roleLine->setSourceText(tovraRoleLabel(workspace().role));

    // Before any good load the failure has the body to itself.
    const std::optional<QString> &error = _follower->error();
    _errorBanner->setVisible(error.has_value() && _follower->loadedOnce());
    if (error) {
        _errorText->setSourceText(u"تعذر تحميل البيانات: "_s + tovraIsolated(*error));
        _loadErrorText->setSourceText(u"تعذر تحميل البيانات: "_s + tovraIsolated(*error));
    }
    _showLink();

    for (const TovraPageEntry &page : tovraPages()) {
        QPushButton *entry = _menuEntries.value(page.id);
        entry->setVisible(page.inMenu(workspace().roles));
        // Checking an entry fires its toggled handler, which calls select and so runs _redraw
        // again inside this one. It ends there: in the inner run the entry is already checked, and
        // setChecked with an unchanged state sends no signal.
        entry->setChecked(page.id == _selected);
    }
    // Comes before the loop over the pages below, because it may create one. That way a new page's
    // add button is disabled in the same pass if writes are refused.
    _showBody();
    const bool refused = _backend.writesRefused();
    _outdatedBanner->setVisible(refused);
    // What an outdated program could only have refused is not offered.
    for (TovraPage *page : std::as_const(_pages)) {
        for (QAbstractButton *add : page->findChildren<QAbstractButton *>(u"page-add"_s))
            add->setEnabled(!refused);
    }
    Q_EMIT workspaceChanged();
}

// The order of the checks matters. Before the first load there may be no role yet, and shownView
// would answer NoAccess; testing for loading and for a failed first load beforehand keeps an
// account from being told it has no rights when they are simply not known.
void TovraCloudHome::_showBody()
{
    if (_follower->loading()) {
        _body->setCurrentWidget(_loadingView);
        return;
    }
    if (!_follower->loadedOnce() && _follower->error()) {
        _body->setCurrentWidget(_loadErrorView);
        return;
    }
    const TovraView view = shownView();
    if (view == TovraView::NoAccess) {
        _body->setCurrentWidget(_noAccessView);
        return;
    }
    // Pages are kept by view, not by menu entry. If a change of roles leads the same entry to
    // another view, that view gets a page of its own and the earlier one stays in the stack,
    // hidden.
    TovraPage *shown = _pages.value(view);
    if (!shown) {
        shown = tovraMakePage(view, *this);
        shown->setParent(_body);
        _body->addWidget(shown);
        _pages.insert(view, shown);
    }
    // Pages hidden meanwhile learn of the stores they missed when they come back.
    if (_shownGeneration.value(view, quint64(-1)) != _generation) {
        // A page last given generation 3 that comes back at 5 gets the current workspace once, not
        // each store it missed. A view never shown reads as the largest quint64, which the counter
        // does not reach in practice, so a new page is filled right away.
        _shownGeneration.insert(view, _generation);
        shown->showWorkspace(workspace());
    }
    _body->setCurrentWidget(shown);
}

// Shown when the first load fails, as there is no older data to leave on screen; later failures
// use the banner above the page. The text starts empty and is set by _redraw together with the
// banner's.
QWidget *TovraCloudHome::_loadError()
{
    auto *view = new QWidget(_body);
    view->setObjectName(u"load-error-view"_s);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    _loadErrorText = new TovraText(QString(), view);
    _loadErrorText->setObjectName(u"load-error-view-text"_s);
    _loadErrorText->setAlignment(Qt::AlignCenter);
    _loadErrorText->setWordWrap(true);
    layout->addWidget(_loadErrorText);
    auto *retry = new QPushButton(view);
    retry->setObjectName(u"retry-first-load"_s);
    tovraTranslatedText(retry, u"إعادة المحاولة"_s);
    connect(retry, &QPushButton::clicked, this, [this] { _follower->refresh(); });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

void TovraCloudHome::_showLink()
{
    // The label is created in _buildFrame, so a call that comes before it has nothing to write to.
    if (!_statusText)
        return;
    using Link = TovraWorkspaceFollower::Link;
    const bool loadedOnce = _follower->loadedOnce();
    switch (_follower->link()) {
    case Link::Live:
        _statusText->setSourceText(
            u"متصل بالخادم — البيانات المعروضة هنا مركزية. الموقع والكاميرا ما زالا قيد التطوير."_s);
        break;
    case Link::Joining:
        _statusText->setSourceText(u"متصل بالخادم — التحديثات الحية متوقفة مؤقتًا وتُعاد المحاولة."_s);
        break;
    case Link::Reconnecting:
        _statusText->setSourceText(
            u"انقطع الاتصال الحي بالخادم — تُعاد المحاولة، والبيانات المعروضة من آخر تحميل."_s);
        break;
    case Link::Offline:
        _statusText->setSourceText(
            loadedOnce ? u"غير متصل بالخادم — البيانات المعروضة من آخر تحميل."_s : u"غير متصل بالخادم."_s);
        break;
    }
    _loadedText->setVisible(loadedOnce);
    _loadedTime->setVisible(loadedOnce);
    // The C locale keeps the digits 0 to 9 and the same form, such as 14:05, in either language.
    // Before the first good load the label is hidden, so the value written then is not seen.
    _loadedTime->setText(QLocale::c().toString(_follower->lastLoadedAt(), u"HH:mm"_s));
}

QWidget *TovraCloudHome::_noAccess()
{
    auto *view = new QWidget(_body);
    view->setObjectName(u"no-access"_s);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto *shield = new QLabel(view);
    // _styleFrame finds the label by this name and gives it its picture in the theme's colour;
    // until then it is empty. Renaming it in one place only would leave the view without the
    // shield, and no error would tell of it.
    shield->setObjectName(u"no-access-shield"_s);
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
