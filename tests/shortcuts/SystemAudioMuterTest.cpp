/*
 * Runs the muter through scripted recording rounds and checks what it does to a fake output: the
 * volume writes, the log lines and the record file it leaves on disk. The muter's state is static,
 * so each round goes through a fixture that resets it before and after the test. A round starts
 * with recordingStarted, fake time is moved on until the duck is due, and recordingEnded queues
 * the restore, which settle or advance then lets finish. The level rules and the latency sum are
 * checked directly, without a fixture. Table-driven tests take their rows from the matching _data
 * slot.
 */
#include "shortcuts/SystemAudioMuter.h"

#include "settings/SettingsKeys.h"

#include "platform/audio/AudioOutput.h"
#include "platform/files/AtomicFile.h"
#include "platform/preferences/Preferences.h"

#include "fakes/FakeAudioOutput.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeTime.h"
#include "shortcuts/SoundsFixture.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;
using namespace TestHelpers;
using Muter = SystemAudioMuter;
using Reading = AudioDuckVolumeState::Reading;
using Writes = FakeAudioOutput::Writes;

// QTest columns and QFETCH need a metatype for their value type, so both declarations must come
// before the first addColumn that uses them.
Q_DECLARE_METATYPE(std::optional<float>)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// The muter over the scripted output "speakers" (id 10, level 0.5), fake time, an in-memory
// preferences domain and a temporary state folder.
struct DuckFixture {
    // Declared first, so it is destroyed last: the temporary folder outlives every other member.
    TemporaryHome home;
    // Owned here, while Preferences gets just the raw pointer. The destructor must therefore clear
    // that pointer before this member is freed.
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeTimeScope time;
    FakeAudioOutput outputs;
    FakeAudioSystem system;
    LogCapture log;

    // The reset drops what an earlier test left in the static state. The sink is added before it
    // is made the default, because setDefault refers to it by id.
    DuckFixture()
    {
        Preferences::setStandard(preferences.get());
        Muter::resetForTesting();
        outputs.addSink({10, QStringLiteral("speakers")});
        outputs.setDefault(10);
    }
    ~DuckFixture()
    {
        // Queued work has to end first: it may still use the fakes and the preferences, which are
        // alive until this body returns. Then the state is reset and the preferences pointer
        // withdrawn.
        SoundsTime::waitQuiet({&Muter::queue()});
        Muter::resetForTesting();
        Preferences::setStandard(nullptr);
    }
    void advance(std::chrono::milliseconds by) { SoundsTime::advance(time, by, {&Muter::queue()}); }
    // By default a failed QVERIFY returns from this helper alone, so the calling test is marked as
    // failed but runs on.
    void settle() { QVERIFY(SoundsTime::waitQuiet({&Muter::queue()})); }
    // Gives -1 for an output without a volume, a value no real level has. The sink must be
    // present, as the pointer is dereferenced unchecked.
    float level(std::uint32_t id = 10) { return outputs.sink(id)->volume.value_or(-1); }
    void soundsOff() { preferences->setValue(SettingsKeys::kInteractionSoundsKey, PreferenceValue(false)); }
    // A round with sounds off: ducked 255 ms after the start.
    void duckedRound()
    {
        // With sounds off there is no chime to wait for, just the 250 ms delay. At 15 ms per poll
        // the 16th comes at 240 ms, too early, and the 17th at 255 ms, so the 300 ms below are
        // enough.
        soundsOff();
        Muter::recordingStarted();
        advance(300ms);
    }
    // An empty prefix matches every duck line, which lets a test assert that nothing at all was
    // logged.
    QStringList duckLines(const QString &prefix) { return log.tagged(QStringLiteral("MAC-DUCK ") + prefix); }
};

} // namespace

