/*
 * Hands a callback link to the one waiting sign-in, or tells the caller why it did not.
 * beginWaiting() fills the single slot, route() empties it on an accepted link, and endWaiting()
 * empties it without a call.
 */
#include "platform/webauth/WebAuthCallbackRouter.h"

WebAuthCallbackRouter &WebAuthCallbackRouter::shared()
{
    static WebAuthCallbackRouter router;
    return router;
}

WebAuthCallbackRouter::Result WebAuthCallbackRouter::route(const QString &argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || scheme.isEmpty())
        return Result::notCallback;
    const auto sameScheme = [&scheme](const QString &other) {
        return !other.isEmpty() && scheme.compare(other, Qt::CaseInsensitive) == 0;
    };
    // The waiter's own scheme is tried first, so it works even if it differs from the
    // application's callback scheme.
    if (m_waiter && sameScheme(m_waiter->scheme)) {
        if (m_waiter->accepts && !m_waiter->accepts(url))
            return Result::refused;
        // The wait ends before the waiter runs, so whatever it starts next can wait again.
        const std::function<void(const QUrl &)> taken = std::move(m_waiter->taken);
        m_waiter.reset();
        taken(url);
        return Result::taken;
    }
    return sameScheme(m_callbackScheme) ? Result::ignored : Result::notCallback;
}

bool WebAuthCallbackRouter::beginWaiting(const void *owner, const QString &scheme, std::function<void(const QUrl &)> taken,
                                         Filter accepts)
{
    // A second wait is refused even for the same owner, which must end its first one before it
    // begins again.
    if (m_waiter)
        return false;
    m_waiter = Waiter{owner, scheme, std::move(taken), std::move(accepts)};
    return true;
}

void WebAuthCallbackRouter::endWaiting(const void *owner)
{
    // The owner must match, so a session that is going away cannot end another one's wait.
    if (m_waiter && m_waiter->owner == owner)
        m_waiter.reset();
}
