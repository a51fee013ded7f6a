/*
 * Builds the fixed table of synchronised settings and checks or supplies values against it.
 * buildRegistry() puts the entries together with one helper per value type; all() keeps the
 * resulting list, byId() indexes copies of its entries, and named() looks an id up there.
 * accepts() and defaultValue() then work from the fields of a single entry, with type deciding
 * which of them count. Both tables are built on first use and not changed afterwards, so callers
 * can hold references to them.
 */
#include "settings/SettingDefinition.h"

#include <QSet>

QString settingValueTypeName(SettingValueType type)
{
    switch (type) {
    case SettingValueType::boolean:
        return QStringLiteral("bool");
    case SettingValueType::enumeration:
        return QStringLiteral("enum");
    case SettingValueType::integer:
        return QStringLiteral("int");
    case SettingValueType::stringList:
        return QStringLiteral("stringList");
    }
    // Reached only for a number cast to the enum that matches no enumerator; the name is then
    // empty.
    return {};
}

namespace {

// These lists are initialised at program start and buildRegistry() copies them into the entries,
// so the first call of all() must not come from another file's static initialiser, which could run
// before them.
const QStringList kAllPlatforms{QStringLiteral("ios"), QStringLiteral("android"), QStringLiteral("mac"),
                                QStringLiteral("windows"), QStringLiteral("harmony")};
const QStringList kDesktop{QStringLiteral("mac"), QStringLiteral("windows")};
const QStringList kMobileAndHarmony{QStringLiteral("ios"), QStringLiteral("android"), QStringLiteral("harmony")};
const QStringList kMobile{QStringLiteral("ios"), QStringLiteral("android")};

// The translation languages every client offers, in the order the backend lists them.
QStringList languageCodes()
{
    return QStringList{
        QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("zh-Hant"), QStringLiteral("ja"),
        QStringLiteral("ko"), QStringLiteral("fr"), QStringLiteral("es"),      QStringLiteral("pt"),
        QStringLiteral("de"), QStringLiteral("it"), QStringLiteral("ru"),      QStringLiteral("ar"),
        QStringLiteral("th"), QStringLiteral("vi"), QStringLiteral("id"),      QStringLiteral("ms"),
        QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("tr"),      QStringLiteral("uk"),
        QStringLiteral("cs"), QStringLiteral("da"), QStringLiteral("fi"),      QStringLiteral("hr"),
        QStringLiteral("hu"), QStringLiteral("nb"), QStringLiteral("ro"),      QStringLiteral("sv"),
    };
}

// The trailing string is the feature here, whereas in enumeration() and stringList() the first
// trailing string is apply. There, an entry with a feature alone has to pass std::nullopt for
// apply.
SettingDefinition boolean(const char *id, bool defaultValue, const QStringList &platforms,
                          std::optional<QString> feature = std::nullopt)
{
    SettingDefinition definition;
    definition.id = QString::fromLatin1(id);
    definition.type = SettingValueType::boolean;
    definition.defaultJSON = defaultValue ? QStringLiteral("true") : QStringLiteral("false");
    definition.platforms = platforms;
    definition.feature = std::move(feature);
    return definition;
}

SettingDefinition enumeration(const char *id, const char *defaultValue, const QStringList &values,
                              const QStringList &platforms, std::optional<QString> apply = std::nullopt,
                              std::optional<QString> feature = std::nullopt)
{
    SettingDefinition definition;
    definition.id = QString::fromLatin1(id);
    definition.type = SettingValueType::enumeration;
    // The default is put between quotes without escaping, so en becomes "en"; a default holding a
    // quote or a backslash would not give the intended JSON.
    definition.defaultJSON = QStringLiteral("\"%1\"").arg(QString::fromLatin1(defaultValue));
    definition.values = values;
    definition.platforms = platforms;
    definition.apply = std::move(apply);
    definition.feature = std::move(feature);
    return definition;
}

SettingDefinition stringList(const char *id, const char *defaultJSON, const QStringList &itemValues,
                             std::optional<qint64> maxItems, const QStringList &platforms,
                             std::optional<QString> apply = std::nullopt, std::optional<QString> feature = std::nullopt)
{
    SettingDefinition definition;
    definition.id = QString::fromLatin1(id);
    definition.type = SettingValueType::stringList;
    // Taken as finished JSON text, unlike the plain string that enumeration() takes, so the
    // default must be written as an array, such as ["en"] or [].
    definition.defaultJSON = QString::fromLatin1(defaultJSON);
    definition.itemValues = itemValues;
    definition.maxItems = maxItems;
    definition.platforms = platforms;
    definition.apply = std::move(apply);
    definition.feature = std::move(feature);
    return definition;
}

// Both bounds are inclusive: keyboard.candidateFontSize, with 16 and 22, accepts those two values
// and refuses 15 and 23. The default is not checked against them here.
SettingDefinition integer(const char *id, qint64 defaultValue, qint64 min, qint64 max, const QStringList &platforms)
{
    SettingDefinition definition;
    definition.id = QString::fromLatin1(id);
    definition.type = SettingValueType::integer;
    definition.defaultJSON = QString::number(defaultValue);
    definition.min = min;
    definition.max = max;
    definition.platforms = platforms;
    return definition;
}

QString s(const char *text) { return QString::fromLatin1(text); }

QList<SettingDefinition> buildRegistry()
{
    const QStringList languages = languageCodes();
    const QStringList leftRight{s("left"), s("right")};
    const QString rebuildPinyin = s("rebuildPinyin");
    // The order here is the order of all(). Empty item values together with std::nullopt, as for
    // keyboard.list, leave the strings and their count unrestricted, though accepts() still
    // refuses repeats. translate.desktopTarget puts auto in front of the languages because its
    // default would otherwise not be an allowed value. Ids must be unique, as byId() keeps just
    // the last entry of an id.
    return {
        enumeration("app.uiLanguage", "system",
                    {s("system"), s("zh-Hans"), s("zh-Hant"), s("en"), s("ja"), s("ko"), s("vi")}, kAllPlatforms,
                    s("relocalize")),
        enumeration("translate.target", "en", languages, kMobileAndHarmony),
        stringList("translate.favorites", R"(["en"])", languages, 3, kMobileAndHarmony),
        enumeration("translate.desktopTarget", "auto", QStringList{s("auto")} + languages, kDesktop),
        boolean("dictation.cjkLatinSpace", true, kAllPlatforms),
        boolean("dictation.joiner", true, kAllPlatforms),
        boolean("dictation.noPunctuation", false, kAllPlatforms),
        enumeration("history.retention", "forever", {s("forever"), s("days30"), s("days7"), s("off")}, kAllPlatforms,
                    s("confirmBeforeShrink")),
        stringList("keyboard.list", R"(["voice","chinese","english"])", {}, std::nullopt, kMobileAndHarmony,
                   s("filterAvailableKeyboards")),
        boolean("keyboard.rememberLast", true, kMobileAndHarmony),
        boolean("keyboard.numberPad", false, kMobileAndHarmony),
        boolean("keyboard.dismissButton", false, kMobileAndHarmony),
        stringList("keyboard.toolbarTools", "[]", {}, std::nullopt, kMobile, std::nullopt, s("keyboardToolbarTools")),
        enumeration("keyboard.toolbarAlign", "left", leftRight, kMobile, std::nullopt, s("keyboardToolbarTools")),
        boolean("keyboard.soulButton", false, kMobileAndHarmony, s("voiceSoulShortcutToggle")),
        boolean("keyboard.inputMethodSwitch", false, kMobile, s("inputMethodSwitch")),
        enumeration("keyboard.sayItSide", "left", leftRight, kMobileAndHarmony),
        enumeration("keyboard.capsuleHoldBottom", "sayIt", {s("sayIt"), s("voiceAgent")}, kMobile, std::nullopt,
                    s("voiceAgent")),
        enumeration("keyboard.voiceLayout", "standard", {s("standard"), s("mini")}, kMobile, std::nullopt,
                    s("voiceMiniLayout")),
        boolean("keyboard.miniKeyboardButton", false, kMobile, s("voiceMiniLayout")),
        boolean("keyboard.letterSwipeUp", false, kMobile, s("letterSwipeUp")),
        boolean("keyboard.spaceHoldToTalk", false, kMobile, s("spaceHoldToTalk")),
        boolean("keyboard.englishAutoCapitalize", true, kMobileAndHarmony),
        boolean("keyboard.smartCorrection", true, kMobileAndHarmony),
        boolean("keyboard.nextWord", true, kMobileAndHarmony),
        integer("keyboard.candidateFontSize", 18, 16, 22, kMobileAndHarmony),
        boolean("keyboard.keySound", true, kMobile),
        boolean("keyboard.haptics", true, kMobile),
        enumeration("keyboard.vietnameseToneStyle", "new", {s("new"), s("old")}, kMobileAndHarmony, std::nullopt,
                    s("vietnameseKeyboard")),
        enumeration("pinyin.scheme", "quanpin", {s("quanpin"), s("xiaohe"), s("ziranma"), s("t9")}, kMobileAndHarmony,
                    rebuildPinyin),
        boolean("pinyin.englishWords", true, kMobileAndHarmony, s("pinyinEnglishWords")),
        [&] {
            // boolean() has no apply parameter, so the action is set on the finished entry;
            // passing rebuildPinyin as the last argument would make it the feature.
            SettingDefinition fuzzy = boolean("pinyin.fuzzyEnabled", false, kMobileAndHarmony);
            fuzzy.apply = rebuildPinyin;
            return fuzzy;
        }(),
        stringList("pinyin.fuzzyPairs", "[]", {}, std::nullopt, kMobileAndHarmony, rebuildPinyin),
        enumeration("textCard.theme", "pearl", {s("pearl"), s("paper")}, kMobile, std::nullopt, s("textCard")),
        boolean("textCard.signature", true, kMobile, s("textCardSignature")),
        boolean("textCard.keywords", true, kMobile, s("textCardKeywords")),
        boolean("desktop.interactionSounds", true, kDesktop),
        boolean("desktop.muteWhileDictating", true, kDesktop),
    };
}

} // namespace

