#pragma once

#include <QString>

#include <optional>

// The recorder's keys in the standard preferences, read at every use (the settings model reads
// and writes the user-facing ones; these are the recorder's own and its hidden switches).
namespace RecorderDefaults {

inline const QString kSkipAudioQueue = QStringLiteral("VelorDictateSkipAudioQueue");
inline const QString kVoiceProcessing = QStringLiteral("VelorDictateVP");
inline const QString kNoKeptEngine = QStringLiteral("VelorDictateNoKeptEngine");
inline const QString kLastLocalInputUID = QStringLiteral("VelorLastLocalInputUID");
inline const QString kMicHintLastUID = QStringLiteral("VelorMicHintLastUID");
inline const QString kMicHintLastInputs = QStringLiteral("VelorMicHintLastInputs");

// Hidden switches; absent means off.
[[nodiscard]] bool skipAudioQueue();
[[nodiscard]] bool voiceProcessing();
[[nodiscard]] bool noKeptEngine();

[[nodiscard]] std::optional<QString> lastLocalInputUID();
void setLastLocalInputUID(const QString &uid);

} // namespace RecorderDefaults
