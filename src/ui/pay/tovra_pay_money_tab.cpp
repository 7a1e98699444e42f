/*
 * Shows one person's pay ledger beside a searchable list of people, with sheets to record an
 * entry, reverse one or set a pay rate. A pick in the list goes through choosePerson to load,
 * which reads the entries into _ledger; _showLedger then redraws the labels, buttons and table
 * from the stored state alone. Recording and reversing share _openEntrySheet, which loads again
 * after a save. Table rows and _ledger entries share one order, so any change to _ledger must be
 * followed by _showLedger before control returns to the event loop. Overlapping loads are told
 * apart by _generation.
 */
#include "tovra_pay_money_tab.h"

#include "pay/tovra_pay_parts.h"
#include "pay/tovra_pay_sheets.h"
#include "tovra_account_statement.h"
#include "tovra_attendance.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_localization.h"
#include "tovra_localization_widgets.h"
#include "tovra_reports.h"
#include "tovra_search.h"
#include "widgets/tovra_cell_widgets.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The order fixes the column numbers used below: 0 and 2 take the number delegate, 3 stretches and
// reverseColumn holds the buttons. A heading put in between means changing those numbers and the
// row built in _showLedger.
const QStringList headings{ u"التاريخ"_s, u"النوع"_s, u"القيمة"_s, u"السبب"_s, u"عكس"_s };
constexpr int reverseColumn = 4;
// The people a search lists at most: a name or code narrows a company's staff to a few.
constexpr int shownMatches = 50;

} // namespace

