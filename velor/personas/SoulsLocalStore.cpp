#include "personas/MacSoulsLocalStore.h"

#include "personas/SoulStore.h"

QList<Soul> MacSoulsLocalStore::customSouls() const { return SoulStore::customSouls(&m_defaults); }
QList<Soul> MacSoulsLocalStore::systemSouls() const { return SoulStore::systemSouls(&m_defaults); }
void MacSoulsLocalStore::saveSystemSouls(const QList<Soul> &souls) { SoulStore::saveSystemSouls(souls, &m_defaults); }
void MacSoulsLocalStore::saveCustomSouls(const QList<Soul> &souls) { SoulStore::saveCustomSouls(souls, &m_defaults); }

MacSoulsLocalStoring::Reconciled MacSoulsLocalStore::reconcileActive(const std::optional<QString> &server,
                                                                   const std::optional<QString> &localAtStart,
                                                                   const QStringList &validIds)
{
    const SoulStore::ActiveSync sync =
        SoulStore::reconcileActive(server, localAtStart, QSet<QString>(validIds.begin(), validIds.end()), &m_defaults);
    return {sync.active.value_or(QString()), sync.pushToServer};
}

void MacSoulsLocalStore::setActiveSyncBase(const QString &id) { SoulStore::setActiveSyncBase(id, &m_defaults); }
