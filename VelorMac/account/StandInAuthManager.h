#pragma once

#include "account/MacAuthManaging.h"
#include "core/Log.h"

#include <stdexcept>

// Stands in for MacAuthManager until sign-in is built: nobody is ever signed in.
class StandInAuthManager final : public MacAuthManaging {
public:
    [[nodiscard]] MacAuthState state() const override { return MacAuthState::loggedOut; }
    QCoro::Task<> restoreSession() override
    {
        throw std::runtime_error("sign-in is not available yet");
        co_return;
    }
    void applySignedOut() override {}
    void logout() override { qCInfo(lcAuth).noquote() << "MAC-AUTH stand-in logout"; }
    QCoro::Task<> reloadSession() override { co_return; }
};
