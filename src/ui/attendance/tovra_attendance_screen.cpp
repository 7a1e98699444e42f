/*
 * Runs the attendance screen for one site and one day: it loads the staff and their records, lists
 * them, and saves single or many records through the given call. Site, day, mode, roster and the
 * loading, error and marking flags are the shared state, and _show() derives the widgets from
 * them, so code that changes one of them calls it afterwards. A change of site, day or mode first
 * clears the roster and then loads. Single edits and bulk saves both end in a fresh load instead
 * of patching the roster. The work is done in coroutines, so what they read before a wait may have
 * changed after it, and they copy or check it again.
 */
#include "tovra_attendance_screen.h"

#include "attendance/tovra_attendance_copy_sheet.h"
#include "attendance/tovra_attendance_person_picker.h"
#include "reports/tovra_report_sheet.h"
#include "tovra_await.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_flow_layout.h"
#include "widgets/tovra_icons.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_sheet.h"
#include "widgets/tovra_widgets.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString text(const TovraRow &row, const QString &column)
{
    return tovraValueText(row.value(column)).value_or(QString());
}

} // namespace

// Builds the widgets first and loads last, because _load() calls _show() before its first wait and
// _show() touches nearly all of them.
TovraAttendanceScreen::TovraAttendanceScreen(QList<TovraAttendanceSite> sites, TovraAttendanceRpc rpc,
    bool meterMode, QWidget *parent, QString timeZone)
    : QWidget(parent),
      _usableSites(TovraAttendance::_sites(sites)),
      _rpc(std::move(rpc)),
      _meterMode(meterMode),
      _timeZone(std::move(timeZone)),
      _day(TovraAttendance::companyToday(_timeZone))
{
    setObjectName(u"attendance-screen"_s);
    // Without a usable site the key stays empty, and _site() then finds nothing.
    if (!_usableSites.isEmpty())
        _siteKey = _usableSites.first().key;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *tools = new QWidget(this);
    tools->setObjectName(u"attendance-tools"_s);
    auto *toolRow = new TovraFlowLayout(tools, 10);
    toolRow->setContentsMargins(0, 0, 0, 0);

    auto *siteGroup = new QWidget(tools);
    auto *siteRow = new QHBoxLayout(siteGroup);
    siteRow->setContentsMargins(0, 0, 0, 0);
    siteRow->setSpacing(6);
    auto *siteCaption = new QLabel(siteGroup);
    siteCaption->setObjectName(u"attendance-site-label"_s);
    siteRow->addWidget(siteCaption);
    _siteBox = new QComboBox(siteGroup);
    // A long site name is cut with an ellipsis in the closed selector; the list shows it whole.
    _siteBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _siteBox->setMinimumContentsLength(24);
    (new TovraFieldDecorator(_siteBox, siteCaption))->setDecoration({ u"الموقع"_s, {}, {}, {} });
    siteRow->addWidget(_siteBox);
    // The activated signal comes from the user's choice, not from setCurrentIndex(), so refilling
    // the box starts no load.
    connect(_siteBox, &QComboBox::activated, this, [this](int index) {
        const QVariant key = _siteBox->itemData(index);
        _changeSite(key.isValid() ? std::optional<QString>(key.toString()) : std::nullopt);
    });
    toolRow->addWidget(siteGroup);

    _dateButton = new QPushButton(tools);
    _dateButton->setObjectName(u"attendance-date"_s);
    _dateButton->setIcon(tovraIcon(TovraIcon::Calendar, palette().color(QPalette::ButtonText)));
    // The returned task is dropped on purpose here and in the handlers below: a QCoro task starts
    // at once and runs on without its handle.
    connect(_dateButton, &QPushButton::clicked, this, [this] { _pickDate(); });
    toolRow->addWidget(_dateButton);

    _refreshButton = new QToolButton(tools);
    _refreshButton->setObjectName(u"attendance-refresh"_s);
    _refreshButton->setIcon(tovraIcon(TovraIcon::Refresh, palette().color(QPalette::ButtonText)));
    _refreshButton->setIconSize(QSize(20, 20));
    tovraTranslatedToolTip(_refreshButton, u"تحديث الحضور"_s);
    tovraTranslatedAccessibleName(_refreshButton, u"تحديث الحضور"_s);
    connect(_refreshButton, &QToolButton::clicked, this, [this] { _load(); });
    toolRow->addWidget(_refreshButton);

    _addButton = new QPushButton(tools);
    _addButton->setObjectName(u"attendance-add-person"_s);
    _addButton->setIcon(tovraIcon(TovraIcon::PersonAdd, palette().color(QPalette::ButtonText)));
    tovraTranslatedText(_addButton, u"إضافة شخص"_s);
    connect(_addButton, &QPushButton::clicked, this, [this] { _addPerson(); });
    toolRow->addWidget(_addButton);
    _markAllButton = new QPushButton(tools);
    _markAllButton->setObjectName(u"attendance-mark-all"_s);
    tovraTranslatedText(_markAllButton, u"تسجيل حضور الجميع"_s);
    connect(_markAllButton, &QPushButton::clicked, this, [this] { _markAllPresent(); });
    toolRow->addWidget(_markAllButton);
    _copyButton = new QPushButton(tools);
    _copyButton->setObjectName(u"attendance-copy-yesterday"_s);
    tovraTranslatedText(_copyButton, u"نسخ أمس"_s);
    tovraTranslatedToolTip(_copyButton, u"اقتراح حالات أمس لمن لم يُسجَّل بعد، للمراجعة قبل الحفظ"_s);
    connect(_copyButton, &QPushButton::clicked, this, [this] { _copyYesterday(); });
    toolRow->addWidget(_copyButton);
    // The printed sheets: the day as the roster shows it, and the site's month.
    _daySheetButton = new QPushButton(tools);
    _daySheetButton->setObjectName(u"attendance-day-sheet"_s);
    tovraTranslatedText(_daySheetButton, u"كشف اليوم"_s);
    connect(_daySheetButton, &QPushButton::clicked, this, [this] {
        // The report is made from the roster in memory, so it has to wait until a load has ended
        // well. The month sheet gets the call itself and needs just a site.
        if (const std::optional<TovraAttendanceSite> site = _site(); site && !_loading && !_error)
            tovraShowReport(this, tovraDaySheetReport(*site, _day, _meterMode, _staff, _records));
    });
    toolRow->addWidget(_daySheetButton);
    _monthSheetButton = new QPushButton(tools);
    _monthSheetButton->setObjectName(u"attendance-month-sheet"_s);
    tovraTranslatedText(_monthSheetButton, u"كشف الشهر"_s);
    connect(_monthSheetButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<TovraAttendanceSite> site = _site())
            tovraShowMonthSheet(this, _rpc, *site, _day);
    });
    toolRow->addWidget(_monthSheetButton);
    layout->addWidget(tools);

    _search = new QLineEdit(this);
    _search->setObjectName(u"attendance-search"_s);
    _search->setClearButtonEnabled(true);
    _search->addAction(
        tovraIcon(TovraIcon::Search, palette().color(QPalette::PlaceholderText)), QLineEdit::LeadingPosition);
    (new TovraFieldDecorator(_search))
        ->setDecoration({ u"بحث في الأسماء المسجلة"_s, u"بحث في الأسماء المسجلة"_s, {}, {} });
    connect(_search, &QLineEdit::textChanged, this, &TovraAttendanceScreen::_searchChanged);
    layout->addWidget(_search);

    _progress = new QProgressBar(this);
    _progress->setObjectName(u"attendance-progress"_s);
    // An empty range turns the bar into a busy indicator without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(6);
    layout->addWidget(_progress);
    // How far a day's saves of many people have come.
    _markProgress = new QLabel(this);
    _markProgress->setObjectName(u"attendance-mark-progress"_s);
    _markProgress->setTextFormat(Qt::PlainText);
    _markProgress->hide();
    layout->addWidget(_markProgress);

    _heading = new QLabel(this);
    _heading->setObjectName(u"attendance-heading"_s);
    _heading->setTextFormat(Qt::PlainText);
    _heading->setWordWrap(true);
    QFont bold = _heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    _heading->setFont(bold);
    tovraAlignToLayout(_heading);
    layout->addWidget(_heading);

    _errorText = new TovraText(QString(), this);
    _errorText->setObjectName(u"attendance-load-error"_s);
    _errorText->setWordWrap(true);
    _errorText->setForegroundRole(QPalette::BrightText);
    layout->addWidget(_errorText);

    _hint = new TovraText(u"لا توجد سجلات لهذا اليوم. اضغط «إضافة شخص» لبدء التسجيل."_s, this);
    _hint->setObjectName(u"attendance-empty-hint"_s);
    _hint->setWordWrap(true);
    layout->addWidget(_hint);

    _main = new QStackedWidget(this);
    _main->setObjectName(u"attendance-main"_s);
    _noSites = new TovraText(u"لا توجد مواقع مصرح بها لتسجيل الحضور."_s, _main);
    _noSites->setObjectName(u"attendance-no-sites"_s);
    _noSites->setAlignment(Qt::AlignCenter);
    _noSites->setWordWrap(true);
    _table = new TovraAttendanceRosterView(_main);
    _model = new TovraAttendanceRosterModel(_table, this);
    // The mode is set before the reset signal is connected, so this first change lays out no
    // columns. The call to _layOutColumns() near the end of the constructor does it.
    _model->setMode(_meterMode);
    _table->setModel(_model);
    connect(_table, &TovraAttendanceRosterView::editRequested, this, &TovraAttendanceScreen::_editPerson);
    // A selection narrows the day's actions to the rows chosen.
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { _show(); });
    // The columns differ between the modes: widths and the note column follow each reset.
    connect(_model, &QAbstractItemModel::modelReset, this, &TovraAttendanceScreen::_layOutColumns);
    _noResults = new TovraText(u"لا توجد نتائج مطابقة للبحث."_s, _main);
    _noResults->setObjectName(u"attendance-no-results"_s);
    _noResults->setAlignment(Qt::AlignCenter);
    _noResults->setWordWrap(true);
    _main->addWidget(_noSites);
    _main->addWidget(_table);
    _main->addWidget(_noResults);
    layout->addWidget(_main, 1);

    new TovraLocaleReader(this, [this] { _retranslate(); });
    _layOutColumns();
    _showSites();
    _load();
}

