#pragma once

#include "personas/Soul.h"
#include "personas/SoulPresets.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Preferences;

// The personas as kept in a preferences domain, and the three-way merge of the active persona.
// Lists are stored as JSON text in a string value (never as data); every write is written out
// at once. Each function takes the domain; without one (nullptr) reads give their fallbacks and
// writes do nothing. Stateless; safe from any thread.
namespace SoulStore {

inline const QString kSystemSoulsKey = QStringLiteral("velor.systemSouls");
inline const QString kCustomSoulsKey = QStringLiteral("velor.customSouls");
inline const QString kPresetOrderKey = QStringLiteral("velor.presetOrder");
inline const QString kActiveSoulIdKey = QStringLiteral("velor.activeSoulId");
inline const QString kActiveSoulSyncBaseKey = QStringLiteral("velor.activeSoulSyncBase");

// The active persona id last agreed with the server: nothing agreed yet (key absent), agreed
// that none is active (""), or an id.
struct SyncBase {
    enum class Kind { noBase, none, id };
    Kind kind = Kind::noBase;
    QString id;

    [[nodiscard]] static SyncBase of(const std::optional<QString> &id)
    {
        return id && !id->isEmpty() ? SyncBase{Kind::id, *id} : SyncBase{Kind::none, QString()};
    }
    friend bool operator==(const SyncBase &, const SyncBase &) = default;
};

// The merge's outcome: the persona now active (none: the default one) and whether the caller
// must send it to the server.
struct ActiveSync {
    std::optional<QString> active;
    bool pushToServer = false;
    friend bool operator==(const ActiveSync &, const ActiveSync &) = default;
};

// The JSON text of a list, each persona with its five keys and "tagline" only when there is one.
[[nodiscard]] QString encode(const QList<Soul> &souls);
// A list from its JSON text; none when any element lacks one of the five keys or has one of
// another kind ("tagline" may be missing or null).
[[nodiscard]] std::optional<QList<Soul>> decode(const QString &text);

// The cached system personas in stored order; the built-in list when absent, unreadable or empty.
[[nodiscard]] QList<Soul> storedSystemSouls(const Preferences *defaults);
// The system personas in display order: the built-in persona first unless the server's order
// names it, then the order's personas (once each, unknown ids skipped), then the rest as stored.
// Never empty.
[[nodiscard]] QList<Soul> systemSouls(const Preferences *defaults);
// The account's custom personas; empty when absent or unreadable.
[[nodiscard]] QList<Soul> customSouls(const Preferences *defaults);
// An empty list writes nothing.
void saveSystemSouls(const QList<Soul> &souls, Preferences *defaults);
void saveCustomSouls(const QList<Soul> &souls, Preferences *defaults);
[[nodiscard]] std::optional<QStringList> presetOrder(const Preferences *defaults);
void savePresetOrder(const QStringList &ids, Preferences *defaults);

// "velor.activeSoulId": a non-empty id is stored, none or "" removes the key.
void saveActiveId(const std::optional<QString> &id, Preferences *defaults);
[[nodiscard]] SyncBase activeSyncBase(const Preferences *defaults);
// Stores the id, or "" for none or an empty id.
void setActiveSyncBase(const std::optional<QString> &id, Preferences *defaults);

// Settles the active persona after a sync from the server's id, the local one read before the
// sync began (`localAtStart`), the local one now and the agreed base, within `validIds` ("" counts
// as none everywhere). A local change since the sync began or since the base wins when valid;
// otherwise the server's valid id, or none. Writes the outcome as the active id, and as the base
// when no push is needed (after a push the caller records the base once the server took it).
ActiveSync reconcileActive(const std::optional<QString> &server, const std::optional<QString> &localAtStart,
                           const QSet<QString> &validIds, Preferences *defaults);

// Signing out: removes the custom personas, the active id, its base and the preset order; the
// cached system personas and the aligned-account mark stay.
void clear(Preferences *defaults);

// The persona of `id` for request building: the first stored system persona with it (the
// built-in one when none is stored), else the first custom one, else the default persona (also for
// an empty id). The id is compared as given. Never fails.
[[nodiscard]] Soul soul(const QString &id, const Preferences *defaults);

} // namespace SoulStore
