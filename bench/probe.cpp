// Preloaded (LD_PRELOAD) into a Qt Widgets program by bench/run. When TOVRA_BENCH_PAINT_FILE
// names a file, it writes there the monotonic time at which the first frame of a window was
// painted and flushed, and the process's peak memory once the screen has settled
// (TOVRA_BENCH_SETTLE_MS after that frame), then ends the program. The program under
// measurement carries no hook of its own.

#include "bench_proc.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

class Probe : public QObject
{
public:
    explicit Probe(QString path, int settleMs) : _path(std::move(path)), _settleMs(settleMs) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window()->isVisible()) {
            _seen = true;
            // The painting of the whole window and its flush finish before control is back
            // in the event loop, where this fires.
            QTimer::singleShot(0, this, [this] {
                _paintedNs = tovraBenchClockNs(CLOCK_MONOTONIC);
                QTimer::singleShot(_settleMs, this, [this] { _finish(); });
            });
        }
        return false;
    }

private:
    void _finish()
    {
        QFile out(_path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(_paintedNs) + ' ' + QByteArray::number(tovraBenchStatusKiB("VmHWM"))
                + '\n');
        out.close();
        QCoreApplication::exit(0);
    }

    QString _path;
    int _settleMs;
    bool _seen = false;
    qint64 _paintedNs = 0;
};

void installProbe()
{
    const QString path = qEnvironmentVariable("TOVRA_BENCH_PAINT_FILE");
    if (path.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    bool ok = false;
    int settle = qEnvironmentVariableIntValue("TOVRA_BENCH_SETTLE_MS", &ok);
    if (!ok)
        settle = 1000;
    qApp->installEventFilter(new Probe(path, settle));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
