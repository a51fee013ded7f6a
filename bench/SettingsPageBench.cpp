// The settings page's model built on the GUI thread as the page opens: the preferences, the
// login-item state, the microphone list and both permissions from values already at hand, then
// the sidebar, the sections and the shortcut rows the view reads first. Goal (Release build):
// under 20 ms, so opening the page is never felt. Nothing here waits on D-Bus: the page's model is
// handed the permission readers, and these read cached values.
#include "context/MacLocationGeocoder.h"
#include "settings/MacSettingsPageModel.h"

#include "platform/preferences/Preferences.h"

#include "fakes/ScriptedLocation.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SettingsPageModel(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    Preferences::setStandard(preferences.get());
    preferences->setValue(MacSettingsPageModel::kLocationEnabledKey, true);
    preferences->setValue(MacSettingsPageModel::kPreferredMicrophoneKey, QStringLiteral("usb-mic"));
    ScriptedLocation location;
    ScriptedGeocoder reverse;
    MacLocationGeocoder geocoder(location, reverse);
    const QList<MacMicrophoneDevice> devices{{MacMicrophoneDevice::automaticID, QStringLiteral("Automatic")},
                                             {QStringLiteral("usb-mic"), QStringLiteral("USB Mic")},
                                             {QStringLiteral("built-in"), QStringLiteral("Built-in Microphone")}};
    for (auto _ : state) {
        MacSettingsPageServices services;
        services.defaults = preferences.get();
        services.geocoder = &geocoder;
        services.calendarPermission = [] { return MacCalendarPermission::authorized; };
        services.microphones = [&devices] { return devices; };
        services.speakerFocusAvailable = [] { return false; };
        services.onDeviceSpeech = true;
        MacSettingsPageModel page(std::move(services));
        page.refreshOnAppear();
        benchmark::DoNotOptimize(page.sidebarEntries());
        benchmark::DoNotOptimize(page.sectionsForView());
        benchmark::DoNotOptimize(page.shortcutRowsForView());
    }
    Preferences::setStandard(nullptr);
}
BENCHMARK(BM_SettingsPageModel)->Unit(benchmark::kMillisecond);

} // namespace
