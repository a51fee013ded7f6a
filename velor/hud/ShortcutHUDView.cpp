/*
 * Maps the round kinds to their status texts and glow keys and sizes the status line. The lookup
 * from text to kind searches allCases() with rawValue(), so both directions share one set of
 * strings.
 */
#include "hud/ShortcutHUDView.h"

#include "hud/CapsuleMetrics.h"

#include <cmath>

QString ShortcutHUDView::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::dictate:
        return QStringLiteral("听写中");
    case Mode::translate:
        return QStringLiteral("翻译中");
    case Mode::ask:
        return QStringLiteral("说说");
    case Mode::refine:
        return QStringLiteral("语音修改中");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<ShortcutHUDView::Mode> ShortcutHUDView::fromRawValue(const QString &text)
{
    for (const Mode mode : allCases()) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

QString ShortcutHUDView::glowKey(Mode mode)
{
    switch (mode) {
    case Mode::dictate:
        return QStringLiteral("dictate");
    case Mode::translate:
        return QStringLiteral("translate");
    case Mode::ask:
        return QStringLiteral("ask");
    case Mode::refine:
        return QStringLiteral("refine");
    }
    return {};
}

QList<ShortcutHUDView::Mode> ShortcutHUDView::allCases()
{
    return {Mode::dictate, Mode::translate, Mode::ask, Mode::refine};
}

HUDStatusLineFit HUDStatusLineFit::measure(const QString &text)
{
    return forWidth(CapsuleMetrics::textWidth(text, 12.3, CapsuleMetrics::Weight::semibold));
}

HUDStatusLineFit HUDStatusLineFit::forWidth(double width)
{
    if (width <= 240)
        return {240, 1};
    // Rounding up plus one leaves the text a little room. A width of 300.2 gives {302, 1}; 419.5
    // becomes 421, which is over the limit, and gives {420, 2}.
    const double w = std::ceil(width) + 1;
    return {std::min(w, 420.0), w > 420 ? 2 : 1};
}
