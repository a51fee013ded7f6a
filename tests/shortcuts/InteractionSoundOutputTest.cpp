/*
 * Checks when the chime output starts, keeps and releases its players, using fake time, scripted
 * sinks and players that only record their calls. ChimeFixture builds an output over these, and
 * its play() and advance() work through the output's queue so that a test can look at the result
 * afterwards. A looping silence player keeps the device warm between chimes; most cases follow its
 * lease through idle time, suspension, device changes and user presence. The last cases use the
 * shared ChimeEngine itself, which keeps state between tests and therefore has to be reset around
 * each one.
 */
#include "shortcuts/ChimeEngine.h"
#include "shortcuts/InteractionSoundOutput.h"

#include "fakes/FakeAudioOutput.h"
#include "fakes/FakeTime.h"
#include "shortcuts/SoundsFixture.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace std::chrono_literals;
using namespace TestHelpers;
using Output = InteractionSoundOutput;
using Kind = Output::Kind;
using Player = Output::Player;

namespace {

// An output over recording players, the scripted outputs (sink 10 plain, sink 20 USB) and fake time.
struct ChimeFixture {
    FakeTimeScope time;
    FakeAudioOutput outputs;
    // Holds the latest player made for each key. A released player stays here until another is
    // made for its key, so tests can still ask it whether it is active.
    std::map<Player, std::shared_ptr<RecordingSoundPlayer>> made;
    // Guards made, which makePlayer writes and player() reads.
    std::mutex madeLock;
    // Atomic because the output reads both values through the presence callbacks while the test
    // changes them.
    std::atomic<double> idle{0};
    std::atomic<bool> eligible{false};
    std::shared_ptr<Output> output;

    explicit ChimeFixture(bool presence = true)
    {
        outputs.addSink({10, QStringLiteral("speakers")});
        outputs.addSink({20, QStringLiteral("usb-dac"), audio::Transport::usb});
        outputs.setDefault(10);
        Output::Configuration configuration;
        // Making a player for a known key replaces the entry, so the counts read through player()
        // start again at zero after a release and a new warm-up.
        configuration.makePlayer = [this](Player key) {
            std::lock_guard locker(madeLock);
            auto player = std::make_shared<RecordingSoundPlayer>(key);
            made[key] = player;
            return player;
        };
        configuration.currentOutputDevice = [this] { return outputs.defaultOutputDevice(); };
        // Without presence the configuration has no idle or eligibility callbacks. With it,
        // eligible still starts as false, so a test must set it to true before user activity can
        // keep the output warm.
        if (presence) {
            Output::Presence keep;
            keep.userIdleSeconds = [this] { return idle.load(); };
            keep.outputEligible = [this] { return eligible.load(); };
            configuration.presence = keep;
        }
        output = Output::create(configuration);
    }
    ~ChimeFixture()
    {
        // Lets queued work finish before the output goes. The output must go before the other
        // members, as its callbacks reach them through this.
        output->queue().barrier();
        output.reset();
    }

    std::shared_ptr<RecordingSoundPlayer> player(Player key)
    {
        std::lock_guard locker(madeLock);
        const auto found = made.find(key);
        // Null means that no player was ever requested for this key, which tests use to show that
        // a chime was dropped before it got that far.
        return found == made.end() ? nullptr : found->second;
    }
    // A failing QVERIFY returns from this helper only: the test is marked as failed, but its
    // caller carries on.
    void settle() { QVERIFY(SoundsTime::waitQuiet({&output->queue()})); }
    void advance(std::chrono::milliseconds by) { SoundsTime::advance(time, by, {&output->queue()}); }

    struct Outcome {
        bool completed = false;
        bool sounded = false;
    };
    std::shared_ptr<Outcome> play(Kind kind, std::shared_ptr<Output::PlaybackTicket> ticket = {})
    {
        // Shared with both callbacks, so it stays valid even if one of them runs after this
        // function has returned.
        auto outcome = std::make_shared<Outcome>();
        output->play(
            kind, std::move(ticket), [outcome] { outcome->completed = true; },
            [outcome] {
                QVERIFY(!outcome->completed); // sounding comes first
                outcome->sounded = true;
            });
        // Waits for the queue, so the outcome and the player counts can be read as soon as play()
        // returns.
        settle();
        return outcome;
    }
    int silencePlays()
    {
        auto engine = player(Player::silence);
        // Counts the current silence player only; 0 also covers the case that none was made.
        return engine ? engine->plays : 0;
    }
};

} // namespace

