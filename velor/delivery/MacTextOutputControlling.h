#pragma once

#include "delivery/MacTextContext.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class MacDictateObservationTarget;

// The reader of the focused field that a voice session uses (one instance per caller). The GUI
// thread calls every operation.
class MacTextOutputControlling {
public:
    virtual ~MacTextOutputControlling() = default;

    // The context of a dictation round: 800 characters each side, recognition of a dictation that
    // continues the previous one, and the rebuild from the last delivery.
    virtual MacTextContext captureContext() = 0;
    // A reading including the selection and the whole field; `maxCharacters` none: the configured
    // limit.
    virtual MacTextContext snapshot(std::optional<qint64> maxCharacters = std::nullopt) = 0;
    // The same reading off the GUI thread, given up after `deadline` seconds.
    virtual QCoro::Task<MacTextContext> snapshotOffMain(std::optional<qint64> maxCharacters, double deadline) = 0;
    // Empties the focused field when it still holds exactly what the caller saw.
    virtual bool clearFieldIfUnchanged(const QString &before, const QString &after) = 0;

    using RecentDictationUpdater = std::function<void(const QString &)>;
    // An updater of the recent dictation when it went into the target's element.
    virtual std::optional<RecentDictationUpdater> recentDictation(const MacDictateObservationTarget &target) = 0;
    virtual void rememberRecentDictation(const QString &text, const MacTextContext &context) = 0;
    virtual void forgetRecentDictation() = 0;
};
