/*
 * Resolves the process-wide audio system through one atomic, non-owning pointer: while it is null,
 * callers get the PulseAudio instance, so installing null restores that default.
 */
#include "platform/audio/AudioSystem.h"

#include "platform/audio/linux/PulseAudioSystem.h"

#include <atomic>

namespace audio {
namespace {
std::atomic<AudioSystem *> installedSystem{nullptr};
}

AudioSystem &AudioSystem::shared()
{
    if (AudioSystem *system = installedSystem.load())
        return *system;
    return PulseAudioSystem::instance();
}

void AudioSystem::setShared(AudioSystem *system)
{
    installedSystem.store(system);
}

} // namespace audio
