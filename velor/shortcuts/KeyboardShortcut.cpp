#include "shortcuts/KeyboardShortcut.h"

#include "shortcuts/ShortcutStrings.h"

#include <QHashFunctions>

KeyboardShortcut KeyboardShortcut::defaultShortcut(ShortcutAction action)
{
    using M = ShortcutModifiers;
    switch (action) {
    case ShortcutAction::dictate:
        return {noKey, M::function, std::nullopt};
    case ShortcutAction::translate:
        return {noKey, M::function | M::shift, std::nullopt};
    case ShortcutAction::ask:
        return {49, M::function, std::nullopt};
    case ShortcutAction::refine:
        return {15, M::control | M::option, std::nullopt};
    case ShortcutAction::voiceDialog:
        return {noKey, M::function | M::control, std::nullopt};
    }
    return {};
}

std::optional<ModifierSides> KeyboardShortcut::normalizedSides(ShortcutModifiers modifiers,
                                                                     std::optional<ModifierSides> sides)
{
    if (!sides)
        return std::nullopt;
    const ModifierSides kept = (*sides & ModifierSides::mask(modifiers)).droppingBothSides();
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

std::optional<KeyboardShortcut> KeyboardShortcut::fromJson(const Json::Value &object)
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
    std::optional<ModifierSides> sides;
    if (const auto found = object.find("sides"); found != object.end()) {
        if (const std::optional<qint64> raw = Json::as<qint64>(*found))
            sides = ModifierSides(*raw);
    }
    return KeyboardShortcut{*code, *kinds, normalizedSides(*kinds, sides)};
}

Json::Value KeyboardShortcut::toJson() const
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

QList<KeyboardShortcut> KeyboardShortcut::sanitized(const std::optional<QList<KeyboardShortcut>> &list,
                                                          const QList<KeyboardShortcut> &fallback)
{
    if (!list)
        return fallback;
    using M = ShortcutModifiers;
    QList<KeyboardShortcut> kept;
    for (const KeyboardShortcut &shortcut : *list) {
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

bool KeyboardShortcut::isCapturable(qint64 keyCode, ShortcutModifiers modifiers)
{
    if (isModifierOrPowerKey(keyCode) || modifiers.isEmpty())
        return false;
    if (modifiers.contains(ShortcutModifiers::function) && keyCode < noKey)
        return false;
    return true;
}

bool KeyboardShortcut::overlapsIgnoringSides(const KeyboardShortcut &other) const
{
    return keyCode == other.keyCode && modifiers == other.modifiers;
}

bool KeyboardShortcut::overlaps(const KeyboardShortcut &other) const
{
    if (!overlapsIgnoringSides(other))
        return false;
    if (!sides || !other.sides)
        return true;
    // Only the kinds both name a side of can separate the two bindings.
    const ShortcutModifiers shared = sides->kindsWithSide() & other.sides->kindsWithSide();
    const ModifierSides compared = ModifierSides::mask(shared);
    return (*sides & compared) == (*other.sides & compared);
}

QString KeyboardShortcut::sidePrefixed(const QString &label, ShortcutModifiers kind) const
{
    if (!sides)
        return label;
    const ModifierSides kindBits = *sides & ModifierSides::mask(kind);
    if (kindBits.isEmpty())
        return label;
    const bool left = (kindBits.rawValue & ModifierSides::leftBits) != 0;
    return ShortcutStrings::format(left ? ShortcutStrings::leftSide : ShortcutStrings::rightSide, {label});
}

namespace {

struct KindLabel {
    qint64 kind;
    const char *name;
};
// Control, Alt, Shift, Super: the order every display text follows. Each key has one name, the one
// a Linux keyboard prints on it, in every text (display name, keycaps, symbols and logs alike).
constexpr KindLabel kindLabels[] = {
    {ShortcutModifiers::control, "Ctrl"},
    {ShortcutModifiers::option, "Alt"},
    {ShortcutModifiers::shift, "Shift"},
    {ShortcutModifiers::command, "Super"},
};

// The Fn kind is carried by Right Ctrl on Linux, so it is shown as that key: the right-side form of
// the Ctrl label, exactly as a binding naming the right Control key would show.
QString functionLabel()
{
    return ShortcutStrings::format(ShortcutStrings::rightSide, {QStringLiteral("Ctrl")});
}

bool controlSideNamed(const KeyboardShortcut &shortcut)
{
    return shortcut.sides && !(*shortcut.sides & ModifierSides::mask(ShortcutModifiers::control)).isEmpty();
}

// The labels of a binding's parts in display order: the Fn kind (first, or last when
// `functionLast`), the held kinds, then the key's name.
QStringList labelParts(const KeyboardShortcut &shortcut, bool functionLast = false)
{
    QStringList parts;
    const bool function = shortcut.modifiers.contains(ShortcutModifiers::function);
    if (function && !functionLast)
        parts << functionLabel();
    for (const KindLabel &row : kindLabels) {
        if (!shortcut.modifiers.contains(row.kind))
            continue;
        const QString text = QString::fromUtf8(row.name);
        // Right Ctrl never counts as Control, so beside it a Control without a side is the left key:
        // "Right Ctrl + Ctrl" would read as one key twice.
        if (function && row.kind == ShortcutModifiers::control && !controlSideNamed(shortcut))
            parts << ShortcutStrings::format(ShortcutStrings::leftSide, {text});
        else
            parts << shortcut.sidePrefixed(text, row.kind);
    }
    if (function && functionLast)
        parts << functionLabel();
    if (shortcut.keyCode != KeyboardShortcut::noKey)
        parts << KeyboardShortcut::keyName(shortcut.keyCode);
    return parts;
}

} // namespace

QString KeyboardShortcut::displayName() const
{
    return labelParts(*this).join(QStringLiteral(" + "));
}

QStringList KeyboardShortcut::keycapLabels() const
{
    return labelParts(*this);
}

QString KeyboardShortcut::symbolName() const
{
    // Keycaps here are labelled with names (Ctrl, Alt, Super), so a binding's symbol form is its
    // name form.
    return displayName();
}

QString KeyboardShortcut::compactSymbolName() const
{
    // Names cannot run together the way symbols do ("CtrlAltR"): they are joined with "+", as
    // Linux writes a key combination.
    return labelParts(*this, true).join(QLatin1Char('+'));
}

QString KeyboardShortcut::keyName(qint64 keyCode)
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

size_t std::hash<KeyboardShortcut>::operator()(const KeyboardShortcut &shortcut) const noexcept
{
    return qHash(shortcut);
}

size_t qHash(const KeyboardShortcut &shortcut, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, shortcut.keyCode);
    seed = combine(seed, shortcut.modifiers.rawValue);
    seed = combine(seed, shortcut.sides.has_value());
    if (shortcut.sides)
        seed = combine(seed, shortcut.sides->rawValue);
    return seed;
}
