/*
 * Holds the table that turns colour names into tokens. allNames builds it once, on first use, and
 * byName searches it, so an alias and its canonical name give the same colour.
 */
#include "app/VelorPalette.h"

namespace DesignTokens {

const QList<NamedColor> &allNames()
{
    static const QList<NamedColor> names = [] {
        QList<NamedColor> list;
        // Adds one row for the token and one for each alias: card makes four rows, all with "card"
        // as their canonical name and the same colour.
        const auto add = [&list](const char *canonical, const DynamicColor &color, std::initializer_list<const char *> aliases) {
            list.append({QString::fromLatin1(canonical), QString::fromLatin1(canonical), color});
            for (const char *alias : aliases)
                list.append({QString::fromLatin1(alias), QString::fromLatin1(canonical), color});
        };
        add("pageBackground", pageBackground,
            {"canvas", "macPageBackground", "sheetBackground", "contentSurface"});
        add("card", card, {"macCard", "macCardFill", "cardBackground"});
        add("hairline", hairline, {"macHairline", "macCardBorder", "hairlineBorder", "cardBorder"});
        add("subtleFill", subtleFill, {"hoverFill", "macSubtleFill", "quietFill"});
        add("faintFill", faintFill, {});
        add("ink", ink, {"inkColor", "macInk", "contrastFill"});
        add("onInk", onInk, {"onPrimary", "macOnInk", "macInverseInk", "inverseLabel", "contrastText"});
        add("windowBackground", windowBackground, {});
        add("contentBorder", contentBorder, {});
        add("capsuleFill", capsuleFill, {});
        add("capsuleInk", capsuleInk, {});
        return list;
    }();
    // The list is static, so the reference stays valid after the call.
    return names;
}

std::optional<DynamicColor> byName(const QString &name)
{
    // The match is exact, including case: "hoverFill" finds the subtle fill, "HoverFill" finds
    // nothing. An unknown name gives no colour rather than a default, leaving the choice to the
    // caller.
    for (const NamedColor &entry : allNames()) {
        if (entry.name == name)
            return entry.color;
    }
    return std::nullopt;
}

} // namespace DesignTokens
