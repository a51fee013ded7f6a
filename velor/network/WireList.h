#pragma once

#include "core/Json.h"

#include <QList>

#include <string_view>

// Strict lists of wire records: a value that is not an array, or one element that does not decode
// with T::decode, fails the whole list (Json::DecodingError).
namespace WireList {

template<typename T>
[[nodiscard]] QList<T> decode(const Json::Value &array)
{
    if (!array.is_array())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "[]");
    QList<T> list;
    list.reserve(qsizetype(array.size()));
    for (const Json::Value &element : array)
        list.append(T::decode(element));
    return list;
}

// The required list under `key` of `object`.
template<typename T>
[[nodiscard]] QList<T> require(const Json::Value &object, std::string_view key)
{
    return decode<T>(Json::require<Json::Value>(object, key));
}

} // namespace WireList
