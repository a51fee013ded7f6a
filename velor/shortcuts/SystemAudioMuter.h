#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

class SerialQueue;

// The output device a duck changed: its id and its persistent UID (both must still match).
struct AudioDuckDevice {
    std::uint32_t id = 0;
    QString uid;
    friend bool operator==(const AudioDuckDevice &, const AudioDuckDevice &) = default;
};

// A lowered volume: the level before, the level written, and the level read back once the duck
// was seen to take effect.
struct AudioDuckVolumeState {
    enum class Reading { unknown, original, changed, ducked };

    float original = 0;
    float target = 0;
    std::optional<float> ducked;

    // What a reading of the output's volume means for this duck; adopts the first reading that
    // lies closer to the target than to the original as the ducked level.
    Reading classify(std::optional<float> reading);
    friend bool operator==(const AudioDuckVolumeState &, const AudioDuckVolumeState &) = default;
};

struct AudioDuckRequestState {
    int sequence = 0;
    bool recording = false;
    int recordingStarts = 0;
};

// Lowers the default output to a fifth of its level (never below 0.05) while the user dictates,
// or mutes it where the level cannot be set, and puts back exactly what it changed when the
// recording ends: after the start chime was heard, confirmed by reading back, retried after
// failures and device changes, never over a level the user chose meanwhile, undone at quit and,
// after a crash, at the next launch. Process-wide; its own work runs on one serial queue.
class SystemAudioMuter {
public:
    SystemAudioMuter() = delete;

    // Main thread.
    static void recordingStarted();
    static void recordingEnded();
    static void noteRoundStart();
    static int issueStartChime();
    static double outputLatencySeconds();
    static void afterPendingWork(std::function<void()> work);
    static void afterPendingWorkOnMain(std::function<void()> work);

    // The chime queue (sounding callbacks).
    static void startChimeSounding(int ticket);
    static void restorePendingNow();

    // At launch: a duck left behind by a crash or a kill is undone when the output still sits at
    // the lowered level, otherwise dropped. Runs on the queue.
    static void restoreLeftoverDuck();
    // Where that record lives.
    [[nodiscard]] static QString duckRecordPath();

    [[nodiscard]] static int latencyMilliseconds(std::uint32_t latency, std::uint32_t safetyOffset, double sampleRate);

    // Tests: the queue, the state, and a fresh start.
    static SerialQueue &queue();
    [[nodiscard]] static AudioDuckRequestState requestState();
    [[nodiscard]] static bool restorePending();
    [[nodiscard]] static bool reassertArmed();
    static void resetForTesting();
    // The quit path (what the will-terminate observer runs).
    static void applicationWillTerminate();
};
