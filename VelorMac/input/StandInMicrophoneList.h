#pragma once

#include "app/L10n.h"
#include "input/MacMicrophoneListing.h"

// Stands in for MacMicrophoneDevice::availableDevices until audio capture is built: the automatic
// entry only.
class StandInMicrophoneList final : public MacMicrophoneListing {
public:
    [[nodiscard]] QList<Device> availableDevices() const override
    {
        return {{QStringLiteral("automatic"), L10n::format(QStringLiteral("自动检测"))}};
    }
};
