#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

// What the shortcut manager follows of the signed-in account record: the server's per-feature
// states in its account limits. The application shell adapts the usage-statistics store's published
// account record to this.
class MacShortcutFeatureSource : public QObject {
    Q_OBJECT

public:
    using Features = QHash<QString, QString>;
    using QObject::QObject;

    // The account limits' feature map: none when signed out, not loaded, without account limits or
    // without a feature map.
    [[nodiscard]] virtual std::optional<Features> features() const = 0;

Q_SIGNALS:
    // A new account record was published (possibly equal to the previous one).
    void quotaChanged();
};