TovraPayMoneyTab::TovraPayMoneyTab(TovraCloudHome &home, QWidget *parent) : QWidget(parent), _home(home)
{
    setObjectName(u"pay-money"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 12, 8, 12);
    layout->setSpacing(12);

    auto *picker = new QVBoxLayout;
    _searchField = new QLineEdit(this);
    _searchField->setObjectName(u"pay-person-search"_s);
    _searchField->setClearButtonEnabled(true);
    auto *searchLabel = new QLabel(this);
    searchLabel->setBuddy(_searchField);
    (new TovraFieldDecorator(_searchField, searchLabel))
        ->setDecoration({ u"العامل"_s, u"ابحث بالاسم أو الكود"_s, {}, {} });
    // The models are the tab's, made before their views, so they outlive them.
    _matchesModel = new QStandardItemModel(this);
    _model = new QStandardItemModel(0, headings.size(), this);
    _matches = new QListView(this);
    _matches->setObjectName(u"pay-people"_s);
    _matches->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _matches->setModel(_matchesModel);
    _matches->setMinimumWidth(220);
    tovraTranslatedAccessibleName(_matches, u"العاملون"_s);
    picker->addWidget(searchLabel);
    picker->addWidget(_searchField);
    picker->addWidget(_matches, 1);
    layout->addLayout(picker);

    auto *ledger = new QVBoxLayout;
    ledger->setSpacing(8);
    _person = new QLabel(this);
    _person->setObjectName(u"pay-person"_s);
    // Names are data, so a name containing something like <b> must appear as typed and not be read
    // as rich text.
    _person->setTextFormat(Qt::PlainText);
    QFont title = _person->font();
    title.setPointSize(16);
    title.setBold(true);
    _person->setFont(title);
    tovraAlignToLayout(_person);
    ledger->addWidget(_person);
    auto *balanceLine = new QHBoxLayout;
    _balanceLabel = new TovraText(u"المستحق للعامل:"_s, this);
    _balance = new QLabel(this);
    _balance->setObjectName(u"pay-balance"_s);
    _balance->setTextFormat(Qt::PlainText);
    _balance->setFont(title);
    _balanceLabel->setBuddy(_balance);
    balanceLine->addWidget(_balanceLabel);
    balanceLine->addWidget(_balance);
    balanceLine->addStretch(1);
    _recordButton = new QPushButton(this);
    _recordButton->setObjectName(u"pay-record"_s);
    tovraTranslatedText(_recordButton, u"تسجيل حركة"_s);
    _rateButton = new QPushButton(this);
    _rateButton->setObjectName(u"pay-rate"_s);
    tovraTranslatedText(_rateButton, u"الأجر"_s);
    _refresh = new QPushButton(this);
    _refresh->setObjectName(u"pay-ledger-refresh"_s);
    tovraTranslatedText(_refresh, u"تحديث"_s);
    balanceLine->addWidget(_refresh);
    balanceLine->addWidget(_rateButton);
    balanceLine->addWidget(_recordButton);
    ledger->addLayout(balanceLine);
    _status = new QLabel(this);
    _status->setObjectName(u"pay-ledger-status"_s);
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    tovraAlignToLayout(_status);
    ledger->addWidget(_status);

    _table = tovraPayTable(u"pay-ledger"_s, u"الحركات المالية"_s, this);
    tovraPayHeadings(_model, _table, headings);
    _table->setModel(_model);
    QHeaderView *header = _table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    // The items of this column carry no text to size it by, so it gets a set width for its button.
    header->setSectionResizeMode(reverseColumn, QHeaderView::Fixed);
    header->resizeSection(reverseColumn, 120);
    auto *numbers = new TovraPayNumberDelegate(this);
    _table->setItemDelegateForColumn(0, numbers);
    _table->setItemDelegateForColumn(2, numbers);
    // The first callback makes a button and the second ties it to a row. The click handler reads
    // entryId when pressed rather than capturing an id, so the button acts on the entry it was
    // last tied to.
    _reverseButtons = new TovraCellWidgets(
        _table,
        [this](QWidget *cellParent, const QModelIndex &) {
            auto *button = new QPushButton(cellParent);
            tovraTranslatedText(button, u"عكس الحركة"_s);
            connect(button, &QPushButton::clicked, this,
                [this, button] { _reverse(button->property("entryId").toString()); });
            return button;
        },
        [this](QWidget *button, const QModelIndex &index) {
            // The entry's id is kept on the item in column 0, where _showLedger puts it, not on
            // the button's own cell.
            const QString id = _model->index(index.row(), 0).data(Qt::UserRole).toString();
            button->setObjectName(u"pay-reverse-"_s + id);
            button->setProperty("entryId", id);
        });
    _table->setItemDelegateForColumn(reverseColumn, _reverseButtons);
    ledger->addWidget(_table, 1);
    layout->addLayout(ledger, 1);

    connect(_searchField, &QLineEdit::textChanged, this, [this] { _search(); });
    // An invalid index means that no row is current; it leaves the chosen person as is. The task
    // returned by choosePerson is not awaited here, since a QCoro task starts running when it is
    // called.
    connect(_matches->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &index) {
            if (index.isValid())
                choosePerson(index.data(Qt::UserRole).toString());
        });
    connect(_recordButton, &QPushButton::clicked, this, [this] { _record(); });
    connect(_rateButton, &QPushButton::clicked, this, [this] { _setRate(); });
    connect(_refresh, &QPushButton::clicked, this, [this] { load(); });
    // Scrolling changes which rows are in view, so the buttons have to follow.
    connect(_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _syncReverseButtons(); });
    new TovraLocaleReader(this, [this] { _showLedger(); });
    // Comes last because it fills the list and the ledger, which touches the models, labels and
    // buttons made above.
    showWorkspace(home.workspace());
}

// The time zone is stored even when the people are unchanged. The list is rebuilt only for
// different people or when it has no rows, which covers the first call and also a search that
// matched nobody. The ledger is redrawn from memory, not read again.
void TovraPayMoneyTab::showWorkspace(const TovraWorkspace &workspace)
{
    _timeZone = workspace.companyTimeZone;
    if (workspace.people == _people && _matchesModel->rowCount() > 0)
        return;
    _people = workspace.people;
    _search();
    _showLedger();
}

