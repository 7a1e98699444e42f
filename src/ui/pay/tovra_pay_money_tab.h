#pragma once

#include "tovra_pay.h"
#include "tovra_records.h"

#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;
class QTableView;
class TovraCellWidgets;
class TovraCloudHome;
struct TovraWorkspace;

// A person's money: the ledger newest first, the balance the company owes them, recording an
// entry and reversing one. The person is chosen by a search over the workspace's people.
class TovraPayMoneyTab : public QWidget
{
    Q_OBJECT

public:
    TovraPayMoneyTab(TovraCloudHome &home, QWidget *parent = nullptr);

    void showWorkspace(const TovraWorkspace &workspace);

    // Shows the ledger of this person (one of the workspace's people).
    QCoro::Task<> choosePerson(QString personId);
    QCoro::Task<> load();
    const QString &personId() const { return _personId; }
    const QList<TovraLedgerLine> &ledger() const { return _ledger; }
    bool loading() const { return _loading; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _search();
    void _showLedger();
    void _syncReverseButtons();
    QCoro::Task<> _record();
    QCoro::Task<> _reverse(QString entryId);
    // Reads the person's rates over time and opens the sheet that sets one from a day on.
    QCoro::Task<> _setRate();
    // Records an entry, or the reversal of `reversed`, and shows the ledger again once it is.
    QCoro::Task<> _openEntrySheet(std::optional<TovraLedgerLine> reversed);
    QString _personName() const;

    TovraCloudHome &_home;
    QLineEdit *_searchField;
    QStandardItemModel *_matchesModel;
    QListView *_matches;
    QLabel *_person;
    QLabel *_balanceLabel;
    QLabel *_balance;
    QLabel *_status;
    QPushButton *_recordButton;
    QPushButton *_rateButton;
    QPushButton *_refresh;
    QTableView *_table;
    QStandardItemModel *_model;
    TovraCellWidgets *_reverseButtons;

    TovraPersonRecords _people;
    QString _timeZone;
    QString _personId;
    QList<TovraLedgerLine> _ledger;
    // What failed, as an Arabic text, and the failure's own words (shown untranslated).
    std::optional<QString> _error;
    QString _errorDetail;
    bool _loading = false;
    quint64 _generation = 0;
};
