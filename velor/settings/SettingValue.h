#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The value of one synchronised setting: a Boolean, an integer, a string or a list of strings.
// On the wire and in the ledger it is the bare JSON value (no wrapping object, no kind name).
class SettingValue {
public:
    enum class Kind { boolean, integer, string, list }; // in this order: the hash starts with it

    [[nodiscard]] static SettingValue boolean(bool value) { return SettingValue(Payload(std::in_place_index<0>, value)); }
    [[nodiscard]] static SettingValue integer(qint64 value) { return SettingValue(Payload(std::in_place_index<1>, value)); }
    [[nodiscard]] static SettingValue string(const QString &value) { return SettingValue(Payload(std::in_place_index<2>, value)); }
    [[nodiscard]] static SettingValue list(const QStringList &value) { return SettingValue(Payload(std::in_place_index<3>, value)); }

    [[nodiscard]] Kind kind() const { return Kind(m_payload.index()); }
    // Each answers only for a value of exactly that kind.
    [[nodiscard]] std::optional<bool> toBool() const;
    [[nodiscard]] std::optional<qint64> toInteger() const;
    [[nodiscard]] std::optional<QString> toString() const;
    [[nodiscard]] std::optional<QStringList> toList() const;

    [[nodiscard]] Json::Value toJson() const;
    // The compact JSON text ("true", "18", "\"en\"", "[\"a\",\"b\"]").
    [[nodiscard]] QByteArray toJsonText() const;

    // Tries, in this order, a Boolean, an integer, a string and an array of strings; anything else
    // (a fractional number, an object, null, an array holding a non-string) is no setting value.
    [[nodiscard]] static std::optional<SettingValue> fromJson(const Json::Value &json);
    // As fromJson, but throws DecodingError(dataCorrupted, "unsupported setting value").
    [[nodiscard]] static SettingValue decode(const Json::Value &json);
    // The value in a text of JSON (a definition's default); none when it does not decode.
    [[nodiscard]] static std::optional<SettingValue> decode(const QString &jsonText);

    friend bool operator==(const SettingValue &, const SettingValue &) = default;

private:
    using Payload = std::variant<bool, qint64, QString, QStringList>;
    explicit SettingValue(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;

    friend size_t qHash(const SettingValue &value, size_t seed);
};

// Consistent with ==: the kind's position first, then the payload (a list: its count, then each
// element).
[[nodiscard]] size_t qHash(const SettingValue &value, size_t seed = 0);

// For test output and diagnostics: the compact JSON text.
[[nodiscard]] char *toString(const SettingValue &value);
