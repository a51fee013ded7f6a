#pragma once

#include <QtGlobal>

#include <mutex>

// The keyboard-input state the text-delivery service compares with its own snapshot to tell whether
// the text context it remembered at its last delivery is still valid. The event tap writes it under
// the lock on every key-down it passes on (and never reads it); the text-delivery service reads it,
// and the settings page raises the counter when certain options are switched off.
struct SharedInputState {
    std::mutex sharedInputStateLock;
    // Seconds of system uptime of the last key-down the tap passed on.
    double lastKeyDownUptime = 0;
    // True until the first such key-down.
    bool noKeyDownYet = true;
    // Advances by one for every key-down that may move the caret or change the text.
    quint64 inputGeneration = 0;

    [[nodiscard]] static SharedInputState &shared();
};
