#pragma once

#include <QString>

#include <optional>

// One-time codes as the user types them. People type codes in whatever digits their keyboard
// gives (full-width "１２３４５６" from a CJK input method, Arabic-Indic digits …); the backend
// accepts ASCII digits only.
namespace MacVerificationCode {

// `code` with every decimal digit of any script written as its ASCII digit ("１２３４５６" →
// "123456"). None when a character is not a decimal digit: letters, spaces, and numeric
// characters that are no decimal digits (CJK numerals such as "三", fractions, superscripts,
// circled or Roman numerals) are refused rather than guessed at.
[[nodiscard]] std::optional<QString> asciiDigits(const QString &code);

} // namespace MacVerificationCode
