#pragma once

#include "account/AuthManaging.h"

#include <QCoroTask>
#include <QDateTime>

// What the application shell asks of the user-data sync (CloudSyncService and its engine).
class CloudSyncing {
public:
    virtual ~CloudSyncing() = default;
    // A pass for the sign-in state (launch, activation, every change of the state).
    virtual QCoro::Task<> syncForAuthState(AuthState state) = 0;
    // The start of use (a routed shortcut, a started segment).
    virtual QCoro::Task<> checkOnUse(QDateTime now) = 0;
    // The engine's pass with the trigger "consent" and no extra kinds.
    virtual QCoro::Task<> runConsentPass() = 0;
};