class SystemAudioMuterTest : public QObject {
    Q_OBJECT

private slots:
    void classify_data()
    {
        // An empty "ducked" means that the lowered level has not been confirmed yet; "adopted" is
        // what the state must hold in that field after the call. The readings travel as int, so
        // the enum needs no metatype.
        QTest::addColumn<std::optional<float>>("ducked");
        QTest::addColumn<std::optional<float>>("reading");
        QTest::addColumn<int>("expected");
        QTest::addColumn<std::optional<float>>("adopted");
        const std::optional<float> none;
        QTest::newRow("unconfirmed, missing") << none << none << int(Reading::unknown) << none;
        QTest::newRow("unconfirmed, nan") << none << std::optional<float>(NAN) << int(Reading::unknown) << none;
        // Until a duck is confirmed, a reading near the original proves nothing, since the write
        // may still be on its way. The result stays unknown and the ducked level stays empty.
        QTest::newRow("unconfirmed, near original") << none << std::optional<float>(0.45f) << int(Reading::unknown) << none;
        QTest::newRow("unconfirmed, halfway") << none << std::optional<float>(0.3f) << int(Reading::unknown) << none;
        // 0.11 is close enough to the target 0.1 to confirm the duck. The level adopted is the
        // reading itself, not the target, so later readings are compared with what the device
        // really reports.
        QTest::newRow("unconfirmed, near target") << none << std::optional<float>(0.11f) << int(Reading::ducked)
                                                  << std::optional<float>(0.11f);
        QTest::newRow("ducked, missing") << std::optional<float>(0.1f) << none << int(Reading::unknown)
                                         << std::optional<float>(0.1f);
        // 0.015 away from the confirmed level still counts as ducked, and the confirmed 0.1 is
        // kept rather than replaced by 0.115.
        QTest::newRow("ducked") << std::optional<float>(0.1f) << std::optional<float>(0.115f) << int(Reading::ducked)
                                << std::optional<float>(0.1f);
        QTest::newRow("original") << std::optional<float>(0.1f) << std::optional<float>(0.49f) << int(Reading::original)
                                  << std::optional<float>(0.1f);
        // 0.7 is near neither 0.1 nor 0.5, so someone else set it.
        QTest::newRow("changed") << std::optional<float>(0.1f) << std::optional<float>(0.7f) << int(Reading::changed)
                                 << std::optional<float>(0.1f);
    }
    void classify()
    {
        QFETCH(std::optional<float>, ducked);
        QFETCH(std::optional<float>, reading);
        QFETCH(int, expected);
        QFETCH(std::optional<float>, adopted);
        // Original level 0.5, target 0.1, then the confirmed level. classify can fill in the last
        // one, which is why the state is checked again after the call.
        AudioDuckVolumeState state{0.5f, 0.1f, ducked};
        QCOMPARE(int(state.classify(reading)), expected);
        QCOMPARE(state.ducked, adopted);
    }

    void duckedWinsWhenBothLevelsAreClose()
    {
        // The reading 0.055 lies about 0.005 from both the original 0.06 and the ducked 0.05. The
        // tie must go to ducked.
        AudioDuckVolumeState state{0.06f, 0.05f, 0.05f};
        QCOMPARE(state.classify(0.055f), Reading::ducked);
    }

    void latency_data()
    {
        QTest::addColumn<unsigned>("latency");
        QTest::addColumn<unsigned>("safety");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("ms");
        // Without a usable rate, frames cannot be turned into time, so zero and NaN both give 0
        // ms.
        QTest::newRow("no rate") << 480u << 0u << 0.0 << 0;
        QTest::newRow("nan rate") << 480u << 0u << double(NAN) << 0;
        // Latency and safety frames are added first: 480 / 48000 s is 10 ms. In the next row 24
        // frames are 0.5 ms and round up to 1, and in the last a full second is cut to 300 ms.
        QTest::newRow("10 ms") << 400u << 80u << 48000.0 << 10;
        QTest::newRow("half rounds up") << 24u << 0u << 48000.0 << 1;
        QTest::newRow("capped") << 48000u << 0u << 48000.0 << 300;
    }
    void latency()
    {
        QFETCH(unsigned, latency);
        QFETCH(unsigned, safety);
        QFETCH(double, rate);
        QFETCH(int, ms);
        QCOMPARE(Muter::latencyMilliseconds(latency, safety, rate), ms);
    }

