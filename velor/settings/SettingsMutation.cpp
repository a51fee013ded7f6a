/*
 * Builds a batch of setting changes under one identifier and turns it into JSON and back. Encoding
 * and decoding use the same member names, so a stored batch can be read again with its identifier.
 */
#include "settings/SettingsMutation.h"

#include <QUuid>

SettingsMutation SettingsMutation::make(QList<Change> changes)
{
    return SettingsMutation{newMutationId(), std::move(changes)};
}

QString SettingsMutation::newMutationId()
{
    // QUuid gives lower-case hexadecimal digits, hence the conversion.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Follows the order of changes; a key that occurs twice is listed twice.
QStringList SettingsMutation::keys() const
{
    QStringList result;
    result.reserve(changes.size());
    for (const Change &change : changes)
        result.append(change.key);
    return result;
}

Json::Value SettingsMutation::toJson() const
{
    // Started as an array so that a mutation without changes still encodes a list, which decode
    // insists on.
    Json::Value list = Json::Value::array();
    for (const Change &change : changes)
        list.push_back(Json::Value{{"key", Json::utf8(change.key)}, {"value", change.value.toJson()}});
    return Json::Value{{"mutationId", Json::utf8(mutationId)}, {"changes", std::move(list)}};
}

QByteArray SettingsMutation::toJsonText() const
{
    return Json::encode(toJson());
}

// Stops at the first malformed member by throwing, so no partly filled mutation is returned. The
// identifier's format is not checked.
SettingsMutation SettingsMutation::decode(const Json::Value &json)
{
    SettingsMutation mutation;
    mutation.mutationId = Json::require<QString>(json, "mutationId");
    const Json::Value &changes = Json::require<Json::Value>(json, "changes");
    if (!changes.is_array())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "changes");
    for (const Json::Value &element : changes) {
        if (!element.is_object())
            throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "changes");
        const QString key = Json::require<QString>(element, "key");
        // Only the member's presence is tested here; which kinds of value are valid is left to
        // SettingValue::decode.
        const auto value = element.find("value");
        if (value == element.end())
            throw Json::DecodingError(Json::DecodingError::Kind::keyNotFound, "value");
        mutation.changes.append(Change{key, SettingValue::decode(*value)});
    }
    return mutation;
}
