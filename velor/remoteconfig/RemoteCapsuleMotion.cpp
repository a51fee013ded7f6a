/*
 * Turns the JSON of an animation scene into a checked record and writes such a record back.
 * Decoding has two passes: strict readers build a Scene and throw on a missing or wrongly typed
 * key, then isValid() checks ranges, counts and references between the parts. A scene is stored
 * when it passes both; otherwise the motion is left without one. The version decides which parts
 * belong together: 1 has particles alone, 2 adds playback, and 3 has a sequence in place of
 * particles, with optional playback. The encoder uses the same keys as the readers, so a key
 * changed on one side must change on the other.
 */
#include "remoteconfig/RemoteCapsuleMotion.h"

#include "remoteconfig/RemoteConfigJson.h"

#include <algorithm>
#include <cmath>

namespace {

using Motion = RemoteCapsuleMotion;
using Json::DecodingError;

// --- strict reading ----------------------------------------------------------------------------

[[noreturn]] void mismatch(const char *path)
{
    throw DecodingError(DecodingError::Kind::typeMismatch, path);
}

// Returns a reference into the caller's JSON, which must outlive its use; the loops below iterate
// over it directly. A missing key throws keyNotFound, while a value of another kind, null
// included, throws typeMismatch.
const Json::Value &requireArray(const Json::Value &object, const char *key)
{
    if (!object.is_object())
        mismatch(key);
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(DecodingError::Kind::keyNotFound, key);
    if (!it->is_array())
        mismatch(key);
    return *it;
}

// Reads a flat list in which one element that is not a number rejects the whole list. The path
// serves as the error's label; the length is left to the validity checks.
std::vector<double> numbers(const Json::Value &array, const char *path)
{
    if (!array.is_array())
        mismatch(path);
    std::vector<double> values;
    values.reserve(array.size());
    for (const Json::Value &element : array) {
        const auto number = Json::as<double>(element);
        if (!number)
            mismatch(path);
        values.push_back(*number);
    }
    return values;
}

Motion::Playback decodePlayback(const Json::Value &json)
{
    Motion::Playback playback;
    playback.mode = Json::require<QString>(json, "mode");
    playback.durationSeconds = Json::require<qint64>(json, "durationSeconds");
    playback.minIntervalSeconds = Json::require<qint64>(json, "minIntervalSeconds");
    playback.maxIntervalSeconds = Json::require<qint64>(json, "maxIntervalSeconds");
    return playback;
}

Motion::Particle decodeParticle(const Json::Value &json)
{
    Motion::Particle particle;
    particle.shape = Json::require<qint64>(json, "shape");
    particle.x = Json::require<double>(json, "x");
    particle.phase = Json::require<double>(json, "phase");
    particle.radius = Json::require<double>(json, "radius");
    particle.period = Json::require<double>(json, "period");
    particle.alpha = Json::require<double>(json, "alpha");
    particle.drift = Json::require<double>(json, "drift");
    particle.sway = Json::require<double>(json, "sway");
    particle.spin = Json::require<double>(json, "spin");
    particle.fade = Json::require<double>(json, "fade");
    return particle;
}

Motion::Sequence::CuePlacement decodePlacement(const Json::Value &json)
{
    Motion::Sequence::CuePlacement placement;
    placement.jitterX = Json::require<double>(json, "jitterX");
    placement.jitterY = Json::require<double>(json, "jitterY");
    placement.bend = Json::require<double>(json, "bend");
    placement.minGapX = Json::require<double>(json, "minGapX");
    placement.maxActive = Json::require<qint64>(json, "maxActive");
    return placement;
}

Motion::Sequence::ShotTiming decodeTiming(const Json::Value &json)
{
    Motion::Sequence::ShotTiming timing;
    // A timing without a placement is accepted, but a placement that is present must have its five
    // keys, or the exception drops the whole scene.
    if (const auto placement = Json::optional<Json::Value>(json, "placement"))
        timing.placement = decodePlacement(*placement);
    timing.minInterval = Json::require<double>(json, "minInterval");
    timing.maxInterval = Json::require<double>(json, "maxInterval");
    timing.burstPhase = Json::require<double>(json, "burstPhase");
    return timing;
}

Motion::Sequence::Cue decodeCue(const Json::Value &json)
{
    Motion::Sequence::Cue cue;
    cue.at = Json::require<double>(json, "at");
    cue.x = Json::require<double>(json, "x");
    cue.y = Json::require<double>(json, "y");
    cue.life = Json::require<double>(json, "life");
    cue.scale = Json::require<double>(json, "scale");
    return cue;
}

Motion::Sequence::Track decodeTrack(const Json::Value &json)
{
    Motion::Sequence::Track track;
    track.shape = Json::require<qint64>(json, "shape");
    // Frames of any length are accepted here; validTrack() requires six numbers in each before
    // anything indexes into them.
    for (const Json::Value &frame : requireArray(json, "frames"))
        track.frames.push_back(numbers(frame, "frames"));
    return track;
}

Motion::Sequence decodeSequence(const Json::Value &json)
{
    Motion::Sequence sequence;
    if (const auto emitter = Json::optional<Json::Value>(json, "emitter"))
        sequence.emitter = decodeTiming(*emitter);
    sequence.loop = Json::require<double>(json, "loop");
    sequence.vary = Json::require<bool>(json, "vary");
    for (const Json::Value &cue : requireArray(json, "cues"))
        sequence.cues.push_back(decodeCue(cue));
    for (const Json::Value &track : requireArray(json, "tracks"))
        sequence.tracks.push_back(decodeTrack(track));
    return sequence;
}

// Reads whatever parts are there without looking at the version; isValid() decides whether they
// fit it. "shapes" and "particles" must be arrays in every version, even where the particle list
// has to be empty.
Motion::Scene decodeScene(const Json::Value &json)
{
    Motion::Scene scene;
    scene.version = Json::require<qint64>(json, "version");
    scene.revision = Json::require<qint64>(json, "revision");
    if (const auto playback = Json::optional<Json::Value>(json, "playback"))
        scene.playback = decodePlayback(*playback);
    if (const auto sequence = Json::optional<Json::Value>(json, "sequence"))
        scene.sequence = decodeSequence(*sequence);
    scene.id = Json::require<QString>(json, "id");
    // Shapes nest three deep: a scene holds shapes, a shape holds paths, and a path is a flat list
    // of coordinates. [[[0, 0, 1, 0, 1, 1]]] is one shape with one path of six numbers.
    for (const Json::Value &shape : requireArray(json, "shapes")) {
        if (!shape.is_array())
            mismatch("shapes");
        Motion::Shape paths;
        for (const Json::Value &path : shape)
            paths.push_back(numbers(path, "shapes"));
        scene.shapes.push_back(std::move(paths));
    }
    for (const Json::Value &particle : requireArray(json, "particles"))
        scene.particles.push_back(decodeParticle(particle));
    return scene;
}

// --- validity ------------------------------------------------------------------------------------

// Inclusive; a NaN never passes.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

bool validPlayback(const Motion::Playback &playback)
{
    const bool fixed = playback.mode == QLatin1String("fixed");
    if (!fixed && playback.mode != QLatin1String("random"))
        return false;
    // Fixed playback carries its single interval in both fields, so they must agree.
    if (fixed && playback.minIntervalSeconds != playback.maxIntervalSeconds)
        return false;
    // The limits are inclusive, except that the duration must stay strictly below the shortest
    // interval: a duration of 60 with both intervals at 60 fails, while intervals of 61 pass. The
    // upper interval limit, 604800 seconds, is seven days.
    return playback.minIntervalSeconds >= 2 && playback.maxIntervalSeconds >= playback.minIntervalSeconds
        && playback.maxIntervalSeconds <= 604800 && playback.durationSeconds >= 1 && playback.durationSeconds <= 300
        && playback.durationSeconds < playback.minIntervalSeconds;
}

bool validPlacement(const Motion::Sequence::CuePlacement &placement, qint64 trackCount)
{
    // trackCount must be at least 1, because it is the divisor here; validSequence() rejects an
    // empty track list before it comes this far. The division rounds down so that maxActive times
    // the tracks stays within 32: with 5 tracks maxActive may be 6, which makes 30, and with 32
    // tracks it may be 1.
    return within(placement.jitterX, 0, 0.5) && within(placement.jitterY, 0, 0.5) && within(placement.bend, 0, 0.5)
        && within(placement.minGapX, 0, 1) && placement.maxActive >= 1 && placement.maxActive <= 32 / trackCount;
}

bool validTiming(const Motion::Sequence::ShotTiming &timing, qint64 trackCount)
{
    if (timing.placement && !validPlacement(*timing.placement, trackCount))
        return false;
    // Equal intervals pass. The comparisons are written so that a NaN in either interval fails
    // them.
    return within(timing.minInterval, 0.03, 120) && timing.maxInterval <= 120 && timing.minInterval <= timing.maxInterval
        && timing.maxInterval >= 0.03 && within(timing.burstPhase, 0.01, 0.99);
}

bool validTrack(const Motion::Sequence::Track &track, qint64 shapeCount)
{
    // A track names its shape by index into the scene's shape list, so the index must exist there.
    if (track.shape < 0 || track.shape >= shapeCount)
        return false;
    if (track.frames.size() < 2 || track.frames.size() > 16)
        return false;
    // This loop must finish before the checks below, which read elements 0 to 5 of the frames
    // without testing their length.
    for (const auto &frame : track.frames) {
        if (frame.size() != 6)
            return false;
    }
    // The exact comparison is deliberate in effect: 0 and 1 have exact floating-point forms, and a
    // track that starts at 0.001 is refused.
    if (track.frames.front()[0] != 0.0 || track.frames.back()[0] != 1.0)
        return false;
    for (size_t k = 0; k < track.frames.size(); ++k) {
        const auto &frame = track.frames[k];
        // With the ends pinned to 0 and 1, strictly rising first numbers also keep the ones
        // between in range, so they need no range check of their own. 0, 0.5, 0.5, 1 fails at the
        // third frame. The negated comparison rejects a NaN as well.
        if (k > 0 && !(frame[0] > track.frames[k - 1][0]))
            return false;
        if (!within(frame[1], -6, 6) || !within(frame[2], -6, 6) || !within(frame[3], 0, 0.4)
            || !within(frame[4], -1440, 1440) || !within(frame[5], 0, 1))
            return false;
    }
    return true;
}

bool validSequence(const Motion::Sequence &sequence, qint64 shapeCount)
{
    // The count limits come first because later steps lean on them: a track count of at least 1
    // allows the division in validPlacement(), and at most 32 cues keep the nested density loop
    // short.
    if (!within(sequence.loop, 1, 120) || sequence.cues.empty() || sequence.cues.size() > 32 || sequence.tracks.empty()
        || sequence.tracks.size() > 32)
        return false;
    const qint64 trackCount = qint64(sequence.tracks.size());
    if (sequence.emitter && !validTiming(*sequence.emitter, trackCount))
        return false;
    for (size_t k = 0; k < sequence.cues.size(); ++k) {
        const auto &cue = sequence.cues[k];
        if (!within(cue.x, 0, 1) || !within(cue.y, 0, 1))
            return false;
        // Cues must start at 0 or later, rise strictly and stay below the loop length. The density
        // check needs this, since it makes the difference of two starts plus the loop positive.
        if (!(cue.at >= 0) || (k > 0 && !(cue.at > sequence.cues[k - 1].at)) || !(cue.at < sequence.loop))
            return false;
        // A life may not exceed the loop. Otherwise a cue could overlap its own next round, and
        // the density check, which counts a cue once, would miss that.
        if (!within(cue.life, 0.1, sequence.loop) || !within(cue.scale, 0.1, 2))
            return false;
    }
    for (const auto &track : sequence.tracks) {
        if (!validTrack(track, shapeCount))
            return false;
    }
    // Density: at no cue may more cues be alive (started within the longest life before it,
    // around the loop) than the capsule's 32 drawing slots allow for all tracks together.
    double longestLife = 0;
    // The longest life stands for the life of every cue, so the count errs on the high side: short
    // cues are counted as if they lasted as long as the longest one.
    for (const auto &cue : sequence.cues)
        longestLife = std::max(longestLife, cue.life);
    for (const auto &cue : sequence.cues) {
        qint64 alive = 0;
        for (const auto &other : sequence.cues) {
            // The time from the start of the other cue forward to this one, around the loop. With
            // a loop of 10, cues at 1 and 9 and a longest life of 3, the cue at 9 lies 1 - 9 + 10
            // = 2 before the cue at 1 and counts; the other way round the distance is 18 mod 10 =
            // 8 and does not. A cue has distance 0 to itself, so alive is at least 1.
            if (std::fmod(cue.at - other.at + sequence.loop, sequence.loop) < longestLife)
                ++alive;
        }
        // Each living cue takes one slot per track. Two living cues with 16 tracks fill the 32
        // slots exactly; with 17 tracks they need 34, and the sequence is refused.
        if (alive * trackCount > 32)
            return false;
    }
    return true;
}

// The shape is an index into the scene's shape list, as in a track. The limits are inclusive, and
// one value outside them rejects the whole scene rather than the particle.
bool validParticle(const Motion::Particle &particle, qint64 shapeCount)
{
    return particle.shape >= 0 && particle.shape < shapeCount && within(particle.x, 0, 1) && within(particle.phase, 0, 1)
        && within(particle.radius, 0.003, 0.15) && within(particle.period, 1, 30) && within(particle.alpha, 0, 1)
        && within(particle.drift, -2, 2) && within(particle.sway, 0, 0.2) && within(particle.spin, -720, 720)
        && within(particle.fade, 0, 0.45);
}

bool validShape(const Motion::Shape &shape)
{
    if (shape.empty())
        return false;
    // Counts single numbers over the shape's paths together, not points: two paths of 512 numbers
    // fit exactly, while 512 and 514 exceed the limit.
    size_t total = 0;
    for (const auto &path : shape) {
        total += path.size();
        // An odd count would leave a coordinate without its partner, and fewer than six numbers
        // make fewer than three pairs.
        if (path.size() < 6 || path.size() % 2 != 0)
            return false;
        for (double coordinate : path) {
            // The margin lets values just past the edge through: 1.0005 passes and 1.002 does not.
            if (!within(coordinate, -1.001, 1.001))
                return false;
        }
    }
    return total <= 1024;
}

// --- writing -------------------------------------------------------------------------------------

Json::Ordered numbersJson(const std::vector<double> &values)
{
    // Starts as an explicit array, so that an empty list is written as [] and not as null.
    Json::Ordered array = Json::Ordered::array();
    for (double value : values)
        array.push_back(value);
    return array;
}

Json::Ordered encodeSequence(const Motion::Sequence &sequence)
{
    Json::Ordered json = Json::Ordered::object();
    // Optional parts are left out when absent instead of being written as null.
    if (sequence.emitter) {
        const auto &timing = *sequence.emitter;
        Json::Ordered emitter = Json::Ordered::object();
        if (timing.placement) {
            const auto &placement = *timing.placement;
            // The library turns a braced list whose entries are pairs beginning with a text into
            // an object, not an array. An entry of another form would change the kind of the whole
            // value.
            emitter["placement"] = {{"jitterX", placement.jitterX}, {"jitterY", placement.jitterY}, {"bend", placement.bend},
                                    {"minGapX", placement.minGapX}, {"maxActive", placement.maxActive}};
        }
        emitter["minInterval"] = timing.minInterval;
        emitter["maxInterval"] = timing.maxInterval;
        emitter["burstPhase"] = timing.burstPhase;
        json["emitter"] = std::move(emitter);
    }
    json["loop"] = sequence.loop;
    json["vary"] = sequence.vary;
    Json::Ordered cues = Json::Ordered::array();
    for (const auto &cue : sequence.cues)
        cues.push_back({{"at", cue.at}, {"x", cue.x}, {"y", cue.y}, {"life", cue.life}, {"scale", cue.scale}});
    json["cues"] = std::move(cues);
    Json::Ordered tracks = Json::Ordered::array();
    for (const auto &track : sequence.tracks) {
        Json::Ordered frames = Json::Ordered::array();
        for (const auto &frame : track.frames)
            frames.push_back(numbersJson(frame));
        Json::Ordered trackJson = Json::Ordered::object();
        trackJson["shape"] = track.shape;
        trackJson["frames"] = std::move(frames);
        tracks.push_back(std::move(trackJson));
    }
    json["tracks"] = std::move(tracks);
    return json;
}

} // namespace

