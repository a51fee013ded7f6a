#pragma once

#include "settings/SettingValue.h"

#include <QList>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The declared type of a synchronised setting. Names: "bool", "enum", "int", "stringList".
enum class SettingValueType { boolean, enumeration, integer, stringList };

[[nodiscard]] QString settingValueTypeName(SettingValueType type);

// One entry of the registry of settings the backend synchronises between a user's devices. The
// list is shared by the clients of every platform; this application binds local storage only to
// the entries whose platforms include "mac" (see makeMacSettingsAdapters).
struct SettingDefinition {
    QString id;                   // the key on the wire and in the ledger
    SettingValueType type = SettingValueType::boolean;
    QString defaultJSON;          // the default as compact JSON text
    QStringList values;           // enum: the allowed strings, in display order
    QStringList itemValues;       // stringList: the strings an element may be (empty: any)
    std::optional<qint64> min;    // int
    std::optional<qint64> max;    // int
    std::optional<qint64> maxItems; // stringList
    QStringList platforms;        // "ios", "android", "mac", "windows", "harmony"
    // What a client does after adopting a value from another device: "relocalize",
    // "confirmBeforeShrink" (both acted on here), "filterAvailableKeyboards", "rebuildPinyin".
    std::optional<QString> apply;
    std::optional<QString> feature; // the server feature switch the setting belongs to

    // The 38 settings, in registry order; built once.
    [[nodiscard]] static const QList<SettingDefinition> &all();
    // The same entries by id; built once.
    [[nodiscard]] static const QHash<QString, SettingDefinition> &byId();
    // The entry of `id`; none for an id outside the registry.
    [[nodiscard]] static std::optional<SettingDefinition> named(const QString &id);

    // Whether `value` is a valid value of this setting. A value of another kind than the declared
    // type is never accepted (the string "true" for a bool, an integer for an enum).
    [[nodiscard]] bool accepts(const SettingValue &value) const;

    // defaultJSON decoded; when it does not decode, by type: false, the first allowed string (or
    // ""), min (or 0), the empty list.
    [[nodiscard]] SettingValue defaultValue() const;

    friend bool operator==(const SettingDefinition &, const SettingDefinition &) = default;
};
