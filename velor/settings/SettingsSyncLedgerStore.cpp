#include "settings/SettingsSyncLedgerStore.h"

#include "platform/preferences/Preferences.h"

SettingsSyncLedger SettingsSyncLedgerStore::load() const
{
    if (!m_defaults)
        return {};
    const auto data = m_defaults->dataValue(kKey);
    if (!data)
        return {};
    const auto json = Json::parse(*data);
    if (!json)
        return {};
    try {
        return SettingsSyncLedger::decode(*json);
    } catch (const Json::DecodingError &) {
        return {};
    }
}

void SettingsSyncLedgerStore::save(const SettingsSyncLedger &ledger) const
{
    if (!m_defaults)
        return;
    m_defaults->setValue(kKey, Json::encode(ledger.toJson()));
    m_defaults->flush(); // a ledger that falls back after a kill would send or take changes again
}