const QList<SettingDefinition> &SettingDefinition::all()
{
    // Initialised once, even when several threads make the first call at the same time.
    static const QList<SettingDefinition> registry = buildRegistry();
    return registry;
}

const QHash<QString, SettingDefinition> &SettingDefinition::byId()
{
    static const QHash<QString, SettingDefinition> map = [] {
        QHash<QString, SettingDefinition> built;
        for (const SettingDefinition &definition : all())
            built.insert(definition.id, definition);
        return built;
    }();
    return map;
}

std::optional<SettingDefinition> SettingDefinition::named(const QString &id)
{
    // byId() returns the same static hash each time, so this iterator and constEnd() belong to one
    // container. The caller receives a copy of the entry.
    const auto it = byId().constFind(id);
    if (it == byId().constEnd())
        return std::nullopt;
    return *it;
}

bool SettingDefinition::accepts(const SettingValue &value) const
{
    switch (type) {
    case SettingValueType::boolean:
        return value.kind() == SettingValue::Kind::boolean;
    case SettingValueType::enumeration: {
        const auto text = value.toString();
        // A value of another kind gives no text and fails first. An empty values list would allow
        // any string.
        return text && (values.isEmpty() || values.contains(*text));
    }
    case SettingValueType::integer: {
        const auto number = value.toInteger();
        // !min asks whether a bound is set, not whether it is zero, so a bound of 0 would still be
        // enforced.
        return number && (!min || *number >= *min) && (!max || *number <= *max);
    }
    case SettingValueType::stringList: {
        const auto items = value.toList();
        // With translate.favorites (maxItems 3), a list of four languages is refused here, before
        // its items are looked at.
        if (!items || (maxItems && items->size() > *maxItems))
            return false;
        QSet<QString> seen;
        for (const QString &item : *items) {
            // Repeats are refused even where any string is allowed. For translate.favorites,
            // ["en","ja"] passes, ["en","en"] fails on its second item and ["xx"] fails as
            // unlisted. The empty list never enters the loop and passes.
            if (seen.contains(item) || (!itemValues.isEmpty() && !itemValues.contains(item)))
                return false;
            seen.insert(item);
        }
        return true;
    }
    }
    return false;
}

SettingValue SettingDefinition::defaultValue() const
{
    // The decoded default is returned without asking accepts(), so a default in the table must
    // itself be a valid value.
    if (auto decoded = SettingValue::decode(defaultJSON))
        return std::move(*decoded);
    switch (type) {
    case SettingValueType::boolean:
        return SettingValue::boolean(false);
    case SettingValueType::enumeration:
        // The fallback can differ from the declared default: translate.target declares en, but the
        // first of its values is zh. In the same way keyboard.candidateFontSize would fall back to
        // its minimum, 16, and not to 18.
        return SettingValue::string(values.isEmpty() ? QString() : values.first());
    case SettingValueType::integer:
        return SettingValue::integer(min.value_or(0));
    case SettingValueType::stringList:
        return SettingValue::list({});
    }
    return SettingValue::boolean(false);
}
