/*
 * Passes each call on to SoulStore with the preferences object given at construction, so callers
 * need only the interface.
 */
#include "personas/SoulsLocalStore.h"

#include "personas/SoulStore.h"

QList<Soul> SoulsLocalStore::customSouls() const { return SoulStore::customSouls(&m_defaults); }
QList<Soul> SoulsLocalStore::systemSouls() const { return SoulStore::systemSouls(&m_defaults); }
void SoulsLocalStore::saveSystemSouls(const QList<Soul> &souls) { SoulStore::saveSystemSouls(souls, &m_defaults); }
void SoulsLocalStore::saveCustomSouls(const QList<Soul> &souls) { SoulStore::saveCustomSouls(souls, &m_defaults); }

SoulsLocalStoring::Reconciled SoulsLocalStore::reconcileActive(const std::optional<QString> &server,
                                                                   const std::optional<QString> &localAtStart,
                                                                   const QStringList &validIds)
{
    // The list becomes a set, so order and duplicates in validIds do not affect the merge.
    const SoulStore::ActiveSync sync =
        SoulStore::reconcileActive(server, localAtStart, QSet<QString>(validIds.begin(), validIds.end()), &m_defaults);
    // No winner becomes an empty string, which the interface uses for no active persona.
    return {sync.active.value_or(QString()), sync.pushToServer};
}

void SoulsLocalStore::setActiveSyncBase(const QString &id) { SoulStore::setActiveSyncBase(id, &m_defaults); }
