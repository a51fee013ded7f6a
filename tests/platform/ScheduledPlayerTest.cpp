/*
 * Plays the part of the audio output for a ScheduledPlayer: the cases queue tagged buffers, pull
 * frames with render and report through notePlayed how far the output has got. Rendering uses up
 * the samples, but a buffer keeps its place until the reported position reaches its end. Positions
 * count rendered frames from the start, silent ones included.
 */
#include "platform/audio/ScheduledPlayer.h"

#include "support/TestRegistry.h"

#include <QtTest>

#include <vector>

class ScheduledPlayerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A buffer counts as played back once the output has played past its last frame, not when it
    // was written.
    void playedBackFollowsTheReadPosition()
    {
        audio::ScheduledPlayer player(100, 4);
        const std::vector<float> a(10, 0.5f), b(5, -0.5f);
        QVERIFY(player.schedule(a.data(), 10, 1));
        QVERIFY(player.schedule(b.data(), 5, 2));
        std::vector<float> out(8, 9.0f);
        player.render(out.data(), 8); // not playing: silence, nothing consumed
        QCOMPARE(out, std::vector<float>(8, 0.0f));
        player.play();
        std::vector<float> written(20);
        player.render(written.data(), 20); // frames 8…27: a at 8…17, b at 18…22, then silence
        QCOMPARE(written[0], 0.5f);
        QCOMPARE(written[10], -0.5f);
        QCOMPARE(written[15], 0.0f);
        QList<std::uint64_t> done;
        const auto record = [&](std::uint64_t tag) { done << tag; };
        // The 8 silent frames put the end of the first buffer at 8 + 10 = 18, so 17 is one frame
        // short. The second ends at 23.
        player.notePlayed(17, record);
        QVERIFY(done.isEmpty());
        player.notePlayed(18, record);
        QCOMPARE(done, QList<std::uint64_t>{1});
        player.notePlayed(100, record);
        QCOMPARE(done, (QList<std::uint64_t>{1, 2}));
        QCOMPARE(player.pendingBuffers(), std::size_t(0));
    }

    void stopDropsWithoutNotices()
    {
        audio::ScheduledPlayer player(100, 4);
        const std::vector<float> a(10, 0.5f);
        player.schedule(a.data(), 10, 1);
        player.play();
        std::vector<float> out(4);
        player.render(out.data(), 4);
        // Only 4 of the 10 frames were rendered; the other 6 are dropped, and tag 1 is never
        // reported, however far the position goes.
        player.stop();
        QVERIFY(!player.isPlaying());
        QList<std::uint64_t> done;
        player.notePlayed(1000, [&](std::uint64_t tag) { done << tag; });
        QVERIFY(done.isEmpty());
        player.play();
        player.render(out.data(), 4);
        QCOMPARE(out, std::vector<float>(4, 0.0f));
    }

    void refusesWhatDoesNotFit()
    {
        // Room for 16 samples in 2 buffers: 10 + 10 is too many, while 10 + 6 fits exactly because
        // the refused buffer took no space.
        audio::ScheduledPlayer player(16, 2);
        const std::vector<float> a(10, 0.5f);
        QVERIFY(player.schedule(a.data(), 10, 1));
        QVERIFY(!player.schedule(a.data(), 10, 2)); // samples
        QVERIFY(player.schedule(a.data(), 6, 3));
        QVERIFY(!player.schedule(a.data(), 0, 4)); // empty
        player.play();
        std::vector<float> out(16);
        player.render(out.data(), 16);
        QVERIFY(!player.schedule(a.data(), 1, 5)); // buffers: both still wait for their notice
        // Position 16 reaches both ends, 10 and 16, and frees their places even without a callback
        // to tell.
        player.notePlayed(16, nullptr);
        QVERIFY(player.schedule(a.data(), 10, 6));
    }
};

VELOR_TEST(ScheduledPlayerTest)
#include "ScheduledPlayerTest.moc"
