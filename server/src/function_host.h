#pragma once

#include "gateway_settings.h"
#include "gateway_types.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <memory>

class QProcess;
class QTimer;

// The project's server functions, supabase/functions/<name>/index.ts, run by Deno as the
// hosted Edge Functions runtime runs them: Deno.serve in a process of their own, with
// SUPABASE_URL, SUPABASE_ANON_KEY and SUPABASE_SERVICE_ROLE_KEY in the environment, reached at
// /<name>. A function's process starts with its first request and is started again after it
// ends. Requests are forwarded without waiting, so a function may call this gateway back
// while its caller waits.
class FunctionHost : public QObject
{
    Q_OBJECT

public:
    explicit FunctionHost(const GatewaySettings &settings, QObject *parent = nullptr);
    ~FunctionHost() override;

    bool exists(const QString &name) const;
    // Forwards the request (its path below /functions/v1/<name> and its query kept) and hands
    // the function's answer to done, on this thread. An answer that cannot be had is the
    // runtime's own failure, marked x-relay-error.
    void forward(
        const QString &name, const GatewayRequest &request, std::function<void(GatewayResponse)> done);

private:
    struct Runtime;
    struct Call
    {
        GatewayRequest request;
        std::function<void(GatewayResponse)> done;
    };
    Runtime &runtime(const QString &name);
    void start(const QString &name, Runtime &runtime);
    void readLog(const QString &name, Runtime &runtime);
    void failWaiting(Runtime &runtime, const QByteArray &code, const QString &message);
    void send(const QString &name, quint16 port, Call call);

    const GatewaySettings &_settings;
    QByteArray _serviceKey;
    QNetworkAccessManager _network;
    QHash<QString, std::shared_ptr<Runtime>> _runtimes;
};
