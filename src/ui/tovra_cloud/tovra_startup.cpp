#include "tovra_startup.h"

#include <QApplication>

int startTovraOnline(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}
