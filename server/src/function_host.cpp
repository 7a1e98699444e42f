/*
 * Runs each server function as its own Deno process and relays requests to it over loopback HTTP.
 * forward() sends a call at once or queues it in the function's Runtime, starting a process if
 * there is none; readLog() learns the port from the process output and releases the queue. A
 * process that ends or cannot start fails the calls still queued and leaves the Runtime ready for
 * another start. Answers come back through the done callback, driven by signals and not by
 * blocking waits.
 */
#include "function_host.h"

#include "jwt.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

// How long a runtime may take to listen, and a function to answer (the hosted wall-clock limit).
constexpr int startLimitMs = 60'000;
constexpr int answerLimitMs = 150'000;

// Left out in both directions. The gateway writes its own Content-Length from the body size. Qt
// unpacks a compressed answer only when it chose Accept-Encoding itself; the body is then plain,
// so the answer's Content-Encoding must not be passed on.
const QList<QByteArray> hopByHop{ "host", "connection", "keep-alive", "content-length", "transfer-encoding",
    "upgrade", "te", "trailer", "proxy-connection", "accept-encoding", "content-encoding" };

// For calls that got no answer from the function; the header sets these apart from errors the
// function returned itself.
GatewayResponse relayFailure(int status, const QByteArray &code, const QString &message)
{
    GatewayResponse response = GatewayResponse::json(status,
        QJsonDocument(QJsonObject{ { u"code"_s, QString::fromLatin1(code) }, { u"message"_s, message } })
            .toJson(QJsonDocument::Compact));
    response.headers.append(qMakePair(QByteArray("x-relay-error"), QByteArray("true")));
    return response;
}

} // namespace

// State of one function, kept across restarts. port is 0 until the current process listens,
// process is null when none runs, log holds output not yet split into lines, and waiting holds
// calls that came before the port was known.
struct FunctionHost::Runtime
{
    QProcess *process = nullptr;
    QTimer *startLimit = nullptr;
    quint16 port = 0;
    QByteArray log;
    QList<Call> waiting;
};

FunctionHost::FunctionHost(const GatewaySettings &settings, QObject *parent)
    : QObject(parent), _settings(settings)
{
    // The functions' service role key: a token of the service role, as the hosted project's
    // legacy service_role key is.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Valid for 315,360,000 seconds, ten years of 365 days. Being signed with the gateway's own
    // secret, the token is accepted by Gateway::requireClientKey() and restCaller() when a
    // function calls back.
    _serviceKey = Jwt::sign({ { u"iss"_s, u"supabase"_s }, { u"role"_s, u"service_role"_s },
                                { u"iat"_s, now }, { u"exp"_s, now + 10LL * 365 * 24 * 3600 } },
        settings.jwtSecret);
}

FunctionHost::~FunctionHost()
{
    for (const auto &runtime : std::as_const(_runtimes)) {
        if (runtime->process) {
            // Disconnected first, so that the kill does not run the finished handler on a host
            // being destroyed.
            runtime->process->disconnect(this);
            runtime->process->kill();
            runtime->process->waitForFinished(2000);
        }
    }
}

bool FunctionHost::exists(const QString &name) const
{
    // The name becomes part of a file path, so it is checked before the disk is looked at:
    // send-mail passes, while .. and a/b do not.
    static const QRegularExpression valid(u"^[A-Za-z0-9][A-Za-z0-9_-]*$"_s);
    return valid.match(name).hasMatch()
        && QFileInfo(_settings.projectDir + u"/supabase/functions/"_s + name + u"/index.ts"_s).isFile();
}

FunctionHost::Runtime &FunctionHost::runtime(const QString &name)
{
    // Entries are created on first use and never removed. The state sits behind a shared pointer,
    // so the returned reference holds even when the hash moves its slots.
    auto &slot = _runtimes[name];
    if (!slot)
        slot = std::make_shared<Runtime>();
    return *slot;
}

void FunctionHost::forward(
    const QString &name, const GatewayRequest &request, std::function<void(GatewayResponse)> done)
{
    Runtime &state = runtime(name);
    if (state.port != 0) {
        send(name, state.port, Call{ request, std::move(done) });
        return;
    }
    // Queued before start(), so a launch that fails at once finds this call and answers it. Later
    // calls see process set and only join the queue, which keeps it to one process per function.
    state.waiting.append(Call{ request, std::move(done) });
    if (!state.process)
        start(name, state);
}