class InteractionSoundOutputTest : public QObject {
    Q_OBJECT

private slots:
    void chimeStartsOnAWarmOutput()
    {
        ChimeFixture f;
        LogCapture log;
        f.output->setEnabled(true);
        const auto outcome = f.play(Kind::start);
        QVERIFY(outcome->completed);
        QVERIFY(outcome->sounded);
        // The chime brings its own warm-up: enabling and one play give one start of the looping
        // silence next to the cue itself.
        QCOMPARE(f.silencePlays(), 1);
        QVERIFY(f.player(Player::silence)->lastLooping);
        QCOMPARE(f.player(Player::start)->lastVolume, 0.28f);
        QVERIFY(!f.player(Player::start)->lastLooping);
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME warm playCall=0ms ok=true")));
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME kind=start playCall=0ms ok=true")));
        const auto state = f.output->snapshot();
        QCOMPARE(state.warmedDevice, std::optional<std::uint32_t>(10));
        QCOMPARE(state.deviceListeners, std::size_t(3)); // default output, rate and presence of sink 10
    }

    void ticketCancelledBeforeOrDuringPlay()
    {
        ChimeFixture f;
        f.output->setEnabled(true);
        auto before = std::make_shared<Output::PlaybackTicket>();
        before->cancel();
        auto outcome = f.play(Kind::start, before);
        // A cancelled request still completes, so a caller waiting for completion is not left
        // hanging; only the sounding callback is left out.
        QVERIFY(outcome->completed);
        QVERIFY(!outcome->sounded);
        QVERIFY(!f.player(Player::start));

        // Cancelled while the play call runs: the cue starts and is stopped at once.
        f.play(Kind::stop);
        // The plain stop chime above is needed first, because it creates the player whose onPlay
        // hook is set here. It also accounts for the first of the two plays counted below.
        auto during = std::make_shared<Output::PlaybackTicket>();
        f.player(Player::stop)->onPlay = [during] { during->cancel(); };
        outcome = f.play(Kind::stop, during);
        QVERIFY(outcome->completed);
        QVERIFY(!outcome->sounded);
        QCOMPARE(f.player(Player::stop)->plays, 2);
        QCOMPARE(f.player(Player::stop)->stops, 1);
    }

    void aNewChimeCutsOffTheOthers()
    {
        ChimeFixture f;
        f.output->setEnabled(true);
        f.play(Kind::start);
        QVERIFY(f.player(Player::start)->isActive());
        f.play(Kind::stop);
        // Only the other chime is stopped. The silence must go on, or the output would go cold
        // between two cues.
        QCOMPARE(f.player(Player::start)->stops, 1);
        QCOMPARE(f.player(Player::silence)->stops, 0); // the engine keeps running
        // The same chime again is not cut off by itself: the engine reschedules it.
        f.play(Kind::stop);
        QCOMPARE(f.player(Player::stop)->stops, 0);
        QCOMPARE(f.player(Player::stop)->plays, 2);
    }

