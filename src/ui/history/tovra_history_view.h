#pragma once

#include "history/tovra_history_model.h"
#include "widgets/tovra_sheet.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QPushButton;
class QTableView;
class TovraCloudHome;
class QLabel;

// A history read from the server a page at a time, newest first: the first page when asked for
// (never with the workspace), each next one by "المزيد" after the last change shown. Values
// read as the records show them, ids by the names the workspace knows (and, for the owner,
// the login accounts by the people they are linked to), the lines exported as CSV. Its parts
// are named after `name` ("history" gives "history-table", "history-more", "history-export",
// "history-status").
class TovraHistoryView : public QWidget
{
    Q_OBJECT

public:
    // The history of the row `rowKey` of `tables` (one table), or of every row of them when
    // `rowKey` is empty.
    TovraHistoryView(TovraCloudHome &home, const QString &name, TovraHistoryKind kind, QStringList tables,
        QString rowKey = {}, QWidget *parent = nullptr);

    // Changes a page reads; the next page starts after the last one shown.
    static constexpr int pageSize = 50;

    // Reads the first page again; the lines shown so far go.
    QCoro::Task<> load();
    // Reads the page after the last change shown.
    QCoro::Task<> more();

    TovraHistoryModel *model() const { return _model; }
    QTableView *table() const { return _table; }
    const QList<TovraHistoryEntry> &entries() const { return _entries; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    // Writes the lines shown to `path` as CSV, as the export does once a name is chosen.
    bool saveCsv(const QString &path);

    // Loads the first page when the view is first shown, for the views that live on a page.
    void setLoadWhenShown(bool load) { _loadWhenShown = load; }

Q_SIGNALS:
    // A page was read and shown (or its read failed).
    void pageShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _read(bool first);
    QCoro::Task<> _readNames();
    void _showLines();
    void _showState();

    TovraCloudHome &_home;
    QString _name;
    TovraHistoryKind _kind;
    QStringList _tables;
    QString _rowKey;
    TovraHistoryModel *_model;
    QTableView *_table;
    QLabel *_status;
    QPushButton *_more;
    QPushButton *_export;
    QList<TovraHistoryEntry> _entries;
    QHash<QString, QString> _accounts; // login account → the name of the person it is linked to
    bool _accountsRead = false;
    std::optional<QString> _error;
    bool _loading = false;
    bool _hasMore = false;
    bool _loadWhenShown = false;
    bool _shownOnce = false;
    quint64 _generation = 0;
};

// "سجل التغييرات" of one record, over the window of `owner`, titled with the record's name as
// its card shows it: any page's card can open it (`table` and `rowKey` as tovra_history keeps
// them: the table's name and the row's id). Its first page is read when it opens.
class TovraHistorySheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraHistorySheet(TovraCloudHome &home, QWidget *owner, const QString &table, const QString &rowKey,
        const QString &recordName);

    TovraHistoryView *view() const { return _view; }

private:
    TovraHistoryView *_view;
};
