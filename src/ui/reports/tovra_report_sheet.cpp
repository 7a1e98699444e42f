/*
 * Shows a report as pages on screen and sends the same TovraReport value to the printer, a PDF or
 * a CSV file. The sheet owns the report and its preview keeps a reference to it, so both draw from
 * one copy. The coroutines at the end gather the data first: a period sheet gives two days,
 * backend reads give a ledger, a rate or a month, and the report built from them goes to
 * tovraShowReport(). Between those steps a coroutine may end quietly when an await brings no
 * result, while a failed read ends in a message.
 */
#include "tovra_report_sheet.h"

#include "reports/tovra_report_document.h"
#include "tovra_account_statement.h"
#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_localization_widgets.h"
#include "tovra_order_goods.h"
#include "tovra_workspace.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_save_file.h"
#include "widgets/tovra_widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The resolution pages are laid out and painted at for the screen; the page is then fitted to
// the preview's width.
constexpr double previewDpi = 144;

} // namespace

// Keeps a reference to `report`, so the caller's report has to outlive the preview. The image
// built here is never painted; it stands for the printed area and gives the layout its size and
// resolution. An upright A4 page less its margins is 186 x 273 mm, which at 144 dpi makes 1054 x
// 1548 pixels.
TovraReportPreview::TovraReportPreview(const TovraReport &report, QWidget *parent)
    : QWidget(parent), _report(report)
{
    setObjectName(u"report-preview"_s);
    const QSizeF page = tovraReportPageMm(report);
    _device
        = QImage(QSize(qRound(page.width() * previewDpi / 25.4), qRound(page.height() * previewDpi / 25.4)),
            QImage::Format_RGB32);
    // The resolution goes onto the image before relayout() hands it over as the device, because
    // QImage otherwise reports a default one and text would be measured at the wrong size. 144 dpi
    // is 5669 dots per metre.
    _device.setDotsPerMeterX(qRound(previewDpi / 0.0254));
    _device.setDotsPerMeterY(qRound(previewDpi / 0.0254));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _area = new QScrollArea(this);
    _area->setObjectName(u"report-pages"_s);
    _area->setMinimumSize(560, 420);
    _area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _area->setBackgroundRole(QPalette::Dark);
    // Has no parent here because setWidget() below gives it to the scroll area.
    _image = new QLabel;
    _image->setObjectName(u"report-page-image"_s);
    _area->setWidget(_image);
    layout->addWidget(_area, 1);

    auto *pager = new QHBoxLayout;
    _previous = new QPushButton(this);
    _previous->setObjectName(u"report-previous"_s);
    tovraTranslatedText(_previous, u"الصفحة السابقة"_s);
    connect(_previous, &QPushButton::clicked, this, [this] { showPage(_page - 1); });
    _pageText = new QLabel(this);
    _pageText->setObjectName(u"report-page"_s);
    _pageText->setAlignment(Qt::AlignCenter);
    _next = new QPushButton(this);
    _next->setObjectName(u"report-next"_s);
    tovraTranslatedText(_next, u"الصفحة التالية"_s);
    connect(_next, &QPushButton::clicked, this, [this] { showPage(_page + 1); });
    pager->addWidget(_previous);
    pager->addWidget(_pageText, 1);
    pager->addWidget(_next);
    layout->addLayout(pager);
    // Comes last: laying out ends in showPage(), which uses the buttons, the page text, the image
    // label and the scroll area made above.
    relayout();
}

// Defined here, where TovraReportPages is complete; the header only declares it, and unique_ptr
// needs the whole type to delete it.
TovraReportPreview::~TovraReportPreview() = default;

// Gives 0 until the first relayout() has made the pages.
int TovraReportPreview::pageCount() const
{
    return _pages ? _pages->count() : 0;
}

// Builds the pages anew with the language and time of this moment, then stays on the same page
// where it still exists. If the new layout is shorter, say 3 pages after 5 while page index 4 was
// shown, the index drops to 2. With no pages the -1 passed on is raised to 0 by showPage().
void TovraReportPreview::relayout()
{
    _pages = std::make_unique<TovraReportPages>(_report,
        TovraReportPrint{ TovraLocaleScope::languageOf(this), QDateTime::currentDateTime() }, _device);
    showPage(std::min(_page, pageCount() - 1));
}

