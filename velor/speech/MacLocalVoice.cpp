#include "speech/MacLocalVoice.h"

#include "account/MacSessionTokenStore.h"
#include "network/SessionKeychain.h"

std::optional<QString> MacLocalVoice::historyHintsKey()
{
    try {
        const std::optional<MacStoredToken> stored = SessionKeychain::lockedRead(MacSessionTokenStore::current());
        if (!stored)
            return std::nullopt;
        return historyHintsKey(stored->token);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString MacLocalVoice::historyHintsKey(const QString &sessionToken)
{
    return QStringLiteral("dictation.historyHints.") + SessionKeychain::accountKey(sessionToken);
}
