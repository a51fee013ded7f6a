#pragma once

#include "core/VelorError.h"

// Why the recorder refused or ended a recording. The messages are what the HUD shows.
class AudioRecorderError final : public VelorError {
public:
    enum class Code {
        microphoneDenied, // microphone access is not granted
        alreadyRecording, // a start arrived while the recorder is busy
        notRecording,     // stop found no capture
        startCancelled,   // the start was cancelled or superseded, or the recorder went away
        captureFailed,    // stopping the capture failed
        startTimedOut,    // the capture path gave no answer within the start time-out
    };

    explicit AudioRecorderError(Code code) : m_code(code) {}

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] QString sourceText() const override;

    friend bool operator==(const AudioRecorderError &a, const AudioRecorderError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};
