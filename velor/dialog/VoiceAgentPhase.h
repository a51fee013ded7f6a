#pragma once

#include "core/Json.h"

#include <QList>
#include <QString>

#include <optional>

// The dialog's phase as the user sees it; unlike the session's state it has no idle. Coded as its
// raw string.
enum class VoiceAgentPhase { connecting, listening, thinking, speaking, ended };

namespace VoiceAgentPhases {

// connecting, listening, thinking, speaking, ended.
[[nodiscard]] const QList<VoiceAgentPhase> &all();
[[nodiscard]] QString rawValue(VoiceAgentPhase phase);
[[nodiscard]] std::optional<VoiceAgentPhase> fromRawValue(const QString &raw);
// The display text in the interface language.
[[nodiscard]] QString label(VoiceAgentPhase phase);

[[nodiscard]] Json::Value encode(VoiceAgentPhase phase);
// Throws Json::DecodingError for anything but one of the five raw strings.
[[nodiscard]] VoiceAgentPhase decode(const Json::Value &json);

} // namespace VoiceAgentPhases
