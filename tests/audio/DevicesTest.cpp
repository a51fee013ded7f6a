// Input devices and the microphone choice: the picker list, which device a capture really uses,
// the remembered local microphone, the Bluetooth cool-down, the device key and the switches.
#include "audio/AudioRecorder.h"
#include "audio/DictationEnginePolicy.h"
#include "audio/RecorderDefaults.h"

#include "RecorderFixture.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using audio::Transport::bluetooth;
using audio::Transport::builtIn;
using audio::Transport::pci;
using audio::Transport::usb;

namespace {

// Builds a readable device list around the given inputs. The default output is fixed at id 7 and
// 48000 Hz, which is where the "out=7@48000Hz" part of the expected device keys comes from. The
// default input is an id that is not checked against the list, so a test can pass nullopt or an id
// that matches nothing.
audio::DeviceSnapshot snapshot(std::vector<audio::InputDevice> inputs, std::optional<std::uint32_t> defaultInput)
{
    audio::DeviceSnapshot devices;
    devices.listReadable = true;
    devices.inputs = std::move(inputs);
    devices.defaultInput = defaultInput;
    devices.defaultOutput = audio::OutputDevice{7, 48000};
    return devices;
}

// The ids are distinct and stay clear of output id 7. Each transport stands for a different case
// in the tests below: built-in, USB and PCI can serve as local input, Bluetooth cannot, and
// kVirtual has no transport at all.
const audio::InputDevice kBuiltIn = FakeDevices::input(1, QStringLiteral("builtin"), QStringLiteral("MacBook Mic"), builtIn);
const audio::InputDevice kUSB = FakeDevices::input(2, QStringLiteral("usb"), QStringLiteral("USB Mic"), usb);
const audio::InputDevice kPCI = FakeDevices::input(3, QStringLiteral("pci"), QStringLiteral("Card"), pci);
const audio::InputDevice kHeadset = FakeDevices::input(4, QStringLiteral("headset"), QStringLiteral("AirPods"), bluetooth, 16000);
const audio::InputDevice kVirtual = FakeDevices::input(5, QStringLiteral("virtual"), QStringLiteral("Loopback"), std::nullopt);

} // namespace

// Each test drives static AudioRecorder, MicrophoneDevice or policy functions and compares what
// they return. The state those functions read, such as preferences, the current devices and the
// clock, is set through the fixture `f`, so `f` must exist before such a call.
class DevicesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecorderFixture> f;

    // Reads the stored local microphone straight from the preferences, so a test sees what
    // resolveInput() wrote and not only what it returned. Nullopt means nothing has been stored.
    std::optional<QString> remembered() const { return f->preferences->stringValue(RecorderDefaults::kLastLocalInputUID); }

