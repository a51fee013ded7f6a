#pragma once

#include <QCoroTask>

#include <functional>

// Who owns the microphone between dictation and the live voice dialog. Before the dialog opens it
// stops a running dictation and releases the idle dictation engine through these hooks; the
// application sets stopDictation at launch, the voice session sets releaseIdleDictationEngine and
// dictationEngineSettled, which the voice dialog awaits before it opens its own audio. GUI thread.
class VoiceAudioArbiter {
public:
    [[nodiscard]] static VoiceAudioArbiter &shared();

    std::function<void()> stopDictation;
    std::function<void()> releaseIdleDictationEngine;
    // Returns once the dictation's audio engine has finished starting or stopping (the recorder
    // gives up waiting after a second).
    std::function<QCoro::Task<>()> dictationEngineSettled;

    // Runs stopDictation, then releaseIdleDictationEngine (each only when set).
    void prepareForVoiceDialog() const;
};
