#include "gateway.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QThread>

#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

// Qt's HTTP server writes every request whole, headers included, to its debug categories:
// with every log turned on (QT_LOGGING_RULES="*=true") the callers' access tokens and keys
// would land in the output. Those categories stay quiet whatever the rules say.
static QLoggingCategory::CategoryFilter defaultFilter = nullptr;

static void filterCategories(QLoggingCategory *category)
{
    defaultFilter(category);
    if (std::strncmp(category->categoryName(), "qt.httpserver", 13) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

namespace {

// A gateway of its own in a thread of its own, accepting on the main gateway's port. Requests
// of different connections run side by side, each thread on its own database connections, so
// the database works on several requests at once as it does for several clients of the
// hosted service.
class GatewayThread
{
public:
    bool start(const GatewaySettings &settings, qintptr listeningSocket, QString *error)
    {
        _thread.start();
        _anchor = new QObject;
        _anchor->moveToThread(&_thread);
        bool started = false;
        QMetaObject::invokeMethod(
            _anchor,
            [&] {
                auto *gateway = new Gateway(settings, _anchor);
                started = gateway->startShared(listeningSocket, error);
            },
            Qt::BlockingQueuedConnection);
        return started;
    }

    ~GatewayThread()
    {
        if (_anchor)
            QMetaObject::invokeMethod(
                _anchor, [anchor = _anchor] { delete anchor; }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }

private:
    QThread _thread;
    QObject *_anchor = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    defaultFilter = QLoggingCategory::installFilter(filterCategories);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovra-local-backend"));

    GatewaySettings settings;
    QString error;
    if (!settings.load(QCoreApplication::arguments(), &error)) {
        qCritical("tovra-local-backend: %s", qPrintable(error));
        return 2;
    }
    Gateway gateway(settings);
    if (!gateway.start(&error)) {
        qCritical("tovra-local-backend: %s", qPrintable(error));
        return 1;
    }
    // Everything that names the gateway's own address (the token issuer, the functions'
    // SUPABASE_URL) reads these settings: they name the port the system chose for port 0.
    settings.port = gateway.port();
    std::vector<std::unique_ptr<GatewayThread>> threads;
    for (int i = 1; i < settings.workers; ++i) {
        const int shared = ::dup(int(gateway.listeningSocket()));
        threads.push_back(std::make_unique<GatewayThread>());
        if (shared < 0 || !threads.back()->start(settings, shared, &error)) {
            qCritical("tovra-local-backend: %s", qPrintable(error));
            return 1;
        }
    }
    if (!settings.portFilePath.isEmpty()) {
        // Written whole under another name and renamed, so a reader never sees part of it.
        QSaveFile portFile(settings.portFilePath);
        if (!portFile.open(QIODevice::WriteOnly) || portFile.write(QByteArray::number(settings.port)) < 0
            || !portFile.commit()) {
            qCritical(
                "tovra-local-backend: cannot write the port file %s", qPrintable(settings.portFilePath));
            return 1;
        }
    }
    qInfo("tovra-local-backend listening on 127.0.0.1:%d", settings.port);
    return app.exec();
}
