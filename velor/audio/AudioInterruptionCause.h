#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Why a recording was cut short, with the text that tells the user what happened. It is
// encoded (JSON and elsewhere) as its raw value.
class AudioInterruptionCause {
public:
    enum Value {
        otherApp,
        builtInMicMuted,
        routeDisconnected,
        newDevice,
        systemStateChange,
        mediaServicesReset,
        sceneBackgrounded,
        unknown,
    };

    constexpr AudioInterruptionCause(Value value) : m_value(value) {}

    static constexpr std::array<Value, 8> allCases{otherApp, builtInMicMuted, routeDisconnected, newDevice,
                                                   systemStateChange, mediaServicesReset, sceneBackgrounded,
                                                   unknown};

    // Exact, case-sensitive match of a raw value; none for any other text.
    [[nodiscard]] static std::optional<AudioInterruptionCause> fromRawValue(const QString &rawValue);
    // From an audio-session interruption reason code; none or unknown codes give `unknown`.
    [[nodiscard]] static AudioInterruptionCause fromInterruptionReason(std::optional<std::uint32_t> reason);
    // From an audio-session route-change reason code; none or unknown codes give `unknown`.
    [[nodiscard]] static AudioInterruptionCause fromRouteChangeReason(std::optional<std::uint32_t> reason);

    [[nodiscard]] constexpr Value value() const { return m_value; }
    [[nodiscard]] QString rawValue() const;
    // The user message, exactly as shown.
    [[nodiscard]] QString message() const;
    [[nodiscard]] bool isNeitherMutedNorReset() const { return m_value != builtInMicMuted && m_value != mediaServicesReset; }

    // A JSON string holding the raw value, and back (failing on anything else).
    [[nodiscard]] QByteArray encodeJSON() const;
    [[nodiscard]] static std::optional<AudioInterruptionCause> decodeJSON(const QByteArray &json);

    friend constexpr bool operator==(AudioInterruptionCause a, AudioInterruptionCause b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
