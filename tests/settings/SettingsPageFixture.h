#pragma once

#include "context/LocationGeocoder.h"
#include "settings/ContextPermissionStatus.h"
#include "settings/SettingsPageModel.h"
#include "updates/Updating.h"

#include "shortcuts/SharedInputState.h"

#include "platform/desktop/LaunchAtLogin.h"
#include "platform/session/SessionEvents.h"

#include "fakes/FakeLaunchAtLogin.h"
#include "fakes/FakeStatsStore.h"
#include "fakes/RecordingPrivacySettingsOpener.h"
#include "fakes/RecordingUrlOpener.h"
#include "fakes/ScriptedLocation.h"
#include "shortcuts/ShortcutFixture.h"

#include <QCoroFuture>
#include <QPromise>
#include <QCoroTask>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

#include <memory>
#include <stdexcept>

// An updater that only says whether it is configured and counts the checks.
class CountingUpdater final : public Updating {
public:
    void noteQuietRelaunch(std::optional<QString>, std::optional<QString>) override {}
    std::optional<QString> quietRelaunchVersion() const override { return std::nullopt; }
    bool takeQuietRelaunchPending() override { return false; }
    void settleQuietRelaunch() override {}
    void setCapsule(std::shared_ptr<UpdateCapsuleHooks>) override {}
    void probeForUpdate() override {}
    void checkForUpdates() override { ++checks; }
    bool isConfigured() const override { return configured; }
    bool updateAvailable() const override { return false; }
    bool hasDialog() const override { return false; }
    void dismissDialog() override {}
    bool configured = true;
    int checks = 0;
};

// The settings page over doubles: the shortcut manager on the scripted keyboard with its bindings
// in the in-memory standard preferences, a scripted location service behind a real geocoder, a
// calendar permission and request the test sets, a fixed microphone list, the recording panel
// opener and URL opener, a statistics store publishing the entitlements it is given.
class SettingsPageFixture {
public:
    SettingsPageFixture()
    {
        LaunchAtLogin::setShared(&login);
        SessionEvents::setShared(&shortcuts.session);
        shortcuts.start();
    }
    ~SettingsPageFixture()
    {
        page.reset();
        readsHeld = false;
        readGate.release(8);
        QThreadPool::globalInstance()->waitForDone();
        SessionEvents::setShared(nullptr);
        LaunchAtLogin::setShared(nullptr);
    }
    SettingsPageFixture(const SettingsPageFixture &) = delete;
    SettingsPageFixture &operator=(const SettingsPageFixture &) = delete;

    SettingsPageServices services()
    {
        SettingsPageServices s;
        s.defaults = shortcuts.preferences.get();
        s.shortcuts = shortcuts.manager.get();
        s.stats = &stats;
        s.updater = &updater;
        s.geocoder = &geocoder;
        s.privacyPanes = &panes;
        s.permissions = &permissions;
        s.requestCalendarAccess = [this]() -> QCoro::Task<bool> {
            ++calendarRequests;
            if (calendarHolds)
                co_await calendarGate.future();
            if (calendarThrows)
                throw std::runtime_error("the calendar request failed");
            // The system's answer changes the permission too.
            if (calendarGrants)
                calendar = CalendarPermission::authorized;
            co_return calendarGrants;
        };
        s.microphones = [this]() -> std::optional<QList<MicrophoneDevice>> {
            if (microphonesHeld)
                microphonesGate.acquire();
            if (!soundServerAnswers)
                return std::nullopt;
            return microphones;
        };
        s.automaticMicrophone = [status = automaticStatus] { return status; };
        s.requestScreenCaptureAccess = [this] { ++screenCaptureRequests; };
        s.speakerFocusAvailable = [this] {
            ++speakerFocusQuestions;
            return speakerFocus;
        };
        s.onDeviceSpeech = onDeviceSpeech;
        s.onDeviceSpeechFor = [this](const QString &locale) { return !modelLocales || modelLocales->contains(locale); };
        s.joinUserGroup = [this] { ++userGroupJoins; };
        // The preparation waits for the test to answer through `finishPreparation`.
        s.prepareOfflineAssets = [this](QString locale, QStringList terms) -> QCoro::Task<bool> {
            preparedLocales << locale;
            preparedTerms = terms;
            preparation = std::make_shared<QPromise<bool>>();
            preparation->start();
            const QFuture<bool> answer = preparation->future();
            co_return co_await answer;
        };
        s.dictionaryWords = [this] { return dictionaryWords; };
        s.historyHintsKey = [this] { return historyHintsKey; };
        s.inputState = &inputState;
        s.setActivationPolicyRegular = [this](bool regular) { activationPolicies << regular; };
        return s;
    }

