#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The answer of POST me/settings. Unlike the server list, "applied" and "rejected" are read as a
// whole: one element that does not decode empties that array.
struct SettingsPushResult {
    struct Applied {
        QString key;
        std::optional<qint64> rev;
        friend bool operator==(const Applied &, const Applied &) = default;
    };
    struct Rejected {
        QString key;
        std::optional<QString> reason;
        friend bool operator==(const Rejected &, const Rejected &) = default;
    };

    qint64 rev = 0; // missing or not an integer: 0
    QList<Applied> applied;
    QList<Rejected> rejected;

    [[nodiscard]] QStringList appliedKeys() const;
    [[nodiscard]] QStringList rejectedKeys() const;

    // Throws DecodingError when `json` is not an object (or the body not JSON).
    [[nodiscard]] static SettingsPushResult decode(const Json::Value &json);
    [[nodiscard]] static SettingsPushResult decode(const QByteArray &body);

    friend bool operator==(const SettingsPushResult &, const SettingsPushResult &) = default;
};
