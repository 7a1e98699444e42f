/*
 * Takes HTTP requests from one listening socket, turns them into GatewayRequest values, runs the
 * matching service and logs and writes the answer. prepare() has to succeed before the socket is
 * bound, because it opens the logs, the database, the function host and the realtime thread that
 * requests rely on. Auth, REST and storage requests run to completion on this object's thread over
 * one shared database connection, and their failures travel as typed exceptions that
 * answerFailures() turns into responses. Function calls are checked first and answered later
 * through a callback. WebSocket upgrades are accepted here and then handed to the realtime
 * service.
 */
#include "gateway.h"

#include "compression.h"
#include "function_host.h"
#include "jwt.h"
#include "realtime_service.h"
#include "rest_query.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// Status of a PostgreSQL or PostgREST code, as PostgREST maps them.
int restStatus(const QString &code, bool anonymous)
{
    // The order of the tests matters: whole codes are compared before the classes that contain
    // them. P0001 gives 400 although other P0 codes give 500, 25006 gives 405 although class 25
    // gives 500, and 53400 gives 500 although class 53 gives 503.
    if (code == u"23503"_s || code == u"23505"_s)
        return 409;
    if (code == u"42501"_s)
        return anonymous ? 401 : 403;
    if (code == u"P0001"_s)
        return 400;
    // A write inside the read-only transaction of a procedure called with GET.
    if (code == u"25006"_s)
        return 405;
    if (code.startsWith(u"P0"_s))
        return 500;
    if (code == u"42883"_s || code == u"42P01"_s)
        return 404;
    // The code itself carries the status: "PT418" answers 418, and a tail that is not a number
    // answers 500.
    if (code.startsWith(u"PT"_s)) {
        bool ok = false;
        const int status = code.mid(2).toInt(&ok);
        return ok ? status : 500;
    }
    if (code == u"53400"_s)
        return 500;
    // 57P01 has to be caught here, since the class list below would turn it into 500.
    if (code.startsWith(u"08"_s) || code.startsWith(u"53"_s) || code == u"57P01"_s)
        return 503;
    static const QStringList serverClasses{ u"25"_s, u"40"_s, u"54"_s, u"55"_s, u"57"_s, u"58"_s, u"XX"_s,
        u"F0"_s, u"HV"_s, u"09"_s, u"38"_s, u"39"_s, u"3B"_s, u"2D"_s };
    if (serverClasses.contains(code.left(2)))
        return 500;
    if (code.startsWith(u"0L"_s) || code.startsWith(u"0P"_s) || code.startsWith(u"28"_s))
        return 403;
    return 400;
}

