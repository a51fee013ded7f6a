/*
 * Reads the server's list of settings and tolerates damage item by item. The list decoder walks
 * "items" and calls the item decoder for each element, which throws when "key" is unusable and
 * otherwise sorts "value" into readable, null or unsupported.
 */
#include "settings/SettingsServerList.h"

SettingsServerItem SettingsServerItem::decode(const Json::Value &json)
{
    SettingsServerItem item;
    item.key = Json::require<QString>(json, "key");
    const auto value = json.find("value");
    // A missing key and an explicit null part here: {"key":"a"} gives unsupported,
    // {"key":"a","value":null} gives null, and only the latter stands for the default.
    if (value == json.end())
        item.value = WireValue::unsupported();
    else if (value->is_null())
        item.value = WireValue::nullValue();
    else if (auto settingValue = SettingValue::fromJson(*value))
        item.value = WireValue::of(std::move(*settingValue));
    else
        item.value = WireValue::unsupported();
    item.rev = Json::lenient<qint64>(json, "rev");
    item.updatedAt = Json::lenient<double>(json, "updatedAt");
    return item;
}

SettingsServerList SettingsServerList::decode(const Json::Value &json)
{
    if (!json.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "");
    SettingsServerList list;
    list.rev = Json::lenient<qint64>(json, "rev").value_or(0);
    const auto items = json.find("items");
    if (items != json.end() && items->is_array()) {
        for (const Json::Value &element : *items) {
            try {
                list.items.append(SettingsServerItem::decode(element));
            } catch (const Json::DecodingError &) {
                // dropped: the rest of the list stays usable
            }
        }
    }
    return list;
}

SettingsServerList SettingsServerList::decode(const QByteArray &body)
{
    return decode(Json::parseOrThrow(body));
}