RemoteCapsuleMotion RemoteCapsuleMotion::decode(const Json::Value &json)
{
    RemoteCapsuleMotion motion;
    try {
        // Built in a local and moved over after the check, so neither a half-read nor an invalid
        // scene reaches the result. A decoding error ends in the empty handler below and leaves
        // the motion without a scene.
        Scene scene = decodeScene(json);
        if (isValid(scene))
            motion.scene = std::move(scene);
    } catch (const DecodingError &) {
    }
    return motion;
}

bool RemoteCapsuleMotion::isValid(const Scene &scene)
{
    // Settles which optional parts the version allows or demands; the checks after the switch
    // apply to the three versions alike. A part that does not belong rejects the scene instead of
    // being ignored.
    switch (scene.version) {
    case 1:
        if (scene.playback || scene.sequence)
            return false;
        break;
    case 2:
        if (!scene.playback || !validPlayback(*scene.playback) || scene.sequence)
            return false;
        break;
    case 3:
        if (scene.playback && !validPlayback(*scene.playback))
            return false;
        // Version 3 must have its sequence. The shape count goes along because tracks refer to
        // shapes by index; with no shapes, any track fails.
        if (!scene.sequence || !validSequence(*scene.sequence, qint64(scene.shapes.size())))
            return false;
        break;
    // An unknown version is refused, so a later format gives no scene rather than a partly
    // understood one.
    default:
        return false;
    }
    if (scene.id.isEmpty() || scene.revision < 0)
        return false;
    if (scene.shapes.empty() || scene.shapes.size() > 8)
        return false;
    // Version 3 must have an empty particle list; versions 1 and 2 need 1 to 32 particles.
    if (scene.version == 3 ? !scene.particles.empty() : (scene.particles.empty() || scene.particles.size() > 32))
        return false;
    for (const auto &shape : scene.shapes) {
        if (!validShape(shape))
            return false;
    }
    const qint64 shapeCount = qint64(scene.shapes.size());
    // An empty list passes this test, which is what lets version 3 through.
    return std::all_of(scene.particles.begin(), scene.particles.end(),
                       [&](const Particle &particle) { return validParticle(particle, shapeCount); });
}

