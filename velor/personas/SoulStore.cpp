/*
 * Keeps persona lists as JSON text in preferences, reads them back with fallbacks, and merges the
 * active persona's id with the server's. List reads go through readList() and a small memory of
 * the last decoded text; writes end with a flush. The active id and the id last agreed with the
 * server live under separate keys, and reconcileActive() compares both with the server's answer.
 * When it asks for a push it leaves the agreed id alone, so the caller must record it once the
 * server has accepted.
 */
#include "personas/SoulStore.h"

#include "core/Json.h"
#include "platform/preferences/Preferences.h"

#include <QHash>

#include <mutex>

namespace {

// A missing or mistyped required key surfaces as an exception, which SoulStore::decode() turns
// into "no list"; call this only where that is caught.
Soul decodeSoul(const Json::Value &json)
{
    Soul soul;
    soul.id = Json::require<QString>(json, "id");
    soul.displayName = Json::require<QString>(json, "displayName");
    soul.emoji = Json::require<QString>(json, "emoji");
    soul.promptText = Json::require<QString>(json, "promptText");
    soul.isPreset = Json::require<bool>(json, "isPreset");
    soul.tagline = Json::optional<QString>(json, "tagline");
    return soul;
}

// Every dictation and ask looks its persona up, and decoding fifty long custom personas takes
// far longer than a request may spend on it: the last text decoded is remembered with its list.
// The result depends only on the text, so nothing of this shows outside.
class RememberedDecoding {
public:
    std::optional<QList<Soul>> decode(const QString &text)
    {
        {
            // The lock covers the comparison and the storing but not the decoding, so a long parse
            // blocks nobody. Two threads may decode the same text at once, which costs time but
            // gives equal results.
            const std::lock_guard lock(m_lock);
            // Comparing buffer addresses first avoids comparing long texts. m_text shares
            // ownership of its buffer, so the address cannot be reused for other text while it is
            // remembered.
            if (m_text && (m_text->constData() == text.constData() || *m_text == text))
                return m_list;
        }
        std::optional<QList<Soul>> list = SoulStore::decode(text);
        const std::lock_guard lock(m_lock);
        m_text = text;
        // A failed decoding is remembered too, so unreadable text is not parsed again on each
        // lookup.
        m_list = list;
        return list;
    }

private:
    std::mutex m_lock;
    std::optional<QString> m_text;
    std::optional<QList<Soul>> m_list;
};

// Gives no list for a null domain, an absent key and unreadable text alike; the callers choose the
// fallback.
std::optional<QList<Soul>> readList(const Preferences *defaults, const QString &key)
{
    if (!defaults)
        return std::nullopt;
    const std::optional<QString> text = defaults->stringValue(key);
    if (!text)
        return std::nullopt;
    // One memory per list, because soul() may read the system list and then the custom one; a
    // shared memory would be overwritten by each read. They are shared by all domains, which works
    // since the text itself is compared.
    static RememberedDecoding system, custom;
    return (key == SoulStore::kSystemSoulsKey ? system : custom).decode(*text);
}

void write(Preferences *defaults, const QString &key, const QString &text)
{
    defaults->setValue(key, text);
    defaults->flush();
}

std::optional<QString> noneIfEmpty(const std::optional<QString> &id)
{
    // Makes "" and an absent id equal, so the comparisons in reconcileActive() see no change
    // between them.
    return id && !id->isEmpty() ? id : std::nullopt;
}

} // namespace

