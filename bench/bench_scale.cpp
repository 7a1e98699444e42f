// P3 and P4 at company scale, in the program's real window under X: sign-in on the login
// screen -> home usable; peak memory; the statement of a 20,000-entry ledger and the 20,000
// orders opened and scrolled end to end frame by frame, the orders filtered keystroke by
// keystroke; the attendance roster of the largest site and the person picker searched keystroke
// by keystroke; an order inserted by another client -> the reload it starts -> the order on the
// orders page, and that reload against the same reads sent raw.
//
// "scale-once" is one fresh process (one sign-in, its own peak memory); "p3" runs it several
// times and prints the figures.

#include "bench_client.h"
#include "bench_common.h"
#include "tovra_test_client.h"

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_page.h"
#include "tovra_cloud/tovra_theme.h"
#include "tovra_session_storage.h"
#include "widgets/tovra_card_list.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTableView>
#include <QTimer>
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

struct Frames
{
    QList<double> wallMs;
    QList<double> cpuMs;
};

// Frames of scrolling a list from top to bottom, a page at a time: each frame is the scroll and
// the synchronous repaint of the window. A long list is laid out in batches between events, so
// the scroll starts once its last row has a place.
Frames scrollFrames(QWidget &window, QListView &list)
{
    QAbstractItemModel *rows = list.model();
    if (!spinUntil(
            [&] {
                return rows->rowCount() == 0
                    || list.visualRect(rows->index(rows->rowCount() - 1, 0)).isValid();
            },
            10'000))
        qFatal("the list was never laid out to its end");
    QScrollBar *bar = list.verticalScrollBar();
    Frames frames;
    const int step = std::max(1, list.viewport()->height());
    for (int value = 0;; value += step) {
        const qint64 start = nowNs();
        const qint64 cpuStart = tovraBenchClockNs(CLOCK_THREAD_CPUTIME_ID);
        bar->setValue(std::min(value, bar->maximum()));
        window.repaint();
        frames.cpuMs.append(double(tovraBenchClockNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / 1e6);
        frames.wallMs.append(msSince(start));
        if (value >= bar->maximum())
            break;
    }
    return frames;
}

double over16(const QList<double> &values)
{
    return double(std::count_if(values.begin(), values.end(), [](double ms) { return ms > 16; }));
}

void reportFrames(const QString &prefix, const Frames &frames)
{
    report(prefix + u"_frames"_s, double(frames.wallMs.size()));
    report(prefix + u"_frame_max_ms"_s, maximum(frames.wallMs));
    report(prefix + u"_frame_median_ms"_s, median(frames.wallMs));
    report(prefix + u"_frames_over_16ms"_s, over16(frames.wallMs));
    report(prefix + u"_frame_cpu_max_ms"_s, maximum(frames.cpuMs));
    report(prefix + u"_frames_cpu_over_16ms"_s, over16(frames.cpuMs));
}

// What the user-interface thread did between two turns of its event loop, seen from a timer
// that fires every 2 ms: each gap between two firings is a frame the window could not have been
// drawn sooner, in wall time and in the thread's CPU time.
class FrameProbe : public QObject
{
public:
    FrameProbe()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(2);
        connect(&_timer, &QTimer::timeout, this, [this] { _tick(); });
    }
    void start()
    {
        _frames = {};
        _wall = nowNs();
        _cpu = tovraBenchClockNs(CLOCK_THREAD_CPUTIME_ID);
        _timer.start();
    }
    Frames stop()
    {
        _tick();
        _timer.stop();
        return _frames;
    }

private:
    void _tick()
    {
        const qint64 wall = nowNs();
        const qint64 cpu = tovraBenchClockNs(CLOCK_THREAD_CPUTIME_ID);
        _frames.wallMs.append(double(wall - _wall) / 1e6);
        _frames.cpuMs.append(double(cpu - _cpu) / 1e6);
        _wall = wall;
        _cpu = cpu;
    }
    QTimer _timer;
    Frames _frames;
    qint64 _wall = 0;
    qint64 _cpu = 0;
};

// Everything the event loop has queued, then the window painted: what a user waits for after
// an input before the screen shows its effect.
void settle(QWidget &window)
{
    QCoreApplication::processEvents();
    window.repaint();
}

// Types the text into the field one character at a time; each keystroke is the edit, the work
// it queues and the repaint of the window.
Frames keystrokes(QWidget &window, QLineEdit &field, const QString &text)
{
    Frames frames;
    for (qsizetype length = 1; length <= text.size(); ++length) {
        const qint64 start = nowNs();
        const qint64 cpuStart = tovraBenchClockNs(CLOCK_THREAD_CPUTIME_ID);
        field.setText(text.left(length));
        settle(window);
        frames.cpuMs.append(double(tovraBenchClockNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / 1e6);
        frames.wallMs.append(msSince(start));
    }
    return frames;
}

template <typename T> T *child(QObject &root, const QString &name)
{
    T *found = root.findChild<T *>(name);
    if (!found)
        qFatal("no %s", qPrintable(name));
    return found;
}

// Opens a page from the menu, coming from another page; the milliseconds to its painted frame.
double openPage(QWidget &window, TovraPageId page)
{
    child<QAbstractButton>(window, u"menu-"_s + tovraPage(TovraPageId::Settings).key)->click();
    settle(window);
    const qint64 start = nowNs();
    child<QAbstractButton>(window, u"menu-"_s + tovraPage(page).key)->click();
    settle(window);
    return msSince(start);
}

// The orders page with every order of the company: opened, filtered by a project name typed
// key by key, the filter cleared, and the whole list scrolled.
void measureOrders(QWidget &window)
{
    report(u"orders_open_ms"_s, openPage(window, TovraPageId::Orders));
    auto *list = child<QListView>(window, u"orders-list"_s);
    if (list->model()->rowCount() < 20'000)
        qFatal("the orders page shows too few orders");
    report(u"orders_peak_mib"_s, double(peakKiB()) / 1024.0);
    auto *search = child<QLineEdit>(window, u"orders-search"_s);
    const Frames typed = keystrokes(window, *search, u"المعادي 12"_s);
    const int shown = list->model()->rowCount();
    if (shown == 0 || shown >= 20'000)
        qFatal("the orders filter kept %d cards", shown);
    reportFrames(u"orders_filter"_s, typed);
    report(u"orders_filter_shown"_s, shown);
    const qint64 clearStart = nowNs();
    search->clear();
    settle(window);
    report(u"orders_filter_clear_ms"_s, msSince(clearStart));
    // Narrowed to the orders in production, then searched key by key within them.
    auto *stage = child<QComboBox>(window, u"orders-stage"_s);
    const qint64 stageStart = nowNs();
    stage->setCurrentIndex(stage->findData(u"in_production"_s));
    settle(window);
    report(u"orders_stage_ms"_s, msSince(stageStart));
    report(u"orders_stage_shown"_s, list->model()->rowCount());
    reportFrames(u"orders_stage_filter"_s, keystrokes(window, *search, u"المعادي 12"_s));
    search->clear();
    stage->setCurrentIndex(0);
    settle(window);
    reportFrames(u"orders_scroll"_s, scrollFrames(window, *list));
}

QCoro::Task<> callProcedure(
    TovraBackend &backend, QString procedure, QJsonObject parameters, bool &done, std::exception_ptr &failure)
{
    try {
        co_await backend.rpc(procedure, parameters);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
}

// The attendance roster of the first factory location, which holds a third of the people: the
// roster loaded, searched key by key, then the person picker over all the location's people
// searched key by key.
void measureAttendance(QWidget &window)
{
    openPage(window, TovraPageId::Attendance);
    auto *screen = child<QWidget>(window, u"attendance-screen"_s);
    QComboBox *sites = nullptr;
    for (QComboBox *box : screen->findChildren<QComboBox *>()) {
        if (box->objectName().startsWith(u"attendance-site-"_s))
            sites = box;
    }
    if (!sites)
        qFatal("no site list on the attendance page");
    const int site = sites->findData(u"entity:e0000000-0000-4000-8000-000000000001"_s);
    if (site < 0)
        qFatal("the first location is not an attendance site");
    auto *roster = child<QTableView>(window, u"attendance-roster"_s);
    auto *progress = child<QWidget>(window, u"attendance-progress"_s);
    const qint64 loadStart = nowNs();
    // As a choice in the list: the screen follows the user's picks, not the list's index.
    sites->setCurrentIndex(site);
    Q_EMIT sites->activated(site);
    if (!spinUntil([&] { return !progress->isVisible() && roster->model()->rowCount() > 0; }, 60'000))
        qFatal("the roster never loaded");
    settle(window);
    report(u"roster_load_ms"_s, msSince(loadStart));
    report(u"roster_rows"_s, roster->model()->rowCount());
    auto *search = child<QLineEdit>(window, u"attendance-search"_s);
    reportFrames(u"roster_search"_s, keystrokes(window, *search, u"محمد المصري"_s));
    search->clear();
    settle(window);

    const qint64 pickerStart = nowNs();
    child<QAbstractButton>(window, u"attendance-add-person"_s)->click();
    settle(window);
    report(u"picker_open_ms"_s, msSince(pickerStart));
    auto *picker = child<QLineEdit>(window, u"attendance-person-search"_s);
    reportFrames(u"picker_search"_s, keystrokes(window, *picker, u"محمد المصري"_s));
    auto *matches = child<QListView>(window, u"attendance-picker-list"_s);
    report(u"picker_matches"_s, matches->model()->rowCount());
}

} // namespace

int runScaleOnce(const Options &options)
{
    const BenchBackend local = benchBackend(options.value(u"home"_s));
    const QString account = options.value(u"account"_s, u"owner"_s);
    const int realtimeRounds = options.number(u"realtime"_s, 0);
    const bool statement = options.arguments.contains(u"--statement"_s);
    const bool orders = options.arguments.contains(u"--orders"_s);
    const bool attendance = options.arguments.contains(u"--attendance"_s);

    // As start-up builds the program, with the session kept where the program keeps it.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QApplication::setFont(tovraUiFont());
    QTemporaryDir folder;
    TovraSettingsPreferences preferences(folder.filePath(u"preferences.ini"_s));
    TovraBackendOptions backendOptions;
    backendOptions.url = local.url;
    backendOptions.clientKey = local.key;
    TovraBackend backend(backendOptions, std::make_unique<TovraKeychainSessionStorage>(preferences));
    TovraBackend::setInstance(&backend);
    awaitTask(backend.initialize());
    TovraOnlineApp app(backend, preferences);
    app.resize(1100, 720);
    app.show();
    if (!spinUntil([&] { return app.windowHandle() && app.windowHandle()->isExposed(); }, 10'000))
        qFatal("the window was never shown");

    app.findChild<QLineEdit *>(u"login-email"_s)->setText(account + u"@tovra.local"_s);
    app.findChild<QLineEdit *>(u"login-password"_s)->setText(local.password);
    const qint64 signInStart = nowNs();
    app.findChild<QAbstractButton *>(u"login-submit"_s)->click();
    TovraCloudHome *home = nullptr;
    const bool usable = spinUntil(
        [&] {
            home = app.findChild<TovraCloudHome *>();
            return home && !home->follower().loading() && !home->follower().refreshing();
        },
        120'000);
    if (!usable || home->follower().error()) {
        qFatal("the home shell did not load: %s",
            home && home->follower().error() ? qPrintable(*home->follower().error()) : "no answer in time");
    }
    app.repaint();
    report(u"home_ms"_s, msSince(signInStart));
    report(u"home_peak_mib"_s, double(peakKiB()) / 1024.0);

    if (statement) {
        auto *list = app.findChild<QListView *>(u"statement-entries"_s);
        if (!list || list->model()->rowCount() < 20'000)
            qFatal("the statement shows too few entries");
        report(u"statement_open_ms"_s, openPage(app, TovraPageId::Home));
        reportFrames(u"statement"_s, scrollFrames(app, *list));
    }
    if (attendance)
        measureAttendance(app);
    // The orders page stays open for the realtime rounds: an order counts as shown when its card
    // is on that page.
    if (orders)
        measureOrders(app);

    if (realtimeRounds > 0) {
        // The other client: the project supervisor, sending orders to a project of theirs.
        Client other(local.url, local.key);
        other.signIn(u"projects@tovra.local"_s, local.password);
        const QString creator = other.backend->currentSession()->userId();
        auto *orderCards = orders ? app.findChild<TovraCardList *>(u"orders-list"_s) : nullptr;
        RequestRecorder recorder(backend);
        FrameProbe probe;
        QList<double> eventMs, visibleMs, changeBytes, changeRequests;
        QStringList sentOrders;
        Frames changeFrames;
        for (int round = 0; round < realtimeRounds + 1; ++round) {
            recorder.clear();
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QJsonObject line{ { u"stone"_s, u"رخام كرارة"_s }, { u"finish"_s, u"لامع"_s },
                { u"length_cm"_s, 120.0 }, { u"width_cm"_s, 60.0 }, { u"qty"_s, 4 } };
            const QJsonObject row{ { u"id"_s, id }, { u"created_by"_s, creator },
                { u"project_id"_s, u"b0000000-0000-4000-8000-000000000001"_s },
                { u"priority"_s, u"normal"_s }, { u"lines"_s, QJsonArray{ line } } };
            bool inserted = false;
            std::exception_ptr failure;
            probe.start();
            const qint64 sent = nowNs();
            auto insertion = insertOrder(*other.backend, row, inserted, failure);
            if (!spinUntil([&] { return home->follower().refreshing(); }, 10'000))
                qFatal("nothing followed the order");
            const double event = msSince(sent);
            const bool shown = spinUntil(
                [&] {
                    if (home->follower().refreshing())
                        return false;
                    if (orderCards)
                        return orderCards->rowsModel()->rowOfId(id) >= 0;
                    for (const TovraOrderRecord &order : home->workspace().orders) {
                        if (order.id == id)
                            return true;
                    }
                    return false;
                },
                60'000);
            if (orderCards)
                app.repaint();
            const double visible = msSince(sent);
            const Frames frames = probe.stop();
            if (!shown || !spinUntil([&] { return inserted; }, 10'000) || failure)
                qFatal("the order never showed in the workspace");
            sentOrders.append(id);
            if (round == 0)
                continue; // the first round warms the path
            if (round == 1)
                report(u"realtime_rss_first_mib"_s, (double(tovraBenchStatusKiB("VmRSS")) / 1024.0));
            eventMs.append(event);
            visibleMs.append(visible);
            changeBytes.append(double(recorder.bytes()));
            changeRequests.append(double(recorder.requests.size()));
            changeFrames.wallMs += frames.wallMs;
            changeFrames.cpuMs += frames.cpuMs;
        }
        // A load the accepting factory sends of one of those orders -> shown on the owner's card
        // as sent. The acceptance and the readiness before it are not timed.
        Client factory(local.url, local.key);
        factory.signIn(u"factory@tovra.local"_s, local.password);
        QList<double> deliveryMs;
        for (const QString &id : std::as_const(sentOrders)) {
            awaitTask(factory.backend->rpc(u"tovra_accept_manufacturing_order"_s,
                { { u"p_order_id"_s, id },
                    { u"p_factory_id"_s, u"e0000000-0000-4000-8000-000000000001"_s } }));
            awaitTask(factory.backend->rpc(u"tovra_order_ready"_s, { { u"p_order"_s, id } }));
            const auto stageOf = [&]() -> QString {
                for (const TovraOrderRecord &order : home->workspace().orders) {
                    if (order.id == id)
                        return order.stage;
                }
                return {};
            };
            if (!spinUntil([&] { return stageOf() == u"ready"_s && !home->follower().refreshing(); }, 30'000))
                qFatal("the order never showed ready");
            settle(app);
            bool delivered = false;
            std::exception_ptr failure;
            const qint64 sent = nowNs();
            auto delivery = callProcedure(*factory.backend, u"tovra_record_delivery"_s,
                { { u"p_id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) }, { u"p_order"_s, id },
                    { u"p_pieces"_s, QJsonArray{ 2 } }, { u"p_vehicle"_s, u"نقل"_s },
                    { u"p_note"_s, QString() } },
                delivered, failure);
            if (!spinUntil([&] { return stageOf() == u"dispatched"_s; }, 30'000))
                qFatal("the load never showed");
            if (orderCards)
                app.repaint();
            deliveryMs.append(msSince(sent));
            if (!spinUntil([&] { return delivered; }, 10'000) || failure)
                qFatal("the load was not recorded");
        }
        // The first warms the path.
        if (deliveryMs.size() > 1)
            deliveryMs.removeFirst();
        report(u"delivery_visible_ms"_s, median(deliveryMs));
        report(u"delivery_rounds"_s, double(deliveryMs.size()));

        report(u"realtime_event_ms"_s, median(eventMs));
        report(u"realtime_visible_ms"_s, median(visibleMs));
        report(u"realtime_bytes"_s, median(changeBytes));
        report(u"realtime_requests"_s, median(changeRequests));
        report(u"realtime_peak_mib"_s, double(peakKiB()) / 1024.0);
        report(u"realtime_rss_last_mib"_s, (double(tovraBenchStatusKiB("VmRSS")) / 1024.0));
        reportFrames(u"realtime_ui"_s, changeFrames);

        // The full reload a refresh, a rejoined channel or a change of scope brings, against the
        // same reads sent raw; the first warms both paths.
        QList<RawRequest> sequence;
        RawConnection raw(local.url);
        QList<double> reloadMs, rawMs, reloadBytes;
        Frames reloadFrames;
        for (int round = 0; round < std::min(realtimeRounds, 5) + 1; ++round) {
            recorder.clear();
            probe.start();
            const qint64 start = nowNs();
            home->follower().refresh(true);
            if (!spinUntil([&] { return !home->follower().refreshing(); }, 60'000)
                || home->follower().error())
                qFatal("the full reload did not end well");
            if (orderCards)
                app.repaint();
            const double reload = msSince(start);
            const Frames frames = probe.stop();
            if (round == 0) {
                sequence = recorder.requests;
                timedRaw(raw, sequence);
                continue;
            }
            reloadMs.append(reload);
            reloadBytes.append(double(recorder.bytes()));
            rawMs.append(timedRaw(raw, sequence));
            reloadFrames.wallMs += frames.wallMs;
            reloadFrames.cpuMs += frames.cpuMs;
        }
        report(u"realtime_reload_ms"_s, median(reloadMs));
        report(u"realtime_raw_ms"_s, median(rawMs));
        report(u"reload_requests"_s, double(sequence.size()));
        report(u"reload_bytes"_s, median(reloadBytes));
        reportFrames(u"reload_ui"_s, reloadFrames);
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

namespace {

// The slowest frame of a run of frames against its goal, with the rest of the run beside it.
void frameFigure(const QString &name, const QHash<QString, double> &values, const QString &prefix,
    double goalMs, const QString &what)
{
    figure(name, values.value(prefix + u"_frame_max_ms"_s), goalMs, u"ms"_s,
        u"<= %1 ms %2"_s.arg(goalMs).arg(what),
        u"%1 %2, median %3 ms, %4 over 16 ms; CPU time: slowest %5 ms, %6 over 16 ms"_s
            .arg(values.value(prefix + u"_frames"_s))
            .arg(what == u"a keystroke"_s ? u"keystrokes"_s : u"frames"_s)
            .arg(values.value(prefix + u"_frame_median_ms"_s), 0, 'f', 2)
            .arg(values.value(prefix + u"_frames_over_16ms"_s))
            .arg(values.value(prefix + u"_frame_cpu_max_ms"_s), 0, 'f', 1)
            .arg(values.value(prefix + u"_frames_cpu_over_16ms"_s)));
}

} // namespace

int runScale(const Options &options)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString home = options.value(u"home"_s);
    const int runs = options.number(u"runs"_s, 5);
    const int realtimeRounds = options.number(u"realtime"_s, 10);

    // The owner reads everything; the ledger account reads its 20,000 entries in pages. The two
    // accounts take turns. The first owner run also opens the orders page and keeps it open for
    // the realtime rounds; a third process of the first run measures attendance.
    QList<double> ownerHome, ownerPeak, ledgerHome, ledgerPeak;
    QHash<QString, double> statement, realtime, attendance;
    for (int run = 0; run < runs; ++run) {
        QHash<QString, double> owner = scaleOnce(self,
            run == 0 ? QStringList{ u"--home"_s, home, u"--account"_s, u"owner"_s, u"--orders"_s,
                u"--realtime"_s, QString::number(realtimeRounds) }
                     : QStringList{ u"--home"_s, home, u"--account"_s, u"owner"_s });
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
            attendance
                = scaleOnce(self, { u"--home"_s, home, u"--account"_s, u"owner"_s, u"--attendance"_s });
        }
    }
    const QString runsNote = u"median of %1 fresh processes"_s.arg(runs);
    figure(u"P3 sign-in -> home usable (owner, at scale)"_s, median(ownerHome), 2000, u"ms"_s, u"<= 2 s"_s,
        runsNote);
    figure(u"P3 sign-in -> home usable (ledger, 20,000 entries)"_s, median(ledgerHome), 2000, u"ms"_s,
        u"<= 2 s"_s, runsNote);
    figure(u"P3 peak memory, owner home at scale"_s, median(ownerPeak), 300, u"MiB"_s, u"<= 300 MiB"_s,
        u"with the orders page open: %1 MiB; after %2 colleagues' order changes: %3 MiB"_s
            .arg(realtime.value(u"orders_peak_mib"_s), 0, 'f', 1)
            .arg(realtimeRounds)
            .arg(realtime.value(u"realtime_peak_mib"_s), 0, 'f', 1));
    figure(u"P3 peak memory, ledger home"_s, median(ledgerPeak), 300, u"MiB"_s, u"<= 300 MiB"_s);
    figure(u"P3 statement opened (20,000 entries)"_s, statement.value(u"statement_open_ms"_s), 16, u"ms"_s,
        u"<= 16 ms a frame"_s);
    frameFigure(
        u"P3 statement scrolled end to end, slowest frame"_s, statement, u"statement"_s, 16, u"a frame"_s);
    figure(u"P3 orders page opened (%1 orders)"_s.arg(20'000), realtime.value(u"orders_open_ms"_s), 16,
        u"ms"_s, u"<= 16 ms a frame"_s);
    frameFigure(u"P3 orders filtered by a project name, slowest keystroke"_s, realtime, u"orders_filter"_s,
        50, u"a keystroke"_s);
    detail(u"%1 cards left by the filter; clearing it: %2 ms"_s.arg(realtime.value(u"orders_filter_shown"_s))
               .arg(realtime.value(u"orders_filter_clear_ms"_s), 0, 'f', 1));
    figure(u"orders narrowed to one stage"_s, realtime.value(u"orders_stage_ms"_s), 50, u"ms"_s,
        u"<= 50 ms"_s, u"%1 orders in production"_s.arg(realtime.value(u"orders_stage_shown"_s)));
    frameFigure(u"orders narrowed to one stage and searched, slowest keystroke"_s, realtime,
        u"orders_stage_filter"_s, 50, u"a keystroke"_s);
    frameFigure(
        u"P3 orders scrolled end to end, slowest frame"_s, realtime, u"orders_scroll"_s, 16, u"a frame"_s);
    figure(u"P3 attendance roster of the largest location loaded"_s, attendance.value(u"roster_load_ms"_s),
        2000, u"ms"_s, u"<= 2 s"_s, u"%1 people recorded that day"_s.arg(attendance.value(u"roster_rows"_s)));
    frameFigure(u"P3 attendance roster searched, slowest keystroke"_s, attendance, u"roster_search"_s, 50,
        u"a keystroke"_s);
    frameFigure(u"P3 person picker searched, slowest keystroke"_s, attendance, u"picker_search"_s, 50,
        u"a keystroke"_s);
    detail(u"picker opened in %1 ms; %2 matches shown at the end"_s
               .arg(attendance.value(u"picker_open_ms"_s), 0, 'f', 1)
               .arg(attendance.value(u"picker_matches"_s)));
    figure(u"P4 order by another client -> followed (reload or step started)"_s,
        realtime.value(u"realtime_event_ms"_s), 150, u"ms"_s, u"<= 150 ms"_s,
        u"median of %1"_s.arg(realtimeRounds));
    figure(u"P4 full reload at scale (owner, orders page open) vs raw keep-alive"_s,
        realtime.value(u"realtime_reload_ms"_s), realtime.value(u"realtime_raw_ms"_s), u"ms"_s, u"<= 1.30x"_s,
        u"%1 requests, %2 MB, alternating"_s.arg(realtime.value(u"reload_requests"_s))
            .arg(realtime.value(u"reload_bytes"_s) / 1e6, 0, 'f', 1));
    frameFigure(u"P4 full reload at scale, slowest frame of the window"_s, realtime, u"reload_ui"_s, 16,
        u"a frame"_s);
    figure(u"P5 order by another client -> its card on the orders page"_s,
        realtime.value(u"realtime_visible_ms"_s), 150, u"ms"_s, u"<= 150 ms"_s,
        u"median of %1"_s.arg(realtimeRounds));
    figure(u"a load recorded by the factory -> shown sent on the owner's orders page"_s,
        realtime.value(u"delivery_visible_ms"_s), 150, u"ms"_s, u"<= 150 ms"_s,
        u"median of %1"_s.arg(realtime.value(u"delivery_rounds"_s)));
    figure(u"P5 bytes read per colleague's order change, vs a full load"_s,
        realtime.value(u"realtime_bytes"_s), realtime.value(u"reload_bytes"_s), u"B"_s, u"<= 0.01x"_s,
        u"%1 requests a change"_s.arg(realtime.value(u"realtime_requests"_s)));
    frameFigure(u"P5 following an order change, slowest frame of the window"_s, realtime, u"realtime_ui"_s,
        16, u"a frame"_s);
    figure(u"P5 peak memory after %1 order changes, vs at home"_s.arg(realtimeRounds),
        realtime.value(u"realtime_peak_mib"_s), realtime.value(u"home_peak_mib"_s), u"MiB"_s, u"<= 1.10x"_s,
        u"with the orders page open: %1 MiB"_s.arg(realtime.value(u"orders_peak_mib"_s), 0, 'f', 1));
    return 0;
}

} // namespace TovraBench
