// tovra-bench COMMAND [--option value ...]: one measurement of bench/run per command.
//   startup   --app PATH --bare PATH --probe PATH [--runs N] [--settle MS]   (P1, needs X)
//   workspace --home BACKEND [--account owner] [--rounds N] [--node-script PATH]   (P2)
//   scale     --home BACKEND [--runs N] [--realtime N]   (P3 and P4, needs X)
//   gateway   --home BACKEND [--clients 1,8,32] [--seconds S] [--rounds N]   (local backend)
//   attendance [--people 300] [--rounds N] [--cuts N]   (mark all present on a large site)
//   reports   --home BACKEND [--account ledger] [--runs N] [--slip 1]   (the statement's PDF, or
//             with --slip 1 the pay slip's; offscreen)
//   follow    --home BACKEND --gateway PATH [--clients 20] [--changes 3] [--workers 2]   (P5, the
//             backend's work; --workers: threads of the followers' gateway)
//   history   --home BACKEND [--rounds 5] [--writes 100] [--changes 10000] [--runs 10]   (an edit
//             with its history kept vs not; a record's history of many changes opened; offscreen)

#include "bench_common.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace TovraBench {
int runStartup(const Options &options);
int runWorkspace(const Options &options);
int runScaleOnce(const Options &options);
int runScale(const Options &options);
int runGateway(const Options &options);
int runAttendance(const Options &options);
int runReports(const Options &options);
int runFollow(const Options &options);
int runHistory(const Options &options);
} // namespace TovraBench

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // Only the commands that show windows need a display.
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // A PDF's fonts need the GUI application; the reports figure runs on the offscreen platform.
    const bool windows = command == u"startup"_s || command == u"scale"_s || command == u"scale-once"_s
        || command == u"attendance"_s || command == u"reports"_s || command == u"follow"_s
        || command == u"history"_s;
    std::unique_ptr<QCoreApplication> application = windows ? std::make_unique<QApplication>(argc, argv)
                                                            : std::make_unique<QCoreApplication>(argc, argv);
    TovraBench::Options options{ QCoreApplication::arguments().mid(2) };
    if (command == u"startup"_s)
        return TovraBench::runStartup(options);
    if (command == u"workspace"_s)
        return TovraBench::runWorkspace(options);
    if (command == u"scale-once"_s)
        return TovraBench::runScaleOnce(options);
    if (command == u"scale"_s)
        return TovraBench::runScale(options);
    if (command == u"gateway"_s)
        return TovraBench::runGateway(options);
    if (command == u"attendance"_s)
        return TovraBench::runAttendance(options);
    if (command == u"reports"_s)
        return TovraBench::runReports(options);
    if (command == u"follow"_s)
        return TovraBench::runFollow(options);
    if (command == u"history"_s)
        return TovraBench::runHistory(options);
    std::fputs("usage: tovra-bench startup|workspace|scale|gateway|attendance|reports|follow|history "
               "[--option value "
               "...]\n",
        stderr);
    return 2;
}
