#pragma once

#include <QString>

#include <optional>

// What the hold-to-talk logic decided for one event.
template<typename Action>
struct HoldStep {
    enum class Kind { start, finish, cancel, none, arm };
    Kind kind = Kind::none;
    std::optional<Action> action;

    [[nodiscard]] static HoldStep start(Action action) { return {Kind::start, action}; }
    [[nodiscard]] static HoldStep finish(Action action) { return {Kind::finish, action}; }
    [[nodiscard]] static HoldStep cancel(Action action) { return {Kind::cancel, action}; }
    [[nodiscard]] static HoldStep none() { return {Kind::none, std::nullopt}; }
    [[nodiscard]] static HoldStep arm() { return {Kind::arm, std::nullopt}; }
    friend bool operator==(const HoldStep &, const HoldStep &) = default;
};

// Hold-to-talk of modifier-only bindings that fire on release: a press of exactly a hold binding's
// keys is armed, starts its action when still held after 0.4 s, and is finished, or broken off, when
// the gesture ends.
template<typename Action>
struct HoldToTalk {
    // Waiting for its 0.4 s timer.
    std::optional<Action> armed;
    // The hold has started (its action was triggered).
    std::optional<Action> started;
    // The started hold was broken off by another key.
    bool cancelled = false;

    [[nodiscard]] bool isIdle() const { return !armed && !started && !cancelled; }

    // Another key went down during the gesture. The outcome is "voided" (the gesture can no longer
    // fire), "dropped-stale" (a release was missed; the gesture is forgotten) or "ignored". One
    // press yields at most one cancel, and never a finish after it.
    HoldStep<Action> interrupt(const QString &outcome)
    {
        if (outcome == QLatin1String("voided")) {
            armed.reset();
            if (started && !cancelled) {
                cancelled = true;
                return HoldStep<Action>::cancel(*started);
            }
            return HoldStep<Action>::none();
        }
        if (outcome == QLatin1String("dropped-stale")) {
            const std::optional<Action> wasStarted = started;
            const bool wasCancelled = cancelled;
            *this = HoldToTalk();
            if (wasStarted && !wasCancelled)
                return HoldStep<Action>::cancel(*wasStarted);
            return HoldStep<Action>::none();
        }
        return HoldStep<Action>::none();
    }
};
