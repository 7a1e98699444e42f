#include "gateway.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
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
