#pragma once

#include <QString>

#include <functional>
#include <optional>

class Preferences;

// This device as the backend knows it: a stable id and the computer's name, sent with every
// authenticated request and compared with the device id of server history records.
struct DeviceIdentity {
    QString deviceId;
    QString deviceName;

    // The process-wide identity, worked out on first use and kept for the run.
    [[nodiscard]] static const DeviceIdentity &shared();

    // Works the identity out now: the id stored under "velor.deviceId" in `preferences` when it is
    // a UUID text; otherwise a new upper-case UUID text, stored there. The name is the computer
    // name, "Mac" when that is missing or empty.
    [[nodiscard]] static DeviceIdentity load(Preferences &preferences,
                                             const std::function<std::optional<QString>()> &computerName);

    static inline const QString kDeviceIdKey = QStringLiteral("velor.deviceId");

    friend bool operator==(const DeviceIdentity &, const DeviceIdentity &) = default;
};

// The process-wide identity (DeviceIdentity::shared()).
[[nodiscard]] inline const DeviceIdentity &deviceIdentity() { return DeviceIdentity::shared(); }
