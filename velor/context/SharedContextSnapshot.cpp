#include "context/MacSharedContextSnapshot.h"

#include "context/KnowledgeFile.h"

#include "app/LegacyDefaultsMigration.h"
#include "context/KnowledgeItemStatus.h"
#include "context/MacAskContextSources.h"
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
        return {};
    }
    return list;
}

} // namespace

MacSharedContextSnapshot MacSharedContextSnapshot::current(bool knowledgeRetrieval, const MacAskContextSources &sources)
{
    touchLegacyDefaultsMigration();
    return build(knowledgeRetrieval, Preferences::standard(), KnowledgeFile::localContainer(), sources);
}

MacSharedContextSnapshot MacSharedContextSnapshot::build(bool knowledgeRetrieval, Preferences &preferences,
                                                         const std::optional<QString> &containerPath,
                                                         const MacAskContextSources &sources)
{
    MacSharedContextSnapshot snapshot;
    snapshot.dictionaryEntries = QStringList(decodeList<QString>(preferences.dataValue(kDictionaryKey), [](const Json::Value &json) {
        const auto text = Json::as<QString>(json);
        if (!text)
            throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, {});
        return *text;
    }));
    snapshot.snippets = loadSnippets(preferences);
    snapshot.knowledgeItems = KnowledgeFile::load(containerPath).items;
    if (containerPath)
        snapshot.containerURL = QUrl::fromLocalFile(*containerPath);
    snapshot.environment = MacAskEnvironment::current(&preferences, sources);
    snapshot.activeSoul = currentActiveSoulPayload(&preferences);
    snapshot.knowledgeRetrieval = knowledgeRetrieval;
    return snapshot;
}

QList<MacSnippet> MacSharedContextSnapshot::loadSnippets(const Preferences &preferences)
{
    return decodeList<MacSnippet>(preferences.dataValue(kSnippetsKey), &MacSnippet::decode);
}

QStringList MacSharedContextSnapshot::snippetNames() const
{
    QStringList names;
    for (const MacSnippet &snippet : snippets) {
        if (!Text::isBlank(snippet.name))
            names.append(snippet.name);
    }
    return names;
}

std::optional<QString> MacSharedContextSnapshot::snippetBody(const QString &name) const
{
    const QString query = Text::trimmed(name);
    if (query.isEmpty())
        return std::nullopt;
    for (const MacSnippet &snippet : snippets) {
        if (Text::trimmed(snippet.name) == query)
            return snippet.body;
    }
    return std::nullopt;
}

bool MacSharedContextSnapshot::hasEnabledKnowledge(const std::optional<QString> &containerPath, const Preferences &preferences)
{
    // The whole list must decode, as for a snapshot.
    const QList<MacKnowledgeItem> items = KnowledgeFile::load(containerPath).items;
    if (items.isEmpty())
        return false;
    const QMap<QString, KnowledgeItemStatus> states = KnowledgeItemStatus::loadAll(&preferences, kKnowledgeStateKey);
    for (const MacKnowledgeItem &item : items) {
        if (item.kind == MacKnowledgeItem::Kind::fileImage)
            continue;
        const auto state = states.constFind(item.idText().toLower());
        if (state == states.constEnd() || state->enabled != std::optional<bool>(false))
            return true;
    }
    return false;
}

MacActiveSoulPayload currentActiveSoulPayload(const Preferences *defaults)
{
    QString id;
    if (defaults)
        id = Text::trimmed(defaults->stringValue(SoulStore::kActiveSoulIdKey).value_or(QString()));
    const Soul soul = SoulStore::soul(id, defaults);
    if (soul.isPreset)
        return MacActiveSoulPayload{QString(), std::nullopt, soul.id};
    return MacActiveSoulPayload{soul.promptText, std::nullopt, std::nullopt};
}
