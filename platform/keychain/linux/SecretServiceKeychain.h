#pragma once

#include "platform/keychain/Keychain.h"

#include <mutex>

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
    std::mutex m_lock; // add and update are a search and a write; no other call may come between
};