    void droppedRequestsOnlyComplete_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("disabled") << 0;
        QTest::newRow("suspended") << 1;
        QTest::newRow("terminated") << 2;
    }
    void droppedRequestsOnlyComplete()
    {
        QFETCH(int, state);
        ChimeFixture f;
        f.output->setEnabled(state != 0);
        if (state == 1)
            f.output->setSuspended(true, Output::SuspendReason::screensAsleep);
        // terminate() is run on the output's queue, and sync returns only when it is done, so the
        // play below meets a terminated output.
        if (state == 2)
            f.output->queue().sync([&f] { f.output->terminate(); });
        const auto outcome = f.play(Kind::start);
        QVERIFY(outcome->completed);
        QVERIFY(!outcome->sounded);
        QVERIFY(!f.player(Player::start));
        // Released players stay in the fixture's map, so 0 means the silence was not started at
        // all, not that it was started and then released.
        QCOMPARE(f.silencePlays(), 0);
        if (state == 2) {
            // Final: enabling, prewarm and clearing reasons do nothing any more.
            f.output->setEnabled(true);
            f.output->prewarm();
            f.settle();
            QCOMPARE(f.silencePlays(), 0);
        }
    }

    void suspendReleasesAndResumeWarms()
    {
        ChimeFixture f;
        f.output->setEnabled(true);
        f.play(Kind::start);
        f.output->setSuspended(true, Output::SuspendReason::systemSleep);
        f.output->setSuspended(true, Output::SuspendReason::screensAsleep);
        // Reasons are tracked separately: with system sleep cleared, screensAsleep still holds the
        // output suspended, so no players or device listeners may be left.
        f.output->setSuspended(false, Output::SuspendReason::systemSleep);
        f.settle();
        QCOMPARE(f.output->snapshot().players, std::size_t(0));
        QCOMPARE(f.outputs.listenerCount(), 0);
        f.output->setSuspended(false, Output::SuspendReason::screensAsleep);
        f.settle();
        QCOMPARE(f.silencePlays(), 1); // a new engine player, warmed once
        QVERIFY(f.player(Player::silence)->isActive());
    }

    void idleReleaseAfter600Seconds()
    {
        ChimeFixture f;
        LogCapture log;
        f.output->setEnabled(true);
        f.play(Kind::start);
        // The output is not eligible for presence here, so the plain lease applies: still warm at
        // 599 s, released at 600 s.
        f.advance(599s);
        QVERIFY(f.player(Player::silence)->isActive());
        f.advance(1s);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME release")), QStringList{QStringLiteral("MAC-CHIME release idle=600s")});
        QVERIFY(!f.player(Player::silence)->isActive());
        QCOMPARE(f.output->snapshot().players, std::size_t(0));
        f.play(Kind::stop);
        // One play and not two, because the release made the output ask for a new silence player,
        // whose count starts at zero.
        QCOMPARE(f.silencePlays(), 1);
        QVERIFY(f.player(Player::silence)->isActive());
    }

    void aRoundInUseRenewsTheLease()
    {
        ChimeFixture f;
        LogCapture log;
        f.output->setEnabled(true);
        f.output->prewarm();
        f.output->setInUse(true);
        // Three lease lengths pass without a release while the round is in use. After it ends, one
        // more lease of 600 s is enough for exactly one.
        f.advance(1800s);
        QVERIFY(log.tagged(QStringLiteral("MAC-CHIME release")).isEmpty());
        f.output->setInUse(false);
        f.advance(600s);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME release")).size(), 1);
    }

    // Each use renews the ten-minute lease; the renewed one's call is cancelled, not left pending
    // for ten minutes per chime.
    void renewingTheLeaseKeepsOneCallPending()
    {
        ChimeFixture f;
        f.output->setEnabled(true);
        f.play(Kind::start);
        f.settle();
        // The baseline is taken with one lease already running, so any renewal that left its old
        // call behind would raise the count.
        const int pending = f.time.scheduler.pendingCount();
        for (int i = 0; i < 20; ++i) {
            f.play(i % 2 ? Kind::stop : Kind::start);
            // Even steps switch use on and odd ones off, so renewals happen in both states; the
            // last step, 19, leaves it off.
            f.output->setInUse(i % 2 == 0);
        }
        f.settle();
        QCOMPARE(f.time.scheduler.pendingCount(), pending);
        QVERIFY(f.output->snapshot().leasePending);
    }

    void usbPresenceTimeline()
    {
        ChimeFixture f;
        LogCapture log;
        f.eligible = true;
        f.output->setEnabled(true);
        f.play(Kind::start);
        f.advance(600s);
        // At 600 s the lease would end, but the sink is eligible and the user active, so the
        // output is kept and says so once.
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME ")).filter(QStringLiteral("keep")),
                 QStringList{QStringLiteral("MAC-CHIME keep user-active idle=0s")});
        f.advance(600s); // checked every 10 s, nothing logged, still warm
        QVERIFY(f.player(Player::silence)->isActive());
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME release")).size(), 0);

        f.idle = 75;
        // The 10 s cover one check, which finds the user idle for 75 s and releases the players.
        // Presence itself goes on, or the return of the user could not warm them again.
        f.advance(10s);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME release")),
                 QStringList{QStringLiteral("MAC-CHIME release user-away idle=75s suspended=0")});
        QVERIFY(!f.output->snapshot().players);
        f.advance(5s); // checked every second: one line only
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME release")).size(), 1);
        f.idle = 0;
        f.advance(1s);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME rewarm")), QStringList{QStringLiteral("MAC-CHIME rewarm user-back idle=0s")});
        QVERIFY(f.player(Player::silence)->isActive());

        // Presence keeping ends 8 hours after the last use.
        f.advance(std::chrono::milliseconds(28800s - 1216s));
        // The steps so far add up to 600 + 600 + 10 + 5 + 1 = 1216 s, so the clock now stands at
        // 28800 s after the chime. The release in the next 10 s shows that the eight hours count
        // from that chime and not from the rewarm.
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME release presence")).size(), 0);
        f.advance(10s);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME release presence")), QStringList{QStringLiteral("MAC-CHIME release presence-over")});
        QVERIFY(!f.output->snapshot().leasePending);
        QVERIFY(!f.player(Player::silence)->isActive());
    }

    void deviceChangesRebuildAtMostThreeTimesInFiveSeconds()
    {
        ChimeFixture f;
        LogCapture log;
        f.output->setEnabled(true);
        f.play(Kind::start);
        QCOMPARE(f.silencePlays(), 1);
        for (int change = 1; change <= 4; ++change) {
            // Odd changes go to sink 20 and even ones to sink 10. As sink 10 is the default at the
            // start, each step is a real change.
            f.outputs.setDefault(change % 2 ? 20 : 10);
            f.outputs.notify(audio::kSystemObject, audio::OutputProperty::defaultOutputDevice); // one burst
            // The 300 ms give the rebuild time to follow the change. With 200 ms more, a round
            // takes 500 ms, so all four changes fall within 2 s, and the fourth exceeds the limit
            // of three.
            f.advance(300ms);
            f.advance(200ms);
        }
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME output keeps changing")).size(), 1);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME warm")).size(), 4); // first warm + three rebuilds
        // Giving up releases everything instead of keeping players on a device that may already
        // have changed.
        QCOMPARE(f.output->snapshot().players, std::size_t(0));
        // The next use warms again.
        f.play(Kind::stop);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME warm")).size(), 5);
    }

    void anUnchangedDeviceChangesNothing()
    {
        ChimeFixture f;
        LogCapture log;
        f.output->setEnabled(true);
        f.play(Kind::start);
        // The notification comes without any change to the sink or its rate, so the output must
        // compare values and not rebuild on the event alone.
        f.outputs.notify(10, audio::OutputProperty::nominalSampleRate);
        f.advance(300ms);
        QCOMPARE(log.tagged(QStringLiteral("MAC-CHIME warm")).size(), 1);
        QCOMPARE(f.player(Player::silence)->stops, 0);
    }

    void presenceEndsWhenTheOutputIsNoLongerEligible()
    {
        ChimeFixture f;
        LogCapture log;
        f.eligible = true;
        f.output->setEnabled(true);
        f.play(Kind::start);
        f.advance(600s);
        QVERIFY(f.output->snapshot().inPresence);
        f.eligible = false;
        // The default is set to the same sink 10, so it is the lost eligibility, not another
        // device, that ends presence.
        f.outputs.setDefault(10);
        f.advance(300ms);
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME release presence-device-changed")));
    }

    void settledWaitsForEarlierRequests()
    {
        ChimeFixture f;
        f.output->setEnabled(true);
        bool completed = false;
        f.output->play(Kind::start, {}, [&completed] { completed = true; });
        // Nothing has waited for the queue yet, so completed can only be true here if settled()
        // waits for the play requested before it.
        runTask(f.output->settled());
        QVERIFY(completed);
    }

    // ---- The engine's cues --------------------------------------------------------------------

    void bundledCueMissingFallsBackToTheSystemSound()
    {
        FakeAudioOutput outputs;
        QTemporaryDir empty;
        ChimeEngine &engine = ChimeEngine::shared();
        engine.reset();
        // The empty folder stands in for the bundle, so the start cue has to come from the system
        // sound.
        ChimeEngine::setSoundFolders(empty.path(), {});
        LogCapture log;
        const auto cue = engine.cue(Player::start);
        ChimeEngine::setSoundFolders({}, {});
        // Drops the cues loaded from the empty folder; without it the start cue below could still
        // be the fallback.
        engine.reset();
        const auto pop = engine.cue(Player::cancel);
        QVERIFY(cue && pop);
        // Equal frame counts show that the missing start cue got the same sound as cancel.
        QCOMPARE(cue->frames(), pop->frames());
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME bundled cue missing name=Click On")));
        // With the bundle in place the start cue is its own click, shorter than 150 ms.
        const auto click = engine.cue(Player::start);
        QVERIFY(click->frames() != pop->frames());
        // 48 frames per millisecond, that is 48 kHz, make 150 * 48 = 7200 frames.
        QVERIFY(click->frames() < 150 * 48);
        engine.reset();
    }

    void unreadableCueStillCompletes()
    {
        ChimeFixture f;
        QTemporaryDir folder;
        QFile broken(folder.filePath(QStringLiteral("Click Off.wav")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("RIFF....WAVEjunk");
        broken.close();
        ChimeEngine &engine = ChimeEngine::shared();
        engine.reset();
        // Both folders are the same one, which holds nothing but the broken file, so no other
        // sound can take its place.
        ChimeEngine::setSoundFolders(folder.path(), folder.path());
        // The default configuration plays through the shared engine, unlike the fixture's own
        // output with its recording players.
        auto output = Output::create(Output::defaultConfiguration());
        output->setEnabled(true);
        LogCapture log;
        bool completed = false;
        bool sounded = false;
        output->play(Kind::stop, {}, [&] { completed = true; }, [&] { sounded = true; });
        // The callbacks write to local variables by reference, so the queue must be drained before
        // these are read.
        output->queue().barrier();
        QVERIFY(completed);
        QVERIFY(!sounded);
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME cue load failed key=stop")));
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME kind=stop playCall=0ms ok=false")));
        // Nothing was cached: once the file is back the next request loads it.
        ChimeEngine::setSoundFolders({}, {});
        // The engine is not reset before this request, so success here proves that the failed load
        // was not remembered. The completion callback is left empty, which play() accepts.
        output->play(Kind::stop, {}, {}, [&] { sounded = true; });
        output->queue().barrier();
        QVERIFY(sounded);
        // The output is terminated on its own queue before the engine it plays through is reset.
        output->queue().sync([&output] { output->terminate(); });
        engine.reset();
    }

    void aNewerSchedulingKeepsItsPlayingEntry()
    {
        FakeAudioOutput outputs;
        ChimeEngine &engine = ChimeEngine::shared();
        engine.reset();
        QVERIFY(engine.play(Player::start, false, 0.28f));
        QVERIFY(engine.play(Player::start, false, 0.28f));
        const auto playback = outputs.playback();
        QCOMPARE(playback->plays.size(), std::size_t(2));
        const std::uint64_t first = playback->plays[0].generation;
        const std::uint64_t second = playback->plays[1].generation;
        // Each scheduling has its own generation. The end of the first must not clear the entry of
        // the second, or the engine would report silence while the cue is still playing.
        playback->playedBack(int(Player::start), first); // the older scheduling ends late
        QVERIFY(engine.isPlaying(Player::start));
        playback->playedBack(int(Player::start), second);
        QVERIFY(!engine.isPlaying(Player::start));
        QCOMPARE(playback->plays[1].level, 0.28f);
        engine.reset();
    }

    void engineStartFailureIsLoggedAndRetried()
    {
        FakeAudioOutput outputs;
        outputs.setPlaybackStartFails(true);
        ChimeEngine &engine = ChimeEngine::shared();
        engine.reset();
        LogCapture log;
        // The engine was reset above, so this start really has to begin playback and meets the
        // scripted failure.
        QVERIFY(!engine.start());
        QVERIFY(!engine.isRunning());
        QVERIFY(log.contains(QStringLiteral("MAC-CHIME engine start failed: scripted failure")));
        outputs.setPlaybackStartFails(false);
        // No reset comes in between: a failed start must leave the engine in a state from which
        // start() works again.
        QVERIFY(engine.start());
        QVERIFY(engine.isRunning());
        engine.reset();
    }
};

VELOR_TEST(InteractionSoundOutputTest)
#include "InteractionSoundOutputTest.moc"
