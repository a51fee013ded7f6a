// Server configuration: the snapshot every reader takes on hot paths (HUD, text context, voice
// actions) and decoding the largest configuration the server can send.
#include "remoteconfig/RemoteConfig.h"

#include "platform/preferences/Preferences.h"

#include <benchmark/benchmark.h>

namespace {

// Two microphone images at the largest size the check accepts: 43,692 Base64 characters each.
RemoteConfig withImages()
{
    RemoteConfig config;
    config.tips = {QStringLiteral("按住快捷键说话")};
    RemoteMicrophoneTheme theme;
    theme.version = 1;
    // The length is a multiple of four, so a run of one letter is well-formed Base64 without
    // padding. It stands for size only and does not decode to a real PNG.
    theme.inactivePng = QString(43'692, QLatin1Char('A'));
    theme.activePng = QString(43'692, QLatin1Char('B'));
    config.microphoneTheme = theme;
    return config;
}

// Every key present and every list at its largest: 8 shapes of 1,024 coordinates, 32 cues,
// 32 tracks of 16 keyframes, two largest images, 64 app rules, 100 tips.
QByteArray worstCase()
{
    Json::Value shapes = Json::Value::array();
    for (int s = 0; s < 8; ++s) {
        Json::Value path = Json::Value::array();
        // The value walks in steps of 0.037 and wraps, staying within -1 to 1. For shape 0, i = 0
        // gives -1.0, i = 28 gives 1036 - 1000 = 36, so 0.036, and i = 55 wraps to 34, so -0.966.
        // Adding s keeps the eight shapes from being identical.
        for (int i = 0; i < 1024; ++i)
            path.push_back(((i * 37 + s) % 2001 - 1000) / 1000.0);
        // The explicit array keeps the path as one element: a shape is a list of paths, here a
        // single one holding all 1,024 numbers.
        shapes.push_back(Json::Value::array({path}));
    }
    // Cues are 1.25 apart, so the last one is at 31 * 1.25 = 38.75, still inside the scene's loop
    // of 40.
    Json::Value cues = Json::Value::array();
    for (int i = 0; i < 32; ++i)
        cues.push_back({{"at", i * 1.25}, {"x", 0.5}, {"y", 0.5}, {"life", 0.5}, {"scale", 1.0}});
    Json::Value tracks = Json::Value::array();
    for (int t = 0; t < 32; ++t) {
        // The first number of a keyframe runs from 0/15 = 0 to 15/15 = 1, both ends included.
        Json::Value frames = Json::Value::array();
        for (int k = 0; k < 16; ++k)
            frames.push_back({k / 15.0, 0.25, -0.25, 0.2, 90.0, 0.5});
        // The modulo keeps the index within the eight shapes built above, so four tracks share
        // each shape.
        tracks.push_back({{"shape", t % 8}, {"frames", frames}});
    }
    Json::Value scene = {{"version", 3}, {"revision", 1}, {"id", "worst"}, {"shapes", shapes}, {"particles", Json::Value::array()},
                         {"sequence", {{"loop", 40}, {"vary", true}, {"cues", cues}, {"tracks", tracks},
                                       {"emitter", {{"minInterval", 0.5}, {"maxInterval", 2}, {"burstPhase", 0.5},
                                                    {"placement", {{"jitterX", 0.1}, {"jitterY", 0.1}, {"bend", 0.1}, {"minGapX", 0.1}, {"maxActive", 1}}}}}}}};
    Json::Value apps = Json::Value::array();
    // The index makes both ids of every rule unique, giving 128 different ids over the 64 rules.
    for (int i = 0; i < 64; ++i) {
        apps.push_back({{"appIds", {"org.example.app" + std::to_string(i), "app" + std::to_string(i)}},
                        {"lightGlow", "#112233"}, {"darkGlow", "#445566"},
                        {"capsule", {{"dictate", "#3b8fe0"}, {"ask", "none"}}},
                        {"modePalettes", {{"dictate", {{"colors", {"#000000", "#ffffff"}}}}, {"ask", {{"darkColors", {"#123456"}}}}}},
                        {"cancelPalette", {{"colors", {"#ff0000", "#00ff00", "#0000ff"}}}}});
    }
    Json::Value tips = Json::Value::array();
    for (int i = 0; i < 100; ++i)
        tips.push_back("按住快捷键说话，松开即可把文字插入光标处 " + std::to_string(i));
    Json::Value config = {
        {"tips", tips},
        {"invite", {{"enabled", true}, {"dailyBonusPerActivatedUser", 1}, {"weeklyBonusPerActivatedUser", 2}, {"maxActivatedInviteBonusCount", 3}}},
        {"pip", {{"hideControls", true}, {"dozeWindowSec", 30}}},
        {"keyboardSuggest", {{"enabled", true}, {"excludedHosts", {"a.example", "b.example"}}, {"debounceMs", 100}}},
        {"contacts", {{"items", Json::Value::array({{{"label", "小红书用户群"}, {"href", "https://xhslink.com/m/a"}}})}}},
        {"capsuleMotion", scene},
        {"microphoneTheme", {{"version", 1}, {"id", "big"}, {"inactivePng", std::string(43'692, 'A')}, {"activePng", std::string(43'692, 'B')}}},
        {"spaceHoldGlow", {{"motion", {{"style", "wave"}, {"entries", {{"agent", "flow"}}}}}, {"apps", apps},
                           {"capsule", {{"dictate", "#3b8fe0"}}}, {"desktopCapsule", {{"ask", "#000000"}}},
                           {"modePalettes", {{"dictate", {{"colors", {"#2f6fd6", "#5b9bff"}}}}}}}},
        {"cursorContext", {{"sourceMaxChars", 5000}}},
        {"googleSignIn", true},
    };
    // Serialised once here, before any timing, so the benchmark loop pays for decoding alone.
    return QByteArray::fromStdString(config.dump());
}

// A reader's cost must not grow with the record: it takes a shared snapshot, never a copy.
void BM_RemoteConfigCached(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    // The standard preferences are a raw pointer to an object this function owns, so they are set
    // before the record is stored and cleared before the function returns.
    Preferences::setStandard(preferences.get());
    // Drops whatever an earlier run left cached, since the library may call this function several
    // times.
    RemoteConfig::resetCacheForTesting();
    RemoteConfig::storeCached(state.range(0) ? withImages() : RemoteConfig());
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteConfig::cached());
    state.SetLabel(state.range(0) ? "two 44 KB images" : "empty record");
    // The cache is emptied as well, so the images do not carry over into the next benchmark.
    RemoteConfig::resetCacheForTesting();
    Preferences::setStandard(nullptr);
}
BENCHMARK(BM_RemoteConfigCached)->Arg(0)->Arg(1);

void BM_RemoteConfigDecodeWorstCase(benchmark::State &state)
{
    const QByteArray data = worstCase();
    // Checked before timing, because a rejected document or a dropped scene would make the loop
    // measure less work than intended. The second decode runs only if the first succeeded.
    if (!RemoteConfig::fromData(data) || !RemoteConfig::fromData(data)->capsuleMotion->scene) {
        state.SkipWithError("the worst-case configuration does not decode as a whole");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteConfig::fromData(data));
    // Set after the loop, when the iteration count is final; the library turns the total into a
    // throughput.
    state.SetBytesProcessed(state.iterations() * data.size());
    state.SetLabel(std::to_string(data.size() / 1024) + " KiB");
}
BENCHMARK(BM_RemoteConfigDecodeWorstCase)->Unit(benchmark::kMillisecond);

} // namespace
