// The microphone row and picker over the test PulseAudio server's sources: the picker's bars over
// the sine source, the automatic entry while the Bluetooth-tagged source is the default input, a
// chosen source that goes away.

#include "audio/AudioRecorder.h"
#include "audio/MicrophoneLevelMeter.h"
#include "core/Background.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsPageModel.h"

#include "platform/audio/AudioSystem.h"

#include "SettingsPageFixture.h"
#include "support/L10nScope.h"
#include "support/PulseTestAudio.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using TestHelpers::L10nScope;

namespace {

// The fixture's page with the audio layer's real device list and automatic status.
SettingsPageModel &openOnTheServer(SettingsPageFixture &f)
{
    // Two services are swapped for the real audio layer and the rest stay doubles. The page is
    // built by hand because the fixture's open() would take services() as it is.
    SettingsPageServices services = f.services();
    services.microphones = [] { return MicrophoneDevice::availableDevices(); };
    services.automaticMicrophone = [] { return AudioRecorder::automaticMicrophoneStatus(); };
    f.page = std::make_unique<SettingsPageModel>(services);
    f.page->refreshOnAppear();
    f.settleMicrophones();
    return *f.page;
}

bool setDefaultSource(const QString &name)
{
    // Starting at -1 makes a run that never sets the status count as a failure.
    int status = -1;
    PulseTestAudio::run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), name}, &status);
    return status == 0;
}

} // namespace

class SettingsMicrophoneOnPulseAudioTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so a machine without the test server
        // reports no failures.
        if (const QString reason = PulseTestAudio::unavailableReason({}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        VELOR_VERIFY_SOUND_SERVER();
    }

    void cleanup()
    {
        // Idle first, then the events, so that whatever the background work queued for this thread
        // is delivered before the next test.
        Background::waitForIdle();
        TestHelpers::processEvents();
    }

    // The sine source (amplitude 0.5: −9 dB RMS) lights seven of the eight bars: (−9 + 56) / 56
    // of full scale is 0.84, just over 13/16.
    void theSineSourceLightsTheBars()
    {
        SettingsPageFixture f;
        // Stored before the page is built, so that the page opens with the sine source already
        // chosen.
        f.defaults().setValue(SettingsPageModel::kPreferredMicrophoneKey, QStringLiteral("velor_sine"));
        SettingsPageModel &page = openOnTheServer(f);
        page.openMicrophonePicker();
        QVERIFY(QTest::qWaitFor([&] { return page.showingMicrophonePicker(); }, 10000));
        page.restartMeter();
        MicrophoneLevelMeter *meter = page.levelMeter();
        QVERIFY(meter);
        // Waiting for the source first ties the level read below to the sine and not to another
        // microphone.
        QVERIFY(QTest::qWaitFor([&] { return meter->measuringUID() == std::optional<QString>(QStringLiteral("velor_sine")); }, 10000));
        // The lower edge, 13/16 of full scale, lies at −56 + 0.8125 × 56 = −10.5 dB, which leaves
        // the −9 dB reading about 1.5 dB to spare.
        QVERIFY(QTest::qWaitFor([&] { return SettingsPage::litBarCount(meter->level()) == 7; }, 10000));
        page.closeMicrophonePicker();
        QVERIFY(!page.levelMeter());
    }

    void aBluetoothDefaultIsPassedOver()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(setDefaultSource(QStringLiteral("velor_bluetooth")));
        // The default belongs to the server and outlives this test. The guard puts it back even
        // when a failing check returns early.
        const auto restore = qScopeGuard([] { setDefaultSource(QStringLiteral("velor_sine")); });
        SettingsPageFixture f;
        SettingsPageModel &page = openOnTheServer(f);
        QVERIFY(QTest::qWaitFor([&] { return !page.loadingAutomaticStatus(); }, 10000));
        const AutomaticMicrophoneStatus status = page.automaticMicrophoneStatus();
        // The name is dereferenced below, so its presence is checked first.
        QVERIFY(status.deviceName);
        QCOMPARE(status.skippedDefaultName, std::optional<QString>(QStringLiteral("Bluetooth Headset")));
        QCOMPARE(page.microphoneText(), QStringLiteral("自动（%1）").arg(*status.deviceName));
        const QVariantMap automatic = page.microphoneRows().first().toMap();
        QCOMPARE(automatic.value("detail").toString(), QStringLiteral("系统默认是 Bluetooth Headset，蓝牙耳机收音差，改用本机麦克风"));
    }

    void aChosenSourceThatGoesBecomesAutomatic()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The pipe lives in the temporary folder, which is declared earlier and therefore outlives
        // the module.
        PulseTestAudio::PulseModule source({QStringLiteral("module-pipe-source"), QStringLiteral("source_name=velor_settings_gone"),
                                            QStringLiteral("file=") + folder.filePath(QStringLiteral("gone")),
                                            QStringLiteral("source_properties=device.description=Gone")});
        QVERIFY(source.loaded());
        SettingsPageFixture f;
        SettingsPageModel &page = openOnTheServer(f);
        page.loadMicrophones();
        QVERIFY(f.settleMicrophones());
        const auto &devices = page.microphoneDevices();
        // The source has to be in the list before it is chosen; otherwise the fallback at the end
        // would prove nothing about a source that went away.
        QVERIFY(std::any_of(devices.begin(), devices.end(), [](const MicrophoneDevice &device) {
            return device.id == QLatin1String("velor_settings_gone");
        }));
        page.chooseMicrophone(QStringLiteral("velor_settings_gone"));
        QCOMPARE(page.microphoneText(), QStringLiteral("Gone"));
        QVERIFY(source.unload());
        // The page is asked for a fresh list after the unload, and the fallback is looked for once
        // that list has come in.
        page.loadMicrophones();
        QVERIFY(f.settleMicrophones());
        // Both the page's value and the stored key have to fall back, or the next page would open
        // with the vanished source.
        QCOMPARE(page.preferredMicrophoneID(), MicrophoneDevice::automaticID);
        QCOMPARE(f.defaults().stringValue(SettingsPageModel::kPreferredMicrophoneKey), QStringLiteral("automatic"));
    }
};

VELOR_TEST(SettingsMicrophoneOnPulseAudioTest)
#include "SettingsMicrophoneOnPulseAudioTest.moc"
