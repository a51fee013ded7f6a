#pragma once

class QObject;

// Turns the signals that end a desktop session or a terminal run (SIGTERM, SIGINT, SIGHUP) into
// the application's normal quit on the GUI thread, so everything that must run before the
// process ends (will-terminate observers) still runs. GUI thread, once.
namespace QuitSignals {

void install(QObject *application);

} // namespace QuitSignals
