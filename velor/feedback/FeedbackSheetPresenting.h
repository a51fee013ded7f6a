#pragma once

#include "history/InteractionLog.h"

#include <QString>

#include <functional>
#include <optional>

// Opens the feedback form for one history entry (the history page's "反馈问题"). The form builds
// its record from the entry and its locally stored recording, and calls `onSent` after the
// feedback went out; it closes itself.
class FeedbackSheetPresenting {
public:
    virtual ~FeedbackSheetPresenting() = default;
    virtual void presentFeedback(const InteractionLog &log, const std::optional<QString> &recordingPath,
                                 std::function<void()> onSent) = 0;
};
