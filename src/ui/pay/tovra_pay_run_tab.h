#pragma once

#include "tovra_pay.h"
#include "tovra_records.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class TovraCloudHome;
class TovraText;
struct TovraWorkspace;

// The pay run of a period and a site (or the whole company): computed by the server from the
// recorded days, reviewed line by line with each person's days, exported as CSV, and posted once
// under a client-made id that is kept while the posting is unanswered.
class TovraPayRunTab : public QWidget
{
    Q_OBJECT

public:
    TovraPayRunTab(TovraCloudHome &home, QWidget *parent = nullptr);

    void showWorkspace(const TovraWorkspace &workspace);

    const std::optional<TovraPayRun> &run() const { return _run; }
    // The id the reviewed run is posted under; empty until it is first posted, and again once
    // the server confirmed it.
    const QString &postingId() const { return _postingId; }
    bool computing() const { return _computing; }
    bool posting() const { return _posting; }

    QCoro::Task<> compute();
    QCoro::Task<> post();
    // Writes the table shown (its lines and the total) to `path` as CSV, as the export does.
    bool saveCsv(const QString &path);

private:
    // The site chosen: a project, a location, or neither for the whole company.
    struct Site
    {
        QString projectId;
        QString entityId;
        bool operator==(const Site &) const = default;
    };
    Site _site() const;
    QString _siteName(const Site &site) const;
    void _fillSites();
    void _monthChosen();
    // The period or site changed: the run shown is no longer the one chosen.
    void _choiceChanged();
    void _showRun();
    void _showStatus();
    QCoro::Task<> _showDays(int row);
    void _export();
    QList<QStringList> _csvRows() const;

    TovraCloudHome &_home;
    QSpinBox *_year;
    QComboBox *_month;
    QDateEdit *_from;
    QDateEdit *_to;
    QComboBox *_sites;
    QPushButton *_compute;
    QPushButton *_post;
    QPushButton *_exportButton;
    QPushButton *_printButton;
    QLabel *_status;
    QTableView *_lines;
    QStandardItemModel *_linesModel;
    TovraText *_daysHeading;
    QLabel *_daysPerson;
    QTableView *_days;
    QStandardItemModel *_daysModel;

    TovraProjectRecords _projects;
    TovraEntityRecords _entities;
    std::optional<TovraPayRun> _run;
    Site _runSite;
    // What failed, as an Arabic text, and the failure's own words (shown untranslated).
    std::optional<QString> _error;
    QString _errorDetail;
    // What the posting id was made for: the run as reviewed (period, site, total).
    QString _postingId;
    QString _postingFor;
    bool _computing = false;
    bool _posting = false;
    bool _lostAnswer = false;
    quint64 _generation = 0;
    quint64 _daysGeneration = 0;
};
