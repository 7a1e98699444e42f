/*
 * Fetches rows of tovra_history from the backend page by page and shows them in a table with a
 * status line, an export button and a button for the next page. A page read by _read goes into
 * _entries, _showLines turns all the entries into model lines with ids replaced by names, and
 * _showState then sets the buttons and status from the same members. Reads are coroutines that may
 * overlap or outlive the widget, so a generation number and a check after each wait decide whether
 * a result still counts. The sheet at the end wraps one such view for a single record.
 */
#include "tovra_history_view.h"

#include "pay/tovra_pay_parts.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_localization_widgets.h"
#include "tovra_workspace.h"
#include "widgets/tovra_save_file.h"
#include "widgets/tovra_widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The widget pointers have no initial values in the class, so the status label, both buttons, the
// model and the table must all be made before the first _showState call at the end, which uses
// them.
TovraHistoryView::TovraHistoryView(TovraCloudHome &home, const QString &name, TovraHistoryKind kind,
    QStringList tables, QString rowKey, QWidget *parent)
    : QWidget(parent),
      _home(home),
      _name(name),
      _kind(kind),
      _tables(std::move(tables)),
      _rowKey(std::move(rowKey))
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *tools = new QHBoxLayout;
    _status = new QLabel(this);
    _status->setObjectName(name + u"-status"_s);
    // The status can carry a failure message from outside, so markup characters in it are shown
    // literally.
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    tovraAlignToLayout(_status);
    tools->addWidget(_status, 1);
    _export = new QPushButton(this);
    _export->setObjectName(name + u"-export"_s);
    tovraTranslatedText(_export, u"تصدير CSV"_s);
    connect(_export, &QPushButton::clicked, this, [this] {
        tovraChooseSavePath(this, _name + u"-export-dialog"_s, u"تصدير CSV"_s, _name, u"csv"_s,
            [this](const QString &path) { saveCsv(path); });
    });
    tools->addWidget(_export);
    layout->addLayout(tools);

    // The model is the view's, made before the table, so it outlives it.
    _model = new TovraHistoryModel(kind, this);
    _table = tovraPayTable(
        name + u"-table"_s, kind == TovraHistoryKind::Access ? u"سجل الصلاحيات"_s : u"سجل التغييرات"_s, this);
    _table->setModel(_model);
    _table->setMinimumHeight(280);
    QHeaderView *header = _table->horizontalHeader();
    // Starting widths the user may change (fitting each column to its texts would measure every
    // line read); the last column takes what is left, and a narrow window scrolls sideways.
    const int character = _table->fontMetrics().averageCharWidth();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // A column of 12 characters in a font averaging 7 pixels starts at 12 * 7 + 16 = 100 pixels.
    for (int section = 0; section < _model->columnCount(); ++section)
        header->resizeSection(section, _model->widthIn(section) * character + 16);
    layout->addWidget(_table, 1);

    _more = new QPushButton(this);
    _more->setObjectName(name + u"-more"_s);
    tovraTranslatedText(_more, u"المزيد"_s);
    connect(_more, &QPushButton::clicked, this, [this] { more(); });
    layout->addWidget(_more, 0, Qt::AlignHCenter);

    // The status is set as finished text, so a change of language has to build it again.
    new TovraLocaleReader(this, [this] {
        _model->setLanguage(TovraLocaleScope::languageOf(this));
        _showState();
    });
    _model->setLanguage(TovraLocaleScope::languageOf(this));
    _showState();
}

// Qt sends this event each time the widget is shown again, so _shownOnce keeps a return to the
// page from reading everything anew. The task load() returns can be dropped: a QCoro task starts
// at once and runs on without its handle.
void TovraHistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_loadWhenShown && !_shownOnce) {
        _shownOnce = true;
        load();
    }
}

// Works during another read too: the newer read raises the generation and the older one gives up
// when it resumes.
QCoro::Task<> TovraHistoryView::load()
{
    return _read(true);
}

// Ignored during a read: starting here would supersede a reload in progress and append to the old
// entries instead.
QCoro::Task<> TovraHistoryView::more()
{
    if (_loading || !_hasMore)
        co_return;
    co_await _read(false);
}

