#pragma once

class QObject;

// Turns the signals that end a desktop session or a terminal run (SIGTERM, SIGINT, SIGHUP) into
// the application's normal quit on the GUI thread, so everything that must run before the process
// ends (will-terminate observers) still runs. The quit's deadline (QuitDeadline) starts at the
// signal, whatever the GUI thread is doing. A SIGTERM or SIGINT that comes while a quit runs
// (the user's second Ctrl+C) ends the process at once, as that signal does. GUI thread, once.
namespace QuitSignals {

void install(QObject *application);

} // namespace QuitSignals
