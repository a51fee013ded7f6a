#pragma once

// Whether this build can recognise speech on the device at all (a model for the chosen language
// is a separate question: VeskLiveCaptionSession::makeModules / assetInstallNeeded).
namespace OnDeviceSpeech {
[[nodiscard]] constexpr bool isAvailable()
{
    return true; // pocketsphinx is part of every build
}
} // namespace OnDeviceSpeech
