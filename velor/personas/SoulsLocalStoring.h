#pragma once

#include "personas/Soul.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The personas' local store as the alignment with the server writes it (SoulStore over the
// standard preferences: SoulsLocalStore).
class SoulsLocalStoring {
public:
    virtual ~SoulsLocalStoring() = default;

    // The custom personas kept on this computer; empty when none or unreadable.
    [[nodiscard]] virtual QList<Soul> customSouls() const = 0;
    // The system personas in display order (never empty: the built-in one at least).
    [[nodiscard]] virtual QList<Soul> systemSouls() const = 0;
    // An empty list leaves the cached system personas as they are.
    virtual void saveSystemSouls(const QList<Soul> &souls) = 0;
    virtual void saveCustomSouls(const QList<Soul> &souls) = 0;

    struct Reconciled {
        QString activeId;
        bool pushToServer = false;
        friend bool operator==(const Reconciled &, const Reconciled &) = default;
    };
    // Merges the server's active persona, the local one read when the alignment began
    // (`localAtStart`), the current local one and the last agreed base, within `validIds`; stores
    // the winner as the local active persona ("" for none).
    virtual Reconciled reconcileActive(const std::optional<QString> &server, const std::optional<QString> &localAtStart,
                                       const QStringList &validIds) = 0;
    // The active persona last agreed with the server ("" for none).
    virtual void setActiveSyncBase(const QString &id) = 0;
};
