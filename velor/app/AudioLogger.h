#pragma once

#include "core/Log.h"

// The "audio" logger (category "ai.velor.mac.audio"), shared by the audio code:
//     qCWarning(audioLogger).noquote() << "MAC-OBJC label=" << label << " name=" << name;
[[nodiscard]] inline const QLoggingCategory &audioLogger()
{
    return lcAudio();
}
