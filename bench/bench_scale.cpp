// P3 and P4 at company scale, in the program's real window under X: sign-in on the login
// screen -> home usable; peak memory; the statement of a 20,000-entry ledger opened and
// scrolled end to end frame by frame; an order inserted by another client -> the reload it
// starts, and that reload against the same reads sent raw.
//
// "scale-once" is one fresh process (one sign-in, its own peak memory); "p3" runs it several
// times and prints the figures.

#include "bench_client.h"
#include "bench_common.h"
#include "bench_tasks.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_page.h"
#include "tovra_cloud/tovra_theme.h"
#include "tovra_session_storage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QStyleFactory>
#include <QUuid>
#include <QWindow>

#include <cstdio>
#include <time.h>

using namespace Qt::StringLiterals;

namespace TovraBench {

namespace {

void report(const QString &key, double value)
{
    std::printf("%s %.3f\n", qPrintable(key), value);
    std::fflush(stdout);
}

QCoro::Task<> insertOrder(TovraBackend &backend, QJsonObject row, bool &done, std::exception_ptr &failure)
{
    try {
        co_await backend.insert(u"tovra_manufacturing_orders"_s, row);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
}

// The CPU time of this thread: on a machine shared with other work, a frame's wall time also
// holds the time the thread waited for a core; its CPU time is what the program itself spent.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double currentRssMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

struct Frames
{
    QList<double> wallMs;
    QList<double> cpuMs;
};

// Frames of scrolling a list from top to bottom, a page at a time: each frame is the scroll and
// the synchronous repaint of the window.
Frames scrollFrames(QWidget &window, QListView &list)
{
    QScrollBar *bar = list.verticalScrollBar();
    Frames frames;
    const int step = std::max(1, list.viewport()->height());
    for (int value = 0;; value += step) {
        const qint64 start = nowNs();
        const qint64 cpuStart = threadCpuNs();
        bar->setValue(std::min(value, bar->maximum()));
        window.repaint();
        frames.cpuMs.append(double(threadCpuNs() - cpuStart) / 1e6);
        frames.wallMs.append(msSince(start));
        if (value >= bar->maximum())
            break;
    }
    return frames;
}

} // namespace

int runScaleOnce(const Options &options)
{
    const QJsonObject settings = backendSettings(options.value(u"home"_s));
    const QUrl url(u"http://127.0.0.1:%1"_s.arg(settings.value(u"gateway_port"_s).toInt()));
    const QString key = settings.value(u"publishable_key"_s).toString();
    const QString password = settings.value(u"demo_password"_s).toString();
    const QString account = options.value(u"account"_s, u"owner"_s);
    const int realtimeRounds = options.number(u"realtime"_s, 0);
    const bool statement = options.arguments.contains(u"--statement"_s);

    // As start-up builds the program, with the session kept where the program keeps it.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QApplication::setFont(tovraUiFont());
    QTemporaryDir folder;
    TovraSettingsPreferences preferences(folder.filePath(u"preferences.ini"_s));
    TovraBackendOptions backendOptions;
    backendOptions.url = url;
    backendOptions.clientKey = key;
    TovraBackend backend(backendOptions, std::make_unique<TovraKeychainSessionStorage>(preferences));
    TovraBackend::setInstance(&backend);
    finish(backend.initialize());
    TovraOnlineApp app(backend, preferences);
    app.resize(1100, 720);
    app.show();
    if (!spinUntil([&] { return app.windowHandle() && app.windowHandle()->isExposed(); }, 10'000))
        qFatal("the window was never shown");

    app.findChild<QLineEdit *>(u"login-email"_s)->setText(account + u"@tovra.local"_s);
    app.findChild<QLineEdit *>(u"login-password"_s)->setText(password);
    const qint64 signInStart = nowNs();
    app.findChild<QAbstractButton *>(u"login-submit"_s)->click();
    TovraCloudHome *home = nullptr;
    const bool usable = spinUntil(
        [&] {
            home = app.findChild<TovraCloudHome *>();
            return home && !home->loading() && !home->refreshing();
        },
        120'000);
    if (!usable || home->error()) {
        qFatal("the home shell did not load: %s",
            home && home->error() ? qPrintable(*home->error()) : "no answer in time");
    }
    app.repaint();
    report(u"home_ms"_s, msSince(signInStart));
    report(u"home_peak_mib"_s, double(peakKiB()) / 1024.0);

    if (statement) {
        auto *list = app.findChild<QListView *>(u"statement-entries"_s);
        if (!list || list->model()->rowCount() < 20'000)
            qFatal("the statement shows too few entries");
        // Opened: from the menu entry to the painted page, coming from another page.
        app.findChild<QAbstractButton *>(u"menu-"_s + tovraPage(TovraPageId::Settings).key)->click();
        app.repaint();
        const qint64 openStart = nowNs();
        app.findChild<QAbstractButton *>(u"menu-"_s + tovraPage(TovraPageId::Home).key)->click();
        app.repaint();
        report(u"statement_open_ms"_s, msSince(openStart));
        const Frames frames = scrollFrames(app, *list);
        const auto over = [](const QList<double> &values) {
            return double(std::count_if(values.begin(), values.end(), [](double ms) { return ms > 16; }));
        };
        report(u"statement_frames"_s, double(frames.wallMs.size()));
        report(u"statement_frame_max_ms"_s, maximum(frames.wallMs));
        report(u"statement_frame_median_ms"_s, median(frames.wallMs));
        report(u"statement_frames_over_16ms"_s, over(frames.wallMs));
        report(u"statement_frame_cpu_max_ms"_s, maximum(frames.cpuMs));
        report(u"statement_frames_cpu_over_16ms"_s, over(frames.cpuMs));
    }

    if (realtimeRounds > 0) {
        // The other client: the project supervisor, sending orders to a project of theirs.
        Client other(url, key);
        other.signIn(u"projects@tovra.local"_s, password);
        const QString creator = other.backend->currentSession()->userId();
        RequestRecorder recorder(backend);
        QList<RawRequest> sequence;
        RawConnection raw(url);
        QList<double> eventMs, reloadMs, visibleMs, rawMs;
        for (int round = 0; round < realtimeRounds + 1; ++round) {
            recorder.requests.clear();
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QJsonObject line{ { u"stone"_s, u"رخام كرارة"_s }, { u"finish"_s, u"لامع"_s },
                { u"length_cm"_s, 120.0 }, { u"width_cm"_s, 60.0 }, { u"qty"_s, 4 } };
            const QJsonObject row{ { u"id"_s, id }, { u"created_by"_s, creator },
                { u"project_id"_s, u"b0000000-0000-4000-8000-000000000001"_s },
                { u"priority"_s, u"normal"_s }, { u"lines"_s, QJsonArray{ line } } };
            bool inserted = false;
            std::exception_ptr failure;
            const qint64 sent = nowNs();
            auto insertion = insertOrder(*other.backend, row, inserted, failure);
            if (!spinUntil([&] { return home->refreshing(); }, 10'000))
                qFatal("no reload followed the order");
            const double event = msSince(sent);
            const qint64 reloadStart = nowNs();
            const bool shown = spinUntil(
                [&] {
                    if (home->refreshing())
                        return false;
                    for (const TovraRow &order : home->workspace().orderRows) {
                        if (order.value(u"id"_s).toString() == id)
                            return true;
                    }
                    return false;
                },
                60'000);
            if (!shown || !spinUntil([&] { return inserted; }, 10'000) || failure)
                qFatal("the order never showed in the workspace");
            const double reload = msSince(reloadStart);
            const double visible = msSince(sent);
            if (round == 0) {
                sequence = recorder.requests; // the reload's reads, replayed raw below
                timedRaw(raw, sequence);
                continue; // the first round warms both paths
            }
            if (round == 1)
                report(u"realtime_rss_first_mib"_s, currentRssMiB());
            eventMs.append(event);
            reloadMs.append(reload);
            visibleMs.append(visible);
            rawMs.append(timedRaw(raw, sequence));
        }
        report(u"realtime_event_ms"_s, median(eventMs));
        report(u"realtime_reload_ms"_s, median(reloadMs));
        report(u"realtime_visible_ms"_s, median(visibleMs));
        report(u"realtime_raw_ms"_s, median(rawMs));
        report(u"realtime_requests"_s, double(sequence.size()));
        report(u"realtime_peak_mib"_s, double(peakKiB()) / 1024.0);
        report(u"realtime_rss_last_mib"_s, currentRssMiB());
    }
    return 0;
}

double timedRaw(RawConnection &connection, const QList<RawRequest> &requests)
{
    const qint64 start = nowNs();
    for (const RawRequest &request : requests) {
        const int status = connection.send(request);
        if (status < 200 || status >= 300)
            qFatal("replay refused: %d for %s", status, request.target.constData());
    }
    return msSince(start);
}

namespace {

QHash<QString, double> scaleOnce(const QString &self, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, QStringList{ u"scale-once"_s } + arguments);
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        qFatal("scale-once %s failed", qPrintable(arguments.join(u' ')));
    QHash<QString, double> values;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            values.insert(QString::fromUtf8(parts[0]), parts[1].toDouble());
    }
    return values;
}

} // namespace

int runScale(const Options &options)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString home = options.value(u"home"_s);
    const int runs = options.number(u"runs"_s, 5);
    const int realtimeRounds = options.number(u"realtime"_s, 10);

    // The owner reads everything; the ledger account reads its 20,000 entries in pages. The two
    // accounts take turns.
    QList<double> ownerHome, ownerPeak, ledgerHome, ledgerPeak;
    QHash<QString, double> statement, realtime;
    for (int run = 0; run < runs; ++run) {
        QHash<QString, double> owner = scaleOnce(self,
            { u"--home"_s, home, u"--account"_s, u"owner"_s, u"--realtime"_s,
                QString::number(run == 0 ? realtimeRounds : 0) });
        QHash<QString, double> ledger = scaleOnce(self,
            run == 0 ? QStringList{ u"--home"_s, home, u"--account"_s, u"ledger"_s, u"--statement"_s }
                     : QStringList{ u"--home"_s, home, u"--account"_s, u"ledger"_s });
        ownerHome.append(owner.value(u"home_ms"_s));
        ownerPeak.append(owner.value(u"home_peak_mib"_s));
        ledgerHome.append(ledger.value(u"home_ms"_s));
        ledgerPeak.append(ledger.value(u"home_peak_mib"_s));
        if (run == 0) {
            statement = ledger;
            realtime = owner;
        }
    }
    const QString runsNote = u"median of %1 fresh processes"_s.arg(runs);
    figure(u"P3 sign-in -> home usable (owner, at scale)"_s, median(ownerHome), 2000, u"ms"_s, u"<= 2 s"_s,
        runsNote);
    figure(u"P3 sign-in -> home usable (ledger, 20,000 entries)"_s, median(ledgerHome), 2000, u"ms"_s,
        u"<= 2 s"_s, runsNote);
    figure(u"P3 peak memory, owner home at scale"_s, median(ownerPeak), 300, u"MiB"_s, u"<= 300 MiB"_s,
        u"after %1 realtime reloads: %2 MiB"_s.arg(realtimeRounds)
            .arg(realtime.value(u"realtime_peak_mib"_s), 0, 'f', 1));
    figure(u"P3 peak memory, ledger home"_s, median(ledgerPeak), 300, u"MiB"_s, u"<= 300 MiB"_s);
    figure(u"P3 statement opened (20,000 entries)"_s, statement.value(u"statement_open_ms"_s), 16, u"ms"_s,
        u"<= 16 ms a frame"_s);
    figure(u"P3 statement scrolled end to end, slowest frame"_s, statement.value(u"statement_frame_max_ms"_s),
        16, u"ms"_s, u"<= 16 ms a frame"_s,
        u"%1 frames, median %2 ms, %3 over 16 ms; CPU time: slowest %4 ms, %5 over 16 ms"_s
            .arg(statement.value(u"statement_frames"_s))
            .arg(statement.value(u"statement_frame_median_ms"_s), 0, 'f', 2)
            .arg(statement.value(u"statement_frames_over_16ms"_s))
            .arg(statement.value(u"statement_frame_cpu_max_ms"_s), 0, 'f', 1)
            .arg(statement.value(u"statement_frames_cpu_over_16ms"_s)));
    figure(u"P4 order by another client -> reload started"_s, realtime.value(u"realtime_event_ms"_s), 150,
        u"ms"_s, u"<= 150 ms"_s,
        u"visible after %1 ms in all; median of %2"_s.arg(realtime.value(u"realtime_visible_ms"_s), 0, 'f', 1)
            .arg(realtimeRounds));
    figure(u"P4 reload at scale (owner) vs raw keep-alive"_s, realtime.value(u"realtime_reload_ms"_s),
        realtime.value(u"realtime_raw_ms"_s), u"ms"_s, u"<= 1.30x"_s,
        u"%1 requests, alternating"_s.arg(realtime.value(u"realtime_requests"_s)));
    return 0;
}

} // namespace TovraBench