    void duckWaitsForTheStartChime_data()
    {
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<int>("chimeAt"); // -1: never sounds
        QTest::addColumn<unsigned>("latencyFrames");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("summary");
        // "after" counts from recordingStarted. With sounds on and no chime heard, the wait runs
        // to 1500 ms. In the last row 1920 frames are 40 ms at 48 kHz, and 340 is 100 + 40 plus
        // 200 ms more.
        QTest::newRow("sounds off") << false << -1 << 0u << 250 << QStringLiteral("chime=none latency=0ms");
        QTest::newRow("chime never sounds") << true << -1 << 0u << 1500 << QStringLiteral("chime=none latency=0ms");
        QTest::newRow("chime at 100 ms, 40 ms latency") << true << 100 << 1920u << 340
                                                        << QStringLiteral("chime=100ms latency=40ms");
    }
    void duckWaitsForTheStartChime()
    {
        QFETCH(bool, soundsOn);
        QFETCH(int, chimeAt);
        QFETCH(unsigned, latencyFrames);
        QFETCH(int, after);
        QFETCH(QString, summary);
        DuckFixture f;
        auto speakers = *f.outputs.sink(10);
        speakers.latencyFrames = latencyFrames;
        // Adding a sink under an id already in use is meant to replace it; other tests here change
        // the speakers in the same way.
        f.outputs.addSink(speakers);
        if (!soundsOn)
            f.soundsOff();
        Muter::noteRoundStart();
        // The ticket ties the later startChimeSounding call to the chime of this round.
        const int ticket = Muter::issueStartChime();
        Muter::recordingStarted();
        if (chimeAt >= 0) {
            f.advance(std::chrono::milliseconds(chimeAt));
            Muter::startChimeSounding(ticket);
        }
        // Stops 16 ms before the duck is due, one more than a poll interval. For the chime row
        // that is 100 + 224 = 324 ms after the start. max() turns the -1 of a silent chime into 0,
        // as no time was spent on it.
        f.advance(std::chrono::milliseconds(after - std::max(chimeAt, 0) - 16));
        QVERIFY(f.outputs.volumeWrites(10).empty());
        f.advance(32ms); // the 15 ms polls see it within one poll
        QCOMPARE(f.outputs.volumeWrites(10), std::vector<float>{0.1f});
        const QStringList lines = f.duckLines(QStringLiteral("mute="));
        QCOMPARE(lines.size(), 1);
        const auto match = QRegularExpression(QStringLiteral("after=(\\d+)ms (.*) idle=yes$")).match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        // The logged delay may exceed the due time by less than one poll: 250 ms gives 255, for
        // example.
        QVERIFY(match.captured(1).toInt() >= after && match.captured(1).toInt() < after + 15);
        QCOMPARE(match.captured(2), summary);
    }

