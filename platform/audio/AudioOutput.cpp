/*
 * Hands out the process-wide audio output: the installed one, or the PulseAudio instance while
 * none is set, through an atomic pointer.
 */
#include "platform/audio/AudioOutput.h"

#include "platform/audio/linux/PulseAudioOutput.h"

#include <atomic>

namespace audio {
namespace {
std::atomic<AudioOutput *> installedOutput{nullptr};
}

AudioOutput &AudioOutput::shared()
{
    if (AudioOutput *output = installedOutput.load())
        return *output;
    return PulseAudioOutput::instance();
}

void AudioOutput::setShared(AudioOutput *output)
{
    installedOutput.store(output);
}

} // namespace audio
