/*
 * Feeds capsule motion scenes to RemoteCapsuleMotion::decode() and checks which ones it accepts,
 * then that accepted scenes survive being encoded and read again. The validity cases start from a
 * valid JSON fixture and edit it or rebuild parts of it, so a refused row points at the rule its
 * tag names. A refusal shows as an empty scene member, not as an exception. Qt Test runs a _data
 * slot first and then calls the slot of the same name once per row, so column names and types have
 * to match in both.
 */
#include "remoteconfig/RemoteCapsuleMotion.h"

#include "settings/SettingsFixture.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

// Not valid JSON by itself (a JSON string would carry quotes), so it cannot clash with a real
// replacement value.
const QString kRemove = QStringLiteral("<remove>");

// Rows of (path, JSON value or <remove>) applied one after another.
Json::Value mutated(Json::Value json, const QStringList &edits)
{
    // Takes the list in steps of two. The bound on i + 1 ignores a last path that has no value
    // beside it. Later pairs work on the result of earlier ones, and json is the function's own
    // copy.
    for (qsizetype i = 0; i + 1 < edits.size(); i += 2) {
        const Json::Value::json_pointer pointer(edits[i].toStdString());
        // Removing goes through at(), which throws when the parent does not exist, and erases by
        // key, so it suits object members and not array elements. Writing goes through operator[],
        // which creates a missing member and appends when the index equals the array's size.
        if (edits[i + 1] == kRemove)
            json.at(pointer.parent_pointer()).erase(pointer.back());
        else
            json[pointer] = Json::parseOrThrow(edits[i + 1].toUtf8());
    }
    return json;
}

// Cues at 0, 1, …, 9 in a loop of 10 s, each alive for 5 s, played by `tracks` tracks.
Json::Value densityScene(int tracks)
{
    // The loop length is not set here: it stays the fixture's 10 s, which the cue times below rely
    // on.
    Json::Value scene = SettingsFixture::load(QStringLiteral("capsule-motion-v3.json"));
    Json::Value &sequence = scene["sequence"];
    // Without an emitter its maxActive limit plays no part, which leaves the overlap of the cues
    // as the thing under test.
    sequence.erase("emitter");
    sequence["cues"] = Json::Value::array();
    for (int at = 0; at < 10; ++at)
        sequence["cues"].push_back({{"at", at}, {"x", 0.5}, {"y", 0.5}, {"life", 5}, {"scale", 1}});
    // Each track gets the smallest valid frame list: two keyframes, at times 0 and 1. All use
    // shape 0, so the number of tracks can grow without adding shapes.
    sequence["tracks"] = Json::Value::array();
    for (int i = 0; i < tracks; ++i)
        sequence["tracks"].push_back({{"shape", 0}, {"frames", {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}}});
    return scene;
}

} // namespace

