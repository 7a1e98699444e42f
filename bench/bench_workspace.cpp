// P2: the workspace load of a signed-in account as the program runs it, against the same
// request sequence sent raw over one kept-alive connection, and against the official
// JavaScript client in Node sending the same reads one after another. Runs alternate between
// the three. The connections the program opens are counted through a relay in a separate pass.

#include "bench_client.h"
#include "bench_common.h"
#include "bench_link.h"
#include "tovra_test_client.h"

#include "tovra_session_storage.h"
#include "tovra_workspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>

#include <numeric>

using namespace Qt::StringLiterals;

namespace TovraBench {

// The session storage is built over the preferences, so these must exist before the backend is
// made. They live in an ini file in this client's own folder, which keeps clients' sessions apart.
Client::Client(const QUrl &url, const QString &clientKey)
{
    preferences = std::make_unique<TovraSettingsPreferences>(folder.filePath(u"preferences.ini"_s));
    TovraBackendOptions options;
    options.url = url;
    options.clientKey = clientKey;
    backend = std::make_unique<TovraBackend>(
        options, std::make_unique<TovraPreferenceSessionStorage>(*preferences));
}

void Client::signIn(const QString &email, const QString &password)
{
    awaitTask(backend->signInWithPassword(email, password));
}

// The backend, done and failure are held by reference and must outlive the task, while row is the
// coroutine's own copy. An exception never leaves it: done turns true on both paths, so a caller
// waits for done and then looks at failure.
QCoro::Task<> insertOrder(TovraBackend &backend, QJsonObject row, bool &done, std::exception_ptr &failure)
{
    try {
        co_await backend.insert(u"tovra_manufacturing_orders"_s, row);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
}

// Listens for finished replies, so the list is in order of completion, not of sending. With this
// as the context object, the connection ends when the recorder is destroyed.
RequestRecorder::RequestRecorder(TovraBackend &backend)
{
    connect(&backend.network(), &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
        RawRequest request;
        const QNetworkRequest sent = reply->request();
        // Set only for requests sent with a custom verb. Plain gets and posts leave it empty, and
        // the verb then comes from the operation.
        request.verb = sent.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        if (request.verb.isEmpty())
            request.verb = reply->operation() == QNetworkAccessManager::PostOperation ? "POST" : "GET";
        // Path and query stay percent-encoded, so a raw replay asks for the same target.
        request.target = sent.url().path(QUrl::FullyEncoded).toUtf8();
        if (sent.url().hasQuery())
            request.target += '?' + sent.url().query(QUrl::FullyEncoded).toUtf8();
        for (const QByteArray &name : sent.rawHeaderList())
            request.headers.append({ name, sent.rawHeader(name) });
        requests.append(request);
        // A reply without a Content-Length header adds 0 here, which keeps both lists the same
        // length.
        answerBytes.append(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
}

// The qint64 start value sets the type of the sum; a plain 0 would add up in int.
qint64 RequestRecorder::bytes() const
{
    return std::accumulate(answerBytes.cbegin(), answerBytes.cend(), qint64(0));
}

// Turns recorded GETs under /rest/v1/ into JSON for the node script and skips other requests. For
// example, /rest/v1/orders?select=id&site=eq.5&order=day.desc&limit=20 becomes table "orders",
// select "id", eq [["site","5"]], order [{column "day", ascending false, nullsFirst false}] and
// limit 20.
QJsonArray describeReads(const QList<RawRequest> &requests)
{
    QJsonArray reads;
    for (const RawRequest &request : requests) {
        const QUrl url(QString::fromUtf8(request.target));
        if (request.verb != "GET" || !url.path().startsWith(u"/rest/v1/"_s))
            continue;
        // The prefix /rest/v1/ is 9 characters long, so the table name is what follows it.
        QJsonObject read{ { u"table"_s, url.path().mid(9) } };
        QJsonArray filters;
        const QUrlQuery query(url);
        // Values are decoded here, since they go into the JSON as plain text and not into a URL.
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (key == u"select"_s) {
                read.insert(u"select"_s, value);
            } else if (key == u"order"_s) {
                QJsonArray orders;
                for (const QString &term : value.split(u',')) {
                    const QStringList parts = term.split(u'.');
                    orders.append(QJsonObject{ { u"column"_s, parts.value(0) },
                        { u"ascending"_s, parts.contains(u"asc"_s) },
                        { u"nullsFirst"_s, parts.contains(u"nullsfirst"_s) } });
                }
                read.insert(u"order"_s, orders);
            } else if (key == u"offset"_s || key == u"limit"_s) {
                read.insert(key, value.toLongLong());
            } else if (value.startsWith(u"eq."_s)) {
                // Filters are [column, value] pairs in an array, not keys of an object, so two
                // filters on one column both survive.
                filters.append(QJsonArray{ key, value.mid(3) });
            }
        }
        read.insert(u"eq"_s, filters);
        reads.append(read);
    }
    return reads;
}

namespace {

// The JavaScript reference: one Node process, signed in once, that runs the reads on "run".
class NodeReference
{
public:
    // Returns only after the script's first line, so the start of node and its sign-in stay out of
    // the times run() gives.
    NodeReference(const QString &script, const QUrl &url, const QString &key, const QString &email,
        const QString &password, const QString &readsFile, const QString &mode)
    {
        // Only stderr is passed through; stdout carries the answers that _line() reads.
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(u"node"_s, { script, url.toString(), key, email, password, readsFile, mode });
        if (!_process.waitForStarted(10'000))
            qFatal("cannot start node");
        _line(); // "ready" once signed in
    }
    ~NodeReference()
    {
        _process.write("quit\n");
        if (!_process.waitForFinished(5000))
            _process.kill();
    }
    // The time is the number the script answers with, so the pipe and the wait on this side are
    // not added to it.
    double run()
    {
        _process.write("run\n");
        return _line().toDouble();
    }
    // Reads one whole answer. A line that begins with "error", or no line within 60 seconds, ends
    // the benchmark.
    QByteArray _line()
    {
        // The event loop keeps running meanwhile: a relay of this process may carry node's requests.
        if (!spinUntil([this] { return _process.canReadLine(); }, 60'000))
            qFatal("node gave no answer");
        const QByteArray line = _process.readLine().trimmed();
        if (line.startsWith("error"))
            qFatal("node: %s", line.constData());
        return line;
    }

private:
    QProcess _process;
};

// The role is checked after the clock is read. Without the check, a load that came back empty
// would count as a very fast one.
double timedLoad(TovraBackend &backend)
{
    const qint64 start = nowNs();
    const TovraWorkspace workspace = awaitTask(tovraLoadWorkspace(backend));
    const double elapsed = msSince(start);
    if (!workspace.role)
        qFatal("the account has no role: the load read nothing");
    return elapsed;
}

} // namespace

// The first load supplies the sequence that the raw connection and the node script repeat, so it
// comes before both. The link part runs only with link-ms above 0, the node parts only with
// node-script.
int runWorkspace(const Options &options)
{
    const BenchBackend local = benchBackend(options.value(u"home"_s));
    const QString email = options.value(u"account"_s, u"owner"_s) + u"@tovra.local"_s;
    const int rounds = options.number(u"rounds"_s, 10);
    const QString script = options.value(u"node-script"_s);

    Client client(local.url, local.key);
    client.signIn(email, local.password);
    RequestRecorder recorder(*client.backend);
    timedLoad(*client.backend); // warms the connection, and records the sequence
    const QList<RawRequest> sequence = recorder.requests;
    recorder.disconnect();
    // The recording connection has the network manager as its sender, so it is cut from that side.
    // Left in place, every timed load would also pay for recording.
    QObject::disconnect(&client.backend->network(), nullptr, &recorder, nullptr);

    QTemporaryDir folder;
    const QString readsFile = folder.filePath(u"reads.json"_s);
    {
        // The file is flushed and closed at the end of this block, before node is started and
        // given its path.
        QFile file(readsFile);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(describeReads(sequence)).toJson());
    }

    RawConnection raw(local.url);
    // An untimed pass, as the client had; its result is dropped.
    timedRaw(raw, sequence);
    std::unique_ptr<NodeReference> node;
    if (!script.isEmpty()) {
        node = std::make_unique<NodeReference>(
            script, local.url, local.key, email, local.password, readsFile, u"time"_s);
        node->run();
    }

    QList<double> clientMs, rawMs, nodeMs;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with another of the three, so none always follows the same one.
        for (int turn = 0; turn < 3; ++turn) {
            // Round 0 runs client, raw, node; round 1 raw, node, client; round 2 node, client,
            // raw.
            switch ((round + turn) % 3) {
            case 0:
                clientMs.append(timedLoad(*client.backend));
                break;
            case 1:
                rawMs.append(timedRaw(raw, sequence));
                break;
            case 2:
                // Without a script this turn passes idle and nodeMs stays empty, which is why its
                // figure is also guarded.
                if (node)
                    nodeMs.append(node->run());
                break;
            }
        }
    }
    const QString account = email.section(u'@', 0, 0);
    // On a link like a site's to the hosted backend: the same load and the same reads raw, both
    // through it, and what crossed it.
    const int linkMs = options.number(u"link-ms"_s, 0);
    if (linkMs > 0) {
        // Widened before multiplying: in int, anything above 2147 Mbit/s would overflow.
        const qint64 bits = qint64(options.number(u"link-mbit"_s, 20)) * 1'000'000;
        // The option is a whole round trip and the link gets half of it: 80 gives 40 ms.
        LinkThread link(local.url, std::chrono::milliseconds(linkMs / 2), bits);
        Client linked(link.url(), local.key);
        const qint64 signInStart = nowNs();
        linked.signIn(email, local.password);
        const double signInMs = msSince(signInStart);
        // Created after the sign-in, and its size is read after a single load, so the count covers
        // just that load.
        RequestRecorder linkRecorder(*linked.backend);
        timedLoad(*linked.backend);
        const qsizetype requests = linkRecorder.requests.size();
        RawConnection linkRaw(link.url());
        timedRaw(linkRaw, sequence);
        QList<double> linkClientMs, linkRawMs, linkBytes;
        // Half the rounds, but at least 3: 10 gives 5, 4 gives 3.
        for (int round = 0; round < std::max(3, rounds / 2); ++round) {
            // Counts are cleared just before the load and read before the raw pass, which crosses
            // the same link and would add its bytes.
            link.resetCounts();
            linkClientMs.append(timedLoad(*linked.backend));
            linkBytes.append(double(link.bytesUp() + link.bytesDown()));
            linkRawMs.append(timedRaw(linkRaw, sequence));
        }
        // Waiting is the median load time divided by the round trip: 400 ms at 80 ms reads as 5.0.
        figure(u"P2 workspace load (%1) on a %2 ms, %3 Mbit/s link vs the same reads raw on it"_s.arg(account)
                   .arg(linkMs)
                   .arg(bits / 1'000'000),
            median(linkClientMs), median(linkRawMs), u"ms"_s, u"<= 1.30x"_s,
            u"%1 requests, %2 round trips' worth of waiting, %3 kB on the wire a load; sign-in took %4 ms"_s
                .arg(requests)
                .arg(median(linkClientMs) / linkMs, 0, 'f', 1)
                .arg(median(linkBytes) / 1000.0, 0, 'f', 1)
                .arg(signInMs, 0, 'f', 1));
    }
    figure(u"P2 workspace load (%1) vs raw keep-alive"_s.arg(account), median(clientMs), median(rawMs),
        u"ms"_s, u"<= 1.30x"_s,
        u"%1 requests, medians of %2 alternating rounds"_s.arg(sequence.size()).arg(rounds));
    if (node) {
        figure(u"P2 workspace load (%1) vs supabase-js in Node"_s.arg(account), median(clientMs),
            median(nodeMs), u"ms"_s, u"<= 0.60x"_s,
            u"same reads through the official client's query builder"_s);
    }
    node.reset();

    // Connections: a fresh client signs in and loads once through a counting relay.
    CountingRelay relay(quint16(local.url.port()));
    {
        Client counted(relay.url(), local.key);
        counted.signIn(email, local.password);
        timedLoad(*counted.backend);
    }
    const int clientConnections = relay.accepted();
    // Stays -1 when node did not run, which leaves the note of the figure empty.
    int nodeConnections = -1;
    if (!script.isEmpty()) {
        CountingRelay nodeRelay(quint16(local.url.port()));
        // Declared after the relay, so the node process is ended before the relay it talks through
        // is destroyed.
        NodeReference counted(
            script, nodeRelay.url(), local.key, email, local.password, readsFile, u"time"_s);
        counted.run();
        nodeConnections = nodeRelay.accepted();
    }
    figure(u"P2 TCP connections opened (sign-in + load)"_s, clientConnections, 1, u"connections"_s,
        u"1 connection"_s,
        nodeConnections >= 0 ? u"supabase-js opened %1"_s.arg(nodeConnections) : QString());
    return 0;
}

} // namespace TovraBench