QCoro::Task<> TovraHistoryView::_readNames()
{
    // Only the owner reads everyone's links; anyone else's own name is the workspace's.
    _accountsRead = true;
    if (!TovraRoles::owner(_home.workspace().roles))
        co_return;
    TovraSelect links;
    links.table = u"tovra_user_links"_s;
    links.columns = u"user_id,person_id"_s;
    // The order also settles which name wins: for an account linked to two known people, the later
    // insert replaces the earlier, so the higher person_id is shown.
    links.order(u"user_id"_s).order(u"person_id"_s);
    const auto read = co_await tovraAwait(this, _home.backend().selectAll(links));
    if (!read || read.failed())
        co_return; // the accounts are shown by their ids
    QHash<QString, QString> people;
    for (const TovraPersonRecord &person : _home.workspace().people)
        people.insert(person.id, person.shortName);
    for (const QJsonValue &value : *read.value) {
        const QJsonObject link = value.toObject();
        // A person the workspace does not list gives an empty name; the link is skipped and the
        // account keeps showing its id.
        const QString name = people.value(link.value(u"person_id"_s).toString());
        if (!name.isEmpty())
            _accounts.insert(link.value(u"user_id"_s).toString(), name);
    }
}

QCoro::Task<> TovraHistoryView::_read(bool first)
{
    // If load() runs as generation 1 and again as 2, the first finds 1 != 2 after its wait and
    // returns without touching _loading, which by then belongs to the second.
    const quint64 generation = ++_generation;
    _loading = true;
    _showState();
    const QPointer<TovraHistoryView> self(this);
    if (!_accountsRead) {
        co_await _readNames();
        // This resumes even if the view was destroyed during the wait, so self is tested before
        // the member _generation is read.
        if (!self || generation != _generation)
            co_return;
    }
    // Each table read on its own, newest first after the last change shown, and the reads merged:
    // a read of one table is one walk of its index (tovra_history_table_idx), where a read of
    // several would walk the whole history back from its newest row.
    QList<TovraHistoryEntry> page;
    std::exception_ptr failure;
    QString failureText;
    for (const QString &table : std::as_const(_tables)) {
        TovraSelect query;
        query.table = u"tovra_history"_s;
        query.columns = TovraHistoryEntry::columns;
        query.eq(u"table_name"_s, table);
        if (!_rowKey.isEmpty())
            query.eq(u"row_key"_s, _rowKey);
        // Ids are compared across all the tables, so the last one shown serves as the starting
        // point for each table's query.
        if (!first && !_entries.isEmpty())
            query.before = { u"id"_s, QString::number(_entries.last().id) };
        // One more than a page: whether there is a next page is known without asking for it.
        query.order(u"id"_s, TovraOrder::Descending).limit = pageSize + 1;
        const auto read = co_await tovraAwait(this, _home.backend().select(query));
        if (!read || generation != _generation)
            co_return;
        // One failed table drops the whole page, rows of the other tables included: showing them
        // would move the starting point past the changes that could not be read.
        if (read.failed()) {
            failure = read.failure;
            failureText = read.failureText;
            break;
        }
        for (const QJsonValue &value : *read.value)
            page.append(TovraHistoryEntry::fromRow(value.toObject()));
    }
    _loading = false;
    if (failure) {
        // What was shown stays, under the message.
        _error = failureText;
    } else {
        // Each table supplies up to 51 rows, enough for the newest 50 of the merge to be right
        // whichever tables they come from. Three full tables give 153 rows: 50 are kept, and the
        // other 103 are cut but not lost, since the next page starts after the last id kept.
        std::sort(page.begin(), page.end(),
            [](const TovraHistoryEntry &a, const TovraHistoryEntry &b) { return a.id > b.id; });
        _hasMore = page.size() > pageSize;
        if (_hasMore)
            page.resize(pageSize);
        if (first)
            _entries = std::move(page);
        else
            _entries.append(page);
        _error.reset();
        _showLines();
    }
    // Comes after _showLines, because the export button and the access count depend on the model's
    // row count.
    _showState();
    // Emitted last, with _loading already false, so a connected slot can call more() at once. A
    // superseded read does not emit it.
    Q_EMIT pageShown();
}

