#pragma once

#include "shortcuts/ShortcutAction.h"

#include <QString>

#include <optional>

// Where one visit of a practice step stands: waiting for a round, armed by a round with the
// expected action, corrected after a round with another action, or solved (final). A round is seen
// through the session's trigger counter; the text change that follows an expected round away from
// the starting text solves the step.
struct PracticeProgress {
    bool didTriggerExpected = false;
    // The action of the latest round while it was not the expected one.
    std::optional<ShortcutAction> wrongAction;
    bool succeeded = false;

    enum class Phase { waiting, armed, corrected, solved };
    [[nodiscard]] Phase phase() const
    {
        if (succeeded)
            return Phase::solved;
        if (wrongAction)
            return Phase::corrected;
        return didTriggerExpected ? Phase::armed : Phase::waiting;
    }

    // The trigger counter moved; `action` is the round's action (none: nothing happens).
    void roundStarted(std::optional<ShortcutAction> action, ShortcutAction expected)
    {
        if (succeeded || !action)
            return;
        if (*action == expected) {
            didTriggerExpected = true;
            wrongAction.reset();
        } else {
            didTriggerExpected = false;
            wrongAction = *action;
        }
    }
    // The editor's text changed to `text`.
    void textChanged(const QString &text, const QString &baseline)
    {
        if (succeeded || !didTriggerExpected || text == baseline)
            return;
        succeeded = true;
    }
};
