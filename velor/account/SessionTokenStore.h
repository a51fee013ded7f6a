#pragma once

#include "account/SessionTokenError.h"
#include "account/StoredToken.h"

#include "platform/keychain/Keychain.h"

#include <QString>

#include <optional>

// The application's one session, kept as one generic-password item in the user's keychain
// (service: the session keychain service, account "current"; value: the JSON of StoredToken).
// The store caches nothing: every call reads or writes the keychain. It never locks by itself:
// load() and save() run only inside the session lock, through SessionKeychain::lockedRead and
// lockedSave, which also serialise the networking core's rotation and 401 deletion of the item.
// There is no delete here; sign-out goes through SessionKeychain::lockedDelete.
class SessionTokenStore {
public:
    SessionTokenStore(QString service, QString account);

    // The store every part of the application uses: the session keychain service (read afresh),
    // account "current".
    [[nodiscard]] static SessionTokenStore current();
    static inline const QString kCurrentAccount = QStringLiteral("current");

    [[nodiscard]] const QString &service() const { return m_service; }
    [[nodiscard]] const QString &account() const { return m_account; }
    [[nodiscard]] KeychainQuery baseQuery() const { return {m_service, m_account}; }

    // The stored record; none when there is no item. Throws SessionTokenError::unreadable for
    // data that does not decode, keychain(status) for any other failure.
    [[nodiscard]] std::optional<StoredToken> load() const;
    // Writes the record: adds the item (accessible after first unlock) or, when it exists, replaces
    // its value only. Throws StoredTokenEncodingError when the record cannot be encoded (nothing
    // is written) and keychain(status) when the keychain refuses; the old item then stays as it was.
    void save(const StoredToken &record) const;
    // The stored token while it is valid (read under the session lock). Throws missing when no
    // session is stored, expired when its expiry is not later than now, and the read errors.
    [[nodiscard]] QString validToken() const;

private:
    QString m_service;
    QString m_account;
};
