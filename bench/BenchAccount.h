#pragma once

#include "account/AuthManaging.h"
#include "window/StatsStoring.h"

#include <QString>

// A signed-in account with no statistics yet, for views measured in the benchmark's own process.
class SignedInAuth final : public AuthManaging {
public:
    AuthState state() const override { return AuthState::loggedIn(QStringLiteral("bench")); }
    void restoreSession() override {}
    void applySignedOut() override {}
    void logout() override {}
    void reloadSession() override {}
};

class NoStats final : public StatsStoring {
public:
    std::optional<Entitlements> entitlements() const override { return std::nullopt; }
    QCoro::Task<> refresh() override { co_return; }
};
