#pragma once

#include <QList>
#include <QString>

// The microphones the status menu offers (MicrophoneDevice::availableDevices): the automatic
// entry first ("automatic", "自动检测"), then every capture device by UID and name.
class MicrophoneListing {
public:
    struct Device {
        QString id;
        QString name;
    };
    virtual ~MicrophoneListing() = default;
    [[nodiscard]] virtual QList<Device> availableDevices() const = 0;
};
