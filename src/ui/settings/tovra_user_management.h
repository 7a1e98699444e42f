#pragma once

#include "tovra_user_management_rules.h"

#include <QJsonObject>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class TovraBackend;
class TovraText;

// The owner's list of the company's login accounts, a page at a time, through the server
// function "tovra-manage-user": disable or re-enable an account after confirmation, and set its
// role and work scope in the access editor. It reads no account table itself.
class TovraUserManagement : public QWidget
{
    Q_OBJECT

public:
    explicit TovraUserManagement(TovraBackend &backend, QWidget *parent = nullptr);

    // Reads the page shown, or while a search is typed every account, a page of 200 at a time.
    QCoro::Task<> _load();
    QCoro::Task<> _change(TovraAccountRecord user);
    QCoro::Task<> _editAccess(TovraAccountRecord user);
    // Sends an account that has not accepted its invitation a new code.
    QCoro::Task<> _resend(TovraAccountRecord user);

    int page() const { return _page; }
    bool loading() const { return _loading; }
    std::optional<QString> busyUserId() const { return _busyUserId; }
    const QList<TovraAccountRecord> &users() const { return _users; }
    // The accounts the rows show: the page, or those of every account the search finds.
    QList<TovraAccountRecord> shownUsers() const;
    // The accounts shown as rows of a spreadsheet, in the language shown: name, address, roles,
    // status; and written to `path` as CSV.
    QList<QStringList> csvRows() const;
    bool saveCsv(const QString &path);
    // The persons that already have a login, as the last list said.
    const QStringList &linkedPersonIds() const { return _linkedPersonIds; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _redraw();
    void _searchChanged();
    bool _searching() const;
    QWidget *_row(const TovraAccountRecord &user);
    void _setLoading(bool loading);

    TovraBackend &_backend;
    QList<TovraAccountRecord> _users;
    bool _loading = true;
    bool _loadedOnce = false;
    std::optional<QString> _error;
    std::optional<QString> _busyUserId;
    int _page = 1;
    bool _hasMore = false;
    QList<TovraScopeRecord> _projects;
    QList<TovraScopeRecord> _factories;
    QStringList _linkedPersonIds;
    std::optional<qint64> _total;
    QList<TovraAccountRecord> _everyone; // read for a search; empty until then
    bool _everyoneRead = false;
    quint64 _loadGeneration = 0;

    QToolButton *_refresh;
    QLineEdit *_search;
    QLabel *_count;
    QProgressBar *_progress;
    TovraText *_errorText;
    QVBoxLayout *_rows;
    QPushButton *_previous;
    QPushButton *_next;
    QLabel *_pageNumber;
};