// The capsule motion scene: strict reading, then every validity rule, and writing it back.
class CapsuleMotionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row takes one valid fixture and changes it; the fixture itself is accepted (the rows
    // without edits).
    void validity_data()
    {
        // The columns have to exist before the first newRow(), and each row must stream its values
        // in this order.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<bool>("accepted");
        const QString v1 = QStringLiteral("capsule-motion-v1.json");
        const QString v2 = QStringLiteral("capsule-motion-v2.json");
        const QString v3 = QStringLiteral("capsule-motion-v3.json");
        const auto row = [](const char *tag, const QString &fixture, const QStringList &edits, bool accepted) {
            QTest::newRow(tag) << fixture << edits << accepted;
        };
        // Lets a row mix plain and raw string literals. The result alternates path and value, as
        // mutated() expects.
        const auto list = [](std::initializer_list<const char *> items) {
            QStringList edits;
            for (const char *item : items)
                edits << QString::fromUtf8(item);
            return edits;
        };
        row("v1 as is", v1, {}, true);
        row("v2 as is", v2, {}, true);
        row("v3 as is", v3, {}, true);

        // Version and what goes with it.
        row("version 4", v1, list({"/version", "4"}), false);
        // The version decides what may stand beside it: v1 refuses a playback, v2 needs one and
        // refuses a sequence, v3 needs a sequence and refuses particles.
        row("v1 with playback", v1, list({"/playback", R"({"mode":"random","durationSeconds":1,"minIntervalSeconds":2,"maxIntervalSeconds":2})"}), false);
        row("v2 without playback", v2, list({"/playback", "<remove>"}), false);
        row("v2 with a sequence", v2, list({"/sequence", "{}"}), false);
        row("v3 without sequence", v3, list({"/sequence", "<remove>"}), false);
        // The particle has all ten of its keys, so a missing key is not the reason for the
        // refusal.
        row("v3 with a particle", v3, list({"/particles/0", R"({"shape":0,"x":0,"phase":0,"radius":0.01,"period":1,"alpha":0,"drift":0,"sway":0,"spin":0,"fade":0})"}), false);
        // In v3 a playback is optional, but when present it has to obey the same rules: fixed with
        // 10 and 10 passes, fixed with 10 and 12 does not.
        row("v3 with a valid playback", v3, list({"/playback", R"({"mode":"fixed","durationSeconds":5,"minIntervalSeconds":10,"maxIntervalSeconds":10})"}), true);
        row("v3 with a bad playback", v3, list({"/playback", R"({"mode":"fixed","durationSeconds":5,"minIntervalSeconds":10,"maxIntervalSeconds":12})"}), false);

        // Identity.
        row("empty id", v1, list({"/id", "\"\""}), false);
        row("negative revision", v1, list({"/revision", "-1"}), false);
        // Whole numbers are read strictly: a fraction is not rounded, and text such as "1" is not
        // converted.
        row("revision as fraction", v1, list({"/revision", "1.5"}), false);
        row("version as text", v1, list({"/version", "\"1\""}), false);
        row("id missing", v1, list({"/id", "<remove>"}), false);

        // Playback.
        row("mode Random", v2, list({"/playback/mode", "\"Random\""}), false);
        // In fixed mode both intervals must be equal, so 10 with 12 is refused and 10 with 10 is
        // accepted.
        row("fixed, unequal intervals", v2, list({"/playback/mode", "\"fixed\"", "/playback/minIntervalSeconds", "10", "/playback/maxIntervalSeconds", "12"}), false);
        row("fixed, equal intervals", v2, list({"/playback/mode", "\"fixed\"", "/playback/minIntervalSeconds", "10", "/playback/maxIntervalSeconds", "10"}), true);
        // The duration must be shorter than the minimum interval; 10 against 10 is already
        // refused.
        row("duration equals min interval", v2, list({"/playback/durationSeconds", "10"}), false);
        row("duration 0", v2, list({"/playback/durationSeconds", "0"}), false);
        // Both intervals are raised to 400 so that 301 still lies below the minimum interval. What
        // is left to refuse is the duration itself.
        row("duration 301", v2, list({"/playback/durationSeconds", "301", "/playback/minIntervalSeconds", "400", "/playback/maxIntervalSeconds", "400"}), false);
        row("min interval 1", v2, list({"/playback/durationSeconds", "1", "/playback/minIntervalSeconds", "1"}), false);
        // 604800 s is 7 × 86400 s, one week. That value is still accepted, and one second more is
        // not.
        row("max interval 604800", v2, list({"/playback/maxIntervalSeconds", "604800"}), true);
        row("max interval 604801", v2, list({"/playback/maxIntervalSeconds", "604801"}), false);
        row("max below min", v2, list({"/playback/maxIntervalSeconds", "9"}), false);

        // Shapes and paths.
        row("nine shapes", v1, list({"/shapes/2", "[[0,0,1,0,1,1]]", "/shapes/3", "[[0,0,1,0,1,1]]", "/shapes/4", "[[0,0,1,0,1,1]]", "/shapes/5", "[[0,0,1,0,1,1]]", "/shapes/6", "[[0,0,1,0,1,1]]", "/shapes/7", "[[0,0,1,0,1,1]]", "/shapes/8", "[[0,0,1,0,1,1]]"}), false);
        // The v1 fixture has two shapes, 0 and 1. Writing indexes 2 to 7 in ascending order
        // appends six more and gives eight, the accepted count; the row above adds index 8 as well
        // and is refused. A skipped index would leave a null in the array.
        row("eight shapes", v1, list({"/shapes/2", "[[0,0,1,0,1,1]]", "/shapes/3", "[[0,0,1,0,1,1]]", "/shapes/4", "[[0,0,1,0,1,1]]", "/shapes/5", "[[0,0,1,0,1,1]]", "/shapes/6", "[[0,0,1,0,1,1]]", "/shapes/7", "[[0,0,1,0,1,1]]"}), true);
        row("no shapes", v1, list({"/shapes", "[]", "/particles", R"([])"}), false);
        row("empty shape", v1, list({"/shapes/1", "[]"}), false);
        // The six-number paths in the row of eight shapes pass; four numbers and seven numbers do
        // not.
        row("path of 4", v1, list({"/shapes/0/0", "[0,0,1,1]"}), false);
        row("path of 7", v1, list({"/shapes/0/0", "[0,0,1,1,0,1,0]"}), false);
        row("coordinate 1.002", v1, list({"/shapes/0/0/0", "1.002"}), false);
        row("coordinate -1.002", v1, list({"/shapes/0/0/1", "-1.002"}), false);
        // Coordinates may exceed 1 by a small tolerance: 1.0005 passes while 1.002 is refused.
        row("coordinate 1.0005", v1, list({"/shapes/0/0/0", "1.0005"}), true);
        row("coordinate as text", v1, list({"/shapes/0/0/0", "\"0\""}), false);

        // Particles.
        row("no particles in v1", v1, list({"/particles", "[]"}), false);
        // A shape index counts from 0 and must be below the number of shapes. With two shapes, 1
        // is the last valid index and 2 is refused.
        row("particle shape = count", v1, list({"/particles/0/shape", "2"}), false);
        row("particle shape negative", v1, list({"/particles/0/shape", "-1"}), false);
        row("radius 0.002", v1, list({"/particles/0/radius", "0.002"}), false);
        row("radius 0.16", v1, list({"/particles/0/radius", "0.16"}), false);
        row("period 0.5", v1, list({"/particles/0/period", "0.5"}), false);
        row("spin -721", v1, list({"/particles/0/spin", "-721"}), false);
        row("fade 0.46", v1, list({"/particles/0/fade", "0.46"}), false);
        row("x above 1", v1, list({"/particles/0/x", "1.01"}), false);
        row("drift missing", v1, list({"/particles/0/drift", "<remove>"}), false);

        // Sequence.
        row("loop 0.5", v3, list({"/sequence/loop", "0.5"}), false);
        row("loop 121", v3, list({"/sequence/loop", "121"}), false);
        row("vary as text", v3, list({"/sequence/vary", "\"yes\""}), false);
        row("no cues", v3, list({"/sequence/cues", "[]"}), false);
        row("no tracks", v3, list({"/sequence/tracks", "[]"}), false);
        // Cue times must strictly increase, so a second cue at 0 is refused just like one that
        // goes back in time.
        row("two cues at the same time", v3, list({"/sequence/cues/1/at", "0"}), false);
        // A cue has to start before the loop ends: with a loop of 10 s, a start at 10 is already
        // outside.
        row("cue at the loop's end", v3, list({"/sequence/cues/2/at", "10"}), false);
        row("cue before the previous", v3, list({"/sequence/cues/2/at", "1"}), false);
        row("cue life longer than the loop", v3, list({"/sequence/cues/0/life", "10.5"}), false);
        row("cue life 0.05", v3, list({"/sequence/cues/0/life", "0.05"}), false);
        row("cue scale 2.1", v3, list({"/sequence/cues/0/scale", "2.1"}), false);
        row("cue y negative", v3, list({"/sequence/cues/0/y", "-0.1"}), false);
        row("track shape = count", v3, list({"/sequence/tracks/1/shape", "2"}), false);
        row("track shape negative", v3, list({"/sequence/tracks/1/shape", "-1"}), false);
        row("one keyframe", v3, list({"/sequence/tracks/1/frames", "[[0,0,0,0,0,0]]"}), false);
        // A keyframe is exactly six numbers, the first being its time; five and seven are both
        // refused.
        row("keyframe of 7", v3, list({"/sequence/tracks/1/frames/1", "[1,0,0,0,0,0,0]"}), false);
        row("keyframe of 5", v3, list({"/sequence/tracks/1/frames/1", "[1,0,0,0,0]"}), false);
        // The times have to run from exactly 0 to exactly 1 and strictly increase between, so 0.01
        // at the start, 0.99 at the end and a repeated 0 each fail.
        row("first time 0.01", v3, list({"/sequence/tracks/1/frames/0/0", "0.01"}), false);
        row("last time 0.99", v3, list({"/sequence/tracks/1/frames/1/0", "0.99"}), false);
        row("times not increasing", v3, list({"/sequence/tracks/0/frames/1/0", "0"}), false);
        row("second value 6.1", v3, list({"/sequence/tracks/0/frames/1/1", "6.1"}), false);
        row("fourth value 0.41", v3, list({"/sequence/tracks/0/frames/1/3", "0.41"}), false);
        row("fifth value -1441", v3, list({"/sequence/tracks/0/frames/1/4", "-1441"}), false);
        row("sixth value 1.1", v3, list({"/sequence/tracks/0/frames/1/5", "1.1"}), false);
        row("keyframe number as text", v3, list({"/sequence/tracks/0/frames/1/5", "\"1\""}), false);

        // Shot timing and placement.
        row("no emitter", v3, list({"/sequence/emitter", "<remove>"}), true);
        row("emitter without placement", v3, list({"/sequence/emitter/placement", "<remove>"}), true);
        row("min interval 0.02", v3, list({"/sequence/emitter/minInterval", "0.02"}), false);
        row("max interval 121", v3, list({"/sequence/emitter/maxInterval", "121"}), false);
        row("max below min interval", v3, list({"/sequence/emitter/maxInterval", "0.4"}), false);
        row("burst phase 1", v3, list({"/sequence/emitter/burstPhase", "1"}), false);
        row("emitter missing a key", v3, list({"/sequence/emitter/burstPhase", "<remove>"}), false);
        row("jitter 0.6", v3, list({"/sequence/emitter/placement/jitterX", "0.6"}), false);
        // The limit is a product: 16 active × 2 tracks = 32 slots fit, 17 × 2 = 34 do not.
        row("max active 16 of 2 tracks", v3, list({"/sequence/emitter/placement/maxActive", "16"}), true);
        row("max active 17 of 2 tracks", v3, list({"/sequence/emitter/placement/maxActive", "17"}), false);
        row("max active 0", v3, list({"/sequence/emitter/placement/maxActive", "0"}), false);
        row("placement as text", v3, list({"/sequence/emitter/placement", "\"wide\""}), false);
        // A null placement counts as absent and is accepted, whereas text in its place refuses the
        // scene.
        row("placement null", v3, list({"/sequence/emitter/placement", "null"}), true);
    }

    void validity()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, edits);
        QFETCH(bool, accepted);
        const auto motion = RemoteCapsuleMotion::decode(mutated(SettingsFixture::load(fixture), edits));
        // decode() reports a bad scene through the empty optional, so refused rows need no
        // exception handling here.
        QCOMPARE(motion.scene.has_value(), accepted);
    }

    void maxActiveFollowsTheTrackCount_data()
    {
        QTest::addColumn<int>("tracks");
        QTest::addColumn<int>("maxActive");
        QTest::addColumn<bool>("accepted");
        // maxActive × tracks may not exceed 32: 5 × 6 = 30 fits and 5 × 7 = 35 does not; 32 × 1
        // just fits and 32 × 2 = 64 does not.
        QTest::newRow("5 tracks, 6") << 5 << 6 << true;
        QTest::newRow("5 tracks, 7") << 5 << 7 << false;
        QTest::newRow("32 tracks, 1") << 32 << 1 << true;
        QTest::newRow("32 tracks, 2") << 32 << 2 << false;
    }

    void maxActiveFollowsTheTrackCount()
    {
        QFETCH(int, tracks);
        QFETCH(int, maxActive);
        QFETCH(bool, accepted);
        Json::Value scene = SettingsFixture::load(QStringLiteral("capsule-motion-v3.json"));
        Json::Value &sequence = scene["sequence"];
        // A single cue puts at most 32 tracks on screen at once, which is within the slots, so the
        // verdict rests on maxActive. The outer braces make the array, the next ones its one cue.
        sequence["cues"] = {{{"at", 0}, {"x", 0.5}, {"y", 0.5}, {"life", 1}, {"scale", 1}}};
        sequence["tracks"] = Json::Value::array();
        // Alternates between the fixture's two shapes, so each index stays valid for any number of
        // tracks.
        for (int i = 0; i < tracks; ++i)
            sequence["tracks"].push_back({{"shape", i % 2}, {"frames", {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}}});
        sequence["emitter"]["placement"]["maxActive"] = maxActive;
        QCOMPARE(RemoteCapsuleMotion::decode(scene).scene.has_value(), accepted);
    }

    // Five cues are alive at cue 9 (those at 5 … 9): 5 × 3 tracks fit the 32 slots, 5 × 7 do not.
    void density_data()
    {
        QTest::addColumn<int>("tracks");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3 tracks") << 3 << true;
        // 5 × 6 = 30 fits. This also pins that the cue from 4, whose 5 s end exactly at 9, no
        // longer counts: six cues × 6 tracks would be 36.
        QTest::newRow("6 tracks") << 6 << true;
        QTest::newRow("7 tracks") << 7 << false;
    }

    void density()
    {
        QFETCH(int, tracks);
        QFETCH(bool, accepted);
        QCOMPARE(RemoteCapsuleMotion::decode(densityScene(tracks)).scene.has_value(), accepted);
    }

    void notASceneAtAll()
    {
        // Valid JSON of the wrong kind gives a default, empty motion instead of throwing, and such
        // a motion encodes to a default JSON value.
        QCOMPARE(RemoteCapsuleMotion::decode(Json::Value("sparkles")), RemoteCapsuleMotion());
        QCOMPARE(RemoteCapsuleMotion::decode(Json::Value::array()), RemoteCapsuleMotion());
        QCOMPARE(RemoteCapsuleMotion().encode(), Json::Ordered());
    }

    void encodingRoundTrips_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("v1") << "capsule-motion-v1.json";
        QTest::newRow("v2") << "capsule-motion-v2.json";
        QTest::newRow("v3") << "capsule-motion-v3.json";
    }

    void encodingRoundTrips()
    {
        QFETCH(QString, fixture);
        const Json::Value json = SettingsFixture::load(fixture);
        const auto motion = RemoteCapsuleMotion::decode(json);
        // Stops the row here if the fixture was refused; otherwise the comparisons below would
        // fail with a less telling message.
        QVERIFY(motion.scene);
        const QByteArray encoded = Json::encode(motion.encode());
        // Written at the record's own place, keys in field order, optional members only when present.
        QVERIFY(encoded.startsWith(R"({"version":)"));
        // Comparing parsed values ignores the order of keys, which is why the text itself is
        // checked for its first key above.
        QCOMPARE(Json::parseOrThrow(encoded), json);
        QCOMPARE(RemoteCapsuleMotion::decode(Json::parseOrThrow(encoded)), motion);
    }
};

// Q_OBJECT is used in a .cpp file, so the moc output has to be included after the class.
VELOR_TEST(CapsuleMotionTest)
#include "CapsuleMotionTest.moc"
