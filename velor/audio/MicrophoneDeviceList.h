#pragma once

#include "audio/MacMicrophoneDevice.h"
#include "audio/MacMicrophoneListing.h"

// The microphones of the audio system for the status menu (the automatic entry first).
class MacMicrophoneDeviceList final : public MacMicrophoneListing {
public:
    [[nodiscard]] QList<Device> availableDevices() const override
    {
        QList<Device> devices;
        const auto available = MacMicrophoneDevice::availableDevices();
        for (const auto &device : available)
            devices.append({device.id, device.name});
        return devices;
    }
};