// The 2024-01-01 error format is chosen by a request header of that date or later.
bool wantsDatedAuthErrors(const GatewayRequest &request)
{
    const QDate date = QDate::fromString(
        QString::fromLatin1(request.header("x-supabase-api-version")).trimmed(), Qt::ISODate);
    // A missing or unreadable header gives an invalid date, which selects the older error format.
    return date.isValid() && date >= QDate(2024, 1, 1);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The auth, REST and storage services are all built on the same _db, so they share one connection.
// Nothing is opened here; that waits for prepare(), which can report an error.
Gateway::Gateway(const GatewaySettings &settings, QObject *parent)
    : QAbstractHttpServer(parent),
      _settings(settings),
      _db(settings.database),
      _auth(_db, settings),
      _rest(_db, settings),
      _storage(_db, settings)
{ }

Gateway::~Gateway()
{
    // The realtime object lives on its own thread, so it is deleted there, and the blocking call
    // ends only once it is gone. Without the isRunning() test the call would wait forever on a
    // thread that never started. The thread is stopped last, because destroying a QThread that
    // still runs aborts the program.
    if (_realtime && _realtimeThread.isRunning())
        QMetaObject::invokeMethod(
            _realtime, [realtime = _realtime] { delete realtime; }, Qt::BlockingQueuedConnection);
    _realtimeThread.quit();
    _realtimeThread.wait();
}

// Opens what requests need, in order of dependence, and stops at the first step that fails with
// the reason in *error, so error must not be null. What was set up before the failure stays in
// place until the destructor runs.
bool Gateway::prepare(QString *error)
{
    if (!_log.open(_settings.requestLogPath) || !_log.openTiming(_settings.timingLogPath)) {
        *error = u"cannot open the request log "_s + _settings.requestLogPath + u" or "_s
            + _settings.timingLogPath;
        return false;
    }
    if (!_db.connect(error))
        return false;
    try {
        // The catalog is read through the connection opened just above; a schema that cannot be
        // read stops the start instead of failing later requests.
        _rest.reloadCatalog();
    } catch (const PgError &failure) {
        *error = u"cannot read the schema: "_s + failure.message;
        return false;
    }
    _functions = new FunctionHost(_settings, this);
    // The realtime service serves its sockets on a thread of its own: frames and heartbeats are
    // not held back while this thread waits on the database for a request, nor requests while
    // it delivers a change.
    _realtime = new RealtimeService(_settings);
    _realtime->moveToThread(&_realtimeThread);
    _realtimeThread.start();
    bool started = false;
    // start() runs on the realtime thread, while the blocking call keeps this one waiting. That
    // wait is what makes it valid for the lambda to write to started and error through references.
    QMetaObject::invokeMethod(
        _realtime, [&] { started = _realtime->start(error); }, Qt::BlockingQueuedConnection);
    if (!started)
        return false;
    // Connected before either start method binds the server, so no accepted upgrade can arrive
    // without a receiver.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &Gateway::acceptWebSocket);
    return true;
}

bool Gateway::start(QString *error)
{
    if (!prepare(error))
        return false;
    _server = new QTcpServer(this);
    // Listens on the loopback address only. With a port setting of 0 the system picks a free port,
    // which port() then reports.
    if (!_server->listen(QHostAddress::LocalHost, quint16(_settings.port))) {
        *error = u"cannot listen on 127.0.0.1:%1"_s.arg(_settings.port);
        return false;
    }
    bind(_server);
    return true;
}

// Like start(), but takes over a descriptor that is already listening, such as one returned by
// another gateway's listeningSocket(), so several gateways can accept from the same socket.
bool Gateway::startShared(qintptr listeningSocket, QString *error)
{
    if (!prepare(error))
        return false;
    _server = new QTcpServer(this);
    if (!_server->setSocketDescriptor(listeningSocket)) {
        *error = u"cannot accept on the shared socket: "_s + _server->errorString();
        return false;
    }
    bind(_server);
    return true;
}

// Reports 0 until a start method has created the server; listeningSocket() uses -1 for the same
// state.
int Gateway::port() const
{
    return _server ? _server->serverPort() : 0;
}

qintptr Gateway::listeningSocket() const
{
    return _server ? _server->socketDescriptor() : -1;
}

void Gateway::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

bool Gateway::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    // Qt hands an upgrade request to its WebSocket server only when this accepts it without
    // having written an answer; anything else gets the missing handler's 404 and is dropped.
    if (httpRequest.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return httpRequest.url().path() == u"/realtime/v1/websocket"_s;

    const GatewayRequest request = gatewayRequest(httpRequest);
    // Functions leave the synchronous path here: their answer may arrive long after this method
    // returns, so they get no entry in the timing log.
    if (request.path.startsWith(u"/functions/v1/"_s)) {
        callFunction(httpRequest, socket, request);
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    // route() runs on this thread until the response is complete, so the elapsed time covers the
    // service's whole work, including the shaping of a failure, but not compression or writing.
    const GatewayResponse response = answerFailures(request, [&] { return route(request); });
    _log.writeTiming(timer.elapsed(), request.method, request.path, response.status);
    answer(httpRequest, socket, request, response);
    return true;
}

// Copies what the services need out of Qt's request, which does not outlive the handler;
// callFunction() relies on this copy when it answers later.
GatewayRequest Gateway::gatewayRequest(const QHttpServerRequest &httpRequest) const
{
    GatewayRequest request;
    request.method = methodName(httpRequest.method());
    request.path = httpRequest.url().path();
    // The query is kept twice: still encoded for the log, and decoded for lookups by name.
    request.rawQuery = httpRequest.url().query(QUrl::FullyEncoded).toUtf8();
    request.query = restDecodeQuery(request.rawQuery);
    // Names are stored in lower case because lookups such as header("apikey") and
    // header("authorization") ask for them that way.
    for (const auto &[name, value] : httpRequest.headers())
        request.headers.insert(name.toLower(), value);
    request.body = httpRequest.body();
    request.remoteAddress = httpRequest.remoteAddress().toString();
    return request;
}

void Gateway::answer(const QHttpServerRequest &httpRequest, QTcpSocket *socket, const GatewayRequest &request,
    const GatewayResponse &plain)
{
    const GatewayResponse response = GatewayCompression::compressed(request, plain);
    // Logged before the answer goes out: a client that sends its next request over another
    // connection (served by another thread) finds this one already in the log.
    // A code in the address is a live secret and stays out of the log.
    _log.write(request.method, request.path,
        request.path == u"/auth/v1/verify"_s ? QByteArray("token=redacted") : request.rawQuery,
        response.status);
    QHttpServerResponder responder = makeResponder(httpRequest, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    for (const auto &[name, value] : response.headers)
        responder.writeHeader(name, value);
    // The length is taken from the response after compression; the size of the plain body would
    // not match the bytes sent.
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

void Gateway::callFunction(
    const QHttpServerRequest &httpRequest, QTcpSocket *socket, const GatewayRequest &request)
{
    // 14 is the length of "/functions/v1/", so "/functions/v1/hello/extra" gives the name "hello".
    const QString name = request.path.mid(14).section(u'/', 0, 0);
    // The checks below return an empty response when they succeed, so this flag, not the response,
    // tells success from a refusal.
    bool passed = false;
    const GatewayResponse refusal = answerFailures(request, [&] {
        requireClientKey(request);
        // The hosted gateway looks the function up before it checks the token: an unknown name
        // is 404 whoever asks.
        if (!_functions->exists(name))
            throw FunctionFailure{ 404,
                QJsonObject{ { u"code"_s, u"NOT_FOUND"_s },
                    { u"message"_s, u"Requested function was not found"_s } } };
        // Called only for its exception: the returned caller is dropped, and the function receives
        // the original request with its headers.
        functionCaller(request);
        passed = true;
        return GatewayResponse();
    });
    if (!passed) {
        answer(httpRequest, socket, request, refusal);
        return;
    }
    // The answer comes later; the request it belongs to is gone by then, so the responder and
    // the connection are kept, and nothing is written to a connection the client has closed.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(httpRequest, socket));
    QPointer<QTcpSocket> connection(socket);
    // The lambda holds its own copies of the request and the shared responder, since the locals
    // here are gone when it runs. The call is logged even if the client has left, and the
    // function's answer is sent without passing through compressed().
    _functions->forward(name, request, [this, responder, connection, request](GatewayResponse response) {
        _log.write(request.method, request.path, request.rawQuery, response.status);
        if (!connection || !connection->isOpen())
            return;
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
        for (const auto &[header, value] : response.headers)
            responder->writeHeader(header, value);
        responder->writeHeader("Content-Length", QByteArray::number(response.body.size()));
        responder->writeBody(response.body);
    });
}

// Runs serve and turns what it throws into the error shape that the client of that service
// expects. The handler for std::exception stays last so that it takes only what the typed handlers
// leave over.
template <typename F> GatewayResponse Gateway::answerFailures(const GatewayRequest &request, F &&serve)
{
    try {
        return serve();
    } catch (const KeyRefusal &refusal) {
        return GatewayResponse::json(
            401, compact({ { u"message"_s, refusal.message }, { u"hint"_s, refusal.hint } }));
    } catch (const AuthFailure &failure) {
        QJsonObject body;
        QJsonObject weak;
        if (!failure.weakPasswordReasons.isEmpty())
            weak.insert(u"reasons"_s, QJsonArray::fromStringList(failure.weakPasswordReasons));
        GatewayResponse response;
        // The two formats use "code" differently: the dated one puts the text code there, while
        // the older one puts the HTTP status there and the text in "error_code". Clients tell them
        // apart by the version header, which is therefore sent only with the dated form.
        if (wantsDatedAuthErrors(request)) {
            body = { { u"code"_s, failure.code }, { u"message"_s, failure.message } };
            response.headers.append(
                qMakePair(QByteArray("X-Supabase-Api-Version"), QByteArray("2024-01-01")));
        } else {
            body = { { u"code"_s, failure.status }, { u"error_code"_s, failure.code },
                { u"msg"_s, failure.message } };
            if (failure.status >= 500)
                body.insert(u"error_id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
        }
        if (!weak.isEmpty())
            body.insert(u"weak_password"_s, weak);
        response.status = failure.status;
        response.body = compact(body);
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        response.headers.append(qMakePair(QByteArray("x-sb-error-code"), QByteArray(failure.code.toUtf8())));
        return response;
    } catch (const OAuthFailure &failure) {
        return GatewayResponse::json(
            400, compact({ { u"error"_s, failure.error }, { u"error_description"_s, failure.description } }));
    } catch (const RestFailure &failure) {
        // A status of 0 means that the thrower left the choice to the code. For example, 42501
        // without a status becomes 401 for an anonymous caller and 403 for a signed-in one, and
        // only the 401 gets the WWW-Authenticate header below.
        const int status = failure.status != 0 ? failure.status : restStatus(failure.code, failure.anonymous);
        GatewayResponse response = GatewayResponse::json(status,
            compact({ { u"code"_s, failure.code }, { u"message"_s, failure.message },
                { u"details"_s, failure.details }, { u"hint"_s, failure.hint } }));
        if (status == 401)
            response.headers.append(
                qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer error=\"invalid_token\"")));
        return response;
    } catch (const FunctionFailure &failure) {
        // QJsonDocument holds only an object or an array at its top level. Any other body is
        // therefore wrapped in an array, and the outer brackets are cut off: the string ok is
        // written as ["ok"] and sent as "ok".
        GatewayResponse response = GatewayResponse::json(failure.status,
            failure.body.isObject()
                ? compact(failure.body.toObject())
                : QJsonDocument(QJsonArray{ failure.body }).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        if (failure.relayError)
            response.headers.append(qMakePair(QByteArray("x-relay-error"), QByteArray("true")));
        return response;
    } catch (const StorageFailure &failure) {
        return GatewayResponse::json(failure.status,
            compact({ { u"statusCode"_s, failure.statusCode }, { u"error"_s, failure.error },
                { u"message"_s, failure.message } }));
    } catch (const PgError &error) {
        // The log gets only the SQLSTATE and the client a general message, so the database's own
        // text reaches neither. A lost connection answers 503, other errors 500.
        qWarning("gateway: database error %s", qPrintable(error.sqlstate));
        return GatewayResponse::json(error.connectionLost ? 503 : 500,
            compact({ { u"code"_s, error.connectionLost ? u"PGRST000"_s : error.sqlstate },
                { u"message"_s, u"Database error"_s } }));
    } catch (const std::exception &error) {
        qWarning("gateway: unexpected failure: %s", error.what());
        return GatewayResponse::json(500, compact({ { u"message"_s, u"Internal server error"_s } }));
    }
}

// Picks the service by path prefix and passes it the rest of the path. A failure is thrown, not
// returned, so this must run inside answerFailures().
GatewayResponse Gateway::route(const GatewayRequest &request)
{
    const QString &path = request.path;
    // Answered before any key check, so a health probe needs no API key.
    if (path == u"/auth/v1/health"_s)
        return GatewayResponse::json(200,
            R"({"name":"tovra-local-backend","description":"local auth, REST, functions and realtime"})");
    if (path.startsWith(u"/auth/v1/"_s)) {
        requireClientKey(request);
        return _auth.handle(request, path.mid(9));
    }
    // The bare "/rest/v1" is accepted too: it is shorter than the 9 characters cut off, so the
    // service gets an empty route.
    if (path.startsWith(u"/rest/v1/"_s) || path == u"/rest/v1"_s) {
        requireClientKey(request);
        // The caller is worked out only after the key has passed, so a bad key is reported ahead
        // of a bad token.
        return _rest.handle(request, path.mid(9), restCaller(request));
    }
    if (path.startsWith(u"/storage/v1/"_s)) {
        requireClientKey(request);
        return _storage.handle(request, path.mid(12), storageCaller(request));
    }
    return GatewayResponse::json(404, compact({ { u"message"_s, u"no Route matched with those values"_s } }));
}

void Gateway::requireClientKey(const GatewayRequest &request) const
{
    // The header wins; the query parameter is read only when the header is absent or empty.
    QByteArray key = request.header("apikey");
    if (key.isEmpty())
        key = request.queryValue(u"apikey"_s).toUtf8();
    if (key.isEmpty())
        throw KeyRefusal{ u"No API key found in request"_s,
            u"No `apikey` request header or url param was found."_s };
    // The project's keys: the publishable one the program is built with, and the legacy anon and
    // service role keys, tokens signed with the project's secret.
    if (key != _settings.publishableKey.toUtf8()) {
        // A signed key is checked with no clock allowance, and its role must be anon or
        // service_role. A signed-in user's token therefore does not serve as an API key, even with
        // a valid signature.
        const Jwt::Inspection inspection = Jwt::inspect(key, _settings.jwtSecret, 0);
        const QString role = inspection.claims.value(u"role"_s).toString();
        if (inspection.problem == Jwt::Problem::None && (role == u"anon"_s || role == u"service_role"_s))
            return;
        throw KeyRefusal{ u"Invalid API key"_s,
            u"Double check your Supabase `anon` or `service_role` API key."_s };
    }
}

// Decides the role and claims a request runs with. No Authorization header, or one that carries
// only an API key, gives the anonymous caller; a token that fails its check is refused, never
// lowered to anonymous.
Caller Gateway::restCaller(const GatewayRequest &request) const
{
    Caller caller;
    const QByteArray authorization = request.header("authorization");
    if (authorization.isEmpty())
        return caller;
    if (!authorization.startsWith("Bearer "))
        throw RestFailure{ u"PGRST301"_s, u"Invalid JWT: the Authorization header is not a Bearer token"_s,
            QJsonValue::Null, QJsonValue::Null, 401 };
    const QByteArray token = authorization.mid(7).trimmed();
    // Clients may repeat their API key as the Bearer value. Such a key is not a JWT, so it has to
    // be sorted out before Jwt::inspect() would call it malformed.
    if (token == _settings.publishableKey.toUtf8() || token.startsWith("sb_"))
        return caller;
    const Jwt::Inspection inspection = Jwt::inspect(token, _settings.jwtSecret, _settings.jwtSkew);
    switch (inspection.problem) {
    case Jwt::Problem::None:
        break;
    case Jwt::Problem::Expired:
        throw RestFailure{ u"PGRST303"_s, u"JWT expired"_s, QJsonValue::Null, QJsonValue::Null, 401 };
    case Jwt::Problem::BadSignature:
        throw RestFailure{ u"PGRST301"_s, u"No suitable key or wrong key type"_s, QJsonValue::Null,
            QJsonValue::Null, 401 };
    case Jwt::Problem::Malformed:
        throw RestFailure{ u"PGRST301"_s, u"Expected 3 parts in JWT; got a malformed token"_s,
            QJsonValue::Null, QJsonValue::Null, 401 };
    }
    const QString role = inspection.claims.value(u"role"_s).toString(u"anon"_s);
    // A valid signature is not enough: the role claim becomes the database role, so it must be one
    // of the known API roles. A token without the claim counts as anon.
    if (!isApiRole(role))
        throw RestFailure{ u"22023"_s, u"role \"%1\" does not exist"_s.arg(role), QJsonValue::Null,
            QJsonValue::Null, 400 };
    caller.role = role.toLatin1();
    caller.claims = inspection.claims;
    return caller;
}

Caller Gateway::storageCaller(const GatewayRequest &request) const
{
    try {
        return restCaller(request);
    } catch (const RestFailure &failure) {
        // Translates restCaller()'s refusals by code and by the start of the message, so rewording
        // "Expected 3 parts" there changes the answer here. Every other refusal reads as an
        // invalid signature. The HTTP status is 400, while the body carries "403".
        const QString message = failure.code == u"PGRST303"_s   ? u"jwt expired"_s
            : failure.message.startsWith(u"Expected 3 parts"_s) ? u"jwt malformed"_s
                                                                : u"invalid signature"_s;
        throw StorageFailure{ 400, u"403"_s, u"Unauthorized"_s, message };
    }
}

// Stricter than restCaller(): it demands a Bearer token whose role is authenticated and allows no
// clock skew. The anon and service role keys are refused here, although they pass as API keys.
Caller Gateway::functionCaller(const GatewayRequest &request) const
{
    const QByteArray authorization = request.header("authorization");
    const QByteArray token
        = authorization.startsWith("Bearer ") ? authorization.mid(7).trimmed() : QByteArray();
    const Jwt::Inspection inspection = Jwt::inspect(token, _settings.jwtSecret, 0);
    if (token.isEmpty() || inspection.problem != Jwt::Problem::None
        || inspection.claims.value(u"role"_s).toString() != u"authenticated"_s)
        throw FunctionFailure{ 401, QJsonObject{ { u"code"_s, 401 }, { u"message"_s, u"Invalid JWT"_s } } };
    Caller caller;
    caller.role = "authenticated";
    caller.claims = inspection.claims;
    return caller;
}

void Gateway::acceptWebSocket()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const QUrl url = socket->requestUrl();
        _log.write("GET", url.path(), url.query(QUrl::FullyEncoded).toUtf8(), 101);
        // Handed over once this thread has run what Qt's handshake left queued for the
        // connection (it reads from the connection, which must then still be this thread's).
        // The socket reads no frame meanwhile: its reading is queued behind this.
        QMetaObject::invokeMethod(
            this, [this, raw = socket.release()] { handOver(std::unique_ptr<QWebSocket>(raw)); },
            Qt::QueuedConnection);
    }
}

void Gateway::handOver(std::unique_ptr<QWebSocket> socket)
{
    // Qt keeps the connection under the listening server, not under the QWebSocket made from
    // it, and deletes it when it disconnects.
    QTcpSocket *connection = nullptr;
    // The QWebSocket does not expose its connection, so it is found by the remote address and
    // port, which both objects report alike.
    for (QTcpSocket *candidate : _server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        if (candidate->peerPort() == socket->peerPort() && candidate->peerAddress() == socket->peerAddress())
            connection = candidate;
    // The client can disconnect between the accept and this queued call; the socket is then closed
    // and destroyed here and never reaches the realtime service.
    if (!connection) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, u"connection gone"_s);
        return;
    }
    _realtime->adopt(std::move(socket), connection);
}
