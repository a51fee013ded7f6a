/*
 * Gathers the user's dictionary, snippets, knowledge items, surroundings and persona into one
 * value, reading the preferences and the knowledge file anew on each call. current() supplies the
 * standard sources and build() does the reading. Lists stored as JSON go through decodeList(), so
 * an unreadable one becomes empty instead of failing the snapshot. The name and body lookups work
 * on the snippets already held, while hasEnabledKnowledge() and currentActiveSoulPayload() go to
 * storage and need no snapshot.
 */
#include "context/SharedContextSnapshot.h"

#include "context/KnowledgeFile.h"

#include "app/LegacyDefaultsMigration.h"
#include "context/KnowledgeItemStatus.h"
#include "context/AskContextSources.h"
#include "core/Text.h"
#include "personas/SoulStore.h"
#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QFile>

namespace {

// A JSON list under `key` read with `decode`; any failure gives the empty list.
template<typename T, typename Decode>
QList<T> decodeList(const std::optional<QByteArray> &bytes, Decode decode)
{
    if (!bytes)
        return {};
    const auto json = Json::parse(*bytes);
    if (!json || !json->is_array())
        return {};
    QList<T> list;
    try {
        for (const Json::Value &entry : *json)
            list.append(decode(entry));
    } catch (const std::exception &) {
        // One bad entry costs the whole list: of three entries with a broken second, the first is
        // dropped too and the result is empty.
        return {};
    }
    return list;
}

} // namespace

SharedContextSnapshot SharedContextSnapshot::current(bool knowledgeRetrieval, const AskContextSources &sources)
{
    touchLegacyDefaultsMigration();
    return build(knowledgeRetrieval, Preferences::standard(), KnowledgeFile::localContainer(), sources);
}

SharedContextSnapshot SharedContextSnapshot::build(bool knowledgeRetrieval, Preferences &preferences,
                                                         const std::optional<QString> &containerPath,
                                                         const AskContextSources &sources)
{
    SharedContextSnapshot snapshot;
    snapshot.dictionaryEntries = QStringList(decodeList<QString>(preferences.dataValue(kDictionaryKey), [](const Json::Value &json) {
        const auto text = Json::as<QString>(json);
        // Throwing is how a decoder tells decodeList() to give up, so a single entry that is not
        // text empties the dictionary.
        if (!text)
            throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, {});
        return *text;
    }));
    snapshot.snippets = loadSnippets(preferences);
    snapshot.knowledgeItems = KnowledgeFile::load(containerPath).items;
    if (containerPath)
        snapshot.containerURL = QUrl::fromLocalFile(*containerPath);
    snapshot.environment = AskEnvironment::current(&preferences, sources);
    snapshot.activeSoul = currentActiveSoulPayload(&preferences);
    snapshot.knowledgeRetrieval = knowledgeRetrieval;
    return snapshot;
}

QList<Snippet> SharedContextSnapshot::loadSnippets(const Preferences &preferences)
{
    return decodeList<Snippet>(preferences.dataValue(kSnippetsKey), &Snippet::decode);
}

QStringList SharedContextSnapshot::snippetNames() const
{
    QStringList names;
    for (const Snippet &snippet : snippets) {
        // The test ignores surrounding spaces but the stored name is what gets appended;
        // snippetBody() trims both sides, so a name from this list still finds its snippet.
        if (!Text::isBlank(snippet.name))
            names.append(snippet.name);
    }
    return names;
}

std::optional<QString> SharedContextSnapshot::snippetBody(const QString &name) const
{
    const QString query = Text::trimmed(name);
    // Without this return, a blank query would match the first snippet whose own name is blank.
    if (query.isEmpty())
        return std::nullopt;
    for (const Snippet &snippet : snippets) {
        if (Text::trimmed(snippet.name) == query)
            return snippet.body;
    }
    return std::nullopt;
}

bool SharedContextSnapshot::hasEnabledKnowledge(const std::optional<QString> &containerPath, const Preferences &preferences)
{
    // The whole list must decode, as for a snapshot.
    const QList<KnowledgeItem> items = KnowledgeFile::load(containerPath).items;
    if (items.isEmpty())
        return false;
    const QMap<QString, KnowledgeItemStatus> states = KnowledgeItemStatus::loadAll(&preferences, kKnowledgeStateKey);
    for (const KnowledgeItem &item : items) {
        // Page images do not count by themselves: a file that holds nothing else gives false.
        if (item.kind == KnowledgeItem::Kind::fileImage)
            continue;
        const auto state = states.constFind(item.idText().toLower());
        // Only an explicit false switches an item off. An item with no stored state, or with a
        // state whose flag holds no value, counts as on.
        if (state == states.constEnd() || state->enabled != std::optional<bool>(false))
            return true;
    }
    return false;
}

ActiveSoulPayload currentActiveSoulPayload(const Preferences *defaults)
{
    QString id;
    // With no preferences or no stored id the id stays empty, and SoulStore settles which persona
    // that means.
    if (defaults)
        id = Text::trimmed(defaults->stringValue(SoulStore::kActiveSoulIdKey).value_or(QString()));
    const Soul soul = SoulStore::soul(id, defaults);
    // A preset leaves the prompt empty and fills the last field with its id; a custom persona does
    // the reverse, so that field tells the two apart.
    if (soul.isPreset)
        return ActiveSoulPayload{QString(), std::nullopt, soul.id};
    return ActiveSoulPayload{soul.promptText, std::nullopt, std::nullopt};
}
