#pragma once

#include "platform/keychain/Keychain.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// The keychain of Linux desktops: the freedesktop Secret Service (gnome-keyring, KWallet) over
// libsecret. Items carry the attributes "service" and "account" under their own schema, so
// `secret-tool lookup service <service> account <account>` reads the same value. Only the secret
// service is ever used: without one every call reports KeychainStatus::notAvailable and nothing is
// kept anywhere else. Accessibility classes have no equivalent there and are ignored. Calls block
// on D-Bus for a moment and are safe from any thread (one at a time).
class SecretServiceKeychain final : public Keychain {
public:
    [[nodiscard]] ReadResult copyData(const KeychainQuery &query) override;
    [[nodiscard]] qint32 add(const KeychainQuery &query, const QByteArray &data,
                             KeychainAccessibility accessibility) override;
    [[nodiscard]] qint32 update(const KeychainQuery &query, const QByteArray &data) override;
    [[nodiscard]] qint32 remove(const KeychainQuery &query) override;

private:
    // What this process last read or wrote for a query: its data, or none for an item known to be
    // absent. Every read through libsecret keeps about a kilobyte of its D-Bus replies for good, and
    // the session token is read for every request, so reads are answered from here once known; a
    // write or removal that fails forgets the query, the next read asks the service again.
    void remember(const KeychainQuery &query, std::optional<QByteArray> data);
    void forget(const KeychainQuery &query);

    std::mutex m_lock; // add and update are a search and a write; no other call may come between
    QHash<QString, std::optional<QByteArray>> m_known;
};