// Accepts an index outside the report and pulls it to the nearest page, so the buttons can simply
// ask for one more or one less. The inner max() keeps the upper bound from falling below 0, since
// std::clamp needs its bounds in order. Indexes count from 0 and the text from 1: index 1 of 3
// pages reads as page 2 of 3, with both buttons enabled.
void TovraReportPreview::showPage(int index)
{
    _page = std::clamp(index, 0, std::max(0, pageCount() - 1));
    _previous->setEnabled(_page > 0);
    _next->setEnabled(_page + 1 < pageCount());
    const QString text = tovraTranslate(this, u"صفحة"_s) + u' ' + QString::number(_page + 1) + u' '
        + tovraTranslate(this, u"من"_s) + u' ' + QString::number(pageCount());
    _pageText->setText(text);
    _image->setAccessibleName(tovraTranslate(this, _report.title) + u" — "_s + text);
    _render();
}

// A new width changes how far the page is scaled down, not where its lines break, so the page is
// painted again without a new layout.
void TovraReportPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _render();
}

void TovraReportPreview::_render()
{
    if (!_pages)
        return;
    // The page with its white margins, as the paper shows it.
    const int margin = qRound(tovraReportMarginMm * previewDpi / 25.4);
    // The layout covers the printed area alone, so the paper is larger by a margin on each side:
    // 12 mm is 68 pixels at 144 dpi, and 1054 x 1548 becomes 1190 x 1684.
    QImage paper(_device.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    paper.setDotsPerMeterX(_device.dotsPerMeterX());
    paper.setDotsPerMeterY(_device.dotsPerMeterY());
    paper.fill(Qt::white);
    {
        // The block ends the painter before the image is read for scaling.
        QPainter painter(&paper);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Page coordinates start at the corner of the printed area, so the origin moves inside the
        // margins.
        painter.translate(margin, margin);
        _pages->paint(painter, _page);
    }
    // Scales to physical pixels and then tells the pixmap its ratio, which keeps text sharp on a
    // dense screen. For a width of 800 at a ratio of 1.5 the image is 1200 pixels wide and still
    // takes up 800 in the layout.
    const qreal ratio = devicePixelRatioF();
    // The floor of 200 keeps the width positive while the viewport is still tiny or not laid out.
    const int width = std::max(200, _area->viewport()->width() - 16);
    QPixmap shown = QPixmap::fromImage(paper.scaledToWidth(qRound(width * ratio), Qt::SmoothTransformation));
    shown.setDevicePixelRatio(ratio);
    _image->setPixmap(shown);
    // The scroll area is not set to resize its widget, so the label must be given the page's size
    // by hand or it would keep the old one.
    _image->resize(shown.deviceIndependentSize().toSize());
}

// The base class is initialised before the members, so the title is read before `report` is moved
// from. After that the parameter is spent, and the body works with _report.
TovraReportSheet::TovraReportSheet(QWidget *owner, TovraReport report)
    : TovraSheet(owner, report.title, 980),
      _report(std::move(report)),
      _printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(u"report-sheet"_s);
    // One printer serves the sheet for its whole life, so the print dialog opens with the report's
    // paper and orientation, and later prints start from what was chosen before.
    tovraSetUpPrinter(*_printer, _report);
    _preview = new TovraReportPreview(_report, this);
    content()->addWidget(_preview, 1);
    // Another language draws the pages again, in it.
    new TovraLocaleReader(this, [this] { _preview->relayout(); });

    connect(addButton(u"report-print"_s, u"طباعة"_s, true), &QPushButton::clicked, this,
        &TovraReportSheet::_print);
    connect(addButton(u"report-save-pdf"_s, u"حفظ PDF"_s), &QPushButton::clicked, this,
        [this] { _choosePath(u"report-save-pdf-dialog"_s, u"حفظ PDF"_s, u"pdf"_s, true); });
    connect(addButton(u"report-save-csv"_s, u"حفظ CSV"_s), &QPushButton::clicked, this,
        [this] { _choosePath(u"report-save-csv-dialog"_s, u"حفظ CSV"_s, u"csv"_s, false); });
    connect(addButton(u"report-close"_s, u"إغلاق"_s), &QPushButton::clicked, this, &TovraSheet::dismiss);
}

