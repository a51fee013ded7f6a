#pragma once

// What the history page's tests put beside the history fixture: an account whose state the test
// sets, a statistics store that publishes the entitlements it is given, and one finished round
// added to the local history.

#include "HistorySyncFixture.h"

#include "fakes/FakeAuthManager.h"
#include "fakes/FakeStatsStore.h"

#include <functional>

using PageAuth = FakeAuthManager;
using PageStats = FakeStatsStore;

// A successful round of `kind` that ended `ageMs` before the fixture's now; `tweak` changes it
// before it is stored. Answers the stored entry.
inline InteractionLog addRound(HistorySyncFixture &f, InteractionKind kind, const QString &output, double ageMs,
                                  const std::function<void(LocalHistoryStore::Round &)> &tweak = {})
{
    LocalHistoryStore::Round round;
    round.kind = kind;
    round.outputText = output;
    round.createdAt = f.nowMs() - ageMs;
    round.status = QStringLiteral("ok");
    if (tweak)
        tweak(round);
    f.local().appendLog(round);
    return f.local().allLogs().first();
}