// Rebuilds every line, not just the new page's, with names taken from the workspace as it is now,
// so a renamed record shows its new name on earlier lines too.
void TovraHistoryView::_showLines()
{
    const TovraWorkspace &workspace = _home.workspace();
    TovraHistoryNames names;
    for (const TovraPersonRecord &person : workspace.people)
        names.people.insert(person.id, person.shortName);
    // An id in both lists takes its name from workspace.projects, inserted second.
    for (const TovraProjectRecords *projects : { &workspace.orderProjects, &workspace.projects }) {
        for (const TovraProjectRecord &project : *projects)
            names.projects.insert(project.id, project.name);
    }
    for (const TovraEntityRecord &entity : workspace.entities)
        names.entities.insert(entity.id, entity.name);
    for (const TovraCustomerRecord &customer : workspace.customers)
        names.customers.insert(customer.id, customer.name);
    names.accounts = _accounts;
    // The account's own name where no link named it.
    if (!names.accounts.contains(_home.userId()))
        names.accounts.insert(_home.userId(), workspace.displayName.value_or(_home.email()));
    // An empty or unknown zone id makes an invalid QTimeZone; the times then follow this
    // computer's zone.
    const QTimeZone zone(workspace.companyTimeZone.toUtf8());
    const QTimeZone shownZone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
    _model->setLines(_kind == TovraHistoryKind::Access ? tovraAccessHistoryLines(_entries, names, shownZone)
                                                       : tovraHistoryLines(_entries, names, shownZone));
}

// Loading takes precedence over an error, and an error over the empty or count text, so a failed
// next page shows its message although earlier lines remain.
void TovraHistoryView::_showState()
{
    _more->setVisible(_hasMore);
    _more->setEnabled(!_loading);
    _export->setEnabled(!_loading && _model->rowCount() > 0);
    QString status;
    if (_loading) {
        status = tovraTranslate(this, u"جاري التحميل"_s);
    } else if (_error) {
        status = tovraTranslate(this, u"تعذر تحميل السجل."_s) + u' ' + tovraIsolated(*_error);
    } else if (_entries.isEmpty()) {
        status = tovraTranslate(this, u"لا توجد تغييرات مسجلة."_s);
    } else {
        // An access change is one line; a record's change one line per column it changed.
        const qsizetype changes = _kind == TovraHistoryKind::Access ? _model->rowCount() : _entries.size();
        // The English locale keeps the digits and grouping the same in each language: 1234 reads
        // 1,234.
        status = tovraTranslate(this, u"عدد التغييرات المعروضة"_s) + u": "_s
            + tovraIsolated(QLocale(QLocale::English).toString(changes));
    }
    _status->setText(status);
    _status->setForegroundRole(_error ? QPalette::BrightText : QPalette::PlaceholderText);
}

// Covers the pages read so far; older changes must first be brought in with more().
bool TovraHistoryView::saveCsv(const QString &path)
{
    return tovraSaveCsv(this, path, _model->csvRows());
}

TovraHistorySheet::TovraHistorySheet(TovraCloudHome &home, QWidget *owner, const QString &table,
    const QString &rowKey, const QString &recordName)
    : TovraSheet(owner, u"سجل التغييرات"_s, 1040)
{
    setObjectName(u"history-sheet"_s);
    auto *record = new QLabel(recordName, this);
    record->setObjectName(u"history-record"_s);
    record->setTextFormat(Qt::PlainText);
    tovraAlignToLayout(record);
    content()->addWidget(record);
    _view = new TovraHistoryView(home, u"history"_s, TovraHistoryKind::Record, { table }, rowKey, this);
    _view->setMinimumHeight(420);
    content()->addWidget(_view, 1);
    connect(
        addButton(u"history-close"_s, u"إغلاق"_s, true), &QPushButton::clicked, this, [this] { finish(); });
    // Started directly, as the view's _loadWhenShown stays false here and showing it reads
    // nothing.
    _view->load();
}
