// P5: what one order change costs the backend while many signed-in clients follow it. A
// gateway of its own on the benchmark's database serves a set of home shells in this process,
// each signed in as one of the demo accounts in turn; another client sends orders, and for each
// order the gateway's and the database's CPU time and the bytes the gateway wrote are taken from
// the moment it is sent until every follower holds it and is idle. Loopback only, each change
// bounded in time.

#include "bench_client.h"
#include "bench_common.h"
#include "tovra_test_client.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_realtime.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TovraBench {

namespace {

// utime + stime of a process, in seconds; with its reaped children's when asked.
double cpuSeconds(qint64 pid, bool children)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    double sum = fields.value(11).toDouble() + fields.value(12).toDouble();
    if (children)
        sum += fields.value(13).toDouble() + fields.value(14).toDouble();
    return sum / ticks;
}

qint64 parentOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The database cluster's CPU time: the postmaster, the backends it reaped and those running.
double databaseSeconds(qint64 postmaster)
{
    double sum = cpuSeconds(postmaster, true);
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && parentOf(pid) == postmaster)
            sum += cpuSeconds(pid, false);
    }
    return sum;
}

// Bytes a process wrote (sockets included).
qint64 writtenBytes(qint64 pid)
{
    QFile io(u"/proc/%1/io"_s.arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// Says why the measurement stopped; the caller returns the failure, so what it started is stopped.
int failed(const char *reason)
{
    std::fprintf(stderr, "tovra-bench follow: %s\n", reason);
    return 1;
}

struct Follower
{
    std::unique_ptr<Client> client;
    std::unique_ptr<TovraCloudHome> home;
};

} // namespace

int runFollow(const Options &options)
{
    const BenchBackend local = benchBackend(options.value(u"home"_s));
    const int clients = options.number(u"clients"_s, 20);
    const int changes = options.number(u"changes"_s, 3);
    const int workers = options.number(u"workers"_s, 2);
    const QString binary = options.value(u"gateway"_s);
    QFile postmasterFile(options.value(u"home"_s) + u"/pgdata/postmaster.pid"_s);
    if (!postmasterFile.open(QIODevice::ReadOnly))
        return failed("cannot read the database's postmaster.pid");
    const qint64 postmaster = postmasterFile.readLine().trimmed().toLongLong();

    // The followers' gateway: its own process, so its CPU time and writes are theirs alone. It is
    // stopped on every way out of here, and ends with this process should that die (an abort
    // skips the destructors).
    QTemporaryDir folder;
    const QString portFile = folder.filePath(u"port"_s);
    QProcess gateway;
    gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gateway.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const auto stopGateway = qScopeGuard([&gateway] {
        gateway.terminate();
        if (!gateway.waitForFinished(10'000)) {
            gateway.kill();
            gateway.waitForFinished(2'000);
        }
    });
    gateway.start(binary,
        { u"--home"_s, options.value(u"home"_s), u"--port"_s, u"0"_s, u"--port-file"_s, portFile,
            u"--workers"_s, QString::number(workers) });
    if (!spinUntil([&] { return QFile::exists(portFile) && QFile(portFile).size() > 0; }, 30'000))
        return failed("the followers' gateway did not start");
    QFile port(portFile);
    port.open(QIODevice::ReadOnly);
    const QUrl url(u"http://127.0.0.1:%1"_s.arg(QString::fromUtf8(port.readAll().trimmed())));

    // Declared after the gateway, so the followers go before it does.
    const QStringList accounts{ u"owner"_s, u"accounts"_s, u"factory"_s, u"projects"_s, u"viewer"_s };
    std::vector<Follower> followers;
    for (int i = 0; i < clients; ++i) {
        Follower follower;
        follower.client = std::make_unique<Client>(url, local.key);
        follower.client->signIn(accounts.at(i % accounts.size()) + u"@tovra.local"_s, local.password);
        follower.home = std::make_unique<TovraCloudHome>(*follower.client->backend, TovraHomeInputs{});
        followers.push_back(std::move(follower));
    }
    const auto idle = [&] {
        return std::all_of(followers.begin(), followers.end(), [](const Follower &follower) {
            return !follower.home->follower().loading() && !follower.home->follower().refreshing()
                && follower.home->follower().ordersChannel()->feedAttached();
        });
    };
    if (!spinUntil(idle, 600'000))
        return failed("the followers never loaded");
    // The catch-up loads after the feeds were attached end first.
    QThread::msleep(500);
    if (!spinUntil(idle, 600'000))
        return failed("the followers never settled");

    Client other(local.url, local.key);
    other.signIn(u"projects@tovra.local"_s, local.password);
    const QString creator = other.backend->currentSession()->userId();
    QList<double> gatewayCpu, databaseCpu, written, settleMs;
    for (int change = 0; change < changes; ++change) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject line{ { u"stone"_s, u"رخام كرارة"_s }, { u"finish"_s, u"لامع"_s },
            { u"length_cm"_s, 120.0 }, { u"width_cm"_s, 60.0 }, { u"qty"_s, 4 } };
        const QJsonObject row{ { u"id"_s, id }, { u"created_by"_s, creator },
            { u"project_id"_s, u"b0000000-0000-4000-8000-000000000001"_s }, { u"priority"_s, u"normal"_s },
            { u"lines"_s, QJsonArray{ line } } };
        const double gatewayBefore = cpuSeconds(gateway.processId(), false);
        const double databaseBefore = databaseSeconds(postmaster);
        const qint64 writtenBefore = writtenBytes(gateway.processId());
        const qint64 start = nowNs();
        bool inserted = false;
        std::exception_ptr failure;
        auto insertion = insertOrder(*other.backend, row, inserted, failure);
        const bool followed = spinUntil(
            [&] {
                return inserted
                    && std::all_of(followers.begin(), followers.end(), [&](const Follower &follower) {
                           if (follower.home->follower().refreshing())
                               return false;
                           for (const TovraOrderRecord &order : follower.home->workspace().orders) {
                               if (order.id == id)
                                   return true;
                           }
                           return false;
                       });
            },
            300'000);
        if (!followed || failure)
            return failed("the followers did not all show the order in time");
        settleMs.append(msSince(start));
        gatewayCpu.append((cpuSeconds(gateway.processId(), false) - gatewayBefore) * 1000.0);
        databaseCpu.append((databaseSeconds(postmaster) - databaseBefore) * 1000.0);
        written.append(double(writtenBytes(gateway.processId()) - writtenBefore));
    }
    std::printf("follow_clients %d\n", clients);
    std::printf("follow_settle_ms %.3f\n", median(settleMs));
    std::printf("follow_slowest_settle_ms %.3f\n", maximum(settleMs));
    std::printf("follow_gateway_cpu_ms %.3f\n", median(gatewayCpu));
    std::printf("follow_database_cpu_ms %.3f\n", median(databaseCpu));
    std::printf("follow_written_bytes %.0f\n", median(written));
    std::fflush(stdout);
    return 0;
}

} // namespace TovraBench