TovraReportSheet::~TovraReportSheet() = default;

QString TovraReportSheet::_language() const
{
    return TovraLocaleScope::languageOf(this);
}

// Clears the last error first, so an old failure does not stay beside a new success. The file is
// laid out afresh and carries the time of saving, not the time the preview was drawn. _savedPath
// changes on success alone.
bool TovraReportSheet::savePdf(const QString &path)
{
    setError(std::nullopt);
    if (!tovraWriteReportPdf(path, _report, { _language(), QDateTime::currentDateTime() })) {
        setError(u"تعذر حفظ الملف. اختر مكانًا آخر."_s);
        return false;
    }
    _savedPath = path;
    tovraMessage(this, u"تم حفظ الملف."_s);
    return true;
}

// Follows the same steps as savePdf(), but turns the report into rows and CSV text in the sheet's
// language instead of pages.
bool TovraReportSheet::saveCsv(const QString &path)
{
    setError(std::nullopt);
    if (!tovraWriteWhole(path, tovraCsv(tovraReportCsvRows(_report, _language())))) {
        setError(u"تعذر حفظ الملف. اختر مكانًا آخر."_s);
        return false;
    }
    _savedPath = path;
    tovraMessage(this, u"تم حفظ الملف."_s);
    return true;
}

// The result of the save is not needed here, because savePdf() and saveCsv() show their own
// success or error.
void TovraReportSheet::_choosePath(
    const QString &objectName, const QString &arabicTitle, const QString &suffix, bool pdf)
{
    tovraChooseSavePath(
        this, objectName, arabicTitle, _report.fileName, suffix, [this, pdf](const QString &path) {
            if (pdf)
                savePdf(path);
            else
                saveCsv(path);
        });
}

// The dialog changes _printer directly, and open() returns at once, so painting has to wait for
// accepted(). A cancelled dialog prints nothing and shows no message. A page count of 0 is the
// sign of failure.
void TovraReportSheet::_print()
{
    auto *dialog = new QPrintDialog(_printer.get(), this);
    dialog->setObjectName(u"report-print-dialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        if (tovraPaintReport(*_printer, _report, { _language(), QDateTime::currentDateTime() }) > 0)
            tovraMessage(this, u"تم إرسال الكشف إلى الطابعة."_s);
        else
            setError(u"تعذرت الطباعة. راجع الطابعة ثم أعد المحاولة."_s);
    });
    dialog->open();
}

