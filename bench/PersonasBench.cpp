// The persona of every dictation and ask request: SoulStore::soul(withId:) with 5 system personas
// and 50 custom ones of 500 characters stored must stay under 0.2 ms (it runs while the request is
// built). The lookup right after the custom list changed (it decodes the whole list) is measured
// beside it.

#include "personas/SoulStore.h"

#include "platform/preferences/Preferences.h"

#include <benchmark/benchmark.h>

namespace {

void fill(Preferences &preferences)
{
    QList<Soul> system, custom;
    for (int i = 0; i < 5; ++i)
        system.append(Soul{QStringLiteral("system.s%1").arg(i), QStringLiteral("系统"), QStringLiteral("sf:leaf"),
                           QString(500, QChar(0x8bdd)), true, QStringLiteral("一句话")});
    for (int i = 0; i < 50; ++i)
        custom.append(Soul{QStringLiteral("custom-%1").arg(i, 36, 10, QLatin1Char('0')), QStringLiteral("自定义"), QStringLiteral("🦊"),
                           QString(500, QChar(0x8bdd)), false, std::nullopt});
    SoulStore::saveSystemSouls(system, &preferences);
    SoulStore::saveCustomSouls(custom, &preferences);
}

// The last custom persona: both lists are searched.
const QString kLastCustom = QStringLiteral("custom-%1").arg(49, 36, 10, QLatin1Char('0'));

void BM_SoulLookup(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    fill(*preferences);
    for (auto _ : state) {
        const Soul soul = SoulStore::soul(kLastCustom, preferences.get());
        if (soul.id != kLastCustom)
            state.SkipWithError("the custom persona was not found");
        benchmark::DoNotOptimize(soul);
    }
}
BENCHMARK(BM_SoulLookup)->Unit(benchmark::kMicrosecond);

void BM_SoulLookupAfterAChange(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    fill(*preferences);
    QList<Soul> custom = SoulStore::customSouls(preferences.get());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        custom.first().displayName = QString::number(++round);
        SoulStore::saveCustomSouls(custom, preferences.get());
        state.ResumeTiming();
        benchmark::DoNotOptimize(SoulStore::soul(kLastCustom, preferences.get()));
    }
}
BENCHMARK(BM_SoulLookupAfterAChange)->Unit(benchmark::kMicrosecond);

} // namespace
