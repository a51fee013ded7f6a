#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One-time codes as the user types them. People type codes in whatever numerals their keyboard
// or input method gives (full-width "１２３４５６", circled "①②③④⑤⑥", Arabic-Indic digits …);
// the backend accepts ASCII digits only.
namespace VerificationCode {

// The characters (grapheme clusters) of `text` that are numerals: those whose first code point
// has a Unicode numeric type (decimal, digit or numeric), in order.
[[nodiscard]] QStringList numericCharacters(const QString &text);
// True when `text` has exactly `count` characters and every one of them is a numeral.
[[nodiscard]] bool isComplete(const QString &text, int count = 6);

// `code` as it is sent: every character written as the ASCII digit of its numeric value
// ("①②③④⑤⑥" → "123456"). None when a character is no numeral or its value is no single digit
// ("½", "⑩", letters, spaces): such a code is refused rather than guessed at.
[[nodiscard]] std::optional<QString> asciiCode(const QString &code);

// `text` with every decimal digit of any script written as its ASCII digit ("１３８" → "138");
// none when a code point is not a decimal digit. Phone numbers take decimal digits only.
[[nodiscard]] std::optional<QString> asciiDigits(const QString &text);

} // namespace VerificationCode
