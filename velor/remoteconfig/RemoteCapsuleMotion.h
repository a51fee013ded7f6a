#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>
#include <vector>

// The HUD capsule's animation scene as the server may send it ("capsuleMotion"): vector shapes
// with particles (version 1), particles on a playback schedule (version 2), or a loop of cues and
// keyframed tracks (version 3). This client carries the scene (decodes, checks, caches and
// compares it); nothing here draws it.
struct RemoteCapsuleMotion {
    struct Playback {
        QString mode; // "random" or "fixed"
        qint64 durationSeconds = 0;
        qint64 minIntervalSeconds = 0;
        qint64 maxIntervalSeconds = 0;
        friend bool operator==(const Playback &, const Playback &) = default;
    };

    struct Particle {
        qint64 shape = 0; // index into the scene's shapes
        double x = 0;
        double phase = 0;
        double radius = 0;
        double period = 0;
        double alpha = 0;
        double drift = 0;
        double sway = 0;
        double spin = 0;
        double fade = 0;
        friend bool operator==(const Particle &, const Particle &) = default;
    };

    struct Sequence {
        struct CuePlacement {
            double jitterX = 0;
            double jitterY = 0;
            double bend = 0;
            double minGapX = 0;
            qint64 maxActive = 0;
            friend bool operator==(const CuePlacement &, const CuePlacement &) = default;
        };
        struct ShotTiming {
            std::optional<CuePlacement> placement;
            double minInterval = 0;
            double maxInterval = 0;
            double burstPhase = 0;
            friend bool operator==(const ShotTiming &, const ShotTiming &) = default;
        };
        struct Cue {
            double at = 0; // start within the loop
            double x = 0;
            double y = 0;
            double life = 0;
            double scale = 0;
            friend bool operator==(const Cue &, const Cue &) = default;
        };
        struct Track {
            qint64 shape = 0;
            // Keyframes of six numbers: time (0 … 1), then five animated values.
            std::vector<std::vector<double>> frames;
            friend bool operator==(const Track &, const Track &) = default;
        };

        std::optional<ShotTiming> emitter;
        double loop = 0; // seconds
        bool vary = false;
        std::vector<Cue> cues;
        std::vector<Track> tracks;
        friend bool operator==(const Sequence &, const Sequence &) = default;
    };

    // A path is a flat list of coordinates x0, y0, x1, y1, …; a shape is a list of paths.
    using Path = std::vector<double>;
    using Shape = std::vector<Path>;

    struct Scene {
        qint64 version = 0;
        qint64 revision = 0;
        std::optional<Playback> playback;
        std::optional<Sequence> sequence;
        QString id;
        std::vector<Shape> shapes;
        std::vector<Particle> particles;
        friend bool operator==(const Scene &, const Scene &) = default;
    };

    // The object under "capsuleMotion" is the scene itself.
    std::optional<Scene> scene;

    // Never fails. The scene is read strictly (every required key present with the right kind, a
    // present optional record well formed) and must then pass isValid(); otherwise `scene` is
    // absent.
    [[nodiscard]] static RemoteCapsuleMotion decode(const Json::Value &json);
    // The scene's keys in field order (optional members when present), or null without a scene.
    [[nodiscard]] Json::Ordered encode() const;

    // The scene's validity rules: per version which of playback and sequence it has, the id and
    // revision, 1…8 shapes of well-formed paths, the particles and their ranges, the playback
    // schedule, and the sequence's cues, tracks, keyframes, shot timing and density.
    [[nodiscard]] static bool isValid(const Scene &scene);

    friend bool operator==(const RemoteCapsuleMotion &, const RemoteCapsuleMotion &) = default;
};