TovraAttendanceScreen::~TovraAttendanceScreen()
{
    // A load still on its way finds the screen gone; the counter says so as well.
    ++_loadGeneration;
}

// Takes new sites and a new mode while the screen is open. If the chosen site is gone, the first
// usable one takes its place and the day is kept. If only the mode differs, the roster is loaded
// again. If only the list of sites differs, the screen is redrawn without a load.
void TovraAttendanceScreen::setInputs(QList<TovraAttendanceSite> sites, bool meterMode)
{
    const QList<TovraAttendanceSite> usable = TovraAttendance::_sites(sites);
    const bool sitesChanged = usable != _usableSites;
    _usableSites = usable;
    if (sitesChanged)
        _showSites();
    if (!_site()) {
        _siteKey = _usableSites.isEmpty() ? std::nullopt : std::optional<QString>(_usableSites.first().key);
        // The field has to change before the model: a mode change resets the model, and the reset
        // runs _layOutColumns(), which reads the field.
        _meterMode = meterMode;
        _model->setMode(meterMode);
        _clearRoster();
        _showSites();
        _load();
        return;
    }
    if (meterMode != _meterMode) {
        _meterMode = meterMode;
        _model->setMode(meterMode);
        // The staff kept and the records asked for both depend on the mode, so neither can be
        // carried over.
        _clearRoster();
        _load();
        return;
    }
    // The same site, day and mode: selection, search and roster stay as they are.
    if (sitesChanged)
        _show();
}

