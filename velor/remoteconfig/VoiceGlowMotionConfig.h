#pragma once

#include "core/Json.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>

// What the glow renderers take for one surface. QML sees it as the value type voiceGlowMotion.
struct VoiceGlowMotion {
    Q_GADGET
    QML_VALUE_TYPE(voiceGlowMotion)
    Q_PROPERTY(float wave MEMBER wave)
    Q_PROPERTY(bool aurora MEMBER aurora)
    Q_PROPERTY(float strength MEMBER strength)
    Q_PROPERTY(float duration MEMBER duration)
    Q_PROPERTY(float refraction MEMBER refraction)
    Q_PROPERTY(float dispersion MEMBER dispersion)

public:
    float wave = 0.0f;     // 1 when the surface uses the wave style, 0 for flow
    bool aurora = false;   // the aurora look
    float strength = 1.0f; // glow strength from the intensity
    float duration = 0.6f; // seconds of the wave pulse when recording starts
    float refraction = 0.072f;
    float dispersion = 0.12f;

    friend bool operator==(const VoiceGlowMotion &, const VoiceGlowMotion &) = default;
};

// How the voice glow moves, as the server configures it. Every field is read on its own and falls
// back to its default when missing, null, of the wrong kind or not allowed, so the record never
// fails; the defaults are what a default-constructed record holds.
struct VoiceGlowMotionConfig {
    QString style = QStringLiteral("flow");         // "wave" or "flow"
    QString look = QStringLiteral("flow");          // "aurora" or "flow"
    QString intensity = QStringLiteral("standard"); // "soft", "standard" or "strong"
    float duration = 0.6f;                          // seconds, 0.25 … 1.2
    float refraction = 0.072f;                      // 0 … 0.12
    float dispersion = 0.12f;                       // 0 … 0.12
    // Per-surface style overrides: keys "mobileCapsule", "desktopCapsule", "spaceHold", "agent";
    // values "flow" or "wave".
    std::map<QString, QString> entries;

    // Texts take their allowed values by exact match; numbers must be finite 32-bit numbers and
    // are clamped into their ranges. `entries` is empty unless it is an object of texts, and keeps
    // only the allowed pairs. A value that is not an object gives the defaults.
    [[nodiscard]] static VoiceGlowMotionConfig decode(const Json::Value &json);
    // All seven keys, in field order.
    [[nodiscard]] Json::Ordered encode() const;

    // The motion of one surface ("desktopCapsule" for the HUD capsule and the screen-edge wave,
    // "agent" for the voice dialog). When not enabled only `aurora` follows the settings and the
    // rest keeps the defaults.
    [[nodiscard]] VoiceGlowMotion motion(const QString &surface, bool enabled) const;

    friend bool operator==(const VoiceGlowMotionConfig &, const VoiceGlowMotionConfig &) = default;
};
