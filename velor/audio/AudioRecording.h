#pragma once

#include "audio/AudioInterruptionCause.h"

#include <QUrl>

#include <optional>

// A finished recording: the round's WAV file and its length. A capture that ended early (the
// device went away, a buffer could not be written) still hands over what it recorded, with the
// cause of the interruption.
struct AudioRecording {
    QUrl url;
    qint64 durationMs = 0;
    std::optional<AudioInterruptionCause> interruption;
};
