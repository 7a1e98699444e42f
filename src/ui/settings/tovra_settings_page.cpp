/*
 * Builds the settings tabs: the device's preferences and the user's own account for everyone, and
 * account management, the role overview and the access history for an owner. Preferences are not
 * stored here; each control calls a handler in the home inputs, and inputsChanged() brings the
 * controls back in line with those inputs. showWorkspace() passes the workspace to the account tab
 * and adds or removes the owner tabs as the role changes. Tabs are added without a title, and
 * _nameTabs() fills in the titles, again after each change of language.
 */
#include "tovra_settings_page.h"

#include "dashboard/tovra_my_account_page.h"
#include "history/tovra_history_view.h"
#include "settings/tovra_accounts_page.h"
#include "tovra_await.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_history.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_page_header.h"
#include "widgets/tovra_switch.h"
#include "widgets/tovra_widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A scrolling column for a tab: the tab's widgets stay at their width and the page scrolls.
QScrollArea *scrollingColumn(QWidget *content, const QString &name)
{
    // The scroll area becomes the owner of `content`, so deleting the area deletes the page inside
    // it. _showOwnerTabs() relies on that.
    auto *area = new QScrollArea;
    area->setObjectName(name);
    // Lets the column follow the width of the tab, so its wrapped texts break to fit instead of
    // running out to the side.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    // setWidget() turns filling on; the backdrop shows through the tab as through any page.
    content->setAutoFillBackground(false);
    return area;
}

