#pragma once

#include <functional>

// Who owns the microphone between dictation and the live voice dialog. Before the dialog opens it
// stops a running dictation and releases the idle dictation engine through these hooks; the
// application sets stopDictation at launch, the audio recorder sets releaseIdleDictationEngine.
// GUI thread.
class MacVoiceAudioArbiter {
public:
    [[nodiscard]] static MacVoiceAudioArbiter &shared();

    std::function<void()> stopDictation;
    std::function<void()> releaseIdleDictationEngine;

    // Runs stopDictation, then releaseIdleDictationEngine (each only when set).
    void prepareForVoiceDialog() const;
};
