#pragma once

#include "platform/keychain/Keychain.h"

#include <QHash>

#include <mutex>
#include <optional>

// An in-memory keychain for unit tests, with the statuses of the real one. `failWith` makes every
// call answer that status without touching the items (a keychain that is locked or missing);
// `failWritesWith` does so for adds, updates and deletes only, while reads still answer.
class FakeKeychain final : public Keychain {
public:
    [[nodiscard]] ReadResult copyData(const KeychainQuery &query) override;
    [[nodiscard]] qint32 add(const KeychainQuery &query, const QByteArray &data,
                             KeychainAccessibility accessibility) override;
    [[nodiscard]] qint32 update(const KeychainQuery &query, const QByteArray &data) override;
    [[nodiscard]] qint32 remove(const KeychainQuery &query) override;

    void failWith(std::optional<qint32> status);
    void failWritesWith(std::optional<qint32> status);
    [[nodiscard]] std::optional<QByteArray> item(const KeychainQuery &query) const;
    [[nodiscard]] std::optional<KeychainAccessibility> accessibility(const KeychainQuery &query) const;
    [[nodiscard]] int itemCount() const;
    [[nodiscard]] int writeCount() const; // successful adds, updates and deletes

private:
    struct Item {
        QByteArray data;
        KeychainAccessibility accessibility;
    };
    static QString keyOf(const KeychainQuery &query) { return query.service + QChar(0) + query.account; }

    mutable std::mutex m_lock;
    QHash<QString, Item> m_items;
    std::optional<qint32> m_failure;
    std::optional<qint32> m_writeFailure;
    int m_writes = 0;
};

// Installs a FakeKeychain as the shared keychain for its lifetime.
class FakeKeychainScope {
public:
    FakeKeychainScope() { Keychain::setShared(&keychain); }
    ~FakeKeychainScope() { Keychain::setShared(nullptr); }
    FakeKeychainScope(const FakeKeychainScope &) = delete;
    FakeKeychainScope &operator=(const FakeKeychainScope &) = delete;

    FakeKeychain keychain;
};
