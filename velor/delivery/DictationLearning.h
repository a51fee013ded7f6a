#pragma once

#include "delivery/TextOutputControlling.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class DictateObservationTarget;

// The dictation learning as the voice session drives it: after a delivered dictation it watches
// the field for the user's corrections and reports the outcome itself. GUI thread.
class DictationLearning {
public:
    virtual ~DictationLearning() = default;

    // Ends a running observation and its key and application-switch watchers.
    virtual void endObservation() = 0;
    // Changes whenever the signed-in account changes.
    [[nodiscard]] virtual QUuid accountToken() const = 0;
    // Sends the queued outcomes (at every activation).
    virtual void flushOutbox() = 0;
    // Watches the field `target` after `text` (answer `requestId`) was delivered into it,
    // replacing any earlier observation.
    virtual void observe(const DictateObservationTarget &target, const QString &requestId, const QString &text,
                         std::optional<TextOutputControlling::RecentDictationUpdater> recentDictation) = 0;

    // Set by the voice session.
    std::function<void()> onOutcomeDelivered;
    std::function<void()> onAccountReset;
    std::function<void(const QString &term)> onLearned;
};
