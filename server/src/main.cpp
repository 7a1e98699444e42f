#include "gateway.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstring>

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
    qInfo("tovra-local-backend listening on 127.0.0.1:%d", settings.port);
    return app.exec();
}
