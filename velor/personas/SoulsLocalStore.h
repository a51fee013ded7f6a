/*
 * Declares the SoulsLocalStoring implementation that works on one Preferences object and keeps no
 * copy of the personas.
 */
#pragma once

#include "personas/SoulsLocalStoring.h"

class Preferences;

// The personas' local store over a preferences domain (SoulStore's keys).
class SoulsLocalStore final : public SoulsLocalStoring {
public:
    explicit SoulsLocalStore(Preferences &defaults) : m_defaults(defaults) {}

    [[nodiscard]] QList<Soul> customSouls() const override;
    [[nodiscard]] QList<Soul> systemSouls() const override;
    void saveSystemSouls(const QList<Soul> &souls) override;
    void saveCustomSouls(const QList<Soul> &souls) override;
    Reconciled reconcileActive(const std::optional<QString> &server, const std::optional<QString> &localAtStart,
                               const QStringList &validIds) override;
    void setActiveSyncBase(const QString &id) override;

private:
    // Not owned: the Preferences object must outlive this store, since every method reaches
    // through it.
    Preferences &m_defaults;
};
