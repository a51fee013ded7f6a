/*
 * Turns personas into what the QML views show: translated names and subtitles, icon glyphs, the
 * editor's counter and the screen-reader state. A persona arrives from QML as a map, soulFromView
 * rebuilds a Soul from it, and the text functions work on that Soul. No persona is kept here
 * between calls.
 */
#include "personas/SoulsBridge.h"

#include "app/L10n.h"
#include "personas/SoulEditorModel.h"
#include "personas/SoulIcons.h"

#include "platform/accessibility/ScreenReaderStatus.h"

SoulsBridge::SoulsBridge(QObject *parent) : QObject(parent)
{
    // Passes on the shared status object's signal as this object's own, so QML bindings read the
    // property again; the value itself is not stored here.
    connect(&ScreenReaderStatus::shared(), &ScreenReaderStatus::runningChanged, this,
            &SoulsBridge::screenReaderRunningChanged);
}

bool SoulsBridge::screenReaderRunning() const
{
    return ScreenReaderStatus::shared().isRunning();
}

QString SoulsBridge::displayName(const Soul &soul)
{
    return soul.isPreset ? L10n::format(soul.displayName) : soul.displayName;
}

QString SoulsBridge::subtitle(const Soul &soul)
{
    // The test is whether a tagline is set, not whether it has text: a custom persona with a set
    // but empty tagline shows an empty subtitle, not its prompt.
    if (soul.tagline)
        return soul.isPreset ? L10n::format(*soul.tagline) : *soul.tagline;
    if (soul.isPreset)
        return L10n::format(QStringLiteral("系统灵魂"), {}, QStringLiteral("单个"));
    return soul.promptText;
}

Soul SoulsBridge::soulFromView(const QVariantMap &soul)
{
    Soul value;
    value.id = soul.value(QStringLiteral("id")).toString();
    value.displayName = soul.value(QStringLiteral("displayName")).toString();
    value.emoji = soul.value(QStringLiteral("emoji")).toString();
    value.promptText = soul.value(QStringLiteral("promptText")).toString();
    value.isPreset = soul.value(QStringLiteral("isPreset")).toBool();
    // A missing or null value must leave the optional unset. Stored as an empty string, it would
    // stop subtitle from falling back to the prompt.
    const QVariant tagline = soul.value(QStringLiteral("tagline"));
    if (tagline.isValid() && !tagline.isNull())
        value.tagline = tagline.toString();
    return value;
}

QVariantMap SoulsBridge::glyph(const QString &value) const
{
    const SoulIcons::Glyph glyph = SoulIcons::glyph(value);
    return {{QStringLiteral("kind"), glyph.kind == SoulIcons::Glyph::Kind::emoji ? QStringLiteral("emoji") : QStringLiteral("symbol")},
            {QStringLiteral("text"), glyph.text}};
}

QVariantList SoulsBridge::iconItems() const
{
    QVariantList list;
    for (const SoulIcons::Item &item : SoulIcons::items()) {
        list.append(QVariantMap{{QStringLiteral("symbol"), item.symbol},
                                {QStringLiteral("value"), item.value()},
                                {QStringLiteral("label"), L10n::format(item.label)}});
    }
    return list;
}

QString SoulsBridge::iconAccessibilityValue(const QString &value) const
{
    // A picker item's label comes first; a symbol that is no picker item has no text fit to read
    // out, so it ends at the generic label.
    if (const std::optional<SoulIcons::Item> item = SoulIcons::item(value))
        return L10n::format(item->label);
    const SoulIcons::Glyph glyph = SoulIcons::glyph(value);
    if (glyph.kind == SoulIcons::Glyph::Kind::emoji)
        return glyph.text;
    return L10n::format(QStringLiteral("当前图标"));
}

QString SoulsBridge::sanitizeEmoji(const QString &text, int limit) const
{
    return SoulIcons::sanitizeEmoji(text, limit);
}

QString SoulsBridge::counterText(int count, int limit) const
{
    return SoulCharCounter::text(count, limit);
}

QString SoulsBridge::counterTone(int count, int limit) const
{
    switch (SoulCharCounter::tone(count, limit)) {
    case SoulCharCounter::Tone::over:
        return QStringLiteral("over");
    case SoulCharCounter::Tone::warning:
        return QStringLiteral("warning");
    case SoulCharCounter::Tone::secondary:
        // Leaves the switch for the last return, so every path gives QML one of the three names.
        break;
    }
    return QStringLiteral("secondary");
}
