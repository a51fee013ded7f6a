#pragma once

#include "remoteconfig/Entitlements.h"

#include <QObject>

#include <optional>

// What the shortcut manager follows of the signed-in account record: its account limits, whose
// feature states switch actions off. The application shell adapts the usage-statistics store's
// published account record (its QuotaSnapshot's entitlements) to this.
class ShortcutFeatureSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The current account record's account limits: none when signed out, not loaded or without
    // account limits.
    [[nodiscard]] virtual std::optional<Entitlements> entitlements() const = 0;

Q_SIGNALS:
    // A new account record was published (possibly equal to the previous one).
    void quotaChanged();
};
