#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

// Internet date-times as the backend writes them (RFC 3339): "2026-03-01T08:30:00Z",
// "2026-03-01T16:30:00+08:00", optionally with fractional seconds ("...:00.250Z").
namespace InternetDateTime {

enum class Fraction {
    rejected, // the plain form only
    optional, // with or without fractional seconds
};

// The instant (UTC, millisecond precision; further digits are cut off); none for any other text.
[[nodiscard]] std::optional<QDateTime> parse(QStringView text, Fraction fraction = Fraction::optional);

} // namespace InternetDateTime
