/*
 * Keeps one small table in the preferences that says which owner may sync a kind and until when.
 * Every method starts from readTable(), which returns either a table whose entries are all
 * dictionaries or an empty one. acquire() asks currentHolder() first and then overwrites the
 * kind's entry; release() erases it. Both write the whole table back, so other kinds' entries
 * return as they were read.
 */
#include "sync/UserDataSyncLease.h"

#include "platform/preferences/Preferences.h"

namespace {

using Dictionary = PreferenceValue::Dictionary;

// The table as stored: a dictionary of dictionaries; anything else counts as empty.
Dictionary readTable(const Preferences *defaults)
{
    if (!defaults)
        return {};
    const auto table = defaults->dictionaryValue(UserDataSyncLease::key);
    if (!table)
        return {};
    // One malformed entry empties the whole table, which lets ownerOf() and currentHolder()
    // dereference toDictionary() unchecked.
    for (const auto &[kind, entry] : *table) {
        if (!entry.toDictionary())
            return {};
    }
    return *table;
}

std::optional<QString> ownerOf(const Dictionary &table, const QString &kind)
{
    const auto entry = table.find(kind);
    if (entry == table.end())
        return std::nullopt;
    const Dictionary &fields = *entry->second.toDictionary();
    const auto owner = fields.find(QStringLiteral("owner"));
    return owner == fields.end() ? std::nullopt : owner->second.toString();
}

} // namespace

UserDataSyncLease::UserDataSyncLease(Preferences *defaults, Owner owner, double seconds, std::function<double()> now)
    : m_defaults(defaults), m_owner(owner), m_seconds(seconds), m_now(std::move(now))
{
}

QString UserDataSyncLease::rawValue(Owner owner)
{
    return owner == Owner::app ? QStringLiteral("app") : QStringLiteral("keyboard");
}

std::optional<UserDataSyncLease::Owner> UserDataSyncLease::currentHolder(UserDataKind kind) const
{
    const Dictionary table = readTable(m_defaults);
    const auto entry = table.find(UserDataKinds::rawValue(kind));
    if (entry == table.end())
        return std::nullopt;
    const Dictionary &fields = *entry->second.toDictionary();
    const auto ownerField = fields.find(QStringLiteral("owner"));
    const auto untilField = fields.find(QStringLiteral("until"));
    if (ownerField == fields.end() || untilField == fields.end())
        return std::nullopt;
    const auto ownerText = ownerField->second.toString();
    const auto until = untilField->second.toNumber();
    if (!ownerText || !until)
        return std::nullopt;
    std::optional<Owner> owner;
    if (*ownerText == rawValue(Owner::app))
        owner = Owner::app;
    else if (*ownerText == rawValue(Owner::keyboard))
        owner = Owner::keyboard;
    if (!owner)
        return std::nullopt;
    const double now = m_now();
    // With m_seconds 120 and now 1000, an end of 1100 counts, while 1000 has expired and 1121 is
    // too far ahead. The upper bound stops an entry written before the clock was set back from
    // blocking the kind for long.
    if (*until > now && *until - now <= m_seconds)
        return owner;
    return std::nullopt;
}

bool UserDataSyncLease::acquire(UserDataKind kind)
{
    if (const auto holder = currentHolder(kind); holder && *holder != m_owner)
        return false;
    // Without preferences the table reads as empty, so no holder was found above.
    if (!m_defaults)
        return true;
    Dictionary table = readTable(m_defaults);
    table.insert_or_assign(UserDataKinds::rawValue(kind),
                           PreferenceValue(Dictionary{{QStringLiteral("owner"), rawValue(m_owner)},
                                                      {QStringLiteral("until"), m_now() + m_seconds}}));
    m_defaults->setValue(key, table);
    return true;
}

void UserDataSyncLease::release(UserDataKind kind)
{
    Dictionary table = readTable(m_defaults);
    const QString name = UserDataKinds::rawValue(kind);
    // A missing entry or owner gives an empty optional, which is unequal to any name, so nothing
    // is written then.
    if (ownerOf(table, name) != rawValue(m_owner))
        return;
    table.erase(name);
    m_defaults->setValue(key, table);
}
