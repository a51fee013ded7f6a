/*
 * Reads the answer to a settings push into its revision and the lists of applied and rejected
 * entries. The decode() for bytes parses them and hands the value to the other decode(), which
 * throws for a value that is no object, while readAll() absorbs array elements that do not decode.
 */
#include "settings/SettingsPushResult.h"

namespace {

// The whole array, or nothing when the key is missing, is no array or holds one bad element.
template<typename Element, typename Read>
QList<Element> readAll(const Json::Value &json, const char *key, Read read)
{
    const auto found = json.find(key);
    if (found == json.end() || !found->is_array())
        return {};
    QList<Element> result;
    try {
        for (const Json::Value &element : *found)
            result.append(read(element));
    } catch (const Json::DecodingError &) {
        // Drops what was already appended as well: if the third of three elements has no "key",
        // the result is empty, not two long.
        return {};
    }
    return result;
}

} // namespace

QStringList SettingsPushResult::appliedKeys() const
{
    QStringList keys;
    for (const Applied &entry : applied)
        keys.append(entry.key);
    return keys;
}

QStringList SettingsPushResult::rejectedKeys() const
{
    QStringList keys;
    for (const Rejected &entry : rejected)
        keys.append(entry.key);
    return keys;
}

SettingsPushResult SettingsPushResult::decode(const Json::Value &json)
{
    if (!json.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "");
    SettingsPushResult result;
    result.rev = Json::lenient<qint64>(json, "rev").value_or(0);
    // The reader runs inside the try of readAll(), so a DecodingError from either field costs the
    // whole array.
    result.applied = readAll<Applied>(json, "applied", [](const Json::Value &element) {
        return Applied{Json::require<QString>(element, "key"), Json::optional<qint64>(element, "rev")};
    });
    result.rejected = readAll<Rejected>(json, "rejected", [](const Json::Value &element) {
        return Rejected{Json::require<QString>(element, "key"), Json::optional<QString>(element, "reason")};
    });
    return result;
}

SettingsPushResult SettingsPushResult::decode(const QByteArray &body)
{
    return decode(Json::parseOrThrow(body));
}
