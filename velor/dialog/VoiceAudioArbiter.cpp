/*
 * Holds the process-wide arbiter and runs its hooks, stopping dictation before the idle engine is
 * released.
 */
#include "dialog/VoiceAudioArbiter.h"

VoiceAudioArbiter &VoiceAudioArbiter::shared()
{
    static VoiceAudioArbiter arbiter;
    return arbiter;
}

void VoiceAudioArbiter::prepareForVoiceDialog() const
{
    if (stopDictation)
        stopDictation();
    if (releaseIdleDictationEngine)
        releaseIdleDictationEngine();
}