    SettingsPageModel &open()
    {
        page = std::make_unique<SettingsPageModel>(services());
        page->refreshOnAppear();
        settlePermissions();
        settleMicrophones();
        return *page;
    }

    // Waits until the permission reads have answered and the page took the answer.
    void settlePermissions()
    {
        TestHelpers::processEvents();
        (void)TestHelpers::waitForValue([this] { return permissions.refreshing(); }, false);
    }

    // Waits for the page's device list reloads (they run on a worker) to come in.
    bool settleMicrophones()
    {
        return QTest::qWaitFor([&] { return !page->loadingMicrophones(); }, 10000);
    }

    Preferences &defaults() { return *shortcuts.preferences; }

    ShortcutFixture shortcuts;
    FakeLaunchAtLogin login;
    ScriptedLocation location;
    ScriptedGeocoder reverse;
    LocationGeocoder geocoder{location, reverse};
    RecordingPrivacySettingsOpener panes;
    RecordingUrlOpenerScope urls;
    FakeStatsStore stats;
    CountingUpdater updater;
    // Read by the permission status on its worker.
    std::atomic<CalendarPermission> calendar = CalendarPermission::authorized;
    // While `calendarHolds`, the request waits until the test finishes the gate.
    bool calendarHolds = false;
    QPromise<void> calendarGate = [] {
        QPromise<void> promise;
        promise.start();
        return promise;
    }();
    bool calendarThrows = false;
    bool calendarGrants = true;
    int calendarRequests = 0;
    bool soundServerAnswers = true;
    // While `microphonesHeld`, each device read waits on its worker until the test lets one go
    // (`microphonesGate.release()`).
    std::atomic<bool> microphonesHeld = false;
    QSemaphore microphonesGate;
    QList<MicrophoneDevice> microphones{{MicrophoneDevice::automaticID, QStringLiteral("自动检测")},
                                           {QStringLiteral("usb-mic"), QStringLiteral("USB Mic")}};
    AutomaticMicrophoneStatus automaticStatus{QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), std::nullopt};
    int screenCaptureRequests = 0;
    bool speakerFocus = false;
    int speakerFocusQuestions = 0;
    bool onDeviceSpeech = true;
    // The speech locales with a model; none: every locale has one.
    std::optional<QStringList> modelLocales;
    int userGroupJoins = 0;
    QStringList preparedLocales;
    QStringList preparedTerms;
    std::shared_ptr<QPromise<bool>> preparation;
    QStringList dictionaryWords{QStringLiteral("Velor")};
    std::optional<QString> historyHintsKey = QStringLiteral("dictation.historyHints.account-1");
    SharedInputState inputState;
    QList<bool> activationPolicies;
    // While `readsHeld`, the permission reads wait for the test to release `readGate`.
    std::atomic<bool> readsHeld = false;
    QSemaphore readGate;
    ContextPermissionStatus permissions{location, [this] {
                                               if (readsHeld)
                                                   readGate.acquire();
                                               return calendar.load();
                                           }};
    std::unique_ptr<SettingsPageModel> page;

    // Answers the running preparation.
    void finishPreparation(bool installed)
    {
        preparation->addResult(installed);
        preparation->finish();
        TestHelpers::processEvents();
    }
};
