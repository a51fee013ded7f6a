/*
 * Chooses the process-wide keychain: the installed one, which its owner must keep alive, or a
 * SecretServiceKeychain built on first use while none is installed.
 */
#include "platform/keychain/Keychain.h"

#include "platform/keychain/linux/SecretServiceKeychain.h"

#include <atomic>

namespace {
std::atomic<Keychain *> installedKeychain{nullptr};
}

Keychain &Keychain::shared()
{
    if (Keychain *keychain = installedKeychain.load())
        return *keychain;
    static SecretServiceKeychain secretService;
    return secretService;
}

void Keychain::setShared(Keychain *keychain) { installedKeychain.store(keychain); }