// Looks the key up each time, so a caller gets the site as last passed to setInputs(), or nothing
// if it is no longer there.
std::optional<TovraAttendanceSite> TovraAttendanceScreen::_site() const
{
    for (const TovraAttendanceSite &site : _usableSites) {
        if (_siteKey && site.key == *_siteKey)
            return site;
    }
    return std::nullopt;
}

void TovraAttendanceScreen::_changeSite(const std::optional<QString> &key)
{
    if (!key || key == _siteKey)
        return;
    _siteKey = key;
    // Cleared before the load, so the people of the old site do not stand under the new site's
    // name while the answer is on its way.
    _clearRoster();
    _load();
}

QCoro::Task<> TovraAttendanceScreen::_pickDate()
{
    // Taken when the picker opens, so the limits are right on a screen left open past midnight.
    const QDate today = TovraAttendance::companyToday(_timeZone);
    // The calendar is made first: the sheet is as wide as the month needs, so it never scrolls.
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(u"attendance-calendar"_s);
    tovraTranslatedAccessibleName(calendar, u"اليوم"_s);
    const QString language = TovraLocaleScope::languageOf(this);
    // The calendar's own month and day names come from the platform, in the active language.
    calendar->setLocale(language == u"en"_s ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                            : QLocale(QLocale::Arabic, QLocale::Egypt));
    calendar->setMinimumDate(TovraAttendance::earliestDay(today));
    calendar->setMaximumDate(TovraAttendance::latestDay(today));
    calendar->setSelectedDate(TovraAttendance::pickerStart(_day, today));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Arabic short day names are whole words: one letter each keeps the month narrow.
    calendar->setHorizontalHeaderFormat(
        language == u"en"_s ? QCalendarWidget::ShortDayNames : QCalendarWidget::SingleLetterDayNames);
    const QSize month = calendar->sizeHint();
    auto *sheet = new TovraSheet(this, {}, month.width() + 56);
    sheet->setObjectName(u"attendance-date-picker"_s);
    // Made without a parent above, the calendar is owned by a widget of the sheet from here on.
    calendar->setParent(sheet->content()->parentWidget());
    if (auto *area = sheet->findChild<QWidget *>(u"sheet-scroll"_s))
        area->setMinimumSize(month + QSize(4, 4));
    sheet->content()->addWidget(calendar);
    // Clicking a day and pressing Enter on it both end the sheet with that date.
    connect(calendar, &QCalendarWidget::clicked, sheet, [sheet](QDate date) { sheet->finish(date); });
    connect(calendar, &QCalendarWidget::activated, sheet, [sheet](QDate date) { sheet->finish(date); });
    auto *cancel = sheet->addButton(u"attendance-date-cancel"_s, u"إلغاء"_s);
    connect(cancel, &QPushButton::clicked, sheet, &TovraSheet::dismiss);

    const auto picked = co_await tovraAwait(this, sheet->open());
    if (!picked || !picked.value || !picked.value->isValid())
        co_return;
    const QDate date = picked.value->toDate();
    // Choosing the day already shown keeps the roster and sends no request.
    if (!date.isValid() || TovraAttendance::_dayText(date) == TovraAttendance::_dayText(_day))
        co_return;
    _day = date;
    _clearRoster();
    co_await _load();
}