private Q_SLOTS:
    // QtTest calls this before each test function and before each data row. The resolution table
    // depends on it: "chosen microphone unplugged" leaves "builtin" stored, and the next row
    // expects nothing to be remembered.
    void init() { f = std::make_unique<RecorderFixture>(); }
    // Destroys the fixture before the next init(). Without this, the assignment there would
    // construct the new fixture while the old one was still alive.
    void cleanup() { f.reset(); }

    // The list starts with the automatic entry and then keeps the order of the snapshot: USB stays
    // ahead of the built-in microphone although the built-in one is the default. Left out are the
    // aggregate, the device without a name, the one without input channels and the second kUSB,
    // whose UID is already listed.
    void pickerList()
    {
        // Same name as kUSB but another UID, so it is a separate device: it must stay in the list
        // and be told apart by a number, "USB Mic 2".
        audio::InputDevice twin = kUSB;
        twin.id = 9;
        twin.uid = QStringLiteral("usb-2");
        audio::InputDevice aggregate = FakeDevices::input(10, QStringLiteral("CADefaultDeviceAggregate-1"), QStringLiteral("Agg"), std::nullopt);
        audio::InputDevice nameless = FakeDevices::input(11, QStringLiteral("nameless"), QString(), usb);
        // The last argument is the number of input channels. Zero makes this an output-only
        // device, which cannot be picked as a microphone.
        audio::InputDevice noChannels = FakeDevices::input(12, QStringLiteral("out-only"), QStringLiteral("Speaker"), usb, 48000, 0);
        const QList<MicrophoneDevice> list = MicrophoneDevice::availableDevices(
            snapshot({kUSB, kBuiltIn, twin, aggregate, nameless, noChannels, kUSB}, 1));
        QCOMPARE(list, (QList<MicrophoneDevice>{{QStringLiteral("automatic"), QStringLiteral("自动检测")},
                                                   {QStringLiteral("usb"), QStringLiteral("USB Mic")},
                                                   {QStringLiteral("builtin"), QStringLiteral("MacBook Mic")},
                                                   {QStringLiteral("usb-2"), QStringLiteral("USB Mic 2")}}));
        // The list cannot be read: only the automatic entry.
        QCOMPARE(MicrophoneDevice::availableDevices(audio::DeviceSnapshot{}).size(), 1);
        // The automatic entry neither receives a number nor uses one up. Of the three devices
        // named "A", the first keeps its name although the automatic entry has the same one, and
        // the next two become "A 2" and "A 3".
        QCOMPARE(MicrophoneDevice::disambiguatedNames({{QStringLiteral("automatic"), QStringLiteral("A")},
                                                          {QStringLiteral("x"), QStringLiteral("A")},
                                                          {QStringLiteral("y"), QStringLiteral("A")},
                                                          {QStringLiteral("z"), QStringLiteral("A")}}),
                 (QList<MicrophoneDevice>{{QStringLiteral("automatic"), QStringLiteral("A")},
                                             {QStringLiteral("x"), QStringLiteral("A")},
                                             {QStringLiteral("y"), QStringLiteral("A 2")},
                                             {QStringLiteral("z"), QStringLiteral("A 3")}}));
    }

    // `setup` names the snapshot that resolution() builds, and `lastLocal` is stored before the
    // call. In `uid`, "automatic" stands for a result without a microphone id, meaning the system
    // default is used as it is. An empty `lastLocal` or `rememberedAfter` means nothing is stored.
    void resolution_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("request"); // "" = none
        QTest::addColumn<QString>("lastLocal");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("rememberedAfter");
        // The Bluetooth default is avoided and the built-in microphone wins on rank. It is not
        // remembered: what gets stored is a local system default, not the device that was
        // resolved.
        QTest::newRow("bluetooth default, built-in exists")
            << QStringLiteral("headset-default") << QStringLiteral("automatic") << QStringLiteral("") << QStringLiteral("builtin") << QStringLiteral("builtin-not-bluetooth") << QStringLiteral("");
        QTest::newRow("no id behaves as automatic")
            << QStringLiteral("headset-default") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("builtin") << QStringLiteral("builtin-not-bluetooth") << QStringLiteral("");
        // A remembered device that is still present beats the better ranked built-in microphone.
        QTest::newRow("remembered USB wins") << QStringLiteral("headset-default") << QStringLiteral("automatic") << QStringLiteral("usb") << QStringLiteral("usb") << QStringLiteral("builtin-not-bluetooth") << QStringLiteral("usb");
        // "gone" is not in the snapshot, so rank decides. The stored UID is kept, not overwritten
        // by the fallback.
        QTest::newRow("remembered device gone: lowest rank")
            << QStringLiteral("headset-default") << QStringLiteral("automatic") << QStringLiteral("gone") << QStringLiteral("builtin") << QStringLiteral("builtin-not-bluetooth") << QStringLiteral("gone");
        // A local default needs no override, so the result carries no id, but its UID is stored
        // for a later moment when the default is Bluetooth.
        QTest::newRow("built-in default is remembered") << QStringLiteral("builtin-default") << QStringLiteral("automatic") << QStringLiteral("") << QStringLiteral("automatic") << QStringLiteral("default") << QStringLiteral("builtin");
        // An explicit choice of a Bluetooth microphone is respected even though local inputs
        // exist; only the automatic choice avoids Bluetooth.
        QTest::newRow("chosen bluetooth") << QStringLiteral("headset-default") << QStringLiteral("headset") << QStringLiteral("") << QStringLiteral("headset") << QStringLiteral("selected") << QStringLiteral("");
        // The missing choice falls back to a local input. The built-in default is remembered here
        // too, although the request named another device.
        QTest::newRow("chosen microphone unplugged") << QStringLiteral("builtin-default") << QStringLiteral("unplugged") << QStringLiteral("") << QStringLiteral("builtin") << QStringLiteral("local-unavailable-input") << QStringLiteral("builtin");
        // With only a headset and a virtual device there is nothing local to fall back on, so the
        // requested UID is returned unchanged although it is not in the list.
        QTest::newRow("unplugged and no local input") << QStringLiteral("headset-only") << QStringLiteral("unplugged") << QStringLiteral("") << QStringLiteral("unplugged") << QStringLiteral("selected") << QStringLiteral("");
        // A default without a transport is left in place, since it is not Bluetooth, but it is not
        // remembered as a local microphone either.
        QTest::newRow("virtual default") << QStringLiteral("virtual-default") << QStringLiteral("automatic") << QStringLiteral("") << QStringLiteral("automatic") << QStringLiteral("default") << QStringLiteral("");
        // The default is the built-in microphone, but it is not alive, so USB is used. "builtin"
        // is still what ends up remembered, which shows that the stored value follows the default
        // and not the result.
        QTest::newRow("dead default") << QStringLiteral("dead-default") << QStringLiteral("automatic") << QStringLiteral("") << QStringLiteral("usb") << QStringLiteral("local-unavailable-input") << QStringLiteral("builtin");
    }

    void resolution()
    {
        QFETCH(QString, setup);
        QFETCH(QString, request);
        QFETCH(QString, lastLocal);
        QFETCH(QString, uid);
        QFETCH(QString, reason);
        QFETCH(QString, rememberedAfter);
        audio::DeviceSnapshot devices;
        // PCI and USB come before the built-in microphone, so picking the first usable entry would
        // give the wrong answer; only ranking gives "builtin".
        if (setup == QLatin1String("headset-default"))
            devices = snapshot({kPCI, kUSB, kBuiltIn, kHeadset}, kHeadset.id);
        else if (setup == QLatin1String("builtin-default"))
            devices = snapshot({kUSB, kBuiltIn, kHeadset}, kBuiltIn.id);
        else if (setup == QLatin1String("headset-only"))
            devices = snapshot({kHeadset, kVirtual}, kHeadset.id);
        else if (setup == QLatin1String("virtual-default"))
            devices = snapshot({kVirtual, kHeadset}, kVirtual.id);
        else {
            // This branch serves "dead-default" and would also take a misspelt setup name. The
            // copy keeps kBuiltIn itself alive for the other rows.
            audio::InputDevice dead = kBuiltIn;
            dead.alive = false;
            devices = snapshot({dead, kUSB}, dead.id);
        }
        // An empty cell must leave the preference absent, because storing an empty string would be
        // a different starting state.
        if (!lastLocal.isEmpty())
            f->preferences->setValue(RecorderDefaults::kLastLocalInputUID, lastLocal);
        // The empty request becomes nullopt here, so the "no id" row tests a missing id and not an
        // empty one.
        const auto resolved = AudioRecorder::resolveInput(devices, request.isEmpty() ? std::nullopt : std::optional<QString>(request));
        QCOMPARE(resolved.microphoneID.value_or(QStringLiteral("automatic")), uid);
        QCOMPARE(resolved.reason, reason);
        QCOMPARE(remembered().value_or(QString()), rememberedAfter);
    }

    // Unlike resolveInput(), the status takes no snapshot and reads the devices set on the
    // fixture. It names the microphone in use even when that is the plain default. The third value
    // is the name of the Bluetooth default that was passed over, and it is absent when nothing
    // was.
    void automaticStatus()
    {
        f->system.setDevices(snapshot({kBuiltIn, kHeadset}, kHeadset.id));
        QVERIFY(AudioRecorder::automaticMicrophoneStatus()
                == (AutomaticMicrophoneStatus{QStringLiteral("builtin"), QStringLiteral("MacBook Mic"), QStringLiteral("AirPods")}));
        f->system.setDevices(snapshot({kBuiltIn}, kBuiltIn.id));
        QVERIFY(AudioRecorder::automaticMicrophoneStatus()
                == (AutomaticMicrophoneStatus{QStringLiteral("builtin"), QStringLiteral("MacBook Mic"), std::nullopt}));
        // With no inputs at all, the status equals a default-constructed one.
        f->system.setDevices(snapshot({}, std::nullopt));
        QVERIFY(AudioRecorder::automaticMicrophoneStatus() == AutomaticMicrophoneStatus{});
    }

    // A chosen Bluetooth microphone is passed over for 180 s after it failed.
    void bluetoothCooldown()
    {
        // The default is the built-in microphone, so the headset is reached only through the
        // explicit request. The first check proves it is selected before any cool-down starts.
        const audio::DeviceSnapshot devices = snapshot({kBuiltIn, kHeadset}, kBuiltIn.id);
        QCOMPARE(AudioRecorder::resolveInput(devices, QStringLiteral("headset")).reason, QStringLiteral("selected"));
        AudioRecorder::startBluetoothCooldown(QStringLiteral("headset"));
        QVERIFY(AudioRecorder::resolveInput(devices, QStringLiteral("headset"))
                == (AudioRecorder::InputResolution{QStringLiteral("builtin"), QStringLiteral("builtin-cooldown")}));
        // The two steps pin the boundary: at 179 s the headset is still passed over, and at
        // exactly 180 s it can be selected again.
        f->time.clock.advance(179s);
        QCOMPARE(AudioRecorder::resolveInput(devices, QStringLiteral("headset")).reason, QStringLiteral("builtin-cooldown"));
        f->time.clock.advance(1s);
        QCOMPARE(AudioRecorder::resolveInput(devices, QStringLiteral("headset")).reason, QStringLiteral("selected"));
        // Without a local input the cooled-down headset is still used.
        AudioRecorder::startBluetoothCooldown(QStringLiteral("headset"));
        // The cool-down was started again just above, so it is active here; the reason is
        // "selected" only because the snapshot offers no other input.
        QCOMPARE(AudioRecorder::resolveInput(snapshot({kHeadset}, kHeadset.id), QStringLiteral("headset")).reason,
                 QStringLiteral("selected"));
    }

    void localInputs()
    {
        // The USB transport is deliberate: a real USB device is listed, so the transport cannot be
        // what keeps this aggregate out.
        audio::InputDevice aggregate = FakeDevices::input(10, QStringLiteral("VPAUAggregateAudioDevice-3"), QStringLiteral("Agg"), usb);
        // Bluetooth counts as an input here, unlike in the ranking, while the virtual device
        // without a transport is left out. The order is that of the snapshot, not of rank.
        QCOMPARE(AudioRecorder::localInputDeviceUIDs(snapshot({kVirtual, kHeadset, kUSB, aggregate, kBuiltIn}, 1)),
                 (QStringList{QStringLiteral("headset"), QStringLiteral("usb"), QStringLiteral("builtin")}));
        QVERIFY(AudioRecorder::localInputDeviceUIDs(audio::DeviceSnapshot{}).isEmpty());
    }

    void policy()
    {
        using DictationEnginePolicy::InputCandidate;
        // A lower rank is preferred. No rank means the device is never picked as the local input,
        // which holds for Bluetooth and for an unknown transport.
        QCOMPARE(DictationEnginePolicy::localTransportRank(builtIn), std::optional<int>(0));
        QCOMPARE(DictationEnginePolicy::localTransportRank(usb), std::optional<int>(1));
        QCOMPARE(DictationEnginePolicy::localTransportRank(audio::Transport::hdmi), std::optional<int>(2));
        QVERIFY(!DictationEnginePolicy::localTransportRank(bluetooth));
        QVERIFY(!DictationEnginePolicy::localTransportRank(std::nullopt));
        // The order is chosen so that position does not give the answer: PCI comes first but ranks
        // behind USB, and the best ranked device is dead and must be skipped.
        const std::vector<InputCandidate> candidates{{QStringLiteral("pci"), pci, true},
                                                     {QStringLiteral("usb"), usb, true},
                                                     {QStringLiteral("dead"), builtIn, false},
                                                     {QStringLiteral("bt"), bluetooth, true}};
        QCOMPARE(DictationEnginePolicy::preferredLocalInput(candidates, std::nullopt), std::optional<QString>(QStringLiteral("usb")));
        // The remembered UID overrides rank, but only for a device that qualifies as local: "pci"
        // is taken, while "bt" is ignored and USB wins again.
        QCOMPARE(DictationEnginePolicy::preferredLocalInput(candidates, QStringLiteral("pci")), std::optional<QString>(QStringLiteral("pci")));
        QCOMPARE(DictationEnginePolicy::preferredLocalInput(candidates, QStringLiteral("bt")), std::optional<QString>(QStringLiteral("usb")));
        QVERIFY(!DictationEnginePolicy::preferredLocalInput({{QStringLiteral("bt"), bluetooth, true}}, std::nullopt));
        // Halves round away from zero in both directions, so -2.5 gives "-3" and not "-2". A
        // missing value becomes "?", the same mark the device key uses.
        QCOMPARE(DictationEnginePolicy::integerText(2.5), QStringLiteral("3"));
        QCOMPARE(DictationEnginePolicy::integerText(-2.5), QStringLiteral("-3"));
        QCOMPARE(DictationEnginePolicy::integerText(44100.4), QStringLiteral("44100"));
        QCOMPARE(DictationEnginePolicy::integerText(std::nullopt), QStringLiteral("?"));
    }

    // The key joins the request, the input as id@rate/channels, the output as id@rate and the
    // voice-processing switch, so a change in one of them gives a different key. A missing request
    // and "automatic" both read "automatic".
    void deviceKey()
    {
        audio::InputDevice mic = FakeDevices::input(73, QStringLiteral("m"), QStringLiteral("Mic"), builtIn);
        QCOMPARE(AudioRecorder::deviceKey(snapshot({mic}, 73), std::nullopt),
                 QStringLiteral("automatic#in=73@48000Hz/1ch#out=7@48000Hz#vp=0"));
        // The microphone is still listed, but without a default input the automatic request has no
        // device to describe, so id, rate and channels all become "?".
        QCOMPARE(AudioRecorder::deviceKey(snapshot({mic}, std::nullopt), QStringLiteral("automatic")),
                 QStringLiteral("automatic#in=?@?Hz/?ch#out=7@48000Hz#vp=0"));
        // The "vp" part comes from this preference and not from the snapshot, which is why it
        // turns to 1 without a change to the devices.
        f->preferences->setValue(RecorderDefaults::kVoiceProcessing, true);
        audio::DeviceSnapshot noOutput = snapshot({mic}, 73);
        noOutput.defaultOutput.reset();
        QCOMPARE(AudioRecorder::deviceKey(noOutput, QStringLiteral("m")), QStringLiteral("m#in=73@48000Hz/1ch#out=?@?Hz#vp=1"));
    }

    // No id and "automatic" both succeed without setting a device, so the engine stays on the
    // system default. An unknown UID is reported as false. "mic.builtin" comes from the devices
    // the fixture starts with, as this test sets none.
    void inputDeviceOfAnEngine()
    {
        FakeCaptureEngine engine(f->system, {});
        QVERIFY(AudioRecorder::applyInputDevice(std::nullopt, engine));
        QVERIFY(AudioRecorder::applyInputDevice(QStringLiteral("automatic"), engine));
        QCOMPARE(engine.device(), QString());
        QVERIFY(!AudioRecorder::applyInputDevice(QStringLiteral("unknown"), engine));
        QVERIFY(AudioRecorder::applyInputDevice(QStringLiteral("mic.builtin"), engine));
        QCOMPARE(engine.device(), QStringLiteral("mic.builtin"));
    }

    // `on` is the user's preference and `enabled` is what the engine ends up with. They differ in
    // two rows: four channels are skipped before the engine is asked, and with two channels the
    // engine itself refuses. An empty `line` means nothing may be logged.
    void voiceProcessingSwitch_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("line");
        QTest::newRow("off") << false << 1 << false << false << QString();
        QTest::newRow("mono") << true << 1 << false << true << QStringLiteral("dictate.vp: 已开启(降噪 + 自动增益)");
        QTest::newRow("four channels") << true << 4 << false << false << QStringLiteral("dictate.vp: 跳过(4ch optedIn=true)");
        QTest::newRow("refused") << true << 2 << true << false << QStringLiteral("dictate.vp: 开启失败(com.velor.fake.vp: no voice processing)→ 退回裸麦克风信号");
    }

    void voiceProcessingSwitch()
    {
        QFETCH(bool, on);
        QFETCH(int, channels);
        QFETCH(bool, raises);
        QFETCH(bool, enabled);
        QFETCH(QString, line);
        // Must exist before applyVoiceProcessing() runs, or the lines would be missed.
        TestHelpers::LogCapture log;
        f->preferences->setValue(RecorderDefaults::kVoiceProcessing, on);
        f->system.setDevices(snapshot({FakeDevices::input(1, QStringLiteral("m"), QStringLiteral("Mic"), usb, 48000, std::uint32_t(channels))}, 1));
        FakeCaptureEngine engine(f->system, FakeCaptureEngine::Script{.voiceProcessingRaises = raises});
        // The return value reports the preference, not the outcome: it is true for the skipped and
        // the refused row as well. Whether processing is really on has to be read from the engine.
        QCOMPARE(AudioRecorder::applyVoiceProcessing(engine, std::nullopt), on);
        QCOMPARE(engine.voiceProcessing(), enabled);
        const QStringList lines = log.tagged(QStringLiteral("dictate.vp:"));
        QCOMPARE(lines, line.isEmpty() ? QStringList() : QStringList{line});
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for Q_OBJECT
// to link.
VELOR_TEST(DevicesTest)
#include "DevicesTest.moc"