void TovraPayMoneyTab::_search()
{
    const QString folded = tovraSearchFold(_searchField->text());
    // Rebuilding the list makes the chosen person's row current again; with the selection model
    // silent, that is not taken for a new choice by the user.
    const QSignalBlocker quiet(_matches->selectionModel());
    _matchesModel->clear();
    for (const TovraPersonRecord &person : _people) {
        // Counts the rows added, not the people examined. With an empty search everyone matches,
        // so the first 50 people are listed.
        if (_matchesModel->rowCount() >= shownMatches)
            break;
        // Code and names are joined before folding, so code 12 and full name Ali Hasan are
        // searched as one text starting "12 Ali Hasan", and a search may run from the code into
        // the name.
        if (!folded.isEmpty()
            && !tovraSearchFold(QString(person.code + u' ' + person.fullName + u' ' + person.shortName))
                    .contains(folded))
            continue;
        // Names and codes are data: shown as typed.
        QStandardItem *item = tovraPayCell(person.code + u" · "_s + tovraIsolated(person.fullName));
        item->setData(person.id, Qt::UserRole);
        _matchesModel->appendRow(item);
        // If the search hides the chosen person, no row is made current, but the ledger stays on
        // that person.
        if (person.id == _personId)
            _matches->setCurrentIndex(item->index());
    }
}

// Returns an empty text when the chosen id is not among the current people.
QString TovraPayMoneyTab::_personName() const
{
    for (const TovraPersonRecord &person : _people) {
        if (person.id == _personId)
            return person.code + u" · "_s + tovraIsolated(person.fullName);
    }
    return {};
}

// Choosing the same person again does nothing; the refresh button is the way to read again. The
// old entries and error are cleared first, because load redraws before its answer arrives and
// would otherwise show them under the new name.
QCoro::Task<> TovraPayMoneyTab::choosePerson(QString personId)
{
    if (personId == _personId)
        co_return;
    _personId = std::move(personId);
    _ledger.clear();
    _error.reset();
    _errorDetail.clear();
    co_await load();
}

QCoro::Task<> TovraPayMoneyTab::load()
{
    if (_personId.isEmpty())
        co_return;
    // Marks this load as the newest. If load 4 is waiting for one person and picking another
    // starts load 5, the answer to load 4 finds 5 here and is dropped.
    const quint64 generation = ++_generation;
    _loading = true;
    _showLedger();
    // Newest first, by a unique order, a page at a time as every long list is read.
    TovraSelect query{ u"tovra_person_ledger"_s, u"id,entry_type,amount,reason,occurred_at,reverses"_s };
    query.eq(u"person_id"_s, _personId).order(u"occurred_at"_s).order(u"id"_s);
    const auto read = co_await tovraAwait(this, _home.backend().selectAll(query));
    // A dropped answer leaves _loading alone, since that flag now belongs to the newer load, which
    // clears it when its own answer comes.
    if (!read || generation != _generation)
        co_return;
    _loading = false;
    // A failed refresh keeps the entries already read: the table still lists them while the status
    // tells of the error and the balance shows a dash.
    if (read.failed()) {
        _error = u"تعذر تحميل الحركات:"_s;
        _errorDetail = read.failureText;
    } else {
        _error.reset();
        _errorDetail.clear();
        _ledger.clear();
        for (const QJsonValue &value : *read.value) {
            const QJsonObject row = value.toObject();
            // A null in reverses becomes an empty string, which the code below takes to mean that
            // the entry reverses nothing.
            _ledger.append({ row.value(u"id"_s).toString(), row.value(u"entry_type"_s).toString(),
                tovraPayAmount(row.value(u"amount"_s)), row.value(u"reason"_s).toString(),
                row.value(u"occurred_at"_s), row.value(u"reverses"_s).toString() });
        }
    }
    _showLedger();
}

