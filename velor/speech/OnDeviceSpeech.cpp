#include "speech/OnDeviceSpeech.h"

#include "speech/VeskLiveCaptionSession.h"

bool OnDeviceSpeech::isAvailable(const QString &locale)
{
    // Models are never downloaded here: a locale counts only while one of its transcribers' models
    // is on the device (the platform stops counting a model once it failed to load).
    return VeskLiveCaptionSession::assetInstallNeeded(locale) == std::optional<bool>(false);
}
