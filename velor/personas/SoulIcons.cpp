/*
 * Holds the fixed tables of icon symbols and turns a stored icon string into something to draw or
 * to edit. The tables are function-local statics, built on first call and then handed out by
 * reference; knownSymbols() merges the other symbol tables, and glyph() checks names against that
 * set. choice() looks only at the prefix and item() only at the picker's table, so a symbol that
 * glyph() replaces with the fallback still survives unchanged in the editing choice.
 * sanitizeEmoji() uses no table and works on plain text.
 */
#include "personas/SoulIcons.h"

#include "core/Text.h"

namespace SoulIcons {

const QStringList &groups()
{
    // Item::group repeats these strings inside items(), so a renamed group must change in both
    // places.
    static const QStringList list{QStringLiteral("tone"), QStringLiteral("role"), QStringLiteral("expression")};
    return list;
}

const QList<Item> &items()
{
    // The lambda runs once, under the language's thread-safe initialization of statics. An entry
    // added here is offered by the picker and also accepted by glyph(), because knownSymbols()
    // reads this list.
    static const QList<Item> list = [] {
        const QString tone = QStringLiteral("tone"), role = QStringLiteral("role"), expression = QStringLiteral("expression");
        return QList<Item>{
            {QStringLiteral("sparkles"), QStringLiteral("星光"), tone},
            {QStringLiteral("heart"), QStringLiteral("温暖"), tone},
            {QStringLiteral("sun.max"), QStringLiteral("阳光"), tone},
            {QStringLiteral("flame"), QStringLiteral("热情"), tone},
            {QStringLiteral("leaf"), QStringLiteral("自然"), tone},
            {QStringLiteral("moon.stars"), QStringLiteral("诗意"), tone},
            {QStringLiteral("bolt"), QStringLiteral("干脆"), tone},
            {QStringLiteral("snowflake"), QStringLiteral("冷静"), tone},
            {QStringLiteral("cloud"), QStringLiteral("温柔"), tone},
            {QStringLiteral("face.smiling"), QStringLiteral("开心"), tone},
            {QStringLiteral("hands.clap"), QStringLiteral("鼓励"), tone},
            {QStringLiteral("crown"), QStringLiteral("霸气"), tone},
            {QStringLiteral("theatermasks"), QStringLiteral("角色"), role},
            {QStringLiteral("briefcase"), QStringLiteral("职场"), role},
            {QStringLiteral("building.2"), QStringLiteral("公司"), role},
            {QStringLiteral("graduationcap"), QStringLiteral("学术"), role},
            {QStringLiteral("book"), QStringLiteral("文学"), role},
            {QStringLiteral("newspaper"), QStringLiteral("新闻"), role},
            {QStringLiteral("megaphone"), QStringLiteral("营销"), role},
            {QStringLiteral("cart"), QStringLiteral("电商"), role},
            {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("数据"), role},
            {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("代码"), role},
            {QStringLiteral("stethoscope"), QStringLiteral("医疗"), role},
            {QStringLiteral("building.columns"), QStringLiteral("法律"), role},
            {QStringLiteral("paintpalette"), QStringLiteral("创作"), role},
            {QStringLiteral("music.note"), QStringLiteral("音乐"), role},
            {QStringLiteral("gamecontroller"), QStringLiteral("游戏"), role},
            {QStringLiteral("cup.and.saucer"), QStringLiteral("轻松"), role},
            {QStringLiteral("quote.bubble"), QStringLiteral("原话"), expression},
            {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("聊天"), expression},
            {QStringLiteral("text.alignleft"), QStringLiteral("简洁"), expression},
            {QStringLiteral("list.bullet"), QStringLiteral("条理"), expression},
            {QStringLiteral("checkmark.seal"), QStringLiteral("严谨"), expression},
            {QStringLiteral("scissors"), QStringLiteral("精简"), expression},
            {QStringLiteral("wand.and.stars"), QStringLiteral("润色"), expression},
            {QStringLiteral("lightbulb"), QStringLiteral("创意"), expression},
            {QStringLiteral("brain.head.profile"), QStringLiteral("思考"), expression},
            {QStringLiteral("globe.asia.australia"), QStringLiteral("多语言"), expression},
            {QStringLiteral("gift"), QStringLiteral("祝福"), expression},
            {QStringLiteral("pawprint"), QStringLiteral("可爱"), expression},
        };
    }();
    return list;
}

const QStringList &legacySymbols()
{
    // Names are written without "sf:", as in Item::symbol, because knownSymbols() inserts them
    // untouched. Thus glyph("sf:bolt.fill") draws bolt.fill, while item("sf:bolt.fill") finds
    // nothing.
    static const QStringList list{
        QStringLiteral("text.bubble"),   QStringLiteral("bubble.left"),    QStringLiteral("bolt.fill"),
        QStringLiteral("heart.fill"),    QStringLiteral("briefcase.fill"), QStringLiteral("leaf.fill"),
        QStringLiteral("star.fill"),     QStringLiteral("books.vertical"), QStringLiteral("star"),
        QStringLiteral("drop"),          QStringLiteral("hand.wave"),      QStringLiteral("airplane"),
        QStringLiteral("camera"),        QStringLiteral("house"),          QStringLiteral("tree"),
        QStringLiteral("fish"),          QStringLiteral("bicycle"),        QStringLiteral("heart.text.square"),
        QStringLiteral("figure.walk"),
    };
    return list;
}

const QList<std::pair<QString, QString>> &presetIcons()
{
    // Unlike the other two tables, this one keeps the "sf:" prefix, and knownSymbols() strips it.
    // The six symbols here are also in items(), so at present they add no new name to the set.
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("system.natural"), QStringLiteral("sf:theatermasks")},
        {QStringLiteral("system.simple"), QStringLiteral("sf:bolt")},
        {QStringLiteral("system.warm"), QStringLiteral("sf:heart")},
        {QStringLiteral("system.pro"), QStringLiteral("sf:briefcase")},
        {QStringLiteral("system.poetic"), QStringLiteral("sf:leaf")},
        {QStringLiteral("system.custom-1782270119957"), QStringLiteral("sf:face.smiling")},
    };
    return table;
}

