/*
 * Forwards each call to the standard preferences under a fixed key and keeps no copy here; the
 * three switches turn a missing value into false.
 */
#include "audio/RecorderDefaults.h"

#include "platform/preferences/Preferences.h"

namespace RecorderDefaults {

bool skipAudioQueue()
{
    return Preferences::standard().boolValue(kSkipAudioQueue).value_or(false);
}

bool voiceProcessing()
{
    return Preferences::standard().boolValue(kVoiceProcessing).value_or(false);
}

bool noKeptEngine()
{
    return Preferences::standard().boolValue(kNoKeptEngine).value_or(false);
}

std::optional<QString> lastLocalInputUID()
{
    // A missing value reaches the caller as nullopt, without a default.
    return Preferences::standard().stringValue(kLastLocalInputUID);
}

void setLastLocalInputUID(const QString &uid)
{
    Preferences::standard().setValue(kLastLocalInputUID, uid);
}

} // namespace RecorderDefaults
