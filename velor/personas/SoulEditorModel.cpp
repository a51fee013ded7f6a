/*
 * Holds what is typed in the persona editor and turns it into a persona for the store. Texts stay
 * as typed in the fields, while counts, the save check and the built persona use the trimmed form.
 * Each start raises a generation number, and a save remembers the one it began with, so a late
 * answer can't disturb an editor that has moved on to another persona. All editor properties share
 * one change signal.
 */
#include "personas/SoulEditorModel.h"

#include "app/L10n.h"
#include "core/Async.h"
#include "core/Text.h"
#include "personas/SoulsBridge.h"
#include "personas/SoulsStore.h"

#include <QUuid>

namespace SoulCharCounter {

Tone tone(int count, int limit)
{
    if (count > limit)
        return Tone::over;
    // With a limit of 30 the warning starts at 27, as 0.9 × 30 = 27; 26 is still secondary, 30
    // still a warning and 31 is over.
    return double(count) >= 0.9 * double(limit) ? Tone::warning : Tone::secondary;
}

QString text(int count, int limit)
{
    // 33 of 30 reads "33/30" followed by the text with 3, the units to remove.
    if (count > limit) {
        return L10n::format(QStringLiteral("{0}/{1} · 超出{2}字,删减后才能保存"),
                            {L10n::formatNumber(count), L10n::formatNumber(limit), L10n::formatNumber(count - limit)});
    }
    return L10n::formatNumber(count) + QLatin1Char('/') + L10n::formatNumber(limit);
}

} // namespace SoulCharCounter

SoulEditorModel::SoulEditorModel(QObject *parent) : QObject(parent)
{
    start(std::nullopt);
}

QObject *SoulEditorModel::soulsStore() const
{
    return m_store.data();
}

void SoulEditorModel::setSoulsStore(QObject *store)
{
    auto *souls = qobject_cast<SoulsStore *>(store);
    if (souls == m_store)
        return;
    m_store = souls;
    Q_EMIT soulsStoreChanged();
}

void SoulEditorModel::setStore(SoulsStore *store)
{
    setSoulsStore(store);
}

void SoulEditorModel::start(const std::optional<Soul> &soul)
{
    // Makes a save still waiting for its answer stale; m_saving can then be cleared here, as that
    // save won't touch the editor any more.
    ++m_generation;
    m_soul = soul;
    m_displayName = soul ? soul->displayName : QString();
    m_promptText = soul ? soul->promptText : QString();
    m_choice = SoulIcons::choice(soul ? soul->emoji : QString());
    m_saving = false;
    m_errorMessage.clear();
    Q_EMIT changed();
}

QVariantMap SoulEditorModel::soulForView() const
{
    return m_soul ? SoulsStoring::forView(*m_soul) : QVariantMap();
}

void SoulEditorModel::setSoulForView(const QVariantMap &soul)
{
    // A map without an id, such as {}, means a new persona, whatever else it holds.
    if (soul.value(QStringLiteral("id")).toString().isEmpty())
        start(std::nullopt);
    else
        start(SoulsBridge::soulFromView(soul));
}

void SoulEditorModel::setDisplayName(const QString &name)
{
    // Writing the same text back emits nothing, so a field bound both ways doesn't set off another
    // round of updates.
    if (name == m_displayName)
        return;
    m_displayName = name;
    Q_EMIT changed();
}

void SoulEditorModel::setPromptText(const QString &text)
{
    if (text == m_promptText)
        return;
    m_promptText = text;
    Q_EMIT changed();
}

void SoulEditorModel::setEmoji(const QString &emoji)
{
    if (emoji == m_choice.emoji)
        return;
    // Only the emoji changes; the symbol stays in the choice and shows again once the emoji is
    // emptied.
    m_choice.emoji = emoji;
    Q_EMIT changed();
}

void SoulEditorModel::selectIcon(const QString &symbol)
{
    for (const SoulIcons::Item &item : SoulIcons::items()) {
        if (item.symbol == symbol) {
            m_choice.select(item);
            Q_EMIT changed();
            return;
        }
    }
}

bool SoulEditorModel::isSelected(const QString &symbol) const
{
    for (const SoulIcons::Item &item : SoulIcons::items()) {
        if (item.symbol == symbol)
            return SoulIcons::matches(item, m_choice);
    }
    // A symbol that isn't among the items is never selected.
    return false;
}

int SoulEditorModel::nameCount() const
{
    return int(Text::trimmed(m_displayName).size());
}

int SoulEditorModel::promptCount() const
{
    return int(Text::trimmed(m_promptText).size());
}

bool SoulEditorModel::canSave() const
{
    const int name = nameCount();
    const int prompt = promptCount();
    // The limits are inclusive: a name of 30 units passes, one of 31 doesn't.
    return name > 0 && prompt > 0 && name <= kNameLimit && prompt <= kPromptLimit;
}

std::optional<Soul> SoulEditorModel::build() const
{
    if (!canSave())
        return std::nullopt;
    Soul soul;
    // An edited persona keeps its id, so the store's update names the same one. For a new persona
    // every call makes a fresh UUID, so submit() builds once and uses that result.
    soul.id = m_soul ? m_soul->id : QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    soul.displayName = Text::trimmed(m_displayName);
    // A typed emoji wins over the symbol, and the default icon fills in when both are empty.
    soul.emoji = !m_choice.emoji.isEmpty() ? m_choice.emoji : !m_choice.icon.isEmpty() ? m_choice.icon : SoulIcons::kDefaultIcon;
    soul.promptText = Text::trimmed(m_promptText);
    soul.isPreset = false;
    soul.tagline = m_soul ? m_soul->tagline : std::nullopt;
    return soul;
}

QCoro::Task<bool> SoulEditorModel::submit()
{
    const std::optional<Soul> soul = build();
    // A save already running turns a second one away; this early false sets no error and emits
    // nothing.
    if (!soul || m_saving || !m_store)
        co_return false;
    const QPointer<SoulEditorModel> self(this);
    // The store asked is remembered, since m_store may be set to another during the wait and the
    // error must come from the one that answered.
    const QPointer<SoulsStore> store = m_store;
    const int generation = m_generation;
    m_saving = true;
    m_errorMessage.clear();
    Q_EMIT changed();
    bool ok = false;
    if (isNew())
        ok = co_await store->create(*soul);
    else
        ok = co_await store->update(*soul);
    // The caller still learns the result, but a destroyed or restarted editor is left untouched
    // and `saved` isn't emitted.
    if (!self || generation != m_generation)
        co_return ok;
    m_saving = false;
    // The store may have gone during the wait; the message is then empty.
    if (!ok)
        m_errorMessage = store ? store->errorMessage().value_or(QString()) : QString();
    Q_EMIT changed();
    // Comes after `changed`, so listeners to `saved` find the editor no longer saving.
    if (ok)
        Q_EMIT saved();
    co_return ok;
}

void SoulEditorModel::save()
{
    Async::spawn(submit(), "saveSoul");
}
