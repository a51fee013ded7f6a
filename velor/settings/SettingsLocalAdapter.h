#pragma once

#include "settings/SettingValue.h"

#include <QString>

#include <functional>
#include <optional>

// How one synchronised setting is read and written on this device. The engine reaches local
// storage only through these; everything particular to this device lives here and in the
// coordinator's hooks. GUI thread.
struct SettingsLocalAdapter {
    struct Reading {
        SettingValue value;
        // True when the store holds a valid value of its own; false when `value` is the default.
        bool isExplicit = false;
        friend bool operator==(const Reading &, const Reading &) = default;
    };

    QString id; // the registry id
    std::function<Reading()> read;
    // Stores a value adopted from the server.
    std::function<void(const SettingValue &)> write;
    // Whether this device can take the value at all.
    std::function<bool(const SettingValue &)> acceptsHere = [](const SettingValue &) { return true; };
    // Maps a value from the server or the ledger to the form this device would hold for it.
    std::function<SettingValue(const SettingValue &)> project = [](const SettingValue &value) { return value; };
    // The value to send, given the local value and the server's current effective value.
    std::function<SettingValue(const SettingValue &, const std::optional<SettingValue> &)> mergeForPush =
        [](const SettingValue &local, const std::optional<SettingValue> &) { return local; };
    // Whether replacing the local value (first) by an incoming one (second) needs the user's consent.
    std::function<bool(const SettingValue &, const SettingValue &)> needsConfirm =
        [](const SettingValue &, const SettingValue &) { return false; };
    // A value that is not explicit is this device's own default and must never be pushed.
    bool implicitWhenUnset = false;
};
