#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Updater;

// The running application's updater over the signed feed, and what a relaunch after an update
// asks of the start-up.
namespace ApplicationUpdater {

struct Hooks {
    std::function<bool()> voiceDialogOpen;
    std::function<void()> activateApplication;
    std::function<void()> quit;
};

// Updater over FeedUpdateFramework, configured from the bundle information and the running
// program; windows, sheets and activation through Qt.
[[nodiscard]] std::unique_ptr<Updater> make(Hooks hooks);

// Takes "--after-update <pid>" from the front of `arguments` and waits (at most 10 s) for that
// process, the version that installed this one, to end; before the single-instance check.
void awaitPreviousVersion(QStringList &arguments);

// What desktop entries start for this program: the per-user installation's `current` link when
// this run is one, else the executable itself.
[[nodiscard]] QString launcherPath();

} // namespace ApplicationUpdater