// Takes the months as newest first, each given by its first day. With 2025-03 and 2025-01 in the
// list, the whole ledger runs from 2025-01-01 to 2025-03-31. Without entries the period is the
// current month up to today.
TovraStatementPeriodSheet::TovraStatementPeriodSheet(QWidget *owner, const TovraRows &entries)
    : TovraSheet(owner, u"فترة الكشف"_s)
{
    setObjectName(u"statement-period"_s);
    const QList<QDate> months = tovraStatementMonths(entries);
    const QDate today = QDate::currentDate();
    _first = months.isEmpty() ? QDate(today.year(), today.month(), 1) : months.last();
    _last = months.isEmpty() ? today : months.first().addMonths(1).addDays(-1);

    auto *form = new QFormLayout;
    auto *monthLabel = new QLabel(this);
    _month = new QComboBox(this);
    _month->setObjectName(u"statement-month"_s);
    (new TovraFieldDecorator(_month, monthLabel))->setDecoration({ u"الشهر"_s, {}, {}, {} });
    // Months are data (2025-01); the whole ledger is the program's own choice.
    _month->addItem(QString(), QVariant());
    // The date rides along as item data, and _monthChosen() reads that, never the text. The first
    // item carries no date, which marks it as the whole ledger.
    for (const QDate &month : months)
        _month->addItem(month.toString(u"yyyy-MM"_s), month);
    form->addRow(monthLabel, _month);

    const auto dateField = [&](const QString &name, const QString &label) {
        auto *caption = new QLabel(this);
        auto *edit = new QDateEdit(this);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(u"yyyy-MM-dd"_s);
        (new TovraFieldDecorator(edit, caption))->setDecoration({ label, {}, {}, {} });
        form->addRow(caption, edit);
        return edit;
    };
    _from = dateField(u"statement-from"_s, u"من تاريخ"_s);
    _to = dateField(u"statement-to"_s, u"إلى تاريخ"_s);
    content()->addLayout(form);
    // activated() reports the user's choice but not setCurrentIndex(), which is why _monthChosen()
    // is called directly below for the starting month.
    connect(_month, &QComboBox::activated, this, &TovraStatementPeriodSheet::_monthChosen);
    new TovraLocaleReader(this, [this] { _show(); });
    _show();
    // Item 0 is the whole ledger, so item 1 is the newest month; without months item 0 is the one
    // there is.
    _month->setCurrentIndex(months.isEmpty() ? 0 : 1);
    _monthChosen(_month->currentIndex());

    auto *show = addButton(u"statement-period-show"_s, u"عرض الكشف"_s, true);
    // A period of one day passes, since equal dates are allowed. A reversed one leaves the sheet
    // open with its error, so what was entered can be corrected.
    connect(show, &QPushButton::clicked, this, [this] {
        if (_from->date() > _to->date()) {
            setError(u"تاريخ البداية بعد تاريخ النهاية."_s);
            return;
        }
        finish(QVariantList{ _from->date(), _to->date() });
    });
    connect(addButton(u"statement-period-cancel"_s, u"إلغاء"_s), &QPushButton::clicked, this,
        &TovraSheet::dismiss);
}

// Changes the text of item 0 in place, so a new language leaves the chosen month and the two dates
// alone.
void TovraStatementPeriodSheet::_show()
{
    _month->setItemText(0, tovraTranslate(this, u"كل الحركات"_s));
}

// Overwrites both dates, including ones set by hand. The last day comes from stepping one month on
// and one day back, which handles months of different length: 2025-02-01 gives 2025-02-28.
void TovraStatementPeriodSheet::_monthChosen(int index)
{
    const QDate month = _month->itemData(index).toDate();
    _from->setDate(month.isValid() ? month : _first);
    _to->setDate(month.isValid() ? month.addMonths(1).addDays(-1) : _last);
}

TovraReport tovraCuttingListOf(const TovraOrderRecord &order, const QByteArray &lines,
    const std::optional<QString> &projectName, const std::optional<QString> &factoryName)
{
    return tovraCuttingListReport(order, tovraCuttingLines(lines), projectName, factoryName);
}

// The task finishes when the sheet closes, so a caller that awaits it goes on after the user is
// done.
QCoro::Task<> tovraShowReport(QWidget *owner, TovraReport report)
{
    auto *sheet = new TovraReportSheet(owner, std::move(report));
    co_await tovraAwait(owner, sheet->open());
}

namespace {

// Takes its arguments by value because the coroutine is suspended while the period is chosen, when
// the caller's own objects may be gone. A pay slip receives the whole ledger together with the two
// days, whereas a statement receives entries already cut to the period.
QCoro::Task<> showPeriodReport(QWidget *owner, TovraStatementPerson person, TovraRows entries, bool slip)
{
    auto *period = new TovraStatementPeriodSheet(owner, entries);
    const auto chosen = co_await tovraAwait(owner, period->open());
    if (!chosen || !chosen.value || !chosen.value->isValid())
        co_return;
    // The first day and then the last, in the order the period sheet passed them to finish().
    const QVariantList days = chosen.value->toList();
    const QDate from = days.value(0).toDate();
    const QDate to = days.value(1).toDate();
    // Made before the co_await: GCC 12 destroys temporaries of a co_await expression twice.
    TovraReport report = slip
        ? tovraPaySlipReport(person, entries, from, to)
        : tovraStatementReport(person, tovraEntriesInPeriod(entries, from, to), from, to);
    co_await tovraShowReport(owner, std::move(report));
}

} // namespace

