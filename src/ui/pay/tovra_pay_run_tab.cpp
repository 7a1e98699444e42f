/*
 * Computes, shows, exports and posts the pay of a chosen period and site. A changed choice drops
 * the run in _choiceChanged; compute() asks the server and keeps the answer in _run with its site
 * in _runSite; _showRun fills the table and ends in _showStatus, which sets the message and the
 * buttons. The current line makes _showDays fetch that person's days, and post() confirms in a
 * sheet, sends the run and computes again. Each request compares a generation number or a flag
 * after its wait, and _postingId lasts between attempts so that a repeat goes out under the same
 * id.
 */
#include "tovra_pay_run_tab.h"

#include "pay/tovra_pay_parts.h"
#include "pay/tovra_pay_sheets.h"
#include "reports/tovra_report_sheet.h"
#include "tovra_attendance.h"
#include "tovra_await.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_directory.h"
#include "tovra_localization.h"
#include "tovra_localization_widgets.h"
#include "tovra_reports.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_save_file.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// This is the column order: the rows built in _showRun and _csvRows and the column numbers given
// to the number delegate must follow it.
const QStringList lineHeadings{ u"العامل"_s, u"الكود"_s, u"نظام الأجر"_s, u"الوحدات"_s, u"الأجر"_s,
    u"المبلغ"_s };
const QStringList dayHeadings{ u"اليوم"_s, u"الموقع"_s, u"الوحدات"_s, u"الأجر"_s };

QString isoDay(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

QJsonValue idOrNull(const QString &id)
{
    // A default QJsonValue is JSON null, so a project or location that was not chosen is sent as
    // null and not as an empty string.
    return id.isEmpty() ? QJsonValue() : QJsonValue(id);
}

} // namespace

