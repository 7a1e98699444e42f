#pragma once

#include "attendance/tovra_attendance_editor.h"
#include "tovra_reports.h"
#include "widgets/tovra_sheet.h"

#include <QImage>

#include <QCoro/QCoroTask>

#include <memory>

class QComboBox;
class QDateEdit;
class QPrinter;
class TovraBackend;

class QLabel;
class QScrollArea;
class TovraReportPages;

// The pages of a report as they print, one at a time, fitted to the width, with buttons to the
// page before and after and "page n of m" between them. A page is painted when it is shown.
class TovraReportPreview : public QWidget
{
    Q_OBJECT

public:
    TovraReportPreview(const TovraReport &report, QWidget *parent = nullptr);
    ~TovraReportPreview() override;

    int pageCount() const;
    int page() const { return _page; }
    void showPage(int index);
    // Lays the pages out again, in the language shown now.
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _render();

    const TovraReport &_report;
    QImage _device; // what the pages are laid out for: the preview's resolution
    std::unique_ptr<TovraReportPages> _pages;
    QScrollArea *_area;
    QLabel *_image;
    QPushButton *_previous;
    QPushButton *_next;
    QLabel *_pageText;
    int _page = 0;
};

// A report's preview in the window, its pages as they print, in the language of the screen
// that opened it, with its actions: print (the system's print dialog), save as PDF, save as
// CSV, close. The files go where the user chooses in a file dialog.
class TovraReportSheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraReportSheet(QWidget *owner, TovraReport report);
    ~TovraReportSheet() override;

    const TovraReport &report() const { return _report; }
    TovraReportPreview *preview() const { return _preview; }
    // What each save wrote last, for the message it shows.
    QString savedPath() const { return _savedPath; }

    // Writes the report to `path`, as the file dialogs do once a name is chosen; false (and the
    // sheet's error line) when it cannot be written.
    bool savePdf(const QString &path);
    bool saveCsv(const QString &path);

private:
    QString _language() const;
    void _choosePath(const QString &objectName, const QString &arabicTitle, const QString &suffix, bool pdf);
    void _print();

    TovraReport _report;
    std::unique_ptr<QPrinter> _printer;
    TovraReportPreview *_preview;
    QString _savedPath;
};

// The period of a statement: a month that holds entries (or all of them) fills the two days,
// which can be changed to any period. The result is a QVariantList of the first and last day.
class TovraStatementPeriodSheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraStatementPeriodSheet(QWidget *owner, const TovraRows &entries);

private:
    void _monthChosen(int index);
    void _show();

    QComboBox *_month;
    QDateEdit *_from;
    QDateEdit *_to;
    QDate _first;
    QDate _last;
};

// The cutting list of an order from its lines as the workspace keeps them (their JSON text), its
// numbers as they were stored.
TovraReport tovraCuttingListOf(const TovraOrderRecord &order, const QByteArray &lines,
    const std::optional<QString> &projectName, const std::optional<QString> &factoryName);

// Previews a report over `owner` until the user closes it.
QCoro::Task<> tovraShowReport(QWidget *owner, TovraReport report);
// Asks for a period, then previews the person's statement of that period, or their pay slip.
QCoro::Task<> tovraShowStatement(QWidget *owner, TovraStatementPerson person, TovraRows entries);
QCoro::Task<> tovraShowPaySlip(QWidget *owner, TovraStatementPerson person, TovraRows entries);
// Reads a person's ledger and pay rate (the owner and the accounts manager read anyone's), then
// shows the statement as above; a failed read is said in the message bar.
QCoro::Task<> tovraShowPersonStatement(
    QWidget *owner, TovraBackend *backend, TovraPersonRecord person, bool slip = false);
// Reads a site's month and previews its month sheet; a failed read is said in the message bar.
QCoro::Task<> tovraShowMonthSheet(
    QWidget *owner, TovraAttendanceRpc rpc, TovraAttendanceSite site, QDate month);
