#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What a persona's icon may be: one of the symbols below ("sf:<name>"), or an emoji the user
// typed; and how a stored icon value is drawn and edited.
namespace SoulIcons {

inline const QString kSymbolPrefix = QStringLiteral("sf:");
inline const QString kDefaultIcon = QStringLiteral("sf:sparkles");
inline const QString kFallbackSymbol = QStringLiteral("theatermasks");

// One symbol of the picker.
struct Item {
    QString symbol; // without the prefix
    QString label;  // a text key
    QString group;  // "tone", "role" or "expression"

    [[nodiscard]] QString value() const { return kSymbolPrefix + symbol; }
    friend bool operator==(const Item &, const Item &) = default;
};
[[nodiscard]] inline size_t qHash(const Item &item, size_t seed = 0)
{
    return qHashMulti(seed, item.symbol, item.label, item.group);
}

// What to draw: a symbol name, or an emoji text.
struct Glyph {
    enum class Kind { symbol, emoji };
    Kind kind = Kind::symbol;
    QString text;

    [[nodiscard]] static Glyph symbol(QString name) { return {Kind::symbol, std::move(name)}; }
    [[nodiscard]] static Glyph emoji(QString text) { return {Kind::emoji, std::move(text)}; }
    friend bool operator==(const Glyph &, const Glyph &) = default;
};

// The icon while editing: the picked symbol ("sf:" value) and the typed emoji, which wins when
// it is not empty.
struct Choice {
    QString icon;
    QString emoji;

    // Picks `item`'s symbol and drops the typed emoji.
    void select(const Item &item)
    {
        icon = item.value();
        emoji.clear();
    }
    friend bool operator==(const Choice &, const Choice &) = default;
};

// The picker's cell of `item` is selected: no emoji typed, and the choice is its symbol.
[[nodiscard]] inline bool matches(const Item &item, const Choice &choice)
{
    return choice.emoji.isEmpty() && choice.icon == item.value();
}

// "tone", "role", "expression".
[[nodiscard]] const QStringList &groups();
// The 40 symbols of the picker, in the picker's order.
[[nodiscard]] const QList<Item> &items();
// Symbols accepted in stored or server data but not offered.
[[nodiscard]] const QStringList &legacySymbols();
// Known system personas and their icons; only the icons are used (as accepted symbols).
[[nodiscard]] const QList<std::pair<QString, QString>> &presetIcons();
// Every accepted symbol name: the picker's, the legacy ones and the preset icons'.
[[nodiscard]] const QSet<QString> &knownSymbols();

// A stored icon value to draw: trimmed; empty, "sf:" alone or an unknown symbol draws the theatre
// masks; a text without the prefix is an emoji.
[[nodiscard]] Glyph glyph(const QString &value);
// The editing choice for a stored value: a symbol value as the icon, anything else as the emoji
// (with the default icon), nothing as the default icon.
[[nodiscard]] Choice choice(const QString &value);
// The first picker item whose value is exactly `value`.
[[nodiscard]] std::optional<Item> item(const QString &value);
// `text` without any white space, then at most `limit` characters (grapheme clusters); "" when
// `limit` is below 1.
[[nodiscard]] QString sanitizeEmoji(const QString &text, int limit);

} // namespace SoulIcons
