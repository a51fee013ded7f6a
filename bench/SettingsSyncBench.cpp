// Settings sync on the GUI thread: the fingerprint taken after every burst of preference writes
// and on every use check, and one whole run of the engine over the eight desktop settings with a
// backend that answers at once. Goals (Release build): the fingerprint under 100 µs, a run under
// 1 ms, so neither is ever felt on the GUI thread.
#include "settings/SettingsKeys.h"
#include "settings/SettingsAdapters.h"
#include "settings/SettingsSyncEngine.h"
#include "settings/SettingsSyncSwitch.h"

#include "platform/preferences/Preferences.h"

#include <benchmark/benchmark.h>

namespace {

// A server that holds every desktop setting and applies whatever is pushed.
const QByteArray kServerList = R"({"rev":40,"items":[
    {"key":"app.uiLanguage","value":"system"},{"key":"translate.desktopTarget","value":"ja"},
    {"key":"dictation.cjkLatinSpace","value":true},{"key":"dictation.joiner","value":false},
    {"key":"dictation.noPunctuation","value":false},{"key":"history.retention","value":"forever"},
    {"key":"desktop.interactionSounds","value":true},{"key":"desktop.muteWhileDictating","value":true}]})";

std::shared_ptr<SettingsSyncEngine> makeEngine(Preferences &preferences)
{
    SettingsSyncEngine::Transport transport;
    transport.fetch = []() -> QCoro::Task<SettingsServerList> { co_return SettingsServerList::decode(kServerList); };
    transport.push = [](SettingsMutation mutation) -> QCoro::Task<SettingsPushResult> {
        SettingsPushResult result;
        result.rev = 41;
        for (const QString &key : mutation.keys())
            result.applied.append({key, 41});
        co_return result;
    };
    Preferences *store = &preferences;
    return std::make_shared<SettingsSyncEngine>(
        QStringLiteral("mac"), makeMacSettingsAdapters(preferences, [] { return QList<AppLanguage>{AppLanguage::english}; }),
        SettingDefinition::byId(), SettingsSyncLedgerStore(store), std::move(transport), [store] { return settingsSyncRevision(store); },
        SettingsSyncEngine::Hooks{});
}

void BM_SettingsFingerprint(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
    preferences->setValue(SettingsKeys::kAskContextTranslationTargetKey, QStringLiteral("ja"));
    const auto engine = makeEngine(*preferences);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->fingerprint(QStringLiteral("velor-user:42")));
}
BENCHMARK(BM_SettingsFingerprint);

// Fetch, merge of eight settings, one change pushed, ledger saved three times.
void BM_SettingsSyncRun(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    const auto engine = makeEngine(*preferences);
    bool sounds = false;
    for (auto _ : state) {
        preferences->setValue(SettingsKeys::kInteractionSoundsKey, sounds);
        sounds = !sounds;
        auto run = engine->run(QStringLiteral("velor-user:42"), [] { return std::optional<QString>(QStringLiteral("velor-user:42")); });
        if (!run.isReady())
            state.SkipWithError("the run waited");
    }
}
BENCHMARK(BM_SettingsSyncRun);

} // namespace