// Not a coroutine itself: it passes on the task of showPeriodReport(), whose parameters take over
// the moved arguments.
QCoro::Task<> tovraShowStatement(QWidget *owner, TovraStatementPerson person, TovraRows entries)
{
    return showPeriodReport(owner, std::move(person), std::move(entries), false);
}

QCoro::Task<> tovraShowPaySlip(QWidget *owner, TovraStatementPerson person, TovraRows entries)
{
    return showPeriodReport(owner, std::move(person), std::move(entries), true);
}

namespace {

// Newest entries come first, and the id settles the order of entries with the same time, so it is
// the same on each read.
QCoro::Task<TovraRows> personLedger(TovraBackend *backend, QString personId)
{
    TovraSelect query;
    query.table = u"tovra_person_ledger"_s;
    query.columns = tovraLedgerColumns.toString();
    query.eq(u"person_id"_s, personId)
        .order(u"occurred_at"_s, TovraOrder::Descending)
        .order(u"id"_s, TovraOrder::Descending);
    co_return tovraMapped(co_await backend->selectAll(std::move(query)));
}

// A person without a rate row is a normal case and gives nullopt, which is different from a read
// that failed.
QCoro::Task<std::optional<QJsonValue>> personRate(TovraBackend *backend, QString personId)
{
    TovraSelect query;
    query.table = u"tovra_person_pay_rates"_s;
    query.columns = u"rate"_s;
    query.eq(u"person_id"_s, personId).limit = 1;
    const TovraRows rates = tovraMapped(co_await backend->select(std::move(query)));
    co_return rates.isEmpty() ? std::nullopt : std::optional(rates.first().value(u"rate"_s));
}

} // namespace

// Reads the rate and then the ledger, and looks at failures after both, so two failed reads still
// give one message. An await without a result ends the work silently.
QCoro::Task<> tovraShowPersonStatement(
    QWidget *owner, TovraBackend *backend, TovraPersonRecord person, bool slip)
{
    const auto rate = co_await tovraAwait(owner, personRate(backend, person.id));
    if (!rate)
        co_return;
    const auto ledger = co_await tovraAwait(owner, personLedger(backend, person.id));
    if (!ledger)
        co_return;
    if (rate.failed() || ledger.failed()) {
        tovraMessage(owner, u"تعذر تحميل كشف الحساب. أعد تحديث البيانات للمحاولة."_s);
        co_return;
    }
    const std::optional<QString> wage
        = person.wageType.isEmpty() ? std::nullopt : std::optional(person.wageType);
    // Dereferencing the values relies on the failure check above. The rate may itself be empty,
    // and an empty wage type is likewise passed as no value rather than as an empty text.
    TovraStatementPerson shown{ person.shortName, person.code, *rate.value, wage };
    TovraRows entries = *ledger.value;
    co_await showPeriodReport(owner, std::move(shown), std::move(entries), slip);
}

// Any day of the month will do for `month`: 2025-03-17 is turned into 2025-03-01 for both the
// request and the report.
QCoro::Task<> tovraShowMonthSheet(
    QWidget *owner, TovraAttendanceRpc rpc, TovraAttendanceSite site, QDate month)
{
    const QDate first(month.year(), month.month(), 1);
    QJsonObject parameters = site.parameters();
    parameters.insert(u"p_month"_s, TovraAttendance::_dayText(first));
    QCoro::Task<QJsonValue> call = rpc(u"tovra_attendance_month"_s, parameters);
    const auto answer = co_await tovraAwait(owner, std::move(call));
    if (!answer)
        co_return;
    // A failed call and an answer that cannot be read as month records end up in the same
    // variable, so both take the one path to the error message below. The answer is opened only
    // when the call itself succeeded.
    std::exception_ptr failure = answer.failure;
    TovraMonthRecords records;
    if (!failure) {
        try {
            records = tovraMonthRecords(*answer.value);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        tovraMessage(owner, TovraAttendance::_attendanceError(failure, false));
        co_return;
    }
    TovraReport report = tovraMonthSheetReport(site, first, records);
    co_await tovraShowReport(owner, std::move(report));
}