void FunctionHost::start(const QString &name, Runtime &state)
{
    const QString folder = _settings.projectDir + u"/supabase/functions/"_s + name;
    // --no-prompt turns a missing permission into an error instead of a question nobody could
    // answer, --frozen does the same for an outdated lock file, and network access covers loopback
    // only.
    QStringList arguments{ u"run"_s, u"--no-prompt"_s, u"--frozen"_s, u"--allow-net=127.0.0.1"_s,
        u"--allow-env"_s };
    if (QFileInfo::exists(folder + u"/deno.json"_s))
        arguments << u"--config"_s << folder + u"/deno.json"_s;
    // The script comes last, because Deno hands whatever follows it to the script instead of
    // reading it as an option.
    arguments << folder + u"/index.ts"_s;

    // What the hosted runtime gives a function, and no more of this process's environment.
    QProcessEnvironment environment;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &kept : { u"PATH"_s, u"HOME"_s, u"LANG"_s, u"TZ"_s })
        if (own.contains(kept))
            environment.insert(kept, own.value(kept));
    environment.insert(u"SUPABASE_URL"_s, u"http://127.0.0.1:%1"_s.arg(_settings.port));
    environment.insert(u"SUPABASE_ANON_KEY"_s, _settings.publishableKey);
    environment.insert(u"SUPABASE_SERVICE_ROLE_KEY"_s, QString::fromLatin1(_serviceKey));
    // Port 0 lets the system pick a free port, so functions cannot collide; readLog() finds out
    // which one it was.
    environment.insert(u"DENO_SERVE_ADDRESS"_s, u"tcp:127.0.0.1:0"_s);
    environment.insert(u"DENO_DIR"_s, _settings.denoDir);
    environment.insert(u"DENO_NO_UPDATE_CHECK"_s, u"1"_s);
    environment.insert(u"NO_COLOR"_s, u"1"_s);

    auto *process = new QProcess(this);
    state.process = process;
    // Half a line left by an earlier process must not run into the first line of this one.
    state.log.clear();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(folder);
    // Both output streams arrive through readyRead this way, so the port is found whichever one it
    // is printed to.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A gateway that dies must not leave its functions running.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    std::weak_ptr<Runtime> weak = _runtimes.value(name);
    connect(process, &QProcess::readyRead, this, [this, name, weak] {
        if (const auto alive = weak.lock())
            readLog(name, *alive);
    });
    connect(process, &QProcess::finished, this, [this, name, weak, process](int code) {
        process->deleteLater();
        const auto alive = weak.lock();
        // A late signal of an old process must not reset the state of the one that replaced it.
        if (!alive || alive->process != process)
            return;
        qWarning("function %s: its runtime ended (exit code %d)", qPrintable(name), code);
        // Cleared before the waiting calls are failed, so a new call made from one of their
        // callbacks starts a fresh process.
        alive->process = nullptr;
        alive->port = 0;
        if (alive->startLimit)
            alive->startLimit->stop();
        failWaiting(*alive, "BOOT_ERROR", u"Function failed to start (please check logs)"_s);
    });
    connect(
        process, &QProcess::errorOccurred, this, [this, name, weak, process](QProcess::ProcessError error) {
            // A process that started and then crashed also emits finished, which cleans up; a
            // failed start emits only this signal.
            if (error != QProcess::FailedToStart)
                return;
            qWarning("function %s: cannot start %s", qPrintable(name), qPrintable(_settings.denoBinary));
            process->deleteLater();
            const auto alive = weak.lock();
            if (!alive || alive->process != process)
                return;
            alive->process = nullptr;
            if (alive->startLimit)
                alive->startLimit->stop();
            failWaiting(*alive, "BOOT_ERROR", u"Function failed to start (please check logs)"_s);
        });
    if (!state.startLimit) {
        state.startLimit = new QTimer(this);
        state.startLimit->setSingleShot(true);
        connect(state.startLimit, &QTimer::timeout, this, [this, name, weak] {
            const auto alive = weak.lock();
            if (!alive || alive->port != 0 || !alive->process)
                return;
            qWarning("function %s: its runtime did not start listening", qPrintable(name));
            // The kill leads to the finished handler, which answers the waiting calls and clears
            // the state.
            alive->process->kill();
        });
    }
    // Armed before the launch, so a failure reported while launching can still stop it.
    state.startLimit->start(startLimitMs);
    process->start(_settings.denoBinary, arguments);
}

