#include "tovra_backend.h"

#include "tovra_auth_errors.h"
#include "tovra_build_settings.h"
#include "tovra_program_version.h"
#include "tovra_realtime.h"
#include "tovra_session_storage.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSysInfo>

using namespace Qt::StringLiterals;

// Not owned; the destructor clears it when it points to the instance being destroyed.
static TovraBackend *sharedInstance = nullptr;

TovraSelect &TovraSelect::eq(const QString &column, const QString &value)
{
    equals.append({ column, value });
    return *this;
}

TovraSelect &TovraSelect::order(const QString &column, TovraOrder::Direction direction, bool nullsFirst)
{
    orders.append({ column, direction == TovraOrder::Descending, nullsFirst });
    return *this;
}

// Sets both values at once, replacing an earlier range; selectAll() relies on this for each page.
TovraSelect &TovraSelect::range(qint64 offsetValue, qint64 limitValue)
{
    offset = offsetValue;
    limit = limitValue;
    return *this;
}

QByteArray TovraSelect::query() const
{
    // Column lists and orderings are names chosen by the program; only filter values come from
    // data, and they travel strictly percent-encoded after a literal "eq.".
    // Commas separate the columns and stay literal, as every PostgREST client sends them.
    QList<QByteArray> parts{ "select=" + QUrl::toPercentEncoding(columns, ",*") };
    for (const auto &[column, value] : equals)
        parts.append(tovraQueryValue(column) + "=eq." + tovraQueryValue(value));
    if (after)
        parts.append(tovraQueryValue(after->first) + "=gt." + tovraQueryValue(after->second));
    if (before)
        parts.append(tovraQueryValue(before->first) + "=lt." + tovraQueryValue(before->second));
    if (!orders.isEmpty()) {
        QList<QByteArray> keys;
        for (const TovraOrder &o : orders) {
            keys.append(tovraQueryValue(o.column) + (o.descending ? ".desc" : ".asc")
                + (o.nullsFirst ? ".nullsfirst" : ".nullslast"));
        }
        parts.append("order=" + keys.join(','));
    }
    if (offset)
        parts.append("offset=" + QByteArray::number(*offset));
    if (limit)
        parts.append("limit=" + QByteArray::number(*limit));
    return parts.join('&');
}

bool tovraJwtExpiredAnswer(const TovraHttpResponse &response)
{
    // PostgREST 13 answers PGRST303; 12 and older PGRST301 with the same words.
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    const QString code = body.value(u"code"_s).toString();
    // PGRST301 also covers other token faults, so it counts only when the message speaks of
    // expiry. A body that is not JSON yields an empty code and the answer false.
    return code == u"PGRST303"_s
        || (code == u"PGRST301"_s
            && body.value(u"message"_s).toString().contains(u"expired"_s, Qt::CaseInsensitive));
}

// Builds the error for a failed table or procedure request. Callers check the status first, since
// nothing here does.
DatabaseError tovraDatabaseError(const TovraHttpResponse &response)
{
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonObject body = document.object();
    if (document.isObject() && body.value(u"code"_s).isString()) {
        return DatabaseError(body.value(u"code"_s).toString(), body.value(u"message"_s).toString(),
            body.value(u"details"_s), body.value(u"hint"_s), response.status);
    }
    // Not the service's error object: a proxy's page, a cut-off or garbled body.
    const QString message = document.isObject() && body.value(u"message"_s).isString()
        ? tovraAnswerText(body.value(u"message"_s).toString(), response.status)
        : tovraAnswerText(QString::fromUtf8(response.body), response.status);
    // Without a code from the service, the HTTP status takes its place: a proxy's 502 page gives
    // the code 502.
    return DatabaseError(QString::number(response.status), message, {}, {}, response.status);
}

// Any JSON value, a bare scalar included (a JSON document holds only an object or an array at
// top level, so the text is read as the one element of a list); none when it is not JSON.
static std::optional<QJsonValue> jsonValue(const QByteArray &text)
{
    QJsonParseError parseError;
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + text + "]", &parseError);
    // Blank text becomes an empty list and 1,2 a list of two, so the size check refuses both.
    if (parseError.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return std::nullopt;
    return wrapped.array().at(0);
}

// The text of a server function's error details, for the user.
static QString functionErrorText(int status, const QJsonValue &details)
{
    // A value that is no object converts to an empty one, so the loop finds nothing and the later
    // cases decide.
    const QJsonObject object = details.toObject();
    for (const auto &key : { u"error"_s, u"message"_s, u"msg"_s }) {
        if (object.value(key).isString())
            return object.value(key).toString();
    }
    if (details.isString())
        return tovraAnswerText(details.toString(), status);
    if (details.isObject() || details.isArray()) {
        return tovraAnswerText(QString::fromUtf8(details.isObject()
                                       ? QJsonDocument(object).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(details.toArray()).toJson(QJsonDocument::Compact)),
            status);
    }
    // Reached for null, numbers and booleans, which hold no text worth showing.
    return u"HTTP %1"_s.arg(status);
}

