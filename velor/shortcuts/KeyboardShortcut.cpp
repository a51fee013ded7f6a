#include "shortcuts/MacKeyboardShortcut.h"

#include "shortcuts/MacShortcutStrings.h"

#include <QHashFunctions>

MacKeyboardShortcut MacKeyboardShortcut::defaultShortcut(MacShortcutAction action)
{
    using M = MacShortcutModifiers;
    switch (action) {
    case MacShortcutAction::dictate:
        return {noKey, M::function, std::nullopt};
    case MacShortcutAction::translate:
        return {noKey, M::function | M::shift, std::nullopt};
    case MacShortcutAction::ask:
        return {49, M::function, std::nullopt};
    case MacShortcutAction::refine:
        return {15, M::control | M::option, std::nullopt};
    case MacShortcutAction::voiceDialog:
        return {noKey, M::function | M::control, std::nullopt};
    }
    return {};
}

std::optional<MacModifierSides> MacKeyboardShortcut::normalizedSides(MacShortcutModifiers modifiers,
                                                                     std::optional<MacModifierSides> sides)
{
    if (!sides)
        return std::nullopt;
    const MacModifierSides kept = (*sides & MacModifierSides::mask(modifiers)).droppingBothSides();
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

std::optional<MacKeyboardShortcut> MacKeyboardShortcut::fromJson(const Json::Value &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto keyCode = object.find("keyCode");
    const auto modifiers = object.find("modifiers");
    if (keyCode == object.end() || modifiers == object.end())
        return std::nullopt;
    const std::optional<qint64> code = Json::as<qint64>(*keyCode);
    const std::optional<qint64> kinds = Json::as<qint64>(*modifiers);
    if (!code || !kinds)
        return std::nullopt;
    std::optional<MacModifierSides> sides;
    if (const auto found = object.find("sides"); found != object.end()) {
        if (const std::optional<qint64> raw = Json::as<qint64>(*found))
            sides = MacModifierSides(*raw);
    }
    return MacKeyboardShortcut{*code, *kinds, normalizedSides(*kinds, sides)};
}

Json::Value MacKeyboardShortcut::toJson() const
{
    Json::Value object = Json::Value::object();
    object["keyCode"] = keyCode;
    object["modifiers"] = modifiers.rawValue;
    if (sides)
        object["sides"] = sides->rawValue;
    return object;
}

namespace {

// The modifier keys themselves (54…63) and the power key (127) are never a binding's main key.
bool isModifierOrPowerKey(qint64 keyCode) { return keyCode == 127 || (keyCode >= 54 && keyCode <= 63); }

} // namespace

QList<MacKeyboardShortcut> MacKeyboardShortcut::sanitized(const std::optional<QList<MacKeyboardShortcut>> &list,
                                                          const QList<MacKeyboardShortcut> &fallback)
{
    if (!list)
        return fallback;
    using M = MacShortcutModifiers;
    QList<MacKeyboardShortcut> kept;
    for (const MacKeyboardShortcut &shortcut : *list) {
        if (isModifierOrPowerKey(shortcut.keyCode))
            continue;
        const bool hasFunction = shortcut.modifiers.contains(M::function);
        if (hasFunction && shortcut.keyCode < noKey)
            continue;
        if (!hasFunction && !shortcut.modifiers.intersects(M::command | M::control | M::option | M::shift))
            continue;
        if (kept.contains(shortcut))
            continue;
        kept.append(shortcut);
    }
    return kept.isEmpty() ? fallback : kept;
}

bool MacKeyboardShortcut::isCapturable(qint64 keyCode, MacShortcutModifiers modifiers)
{
    if (isModifierOrPowerKey(keyCode) || modifiers.isEmpty())
        return false;
    if (modifiers.contains(MacShortcutModifiers::function) && keyCode < noKey)
        return false;
    return true;
}

bool MacKeyboardShortcut::overlapsIgnoringSides(const MacKeyboardShortcut &other) const
{
    return keyCode == other.keyCode && modifiers == other.modifiers;
}

bool MacKeyboardShortcut::overlaps(const MacKeyboardShortcut &other) const
{
    if (!overlapsIgnoringSides(other))
        return false;
    if (!sides || !other.sides)
        return true;
    // Only the kinds both name a side of can separate the two bindings.
    const MacShortcutModifiers shared = sides->kindsWithSide() & other.sides->kindsWithSide();
    const MacModifierSides compared = MacModifierSides::mask(shared);
    return (*sides & compared) == (*other.sides & compared);
}

QString MacKeyboardShortcut::sidePrefixed(const QString &label, MacShortcutModifiers kind) const
{
    if (!sides)
        return label;
    const MacModifierSides kindBits = *sides & MacModifierSides::mask(kind);
    if (kindBits.isEmpty())
        return label;
    const bool left = (kindBits.rawValue & MacModifierSides::leftBits) != 0;
    return MacShortcutStrings::format(left ? MacShortcutStrings::leftSide : MacShortcutStrings::rightSide, {label});
}

namespace {

struct KindLabels {
    qint64 kind;
    const char *name;
    const char *keycap;
    const char *symbol;
};
// Control, option, shift, command: the order every display text follows.
constexpr KindLabels kindLabels[] = {
    {MacShortcutModifiers::control, "Control", "Ctrl", "\u2303"},
    {MacShortcutModifiers::option, "Option", "Option", "\u2325"},
    {MacShortcutModifiers::shift, "Shift", "Shift", "\u21E7"},
    {MacShortcutModifiers::command, "Command", "Cmd", "\u2318"},
};

// The Fn kind is carried by Right Ctrl on Linux, so it is shown as that key: the right-side form of
// the control label, exactly as a binding naming the right Control key would show.
QString functionLabel(const char *controlLabel)
{
    return MacShortcutStrings::format(MacShortcutStrings::rightSide, {QString::fromUtf8(controlLabel)});
}

bool controlSideNamed(const MacKeyboardShortcut &shortcut)
{
    return shortcut.sides && !(*shortcut.sides & MacModifierSides::mask(MacShortcutModifiers::control)).isEmpty();
}

// Whether the labels carry side words, which the compact form keeps apart with spaces.
bool namesSides(const MacKeyboardShortcut &shortcut)
{
    return shortcut.sides
           || (shortcut.modifiers.contains(MacShortcutModifiers::function) && shortcut.modifiers.contains(MacShortcutModifiers::control));
}

// The labels of a binding's parts in display order: the Fn kind (shown with `functionControl`,
// first, or last when `functionLast`), the held kinds in `label`'s form, then the key's name.
QStringList labelParts(const MacKeyboardShortcut &shortcut, const char *KindLabels::*label,
                       const char *functionControl, bool functionLast = false)
{
    QStringList parts;
    const bool function = shortcut.modifiers.contains(MacShortcutModifiers::function);
    if (function && !functionLast)
        parts << functionLabel(functionControl);
    for (const KindLabels &row : kindLabels) {
        if (!shortcut.modifiers.contains(row.kind))
            continue;
        const QString text = QString::fromUtf8(row.*label);
        // Right Ctrl never counts as Control, so beside it a Control without a side is the left key:
        // "Right Ctrl + Ctrl" would read as one key twice.
        if (function && row.kind == MacShortcutModifiers::control && !controlSideNamed(shortcut))
            parts << MacShortcutStrings::format(MacShortcutStrings::leftSide, {text});
        else
            parts << shortcut.sidePrefixed(text, row.kind);
    }
    if (function && functionLast)
        parts << functionLabel(functionControl);
    if (shortcut.keyCode != MacKeyboardShortcut::noKey)
        parts << MacKeyboardShortcut::keyName(shortcut.keyCode);
    return parts;
}

} // namespace

QString MacKeyboardShortcut::displayName() const
{
    return labelParts(*this, &KindLabels::name, "Ctrl").join(QStringLiteral(" + "));
}

QStringList MacKeyboardShortcut::keycapLabels() const
{
    return labelParts(*this, &KindLabels::keycap, "Ctrl");
}

QString MacKeyboardShortcut::symbolName() const
{
    return labelParts(*this, &KindLabels::symbol, "\u2303").join(QStringLiteral(" + "));
}

QString MacKeyboardShortcut::compactSymbolName() const
{
    return labelParts(*this, &KindLabels::symbol, "\u2303", true).join(namesSides(*this) ? QStringLiteral(" ") : QString());
}

QString MacKeyboardShortcut::keyName(qint64 keyCode)
{
    // The US layout's characters at the ANSI key codes.
    static const char *const names[] = {
        "A", "S", "D", "F", "H", "G", "Z", "X", "C", "V", nullptr, "B", "Q", "W", "E", "R",   // 0–15
        "Y", "T", "1", "2", "3", "4", "6", "5", "=", "9", "7", "-", "8", "0", "]", "O",        // 16–31
        "U", "[", "I", "P", nullptr, "L", "J", "'", "K", ";", "\\", ",", "/", "N", "M", ".",  // 32–47
        nullptr, "Space",                                                                     // 48–49
    };
    if (keyCode >= 0 && keyCode < qint64(std::size(names)) && names[keyCode])
        return QString::fromLatin1(names[keyCode]);
    return QStringLiteral("Key ") + QString::number(keyCode);
}

size_t std::hash<MacKeyboardShortcut>::operator()(const MacKeyboardShortcut &shortcut) const noexcept
{
    return qHash(shortcut);
}

size_t qHash(const MacKeyboardShortcut &shortcut, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, shortcut.keyCode);
    seed = combine(seed, shortcut.modifiers.rawValue);
    seed = combine(seed, shortcut.sides.has_value());
    if (shortcut.sides)
        seed = combine(seed, shortcut.sides->rawValue);
    return seed;
}
