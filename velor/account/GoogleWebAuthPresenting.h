#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

// Shows Google's authorisation page and returns the callback links it sends back.
class GoogleWebAuthPresenting {
public:
    virtual ~GoogleWebAuthPresenting() = default;

    // Shows the page and returns the first link of the scheme that can be the callback of an
    // authorisation for `intent` ("login" or "bind"); any other link leaves it waiting. The page
    // stays held until close(). Throws only GoogleSignInError (cancelled or failed).
    virtual QCoro::Task<QUrl> present(QUrl url, QString callbackScheme, QString intent) = 0;
    // The link returned last was not this authorisation's after all (the service would not take
    // its ticket): waits for the next one, within the time the page was given. Throws only
    // GoogleSignInError: cancelled when cancelled or out of time before a link came, failed when
    // no page waits on.
    virtual QCoro::Task<QUrl> nextCallback() = 0;
    // The authorisation is over: the held page stops waiting. Nothing when none is held.
    virtual void close() = 0;
    // Ends a waiting page as cancelled, and a held one for good; nothing when none.
    virtual void cancel() = 0;
};
