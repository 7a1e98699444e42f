// "Mark all present" on a site of many people (300 by default), in the attendance screen as a
// supervisor uses it: from the press to the reloaded roster, against the same saves sent one
// after another by the client alone. Then the same press with saves cut by a fault proxy, before
// the server and after its commit: nobody may be reported saved whom the server does not hold.

#include "bench_common.h"
#include "tovra_fault_proxy.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include "attendance/tovra_attendance_screen.h"
#include "tovra_attendance.h"
#include "tovra_backend.h"
#include "tovra_localization_widgets.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace TovraBench {

namespace {

const QRegularExpression saveLine(u"^POST /rest/v1/rpc/tovra_save_attendance "_s);

struct Site
{
    QString projectId;
    QString name;
    QStringList people;
};

// A project with `count` people paid by the day on its staff, made in one statement.
Site makeSite(int count)
{
    Site site;
    site.name = u"موقع القياس %1"_s.arg(QDateTime::currentMSecsSinceEpoch());
    site.projectId
        = TovraTestAccounts::queryRow(u"insert into public.tovra_projects (name, created_by) values "
                                      "(?, 'a0000000-0000-4000-8000-000000000001') returning id::text"_s,
            { site.name })
              .value(0)
              .toString();
    TovraTestAccounts::exec(
        u"with people as (insert into public.tovra_people (person_code, full_name, short_name, "
        "wage_type) select 'BENCH-' || ?::text || '-' || i, 'عامل القياس ' || i, "
        "'عامل ' || i, 'daily' from generate_series(1, ?::int) i returning id) "
        "insert into public.tovra_project_staff (project_id, person_id) "
        "select ?::uuid, id from people"_s,
        { site.projectId.left(8), count, site.projectId });
    return site;
}

void clearDay(const Site &site, const QString &day)
{
    TovraTestAccounts::exec(
        u"delete from public.tovra_attendance where project_id = ?::uuid and day = ?::date"_s,
        { site.projectId, day });
}

QSet<QString> stored(const Site &site, const QString &day)
{
    const QVariantList row = TovraTestAccounts::queryRow(
        u"select coalesce(string_agg(person_id::text, ','), '') from public.tovra_attendance "
        "where project_id = ?::uuid and day = ?::date"_s,
        { site.projectId, day });
    const QStringList ids = row.value(0).toString().split(u',', Qt::SkipEmptyParts);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

TovraAttendanceSite attendanceSite(const Site &site)
{
    TovraAttendanceSite made;
    made.key = u"project:"_s + site.projectId;
    made.name = site.name;
    made.projectId = site.projectId;
    return made;
}

QCoro::Task<QJsonValue> call(TovraBackend *backend, QString procedure, QJsonObject parameters)
{
    co_return co_await backend->rpc(procedure, parameters);
}

struct Pressed
{
    double ms = 0;
    QStringList saved;
    QStringList failed;
};

// The screen on its own window, its roster loaded; the press, and the time until the roster
// came back after the last save.
Pressed pressMarkAll(TovraBackend &backend, const Site &site)
{
    QWidget window;
    new TovraLocaleScope(&window, u"ar"_s);
    auto *layout = new QVBoxLayout(&window);
    TovraBackend *client = &backend;
    auto *screen = new TovraAttendanceScreen(
        { attendanceSite(site) },
        [client](QString procedure, QJsonObject parameters) { return call(client, procedure, parameters); },
        false, &window);
    layout->addWidget(screen);
    window.resize(1100, 760);
    window.show();
    Pressed pressed;
    if (!spinUntil(
            [&] { return !screen->loading() && screen->staff().size() == site.people.size(); }, 60'000)) {
        std::fputs("the roster did not load\n", stderr);
        return pressed;
    }
    auto *button = window.findChild<QAbstractButton *>(u"attendance-mark-all"_s);
    const qint64 start = nowNs();
    button->click();
    spinUntil([&] { return !screen->marking() && !screen->loading(); }, 600'000);
    pressed.ms = msSince(start);
    pressed.saved = screen->lastSaved();
    pressed.failed = screen->lastFailed();
    return pressed;
}

// The same saves without the screen: one after another, each answer read for its id.
QCoro::Task<> sendRaw(TovraBackend *backend, Site site, QString day, double *ms)
{
    const qint64 start = nowNs();
    for (const QString &person : std::as_const(site.people)) {
        TovraAttendanceEntry entry = TovraAttendance::initialEntry(std::nullopt);
        TovraAttendance::changeState(entry, TovraAttendanceKind::Shifts, u"present"_s);
        const QJsonValue answer = co_await backend->rpc(u"tovra_save_attendance"_s,
            TovraAttendance::saveParameters(
                TovraAttendanceKind::Shifts, person, day, attendanceSite(site), entry));
        TovraAttendance::confirmedId(answer);
    }
    *ms = msSince(start);
}

} // namespace

int runAttendance(const Options &options)
{
    const int count = options.number(u"--people"_s, 300);
    const int rounds = options.number(u"--rounds"_s, 3);
    const int cuts = options.number(u"--cuts"_s, 30);
    if (!TovraTestBackend::available()) {
        std::fputs("no local backend to measure\n", stderr);
        return 1;
    }
    Site site = makeSite(count);
    site.people = TovraTestAccounts::queryRow(u"select string_agg(person_id::text, ',') from "
                                              "public.tovra_project_staff where project_id = ?::uuid"_s,
        { site.projectId })
                      .value(0)
                      .toString()
                      .split(u',');
    const QString day = TovraAttendance::_dayText(TovraTestAccounts::companyToday());
    TovraFaultProxy proxy(TovraTestBackend::url());
    TovraTestClient client(proxy.url());
    client.signIn(u"owner"_s);

    QList<double> screen;
    QList<double> raw;
    for (int round = 0; round < rounds; ++round) {
        clearDay(site, day);
        const Pressed pressed = pressMarkAll(*client.backend, site);
        if (pressed.saved.size() != count) {
            std::fprintf(
                stderr, "round %d saved %lld of %d\n", round, qlonglong(pressed.saved.size()), count);
            return 1;
        }
        screen.append(pressed.ms);
        clearDay(site, day);
        double ms = 0;
        awaitTask(sendRaw(client.backend.get(), site, day, &ms));
        raw.append(ms);
    }
    figure(u"mark all present, %1 people: press → roster reloaded, vs the same saves raw"_s.arg(count),
        median(screen), median(raw), u"ms"_s, u"≤ 1.3×"_s);

    // Saves lost on their way: before the server (not stored), after the commit (stored, the
    // answer lost). Either way nobody is counted saved whom the server does not hold.
    for (const bool afterCommit : { false, true }) {
        clearDay(site, day);
        proxy.clear();
        if (afterCommit)
            proxy.cutAfterCommit(saveLine, cuts);
        else
            proxy.cutBeforeServer(saveLine, cuts);
        const Pressed pressed = pressMarkAll(*client.backend, site);
        proxy.clear();
        const QSet<QString> held = stored(site, day);
        int falselySaved = 0;
        for (const QString &person : pressed.saved)
            falselySaved += held.contains(person) ? 0 : 1;
        int storedUnconfirmed = 0;
        for (const QString &person : pressed.failed)
            storedUnconfirmed += held.contains(person) ? 1 : 0;
        detail(u"%1 saves cut %2: reported saved %3, not confirmed %4, stored %5; reported saved but not "
               u"stored: %6; "
               "stored but reported not confirmed: %7 (%8 ms)"_s.arg(cuts)
                   .arg(afterCommit ? u"after the commit"_s : u"before the server"_s)
                   .arg(pressed.saved.size())
                   .arg(pressed.failed.size())
                   .arg(held.size())
                   .arg(falselySaved)
                   .arg(storedUnconfirmed)
                   .arg(pressed.ms, 0, 'f', 0));
        if (falselySaved != 0)
            return 1;
    }
    clearDay(site, day);
    return 0;
}

} // namespace TovraBench
