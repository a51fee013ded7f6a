// The settings page's model built on the GUI thread as the page opens: the preferences, the
// login-item state, the microphone list and both permissions from values already at hand, then
// the sidebar, the sections and the shortcut rows the view reads first. Goal (Release build):
// under 20 ms, so opening the page is never felt. Nothing here waits on D-Bus: the page reads the
// permissions the permission status read before (on its worker), and the refresh it asks for as
// it appears runs on a worker too.
#include "audio/AudioRecorder.h"
#include "audio/MicrophoneLevelMeter.h"
#include "context/LocationGeocoder.h"
#include "settings/ContextPermissionStatus.h"
#include "settings/SettingsPageModel.h"

#include "platform/audio/AudioSystem.h"
#include "platform/preferences/Preferences.h"

#include "fakes/ScriptedLocation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

namespace {

void BM_SettingsPageModel(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    Preferences::setStandard(preferences.get());
    preferences->setValue(SettingsPageModel::kLocationEnabledKey, true);
    preferences->setValue(SettingsPageModel::kPreferredMicrophoneKey, QStringLiteral("usb-mic"));
    ScriptedLocation location;
    ScriptedGeocoder reverse;
    LocationGeocoder geocoder(location, reverse);
    ContextPermissionStatus permissions(location, [] { return CalendarPermission::authorized; });
    permissions.refresh();
    while (permissions.refreshing())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (permissions.location() != LocationPermission::authorized) {
        state.SkipWithError("the permission status has no answer");
        return;
    }
    const QList<MicrophoneDevice> devices{{MicrophoneDevice::automaticID, QStringLiteral("Automatic")},
                                             {QStringLiteral("usb-mic"), QStringLiteral("USB Mic")},
                                             {QStringLiteral("built-in"), QStringLiteral("Built-in Microphone")}};
    for (auto _ : state) {
        SettingsPageServices services;
        services.defaults = preferences.get();
        services.geocoder = &geocoder;
        services.permissions = &permissions;
        services.microphones = [&devices] { return devices; };
        services.speakerFocusAvailable = [] { return false; };
        services.onDeviceSpeech = true;
        SettingsPageModel page(std::move(services));
        page.refreshOnAppear();
        benchmark::DoNotOptimize(page.sidebarEntries());
        benchmark::DoNotOptimize(page.sectionsForView());
        benchmark::DoNotOptimize(page.shortcutRowsForView());
        benchmark::DoNotOptimize(page.locationBadge());
    }
    // The refreshes the pages asked for, outside the measured part.
    while (permissions.refreshing())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    QThreadPool::globalInstance()->waitForDone();
    Preferences::setStandard(nullptr);
}
BENCHMARK(BM_SettingsPageModel)->Unit(benchmark::kMillisecond);

// The GUI thread runs its events until `done` holds (false at the 10 s bound); `longest` keeps
// the longest single turn of its loop in milliseconds.
bool turnUntil(const std::function<bool()> &done, double &longest)
{
    const QDeadlineTimer bound(10'000);
    QElapsedTimer turn;
    while (!done()) {
        if (bound.hasExpired())
            return false;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return true;
}

// The microphone button against the sound server (PULSE_SERVER; the test command starts one),
// from the press until the picker shows the server's devices, the automatic entry's status is in
// and the level meter reads the input, as the picker's sheet starts it. The time is the longest
// the GUI thread was kept from its events meanwhile: the press itself or one turn of its loop.
// Goal (Release build): under 5 ms, the device list and the automatic status coming from workers.
void BM_MicrophonePickerOpens(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || !audio::AudioSystem::shared().devices().listReadable) {
        state.SkipWithError("no sound server (PULSE_SERVER is not set or not reachable)");
        return;
    }
    auto preferences = Preferences::inMemory();
    Preferences::setStandard(preferences.get());
    SettingsPageServices services;
    services.defaults = preferences.get();
    services.microphones = [] { return MicrophoneDevice::availableDevices(); };
    services.automaticMicrophone = [] { return AudioRecorder::automaticMicrophoneStatus(); };
    services.speakerFocusAvailable = [] { return false; };
    SettingsPageModel page(std::move(services));
    page.refreshOnAppear();
    double unused = 0;
    const auto settled = [&] { return !page.loadingMicrophones() && !page.loadingAutomaticStatus(); };
    turnUntil(settled, unused);
    double worst = 0;
    for (auto _ : state) {
        double longest = 0;
        QElapsedTimer press;
        press.start();
        page.openMicrophonePicker();
        longest = double(press.nsecsElapsed()) / 1e6;
        const bool shown = turnUntil([&] { return page.showingMicrophonePicker() && settled(); }, longest);
        if (shown)
            page.restartMeter();
        if (!shown || !turnUntil([&] { return page.levelMeter() && page.levelMeter()->measuringUID(); }, longest)) {
            state.SkipWithError("the picker did not open or its meter did not start within 10 s");
            break;
        }
        state.SetIterationTime(longest / 1e3);
        worst = std::max(worst, longest);

        state.PauseTiming();
        page.closeMicrophonePicker();
        turnUntil(settled, unused);
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    Preferences::setStandard(nullptr);
}
BENCHMARK(BM_MicrophonePickerOpens)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