namespace SoulStore {

QString encode(const QList<Soul> &souls)
{
    Json::Value list = Json::Value::array();
    for (const Soul &soul : souls) {
        Json::Value json{{"id", Json::utf8(soul.id)},
                         {"displayName", Json::utf8(soul.displayName)},
                         {"emoji", Json::utf8(soul.emoji)},
                         {"promptText", Json::utf8(soul.promptText)},
                         {"isPreset", soul.isPreset}};
        if (soul.tagline)
            json["tagline"] = Json::utf8(*soul.tagline);
        list.push_back(std::move(json));
    }
    // An empty list becomes "[]", which decode() reads back as an empty list, not as a failure.
    return QString::fromStdString(list.dump());
}

std::optional<QList<Soul>> decode(const QString &text)
{
    const std::optional<Json::Value> json = Json::parse(text.toUtf8());
    if (!json || !json->is_array())
        return std::nullopt;
    QList<Soul> souls;
    souls.reserve(qsizetype(json->size()));
    try {
        for (const Json::Value &entry : *json)
            souls.append(decodeSoul(entry));
    } catch (const std::exception &) {
        // One bad entry rejects the whole list, so callers never get a partial one.
        return std::nullopt;
    }
    return souls;
}

QList<Soul> storedSystemSouls(const Preferences *defaults)
{
    const std::optional<QList<Soul>> stored = readList(defaults, kSystemSoulsKey);
    return stored && !stored->isEmpty() ? *stored : SoulPresets::all();
}

QList<Soul> systemSouls(const Preferences *defaults)
{
    const QList<Soul> stored = storedSystemSouls(defaults);
    const std::optional<QStringList> order = presetOrder(defaults);
    // An absent or unreadable order leaves the stored order untouched, while an empty order still
    // moves the built-in persona to the front.
    if (!order)
        return stored;
    // Walking backwards, the first of repeated ids wins.
    QHash<QString, qsizetype> index;
    for (qsizetype i = stored.size() - 1; i >= 0; --i)
        index.insert(stored.at(i).id, i);
    QList<Soul> result;
    QSet<QString> placed;
    // Appends a persona at most once and ignores unknown ids. With stored system.natural, a, b and
    // the order b, x, b, the result is system.natural, b, a.
    const auto place = [&](const QString &id) {
        const auto found = index.constFind(id);
        if (found == index.constEnd() || placed.contains(id))
            return;
        result.append(stored.at(*found));
        placed.insert(id);
    };
    if (!order->contains(SoulPresets::kDefaultSoulId))
        place(SoulPresets::kDefaultSoulId);
    for (const QString &id : *order)
        place(id);
    for (const Soul &soul : stored) {
        if (!placed.contains(soul.id))
            result.append(soul);
    }
    return result.isEmpty() ? SoulPresets::all() : result;
}

QList<Soul> customSouls(const Preferences *defaults)
{
    return readList(defaults, kCustomSoulsKey).value_or(QList<Soul>());
}

void saveSystemSouls(const QList<Soul> &souls, Preferences *defaults)
{
    // Skipping an empty list keeps the previous cache. saveCustomSouls() does write an empty list,
    // since an account may have no custom personas.
    if (!defaults || souls.isEmpty())
        return;
    write(defaults, kSystemSoulsKey, encode(souls));
}

void saveCustomSouls(const QList<Soul> &souls, Preferences *defaults)
{
    if (defaults)
        write(defaults, kCustomSoulsKey, encode(souls));
}

std::optional<QStringList> presetOrder(const Preferences *defaults)
{
    if (!defaults)
        return std::nullopt;
    const std::optional<QString> text = defaults->stringValue(kPresetOrderKey);
    if (!text)
        return std::nullopt;
    const std::optional<Json::Value> json = Json::parse(text->toUtf8());
    if (!json || !json->is_array())
        return std::nullopt;
    QStringList ids;
    for (const Json::Value &entry : *json) {
        // A single element that is not a string voids the whole order.
        if (!entry.is_string())
            return std::nullopt;
        ids.append(Json::text(entry.get<std::string>()));
    }
    return ids;
}

void savePresetOrder(const QStringList &ids, Preferences *defaults)
{
    if (!defaults)
        return;
    Json::Value list = Json::Value::array();
    for (const QString &id : ids)
        list.push_back(Json::utf8(id));
    write(defaults, kPresetOrderKey, QString::fromStdString(list.dump()));
}

void saveActiveId(const std::optional<QString> &id, Preferences *defaults)
{
    if (!defaults)
        return;
    if (id && !id->isEmpty())
        defaults->setValue(kActiveSoulIdKey, *id);
    else
        defaults->remove(kActiveSoulIdKey);
    defaults->flush();
}

SyncBase activeSyncBase(const Preferences *defaults)
{
    const std::optional<QString> stored = defaults ? defaults->stringValue(kActiveSoulSyncBaseKey) : std::nullopt;
    // The absent key must be handled here, because SyncBase::of() maps a missing id to "none
    // agreed" rather than to "nothing agreed yet".
    return stored ? SyncBase::of(stored) : SyncBase{};
}

void setActiveSyncBase(const std::optional<QString> &id, Preferences *defaults)
{
    if (defaults)
        write(defaults, kActiveSoulSyncBaseKey, id.value_or(QString()));
}

ActiveSync reconcileActive(const std::optional<QString> &serverId, const std::optional<QString> &localAtStartId,
                           const QSet<QString> &validIds, Preferences *defaults)
{
    const std::optional<QString> server = noneIfEmpty(serverId);
    const std::optional<QString> localAtStart = noneIfEmpty(localAtStartId);
    const std::optional<QString> current = defaults ? noneIfEmpty(defaults->stringValue(kActiveSoulIdKey)) : std::nullopt;
    const SyncBase base = activeSyncBase(defaults);
    const bool hasBase = base.kind != SyncBase::Kind::noBase;
    const std::optional<QString> baseId = base.kind == SyncBase::Kind::id ? std::optional(base.id) : std::nullopt;
    const auto valid = [&](const std::optional<QString> &id) { return id && validIds.contains(*id); };

    std::optional<ActiveSync> outcome;
    // The first test finds a change made during the sync, the second one made earlier but not yet
    // agreed. With base a, and b both at the start and now, the second applies: b wins and is
    // pushed if the server still has a.
    const bool changedLocally = current != localAtStart || (hasBase && current != baseId);
    if (changedLocally) {
        // No current id after a change means it was cleared locally, which needs a push only if
        // the server has one. A changed but invalid id sets no outcome and falls through to the
        // server's side.
        if (!current)
            outcome = ActiveSync{std::nullopt, server.has_value()};
        else if (valid(current))
            outcome = ActiveSync{current, server != current};
    }
    if (!outcome) {
        // An unknown server id is cleared on both sides. With no server id, an existing base means
        // the server dropped it, so none is active here too; without a base, a valid local id is
        // pushed as the first choice.
        if (valid(server))
            outcome = ActiveSync{server, false};
        else if (server)
            outcome = ActiveSync{std::nullopt, true};
        else if (hasBase)
            outcome = ActiveSync{std::nullopt, false};
        else if (valid(current))
            outcome = ActiveSync{current, true};
        else
            outcome = ActiveSync{std::nullopt, false};
    }
    if (defaults) {
        saveActiveId(outcome->active, defaults);
        // While a push is pending the old base stays, so after a failed push the next merge still
        // sees the local change.
        if (!outcome->pushToServer)
            setActiveSyncBase(outcome->active, defaults);
    }
    return *outcome;
}

void clear(Preferences *defaults)
{
    if (!defaults)
        return;
    // The base must go together with the active id: left behind, it would make the missing id look
    // like a local clear, and the next merge would push "none" over the server's choice.
    for (const QString &key : {kCustomSoulsKey, kActiveSoulIdKey, kActiveSoulSyncBaseKey, kPresetOrderKey})
        defaults->remove(key);
    defaults->flush();
}

Soul soul(const QString &id, const Preferences *defaults)
{
    if (id.isEmpty())
        return SoulPresets::defaultSoul();
    // The display order has no bearing on a lookup by id, so the stored list is read directly. A
    // system persona hides a custom one with the same id.
    for (const Soul &candidate : storedSystemSouls(defaults)) {
        if (candidate.id == id)
            return candidate;
    }
    for (const Soul &candidate : customSouls(defaults)) {
        if (candidate.id == id)
            return candidate;
    }
    return SoulPresets::defaultSoul();
}

} // namespace SoulStore
