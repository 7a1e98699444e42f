#pragma once

#include "auth_service.h"
#include "caller.h"
#include "gateway_settings.h"
#include "gateway_types.h"
#include "pg_connection.h"
#include "request_log.h"
#include "rest_service.h"
#include "storage_service.h"

#include <QAbstractHttpServer>
#include <QThread>
#include <QWebSocket>

#include <memory>

class FunctionHost;
class RealtimeService;

// The one router: it checks the client key, hands each path prefix to its service and turns
// every typed failure into its HTTP answer in answerFailures(), and nowhere else.
class Gateway : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit Gateway(const GatewaySettings &settings, QObject *parent = nullptr);
    ~Gateway() override;
    // Listens on the settings' port.
    bool start(QString *error);
    // Accepts on a listening socket another gateway of this process opened (a duplicate of
    // its descriptor): every gateway's thread takes connections from the one port.
    bool startShared(qintptr listeningSocket, QString *error);
    qintptr listeningSocket() const;
    // The port listened on, once started.
    int port() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    GatewayRequest gatewayRequest(const QHttpServerRequest &request) const;
    void answer(const QHttpServerRequest &httpRequest, QTcpSocket *socket, const GatewayRequest &request,
        const GatewayResponse &response);
    // Runs body and turns a typed failure into its HTTP answer; this and nothing else does.
    template <typename F> GatewayResponse answerFailures(const GatewayRequest &request, F &&serve);
    GatewayResponse route(const GatewayRequest &request);
    // /functions/v1/<name>: the platform's checks, then the function's answer, later.
    void callFunction(
        const QHttpServerRequest &httpRequest, QTcpSocket *socket, const GatewayRequest &request);
    void requireClientKey(const GatewayRequest &request) const;
    Caller restCaller(const GatewayRequest &request) const;
    Caller functionCaller(const GatewayRequest &request) const;
    // The REST caller, with a bad token refused the way the Storage service refuses it.
    Caller storageCaller(const GatewayRequest &request) const;
    void acceptWebSocket();
    // Gives an accepted socket, and the connection under it, to the realtime service's thread.
    void handOver(std::unique_ptr<QWebSocket> socket);
    bool prepare(QString *error);

    const GatewaySettings &_settings;
    PgConnection _db;
    RequestLog _log;
    AuthService _auth;
    RestService _rest;
    StorageService _storage;
    FunctionHost *_functions = nullptr;
    QThread _realtimeThread;
    RealtimeService *_realtime = nullptr; // lives on _realtimeThread
    QTcpServer *_server = nullptr;
};