const QSet<QString> &knownSymbols()
{
    // Built on the first call from the three tables, none of which calls back here. The set
    // absorbs names that occur in more than one table.
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (const Item &item : items())
            names.insert(item.symbol);
        for (const QString &name : legacySymbols())
            names.insert(name);
        for (const auto &[id, icon] : presetIcons()) {
            // Without the prefix a value would mean an emoji, so it is no symbol name and is
            // skipped. "sf:heart" contributes "heart".
            if (icon.startsWith(kSymbolPrefix))
                names.insert(icon.mid(kSymbolPrefix.size()));
        }
        return names;
    }();
    return set;
}

Glyph glyph(const QString &value)
{
    // Trimming comes before the prefix test, so " sf:heart " is still recognised as a symbol.
    const QString trimmed = Text::trimmed(value);
    if (trimmed.isEmpty())
        return Glyph::symbol(kFallbackSymbol);
    // The comparison is case-sensitive: "SF:heart" counts as emoji text. Such text is passed on as
    // it is, with no check that it really is an emoji.
    if (!trimmed.startsWith(kSymbolPrefix))
        return Glyph::emoji(trimmed);
    const QString name = trimmed.mid(kSymbolPrefix.size());
    // "sf:tree" passes through the legacy names, whereas "sf:unicorn" becomes the fallback. "sf:"
    // leaves an empty name, which no table contains.
    return Glyph::symbol(knownSymbols().contains(name) ? name : kFallbackSymbol);
}

Choice choice(const QString &value)
{
    const QString trimmed = Text::trimmed(value);
    if (trimmed.isEmpty())
        return {kDefaultIcon, QString()};
    // The name is not checked against knownSymbols(), so editing does not silently replace an
    // unknown symbol. "sf:unicorn" stays the icon, and matches() is then true for no picker item.
    if (trimmed.startsWith(kSymbolPrefix))
        return {trimmed, QString()};
    // The default icon sits beneath the emoji, so a valid symbol remains if the emoji is cleared
    // later. matches() ignores it while the emoji is not empty.
    return {kDefaultIcon, trimmed};
}

std::optional<Item> item(const QString &value)
{
    // A linear scan that, unlike glyph() and choice(), does not trim: " sf:heart" finds nothing.
    // The result is a copy, independent of the table.
    for (const Item &candidate : items()) {
        if (candidate.value() == value)
            return candidate;
    }
    return std::nullopt;
}

QString sanitizeEmoji(const QString &text, int limit)
{
    if (limit < 1)
        return {};
    // Every white-space scalar goes first (a space may even sit inside a cluster, before a
    // combining mark or a skin tone); what is left is counted afresh, as its characters may join.
    QString kept;
    // Characters are only dropped, so the input's length is an upper bound and the appends need no
    // reallocation.
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // The bounds test precedes at(i + 1), so a high surrogate at the very end is not read
        // past. An unpaired surrogate is handled as a single unit.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // The set test needs a whole code point: the units D83D DE00 become U+1F600, and the loop
        // then advances by 2.
        const char32_t scalar = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const qsizetype length = pair ? 2 : 1;
        if (!Text::isInSet(scalar, Text::TrimSet::whitespacesAndNewlines))
            kept.append(QStringView(text).mid(i, length));
        i += length;
    }
    // Cutting last keeps the limit exact: "a b c" with limit 2 gives "ab", where cutting first
    // would have left only "a".
    return Text::prefixGraphemes(kept, limit);
}

} // namespace SoulIcons
