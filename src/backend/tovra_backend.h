#pragma once

#include "tovra_errors.h"
#include "tovra_http.h"
#include "tovra_session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TovraSessionStorage;
class TovraRealtime;
class TovraRealtimeChannel;

enum class TovraAuthEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };

// Why the last session ended when the service, not the user, ended it.
enum class TovraSignOutReason { None, AccountDisabled, SessionEnded };

// One ordering of a select: the column, descending or not, and where nulls go.
struct TovraOrder
{
    enum Direction : bool { Ascending = false, Descending = true };

    QString column;
    bool descending = false;
    bool nullsFirst = false;
};

// A table read: columns, equality filters (ANDed, values taken literally), orderings, paging.
struct TovraSelect
{
    QString table;
    QString columns = QStringLiteral("*");
    QList<QPair<QString, QString>> equals;
    // Rows whose column is greater than the value ("gt."), for reading a list after its last key.
    std::optional<QPair<QString, QString>> after;
    // Rows whose column is less than the value ("lt."), for reading a list newest first after its
    // last key.
    std::optional<QPair<QString, QString>> before;
    QList<TovraOrder> orders;
    std::optional<qint64> limit;
    std::optional<qint64> offset;

    TovraSelect &eq(const QString &column, const QString &value);
    // Ascending unless asked otherwise, as supabase-js orders.
    TovraSelect &order(const QString &column, TovraOrder::Direction direction = TovraOrder::Ascending,
        bool nullsFirst = false);
    TovraSelect &range(qint64 offsetValue, qint64 limitValue);
    QByteArray query() const; // the percent-encoded query string
};

// The pages of a list that grows with the company, read by offset, `size` rows a page, as
// TovraBackend::selectAll reads them: a short page is the last, and so is one longer than asked
// (a service that ignored the range). A row whose text id came on an earlier page (another
// client added one before it meanwhile) is kept once.
class TovraPages
{
public:
    TovraPages(TovraSelect query, qint64 size);
    bool done() const { return _done; }
    // The read of the next page.
    TovraSelect next() const;
    // How many rows the page just read held.
    void answered(qsizetype rows);
    // Whether a row of this id is the first of it; a row without a text id always is.
    bool first(const std::optional<QString> &id);

private:
    TovraSelect _query;
    qint64 _size;
    qint64 _offset = 0;
    bool _done = false;
    QSet<QString> _seen;
};

// An answer's body as the list of rows it must be; FormatError naming `table` otherwise.
QJsonArray tovraJsonList(const QByteArray &body, const QString &table);

