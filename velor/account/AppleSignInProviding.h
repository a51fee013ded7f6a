#pragma once

#include "account/WebAuthResult.h"

#include <QCoroTask>

// Sign in with Apple through the service's web sign-in page.
class AppleSignInProviding {
public:
    virtual ~AppleSignInProviding() = default;

    // The session the page sent back. Throws only AuthError.
    virtual QCoro::Task<WebAuthResult> signIn() = 0;
    // Ends a waiting sign-in as cancelled; nothing when none waits.
    virtual void cancel() = 0;
};
