/*
 * Reads lenient flags: read finds the key and leaves the value to decode, and a non-object gives
 * false before any lookup.
 */
#include "network/WireFlag.h"

namespace WireFlag {

bool decode(const Json::Value &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    const auto integer = Json::as<qint64>(value);
    return integer && *integer == 1;
}

bool read(const Json::Value &object, std::string_view key)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && decode(*it);
}

} // namespace WireFlag