// Runs both when a load starts and when it ends, so the loading state is drawn by the same code as
// the result.
void TovraPayMoneyTab::_showLedger()
{
    const bool chosen = !_personId.isEmpty();
    _person->setText(chosen ? _personName() : tovraTranslate(this, u"اختر عاملًا لعرض حركاته."_s));
    _recordButton->setEnabled(chosen && !_loading);
    _rateButton->setEnabled(chosen && !_loading);
    _refresh->setEnabled(chosen && !_loading);
    _balanceLabel->setVisible(chosen);
    _balance->setVisible(chosen);
    const std::optional<QString> balance = tovraLedgerBalanceText(_ledger);
    // Loading and errors come before the balance, because _ledger may still hold entries from an
    // earlier read whose total should not pass as current.
    _balance->setText(_loading || _error ? u"—"_s
            : balance                    ? tovraPayLeftToRight(*balance)
                                         : tovraTranslate(this, u"غير معتمد"_s));
    // Loading is tested first because load does not clear an earlier error until its answer is in.
    QString status;
    if (_loading)
        status = tovraTranslate(this, u"جاري التحميل"_s);
    else if (_error)
        status = tovraTranslate(this, *_error)
            + (_errorDetail.isEmpty() ? QString() : u' ' + tovraIsolated(_errorDetail));
    else if (chosen && _ledger.isEmpty())
        status = tovraTranslate(this, u"لا توجد حركات مسجلة."_s);
    _status->setText(status);
    _status->setVisible(!status.isEmpty());

    // A name that gives no valid time zone falls back to the system's zone when the dates are
    // written.
    const QTimeZone zone(_timeZone.toUtf8());
    _model->removeRows(0, _model->rowCount());
    for (const TovraLedgerLine &line : _ledger) {
        QString type = tovraTranslate(this, tovraLedgerTypeLabel(line.entryType));
        if (!line.reverses.isEmpty())
            type += u" · "_s + tovraTranslate(this, u"عكس"_s);
        // A reversal counts against the sign of its type. For a type with sign 1 and an amount
        // reading 50, the entry shows +50 and the line reversing it has sign -1 and shows -50.
        const int sign = tovraLedgerSign(line.entryType) * (line.reverses.isEmpty() ? 1 : -1);
        const QString amount = line.amount ? (sign < 0 ? u"-"_s : u"+"_s) + line.amount->text()
                                           : tovraTranslate(this, u"قيمة غير معتمدة"_s);
        QList<QStandardItem *> row{ tovraPayCell(tovraLedgerDate(line.occurredAt,
                                        zone.isValid() ? zone : QTimeZone::systemTimeZone())),
            tovraPayCell(type), tovraPayCell(amount, true), tovraPayCell(line.reason), tovraPayCell({}) };
        // The reverse button and _reverse find the entry by this id.
        row.first()->setData(line.id, Qt::UserRole);
        _model->appendRow(row);
    }
    _syncReverseButtons();
}

// A taller tab can bring rows into view without the scroll bar's value changing, so resizing
// updates the buttons too.
void TovraPayMoneyTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _syncReverseButtons();
}

void TovraPayMoneyTab::_syncReverseButtons()
{
    // Only the rows in view hold a button, so a long ledger costs no widget per entry.
    const int rows = _model->rowCount();
    // rowAt gives -1 where no row lies. With three rows that do not fill the view, last becomes 2;
    // with an empty table it stays -1, the loop does not run and showIn gets an empty list.
    int first = _table->rowAt(0);
    int last = _table->rowAt(_table->viewport()->height() - 1);
    if (first < 0)
        first = 0;
    if (last < 0)
        last = rows - 1;
    QModelIndexList cells;
    for (int row = first; row <= last && row < rows; ++row) {
        // An entry whose amount could not be read gets no button, even if it could otherwise be
        // reversed.
        if (tovraReversible(_ledger.at(row), _ledger) && _ledger.at(row).amount)
            cells.append(_model->index(row, reverseColumn));
    }
    _reverseButtons->showIn(cells);
}

QCoro::Task<> TovraPayMoneyTab::_record()
{
    if (!_personId.isEmpty())
        co_await _openEntrySheet(std::nullopt);
}

