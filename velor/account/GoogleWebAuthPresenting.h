#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

// Shows Google's authorisation page and returns the callback link it ended on.
class GoogleWebAuthPresenting {
public:
    virtual ~GoogleWebAuthPresenting() = default;

    // Throws only GoogleSignInError (cancelled or failed).
    virtual QCoro::Task<QUrl> present(QUrl url, QString callbackScheme) = 0;
    // Ends a waiting page as cancelled; nothing when none waits.
    virtual void cancel() = 0;
};
