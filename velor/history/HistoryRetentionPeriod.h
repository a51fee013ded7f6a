#pragma once

#include <QString>

#include <optional>

// How long local history is kept: "forever", "days30", "days7" or "off" (keep no new history;
// deletes nothing). Stored under "velor.history.retention" in the standard preferences; absent or
// unknown reads as forever.
// (The first case is not called "forever": Qt reserves that word as a macro.)
enum class HistoryRetentionPeriod { keepForever, days30, days7, off };

namespace HistoryRetention {

inline const QString kPreferenceKey = QStringLiteral("velor.history.retention");

// Exactly one of the four names; none for any other text.
[[nodiscard]] std::optional<HistoryRetentionPeriod> fromName(const QString &name);
[[nodiscard]] QString name(HistoryRetentionPeriod period);
// How far back entries are kept, in seconds: 2,592,000 for days30, 604,800 for days7; none for
// forever and off, which delete nothing.
[[nodiscard]] std::optional<qint64> keptSeconds(HistoryRetentionPeriod period);
// Days kept: 30 or 7; none for forever and off.
[[nodiscard]] std::optional<int> keptDays(HistoryRetentionPeriod period);

} // namespace HistoryRetention