TovraPayRunTab::TovraPayRunTab(TovraCloudHome &home, QWidget *parent) : QWidget(parent), _home(home)
{
    setObjectName(u"pay-run"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 8, 12);
    layout->setSpacing(8);

    // The period: a calendar month (last month at first) or any days from and to.
    auto *period = new QHBoxLayout;
    period->setSpacing(8);
    // The company's time zone decides what today is, not this computer's. A day in January 2025
    // gives December 2024; the day of the month does not matter, since _monthChosen sets both
    // dates below.
    const QDate lastMonth = TovraAttendance::companyToday(home.workspace().companyTimeZone).addMonths(-1);
    _year = new QSpinBox(this);
    _year->setObjectName(u"pay-year"_s);
    _year->setRange(2000, 2100);
    _year->setValue(lastMonth.year());
    _month = new QComboBox(this);
    _month->setObjectName(u"pay-month"_s);
    const auto fillMonths = [this] {
        // The choice is kept by its index over the refill, as the months keep their order in both
        // languages. On the first call the box is empty and the index stays -1 until it is set
        // below.
        const int chosen = _month->currentIndex();
        const QSignalBlocker quiet(_month);
        _month->clear();
        const QLocale names(
            TovraLocaleScope::languageOf(this) == u"en"_s ? QLocale::English : QLocale::Arabic,
            QLocale::Egypt);
        for (int month = 1; month <= 12; ++month)
            _month->addItem(names.standaloneMonthName(month), month);
        _month->setCurrentIndex(chosen);
    };
    new TovraLocaleReader(_month, fillMonths);
    fillMonths();
    _month->setCurrentIndex(lastMonth.month() - 1);
    _from = new TovraPayDateEdit(lastMonth, this);
    _from->setObjectName(u"pay-from"_s);
    _to = new TovraPayDateEdit(lastMonth, this);
    _to->setObjectName(u"pay-to"_s);
    // Numbers in Latin digits, as the program shows them everywhere.
    _year->setLocale(QLocale(QLocale::English));
    _sites = new QComboBox(this);
    _sites->setObjectName(u"pay-site"_s);
    _sites->setMinimumContentsLength(18);
    _sites->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const auto &[field, label] :
        QList<QPair<QWidget *, QString>>{ { _year, u"السنة"_s }, { _month, u"الشهر"_s },
            { _from, u"من تاريخ"_s }, { _to, u"إلى تاريخ"_s }, { _sites, u"الموقع"_s } }) {
        auto *pair = new QVBoxLayout;
        pair->setSpacing(2);
        pair->addWidget(tovraPayFieldLabel(field, label));
        pair->addWidget(field);
        period->addLayout(pair);
    }
    period->addStretch(1);
    layout->addLayout(period);

    auto *actions = new QHBoxLayout;
    _compute = new QPushButton(this);
    _compute->setObjectName(u"pay-compute"_s);
    tovraTranslatedText(_compute, u"احسب"_s);
    _post = new QPushButton(this);
    _post->setObjectName(u"pay-post"_s);
    tovraTranslatedText(_post, u"ترحيل الفترة"_s);
    _exportButton = new QPushButton(this);
    _exportButton->setObjectName(u"pay-run-export"_s);
    tovraTranslatedText(_exportButton, u"تصدير CSV"_s);
    actions->addWidget(_compute);
    actions->addWidget(_post);
    actions->addWidget(_exportButton);
    _printButton = new QPushButton(this);
    _printButton->setObjectName(u"pay-run-print"_s);
    tovraTranslatedText(_printButton, u"طباعة الكشف"_s);
    actions->addWidget(_printButton);
    actions->addStretch(1);
    layout->addLayout(actions);

    _status = new QLabel(this);
    _status->setObjectName(u"pay-run-status"_s);
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    tovraAlignToLayout(_status);
    layout->addWidget(_status);

    // The models are the tab's, made before their views, so they outlive them.
    _linesModel = new QStandardItemModel(0, lineHeadings.size(), this);
    _daysModel = new QStandardItemModel(0, dayHeadings.size(), this);
    _lines = tovraPayTable(u"pay-run-lines"_s, u"مسير الأجور"_s, this);
    tovraPayHeadings(_linesModel, _lines, lineHeadings);
    // The model must be set before a single column is addressed: without its columns the header
    // has no section 0 to stretch.
    _lines->setModel(_linesModel);
    _lines->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _lines->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // One delegate serves both tables. A view does not take ownership of its delegate, so the tab
    // is made its parent.
    auto *numbers = new TovraPayNumberDelegate(this);
    for (const int column : { 3, 4, 5 })
        _lines->setItemDelegateForColumn(column, numbers);
    layout->addWidget(_lines, 3);

    auto *daysTitle = new QHBoxLayout;
    _daysHeading = new TovraText(u"أيام العامل المحدد"_s, this);
    _daysHeading->setObjectName(u"pay-days-heading"_s);
    QFont bold = _daysHeading->font();
    bold.setBold(true);
    _daysHeading->setFont(bold);
    _daysPerson = new QLabel(this);
    _daysPerson->setObjectName(u"pay-days-person"_s);
    _daysPerson->setTextFormat(Qt::PlainText);
    daysTitle->addWidget(_daysHeading);
    daysTitle->addWidget(_daysPerson);
    daysTitle->addStretch(1);
    layout->addLayout(daysTitle);
    _days = tovraPayTable(u"pay-run-days"_s, u"أيام العامل المحدد"_s, this);
    tovraPayHeadings(_daysModel, _days, dayHeadings);
    _days->setModel(_daysModel);
    _days->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _days->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    for (const int column : { 0, 2, 3 })
        _days->setItemDelegateForColumn(column, numbers);
    layout->addWidget(_days, 2);

    // Sets the dates to the chosen month and, through _choiceChanged, shows the state without a
    // run. That touches the models, labels and buttons, so this call must come after all of them
    // are made.
    _monthChosen();
    connect(_year, &QSpinBox::valueChanged, this, [this] { _monthChosen(); });
    // `activated` is emitted for the user's own choice only, so refilling the month names for
    // another language does not reset the dates or drop the run.
    connect(_month, &QComboBox::activated, this, [this] { _monthChosen(); });
    connect(_from, &QDateEdit::dateChanged, this, [this] { _choiceChanged(); });
    connect(_to, &QDateEdit::dateChanged, this, [this] { _choiceChanged(); });
    connect(_sites, &QComboBox::currentIndexChanged, this, [this] { _choiceChanged(); });
    connect(_compute, &QPushButton::clicked, this, [this] { compute(); });
    connect(_post, &QPushButton::clicked, this, [this] { post(); });
    connect(_exportButton, &QPushButton::clicked, this, [this] { _export(); });
    // The sheet for signatures, printed or saved as PDF or CSV from the preview.
    connect(_printButton, &QPushButton::clicked, this, [this] {
        if (_run)
            tovraShowReport(this, tovraPayRunReport(*_run, _siteName(_site())));
    });
    // setModel gives the view a new selection model, so this connection has to be made after it.
    connect(_lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) { _showDays(current.row()); });
    new TovraLocaleReader(this, [this] {
        _fillSites();
        _showRun();
    });
    showWorkspace(home.workspace());
}

