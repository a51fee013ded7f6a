#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

// Small helpers shared by the server configuration's records: member lookup and the writing of
// texts, text lists and 32-bit numbers into member-ordered JSON.
namespace RemoteConfigJson {

// The member `key` of `object`; nullptr when `object` is not an object or has no such member.
[[nodiscard]] inline const Json::Value *member(const Json::Value &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The member when it is present and not null.
[[nodiscard]] inline const Json::Value *present(const Json::Value &object, std::string_view key)
{
    const Json::Value *value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

[[nodiscard]] inline Json::Ordered text(const QString &value) { return Json::utf8(value); }

[[nodiscard]] inline Json::Ordered texts(const QStringList &values)
{
    Json::Ordered array = Json::Ordered::array();
    for (const QString &value : values)
        array.push_back(Json::utf8(value));
    return array;
}

inline void putText(Json::Ordered &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = Json::utf8(*value);
}

// Strict reads: the value must be an object (else Json::DecodingError naming `what`), and
// `read` takes a missing or null member as none and throws on one of another kind.
void requireObject(const Json::Value &json, const char *what);

template<typename T>
void read(const Json::Value &object, const char *key, std::optional<T> &field)
{
    field = Json::optional<T>(object, key);
}

// Writes a present optional member; leaves an absent one out.
inline void put(Json::Ordered &object, const char *key, const std::optional<bool> &value)
{
    if (value)
        object[key] = *value;
}
inline void put(Json::Ordered &object, const char *key, const std::optional<qint64> &value)
{
    if (value)
        object[key] = *value;
}
inline void put(Json::Ordered &object, const char *key, const std::optional<QString> &value)
{
    putText(object, key, value);
}
inline void put(Json::Ordered &object, const char *key, const std::optional<QStringList> &value)
{
    if (value)
        object[key] = texts(*value);
}

// A 32-bit number is written in its own shortest form (0.072, not 0.07199999690055847); reading
// that text back as a 32-bit number gives the same value.
[[nodiscard]] Json::Ordered float32(float value);

} // namespace RemoteConfigJson
