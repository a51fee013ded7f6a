#pragma once

#include "settings/SettingsSyncLedger.h"

class Preferences;

// Where the ledger lives: the JSON of the ledger as data under "velor.settingsSync.ledger". There
// is one ledger; when the account changes the engine overwrites it.
class SettingsSyncLedgerStore {
public:
    static inline const QString kKey = QStringLiteral("velor.settingsSync.ledger");

    explicit SettingsSyncLedgerStore(Preferences *defaults) : m_defaults(defaults) {}

    // No domain, no value, a value that is not data, or data that does not decode: the empty
    // ledger. Never fails.
    [[nodiscard]] SettingsSyncLedger load() const;
    // Without a domain nothing is written.
    void save(const SettingsSyncLedger &ledger) const;

    [[nodiscard]] Preferences *defaults() const { return m_defaults; }

private:
    Preferences *m_defaults;
};
