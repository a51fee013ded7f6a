#pragma once

#include "audio/MicrophoneDevice.h"
#include "audio/MicrophoneListing.h"

// The microphones of the audio system for the status menu (the automatic entry first).
class MicrophoneDeviceList final : public MicrophoneListing {
public:
    [[nodiscard]] QList<Device> availableDevices() const override
    {
        QList<Device> devices;
        const auto available = MicrophoneDevice::availableDevices();
        for (const auto &device : available)
            devices.append({device.id, device.name});
        return devices;
    }
};
