#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

// The user's keychain: generic-password items, each addressed by (service, account) and holding
// one value (bytes). Calls answer with the status codes the application's keychain callers
// already know; every failure other than "not found" and "duplicate" is a status of its own and
// never silently turns into success. An implementation that cannot reach a secure store fails
// closed: it reports KeychainStatus::notAvailable and keeps nothing anywhere else.
namespace KeychainStatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 itemNotFound = -25300;
inline constexpr qint32 duplicateItem = -25299;
// No keychain is reachable (no secret service, no session bus).
inline constexpr qint32 notAvailable = -25291;
// The store is locked and could not be unlocked without asking the user.
inline constexpr qint32 interactionNotAllowed = -25308;
// The user dismissed the unlock prompt.
inline constexpr qint32 userCanceled = -128;
} // namespace KeychainStatus

// When an item may be read. Callers state the class they want; a store without such classes
// accepts and ignores it.
enum class KeychainAccessibility {
    whenUnlocked,
    afterFirstUnlock,
    whenUnlockedThisDeviceOnly,
    afterFirstUnlockThisDeviceOnly,
};

// The attributes that identify one generic-password item.
struct KeychainQuery {
    QString service;
    QString account;
    friend bool operator==(const KeychainQuery &, const KeychainQuery &) = default;
};

class Keychain {
public:
    virtual ~Keychain() = default;

    struct ReadResult {
        qint32 status = KeychainStatus::itemNotFound;
        QByteArray data; // the value when status is success
    };

    // The value of the item matched by `query`: success with its data, itemNotFound, or a failure.
    [[nodiscard]] virtual ReadResult copyData(const KeychainQuery &query) = 0;
    // Creates the item; duplicateItem when one already exists (which then stays untouched).
    [[nodiscard]] virtual qint32 add(const KeychainQuery &query, const QByteArray &data,
                                     KeychainAccessibility accessibility) = 0;
    // Replaces the value of the existing item; itemNotFound when there is none.
    [[nodiscard]] virtual qint32 update(const KeychainQuery &query, const QByteArray &data) = 0;
    // Deletes the item; itemNotFound when there is none.
    [[nodiscard]] virtual qint32 remove(const KeychainQuery &query) = 0;

    // The process-wide keychain: the desktop's secret service unless a test installed another.
    [[nodiscard]] static Keychain &shared();
    static void setShared(Keychain *keychain);
};
