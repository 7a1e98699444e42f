// Runs a command against a company of its own, as every test program linked with this folder's
// fixtures gets one: a clone of the test backend's demo company with a gateway in front of it,
// dropped when the command ends. For tests written in another language (tests/conformance,
// under Deno), which find the gateway in TOVRA_TEST_GATEWAY_URL.
//
//     tovra-with-company COMMAND [ARGUMENTS...]

#include "tovra_test_backend.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        qCritical("usage: tovra-with-company COMMAND [ARGUMENTS...]");
        return 2;
    }
    if (!TovraTestBackend::available())
        return 1;

    QProcess command;
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.setInputChannelMode(QProcess::ForwardedInputChannel);
    command.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TOVRA_TEST_GATEWAY_URL"_s, TovraTestBackend::url().toString());
    command.setProcessEnvironment(environment);
    command.start(arguments.takeFirst(), arguments);
    if (!command.waitForStarted(-1)) {
        qCritical("tovra-with-company: %s", qPrintable(command.errorString()));
        return 127;
    }
    command.waitForFinished(-1);
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : 1;
}