void FunctionHost::readLog(const QString &name, Runtime &state)
{
    state.log += state.process->readAll();
    static const QRegularExpression listening(uR"(Listening on https?://[^:/\s]+:(\d+)/)"_s);
    // Only whole lines are taken out; a partial one stays in log until the rest arrives.
    for (qsizetype end = state.log.indexOf('\n'); end >= 0; end = state.log.indexOf('\n')) {
        const QString line = QString::fromUtf8(state.log.left(end)).trimmed();
        state.log.remove(0, end + 1);
        const auto match = listening.match(line);
        // An address ending in :41234/ gives port 41234. Once the port is set, a similar line is
        // ordinary output and is just logged.
        if (state.port == 0 && match.hasMatch()) {
            state.port = quint16(match.captured(1).toUInt());
            state.startLimit->stop();
            const QList<Call> waiting = std::exchange(state.waiting, {});
            for (const Call &call : waiting)
                send(name, state.port, call);
            continue;
        }
        if (!line.isEmpty())
            qInfo("function %s: %s", qPrintable(name), qPrintable(line));
    }
}

void FunctionHost::failWaiting(Runtime &state, const QByteArray &code, const QString &message)
{
    // Emptied first, so a call queued by one of these callbacks waits for the next start and is
    // not failed here.
    const QList<Call> waiting = std::exchange(state.waiting, {});
    for (const Call &call : waiting)
        call.done(relayFailure(503, code, message));
}

void FunctionHost::send(const QString &name, quint16 port, Call call)
{
    const GatewayRequest &request = call.request;
    // The function sees its own name as the path, as on the hosted runtime.
    QUrl url(u"http://127.0.0.1:%1"_s.arg(port));
    // Only the 13 characters of the prefix go and the next slash stays: /functions/v1/hello/x
    // becomes /hello/x.
    url.setPath(request.path.mid(QStringLiteral("/functions/v1").size()));
    if (!request.rawQuery.isEmpty())
        url.setQuery(QString::fromLatin1(request.rawQuery), QUrl::StrictMode);
    QNetworkRequest forwarded(url);
    // A redirect is the function's answer, so it goes back to the client and is not followed here.
    forwarded.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    forwarded.setTransferTimeout(answerLimitMs);
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        if (!hopByHop.contains(it.key()))
            forwarded.setRawHeader(it.key(), it.value());

    QNetworkReply *reply = _network.sendCustomRequest(forwarded, request.method, request.body);
    const bool get = request.method == "GET";
    connect(reply, &QNetworkReply::finished, this, [reply, get, name, done = std::move(call.done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status, not reply->error(), tells whether there was an answer: Qt also reports a
        // function's own 404 or 500 as an error, and those must pass through.
        if (!status.isValid()) {
            qWarning("function %s: no answer: %s", qPrintable(name), qPrintable(reply->errorString()));
            done(reply->error() == QNetworkReply::TimeoutError
                        || reply->error() == QNetworkReply::OperationCanceledError
                    ? relayFailure(504, "WORKER_TIMEOUT", u"The function did not answer in time"_s)
                    : relayFailure(503, "BOOT_ERROR", u"Function failed to start (please check logs)"_s));
            return;
        }
        GatewayResponse response;
        response.status = status.toInt();
        response.body = reply->readAll();
        for (const auto &[header, value] : reply->rawHeaderPairs()) {
            const QByteArray lower = header.toLower();
            if (hopByHop.contains(lower))
                continue;
            // Hosted functions cannot serve pages: HTML answers to GET arrive as plain text.
            if (get && lower == "content-type" && value.trimmed().toLower().startsWith("text/html")) {
                response.headers.append(qMakePair(header, QByteArray("text/plain")));
                continue;
            }
            response.headers.append(qMakePair(header, value));
        }
        done(response);
    });
}
