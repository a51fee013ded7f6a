#pragma once

#include <QHashFunctions>
#include <QtGlobal>

// How one run of the streaming line is drawn: blur radius and horizontal displacement in points,
// and opacity.
struct StreamingLineLook {
    qreal blur = 0;
    double opacity = 1;
    qreal offset = 0;

    bool operator==(const StreamingLineLook &) const = default;
};

// Zero of either sign hashes alike, as they compare equal.
inline size_t qHash(const StreamingLineLook &look, size_t seed = 0) noexcept
{
    return qHashMulti(seed, look.blur + 0.0, look.opacity + 0.0, look.offset + 0.0);
}
