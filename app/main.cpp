/*
 * Hands the command line to startTovraOnline and exits with its result.
 */
#include "tovra_cloud/tovra_startup.h"

int main(int argc, char *argv[])
{
    return startTovraOnline(argc, argv);
}