    void levels_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<std::vector<float>>("writes");
        // The factor is not fixed: 0.1 is a fifth of 0.5, but 0.05 is a quarter of 0.2. The first
        // row starts below 0.05 already, so no write may happen, neither down nor back up.
        QTest::newRow("0.04: nothing to lower") << 0.04f << std::vector<float>{};
        QTest::newRow("0.5 → 0.1") << 0.5f << std::vector<float>{0.1f, 0.5f};
        QTest::newRow("0.2 → 0.05") << 0.2f << std::vector<float>{0.05f, 0.2f};
    }
    void levels()
    {
        QFETCH(float, volume);
        QFETCH(std::vector<float>, writes);
        DuckFixture f;
        // Changes made as the user do not appear in volumeWrites, so the list compared below holds
        // the muter's own writes.
        f.outputs.setVolumeByUser(10, volume);
        f.duckedRound();
        if (!writes.empty())
            QVERIFY(QFile::exists(Muter::duckRecordPath())); // a crash would be undone at the next launch
        Muter::recordingEnded();
        // No fake time passes here: a restore that works at the first try needs just the queue to
        // run.
        f.settle();
        QCOMPARE(f.outputs.volumeWrites(10), writes);
        QCOMPARE(f.level(), volume);
        QVERIFY(!QFile::exists(Muter::duckRecordPath()));
        QVERIFY(!Muter::restorePending());
        if (!writes.empty()) {
            QCOMPARE(f.duckLines(QStringLiteral("confirmed")).size(), 1);
            QCOMPARE(f.duckLines(QStringLiteral("restored")).size(), 1);
        }
    }

    void anOutputWithoutVolumeIsMutedAndUnmuted()
    {
        DuckFixture f;
        auto speakers = *f.outputs.sink(10);
        // With no volume to lower, the muter has to fall back to the mute switch, and it puts back
        // the prior mute state.
        speakers.volume.reset();
        f.outputs.addSink(speakers);
        f.duckedRound();
        QCOMPARE(f.outputs.sink(10)->muted, 1u);
        QVERIFY(f.log.contains(QStringLiteral("MAC-DUCK applied mute device=10 prior=0")));
        Muter::recordingEnded();
        f.settle();
        QCOMPARE(f.outputs.sink(10)->muted, 0u);
        QVERIFY(f.log.contains(QStringLiteral("MAC-DUCK restored mute device=10")));
    }

    void aBluetoothHeadsetIsLeftAlone()
    {
        DuckFixture f;
        auto speakers = *f.outputs.sink(10);
        // The case has two halves: the output is on Bluetooth, and so is the default input added
        // below. The id in defaultInput must match the one in the inputs list.
        speakers.transport = audio::Transport::bluetooth;
        f.outputs.addSink(speakers);
        audio::DeviceSnapshot devices;
        devices.listReadable = true;
        devices.inputs.push_back({5, QStringLiteral("headset-mic"), QStringLiteral("Headset"), 16000, 1,
                                  audio::Transport::bluetooth});
        devices.defaultInput = 5;
        f.system.setDevices(devices);
        f.duckedRound();
        QVERIFY(f.outputs.volumeWrites(10).empty());
        QVERIFY(f.log.contains(QStringLiteral("MAC-DUCK skip=bluetooth-headset")));
    }

    void aShortRecordingIsNeverDucked()
    {
        DuckFixture f;
        Muter::recordingStarted(); // sounds on: waits for the chime
        f.advance(100ms);
        Muter::recordingEnded();
        // Brings the total to 2100 ms, past the 1500 ms at which a round without a chime would
        // duck. A timer left over from the ended round would show up here.
        f.advance(2000ms);
        QVERIFY(f.outputs.volumeWrites(10).empty());
        QVERIFY(f.duckLines(QString()).isEmpty());
    }

    void theUsersOwnLevelIsRespected()
    {
        DuckFixture f;
        f.duckedRound();
        // 0.7 matches neither the ducked nor the original level, so the restore must give way and
        // also forget the round.
        f.outputs.setVolumeByUser(10, 0.7f);
        f.advance(100ms);
        Muter::recordingEnded();
        f.advance(3000ms);
        QCOMPARE(f.level(), 0.7f);
        QCOMPARE(f.duckLines(QStringLiteral("restore=skip reason=user-change")).size(), 1);
        QVERIFY(!Muter::restorePending());
    }

    void anUnpluggedOutputIsRestoredWhenItReturns()
    {
        DuckFixture f;
        f.duckedRound();
        f.outputs.removeSink(10);
        Muter::recordingEnded();
        f.advance(3000ms); // four attempts of three tries
        QVERIFY(Muter::restorePending());
        QVERIFY(f.duckLines(QStringLiteral("restore=pending reason=device-disconnected")).size() >= 4);
        // The output comes back under a new id but with the same name, so it has to be recognised
        // by name. Its level is still the lowered 0.1, which makes restoring 0.5 correct.
        FakeAudioOutput::Sink back{11, QStringLiteral("speakers")};
        back.volume = 0.1f;
        f.outputs.addSink(back); // the device list changed
        f.settle();
        QVERIFY(f.log.contains(QStringLiteral("MAC-DUCK recovery=device-change")));
        QCOMPARE(f.level(11), 0.5f);
        QVERIFY(!Muter::restorePending());
    }

    void asecondRoundKeepsTheFirstOriginal()
    {
        DuckFixture f;
        f.duckedRound();
        // The restore fails, so the output stays at 0.1 with 0.5 still owed. A second duck now
        // would take 0.1 for the original level and lose the 0.5.
        f.outputs.setVolumeWrites(10, Writes::fail);
        Muter::recordingEnded();
        f.advance(100ms);
        QVERIFY(Muter::restorePending());
        Muter::recordingStarted();
        f.advance(300ms); // no second duck while the first restore is pending
        f.outputs.setVolumeWrites(10, Writes::apply);
        Muter::recordingEnded();
        f.settle();
        QCOMPARE(f.level(), 0.5f);
        QCOMPARE(f.duckLines(QStringLiteral("submitted")).size(), 1);
        const std::vector<float> writes = f.outputs.volumeWrites(10);
        QCOMPARE(writes.front(), 0.1f);
        // One write of 0.1 in total shows that the second round did not lower the output again.
        QVERIFY(std::count(writes.begin(), writes.end(), 0.1f) == 1);
    }

    void quitDuringARecordingRestoresAtOnce()
    {
        DuckFixture f;
        f.duckedRound();
        QCOMPARE(f.level(), 0.1f);
        // No settle follows: the process is about to end, so the level must be back when this call
        // returns.
        Muter::applicationWillTerminate();
        QCOMPARE(f.level(), 0.5f);
        QVERIFY(!Muter::requestState().recording);
    }

    void restoredLevelIsReassertedOnAChimeAndAfterASecondAndAHalf()
    {
        DuckFixture f;
        f.duckedRound();
        Muter::recordingEnded();
        f.settle();
        QVERIFY(Muter::reassertArmed());
        // Nothing is pending after the restore, so this call writes the restored level again and
        // uses up the armed state.
        Muter::restorePendingNow(); // a stop chime sounded
        QCOMPARE(f.duckLines(QStringLiteral("reassert why=chime")).size(), 1);
        QVERIFY(!Muter::reassertArmed());
        Muter::restorePendingNow(); // disarmed: nothing
        QCOMPARE(f.duckLines(QStringLiteral("reassert")).size(), 1);
        // The timed check comes even though the chime already reasserted the level. The total of
        // two lines below shows that it does not repeat.
        f.advance(1500ms);
        const QStringList settle = f.duckLines(QStringLiteral("reassert why=settle"));
        QCOMPARE(settle.size(), 1);
        QVERIFY(settle.first().contains(QStringLiteral("nudge=true write=true")));
        QCOMPARE(f.level(), 0.5f);
        f.advance(3000ms);
        QCOMPARE(f.duckLines(QStringLiteral("reassert")).size(), 2);
    }

    void anIgnoredDuckIsDroppedAndNeverOverwritesTheUser()
    {
        DuckFixture f;
        // The write is recorded but the level does not move, so the duck can't be confirmed.
        f.outputs.setVolumeWrites(10, Writes::ignore);
        f.duckedRound();
        QCOMPARE(f.level(), 0.5f);
        Muter::recordingEnded();
        f.advance(1000ms);
        QVERIFY(!Muter::restorePending());
        QCOMPARE(f.duckLines(QStringLiteral("restore=skip reason=unconfirmed device=10")).size(), 1);
        QVERIFY(!QFile::exists(Muter::duckRecordPath()));
        // A later change near the old target is the user's own: nothing is written over it.
        f.outputs.setVolumeByUser(10, 0.12f);
        // If the dropped duck were still remembered, 0.12 could pass for the lowered level and be
        // replaced by 0.5.
        f.advance(3000ms);
        QCOMPARE(f.level(), 0.12f);
        QCOMPARE(f.outputs.volumeWrites(10), std::vector<float>{0.1f});
        // The next round ducks again.
        f.outputs.setVolumeWrites(10, Writes::apply);
        // Back to 0.5 first, because the expected 0.1 is the target for that level and not for
        // 0.12.
        f.outputs.setVolumeByUser(10, 0.5f);
        f.duckedRound();
        QCOMPARE(f.level(), 0.1f);
        Muter::recordingEnded();
        f.settle();
        QCOMPARE(f.level(), 0.5f);
    }

    void aLateDuckIsConfirmedByTheTimedChecks()
    {
        DuckFixture f;
        f.outputs.setVolumeWrites(10, Writes::late);
        f.duckedRound(); // the write landed nowhere yet
        QVERIFY(f.duckLines(QStringLiteral("confirmed")).isEmpty());
        // Switched back before the held write lands, so that the restore at the end takes effect
        // at once.
        f.outputs.setVolumeWrites(10, Writes::apply);
        f.outputs.landLateWrites();
        f.advance(600ms);
        QCOMPARE(f.duckLines(QStringLiteral("confirmed")).size(), 1);
        Muter::recordingEnded();
        f.settle();
        QCOMPARE(f.level(), 0.5f);
    }

    void leftoverRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("expected");
        QTest::addColumn<QString>("line");
        // What a run that ended while ducked leaves behind: the output's name, the level to return
        // to and the lowered level. It is restored if the output still reads as lowered; 0.3 means
        // that it was changed since.
        const QByteArray lowered = R"({"sink":"speakers","level":0.5,"muted":0,"lowered":0.1})";
        QTest::newRow("still lowered") << lowered << 0.1f << 0.5f << QStringLiteral("MAC-DUCK leftover=restored");
        QTest::newRow("changed") << lowered << 0.3f << 0.3f << QStringLiteral("MAC-DUCK leftover=dropped reason=changed");
        QTest::newRow("sink gone") << QByteArray(R"({"sink":"gone","level":0.5,"muted":0,"lowered":0.1})") << 0.1f
                                   << 0.1f << QStringLiteral("MAC-DUCK leftover=dropped reason=device-gone");
        QTest::newRow("unreadable") << QByteArray("{not json") << 0.1f << 0.1f
                                    << QStringLiteral("MAC-DUCK leftover=dropped reason=unreadable");
    }
    void leftoverRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(float, current);
        QFETCH(float, expected);
        QFETCH(QString, line);
        DuckFixture f;
        f.outputs.setVolumeByUser(10, current);
        // Written before the call, as if by an earlier process. In each row the file must be gone
        // afterwards, or the next launch would act on it again.
        QVERIFY(AtomicFile::write(Muter::duckRecordPath(), record));
        Muter::restoreLeftoverDuck();
        f.settle();
        QCOMPARE(f.level(), expected);
        QVERIFY(f.log.contains(line));
        QVERIFY(!QFile::exists(Muter::duckRecordPath()));
    }

    void offWhenThePreferenceIsOff()
    {
        DuckFixture f;
        f.preferences->setValue(SettingsKeys::kMuteWhileDictatingKey, PreferenceValue(false));
        f.duckedRound();
        QVERIFY(f.outputs.volumeWrites(10).empty());
        // A sequence of 0 shows that the round made no request at all, not just that it was
        // skipped later.
        QCOMPARE(Muter::requestState().sequence, 0);
    }
};

// The moc include after this line has to stay in the .cpp: the class with Q_OBJECT is defined
// here, so its meta-object code must be compiled in the same unit.
VELOR_TEST(SystemAudioMuterTest)
#include "SystemAudioMuterTest.moc"
