/*
 * Lists login accounts a page at a time, or searches across all of them, and lets the user edit
 * access, disable or re-enable an account, resend an invitation and export the rows shown.
 * Requests go through one server function whose action field names the operation. _load fills the
 * lists, the total and the error; _redraw rebuilds the rows and the state of the controls from
 * those members, so code that changes them must redraw afterwards. The row menus start coroutines:
 * a status change or a resend holds _busyUserId while its request runs, and an accepted change of
 * status or access is followed by a fresh _load.
 */
#include "tovra_user_management.h"

#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "tovra_user_management_rules.h"
#include "tovra_validation.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_panel.h"
#include "widgets/tovra_save_file.h"
#include "widgets/tovra_sheet.h"
#include "widgets/tovra_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Shared by the account rows and both sheets. The explicit plain text format replaces QLabel's
// automatic detection, so an address containing angle brackets is shown literally instead of being
// rendered as rich text.
QLabel *emailLine(const QString &email, QWidget *parent)
{
    // An address is data: plain text, its Latin letters read left to right in either language.
    auto *label = new QLabel(email, parent);
    label->setObjectName(u"user-email"_s);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tovraAlignToLayout(label);
    return label;
}

// The confirmation of a status change; yes closes it with true, anything else with no result.
class ConfirmSheet : public TovraSheet
{
public:
    // The disabled argument is the account's present state, so the sheet offers the opposite: true
    // asks about re-enabling, false about disabling. It sends nothing itself; _change acts on the
    // answer.
    ConfirmSheet(QWidget *owner, bool disabled, const QString &email)
        : TovraSheet(owner, disabled ? u"إعادة تفعيل الحساب"_s : u"تأكيد تعطيل الحساب"_s)
    {
        setObjectName(u"confirm-status-sheet"_s);
        content()->addWidget(emailLine(email, this));
        connect(
            addButton(u"confirm-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this, [this] { finish(); });
        connect(addButton(u"confirm-status"_s, disabled ? u"إعادة تفعيل الحساب"_s : u"تعطيل"_s, true),
            &QPushButton::clicked, this, [this] { finish(true); });
    }
};

// The access editor: a role and, for a supervisor, the projects or factories it may see. It
// saves through the server function itself and closes with true once the server accepted.
class AccessSheet : public TovraSheet
{
public:
    // The sheet works on its own copies of the account's ids and of both scope lists, so a reload
    // of the page behind it cannot change the choices while it is open. Only the backend is held
    // by reference and has to outlive the sheet.
    AccessSheet(QWidget *owner, TovraBackend &backend, const TovraAccountRecord &user,
        const QList<TovraScopeRecord> &projects, const QList<TovraScopeRecord> &factories)
        : TovraSheet(owner, u"الصلاحيات"_s, 520),
          _backend(backend),
          _userId(user.id),
          _role(tovraInitialAccessRole(user.roles)),
          _projectIds(user.projectIds),
          _factoryIds(user.factoryIds),
          _projects(projects),
          _factories(factories)
    {
        setObjectName(u"access-sheet"_s);
        // Only the back action or the buttons close it; never while saving.
        setBarrierDismissible(false);
        content()->addWidget(emailLine(user.email, this));

        auto *roleLabel = new QLabel(this);
        content()->addWidget(roleLabel);
        _roleBox = new QComboBox(this);
        _roleBox->setObjectName(u"access-role"_s);
        roleLabel->setBuddy(_roleBox);
        (new TovraFieldDecorator(_roleBox, roleLabel))->setDecoration({ u"الصلاحية"_s, {}, {}, {} });
        // Runs once now and again when the language changes, because the item texts are translated
        // when they are added. The role key travels as item data, which keeps the selection
        // independent of the wording.
        const auto fill = [this] {
            // Without the blocker, a refill would overwrite _role: clear() moves the index to -1
            // and the first addItem moves it to 0, so the handler below would store the first role
            // and the user's choice would be lost.
            const QSignalBlocker quiet(_roleBox);
            _roleBox->clear();
            for (const QString &role : tovraAssignableRoles())
                _roleBox->addItem(tovraTranslate(this, tovraRoleLabel(role)), role);
            // indexOf gives -1 for a role that is not assignable, which leaves the box with
            // nothing selected while _role keeps its value.
            _roleBox->setCurrentIndex(int(tovraAssignableRoles().indexOf(_role)));
        };
        new TovraLocaleReader(_roleBox, fill);
        fill();
        // Only a real change of selection arrives here, since fill blocks the signal. The scope
        // list depends on the role and is rebuilt straight after it.
        connect(_roleBox, &QComboBox::currentIndexChanged, this, [this] {
            _role = _roleBox->currentData().toString();
            _showScope();
        });
        content()->addWidget(_roleBox);

        _scope = new QWidget(this);
        _scope->setObjectName(u"access-scope"_s);
        _scopeLayout = new QVBoxLayout(_scope);
        _scopeLayout->setContentsMargins(0, 6, 0, 0);
        content()->addWidget(_scope);
        // The first fill emitted no signal, so the scope for the initial role has to be built
        // explicitly, once _scope and its layout exist.
        _showScope();

        _cancel = addButton(u"access-cancel"_s, u"إلغاء"_s);
        connect(_cancel, &QPushButton::clicked, this, [this] { finish(); });
        _save = addButton(u"access-save"_s, u"حفظ الصلاحيات"_s, true);
        connect(_save, &QPushButton::clicked, this, [this] { save(); });
    }

    // Checks the choice, locks the sheet, sends the request and then either closes or unlocks with
    // an error. The busy check makes a second call during a save do nothing.
    QCoro::Task<> save()
    {
        if (busy())
            co_return;
        // Only the list belonging to the chosen role counts. A factory supervisor with two
        // projects ticked and no factory is still stopped here, before any request is sent.
        if ((_role == u"project_supervisor"_s && _projectIds.isEmpty())
            || (_role == u"factory_supervisor"_s && _factoryIds.isEmpty())) {
            setError(u"اختر نطاق العمل الصحيح."_s);
            co_return;
        }
        _setSaving(true);
        setError(std::nullopt);
        // Both scopes always go, whatever the role: the server keeps what the role uses.
        const QJsonObject body{ { u"action"_s, u"set_access"_s }, { u"userId"_s, _userId },
            { u"role"_s, _role }, { u"projectIds"_s, QJsonArray::fromStringList(_projectIds) },
            { u"factoryIds"_s, QJsonArray::fromStringList(_factoryIds) } };
        const auto saved = co_await tovraAwait(this, _backend.invoke(u"tovra-manage-user"_s, body));
        // No outcome at all is different from a failed one: the coroutine ends here without
        // touching a member again.
        if (!saved)
            co_return;
        if (!saved.failed()) {
            // The sheet closes while still locked, so the controls do not become usable again
            // after the server has accepted.
            finish(true);
            co_return;
        }
        // Rethrowing lets the type of the failure pick the text: a FunctionError carries details
        // to build a message from, anything else gets the general one.
        try {
            saved.rethrow();
        } catch (const FunctionError &refused) {
            setError(tovraAccessErrorText(refused.details()));
        } catch (...) {
            setError(u"تعذر تحديث الصلاحيات."_s);
        }
        // Reached only after a failure. The role and the ticks are untouched, so the user can
        // correct them and save again.
        _setSaving(false);
    }

private:
    // Locks or unlocks everything that could alter the request or close the sheet. The check boxes
    // are looked up on each call because _showScope replaces them whenever the role changes.
    void _setSaving(bool saving)
    {
        setBusy(saving);
        _roleBox->setEnabled(!saving);
        _cancel->setEnabled(!saving);
        _save->setEnabled(!saving);
        tovraTranslatedText(_save, saving ? u"جارٍ الحفظ…"_s : u"حفظ الصلاحيات"_s);
        for (QCheckBox *box : _scope->findChildren<QCheckBox *>())
            box->setEnabled(!saving);
    }

    // Rebuilds the check boxes for the current role and hides the area for roles without a scope.
    // The ticks live in _projectIds and _factoryIds, not in the boxes: tick two projects, switch
    // to factory supervisor and back, and the same two are ticked again.
    void _showScope()
    {
        // takeAt only hands the item over, so the widget and the item are both deleted here. A
        // widget left alive would stay a child of _scope, outside the layout.
        while (QLayoutItem *item = _scopeLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const bool projects = _role == u"project_supervisor"_s;
        const bool factories = _role == u"factory_supervisor"_s;
        _scope->setVisible(projects || factories);
        if (!projects && !factories)
            return;
        auto *heading = new TovraText(u"نطاق العمل"_s, _scope);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        _scopeLayout->addWidget(heading);
        // Binds to the member list itself, so the handlers below edit what save() sends.
        QStringList &chosen = projects ? _projectIds : _factoryIds;
        for (const TovraScopeRecord &scope : projects ? _projects : _factories) {
            const QString id = scope.id;
            // Codes and names are data: shown as stored.
            auto *box = new QCheckBox(scope.label(), _scope);
            box->setObjectName(u"scope-"_s + id);
            // Set before the signal is connected, so showing the stored choice does not run the
            // handler.
            box->setChecked(chosen.contains(id));
            // Capturing the reference refers to the member list it is bound to, not to the local
            // name, so it remains valid after this method returns. The id is copied because the
            // loop variable is gone by then.
            connect(box, &QCheckBox::toggled, this, [&chosen, id](bool on) {
                // The contains check keeps an id from being listed twice, and removeAll clears it
                // even if the stored list already held duplicates.
                if (on && !chosen.contains(id))
                    chosen.append(id);
                if (!on)
                    chosen.removeAll(id);
            });
            _scopeLayout->addWidget(box);
        }
    }

    TovraBackend &_backend;
    QString _userId;
    // The role key sent to the server, not the translated label shown in the box.
    QString _role;
    // Working copies of the account's scopes. Ticking a box changes only these; nothing reaches
    // the account before save().
    QStringList _projectIds;
    QStringList _factoryIds;
    // Everything that may be chosen, as opposed to the id lists above, which hold what is chosen.
    QList<TovraScopeRecord> _projects;
    QList<TovraScopeRecord> _factories;
    QComboBox *_roleBox;
    QWidget *_scope;
    QVBoxLayout *_scopeLayout;
    QPushButton *_cancel;
    QPushButton *_save;
};

} // namespace

// Builds the controls and connects them but requests no data; the first read waits for showEvent.
TovraUserManagement::TovraUserManagement(TovraBackend &backend, QWidget *parent)
    : QWidget(parent), _backend(backend)
{
    setObjectName(u"user-management"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    auto *title = new TovraText(u"إدارة المستخدمين"_s, this);
    title->setObjectName(u"users-title"_s);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title, 1);
    _refresh = new QToolButton(this);
    _refresh->setObjectName(u"users-refresh"_s);
    _refresh->setAutoRaise(true);
    tovraSetIcon(_refresh, TovraIcon::Refresh);
    tovraTranslatedToolTip(_refresh, u"تحديث البيانات"_s);
    tovraTranslatedAccessibleName(_refresh, u"تحديث البيانات"_s);
    // A QCoro task starts at once and keeps running when the returned object is dropped, so the
    // click handlers here can start a coroutine without storing it.
    connect(_refresh, &QToolButton::clicked, this, [this] { _load(); });
    titleRow->addWidget(_refresh);
    layout->addLayout(titleRow);

    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit(this);
    _search->setObjectName(u"users-search"_s);
    _search->setClearButtonEnabled(true);
    _search->setMaximumWidth(420);
    _search->addAction(
        tovraIcon(TovraIcon::Search, palette().color(QPalette::PlaceholderText)), QLineEdit::LeadingPosition);
    (new TovraFieldDecorator(_search))
        ->setDecoration({ u"بحث بالبريد أو الاسم"_s, u"بحث بالبريد أو الاسم"_s, {}, {} });
    connect(_search, &QLineEdit::textChanged, this, &TovraUserManagement::_searchChanged);
    searchRow->addWidget(_search, 1);
    auto *exportButton = new QPushButton(this);
    exportButton->setObjectName(u"users-export"_s);
    tovraTranslatedText(exportButton, u"تصدير CSV"_s);
    // The rows are collected after a path has been chosen, so the export reflects the list at that
    // moment and not at the click.
    connect(exportButton, &QPushButton::clicked, this, [this] {
        tovraChooseSavePath(this, u"users-export-dialog"_s, u"تصدير CSV"_s, u"accounts"_s, u"csv"_s,
            [this](const QString &path) { saveCsv(path); });
    });
    searchRow->addWidget(exportButton);
    _count = new QLabel(this);
    _count->setObjectName(u"users-count"_s);
    _count->setTextFormat(Qt::PlainText);
    _count->setForegroundRole(QPalette::PlaceholderText);
    searchRow->addWidget(_count);
    searchRow->addStretch(0);
    layout->addLayout(searchRow);

    _progress = new QProgressBar(this);
    _progress->setObjectName(u"users-loading"_s);
    // An equal minimum and maximum turn a QProgressBar into a busy indicator, as the number of
    // pages to read is not known beforehand.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(6);
    tovraTranslatedAccessibleName(_progress, u"جاري التحميل"_s);
    layout->addWidget(_progress);
    _errorText = new TovraText(QString(), this);
    _errorText->setObjectName(u"users-error"_s);
    _errorText->setForegroundRole(QPalette::BrightText);
    layout->addWidget(_errorText);
    _rows = new QVBoxLayout;
    _rows->setSpacing(8);
    layout->addLayout(_rows);

    auto *paging = new QHBoxLayout;
    paging->addStretch(1);
    _previous = new QPushButton(this);
    _previous->setObjectName(u"users-previous"_s);
    tovraTranslatedText(_previous, u"السابق"_s);
    // The button is enabled only when the page is not 1, which keeps the number from falling below
    // it. _load redraws with loading set before its first wait, so both paging buttons are already
    // disabled when this handler returns and a second click cannot skip a page.
    connect(_previous, &QPushButton::clicked, this, [this] {
        --_page;
        _load();
    });
    paging->addWidget(_previous);
    _pageNumber = new QLabel(this);
    _pageNumber->setObjectName(u"users-page"_s);
    paging->addWidget(_pageNumber);
    _next = new QPushButton(this);
    _next->setObjectName(u"users-next"_s);
    tovraTranslatedText(_next, u"التالي"_s);
    connect(_next, &QPushButton::clicked, this, [this] {
        ++_page;
        _load();
    });
    paging->addWidget(_next);
    paging->addStretch(1);
    layout->addLayout(paging);
    // The rows carry menus whose texts are made when the row is: a new language remakes them.
    new TovraLocaleReader(this, [this] { _redraw(); });
    // Must come last: _redraw uses the search field, both paging buttons, the row layout and the
    // labels, so all of them have to exist by now.
    _redraw();
}

void TovraUserManagement::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list loads when it is first shown, not with the workspace.
    if (!_loadedOnce) {
        // Set before the read begins, so later show events, such as a return to this tab, do not
        // start another. A failed first read is therefore not repeated on showing; the refresh
        // button does that.
        _loadedOnce = true;
        _load();
    }
}

// Reads either the current page or, during a search, all pages into local variables, and changes
// the members only after the last answer. A failure or a newer read thus never leaves a
// half-filled list behind.
QCoro::Task<> TovraUserManagement::_load()
{
    // Only the newest read applies: a search typed while a page is read asks for every account.
    const quint64 generation = ++_loadGeneration;
    // Fixed for the whole read, so editing the search text during a wait cannot change which list
    // the result is stored in.
    const bool everyone = _searching();
    _setLoading(true);
    QList<TovraAccountRecord> users;
    TovraUserPage last;
    bool failed = false;
    // A search starts at page 1 and goes on while the server reports more: with 450 accounts at
    // 200 a page it makes three requests. A normal read makes one request, for _page.
    for (int page = everyone ? 1 : _page;; ++page) {
        QJsonObject request{ { u"action"_s, u"list"_s }, { u"page"_s, page } };
        if (everyone)
            request.insert(u"pageSize"_s, 200);
        const auto listed = co_await tovraAwait(this, _backend.invoke(u"tovra-manage-user"_s, request));
        if (!listed)
            co_return;
        try {
            // A refused call is thrown on purpose, so it ends in the same handler as an answer
            // that tovraUserPage cannot read.
            if (listed.failed())
                listed.rethrow();
            last = tovraUserPage(*listed.value);
        } catch (...) {
            // Pages already collected are dropped with the failed one, so a search never works on
            // part of the accounts as if it were the whole.
            failed = true;
            break;
        }
        users.append(last.users);
        if (!everyone || !last.hasMore)
            break;
    }
    // If a page read has number 1 and a search then starts number 2, the first ends here without
    // clearing the loading state. The bar stays visible until read 2 finishes and clears it.
    if (generation != _loadGeneration)
        co_return;
    if (failed) {
        // The rows of the last good page stay under the message; the page number does not go back.
        _error = u"تعذر تحميل المستخدمين."_s;
    } else {
        if (everyone) {
            // A search read leaves _users and _hasMore alone, so that clearing the search can show
            // the earlier page without a request.
            _everyone = std::move(users);
            _everyoneRead = true;
        } else {
            _users = std::move(users);
            _hasMore = last.hasMore;
            // What a search read before is older than this page: the next search reads again.
            _everyoneRead = false;
        }
        // Both kinds of read refresh the total and the scope lists, which _editAccess passes on to
        // its sheet.
        _total = last.total;
        _projects = std::move(last.projects);
        _factories = std::move(last.factories);
        _linkedPersonIds = std::move(last.linkedPersonIds);
        _error.reset();
    }
    // Redraws once, after the list, total and error are all in place.
    _setLoading(false);
}

// Text made only of spaces does not count as a search, so the paged list stays.
bool TovraUserManagement::_searching() const
{
    return !_search->text().trimmed().isEmpty();
}

// The single source for the rows on screen, the count and the export. In a search it filters
// _everyone, which holds the result of the last completed search read and is empty before the
// first.
QList<TovraAccountRecord> TovraUserManagement::shownUsers() const
{
    return _searching() ? tovraAccountsMatching(_everyone, _search->text()) : _users;
}

// Headings first, then one line per shown account: the current page or the matches of the search,
// not every account on the server. Texts are in the current language, with several roles joined in
// one cell.
QList<QStringList> TovraUserManagement::csvRows() const
{
    // Disabled is tested before pending, as in _row, so an invited account that was disabled is
    // exported as disabled.
    const auto status = [](const TovraAccountRecord &user) {
        return user.disabled ? u"معطل"_s : user.pending ? u"بانتظار قبول الدعوة"_s : u"نشط"_s;
    };
    QList<QStringList> rows{ { tovraTranslate(this, u"الاسم"_s), tovraTranslate(this, u"البريد الإلكتروني"_s),
        tovraTranslate(this, u"الصلاحيات"_s), tovraTranslate(this, u"الحالة"_s) } };
    for (const TovraAccountRecord &user : shownUsers()) {
        QStringList roles;
        for (const std::optional<QString> &role : user.roles)
            roles.append(tovraTranslate(this, tovraRoleLabel(role)));
        rows.append(
            { user.displayName, user.email, roles.join(u", "_s), tovraTranslate(this, status(user)) });
    }
    return rows;
}

bool TovraUserManagement::saveCsv(const QString &path)
{
    return tovraSaveCsv(this, path, csvRows());
}

void TovraUserManagement::_searchChanged()
{
    // Every account is read once for a search, then each word typed narrows what was read;
    // an emptied search goes back to the page read last.
    if (_searching() && !_everyoneRead) {
        _load();
        return;
    }
    _redraw();
}

void TovraUserManagement::_setLoading(bool loading)
{
    _loading = loading;
    _redraw();
}

// Takes the account by value because the redraws below delete its row, along with the menu and the
// handler holding the other copy, while this coroutine is still waiting.
QCoro::Task<> TovraUserManagement::_change(TovraAccountRecord user)
{
    if (_busyUserId)
        co_return;
    auto *sheet = new ConfirmSheet(this, user.disabled, user.email);
    const auto answer = co_await tovraAwait(this, sheet->open());
    // Cancelling or closing the sheet without a result ends here, before anything is marked busy
    // or sent.
    if (!answer || answer.value->toBool() != true)
        co_return;
    // While this is set, _redraw disables paging and the action menus of all rows, not just this
    // one, so changes do not overlap.
    _busyUserId = user.id;
    _redraw();
    const QJsonObject request{ { u"action"_s, user.disabled ? u"enable"_s : u"disable"_s },
        { u"userId"_s, user.id } };
    const auto changed = co_await tovraAwait(this, _backend.invoke(u"tovra-manage-user"_s, request));
    if (!changed)
        co_return;
    if (changed.failed()) {
        tovraMessage(this, u"تعذر تحديث الحساب. حاول مرة أخرى."_s);
    } else {
        // _load also returns normally when its own wait yields nothing, so the widget may be gone
        // afterwards. The guarded pointer is checked before any member is used.
        QPointer<TovraUserManagement> self(this);
        co_await _load();
        if (!self)
            co_return;
        // Refers to the change itself. If the reload failed, its error line appears separately
        // above the rows.
        tovraMessage(this, u"تم تحديث حالة الحساب."_s);
    }
    _busyUserId.reset();
    _redraw();
}

// No reload follows, as the list is left as it was. A refusal shows the text derived from the
// server's details when there is one, otherwise the general message.
QCoro::Task<> TovraUserManagement::_resend(TovraAccountRecord user)
{
    if (_busyUserId || _loading)
        co_return;
    _busyUserId = user.id;
    _redraw();
    const QJsonObject request{ { u"action"_s, u"resend"_s }, { u"userId"_s, user.id } };
    const auto sent = co_await tovraAwait(this, _backend.invoke(u"tovra-manage-user"_s, request));
    if (!sent)
        co_return;
    if (!sent.failed()) {
        tovraMessage(this, u"أُعيد إرسال رمز الدعوة."_s);
    } else {
        try {
            sent.rethrow();
        } catch (const FunctionError &refused) {
            tovraMessage(this,
                tovraRefusalText(refused.details()).value_or(u"تعذر إعادة إرسال الدعوة. حاول مرة أخرى."_s));
        } catch (...) {
            tovraMessage(this, u"تعذر إعادة إرسال الدعوة. حاول مرة أخرى."_s);
        }
    }
    _busyUserId.reset();
    _redraw();
}

// The sheet saves by itself, so all that remains here is to read the list again and show the new
// roles. Waiting for a running load to end first means the sheet gets the scope lists of a
// completed read.
QCoro::Task<> TovraUserManagement::_editAccess(TovraAccountRecord user)
{
    if (_busyUserId || _loading)
        co_return;
    auto *sheet = new AccessSheet(this, _backend, user, _projects, _factories);
    const auto answer = co_await tovraAwait(this, sheet->open());
    if (!answer || answer.value->toBool() != true)
        co_return;
    QPointer<TovraUserManagement> self(this);
    co_await _load();
    if (!self)
        co_return;
    tovraMessage(this, u"تم حفظ الصلاحيات."_s);
}

// Derives the whole view from the members and may be called at any time after construction. It
// replaces every row, so no pointer to a row or its menu may be kept across a call.
void TovraUserManagement::_redraw()
{
    // Paging needs both no read and no account change in progress, whereas refresh is blocked only
    // by a read.
    const bool idle = !_loading && !_busyUserId;
    _refresh->setEnabled(!_loading);
    _progress->setVisible(_loading);
    _errorText->setVisible(_error.has_value());
    _errorText->setSourceText(_error.value_or(QString()));
    // Paging is hidden in a search because the matches come from all pages at once.
    const bool searching = _searching();
    _previous->setVisible(!searching);
    _next->setVisible(!searching);
    _pageNumber->setVisible(!searching);
    _previous->setEnabled(idle && _page != 1);
    _next->setEnabled(idle && _hasMore);
    _pageNumber->setText(QString::number(_page));

    // A page holds a handful of accounts, a search what it finds: each row is a small widget.
    const QList<TovraAccountRecord> shown = shownUsers();
    // Deleting only the layout items would leave the old panels as visible children of this
    // widget, underneath the new ones.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TovraAccountRecord &user : shown)
        _rows->addWidget(_row(user));

    // Digits and grouping follow English in either language, so 1250 appears as 1,250.
    const QLocale numbers(QLocale::English);
    QString count;
    // Without a total the label is hidden. With 120 accounts, a page shows 120 alone; a search
    // that finds three shows 3 out of 120, but only once its read is complete, and until then just
    // the total.
    if (_total) {
        count = tovraTranslate(_count, u"عدد الحسابات"_s) + u": "_s
            + tovraIsolated(numbers.toString(searching && _everyoneRead ? qint64(shown.size()) : *_total));
        if (searching && _everyoneRead)
            count += u' ' + tovraTranslate(_count, u"من أصل"_s) + u' '
                + tovraIsolated(numbers.toString(*_total));
    }
    _count->setText(count);
    _count->setVisible(!count.isEmpty());
}

// Builds one account's panel. Name and address are shown as stored, while role and status go
// through translation.
QWidget *TovraUserManagement::_row(const TovraAccountRecord &user)
{
    const QString &id = user.id;
    auto *row = new TovraPanel(this);
    row->setObjectName(u"user-"_s + id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (!user.displayName.isEmpty()) {
        auto *name = new TovraElidedLabel(1, row);
        name->setObjectName(u"user-name"_s);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setFullText(user.displayName);
        texts->addWidget(name);
    }
    texts->addWidget(emailLine(user.email, row));
    auto *labels = new QHBoxLayout;
    labels->setSpacing(6);
    for (const std::optional<QString> &role : user.roles) {
        auto *label = new TovraText(tovraRoleLabel(role), row);
        label->setObjectName(u"user-role"_s);
        labels->addWidget(label);
    }
    labels->addStretch(1);
    texts->addLayout(labels);
    // An invited account has not signed in yet: it is neither active nor disabled.
    auto *status = new TovraText(user.disabled ? u"معطل"_s
            : user.pending                     ? u"بانتظار قبول الدعوة"_s
                                               : u"نشط"_s,
        row);
    status->setObjectName(u"user-status"_s);
    status->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(status);
    line->addLayout(texts, 1);

    // A protected account gets a shield in place of the menu, so editing access, disabling and
    // resending cannot be started from its row.
    if (user.protectedAccount) {
        auto *shield = new TovraIconLabel(TovraIcon::Shield, 24, QPalette::Highlight, row);
        shield->setObjectName(u"user-protected"_s);
        line->addWidget(shield, 0, Qt::AlignTop);
        return row;
    }
    auto *actions = new QToolButton(row);
    actions->setObjectName(u"user-actions"_s);
    actions->setAutoRaise(true);
    actions->setPopupMode(QToolButton::InstantPopup);
    actions->setStyleSheet(u"QToolButton::menu-indicator { image: none; }"_s);
    tovraSetIcon(actions, TovraIcon::MoreVertical);
    tovraTranslatedToolTip(actions, u"الصلاحيات"_s);
    tovraTranslatedAccessibleName(actions, u"الصلاحيات"_s);
    // Fixed when the row is built; it follows the loading and busy state only because _redraw
    // makes new rows each time.
    actions->setEnabled(!_loading && !_busyUserId);
    auto *menu = new QMenu(actions);
    QAction *access = menu->addAction(tovraTranslate(this, u"الصلاحيات"_s));
    access->setObjectName(u"user-permissions"_s);
    // Captures a copy of the record, since the reference passed to this method is not valid once
    // the list it came from is replaced.
    connect(access, &QAction::triggered, this, [this, user] { _editAccess(user); });
    QAction *change
        = menu->addAction(tovraTranslate(this, user.disabled ? u"إعادة تفعيل الحساب"_s : u"تعطيل الحساب"_s));
    change->setObjectName(u"user-status-change"_s);
    connect(change, &QAction::triggered, this, [this, user] { _change(user); });
    // Independent of the disabled state: an account both pending and disabled reads as disabled,
    // yet its menu offers re-enabling as well as resending.
    if (user.pending) {
        QAction *resend = menu->addAction(tovraTranslate(this, u"إعادة إرسال الدعوة"_s));
        resend->setObjectName(u"user-resend"_s);
        connect(resend, &QAction::triggered, this, [this, user] { _resend(user); });
    }
    actions->setMenu(menu);
    line->addWidget(actions, 0, Qt::AlignTop);
    return row;
}
