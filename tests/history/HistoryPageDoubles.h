#pragma once

// What the history page's tests put beside the history fixture: an account whose state the test
// sets, a statistics store that publishes the entitlements it is given, and one finished round
// added to the local history.

#include "HistorySyncFixture.h"

#include "account/MacAuthManaging.h"
#include "window/MacStatsStoring.h"

#include <functional>

class PageAuth final : public MacAuthManaging {
public:
    MacAuthState state() const override { return current; }
    void restoreSession() override {}
    void applySignedOut() override { set(MacAuthState::loggedOut()); }
    void logout() override { set(MacAuthState::loggedOut()); }
    void reloadSession() override {}
    void set(MacAuthState state)
    {
        current = std::move(state);
        Q_EMIT stateChanged();
    }
    MacAuthState current = MacAuthState::loggedIn(QStringLiteral("test-token"));
};

class PageStats final : public MacStatsStoring {
public:
    std::optional<Entitlements> entitlements() const override { return current; }
    QCoro::Task<> refresh() override { co_return; }
    void publish(std::optional<Entitlements> record)
    {
        current = std::move(record);
        Q_EMIT quotaChanged();
    }
    std::optional<Entitlements> current;
};

// A successful round of `kind` that ended `ageMs` before the fixture's now; `tweak` changes it
// before it is stored. Answers the stored entry.
inline MacInteractionLog addRound(HistorySyncFixture &f, MacInteractionKind kind, const QString &output, double ageMs,
                                  const std::function<void(MacLocalHistoryStore::Round &)> &tweak = {})
{
    MacLocalHistoryStore::Round round;
    round.kind = kind;
    round.outputText = output;
    round.createdAt = f.nowMs() - ageMs;
    round.status = QStringLiteral("ok");
    if (tweak)
        tweak(round);
    f.local().appendLog(round);
    return f.local().allLogs().first();
}
