#pragma once

#include "settings/SettingValue.h"

#include <QList>
#include <QString>
#include <QStringList>

// The body of POST me/settings, and the pending batch the ledger keeps until the server answers.
struct SettingsMutation {
    struct Change {
        QString key;   // the setting's id ("dictation.joiner")
        SettingValue value;
        friend bool operator==(const Change &, const Change &) = default;
    };

    QString mutationId; // a fresh UUID, upper-case and hyphenated (36 characters)
    QList<Change> changes;

    // A mutation with a new identifier.
    [[nodiscard]] static SettingsMutation make(QList<Change> changes);
    [[nodiscard]] static QString newMutationId();

    [[nodiscard]] QStringList keys() const;

    // {"changes":[{"key":…,"value":…}…],"mutationId":…}
    [[nodiscard]] Json::Value toJson() const;
    [[nodiscard]] QByteArray toJsonText() const;
    // Every member is required (DecodingError otherwise).
    [[nodiscard]] static SettingsMutation decode(const Json::Value &json);

    friend bool operator==(const SettingsMutation &, const SettingsMutation &) = default;
};
