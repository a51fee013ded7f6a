// Settings sync: setting values, the server's list and push answers, mutations and the ledger
// kept on disk. What decodes and is stored reads back the same.
#include "FuzzInput.h"

#include "settings/SettingValue.h"
#include "settings/SettingsMutation.h"
#include "settings/SettingsPushResult.h"
#include "settings/SettingsServerList.h"
#include "settings/SettingsSyncLedger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    // The remainder folds every byte onto a case, so 7 picks the server list like 1 does. The
    // ledger holds two of the six remainders and so gets a larger share of the inputs.
    switch (data[0] % 6) {
    case 0:
        // Bytes that are not UTF-8 become replacement characters before the decoder sees them. The
        // second decode is compared as an optional, so a stored text that no longer decodes fails
        // the check instead of being dereferenced.
        if (const std::optional<SettingValue> value = SettingValue::decode(QString::fromUtf8(body)))
            Fuzz::check(SettingValue::decode(QString::fromUtf8(value->toJsonText())) == value,
                "a setting value reads back equal");
        break;
    case 1:
        try {
            (void)SettingsServerList::decode(body);
        } catch (const VelorError &) {
        }
        break;
    case 2:
        try {
            (void)SettingsPushResult::decode(body);
        } catch (const VelorError &) {
        }
        break;
    case 3:
        Fuzz::decodeJson(body, [](const Json::Value &json) {
            const SettingsMutation mutation = SettingsMutation::decode(json);
            Fuzz::check(SettingsMutation::decode(Json::Value::parse(mutation.toJsonText().toStdString())) == mutation,
                "a mutation reads back equal");
        });
        break;
    case 4:
    case 5:
        Fuzz::decodeJson(body, [](const Json::Value &json) {
            // The comparison is between two JSON forms, not with the input: whatever the first
            // decode drops or normalizes is already gone from this value, and a second pass must
            // change nothing more.
            const Json::Value stored = SettingsSyncLedger::decode(json).toJson();
            Fuzz::check(SettingsSyncLedger::decode(Json::Value::parse(stored.dump())).toJson() == stored,
                "the ledger reads back equal");
        });
        break;
    }
    return 0;
}
