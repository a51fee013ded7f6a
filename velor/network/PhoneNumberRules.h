#pragma once

#include <QString>

#include <optional>

// Reading the phone number a user types into the sign-in and bind forms.

// The 11-digit mainland mobile number in `text`: white space and "-" removed, a leading "+86",
// "0086" or "86" dropped when a mobile number ("1" and 3-9) follows; none unless what remains is
// "1", a digit 3-9 and nine more digits.
[[nodiscard]] std::optional<QString> normalizedMainlandPhone(const QString &text);

// True when `text` is recognisably not a mainland mobile number (another country's prefix, a
// non-digit, a wrong leading digit, too many digits). Short or incomplete mainland numbers, and a
// text that is still the beginning of "+86" or "0086", give false.
[[nodiscard]] bool isNonMainlandPhone(const QString &text);
