/*
 * Turns the account's entitlement JSON into a record of optional fields and answers how a server
 * feature stands under that record. Decoding has two levels of strictness: plain fields are read
 * leniently one by one, while the nested records are read by strict helpers that throw, and
 * nested() turns the exception into an absent field. So a bad limit costs that limit, but a bad
 * value inside a nested record costs the whole nested record. featureState() works on the finished
 * record and does no JSON reading.
 */
#include "remoteconfig/Entitlements.h"

namespace {

using Json::DecodingError;

// The path is the outer key, so a bad number deep inside a tuning group is still reported as
// "tuning".
[[noreturn]] void mismatch(const char *path)
{
    throw DecodingError(DecodingError::Kind::typeMismatch, path);
}

std::optional<std::map<QString, QString>> decodeFeatures(const Json::Value &object)
{
    const auto it = object.find("features");
    // A missing key and a value that is not an object both give none, but an empty object gives a
    // present, empty map. featureState() treats the two alike.
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    std::map<QString, QString> features;
    for (const auto &[key, value] : it->items()) {
        if (!value.is_string())
            return std::nullopt; // one odd entry drops the whole map
        features.emplace(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return features;
}

Entitlements::ShortOfflineDictation decodeShortOfflineDictation(const Json::Value &json)
{
    return {Json::require<QStringList>(json, "locales"), Json::require<qint64>(json, "maxDurationMs")};
}

Entitlements::VoiceFocusConfig::Pack decodePack(const Json::Value &json)
{
    Entitlements::VoiceFocusConfig::Pack pack;
    pack.version = Json::require<QString>(json, "version");
    pack.sha256 = Json::require<QString>(json, "sha256");
    pack.bytes = Json::require<qint64>(json, "bytes");
    pack.url = Json::require<QString>(json, "url");
    pack.modelEpoch = Json::require<qint64>(json, "modelEpoch");
    return pack;
}

std::map<QString, std::map<QString, double>> decodeTuning(const Json::Value &json)
{
    if (!json.is_object())
        mismatch("tuning");
    std::map<QString, std::map<QString, double>> tuning;
    for (const auto &[groupName, group] : json.items()) {
        if (!group.is_object())
            mismatch("tuning");
        std::map<QString, double> parameters;
        for (const auto &[name, value] : group.items()) {
            // A parameter that does not read as a number throws, and the exception passes through
            // decodeVoiceFocus() to nested(). One bad parameter therefore drops the whole
            // voiceFocus record, not just its group.
            const auto number = Json::as<double>(value);
            if (!number)
                mismatch("tuning");
            parameters.emplace(QString::fromStdString(name), *number);
        }
        tuning.emplace(QString::fromStdString(groupName), std::move(parameters));
    }
    return tuning;
}

std::vector<qint64> decodeEpochs(const Json::Value &json)
{
    if (!json.is_array())
        mismatch("retiredModelEpochs");
    std::vector<qint64> epochs;
    for (const Json::Value &element : json) {
        const auto epoch = Json::as<qint64>(element);
        if (!epoch)
            mismatch("retiredModelEpochs");
        epochs.push_back(*epoch);
    }
    return epochs;
}

Entitlements::VoiceFocusConfig decodeVoiceFocus(const Json::Value &json)
{
    Entitlements::VoiceFocusConfig config;
    config.revision = Json::require<qint64>(json, "revision");
    // The three parts below may be missing, but one that is present must decode in full. A pack
    // without "sha256", for example, makes the whole configuration absent, its revision included.
    if (const auto pack = Json::optional<Json::Value>(json, "pack"))
        config.pack = decodePack(*pack);
    if (const auto tuning = Json::optional<Json::Value>(json, "tuning"))
        config.tuning = decodeTuning(*tuning);
    if (const auto epochs = Json::optional<Json::Value>(json, "retiredModelEpochs"))
        config.retiredModelEpochs = decodeEpochs(*epochs);
    return config;
}

// A nested record that fails to decode is simply absent.
template<typename T>
std::optional<T> nested(const Json::Value &object, const char *key, T (*decode)(const Json::Value &))
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Just DecodingError means "absent" here; any other exception still reaches the caller of
    // decode().
    try {
        return decode(*it);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

Entitlements Entitlements::decode(const Json::Value &json)
{
    Entitlements record;
    // Checked up front because the lookups below expect an object; any other value gives a record
    // with no field set.
    if (!json.is_object())
        return record;
    record.clipboardMaxItems = Json::lenient<qint64>(json, "clipboardMaxItems");
    record.knowledgeMaxItems = Json::lenient<qint64>(json, "knowledgeMaxItems");
    record.askKbItemsPerRequest = Json::lenient<qint64>(json, "askKbItemsPerRequest");
    record.historySync = Json::lenient<bool>(json, "historySync");
    record.historySyncAvailable = Json::lenient<bool>(json, "historySyncAvailable");
    record.phraseMaxItems = Json::lenient<qint64>(json, "phraseMaxItems");
    record.memoryMaxItems = Json::lenient<qint64>(json, "memoryMaxItems");
    record.customSoulMaxItems = Json::lenient<qint64>(json, "customSoulMaxItems");
    record.customSkillMaxItems = Json::lenient<qint64>(json, "customSkillMaxItems");
    record.recordingMaxSeconds = Json::lenient<qint64>(json, "recordingMaxSeconds");
    record.sayItRecordingMaxSeconds = Json::lenient<qint64>(json, "sayItRecordingMaxSeconds");
    record.features = decodeFeatures(json);
    record.deviceDictationLocales = Json::lenient<QStringList>(json, "deviceDictationLocales");
    record.shortOfflineDictation = nested(json, "shortOfflineDictation", &decodeShortOfflineDictation);
    record.voiceFocus = nested(json, "voiceFocus", &decodeVoiceFocus);
    record.photosPerRequest = Json::lenient<qint64>(json, "photosPerRequest");
    record.textCardMaxChars = Json::lenient<qint64>(json, "textCardMaxChars");
    return record;
}

ServerFeatureState Entitlements::featureState(ServerFeature feature, const std::optional<Entitlements> &record)
{
    if (record && record->features) {
        const auto entry = record->features->find(serverFeatureKey(feature));
        if (entry != record->features->end()) {
            // An entry with an unknown text does not decide: the search goes on below as if the
            // entry were missing.
            if (const auto state = serverFeatureStateFromRawValue(entry->second))
                return *state;
        }
    }
    if (feature == ServerFeature::historySync) {
        if (!record)
            return ServerFeatureState::off;
        // An empty optional compares unequal to true, so an absent flag does not count as on.
        if (record->historySync == true || record->historySyncAvailable == true)
            return ServerFeatureState::on;
        // This tests presence, not value. Neither flag is true at this point, so a present one
        // holds false: historySync = false with historySyncAvailable absent gives off, while both
        // absent goes on to the default.
        if (record->historySync || record->historySyncAvailable)
            return ServerFeatureState::off;
    }
    return defaultServerFeatureState(feature);
}
