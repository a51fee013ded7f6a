/*
 * Checks and upper-cases glow colour texts, and stretches a gradient to four colours. The gradient
 * code passes each entry through normalizedGlowHex() first, so its arithmetic sees nothing but
 * well-formed colours.
 */
#include "remoteconfig/GlowColor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

std::optional<QString> normalizedGlowHex(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Measured in UTF-8 bytes, so a non-ASCII character can neither fit the length nor pass as a
    // digit.
    const QByteArray utf8 = text->toUtf8();
    if (utf8.size() != 7 || utf8[0] != '#')
        return std::nullopt;
    for (int i = 1; i < 7; ++i) {
        if (!isHexDigit(utf8[i]))
            return std::nullopt;
    }
    return QString::fromLatin1(utf8.toUpper());
}

std::optional<QStringList> normalizedGradientColors(const std::optional<QStringList> &colors)
{
    if (!colors || colors->isEmpty() || colors->size() > 4)
        return std::nullopt;
    QStringList normalized;
    for (const QString &color : *colors) {
        const auto valid = normalizedGlowHex(color);
        if (!valid)
            return std::nullopt;
        normalized << *valid;
    }
    const int n = int(normalized.size());
    if (n == 4)
        return normalized;

    std::vector<unsigned> rgb;
    for (const QString &color : normalized)
        rgb.push_back(color.mid(1).toUInt(nullptr, 16));
    QStringList spread;
    for (int e = 0; e < 4; ++e) {
        // Spreads four positions evenly over the indexes 0 to n - 1. Two colours give f = 0, 1/3,
        // 2/3, 1, so #000000 and #FFFFFF become 00, 55, AA, FF in each channel.
        const double f = double(e) * double(n - 1) / 3.0;
        const int i = int(f);
        // At the last position i is already n - 1; the limit keeps j inside the list, and t is 0
        // there.
        const int j = std::min(i + 1, n - 1);
        const double t = f - double(i);
        int channels[3];
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            const double a = double((rgb[i] >> shift) & 0xFF);
            const double b = double((rgb[j] >> shift) & 0xFF);
            channels[c] = int(std::round(a + (b - a) * t)); // halves away from zero
        }
        spread << QString::asprintf("#%02X%02X%02X", channels[0], channels[1], channels[2]);
    }
    return spread;
}
