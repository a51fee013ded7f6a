#include "dialog/MacVoiceAudioArbiter.h"

MacVoiceAudioArbiter &MacVoiceAudioArbiter::shared()
{
    static MacVoiceAudioArbiter arbiter;
    return arbiter;
}

void MacVoiceAudioArbiter::prepareForVoiceDialog() const
{
    if (stopDictation)
        stopDictation();
    if (releaseIdleDictationEngine)
        releaseIdleDictationEngine();
}