void TovraPayRunTab::showWorkspace(const TovraWorkspace &workspace)
{
    // The count matters on the first call: empty lists equal the members' initial values, and
    // without this test the box would never get its entry for the whole company.
    if (workspace.projects == _projects && workspace.entities == _entities && _sites->count() > 0)
        return;
    _projects = workspace.projects;
    _entities = workspace.entities;
    _fillSites();
}

void TovraPayRunTab::_fillSites()
{
    // Remembered by key and not by row, since rows can move when the lists change.
    const QString chosen = _sites->currentData().toString();
    // Clearing and refilling would emit currentIndexChanged, and _choiceChanged would then throw
    // the run away merely because the language changed.
    const QSignalBlocker quiet(_sites);
    _sites->clear();
    _sites->addItem(tovraTranslate(this, u"كل الشركة"_s), QString());
    // Names and codes are data: shown as typed.
    for (const TovraProjectRecord &project : _projects)
        _sites->addItem(QString(tovraTranslate(this, u"مشروع"_s) + u": "_s + project.name),
            QString(u"p:"_s + project.id));
    for (const TovraEntityRecord &entity : _entities)
        _sites->addItem(entity.name, QString(u"e:"_s + entity.id));
    _sites->setCurrentIndex(qMax(0, _sites->findData(chosen)));
}

TovraPayRunTab::Site TovraPayRunTab::_site() const
{
    // Reads the keys _fillSites stores: "p:12" gives project 12, "e:12" gives location 12, and the
    // entry for the whole company gives a Site with both ids empty. The prefix keeps a project and
    // a location with the same id apart.
    const QString key = _sites->currentData().toString();
    if (key.startsWith(u"p:"_s))
        return { key.mid(2), {} };
    if (key.startsWith(u"e:"_s))
        return { {}, key.mid(2) };
    return {};
}

// An id found in neither list gives an empty string, which tells _showDays to try it as the other
// kind of site. Only a Site with both ids empty is named as the whole company.
QString TovraPayRunTab::_siteName(const Site &site) const
{
    for (const TovraProjectRecord &project : _projects) {
        if (!site.projectId.isEmpty() && project.id == site.projectId)
            return project.name;
    }
    for (const TovraEntityRecord &entity : _entities) {
        if (!site.entityId.isEmpty() && entity.id == site.entityId)
            return entity.name;
    }
    return site.projectId.isEmpty() && site.entityId.isEmpty() ? tovraTranslate(this, u"كل الشركة"_s)
                                                               : QString();
}

// The last day is one day before the first of the next month: for February 2024 that is 2024-03-01
// less a day, 2024-02-29. Both date fields are silenced meanwhile, so _choiceChanged runs once
// with the two dates in place instead of after each of them.
void TovraPayRunTab::_monthChosen()
{
    const QDate first(_year->value(), _month->currentIndex() + 1, 1);
    const QSignalBlocker quietFrom(_from);
    const QSignalBlocker quietTo(_to);
    _from->setDate(first);
    _to->setDate(first.addMonths(1).addDays(-1));
    _choiceChanged();
}

void TovraPayRunTab::_choiceChanged()
{
    // A run computed for another period or site must not be reviewed, exported or posted as
    // this one: it goes, and a computing run under way is dropped by the generation.
    ++_generation;
    // The overtaken compute() returns without touching this flag, so it is cleared here; otherwise
    // the compute button would stay disabled.
    _computing = false;
    _run.reset();
    _error.reset();
    _errorDetail.clear();
    // Only the notice goes. _postingId and _postingFor stay, so coming back to the same period and
    // site with the same total finds the id of the unanswered posting again.
    _lostAnswer = false;
    _showRun();
}

