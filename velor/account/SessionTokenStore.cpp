/*
 * Moves one StoredToken in and out of the keychain and turns keychain statuses into
 * SessionTokenError. load and save rely on the caller holding the session lock, while validToken
 * goes through SessionKeychain::lockedRead and adds the checks for a missing or expired session.
 */
#include "account/SessionTokenStore.h"

#include "app/AppConfiguration.h"
#include "core/Log.h"
#include "network/SessionKeychain.h"

#include "platform/time/Clock.h"

SessionTokenStore::SessionTokenStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

SessionTokenStore SessionTokenStore::current()
{
    return SessionTokenStore(sessionKeychainService(), kCurrentAccount);
}

std::optional<StoredToken> SessionTokenStore::load() const
{
    const Keychain::ReadResult result = Keychain::shared().copyData(baseQuery());
    // Tested before the general failure, because no item simply means signed out.
    if (result.status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (result.status != KeychainStatus::success)
        throw SessionTokenError::keychain(result.status);
    try {
        return StoredToken::decode(result.data);
    } catch (const Json::DecodingError &) {
        // Only the size is logged, since the data may contain the token.
        qCWarning(lcAuth).noquote() << "MAC-SESSION stored session unreadable" << LoggedLength(result.data.size());
        throw SessionTokenError::unreadable();
    }
}

void SessionTokenStore::save(const StoredToken &record) const
{
    // Encoded before the keychain is touched, so a record that cannot be encoded changes nothing.
    const QByteArray data = record.encoded();
    qint32 status = Keychain::shared().add(baseQuery(), data, KeychainAccessibility::afterFirstUnlock);
    // An existing item keeps its accessibility; only its value changes.
    if (status == KeychainStatus::duplicateItem)
        status = Keychain::shared().update(baseQuery(), data);
    if (status != KeychainStatus::success)
        throw SessionTokenError::keychain(status);
}

QString SessionTokenStore::validToken() const
{
    const std::optional<StoredToken> record = SessionKeychain::lockedRead(*this);
    if (!record)
        throw SessionTokenError::missing();
    if (!record->isValid(Clock::shared().nowSecondsSince1970()))
        throw SessionTokenError::expired();
    return record->token;
}
