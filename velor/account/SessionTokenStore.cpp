#include "account/MacSessionTokenStore.h"

#include "app/AppConfiguration.h"
#include "core/Log.h"
#include "network/SessionKeychain.h"

#include "platform/time/Clock.h"

MacSessionTokenStore::MacSessionTokenStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

MacSessionTokenStore MacSessionTokenStore::current()
{
    return MacSessionTokenStore(sessionKeychainService(), kCurrentAccount);
}

std::optional<MacStoredToken> MacSessionTokenStore::load() const
{
    const Keychain::ReadResult result = Keychain::shared().copyData(baseQuery());
    if (result.status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (result.status != KeychainStatus::success)
        throw MacSessionTokenError::keychain(result.status);
    try {
        return MacStoredToken::decode(result.data);
    } catch (const Json::DecodingError &) {
        qCWarning(lcAuth).noquote() << "MAC-SESSION stored session unreadable" << LoggedLength(result.data.size());
        throw MacSessionTokenError::unreadable();
    }
}

void MacSessionTokenStore::save(const MacStoredToken &record) const
{
    const QByteArray data = record.encoded();
    qint32 status = Keychain::shared().add(baseQuery(), data, KeychainAccessibility::afterFirstUnlock);
    // An existing item keeps its accessibility; only its value changes.
    if (status == KeychainStatus::duplicateItem)
        status = Keychain::shared().update(baseQuery(), data);
    if (status != KeychainStatus::success)
        throw MacSessionTokenError::keychain(status);
}

QString MacSessionTokenStore::validToken() const
{
    const std::optional<MacStoredToken> record = SessionKeychain::lockedRead(*this);
    if (!record)
        throw MacSessionTokenError::missing();
    if (!record->isValid(Clock::shared().nowSecondsSince1970()))
        throw MacSessionTokenError::expired();
    return record->token;
}