// Sets the timer up but does not start it; that waits until initialize() has read the storage.
TovraBackend::TovraBackend(
    TovraBackendOptions options, std::unique_ptr<TovraSessionStorage> storage, QObject *parent)
    : QObject(parent), _options(std::move(options)), _storage(std::move(storage))
{
    if (_options.clientInfo.isEmpty()) {
        _options.clientInfo = u"tovra-desktop/"_s + QString::fromUtf16(TovraBuildSettings::version)
            + u"; platform="_s + QSysInfo::productType();
    }
    _ticker.setInterval(_options.refreshTick);
    connect(&_ticker, &QTimer::timeout, this, [this] { _tick(); });
}

// The check keeps the destruction of one backend from clearing a different one that was registered
// since.
TovraBackend::~TovraBackend()
{
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

TovraBackend *TovraBackend::instance()
{
    return sharedInstance;
}

void TovraBackend::setInstance(TovraBackend *backend)
{
    sharedInstance = backend;
}

// Uses the first label of the host, so a host beginning with abc. gives sb-abc-auth-token and
// sessions of different projects stay apart.
QString TovraBackend::storageKey() const
{
    return u"sb-"_s + _options.url.host().section(u'.', 0, 0) + u"-auth-token"_s;
}

// Seconds since the epoch, from the clock in the options when one is set. Expiry checks go through
// here, so a substituted clock governs them all.
qint64 TovraBackend::_now() const
{
    return _options.clock ? _options.clock() : QDateTime::currentSecsSinceEpoch();
}

std::optional<QJsonObject> TovraBackend::currentUser() const
{
    if (!_session)
        return std::nullopt;
    return _session->user;
}

// Appends to the path of the configured address instead of replacing it, so a backend below a
// subpath works.
QUrl TovraBackend::_url(const QString &path, const QByteArray &query) const
{
    QUrl url = _options.url;
    url.setPath(_options.url.path() + path);
    // The query arrives percent-encoded. Strict mode takes it as it is, where the tolerant mode
    // would try to repair it.
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// Sets what all requests have in common. The Authorization header is left to the callers, since
// they differ on whose token goes out.
QNetworkRequest TovraBackend::_request(const QUrl &url, bool json) const
{
    QNetworkRequest request(url);
    request.setRawHeader("apikey", _options.clientKey.toUtf8());
    request.setRawHeader("X-Client-Info", _options.clientInfo.toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (json)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(_options.requestTimeout.count()));
    return request;
}

// Loads the stored session and announces it, or the lack of one, before any renewal is tried.
// Listeners therefore learn the initial state without waiting for the network.
QCoro::Task<> TovraBackend::initialize()
{
    const QString key = storageKey();
    const std::optional<QString> stored = co_await _storage->read(key);
    if (stored) {
        _session = TovraSession::fromStored(*stored);
        if (!_session)
            co_await _storage->remove(key); // unreadable: as good as none
    }
    // A realtime connection made before this point has no user token yet, so it gets one before
    // listeners hear of the session.
    if (_realtime)
        _realtime->setAccessToken(_session ? std::optional(_session->accessToken) : std::nullopt);
    Q_EMIT authStateChanged(TovraAuthEvent::InitialSession, _session);
    _ticker.start();
    if (_session)
        _recover(); // in the background, not waited for
    // The flag must be set before the call, which returns at once without it. If the service
    // cannot be reached, the flag stays and _tick() tries again.
    _signOutUntold = true; // until a look at the storage says otherwise
    _endUntoldSignOut();
}

// Finishes a sign-out the service never heard of, using the refresh token that signOut() put
// aside. The flag is cleared only when nothing is left to tell; on a missing answer, a 5xx or a
// 429 it stays set for a later tick.
QCoro::Task<> TovraBackend::_endUntoldSignOut()
{
    QPointer<TovraBackend> self(this);
    if (!_signOutUntold || _tellingSignOut)
        co_return;
    // Ticks can come while a request is still out, and a second run would spend the same refresh
    // token twice.
    _tellingSignOut = true;
    // Runs on every way out, exceptions included. The object may be gone by then, so the flag is
    // touched only if it still exists.
    const auto done = qScopeGuard([self, this] {
        if (self)
            _tellingSignOut = false;
    });
    const QString key = untoldSignOutKey();
    const std::optional<QString> stored = co_await _storage->read(key);
    if (!self)
        co_return;
    // Missing and unreadable storage both give an empty token here; they part below, where only
    // the unreadable entry needs removing.
    const QString refreshToken = stored
        ? QJsonDocument::fromJson(stored->toUtf8()).object().value(u"refresh_token"_s).toString()
        : QString();
    if (refreshToken.isEmpty()) {
        if (stored)
            co_await _storage->remove(key); // unreadable: nothing to tell
        if (self)
            _signOutUntold = false;
        co_return;
    }
    // The session is renewed once, for an access token to sign it out with.
    QJsonObject body;
    body.insert(u"refresh_token"_s, refreshToken);
    const TovraHttpResponse renewed = co_await _authRequest(
        QByteArray("POST"), u"/auth/v1/token"_s, QByteArray("grant_type=refresh_token"), body, {});
    if (!self || !renewed.answered || renewed.status >= 500 || renewed.status == 429)
        co_return; // no word from the service: later
    if (renewed.status < 200 || renewed.status >= 300) {
        // The service no longer knows the session: it has ended.
        co_await _storage->remove(key);
        if (self)
            _signOutUntold = false;
        co_return;
    }
    const QJsonObject tokens = QJsonDocument::fromJson(renewed.body).object();
    // The renewal spent the stored token; its successor waits in its place until the end is told.
    QJsonObject untold;
    untold.insert(u"refresh_token"_s, tokens.value(u"refresh_token"_s));
    // Written before the logout is sent, so a break between the two leaves a token that can still
    // be renewed next time.
    co_await _storage->write(key, QString::fromUtf8(QJsonDocument(untold).toJson(QJsonDocument::Compact)));
    if (!self)
        co_return;
    // The local scope ends this one session and leaves the user's other devices signed in.
    const TovraHttpResponse ended = co_await _authRequest(QByteArray("POST"), u"/auth/v1/logout"_s,
        QByteArray("scope=local"), QJsonObject(), tokens.value(u"access_token"_s).toString());
    if (!self || !ended.answered || ended.status >= 500 || ended.status == 429)
        co_return;
    // Any other answer, a refusal included, counts as heard.
    co_await _storage->remove(key);
    if (self)
        _signOutUntold = false;
}

// Renews the token just loaded, if it needs it. initialize() does not wait for this, so an
// AuthError has nobody to go to and stops here.
QCoro::Task<> TovraBackend::_recover()
{
    try {
        co_await _freshToken();
    } catch (const AuthError &) {
        // A refusal already signed out; a missing answer keeps the session for the next tick.
    }
}

// Runs at each timer interval and renews the session well before it expires, so ordinary requests
// rarely have to wait for a renewal.
QCoro::Task<> TovraBackend::_tick()
{
    QPointer<TovraBackend> self(this);
    // The interval is in milliseconds and the session counts seconds. With an interval of 30000 ms
    // and 3 ticks, renewal starts once 90 seconds or fewer are left.
    const qint64 threshold = _options.refreshTicks * qint64(_options.refreshTick.count()) / 1000;
    if (_signOutUntold)
        _endUntoldSignOut();
    if (!_session || _refreshing || _session->secondsLeft(_now()) > threshold)
        co_return;
    // A failure without an answer is tried again with growing pauses, while still inside this tick.
    qint64 spentMs = 0;
    for (int attempt = 0;; ++attempt) {
        try {
            co_await refreshSession();
            co_return;
        } catch (const AuthError &error) {
            // A refusal is final and has been dealt with in _runRefresh(); only a retryable
            // failure goes on to the pause.
            if (!self || !error.retryable())
                co_return;
        }
        // The pause doubles from 200 ms. With an interval of 1000 ms it waits 200 and 400, then
        // stops, since 600 + 800 would pass the interval; that makes three attempts. The time the
        // requests take is not counted.
        const qint64 pause = 200LL << attempt;
        if (spentMs + pause >= _options.refreshTick.count())
            co_return;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(int(pause));
        co_await timer;
        // The user may have signed out during the pause, which leaves nothing to renew.
        if (!self || !_session)
            co_return;
        spentMs += pause;
    }
}

// Runs at most one renewal at a time. This matters because a refresh token is spent by its use, so
// two parallel renewals would compete for the same one.
QCoro::Task<> TovraBackend::refreshSession()
{
    QPointer<TovraBackend> self(this);
    // Callers arriving while a renewal runs share its outcome instead of starting another.
    if (_refreshing) {
        // The stored error outlives the signal, so each waiter can throw its own copy of it.
        co_await qCoro(this, &TovraBackend::refreshFinished);
        if (self && _refreshError)
            throw AuthError(*_refreshError);
        co_return;
    }
    _refreshing = true;
    _refreshError.reset();
    try {
        co_await _runRefresh();
    } catch (const AuthError &error) {
        // The error is kept instead of thrown at once: the flag must first be cleared and the
        // waiters released, or they would wait forever.
        if (self)
            _refreshError = error;
    }
    if (!self)
        co_return;
    _refreshing = false;
    // Copied before the signal, because a resumed waiter may start another renewal, which resets
    // the member, or destroy the object.
    const std::optional<AuthError> failure = _refreshError;
    Q_EMIT refreshFinished();
    if (failure)
        throw AuthError(*failure);
}

// Trades the refresh token for a new session. A final refusal drops the session, while a retryable
// failure leaves it as it was.
QCoro::Task<> TovraBackend::_runRefresh()
{
    QPointer<TovraBackend> self(this);
    if (!_session)
        throw AuthError(u"Auth session missing!"_s, {}, 400);
    // Kept as the mark of the session the request was made for; comparing it after the wait shows
    // whether that session is still current.
    const QString refreshToken = _session->refreshToken;
    // Braced lists stay out of co_await expressions: gcc 12 miscompiles them there.
    QJsonObject body;
    body.insert(u"refresh_token"_s, refreshToken);
    const TovraHttpResponse response = co_await _authRequest(
        QByteArray("POST"), u"/auth/v1/token"_s, QByteArray("grant_type=refresh_token"), body, {});
    // Signed out or signed in anew meanwhile: this answer belongs to a session that is gone.
    if (!self || !_session || _session->refreshToken != refreshToken)
        throw AuthError(u"Auth session missing!"_s, {}, 400);

    if (response.answered && response.status >= 200 && response.status < 300) {
        const auto session
            = TovraSession::fromServer(QJsonDocument::fromJson(response.body).object(), _now());
        // Marked retryable, so an odd success answer does not sign the user out.
        if (!session)
            throw AuthError(u"Unexpected answer to a token refresh"_s, {}, response.status, true);
        co_await _setSession(*session, TovraAuthEvent::TokenRefreshed);
        co_return;
    }
    const AuthError error = tovraAuthError(response);
    // Covers no answer, a 5xx and a body that is not JSON; none of them says anything about the
    // session.
    if (error.retryable())
        throw error;
    // The service's rate limit: the session stands, the renewal is tried again later.
    if (response.status == 429)
        throw AuthError(error.message(), error.code(), response.status, true);
    // Another client of this device spent the token a moment ago; the current token still works.
    if (error.code() == u"refresh_token_already_used"_s && _session->secondsLeft(_now()) > 0)
        co_return;
    // The session ends before the error is thrown, so callers that catch it already find the user
    // signed out and the reason set.
    co_await _dropSession(error.code() == u"user_banned"_s ? TovraSignOutReason::AccountDisabled
                                                           : TovraSignOutReason::SessionEnded);
    throw error;
}

// Changes the memory first, then realtime, then the storage, and tells listeners last. Requests
// started during the write already use the new token, and listeners find the session stored.
QCoro::Task<> TovraBackend::_setSession(TovraSession session, TovraAuthEvent event)
{
    QPointer<TovraBackend> self(this);
    _session = session;
    if (_realtime)
        _realtime->setAccessToken(session.accessToken);
    co_await _storage->write(storageKey(), session.toStored());
    if (self)
        Q_EMIT authStateChanged(event, _session);
}

// Forgets the session on this device only; telling the service is up to signOut(). The reason is
// set before the signal, so listeners can read it.
QCoro::Task<> TovraBackend::_dropSession(TovraSignOutReason reason)
{
    QPointer<TovraBackend> self(this);
    _signOutReason = reason;
    _session.reset();
    if (_realtime)
        _realtime->setAccessToken(std::nullopt);
    Q_EMIT authStateChanged(TovraAuthEvent::SignedOut, std::nullopt);
    // A listener may have destroyed the object during the signal, so even the storage is reached
    // only after the check.
    if (self)
        co_await _storage->remove(storageKey());
}

// Sends one request to the authentication service and returns the answer unjudged, whatever its
// status. With no bearer given, the client key takes its place. The body is ignored for GET.
QCoro::Task<TovraHttpResponse> TovraBackend::_authRequest(
    QByteArray verb, QString path, QByteArray query, QJsonObject body, QString bearer)
{
    QNetworkRequest request = _request(_url(path, query), verb != "GET");
    // With this version the service puts its error code into the code field, which is where
    // tovraAuthError() looks first.
    request.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    request.setRawHeader(
        "Authorization", "Bearer " + (bearer.isEmpty() ? _options.clientKey : bearer).toUtf8());
    const QByteArray payload
        = verb == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await tovraSend(_network, verb, request, payload, _limits(_options.maxAnswerBytes));
}

TovraSendLimits TovraBackend::_limits(qint64 maxAnswerBytes) const
{
    return TovraSendLimits{ maxAnswerBytes, _options.requestDeadline };
}

// A failure throws and leaves any current session alone. On success the new one replaces it, is
// stored and is announced before the caller gets it.
QCoro::Task<TovraSession> TovraBackend::signInWithPassword(QString email, QString password)
{
    QPointer<TovraBackend> self(this);
    const QJsonObject body{ { u"email"_s, email }, { u"password"_s, password },
        { u"gotrue_meta_security"_s, QJsonObject{ { u"captcha_token"_s, QJsonValue::Null } } } };
    const TovraHttpResponse response = co_await _authRequest(
        QByteArray("POST"), u"/auth/v1/token"_s, QByteArray("grant_type=password"), body, {});
    if (!response.answered || response.status < 200 || response.status >= 300)
        throw tovraAuthError(response);
    const auto session = TovraSession::fromServer(QJsonDocument::fromJson(response.body).object(), _now());
    // A success without a session did not come from the authentication service as it speaks.
    if (!session)
        throw AuthError(u"Unexpected answer from the authentication service"_s, {}, response.status, true);
    // If the backend is gone, nothing is stored, but the caller still receives the session it
    // signed in for.
    if (self) {
        _signOutReason = TovraSignOutReason::None;
        co_await _setSession(*session, TovraAuthEvent::SignedIn);
    }
    co_return *session;
}

// Returns the session without making it current. The caller can first act with it through
// updateUserOf() or rpcAs(), and make it current with adoptSession().
QCoro::Task<TovraSession> TovraBackend::verifyCode(QString type, QString email, QString code)
{
    QJsonObject body;
    body.insert(u"type"_s, type);
    body.insert(u"email"_s, email);
    body.insert(u"token"_s, code);
    const TovraHttpResponse response
        = co_await _authRequest(QByteArray("POST"), u"/auth/v1/verify"_s, QByteArray(), body, {});
    if (!response.answered || response.status < 200 || response.status >= 300)
        throw tovraAuthError(response);
    const auto session = TovraSession::fromServer(QJsonDocument::fromJson(response.body).object(), _now());
    if (!session)
        throw AuthError(u"Unexpected answer from the authentication service"_s, {}, response.status, true);
    co_return *session;
}

// Asks the service to start a recovery for this address. The current session is neither needed nor
// changed.
QCoro::Task<> TovraBackend::requestPasswordRecovery(QString email)
{
    QJsonObject body;
    body.insert(u"email"_s, email);
    body.insert(u"gotrue_meta_security"_s, QJsonObject{ { u"captcha_token"_s, QJsonValue::Null } });
    const TovraHttpResponse response
        = co_await _authRequest(QByteArray("POST"), u"/auth/v1/recover"_s, QByteArray(), body, {});
    if (!response.answered || response.status < 200 || response.status >= 300)
        throw tovraAuthError(response);
}

// Makes a session obtained elsewhere, such as from verifyCode(), the current one, with the same
// effects as a password sign-in.
QCoro::Task<> TovraBackend::adoptSession(TovraSession session)
{
    _signOutReason = TovraSignOutReason::None;
    co_await _setSession(std::move(session), TovraAuthEvent::SignedIn);
}

// Asks the service whether the account still stands and ends the session if it does not. Returns
// true when a session remains. Doubt counts in the user's favour: no answer or an unexpected one
// changes nothing.
QCoro::Task<bool> TovraBackend::verifyAccount()
{
    QPointer<TovraBackend> self(this);
    // One question at a time: the requests that fail together all wait for its answer.
    if (_verifyingAccount) {
        co_await qCoro(this, &TovraBackend::accountVerified);
        co_return bool(self) && _session.has_value();
    }
    if (!_session)
        co_return false;
    _verifyingAccount = true;
    bool stands = true;
    try {
        // Renewed first where needed, so that an outdated token is less likely to be what the
        // service objects to.
        co_await _freshToken();
        if (self && _session) {
            const QString accessToken = _session->accessToken;
            const TovraHttpResponse response = co_await _authRequest(
                QByteArray("GET"), u"/auth/v1/user"_s, QByteArray(), QJsonObject(), accessToken);
            // An answer for a token replaced meanwhile is ignored, since it must not end a newer
            // session.
            if (self && _session && _session->accessToken == accessToken && response.answered
                && response.status == 403) {
                const QString code = tovraAuthError(response).code();
                // Only these three codes end the session; a 403 for another cause leaves it in
                // place.
                if (code == u"user_banned"_s) {
                    stands = false;
                    co_await _dropSession(TovraSignOutReason::AccountDisabled);
                } else if (code == u"session_not_found"_s || code == u"user_not_found"_s) {
                    stands = false;
                    co_await _dropSession(TovraSignOutReason::SessionEnded);
                }
            }
        }
    } catch (const AuthError &) {
        // A refused renewal has already ended the session and said why.
    }
    if (!self)
        co_return false;
    // Cleared before the signal, so a waiter that resumes and asks again starts a new question
    // instead of waiting for a signal already sent.
    _verifyingAccount = false;
    Q_EMIT accountVerified();
    co_return stands &&_session.has_value();
}

// Signs out here even without a network. If the service cannot be told now, the refresh token is
// put aside and _endUntoldSignOut() finishes the job later.
QCoro::Task<> TovraBackend::signOut()
{
    QPointer<TovraBackend> self(this);
    if (!_session)
        co_return;
    // Both tokens are copied because dropping the session destroys them, and the logout still
    // needs them.
    const QString accessToken = _session->accessToken;
    const QString refreshToken = _session->refreshToken;
    // The device forgets the session first; the service is told afterwards, and its refusals
    // (the session may already be gone there) change nothing.
    co_await _dropSession();
    if (!self)
        co_return;
    const TovraHttpResponse response = co_await _authRequest(
        QByteArray("POST"), u"/auth/v1/logout"_s, QByteArray("scope=local"), QJsonObject(), accessToken);
    if (!self || (response.answered && response.status < 500 && response.status != 429))
        co_return;
    // The service did not hear it: the session would stand there until its refresh token
    // expired. It is kept aside and ended once the service answers again.
    QJsonObject untold;
    untold.insert(u"refresh_token"_s, refreshToken);
    co_await _storage->write(
        untoldSignOutKey(), QString::fromUtf8(QJsonDocument(untold).toJson(QJsonDocument::Compact)));
    // Set after the write, so the next tick that sees the flag also finds the token in the
    // storage.
    if (self)
        _signOutUntold = true;
}

// Changes the signed-in user at the service and puts the returned user into the current session,
// keeping its tokens.
QCoro::Task<QJsonObject> TovraBackend::updateUser(QJsonObject attributes)
{
    QPointer<TovraBackend> self(this);
    co_await _freshToken();
    if (!self || !_session)
        throw AuthError(u"Auth session missing!"_s, {}, 400);
    // The refresh token tells whether the session is the same after the wait. If it was renewed or
    // replaced, the stored user stays as it is, though the caller still gets the new one.
    const QString refreshToken = _session->refreshToken;
    const QJsonObject user = co_await _updateUser(_session->accessToken, std::move(attributes));
    if (self && _session && _session->refreshToken == refreshToken) {
        TovraSession updated = *_session;
        updated.user = user;
        co_await _setSession(updated, TovraAuthEvent::UserUpdated);
    }
    co_return user;
}

// Works on a session that need not be the current one, and leaves both the memory and the storage
// alone.
QCoro::Task<QJsonObject> TovraBackend::updateUserOf(TovraSession session, QJsonObject attributes)
{
    co_return co_await _updateUser(session.accessToken, std::move(attributes));
}

QCoro::Task<QJsonObject> TovraBackend::_updateUser(QString accessToken, QJsonObject attributes)
{
    const TovraHttpResponse response
        = co_await _authRequest(QByteArray("PUT"), u"/auth/v1/user"_s, QByteArray(), attributes, accessToken);
    if (!response.answered || response.status < 200 || response.status >= 300)
        throw tovraAuthError(response);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonObject user = document.object();
    // A user without a text id would damage the stored session, so such an answer is treated as a
    // failure even with a success status.
    if (!document.isObject() || !user.value(u"id"_s).isString())
        throw AuthError(u"Unexpected answer from the authentication service"_s, {}, response.status, true);
    co_return user;
}

// Called before requests that use the current session. It does nothing when signed out or when
// more time is left than the margin, and otherwise waits for a renewal.
QCoro::Task<> TovraBackend::_freshToken()
{
    if (!_session || _session->secondsLeft(_now()) > _options.refreshMargin.count())
        co_return;
    try {
        co_await refreshSession();
    } catch (const AuthError &error) {
        // Without an answer the old token is tried; a refused renewal has signed the user out,
        // and the request must not go out as if nobody were signed in.
        if (!error.retryable())
            throw;
    }
}

// Sends a table or procedure request and returns any answer, error statuses included, for the
// caller to judge. Only a missing answer throws TransportError. An explicit bearer is used as
// given: it is not renewed, not retried, and its refusal does not question the current account.
QCoro::Task<TovraHttpResponse> TovraBackend::_restRequest(
    QByteArray verb, QUrl url, QByteArray body, bool write, std::optional<QString> bearer)
{
    QPointer<TovraBackend> self(this);
    if (!bearer)
        co_await _freshToken();
    if (!self)
        throw TransportError(u"The backend client was closed"_s);
    QNetworkRequest request = _request(url, write);
    // Signed out, the client key is the bearer, so the request runs with the rights of an
    // anonymous caller.
    const QString token = bearer ? *bearer : _session ? _session->accessToken : _options.clientKey;
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader(write ? "Content-Profile" : "Accept-Profile", "public");
    // Only a table read may bring a whole list; procedures and inserts answer little.
    const TovraSendLimits limits
        = _limits(verb == "GET" ? _options.maxTableAnswerBytes : _options.maxAnswerBytes);
    TovraHttpResponse response = co_await tovraSend(_network, verb, request, body, limits);
    if (!response.answered)
        throw TransportError(response.transportError);
    // The service found the token expired while this computer did not: renewed once, a read is
    // sent again; a write is not, since writes confirm their outcome by reading it back.
    if (self && !bearer && _session && response.status == 401 && tovraJwtExpiredAnswer(response)) {
        // Whether the renewal helped is read from the token, not from the exception: a changed
        // token means a second try makes sense, whoever renewed it.
        const QString before = _session->accessToken;
        try {
            co_await refreshSession();
        } catch (const AuthError &) { }
        if (self && _session && _session->accessToken != before && verb == "GET") {
            request.setRawHeader("Authorization", "Bearer " + _session->accessToken.toUtf8());
            // Sent once more and not checked for expiry again, so a service that keeps refusing
            // cannot cause a loop.
            response = co_await tovraSend(_network, verb, request, body, limits);
            if (!response.answered)
                throw TransportError(response.transportError);
        }
    }
    // Row security refuses an account the owner disabled a moment ago; the service then says
    // whether that is why, and the session ends here as well.
    if (self && !bearer && _session && (response.status == 401 || response.status == 403))
        co_await verifyAccount();
    co_return response;
}

// Returns the raw bytes of a table read, for callers that parse them on their own; select() builds
// on it.
QCoro::Task<QByteArray> TovraBackend::selectBody(TovraSelect query)
{
    const QUrl url = _url(u"/rest/v1/"_s + QString::fromLatin1(tovraQueryValue(query.table)), query.query());
    const TovraHttpResponse response = co_await _restRequest(QByteArray("GET"), url, QByteArray(), false);
    if (response.status < 200 || response.status >= 300)
        throw tovraDatabaseError(response);
    co_return response.body;
}

TovraPages::TovraPages(TovraSelect query, qint64 size)
    : _query(std::move(query)), _size(std::max<qint64>(1, size))
{ }

TovraSelect TovraPages::next() const
{
    TovraSelect slice = _query;
    slice.range(_offset, _size);
    return slice;
}

void TovraPages::answered(qsizetype rows)
{
    _offset += _size;
    _done = rows != _size;
}

bool TovraPages::first(const std::optional<QString> &id)
{
    if (!id)
        return true;
    if (_seen.contains(*id))
        return false;
    _seen.insert(*id);
    return true;
}

QJsonArray tovraJsonList(const QByteArray &body, const QString &table)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        throw FormatError(u"The answer for %1 is not a JSON list"_s.arg(table));
    return document.array();
}

QCoro::Task<QJsonArray> TovraBackend::select(TovraSelect query)
{
    const QString table = query.table;
    co_return tovraJsonList(co_await selectBody(std::move(query)), table);
}

QCoro::Task<QJsonArray> TovraBackend::selectAll(TovraSelect query)
{
    QJsonArray rows;
    for (TovraPages pages(std::move(query), _options.tablePage); !pages.done();) {
        const QJsonArray answer = co_await select(pages.next());
        for (const QJsonValue &row : answer) {
            const QJsonValue id = row.toObject().value(u"id"_s);
            if (pages.first(id.isString() ? std::optional(id.toString()) : std::nullopt))
                rows.append(row);
        }
        pages.answered(answer.size());
    }
    co_return rows;
}

QString TovraBackend::programVersion()
{
    return QString::fromUtf16(TovraBuildSettings::version);
}

void TovraBackend::setOldestWriter(std::optional<QString> version)
{
    const bool before = writesRefused();
    _oldestWriter = std::move(version);
    // What the service refused before is refused no longer once the setting allows this version.
    _refusedByService = false;
    if (before != writesRefused())
        Q_EMIT writesRefusedChanged();
}

bool TovraBackend::writesRefused() const
{
    return _refusedByService || tovraVersionBelow(programVersion(), _oldestWriter);
}

void TovraBackend::_refuseOutdatedWrite() const
{
    if (writesRefused())
        throw TovraError(tovraOutdatedProgramMessage(QString::fromUtf16(TovraBuildSettings::downloadUrl)));
}

void TovraBackend::_throwRefusal(const TovraHttpResponse &response)
{
    // 426 Upgrade Required: tovra_check_program_version refused this program's version.
    if (response.status == 426) {
        const bool before = writesRefused();
        _refusedByService = true;
        if (!before)
            Q_EMIT writesRefusedChanged();
        throw TovraError(tovraOutdatedProgramMessage(QString::fromUtf16(TovraBuildSettings::downloadUrl)));
    }
    throw tovraDatabaseError(response);
}

QCoro::Task<> TovraBackend::insert(QString table, QJsonObject row)
{
    co_await insertJson(table, QJsonDocument(row).toJson(QJsonDocument::Compact));
}

QCoro::Task<> TovraBackend::insertJson(QString table, QByteArray body)
{
    _refuseOutdatedWrite();
    const QUrl url = _url(u"/rest/v1/"_s + QString::fromLatin1(tovraQueryValue(table)));
    const TovraHttpResponse response = co_await _restRequest(QByteArray("POST"), url, std::move(body), true);
    if (response.status < 200 || response.status >= 300)
        _throwRefusal(response);
}

QCoro::Task<QJsonValue> TovraBackend::rpc(QString function, QJsonObject parameters)
{
    co_return co_await _rpc(std::move(function), std::move(parameters), std::nullopt);
}

// Calls with the token of the given session, which suits one from verifyCode() that is not current
// yet.
QCoro::Task<QJsonValue> TovraBackend::rpcAs(TovraSession session, QString function, QJsonObject parameters)
{
    co_return co_await _rpc(std::move(function), std::move(parameters), session.accessToken);
}

QCoro::Task<QJsonValue> TovraBackend::_rpc(
    QString function, QJsonObject parameters, std::optional<QString> bearer)
{
    const QUrl url = _url(u"/rest/v1/rpc/"_s + QString::fromLatin1(tovraQueryValue(function)));
    const TovraHttpResponse response = co_await _restRequest(
        QByteArray("POST"), url, QJsonDocument(parameters).toJson(QJsonDocument::Compact), true, bearer);
    // Which procedures write the service knows (it refuses those of an outdated program); reads
    // go out whatever the version.
    if (response.status < 200 || response.status >= 300)
        _throwRefusal(response);
    if (response.status == 204 || response.body.trimmed().isEmpty())
        co_return QJsonValue(QJsonValue::Null);
    const std::optional<QJsonValue> result = jsonValue(response.body);
    if (!result)
        throw FormatError(u"The answer of %1 is not JSON"_s.arg(function));
    co_return *result;
}

QCoro::Task<QJsonValue> TovraBackend::invoke(QString function, QJsonValue body)
{
    // Every action of the server functions changes accounts, but the owner's list of them.
    if (body.toObject().value(u"action"_s) != u"list"_s)
        _refuseOutdatedWrite();
    QPointer<TovraBackend> self(this);
    try {
        co_await _freshToken();
    } catch (const AuthError &error) {
        throw FunctionError(0, error.message(), error.message());
    }
    if (!self)
        throw FunctionError(0, u"The backend client was closed"_s, u"The backend client was closed"_s);
    QNetworkRequest request
        = _request(_url(u"/functions/v1/"_s + QString::fromLatin1(tovraQueryValue(function))), true);
    // A publishable key is never sent as a bearer to server functions; signed out, none goes.
    if (_session)
        request.setRawHeader("Authorization", "Bearer " + _session->accessToken.toUtf8());
    const QByteArray payload = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    const TovraHttpResponse response = co_await tovraSend(
        _network, QByteArray("POST"), request, payload, _limits(_options.maxAnswerBytes));
    if (!response.answered)
        throw FunctionError(0, response.transportError, response.transportError);

    QJsonValue decoded;
    const QByteArray contentType = response.header("Content-Type").toLower();
    if (contentType.startsWith("application/json")) {
        if (response.body.trimmed().isEmpty()) {
            decoded = u""_s;
        } else if (const std::optional<QJsonValue> value = jsonValue(response.body)) {
            decoded = *value;
        } else if (response.status >= 200 && response.status < 300) {
            throw FunctionError(response.status, QString::fromUtf8(response.body),
                u"The answer of %1 is not JSON"_s.arg(function));
        } else {
            decoded = QString::fromUtf8(response.body);
        }
    } else {
        decoded = QString::fromUtf8(response.body);
    }
    const bool relayError = response.header("x-relay-error") == "true";
    if (self && _session && !relayError && (response.status == 401 || response.status == 403))
        co_await verifyAccount();
    if (relayError || response.status < 200 || response.status >= 300)
        throw FunctionError(response.status, decoded, functionErrorText(response.status, decoded));
    co_return decoded;
}

// The realtime client is made at the first request for a channel and starts with the current
// token. Later changes reach it through _setSession() and _dropSession().
TovraRealtimeChannel *TovraBackend::channel(const QString &name)
{
    if (!_realtime) {
        _realtime = std::make_unique<TovraRealtime>(_options.url, _options.clientKey);
        _realtime->setAccessToken(_session ? std::optional(_session->accessToken) : std::nullopt);
    }
    return _realtime->channel(name);
}

// Without a realtime client no channel was ever handed out, so there is nothing to remove.
void TovraBackend::removeChannel(TovraRealtimeChannel *channel)
{
    if (_realtime)
        _realtime->removeChannel(channel);
}
