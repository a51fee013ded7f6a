#pragma once

#include "account/MacWebAuthResult.h"

#include <QCoroTask>

// Sign in with Apple through the service's web sign-in page.
class MacAppleSignInProviding {
public:
    virtual ~MacAppleSignInProviding() = default;

    // The session the page sent back. Throws only MacAuthError.
    virtual QCoro::Task<MacWebAuthResult> signIn() = 0;
    // Ends a waiting sign-in as cancelled; nothing when none waits.
    virtual void cancel() = 0;
};
