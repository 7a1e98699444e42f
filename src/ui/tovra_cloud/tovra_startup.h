#pragma once

// Brings up the toolkit, configures the one backend client (restoring a stored session before
// the first screen) and starts the application shell; returns the event loop's exit code.
int startTovraOnline(int argc, char *argv[]);
