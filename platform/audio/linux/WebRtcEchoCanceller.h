#pragma once

#include "platform/audio/EchoCanceller.h"
#include "platform/system/OptionalModule.h"

// The module's entry point (the module "echo-webrtc"): the WebRTC audio processing module set up
// for the formats, owned by the caller; null with the reason in `error` when it refuses them.
// The formats are checked by EchoCanceller::create() before.
VELOR_MODULE_ENTRY audio::EchoCanceller *velorMakeEchoCanceller(std::uint32_t captureRate, std::uint32_t captureChannels,
                                                               std::uint32_t renderRate, QString *error);