// The font is copied from the widget and changed, so the family and the other font settings stay
// as they were.
TovraText *sectionHeading(const QString &text, QWidget *parent)
{
    auto *heading = new TovraText(text, parent);
    QFont font = heading->font();
    font.setPointSize(18);
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

// One theme choice: the title and its description, set apart by a tinted background and a
// primary border when chosen.
class AppearanceOption : public QAbstractButton
{
public:
    // Works as one large button with two texts inside. The base class supplies clicking, keyboard
    // use and the checked state, while the look comes from paintEvent().
    AppearanceOption(const QString &title, const QString &description, QWidget *parent)
        : QAbstractButton(parent),
          _title(new TovraText(title, this)),
          _description(new TovraText(description, this))
    {
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(2);
        QFont semiBold = _title->font();
        semiBold.setWeight(QFont::DemiBold);
        _title->setFont(semiBold);
        // A label on top of the button would otherwise receive the mouse itself; with this, clicks
        // and the pointer shape over the text belong to the option.
        _title->setAttribute(Qt::WA_TransparentForMouseEvents);
        _description->setWordWrap(true);
        _description->setForegroundRole(QPalette::PlaceholderText);
        _description->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(_title);
        layout->addWidget(_description);
        // A screen reader says the option by its title; the description is its detail.
        const auto name = [this] {
            setAccessibleName(_title->text());
            setAccessibleDescription(_description->text());
        };
        // Runs again at each change of language, because the accessible texts are copies of what
        // the labels show.
        new TovraLocaleReader(this, name);
        name();
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // QAbstractButton draws nothing of its own, so the states are told apart here. Checked has a
    // highlight border at 58% opacity over an 8% fill; unchecked has a fainter border at 28% and
    // no fill. Keyboard focus doubles the border's width, whether checked or not.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::Highlight);
        QColor border = isChecked() ? primary : palette().color(QPalette::Mid);
        border.setAlphaF(isChecked() ? 0.58f : 0.28f);
        painter.setPen(QPen(border, hasFocus() ? 2 : 1));
        QColor fill = primary;
        fill.setAlphaF(0.08f);
        painter.setBrush(isChecked() ? QBrush(fill) : Qt::NoBrush);
        // Moving in by half a pixel puts a border one pixel wide exactly on the outer row of
        // pixels. Without it half the line would be cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    TovraText *_title;
    TovraText *_description;
};

} // namespace

// The two tabs made here stay for the life of the page; owner tabs follow after them once
// showWorkspace() has seen the role.
TovraSettingsPage::TovraSettingsPage(TovraCloudHome &home) : TovraPage(home)
{
    setObjectName(u"settings-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _tabs = new QTabWidget(this);
    _tabs->setObjectName(u"settings-tabs"_s);
    _tabs->setDocumentMode(true);
    // The strip scrolls sideways when the tabs do not fit.
    _tabs->tabBar()->setUsesScrollButtons(true);
    _tabs->tabBar()->setExpanding(false);
    layout->addWidget(_tabs);

    _tabs->addTab(scrollingColumn(_appearance(), u"settings-preferences"_s), QString());
    _me = new TovraMyAccountPage(home);
    _tabs->addTab(_me, QString());
    _tabs->setCurrentIndex(0);
    new TovraLocaleReader(this, [this] { _nameTabs(); });
    _nameTabs();
}

// Finds each tab by its widget rather than by a fixed number, since the owner tabs come and go. A
// tab that does not exist is a null pointer, gets index -1 and is passed over, so this may be
// called at any stage once the first two tabs are there.
void TovraSettingsPage::_nameTabs()
{
    // The strip is named by its language, so a user (and a test) sees which labels it carries.
    const QString language = TovraLocaleScope::languageOf(this);
    _tabs->tabBar()->setObjectName(u"settings-tabs-"_s + language);
    // Position 0 is always the preferences tab, because later tabs are appended behind it.
    const QList<QPair<QWidget *, QString>> labels{ { _tabs->widget(0), u"إعداداتي"_s }, { _me, u"حسابي"_s },
        { _accountsTab, u"إدارة المستخدمين"_s }, { _hierarchyTab, u"الهيكل والصلاحيات"_s },
        { _accessHistoryTab, u"سجل الصلاحيات"_s } };
    for (const auto &[tab, label] : labels) {
        const int index = tab ? _tabs->indexOf(tab) : -1;
        if (index >= 0)
            _tabs->setTabText(index, tovraTranslate(this, label));
    }
}

// May be called for each new workspace: the owner tabs are left alone while the role stays the
// same.
void TovraSettingsPage::showWorkspace(const TovraWorkspace &workspace)
{
    _me->showWorkspace(workspace);
    _showOwnerTabs(TovraRoles::owner(workspace.roles));
}

// Whether _accountsTab is null records which state the tabs are in, so a call that changes nothing
// returns at once and does not rebuild pages in use.
void TovraSettingsPage::_showOwnerTabs(bool owner)
{
    if (owner == (_accountsTab != nullptr))
        return;
    // Noted before tabs are added or removed, to come back to it at the end.
    QWidget *current = _tabs->currentWidget();
    if (owner) {
        _accounts = new TovraAccountsPage(home());
        _accountsTab = scrollingColumn(_accounts, u"settings-accounts"_s);
        _hierarchyTab = scrollingColumn(_hierarchy(), u"settings-hierarchy"_s);
        _tabs->addTab(_accountsTab, QString());
        _tabs->addTab(_hierarchyTab, QString());
        // An owner's tabs can thus number two or three; _accessHistoryTab stays null when the
        // history may not be read.
        if (TovraRoles::mayReadHistory(home().workspace().roles, tovraAccessHistoryTables().first())) {
            // Read when the tab is first shown, never with the workspace.
            _accessHistoryTab = new QWidget;
            _accessHistoryTab->setObjectName(u"settings-access-history"_s);
            auto *column = new QVBoxLayout(_accessHistoryTab);
            column->setContentsMargins(12, 12, 12, 12);
            auto *history = new TovraHistoryView(home(), u"access-history"_s, TovraHistoryKind::Access,
                tovraAccessHistoryTables(), {}, _accessHistoryTab);
            history->setLoadWhenShown(true);
            column->addWidget(history);
            _tabs->addTab(_accessHistoryTab, QString());
        }
        // The new tabs were added with empty titles, so they need naming now rather than at the
        // next change of language.
        _nameTabs();
    } else {
        // The account lost the owner role: its administration goes at once.
        delete _accountsTab;
        // Deleting a page also takes its tab out of the QTabWidget. The history tab may never have
        // been made, and deleting a null pointer does nothing.
        delete _hierarchyTab;
        delete _accessHistoryTab;
        // Null pointers mark the tabs as absent, both for the test at the top of this method and
        // for _nameTabs().
        _accountsTab = _hierarchyTab = _accessHistoryTab = nullptr;
        _accounts = nullptr;
    }
    if (_tabs->indexOf(current) >= 0)
        _tabs->setCurrentWidget(current);
}

// Carries settings from the home inputs to the controls without sending them back again. Each
// control is tested first where it may not exist yet.
void TovraSettingsPage::inputsChanged()
{
    const TovraHomeInputs &inputs = home().inputs();
    if (_picker)
        _picker->setLanguage(inputs.language);
    if (_sound && _sound->isChecked() != inputs.sound) {
        // Without the blocker toggled() would call onSound() with the value that has just come
        // from there. The switch for notifications is handled the same way.
        const QSignalBlocker quiet(_sound);
        _sound->setChecked(inputs.sound);
    }
    if (_notifications && _notifications->isChecked() != inputs.notifications) {
        const QSignalBlocker quiet(_notifications);
        _notifications->setChecked(inputs.notifications);
    }
    // Needs no blocker, because the group reports through idClicked(), which setChecked() does not
    // emit. A theme number without an option finds no button and leaves the selection as it is.
    if (QAbstractButton *chosen = _themes->button(inputs.theme))
        chosen->setChecked(true);
}

// Called from the constructor, before the account tab exists. It takes the starting values from
// the inputs, while the handlers ask home() for the inputs again when they run.
QWidget *TovraSettingsPage::_appearance()
{
    const TovraHomeInputs &inputs = home().inputs();
    auto *column = new QWidget;
    column->setObjectName(u"settings-appearance"_s);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 12, 8, 16);
    layout->setSpacing(10);

    layout->addWidget(sectionHeading(u"اللغة"_s, column));
    _picker = new TovraLanguagePicker(
        inputs.language, [this](const QString &code) { home().inputs().onLanguage(code); }, column);
    layout->addWidget(_picker, 0, Qt::AlignLeading);
    auto *device = new TovraText(u"إعدادات اللغة والمظهر والصوت والإشعارات تخص هذا الجهاز فقط."_s, column);
    device->setObjectName(u"settings-device-note"_s);
    device->setWordWrap(true);
    layout->addWidget(device);

    _sound = new TovraSwitch(column);
    _sound->setObjectName(u"startup-sound"_s);
    tovraTranslatedText(_sound, u"نغمة البداية"_s);
    // Set before toggled() is connected, so showing the stored value does not report it as a
    // change. The notifications switch below keeps the same order.
    _sound->setChecked(inputs.sound);
    connect(_sound, &QAbstractButton::toggled, this, [this](bool on) { home().inputs().onSound(on); });
    layout->addWidget(_sound);
    auto *soundLine = new TovraText(u"تشغيل نغمة قصيرة عند فتح التطبيق"_s, column);
    soundLine->setObjectName(u"startup-sound-line"_s);
    soundLine->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(soundLine);
    _sound->setAccessibleDescription(soundLine->text());

    auto *test = new QPushButton(column);
    test->setObjectName(u"test-sound"_s);
    tovraSetIcon(test, TovraIcon::Speaker);
    tovraTranslatedText(test, u"تجربة النغمة"_s);
    connect(test, &QPushButton::clicked, this, [this] { _testSound(); });
    layout->addWidget(test, 0, Qt::AlignLeading);

    _notifications = new TovraSwitch(column);
    _notifications->setObjectName(u"desktop-notifications"_s);
    tovraTranslatedText(_notifications, u"إشعارات سطح المكتب"_s);
    _notifications->setChecked(inputs.notifications);
    // The handler is optional; when none is set, the switch moves but nothing is told.
    connect(_notifications, &QAbstractButton::toggled, this, [this](bool on) {
        if (home().inputs().onNotifications)
            home().inputs().onNotifications(on);
    });
    layout->addWidget(_notifications);
    auto *notificationsLine = new TovraText(
        u"تنبيه بالطلبات الجديدة وبقبول طلباتك وشحنها واستلامها، ولو كانت النافذة مصغرة"_s, column);
    notificationsLine->setObjectName(u"desktop-notifications-line"_s);
    notificationsLine->setForegroundRole(QPalette::PlaceholderText);
    notificationsLine->setWordWrap(true);
    layout->addWidget(notificationsLine);
    _notifications->setAccessibleDescription(notificationsLine->text());

    layout->addSpacing(8);
    layout->addWidget(sectionHeading(u"المظهر"_s, column));
    // The group is exclusive by default and keeps one option checked across the separate wrappers
    // that _appearanceOption() makes.
    _themes = new QButtonGroup(column);
    // The numbers are the theme values exchanged with the home inputs. They serve as button ids
    // too, so inputs.theme finds its option and a click hands the same number to onTheme().
    const QList<std::tuple<int, QString, QString>> themes{
        { 0, u"رخام داكن"_s, u"رخام داكن واضح بإضاءة دافئة ولمسات نحاسية."_s },
        { 1, u"رخام أبيض"_s, u"رخام أبيض بعروق رمادية دافئة ظاهرة بهدوء."_s },
        { 2, u"خفيف جدًا — للأجهزة الضعيفة"_s, u"ألوان هادئة من دون صورة خلفية أو مؤثرات ثقيلة."_s },
    };
    for (const auto &[value, title, description] : themes)
        layout->addWidget(_appearanceOption(value, title, description));
    if (QAbstractButton *chosen = _themes->button(inputs.theme))
        chosen->setChecked(true);
    // Fires for a click by the user and not for setChecked(), so marking the current theme above
    // does not set it again. Negative ids are ignored, as QButtonGroup uses -1 for a button
    // without one.
    connect(_themes, &QButtonGroup::idClicked, this, [this](int value) {
        if (value >= 0)
            home().inputs().onTheme(value);
    });

    auto *logo = new TovraText(
        u"الشعار داخل البرنامج هو الملف الأصلي من شركتك. تغيير الأيقونة الخارجية على النظام يحتاج إعدادًا منفصلًا."_s,
        column);
    logo->setObjectName(u"settings-logo-note"_s);
    logo->setWordWrap(true);
    layout->addWidget(logo);
    layout->addStretch(1);
    return column;
}

// Puts the option into a wrapper that adds 10 pixels below it and registers it in _themes, which
// therefore has to exist first. The option starts without a parent and gets the wrapper as its
// parent from the layout; the group does not own it. For value 2 the object name is
// theme-option-2.
QWidget *TovraSettingsPage::_appearanceOption(int value, const QString &title, const QString &description)
{
    auto *option = new AppearanceOption(title, description, nullptr);
    option->setObjectName(u"theme-option-%1"_s.arg(value));
    _themes->addButton(option, value);
    auto *spaced = new QWidget;
    auto *layout = new QVBoxLayout(spaced);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(option);
    return spaced;
}

// Success needs no message, as the sound itself is the answer. An await without a result also ends
// quietly, and a failure is told to the user.
QCoro::Task<> TovraSettingsPage::_testSound()
{
    // Plays whether or not the startup sound is switched on.
    const auto played = co_await tovraAwait(this, home().inputs().onPlaySound());
    if (played && played.failed())
        tovraMessage(this, u"تعذر تشغيل النغمة. راجع مستوى صوت الجهاز."_s);
}

// Built anew each time the owner tabs appear. The page explains the roles and has no controls, so
// changing its texts changes nobody's rights.
QWidget *TovraSettingsPage::_hierarchy()
{
    auto *column = new QWidget;
    column->setObjectName(u"settings-hierarchy-column"_s);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 12, 8, 16);
    layout->setSpacing(10);
    layout->addWidget(new TovraPageHeader(u"الهيكل والصلاحيات"_s, column));
    // The second value is the role's code: tovraRoleLabel() turns it into the title, and the row
    // is named after it, as in role-owner.
    const QList<std::tuple<TovraIcon, QString, QString>> rows{
        { TovraIcon::AdminPanel, u"owner"_s, u"إدارة الشركة والحسابات والمستخدمين"_s },
        { TovraIcon::Bank, u"accounts_manager"_s, u"إدارة البيانات الأساسية والحضور والمشروعات"_s },
        { TovraIcon::Factory, u"factory_supervisor"_s, u"المصنع المسند فقط وطلبات التصنيع المتاحة له"_s },
        { TovraIcon::Building, u"project_supervisor"_s, u"المشروعات المسندة فقط وطلباتها وحضورها"_s },
        { TovraIcon::Badge, u"worker"_s, u"الملف الشخصي وكشف الحركات الخاص به"_s },
        { TovraIcon::Eye, u"viewer"_s, u"قراءة البيانات المسموح بها دون إضافة أو تعديل أو حذف"_s },
    };
    for (const auto &[icon, role, description] : rows) {
        auto *row = new QWidget(column);
        row->setObjectName(u"role-"_s + role);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 4, 6);
        line->setSpacing(14);
        // Aligned to the top so the icon stays beside the title when the description wraps onto
        // more lines.
        line->addWidget(new TovraIconLabel(icon, 28, QPalette::Highlight, row), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new TovraText(tovraRoleLabel(role), row);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        texts->addWidget(title);
        auto *detail = new TovraText(description, row);
        detail->setWordWrap(true);
        detail->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        layout->addWidget(row);
    }
    // Takes up the spare height, which keeps the rows together at the top in a tall window.
    layout->addStretch(1);
    return column;
}
