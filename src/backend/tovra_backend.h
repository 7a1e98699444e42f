#pragma once

#include "tovra_errors.h"
#include "tovra_http.h"
#include "tovra_session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class TovraSessionStorage;
class TovraRealtime;
class TovraRealtimeChannel;

enum class TovraAuthEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };

// One ordering of a select: the column, descending or not, and where nulls go.
struct TovraOrder
{
    QString column;
    bool descending = true;
    bool nullsFirst = false;
};

// A table read: columns, equality filters (ANDed, values taken literally), orderings, paging.
struct TovraSelect
{
    QString table;
    QString columns = QStringLiteral("*");
    QList<QPair<QString, QString>> equals;
    QList<TovraOrder> orders;
    std::optional<qint64> limit;
    std::optional<qint64> offset;

    TovraSelect &eq(const QString &column, const QString &value);
    TovraSelect &order(const QString &column, bool descending = true, bool nullsFirst = false);
    TovraSelect &range(qint64 offsetValue, qint64 limitValue);
    QByteArray query() const; // the percent-encoded query string
};

struct TovraBackendOptions
{
    QUrl url;
    QString clientKey;
    // Automatic refresh: a tick every refreshTick; the token is renewed once refreshTicks or
    // fewer ticks remain, and before any request inside refreshMargin of its expiry.
    std::chrono::milliseconds refreshTick{ 10'000 };
    int refreshTicks = 3;
    std::chrono::seconds refreshMargin{ 30 };
    std::chrono::milliseconds requestTimeout{ 30'000 };
    QString clientInfo;
};

// The one backend client of the process: authentication with a persisted, self-refreshing
// session, table reads and inserts, remote procedures, server functions and realtime.
class TovraBackend : public QObject
{
    Q_OBJECT

public:
    TovraBackend(
        TovraBackendOptions options, std::unique_ptr<TovraSessionStorage> storage, QObject *parent = nullptr);
    ~TovraBackend() override;

    // The instance the program shares; set once by start-up.
    static TovraBackend *instance();
    static void setInstance(TovraBackend *backend);

    // Reads the stored session and makes it current without asking the server, announces
    // InitialSession, and starts its recovery in the background (refresh when expired;
    // sign-out when it cannot be renewed). An unreadable stored session is removed.
    QCoro::Task<> initialize();

    const TovraBackendOptions &options() const { return _options; }
    QString storageKey() const; // "sb-<first host label>-auth-token"

    // Authentication. Every failure is an AuthError.
    QCoro::Task<TovraSession> signInWithPassword(const QString &email, const QString &password);
    QCoro::Task<> signOut();
    QCoro::Task<QJsonObject> updateUser(const QJsonObject &attributes);
    const std::optional<TovraSession> &currentSession() const { return _session; }
    std::optional<QJsonObject> currentUser() const;
    // Renews the access token now (at most one renewal runs at a time).
    QCoro::Task<> refreshSession();

    // Tables and procedures. Refusals are DatabaseError, no answer TransportError, an answer of
    // the wrong shape FormatError.
    QCoro::Task<QJsonArray> select(TovraSelect query);
    // The same read, with the answer's bytes as the service sent them, for callers that must
    // see numbers as written (Qt's reader turns 120.0 into the integer 120).
    QCoro::Task<QByteArray> selectBody(TovraSelect query);
    QCoro::Task<> insert(const QString &table, const QJsonObject &row);
    // Inserts a JSON body exactly as given: key order and number forms (120.0) reach the
    // service unchanged, which a QJsonObject cannot promise.
    QCoro::Task<> insertJson(QString table, QByteArray body);
    QCoro::Task<QJsonValue> rpc(const QString &function, const QJsonObject &parameters = {});

    // Server functions: the decoded body, or a FunctionError.
    QCoro::Task<QJsonValue> invoke(const QString &function, const QJsonValue &body = QJsonObject());

    // Realtime.
    TovraRealtimeChannel *channel(const QString &name);
    void removeChannel(TovraRealtimeChannel *channel);
    TovraRealtime *realtime() const { return _realtime.get(); }

    QNetworkAccessManager &network() { return _network; }

Q_SIGNALS:
    void authStateChanged(TovraAuthEvent event, const std::optional<TovraSession> &session);
    void refreshFinished();

private:
    QNetworkRequest _request(const QUrl &url, bool json) const;
    QUrl _url(const QString &path, const QByteArray &query = {}) const;
    QCoro::Task<TovraHttpResponse> _authRequest(
        QByteArray verb, QString path, QByteArray query, QJsonObject body, QString bearer);
    QCoro::Task<TovraHttpResponse> _restRequest(QByteArray verb, QUrl url, QByteArray body, bool write);
    QCoro::Task<> _freshToken();
    QCoro::Task<> _recover();
    QCoro::Task<> _tick();
    QCoro::Task<> _runRefresh();
    QCoro::Task<> _setSession(TovraSession session, TovraAuthEvent event);
    QCoro::Task<> _dropSession();
    qint64 _now() const;

    TovraBackendOptions _options;
    std::unique_ptr<TovraSessionStorage> _storage;
    QNetworkAccessManager _network;
    std::optional<TovraSession> _session;
    bool _refreshing = false;
    std::optional<AuthError> _refreshError;
    QTimer _ticker;
    std::unique_ptr<TovraRealtime> _realtime;
};

// Turns a failed REST answer into the DatabaseError the service meant: its JSON error body,
// or, when the body is not such an object, the status as code and the raw body as message.
DatabaseError tovraDatabaseError(const TovraHttpResponse &response);