Json::Ordered RemoteCapsuleMotion::encode() const
{
    // A motion without a scene becomes JSON null, not an empty object.
    if (!scene)
        return nullptr;
    Json::Ordered json = Json::Ordered::object();
    json["version"] = scene->version;
    json["revision"] = scene->revision;
    if (scene->playback) {
        const auto &playback = *scene->playback;
        json["playback"] = {{"mode", Json::utf8(playback.mode)}, {"durationSeconds", playback.durationSeconds},
                            {"minIntervalSeconds", playback.minIntervalSeconds},
                            {"maxIntervalSeconds", playback.maxIntervalSeconds}};
    }
    if (scene->sequence)
        json["sequence"] = encodeSequence(*scene->sequence);
    json["id"] = Json::utf8(scene->id);
    Json::Ordered shapes = Json::Ordered::array();
    for (const auto &shape : scene->shapes) {
        Json::Ordered paths = Json::Ordered::array();
        for (const auto &path : shape)
            paths.push_back(numbersJson(path));
        shapes.push_back(std::move(paths));
    }
    json["shapes"] = std::move(shapes);
    Json::Ordered particles = Json::Ordered::array();
    // In version 3 this loop adds nothing, but the empty array is still written, because
    // decodeScene() requires the key.
    for (const auto &p : scene->particles) {
        particles.push_back({{"shape", p.shape}, {"x", p.x}, {"phase", p.phase}, {"radius", p.radius}, {"period", p.period},
                             {"alpha", p.alpha}, {"drift", p.drift}, {"sway", p.sway}, {"spin", p.spin}, {"fade", p.fade}});
    }
    json["particles"] = std::move(particles);
    return json;
}