QCoro::Task<> TovraPayRunTab::compute()
{
    // Computing also waits for a posting under way, because a new result could clear the id that
    // posting was sent under.
    if (_computing || _posting)
        co_return;
    const QDate from = _from->date();
    const QDate to = _to->date();
    const Site site = _site();
    if (to < from) {
        _error = u"تاريخ النهاية قبل تاريخ البداية."_s;
        _errorDetail.clear();
        _showStatus();
        co_return;
    }
    const quint64 generation = ++_generation;
    _computing = true;
    _error.reset();
    _errorDetail.clear();
    // The old run stays in _run and in the table until the answer arrives; _showStatus disables
    // the buttons by _computing for that time.
    _showRun();
    const QJsonObject arguments{ { u"p_from"_s, isoDay(from) }, { u"p_to"_s, isoDay(to) },
        { u"p_project"_s, idOrNull(site.projectId) }, { u"p_entity"_s, idOrNull(site.entityId) } };
    const auto answer = co_await tovraAwait(this, _home.rpc(u"tovra_pay_run"_s, arguments));
    // When the choice changed during the wait nothing is written, not even _computing, which may
    // by now belong to a newer request.
    if (!answer || generation != _generation)
        co_return;
    _computing = false;
    _run.reset();
    if (answer.failed()) {
        _error = u"تعذر حساب الأجور:"_s;
        _errorDetail = answer.failureText;
    } else if (std::optional<TovraPayRun> run = tovraReadPayRun(*answer.value)) {
        _run = std::move(run);
        // Kept beside the run so that _showDays and post() ask for the site it was computed for
        // and do not read the box again.
        _runSite = site;
        // The posting id belongs to the run as reviewed: the same run computed again keeps it,
        // another period, site or total gets a new one when it is posted.
        const QString reviewed = isoDay(from) + u'/' + isoDay(to) + u'/' + site.projectId + u'/'
            + site.entityId + u'/' + _run->total.text();
        // For project 7 in May 2024 with a total of 1500 the key is
        // "2024-05-01/2024-05-31/7//1500"; for location 7 it is "2024-05-01/2024-05-31//7/1500".
        // The empty place keeps the two apart, and a changed total alone is enough to retire the
        // old id.
        if (reviewed != _postingFor) {
            _postingId.clear();
            _postingFor = reviewed;
            _lostAnswer = false;
        }
    } else {
        _error = u"تعذر قراءة الأجور المحسوبة؛ أعد الحساب."_s;
    }
    _showRun();
}

void TovraPayRunTab::_showRun()
{
    // removeRows leaves the column headings in place; clear() would remove them too.
    _linesModel->removeRows(0, _linesModel->rowCount());
    _daysModel->removeRows(0, _daysModel->rowCount());
    _daysPerson->clear();
    if (_run) {
        // The theme's error colour, as a sheet's error line has it.
        const QColor missing = palette().color(QPalette::BrightText);
        // Row n of the table is line n of the run. _showDays uses the row number as an index into
        // the lines, so nothing may be put before or between them, and the total comes last.
        for (const TovraPayLine &line : _run->lines) {
            QString rates = tovraPayRatesText(line.rates);
            if (line.missingRate)
                rates = (rates.isEmpty() ? QString() : rates + u" · "_s)
                    + tovraTranslate(this, u"يوم دون أجر سارٍ"_s);
            QList<QStandardItem *> row{ tovraPayCell(
                                            line.shortName.isEmpty() ? line.fullName : line.shortName),
                tovraPayCell(line.personCode),
                tovraPayCell(tovraTranslate(this, tovraChoiceLabel(tovraWageTypes(), line.wageType))),
                tovraPayCell(line.units.text(), true), tovraPayCell(rates),
                tovraPayCell(line.amount.text(), true) };
            if (line.missingRate) {
                for (QStandardItem *item : row) {
                    item->setForeground(missing);
                    item->setToolTip(tovraTranslate(this, u"يوم دون أجر سارٍ"_s));
                }
            }
            row.first()->setData(line.personId, Qt::UserRole);
            _linesModel->appendRow(row);
        }
        QList<QStandardItem *> totals{ tovraPayCell(tovraTranslate(this, u"الإجمالي"_s)), tovraPayCell({}),
            tovraPayCell({}), tovraPayCell({}), tovraPayCell({}), tovraPayCell(_run->total.text(), true) };
        QFont bold = font();
        bold.setBold(true);
        for (QStandardItem *item : totals) {
            item->setFont(bold);
            item->setSelectable(false);
        }
        _linesModel->appendRow(totals);
    }
    _showStatus();
}

