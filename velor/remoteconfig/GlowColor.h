#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The colour texts of the voice glow: exactly "#" and six hexadecimal digits (red, green, blue);
// no alpha, no short form, no names, no surrounding space. The normalised form is upper case.

// The upper-cased colour when `text` is a valid glow colour, otherwise none.
[[nodiscard]] std::optional<QString> normalizedGlowHex(const std::optional<QString> &text);

// A gradient of one to four colours as exactly four normalised colours: four stay as they are,
// fewer are spread over four positions by linear interpolation per channel (the first and last
// positions keep the first and last colours). None for no list, an empty list, more than four
// colours, or any invalid colour (a bad colour drops the whole list, it is never skipped alone).
[[nodiscard]] std::optional<QStringList> normalizedGradientColors(const std::optional<QStringList> &colors);