QCoro::Task<> TovraPayMoneyTab::_setRate()
{
    if (_personId.isEmpty())
        co_return;
    TovraCloudHome *shell = &_home;
    // The copy is compared with _personId after the read, so rates that arrive once another person
    // was chosen are dropped and cannot open a sheet under the wrong name.
    const QString personId = _personId;
    // Made before the co_await: GCC 12 destroys the captures of a lambda written inside a
    // co_await expression twice.
    std::function<QCoro::Task<QJsonArray>()> read = [shell, personId] {
        TovraSelect query{ u"tovra_pay_rate_history"_s, u"effective_from,rate"_s };
        query.eq(u"person_id"_s, personId).order(u"effective_from"_s, TovraOrder::Descending);
        return shell->backend().select(query);
    };
    const auto rows = co_await tovraAwait(this, read());
    if (!rows || personId != _personId)
        co_return;
    if (rows.failed()) {
        tovraMessage(this, tovraPayFailureText(rows.failure));
        co_return;
    }
    QList<TovraPayRateSheet::Rate> history;
    for (const QJsonValue &row : *rows.value) {
        const QJsonObject rate = row.toObject();
        // As money is shown: two decimals.
        const std::optional<TovraLedgerAmount> amount = TovraLedgerAmount::parse(rate.value(u"rate"_s));
        // A rate that does not parse as an amount is shown as its raw value, or as an empty text
        // if it has none.
        history.append({ QDate::fromString(rate.value(u"effective_from"_s).toString(), Qt::ISODate),
            amount ? tovraRoundedText(*amount) : tovraValueText(rate.value(u"rate"_s)).value_or(QString()) });
    }
    auto *sheet = new TovraPayRateSheet(
        this,
        [shell](QString procedure, QJsonObject parameters) { return shell->rpc(procedure, parameters); },
        _personId, _personName(), TovraAttendance::companyToday(_timeZone), history);
    const auto saved = co_await tovraAwait(this, sheet->open());
    // Nothing is announced unless the sheet hands back a value that is true. No load follows, as
    // the rates are read separately from the ledger entries.
    if (!saved || !saved.value || !saved.value->toBool())
        co_return;
    tovraMessage(this, u"تم حفظ الأجر"_s);
}

// Looks the entry up afresh, since the ledger may have been read again after the button was tied
// to it; one that is gone or no longer reversible opens nothing. The sheet gets a copy, because a
// later load clears _ledger.
QCoro::Task<> TovraPayMoneyTab::_reverse(QString entryId)
{
    const auto entry = std::find_if(_ledger.cbegin(), _ledger.cend(),
        [&entryId](const TovraLedgerLine &line) { return line.id == entryId; });
    if (entry != _ledger.cend() && tovraReversible(*entry, _ledger))
        co_await _openEntrySheet(*entry);
}

// Without a line the sheet records a new entry; with one it reverses that line.
QCoro::Task<> TovraPayMoneyTab::_openEntrySheet(std::optional<TovraLedgerLine> reversed)
{
    // The page lives inside the home shell, so the shell outlives every call made through it.
    TovraCloudHome *shell = &_home;
    // Noted before the line is moved into the sheet, to choose the message after saving.
    const bool reversal = reversed.has_value();
    auto *sheet = new TovraLedgerEntrySheet(
        this,
        [shell](QString procedure, QJsonObject parameters) { return shell->rpc(procedure, parameters); },
        _personId, _personName(), TovraAttendance::companyToday(_timeZone), std::move(reversed));
    const auto saved = co_await tovraAwait(this, sheet->open());
    if (!saved || !saved.value || !saved.value->toBool())
        co_return;
    tovraMessage(this, reversal ? u"تم عكس الحركة"_s : u"تم تسجيل الحركة"_s);
    // The new entry is not added by hand: the ledger is read again, for whoever is chosen by then.
    co_await load();
}