// An object of the storage service as its listing names it: the name within the folder listed.
struct TovraStoredObject
{
    QString name;
    qint64 size = 0;
    QString eTag; // with its quotes, as the service gives it
    QString mimeType;
    QString createdAt; // ISO 8601, as the service wrote it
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
    std::chrono::milliseconds requestTimeout{ 30'000 }; // silence that ends a request
    std::chrono::milliseconds requestDeadline{ 120'000 }; // the longest any one request may take
    // Answers beyond these are refused as they arrive. A table read may hold a whole company's
    // list (20,000 orders of ten sizes are about 25 MB); every other answer is small.
    qint64 maxTableAnswerBytes = 256LL * 1024 * 1024;
    qint64 maxAnswerBytes = 16LL * 1024 * 1024;
    QString clientInfo;
    // Rows a long list is read in per request: the hosted REST service answers at most its
    // "max rows" (1000 unless the project says otherwise) and says nothing of what it left out,
    // so a list is read a page at a time until a page comes back short.
    qint64 tablePage = 1000;
    // This computer's clock in Unix seconds; tests set one that is off.
    std::function<qint64()> clock;
};

// The one backend client of the process: authentication with a persisted, self-refreshing
// session, table reads and inserts, remote procedures, server functions, object storage and
// realtime.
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
    // Where a signed-out session waits, beside the session, until the service was told.
    QString untoldSignOutKey() const { return storageKey() + QStringLiteral("-signed-out"); }

    // Authentication. Every failure is an AuthError.
    QCoro::Task<TovraSession> signInWithPassword(QString email, QString password);
    QCoro::Task<> signOut();
    QCoro::Task<QJsonObject> updateUser(QJsonObject attributes);

    // One-time codes the service mails. verifyCode checks the code of an invitation ("invite")
    // or a password recovery ("recovery") and gives the session it opens without making it
    // current, so that a password can be chosen first (updateUserOf, rpcAs) and the session
    // adopted only then. Refusals are AuthErrors (a wrong or spent code: "otp_expired").
    QCoro::Task<TovraSession> verifyCode(QString type, QString email, QString code);
    // Asks for a recovery code by mail. The service answers alike for known and unknown
    // addresses.
    QCoro::Task<> requestPasswordRecovery(QString email);
    QCoro::Task<QJsonObject> updateUserOf(TovraSession session, QJsonObject attributes);
    // Makes a session from verifyCode current, announced as a sign-in.
    QCoro::Task<> adoptSession(TovraSession session);

    // Asks the authentication service whether the current session still stands. When it says
    // the account is banned or the session is gone, the session ends here too (SignedOut, with
    // signOutReason() telling why) and the answer is false; when it cannot be asked, true.
    QCoro::Task<bool> verifyAccount();
    TovraSignOutReason signOutReason() const { return _signOutReason; }
    // The oldest program version the company lets write, as the last workspace load read it
    // (none: every version). While this program is older, inserts and server functions are
    // refused here before they go out, and the service refuses procedures that write; both
    // fail with the program's own message naming the download page.
    void setOldestWriter(std::optional<QString> version);
    const std::optional<QString> &oldestWriter() const { return _oldestWriter; }
    bool writesRefused() const;
    static QString programVersion();
    const std::optional<TovraSession> &currentSession() const { return _session; }
    std::optional<QJsonObject> currentUser() const;
    // Renews the access token now (at most one renewal runs at a time).
    QCoro::Task<> refreshSession();

    // Coroutines take their arguments by value: a reference could outlive the caller's copy
    // across an await.
    // Tables and procedures. Refusals are DatabaseError, no answer TransportError, an answer of
    // the wrong shape FormatError.
    QCoro::Task<QJsonArray> select(TovraSelect query);
    // Every row of a read, a page of options().tablePage rows at a time, until a page that is
    // not full; the query's orderings must end in a unique column, so that no row moves between
    // pages. A row that comes again on a later page (another client added one before it
    // meanwhile) is kept once.
    QCoro::Task<QJsonArray> selectAll(TovraSelect query);
    // The same read, with the answer's bytes as the service sent them, for callers that must
    // see numbers as written (Qt's reader turns 120.0 into the integer 120).
    QCoro::Task<QByteArray> selectBody(TovraSelect query);
    QCoro::Task<> insert(QString table, QJsonObject row);
    // Inserts a JSON body exactly as given: key order and number forms (120.0) reach the
    // service unchanged, which a QJsonObject cannot promise.
    QCoro::Task<> insertJson(QString table, QByteArray body);
    QCoro::Task<QJsonValue> rpc(QString function, QJsonObject parameters = {});
    // The same call as the user of a session that is not current (see verifyCode).
    QCoro::Task<QJsonValue> rpcAs(TovraSession session, QString function, QJsonObject parameters = {});

    // Object storage (the Storage API) as the signed-in user; the bucket's policies decide.
    // Refusals are StorageError, no answer TransportError, an answer of the wrong shape
    // FormatError. A name is a path of the bucket whose every part is plain (no empty, "." or
    // ".." part): anything else is refused before a request goes out.
    // Uploads never replace: the caller decides the name before the first try, and an upload
    // tried again (its answer was lost, the connection cut) finds its own bytes already stored
    // under the name and answers as the first would have; other bytes there are a "409".
    QCoro::Task<> uploadObject(QString bucket, QString name, QByteArray bytes, QByteArray contentType);
    // At most maxBytes (default the answer limit) of the object.
    QCoro::Task<QByteArray> downloadObject(QString bucket, QString name, qint64 maxBytes = 0);
    // The objects directly in a folder ("a/b"), by name; subfolders are left out.
    QCoro::Task<QList<TovraStoredObject>> listObjects(QString bucket, QString folder);
    // The names that were removed (those the caller may remove and that were there).
    QCoro::Task<QStringList> removeObjects(QString bucket, QStringList names);

    // Server functions: the decoded body, or a FunctionError.
    QCoro::Task<QJsonValue> invoke(QString function, QJsonValue body = QJsonObject());

    // Realtime.
    TovraRealtimeChannel *channel(const QString &name);
    void removeChannel(TovraRealtimeChannel *channel);
    TovraRealtime *realtime() const { return _realtime.get(); }

    QNetworkAccessManager &network() { return _network; }

Q_SIGNALS:
    void authStateChanged(TovraAuthEvent event, const std::optional<TovraSession> &session);
    // writesRefused() may have changed.
    void writesRefusedChanged();
    void refreshFinished();
    void accountVerified();

private:
    QNetworkRequest _request(const QUrl &url, bool json) const;
    QUrl _url(const QString &path, const QByteArray &query = {}) const;
    QCoro::Task<TovraHttpResponse> _authRequest(
        QByteArray verb, QString path, QByteArray query, QJsonObject body, QString bearer);
    QCoro::Task<TovraHttpResponse> _restRequest(
        QByteArray verb, QUrl url, QByteArray body, bool write, std::optional<QString> bearer = std::nullopt);
    QCoro::Task<QJsonValue> _rpc(QString function, QJsonObject parameters, std::optional<QString> bearer);
    QCoro::Task<QJsonObject> _updateUser(QString accessToken, QJsonObject attributes);
    // One Storage API request with the session's token; a token the service found expired is
    // renewed and the request sent once more. Throws StorageError on a refusal.
    QCoro::Task<TovraHttpResponse> _storageRequest(
        QByteArray verb, QString path, QByteArray body, QByteArray contentType, qint64 maxAnswerBytes);
    QCoro::Task<> _uploadOnce(QString bucket, QString name, QByteArray bytes, QByteArray contentType);
    TovraSendLimits _limits(qint64 maxAnswerBytes) const;
    QCoro::Task<> _freshToken();
    QCoro::Task<> _recover();
    QCoro::Task<> _tick();
    QCoro::Task<> _runRefresh();
    QCoro::Task<> _setSession(TovraSession session, TovraAuthEvent event);
    QCoro::Task<> _dropSession(TovraSignOutReason reason = TovraSignOutReason::None);
    // Ends on the service a session that was signed out while the service could not be told.
    QCoro::Task<> _endUntoldSignOut();
    qint64 _now() const;

    TovraBackendOptions _options;
    std::unique_ptr<TovraSessionStorage> _storage;
    QNetworkAccessManager _network;
    std::optional<TovraSession> _session;
    bool _refreshing = false;
    std::optional<AuthError> _refreshError;
    TovraSignOutReason _signOutReason = TovraSignOutReason::None;
    std::optional<QString> _oldestWriter;
    // The service refused a write as coming from an outdated program (before a load told why).
    bool _refusedByService = false;
    void _refuseOutdatedWrite() const;
    // The failure of an answer that is no success: the program's own message when the service
    // refused an outdated program.
    [[noreturn]] void _throwRefusal(const TovraHttpResponse &response);
    bool _verifyingAccount = false;
    bool _signOutUntold = false; // a sign-out waits to be told to the service
    bool _tellingSignOut = false;
    QTimer _ticker;
    std::unique_ptr<TovraRealtime> _realtime;
};

// Turns a failed REST answer into the DatabaseError the service meant: its JSON error body,
// or, when the body is not such an object, the status as code and the raw body as message.
DatabaseError tovraDatabaseError(const TovraHttpResponse &response);
// Whether a REST answer says the access token had expired.
bool tovraJwtExpiredAnswer(const TovraHttpResponse &response);
