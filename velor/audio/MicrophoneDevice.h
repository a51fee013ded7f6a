#pragma once

#include "platform/audio/AudioTypes.h"

#include <QList>
#include <QString>

#include <optional>

// One entry of the microphone picker of the settings page and the status menu: a device UID (or
// "automatic") and the name shown. Its identity is `id`.
struct MicrophoneDevice {
    // The id of the automatic entry: the default input, or what passes over a Bluetooth default.
    static inline const QString automaticID = QStringLiteral("automatic");

    QString id;
    QString name;

    friend bool operator==(const MicrophoneDevice &, const MicrophoneDevice &) = default;

    // The automatic entry ("自动检测") first, then every capture device in the server's order,
    // with repeated names told apart ("Mic", "Mic 2").
    [[nodiscard]] static QList<MicrophoneDevice> availableDevices();
    [[nodiscard]] static QList<MicrophoneDevice> availableDevices(const audio::DeviceSnapshot &snapshot);
    // The capture devices that qualify for the list: (UID, name).
    [[nodiscard]] static QList<MicrophoneDevice> systemInputs(const audio::DeviceSnapshot &snapshot);
    // The k-th repeat of a name (k ≥ 2) becomes "name k"; the automatic entry passes unchanged.
    [[nodiscard]] static QList<MicrophoneDevice> disambiguatedNames(const QList<MicrophoneDevice> &devices);
};

// What the automatic microphone choice resolves to now, and the name of a Bluetooth default
// input it passed over.
struct AutomaticMicrophoneStatus {
    std::optional<QString> deviceUID;
    std::optional<QString> deviceName;
    std::optional<QString> skippedDefaultName;

    friend bool operator==(const AutomaticMicrophoneStatus &, const AutomaticMicrophoneStatus &) = default;
};
