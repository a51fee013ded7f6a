// The settings page's model built on the GUI thread as the page opens: the preferences, the
// login-item state, the microphone list and both permissions from values already at hand, then
// the sidebar, the sections and the shortcut rows the view reads first. Goal (Release build):
// under 20 ms, so opening the page is never felt. Nothing here waits on D-Bus: the page reads the
// permissions the permission status read before (on its worker), and the refresh it asks for as
// it appears runs on a worker too.
#include "context/MacLocationGeocoder.h"
#include "settings/MacContextPermissionStatus.h"
#include "settings/MacSettingsPageModel.h"

#include "platform/preferences/Preferences.h"

#include "fakes/ScriptedLocation.h"

#include <QCoreApplication>
#include <QThreadPool>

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
    MacContextPermissionStatus permissions(location, [] { return MacCalendarPermission::authorized; });
    permissions.refresh();
    while (permissions.refreshing())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (permissions.location() != MacLocationPermission::authorized) {
        state.SkipWithError("the permission status has no answer");
        return;
    }
    const QList<MacMicrophoneDevice> devices{{MacMicrophoneDevice::automaticID, QStringLiteral("Automatic")},
                                             {QStringLiteral("usb-mic"), QStringLiteral("USB Mic")},
                                             {QStringLiteral("built-in"), QStringLiteral("Built-in Microphone")}};
    for (auto _ : state) {
        MacSettingsPageServices services;
        services.defaults = preferences.get();
        services.geocoder = &geocoder;
        services.permissions = &permissions;
        services.microphones = [&devices] { return devices; };
        services.speakerFocusAvailable = [] { return false; };
        services.onDeviceSpeech = true;
        MacSettingsPageModel page(std::move(services));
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

} // namespace
