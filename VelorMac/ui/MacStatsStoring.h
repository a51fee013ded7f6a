#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

// The usage-statistics store (MacStatsStore) as the application shell follows it: the signed-in
// account's record with its feature switches.
class MacStatsStoring : public QObject {
    Q_OBJECT

public:
    // Feature key ("voiceAgent", "sayIt" …) → "on" / "off".
    using Features = QHash<QString, QString>;
    using QObject::QObject;

    // The account record's feature map: none when signed out, not loaded or without one.
    [[nodiscard]] virtual std::optional<Features> features() const = 0;
    // Refreshes the usage statistics (the launch does this when signed in).
    virtual QCoro::Task<> refresh() = 0;

    // The server's rule for a feature the record does not mention: on for the features the shell
    // asks about ("voiceAgent", "sayIt", "translation", "knowledgeBase").
    [[nodiscard]] static bool isFeatureOn(const std::optional<Features> &features, const QString &key)
    {
        return !features || features->value(key) != QStringLiteral("off");
    }

Q_SIGNALS:
    // A new account record was published (possibly equal to the previous one).
    void quotaChanged();
};
