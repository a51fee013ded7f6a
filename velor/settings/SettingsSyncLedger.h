#pragma once

#include "settings/SettingValue.h"
#include "settings/SettingsMutation.h"
#include "settings/SettingsPushResult.h"

#include <QString>

#include <map>
#include <optional>

// What this device remembers of its last agreement with the server, for one account.
struct SettingsSyncLedger {
    std::optional<QString> account;      // shortSHA256Hex of the account key
    std::map<QString, SettingValue> base; // per setting: the value both sides last agreed on
    std::optional<qint64> rev;           // the highest server revision seen
    std::optional<SettingsMutation> pending; // sent (or about to be) and not yet answered

    // "base" always; the others only when present.
    [[nodiscard]] Json::Value toJson() const;
    // Strict: "base" is required and every member present must have its kind (DecodingError).
    [[nodiscard]] static SettingsSyncLedger decode(const Json::Value &json);

    // Records the server's answer to the pushed mutation `mutationId`: every change whose key the
    // answer names (applied or rejected) becomes agreed with the pushed value. A rejected key is
    // agreed too, so the same value is not sent again; the server's own value comes with the next
    // fetch. Clears `pending` when it is this mutation; `rev` keeps the larger revision.
    void recordPush(const QString &mutationId, const QList<SettingsMutation::Change> &changes,
                    const SettingsPushResult &result);

    friend bool operator==(const SettingsSyncLedger &, const SettingsSyncLedger &) = default;
};