void TovraPayRunTab::_showStatus()
{
    QString text;
    // Why posting is held back, in Arabic: once set, it disables the post button and becomes its
    // tooltip. The first branch that matches decides, so a computation under way hides an earlier
    // error, and a posted run is reported as posted before its rates or lines are looked at.
    QString whyNot;
    if (_computing) {
        text = tovraTranslate(this, u"جاري الحساب…"_s);
    } else if (_error) {
        text = tovraTranslate(this, *_error)
            + (_errorDetail.isEmpty() ? QString() : u' ' + tovraIsolated(_errorDetail));
    } else if (!_run) {
        whyNot = u"احسب الفترة أولًا."_s;
    } else if (_run->posted) {
        text = tovraTranslate(this, u"هذه الفترة مرحّلة:"_s) + u' '
            + tovraPayLeftToRight(isoDay(_run->posted->from) + u" – "_s + isoDay(_run->posted->to)) + u" · "_s
            + tovraIsolated(_siteName({ _run->posted->projectId, _run->posted->entityId }));
        whyNot = u"هذه الفترة مرحّلة بالفعل لهذا الموقع."_s;
    } else if (_run->missingRate()) {
        whyNot = u"لا يمكن الترحيل: لعامل يوم مسجل دون أجر سارٍ. حدد أجره ثم أعد الحساب."_s;
        text = tovraTranslate(this, whyNot);
    } else if (_run->lines.isEmpty()) {
        whyNot = u"لا توجد أيام مسجلة في هذه الفترة."_s;
        text = tovraTranslate(this, whyNot);
    } else if (_lostAnswer) {
        // whyNot stays empty here, which leaves the post button enabled for the repeat.
        text = tovraTranslate(
            this, u"لم نتلق تأكيد الترحيل. اضغط «ترحيل الفترة» مرة أخرى؛ لن تُرحَّل الفترة مرتين."_s);
    }
    _status->setText(text);
    _status->setVisible(!text.isEmpty());
    const bool offered = !(_run && _run->posted);
    _post->setVisible(offered);
    _post->setEnabled(offered && whyNot.isEmpty() && !_computing && !_posting);
    _post->setToolTip(whyNot.isEmpty() ? QString() : tovraTranslate(this, whyNot));
    _exportButton->setEnabled(_run.has_value() && !_computing);
    _printButton->setEnabled(_run.has_value() && !_computing);
    _compute->setEnabled(!_computing && !_posting);
}

QCoro::Task<> TovraPayRunTab::_showDays(int row)
{
    // Counted apart from _generation, as another row can be chosen while the run stays the same.
    // It is raised before the early return, so leaving a person's row also drops an answer still
    // on its way.
    const quint64 generation = ++_daysGeneration;
    _daysModel->removeRows(0, _daysModel->rowCount());
    _daysPerson->clear();
    // The total row can become the current one though it cannot be selected. With 3 lines it is
    // row 3, which this test stops; without a current row the number is -1.
    if (!_run || row < 0 || row >= _run->lines.size())
        co_return;
    const TovraPayLine line = _run->lines.at(row);
    const TovraPayRun run = *_run;
    const Site site = _runSite;
    _daysPerson->setText(line.personCode + u" · "_s + tovraIsolated(line.fullName));
    const QJsonObject arguments{ { u"p_from"_s, isoDay(run.from) }, { u"p_to"_s, isoDay(run.to) },
        { u"p_project"_s, idOrNull(site.projectId) }, { u"p_entity"_s, idOrNull(site.entityId) },
        { u"p_person"_s, line.personId } };
    const auto answer = co_await tovraAwait(this, _home.rpc(u"tovra_pay_run_days"_s, arguments));
    if (!answer || generation != _daysGeneration)
        co_return;
    if (answer.failed()) {
        _daysPerson->setText(
            tovraTranslate(this, u"تعذر تحميل الأيام:"_s) + u' ' + tovraIsolated(answer.failureText));
        co_return;
    }
    for (const QJsonValue &value : answer.value->toArray()) {
        const QString siteId = value[u"site_id"_s].toString();
        // An answered day names its site by id without saying which kind it is, so the id is tried
        // as a project first and as a location after that.
        QString siteName = _siteName({ siteId, {} });
        if (siteName.isEmpty())
            siteName = _siteName({ {}, siteId });
        const std::optional<TovraLedgerAmount> units = tovraPayAmount(value[u"units"_s]);
        const std::optional<TovraLedgerAmount> rate = tovraPayAmount(value[u"rate"_s]);
        const QList<QStandardItem *> cells{ tovraPayCell(value[u"day"_s].toString()), tovraPayCell(siteName),
            tovraPayCell(units ? units->text() : u"—"_s, true),
            tovraPayCell(rate ? rate->text() : tovraTranslate(this, u"دون أجر"_s), true) };
        _daysModel->appendRow(cells);
    }
}

