#pragma once

#include "settings/SettingValue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One setting as the server lists it.
struct SettingsServerItem {
    // The item's "value": a setting value, JSON null (read as the definition's default) or
    // something this client cannot read (a missing key, an object, a fractional number …).
    struct WireValue {
        enum class Kind { value, null, unsupported };
        Kind kind = Kind::unsupported;
        std::optional<SettingValue> value; // set for `value` only

        [[nodiscard]] static WireValue of(SettingValue settingValue) { return {Kind::value, std::move(settingValue)}; }
        [[nodiscard]] static WireValue nullValue() { return {Kind::null, std::nullopt}; }
        [[nodiscard]] static WireValue unsupported() { return {Kind::unsupported, std::nullopt}; }
        friend bool operator==(const WireValue &, const WireValue &) = default;
    };

    QString key;
    WireValue value;
    std::optional<qint64> rev;      // kept, not used by any decision
    std::optional<double> updatedAt; // kept, not used by any decision

    // "key" must be a string (else DecodingError); "value" never fails; "rev" and "updatedAt" of the
    // wrong kind read as absent.
    [[nodiscard]] static SettingsServerItem decode(const Json::Value &json);

    friend bool operator==(const SettingsServerItem &, const SettingsServerItem &) = default;
};

// The answer of GET me/settings. Items are decoded one by one: an item that does not decode is
// dropped and the others keep their order, so one bad element never costs the whole list.
struct SettingsServerList {
    qint64 rev = 0; // missing or not an integer: 0
    QList<SettingsServerItem> items; // missing or not an array: empty

    // Throws DecodingError when `json` is not an object.
    [[nodiscard]] static SettingsServerList decode(const Json::Value &json);
    // ... from a response body; also throws when the body is not JSON.
    [[nodiscard]] static SettingsServerList decode(const QByteArray &body);

    friend bool operator==(const SettingsServerList &, const SettingsServerList &) = default;
};
