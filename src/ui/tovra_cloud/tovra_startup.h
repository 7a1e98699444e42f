#pragma once

#include <vector>

// Brings up the toolkit, configures the one backend client (restoring a stored session before
// the first screen) and starts the application shell; returns the event loop's exit code.
int startTovraOnline(int argc, char *argv[]);

// The command line without the toolkit's options that would change how the program looks or
// reads: "-reverse" (a mirrored layout whatever the language), "-style" and "-stylesheet"
// (with their value, as the next argument or after "="), "-widgetcount". The language decides
// the direction and the program its own look; every other argument stays, in order.
std::vector<char *> tovraProgramArguments(int argc, char *argv[]);