QCoro::Task<> TovraPayRunTab::post()
{
    // Repeats the conditions under which _showStatus holds posting back, since post() is public
    // and can be called without the button.
    if (!_run || _run->posted || _run->missingRate() || _run->lines.isEmpty() || _posting || _computing)
        co_return;
    // Copies, because _run can be reset or replaced while the sheet or the server is awaited; what
    // was confirmed is what gets sent.
    const TovraPayRun run = *_run;
    const Site site = _runSite;
    auto *sheet = new TovraPayPostSheet(this, run, _siteName(site));
    const auto confirmed = co_await tovraAwait(this, sheet->open());
    // The state is tested again after the sheet closes: the run may be gone, and _posting is set
    // only further down, so a second call could have passed the first test while the sheet was
    // open.
    if (!confirmed || !confirmed.value || !confirmed.value->toBool() || !_run || _posting)
        co_return;
    // Made once for the run as reviewed, and kept until the server confirms it: a posting whose
    // answer was lost is sent again under it and answers the run it made.
    if (_postingId.isEmpty())
        _postingId = tovraPayNewId();
    _posting = true;
    _showStatus();
    // The total travels as its text: the server's numeric compares it exactly.
    const QJsonObject arguments{ { u"p_id"_s, _postingId }, { u"p_from"_s, isoDay(run.from) },
        { u"p_to"_s, isoDay(run.to) }, { u"p_project"_s, idOrNull(site.projectId) },
        { u"p_entity"_s, idOrNull(site.entityId) }, { u"p_total"_s, run.total.text() } };
    const auto posted = co_await tovraAwait(this, _home.rpc(u"tovra_post_pay_run"_s, arguments));
    if (!posted)
        co_return;
    // Must be cleared before compute() below, which returns at once while a posting is under way.
    _posting = false;
    if (!posted.failed()) {
        // The id is used up by a confirmed posting. With _postingFor empty too, the next run
        // computed counts as a new one, and its posting gets an id of its own.
        _postingId.clear();
        _postingFor.clear();
        _lostAnswer = false;
        tovraMessage(this, u"تم ترحيل الفترة"_s);
        // Asks the server for the chosen period again, so that the table and the status follow its
        // present answer, including whether the period is posted.
        co_await compute();
        co_return;
    }
    // Only a transport failure counts as a lost answer. After any other failure the notice goes,
    // but _postingId is still kept for the same run.
    _lostAnswer = tovraPayAnswerLost(posted.failure);
    if (_lostAnswer) {
        tovraMessage(this, u"لم نتلق تأكيد الترحيل. اضغط «ترحيل الفترة» مرة أخرى؛ لن تُرحَّل الفترة مرتين."_s);
        _showStatus();
        co_return;
    }
    tovraMessage(this, tovraPayFailureText(posted.failure));
    _showStatus();
}

QList<QStringList> TovraPayRunTab::_csvRows() const
{
    QList<QStringList> rows;
    QStringList headings;
    for (const QString &heading : lineHeadings)
        headings.append(tovraTranslate(this, heading));
    rows.append(headings);
    // Without a run the result is the heading row alone.
    if (!_run)
        return rows;
    for (const TovraPayLine &line : _run->lines) {
        rows.append({ line.shortName.isEmpty() ? line.fullName : line.shortName, line.personCode,
            line.wageType, line.units.text(), tovraPayRatesText(line.rates), line.amount.text() });
    }
    // Six cells like every other row, so the total stands under the amounts.
    rows.append({ tovraTranslate(this, u"الإجمالي"_s), {}, {}, {}, {}, _run->total.text() });
    return rows;
}

bool TovraPayRunTab::saveCsv(const QString &path)
{
    return tovraSaveCsv(this, path, _csvRows());
}

void TovraPayRunTab::_export()
{
    if (!_run)
        return;
    // May 2024 gives "pay-run-2024-05-01-2024-05-31"; the extension is passed separately.
    const QString name = u"pay-run-"_s + isoDay(_run->from) + u"-"_s + isoDay(_run->to);
    tovraChooseSavePath(this, u"pay-run-export-dialog"_s, u"تصدير CSV"_s, name, u"csv"_s,
        [this](const QString &path) { saveCsv(path); });
}
