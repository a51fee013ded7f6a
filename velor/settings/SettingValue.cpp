/*
 * Converts a setting's value between its variant payload and JSON, and hashes it for Qt
 * containers. The typed getters never convert: a value of another kind gives std::nullopt.
 * fromJson() holds the decoding rules and both decode() overloads go through it, one throwing on
 * failure and the other returning nothing.
 */
#include "settings/SettingValue.h"

#include <QHashFunctions>

std::optional<bool> SettingValue::toBool() const
{
    if (const bool *value = std::get_if<bool>(&m_payload))
        return *value;
    return std::nullopt;
}

std::optional<qint64> SettingValue::toInteger() const
{
    if (const qint64 *value = std::get_if<qint64>(&m_payload))
        return *value;
    return std::nullopt;
}

std::optional<QString> SettingValue::toString() const
{
    if (const QString *value = std::get_if<QString>(&m_payload))
        return *value;
    return std::nullopt;
}

std::optional<QStringList> SettingValue::toList() const
{
    if (const QStringList *value = std::get_if<QStringList>(&m_payload))
        return *value;
    return std::nullopt;
}

Json::Value SettingValue::toJson() const
{
    // kind() is the variant's index, so in each case the matching getter is sure to hold a value
    // and can be dereferenced unchecked. Kind and the payload's alternatives must therefore keep
    // the same order.
    switch (kind()) {
    case Kind::boolean:
        return *toBool();
    case Kind::integer:
        return std::int64_t(*toInteger());
    case Kind::string:
        return Json::utf8(*toString());
    case Kind::list: {
        Json::Value array = Json::Value::array();
        for (const QString &item : std::get<QStringList>(m_payload))
            array.push_back(Json::utf8(item));
        return array;
    }
    }
    return nullptr;
}

QByteArray SettingValue::toJsonText() const
{
    return Json::encode(toJson());
}

std::optional<SettingValue> SettingValue::fromJson(const Json::Value &json)
{
    if (auto flag = Json::as<bool>(json))
        return boolean(*flag);
    if (auto number = Json::as<qint64>(json))
        return integer(*number);
    if (auto text = Json::as<QString>(json))
        return string(*text);
    if (auto items = Json::as<QStringList>(json))
        return list(*items);
    return std::nullopt;
}

SettingValue SettingValue::decode(const Json::Value &json)
{
    if (auto value = fromJson(json))
        return std::move(*value);
    throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "unsupported setting value");
}

std::optional<SettingValue> SettingValue::decode(const QString &jsonText)
{
    // Malformed text and well-formed JSON of an unsupported shape both end in std::nullopt, so the
    // caller cannot tell them apart.
    const auto json = Json::parse(jsonText.toUtf8());
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

size_t qHash(const SettingValue &value, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // Mixing in the kind keeps values such as false and 0 from hashing alike merely because their
    // payloads do.
    seed = combine(seed, int(value.kind()));
    switch (value.kind()) {
    case SettingValue::Kind::boolean:
        return combine(seed, *value.toBool());
    case SettingValue::Kind::integer:
        return combine(seed, *value.toInteger());
    case SettingValue::Kind::string:
        return combine(seed, *value.toString());
    case SettingValue::Kind::list: {
        const QStringList &items = std::get<QStringList>(value.m_payload);
        seed = combine(seed, items.size());
        for (const QString &item : items)
            seed = combine(seed, item);
        return seed;
    }
    }
    return seed;
}

char *toString(const SettingValue &value)
{
    // The JSON text is a temporary that dies with this statement, hence the copy. qstrdup()
    // allocates it with new[], so the caller owns it and must release it with delete[].
    return qstrdup(value.toJsonText().constData());
}
