#pragma once

#include "personas/Soul.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The personas' local store as the souls alignment of the user-data sync writes it (SoulStore over
// the standard preferences, once the personas store exists).
class MacSoulsLocalStoring {
public:
    virtual ~MacSoulsLocalStoring() = default;

    // The custom personas kept on this computer; empty when none or unreadable.
    [[nodiscard]] virtual QList<Soul> customSouls() const = 0;
    virtual void saveSystemSouls(const QList<Soul> &souls) = 0;
    virtual void saveCustomSouls(const QList<Soul> &souls) = 0;

    struct Reconciled {
        QString activeId;
        bool pushToServer = false;
        friend bool operator==(const Reconciled &, const Reconciled &) = default;
    };
    // Merges the server's active persona, the local one read when the alignment began
    // (`localAtStart`), the current local one and the last agreed base, within `validIds`; stores
    // the winner as the local active persona.
    virtual Reconciled reconcileActive(const std::optional<QString> &server, const std::optional<QString> &localAtStart,
                                       const QStringList &validIds) = 0;
    // The active persona last agreed with the server ("" for none).
    virtual void setActiveSyncBase(const QString &id) = 0;
};
