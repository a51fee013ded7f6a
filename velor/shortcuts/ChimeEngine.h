#pragma once

#include "shortcuts/InteractionSoundOutput.h"

#include "platform/audio/CuePlayback.h"

#include <QString>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The one chime engine of the process: a cue playback on the default output and the decoded
// cues, loaded on demand and kept across engine rebuilds. Used on the interaction-sound queue;
// the playing table is shared with the playback thread's played-back notices.
class ChimeEngine {
public:
    using Player = InteractionSoundOutput::Player;

    static ChimeEngine &shared();

    bool start();
    void stop();
    [[nodiscard]] bool isRunning();
    bool play(Player player, bool looping, float volume);
    void stopCue(Player player);
    [[nodiscard]] bool isPlaying(Player player);
    // The decoded cue of a player, loading it when needed; none when it cannot be had.
    std::shared_ptr<const audio::PcmCue> cue(Player player);

    // Where the bundled cues ("Click On", "Click Off") and the system sounds ("Pop", "Bottle")
    // are read from. Tests point these elsewhere; empty texts restore the built-in folders.
    static void setSoundFolders(const QString &bundle, const QString &system);
    // Drops the engine and every cached cue (tests).
    void reset();

private:
    ChimeEngine() = default;
    QString resolveFile(Player player);

    std::unique_ptr<audio::CuePlayback> m_engine;
    std::map<Player, std::shared_ptr<const audio::PcmCue>> m_cues;
    std::mutex m_lock;
    std::array<std::optional<std::uint64_t>, 4> m_playing;
    std::uint64_t m_generation = 0;
};