// Loads staff and records for the current site and day. The result is true only if this very load
// filled the roster, and false after a failure, without a site, or when a newer load has overtaken
// it.
QCoro::Task<bool> TovraAttendanceScreen::_load()
{
    // Each load takes a number. If load 4 is waiting and a change of site starts load 5, the
    // answer to 4 finds 5 in the counter and is dropped. The busy state then stays until 5 is
    // done.
    const quint64 generation = ++_loadGeneration;
    const std::optional<TovraAttendanceSite> site = _site();
    // The counter has already moved on, so an older load cannot bring its people back after this.
    if (!site) {
        _loading = false;
        _error.reset();
        _clearRoster();
        _show();
        co_return false;
    }
    // Day and mode are copied before the first wait, so both requests and the reading of their
    // answers use the same values even if the fields change meanwhile.
    const QString day = TovraAttendance::_dayText(_day);
    const bool meterMode = _meterMode;
    _loading = true;
    _error.reset();
    _show();

    const QJsonObject parameters = site->parameters();
    QJsonObject listParameters = parameters;
    listParameters.insert(u"p_day"_s, day);
    // Both go out now; the screen waits for both before it looks at either.
    // The staff of that day: people who left before it are not offered.
    QCoro::Task<QJsonValue> staffCall = _rpc(u"tovra_attendance_staff"_s, listParameters);
    QCoro::Task<QJsonValue> listCall
        = _rpc(meterMode ? u"tovra_meter_work_list"_s : u"tovra_attendance_list"_s, listParameters);
    const auto staffAnswer = co_await tovraAwait(this, std::move(staffCall));
    if (!staffAnswer)
        co_return false;
    const auto listAnswer = co_await tovraAwait(this, std::move(listCall));
    if (!listAnswer)
        co_return false;

    // If both calls failed, the staff failure is the one reported. An answer that arrives but
    // cannot be read is caught below and takes the same path.
    std::exception_ptr failure = staffAnswer.failed() ? staffAnswer.failure : listAnswer.failure;
    TovraRows staff;
    QHash<QString, TovraRow> records;
    if (!failure) {
        try {
            staff = TovraAttendance::keptStaff(TovraAttendance::_rows(*staffAnswer.value), meterMode);
            records = TovraAttendance::recordsByPerson(TovraAttendance::_rows(*listAnswer.value));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Only the newest load may change the screen, whether it succeeded or not.
    if (generation != _loadGeneration)
        co_return false;
    _loading = false;
    if (failure) {
        // The roster shown before stays, under the message.
        _error = TovraAttendance::_attendanceError(failure, false);
        _show();
        co_return false;
    }
    // Staff, search keys and records are replaced together, after both answers have been read. The
    // key at a position belongs to the person at the same position in the staff list, and _show()
    // relies on that.
    _staff = std::move(staff);
    _staffKeys.clear();
    _staffKeys.reserve(_staff.size());
    for (const TovraRow &row : std::as_const(_staff))
        _staffKeys.append(TovraAttendance::searchKey(row));
    _records = std::move(records);
    _show();
    co_return true;
}

// Offers the staff in a picker and passes the choice to the editor. It needs a finished load,
// because the set of people already recorded is taken from the records in memory.
QCoro::Task<> TovraAttendanceScreen::_addPerson()
{
    if (_loading || _error || !_site())
        co_return;
    const std::optional<QString> siteKey = _siteKey;
    const QString day = TovraAttendance::_dayText(_day);
    QSet<QString> recorded;
    for (auto record = _records.cbegin(); record != _records.cend(); ++record)
        recorded.insert(record.key());
    auto *picker = new TovraAttendancePersonPicker(this, _staff, recorded, _meterMode);
    const auto picked = co_await tovraAwait(this, picker->open());
    if (!picked || !picked.value || !picked.value->isValid())
        co_return;
    // A pick belongs to the site and day it was made for.
    if (_siteKey != siteKey || TovraAttendance::_dayText(_day) != day)
        co_return;
    co_await _edit(picked.value->toJsonObject());
}

// The person is passed by value, so the coroutine has its own copy while a load replaces the staff
// list behind it.
QCoro::Task<> TovraAttendanceScreen::_edit(TovraRow person)
{
    const std::optional<TovraAttendanceSite> site = _site();
    if (!site)
        co_return;
    const QString personId = text(person, u"person_id"_s);
    // An empty optional tells the editor that the person has no record yet.
    const std::optional<TovraRow> record
        = _records.contains(personId) ? std::optional<TovraRow>(_records.value(personId)) : std::nullopt;
    auto *editor
        = new TovraAttendanceEditor(this, person, record, *site, TovraAttendance::_dayText(_day), _rpc);
    const auto answer = co_await tovraAwait(this, editor->open());
    // The answer may be true or the text "deleted". A QVariant holding a text counts as true
    // unless the text is empty, "0" or "false", so both pass here and the next line tells them
    // apart.
    if (!answer || !answer.value || !answer.value->isValid() || !answer.value->toBool())
        co_return;
    const bool deleted = answer.value->toString() == u"deleted"_s;
    const auto loaded = co_await tovraAwait(this, _load());
    if (!loaded)
        co_return;
    if (deleted) {
        tovraMessage(this, u"تم حذف السجل."_s);
        co_return;
    }
    // The save has already gone through at this point, so a failed load changes the message but
    // does not report the save as lost.
    tovraMessage(this,
        loaded.value.value_or(false) ? u"تم حفظ الحضور وتحديث القائمة."_s
                                     : u"تم حفظ الحضور، لكن تعذّر تحديث القائمة. اضغط تحديث للمراجعة."_s);
}

void TovraAttendanceScreen::_editPerson(const QString &personId)
{
    if (_loading || _error)
        return;
    // Looks the person up by id, because row numbers shift with the search. An id that is not in
    // the staff list does nothing.
    for (const TovraRow &row : std::as_const(_staff)) {
        if (text(row, u"person_id"_s) == personId) {
            _edit(row);
            return;
        }
    }
}

// People without a record among the rows listed, narrowed to the selection if there is one. Row
// numbers count in the model's lines, so a search narrows the result too. With rows 0 and 2
// selected and row 2 already recorded, just the person of row 0 comes back.
QList<TovraRow> TovraAttendanceScreen::_unrecorded() const
{
    QSet<int> selected;
    for (const QModelIndex &row : _table->selectionModel()->selectedRows())
        selected.insert(row.row());
    QList<TovraRow> people;
    const QList<TovraAttendanceRosterModel::Line> &lines = _model->lines();
    for (int row = 0; row < lines.size(); ++row) {
        if (lines.at(row).record.isEmpty() && (selected.isEmpty() || selected.contains(row)))
            people.append(lines.at(row).person);
    }
    return people;
}

// The narrower list for marking present: people counted in metres and subcontractors are left out.
// The copy action uses the wider list, so one button can be enabled while the other is not.
QList<TovraRow> TovraAttendanceScreen::_unrecordedToMark() const
{
    QList<TovraRow> people;
    for (const TovraRow &person : _unrecorded()) {
        if (TovraAttendance::kind(person.value(u"wage_type"_s)) != TovraAttendanceKind::Metres
            && text(person, u"wage_type"_s) != u"subcontractor"_s)
            people.append(person);
    }
    return people;
}

QCoro::Task<> TovraAttendanceScreen::_markAllPresent()
{
    // A copy is taken at the click, so later changes to the search or the selection do not alter
    // who is saved.
    const QList<TovraRow> people = _unrecordedToMark();
    if (_loading || _error || _marking || _meterMode || !_site() || people.isEmpty())
        co_return;
    QList<Planned> plan;
    for (const TovraRow &person : people) {
        const TovraAttendanceKind kind = TovraAttendance::kind(person.value(u"wage_type"_s));
        TovraAttendanceEntry entry = TovraAttendance::initialEntry(std::nullopt);
        TovraAttendance::changeState(entry, kind, u"present"_s);
        plan.append({ person, entry });
    }
    // Read before the saving starts, since the load at its end may reset the model and drop the
    // selection.
    const bool selection = _table->selectionModel()->hasSelection();
    co_await _saveEach(std::move(plan), selection ? u"تسجيل حضور المحددين: "_s : u"تسجيل حضور الجميع: "_s);
}

// Fetches the records of the day before, offers them for people still without one, and saves those
// chosen. Nothing is written until the sheet comes back with a choice.
QCoro::Task<> TovraAttendanceScreen::_copyYesterday()
{
    const std::optional<TovraAttendanceSite> site = _site();
    const QList<TovraRow> people = _unrecorded();
    if (_loading || _error || _marking || _meterMode || !site || people.isEmpty())
        co_return;
    const std::optional<QString> siteKey = _siteKey;
    const QString day = TovraAttendance::_dayText(_day);
    // Counted from the day on screen, not from today: for the 1st of March it is the last day of
    // February.
    const QString yesterday = TovraAttendance::_dayText(_day.addDays(-1));
    QJsonObject parameters = site->parameters();
    parameters.insert(u"p_day"_s, yesterday);
    // Raised during the fetch as well, so the bulk actions and editing stay disabled while it
    // runs.
    _marking = true;
    _show();
    const auto answer = co_await tovraAwait(this, _rpc(u"tovra_attendance_list"_s, parameters));
    if (!answer)
        co_return;
    // Has to be lowered before the sheet opens, because _saveEach() returns at once if it finds
    // the flag raised.
    _marking = false;
    _show();
    QHash<QString, TovraRow> before;
    std::exception_ptr failure = answer.failure;
    if (!failure) {
        try {
            before = TovraAttendance::recordsByPerson(TovraAttendance::_rows(*answer.value));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        tovraMessage(this, TovraAttendance::_attendanceError(failure, false));
        co_return;
    }
    QList<TovraAttendanceCopySheet::Proposal> proposals;
    for (const TovraRow &person : people) {
        const auto record = before.constFind(text(person, u"person_id"_s));
        // Someone without a record on the day before gets no proposal and stays unrecorded.
        if (record == before.cend())
            continue;
        // The state and shifts of the day before; its note was about that day.
        TovraAttendanceEntry entry = TovraAttendance::initialEntry(record.value());
        entry.note.clear();
        proposals.append({ person, entry });
    }
    if (proposals.isEmpty()) {
        tovraMessage(this, u"لم يُسجَّل أمس أحد ممن لم يُسجَّلوا اليوم."_s);
        co_return;
    }
    auto *sheet = new TovraAttendanceCopySheet(this, yesterday, day, proposals);
    const auto picked = co_await tovraAwait(this, sheet->open());
    if (!picked || !picked.value || !picked.value->isValid())
        co_return;
    // The proposals belong to the site and day they were made for.
    if (_siteKey != siteKey || TovraAttendance::_dayText(_day) != day)
        co_return;
    QList<Planned> plan;
    // The sheet returns positions in the list of proposals, and a position outside that list is
    // skipped.
    for (const QVariant &chosen : picked.value->toList()) {
        const int at = chosen.toInt();
        if (at >= 0 && at < proposals.size())
            plan.append({ proposals.at(at).person, proposals.at(at).entry });
    }
    co_await _saveEach(std::move(plan), u"نسخ أمس: "_s);
}

// Saves the planned entries one after another, each waiting for the one before. A refused or
// failed entry is noted and the rest go on. At the end the roster is loaded again and one message
// sums up the run.
QCoro::Task<> TovraAttendanceScreen::_saveEach(QList<Planned> plan, QString summary)
{
    // Site and day are fixed for the whole run. If the user moves to another day halfway, the
    // remaining entries are still saved for the day they were planned for.
    const std::optional<TovraAttendanceSite> site = _site();
    if (_marking || !site || plan.isEmpty())
        co_return;
    const QString day = TovraAttendance::_dayText(_day);
    _marking = true;
    _lastSaved.clear();
    _lastFailed.clear();
    _show();
    int saved = 0;
    QStringList failed;
    for (qsizetype done = 0; done < plan.size(); ++done) {
        // Shows how many are finished before this one: a run of 12 goes from 0/12 to 11/12, and
        // the label is hidden after the last.
        _showProgress(int(done), int(plan.size()));
        const Planned &planned = plan.at(done);
        const TovraAttendanceKind kind = TovraAttendance::kind(planned.person.value(u"wage_type"_s));
        const QString name = text(planned.person, u"short_name"_s);
        const QString personId = text(planned.person, u"person_id"_s);
        // An entry the rules refuse is counted as failed without being sent.
        if (TovraAttendance::saveRefusal(kind, planned.entry)) {
            failed.append(name);
            _lastFailed.append(personId);
            continue;
        }
        const QJsonObject parameters
            = TovraAttendance::saveParameters(kind, personId, day, *site, planned.entry);
        const auto answer = co_await tovraAwait(this, _rpc(TovraAttendance::saveProcedure(kind), parameters));
        if (!answer)
            co_return;
        // Saved only when the server names the record it saved, as the editor's save is.
        bool confirmed = !answer.failed();
        if (confirmed) {
            try {
                // Called for its exception alone: the id it returns is not used.
                TovraAttendance::confirmedId(*answer.value);
            } catch (...) {
                confirmed = false;
            }
        }
        if (confirmed) {
            ++saved;
            _lastSaved.append(personId);
        } else {
            failed.append(name);
            _lastFailed.append(personId);
        }
    }
    // Lowered before the load, so the _show() calls inside it can enable the buttons again.
    _marking = false;
    _markProgress->hide();
    const auto loaded = co_await tovraAwait(this, _load());
    if (!loaded)
        co_return;
    // With 12 planned and one failed this reads 11/12, followed by the name of the one that
    // failed.
    summary += tovraIsolated(u"%1/%2"_s.arg(saved).arg(plan.size()));
    if (!failed.isEmpty())
        summary += u" • تعذر: "_s + tovraIsolated(failed.join(u"، "_s));
    tovraMessage(this, summary);
}

void TovraAttendanceScreen::_showProgress(int done, int of)
{
    _markProgress->setText(tovraTranslate(_markProgress, u"جارٍ التسجيل"_s) + u": "_s
        + tovraIsolated(u"%1/%2"_s.arg(done).arg(of)));
    _markProgress->show();
}

void TovraAttendanceScreen::_searchChanged()
{
    _show();
}

// Empties the data but not the table, which follows at the next _show(). The three go together,
// since a search key is found by its position in the staff list.
void TovraAttendanceScreen::_clearRoster()
{
    _staff.clear();
    _staffKeys.clear();
    _records.clear();
}

void TovraAttendanceScreen::_showSites()
{
    const QSignalBlocker quiet(_siteBox);
    _siteBox->clear();
    for (const TovraAttendanceSite &site : std::as_const(_usableSites)) {
        _siteBox->addItem(site.name, site.key);
        _siteBox->setItemData(_siteBox->count() - 1, site.name, Qt::ToolTipRole);
    }
    // Adding the first item to an empty box selects it, so the index is set explicitly afterwards,
    // to -1 if no site is chosen.
    _siteBox->setCurrentIndex(_siteKey ? _siteBox->findData(*_siteKey) : -1);
}

// Brings the widgets in line with the fields. It starts no load and can be called at any time
// after construction, which is why selection, search and language changes all end here.
void TovraAttendanceScreen::_show()
{
    const bool hasSites = !_usableSites.isEmpty();
    const std::optional<TovraAttendanceSite> site = _site();
    const QString day = TovraAttendance::_dayText(_day);

    _siteBox->setObjectName(u"attendance-site-"_s + _siteKey.value_or(QString()));
    _siteBox->setEnabled(hasSites);
    if (_siteBox->currentData().toString() != _siteKey.value_or(QString())) {
        const QSignalBlocker quiet(_siteBox);
        _siteBox->setCurrentIndex(_siteKey ? _siteBox->findData(*_siteKey) : -1);
    }
    _dateButton->setText(day);
    _dateButton->setEnabled(hasSites);
    _refreshButton->setEnabled(hasSites && !_loading);
    _addButton->setEnabled(hasSites && !_loading && !_error && !_marking);
    // The search stays hidden while there is nobody to search.
    _search->setVisible(hasSites && !_staff.isEmpty());
    _daySheetButton->setEnabled(site && !_loading && !_error);
    _monthSheetButton->setEnabled(site.has_value());
    _progress->setVisible(_loading || _marking);

    _heading->setVisible(site.has_value());
    if (site) {
        // Isolated, so a right-to-left line keeps the name whole and the day in reading order.
        _heading->setText(QChar(tovraDirection(this) == Qt::RightToLeft ? 0x200F : 0x200E)
            + tovraTranslate(this, _meterMode ? u"إنتاج بالمتر"_s : u"الحضور"_s) + u" · "_s + QChar(0x2068)
            + site->name + QChar(0x2069) + u" · "_s + QChar(0x2066) + day + QChar(0x2069));
    }
    _errorText->setVisible(_error.has_value());
    _errorText->setSourceText(_error.value_or(QString()));
    // Depends on records, not staff: a site with people but no record for the day still shows the
    // hint.
    _hint->setVisible(site && _records.isEmpty() && !_loading && !_error);

    if (!hasSites) {
        _main->setCurrentWidget(_noSites);
        return;
    }
    // Everyone of the site is listed: with the day's record, or as not recorded.
    const QString query = TovraAttendance::query(_search->text());
    QList<TovraAttendanceRosterModel::Line> lines;
    for (qsizetype index = 0; index < _staff.size(); ++index) {
        const TovraRow &person = _staff.at(index);
        // An empty query is contained in any key, so it lists everyone.
        if (!_staffKeys.value(index).contains(query))
            continue;
        // A person missing from the records gets an empty row, which the model shows as not
        // recorded.
        lines.append({ person, _records.value(text(person, u"person_id"_s)) });
    }
    // A reset clears the selection, and a changed selection calls this method. Without the
    // comparison, choosing a row would reset the model and undo the choice at once. It also keeps
    // the scroll position when a refresh brings nothing new.
    const bool unchanged = lines.size() == _model->lines().size()
        && std::equal(lines.cbegin(), lines.cend(), _model->lines().cbegin(),
            [](const auto &a, const auto &b) { return a.person == b.person && a.record == b.record; });
    if (!unchanged)
        _model->setLines(lines);
    _table->setEditable(!_loading && !_error && !_marking);
    const bool idle = !_loading && !_error && !_marking;
    _markAllButton->setVisible(hasSites && !_meterMode);
    _markAllButton->setEnabled(idle && !_unrecordedToMark().isEmpty());
    // Read after the lines are set: if a reset has just dropped the selection, the label speaks of
    // everyone again.
    tovraTranslatedText(_markAllButton,
        _table->selectionModel()->hasSelection() ? u"تسجيل حضور المحددين"_s : u"تسجيل حضور الجميع"_s);
    _copyButton->setVisible(hasSites && !_meterMode);
    _copyButton->setEnabled(idle && !_unrecorded().isEmpty());
    // "No results" is kept for a search that matches nobody. With 30 people and no match it
    // appears once the screen is idle, while an empty staff list, a running load or an error
    // leaves the table in place.
    if (!lines.isEmpty() || _staff.isEmpty() || _loading || _error)
        _main->setCurrentWidget(_table);
    else
        _main->setCurrentWidget(_noResults);
}

// Runs after each reset of the model, also when only the lines changed, so a name column the user
// has widened goes back to its set width.
void TovraAttendanceScreen::_layOutColumns()
{
    tovraTranslatedAccessibleName(_table, _meterMode ? u"إنتاج بالمتر"_s : u"الحضور"_s);
    _table->layOutColumns();
}

// The table's texts come from the model and are announced there; the heading is put together in
// _show() and has to be built again.
void TovraAttendanceScreen::_retranslate()
{
    _model->retranslate();
    _show();
}
