#pragma once

#include "platform/audio/DuplexEngine.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The scripted duplex engine: the test says what the input looks like and what fails, delivers
// input buffers (with host times) and player blocks on its own thread, completes scheduled
// buffers on command (also buffers the player already dropped, as a late notice would) and
// raises configuration changes. Everything it was asked to do is recorded.
class FakeDuplexEngine final : public audio::DuplexEngine {
public:
    struct Script {
        audio::StreamFormat input{48000, 1};
        QStringList devices; // UIDs setInputDevice accepts
        std::optional<QString> voiceProcessingFailure; // none: voice processing switches on
        bool startRaises = false;
        bool playRaises = false;
    };
    struct Scheduled {
        std::vector<float> samples;
        std::uint64_t tag = 0;
    };

    FakeDuplexEngine();
    explicit FakeDuplexEngine(Script script);

    // ---- Driving ----
    // Hands interleaved samples to the input tap; false when no tap is installed or not running.
    bool deliverInput(const std::vector<float> &interleaved, std::uint32_t channels, std::uint64_t hostTime = 0);
    // A buffer of `frames` frames, every sample `value`.
    bool deliverInputValue(float value, std::uint32_t frames, std::uint32_t channels);
    bool deliverPlayer(const std::vector<float> &samples);
    // Reports the played-back notice of a buffer with this tag.
    void playedBack(std::uint64_t tag);
    // Reports the oldest scheduled buffer not yet reported; false when there is none.
    bool playNext();
    void setRunning(bool running);
    void changeConfiguration();

    // ---- What happened ----
    [[nodiscard]] QList<Scheduled> scheduled() const;
    [[nodiscard]] QString device() const;
    [[nodiscard]] bool voiceProcessing() const;
    [[nodiscard]] int starts() const;
    [[nodiscard]] int playCalls() const;
    [[nodiscard]] int playerStops() const;
    [[nodiscard]] bool hasInputTap() const;
    [[nodiscard]] audio::StreamFormat tapFormat() const;

    // ---- audio::DuplexEngine ----
    audio::StreamFormat inputFormat() override;
    bool setInputDevice(const QString &uid) override;
    std::optional<QString> enableVoiceProcessing() override;
    void installInputTap(std::uint32_t bufferFrames, const audio::StreamFormat &format, InputTap tap) override;
    void removeInputTap() override;
    void installPlayerTap(std::uint32_t bufferFrames, PlayerTap tap) override;
    void removePlayerTap() override;
    void prepare() override;
    void start() override;
    void stop() override;
    bool isRunning() override;
    bool schedule(const float *samples, std::uint32_t frames, std::uint64_t tag) override;
    void play() override;
    void stopPlayer() override;
    bool isPlaying() override;
    void setPlayedBackHandler(PlayedBack handler) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    mutable std::recursive_mutex m_lock;
    Script m_script;
    QString m_device;
    bool m_voiceProcessing = false;
    InputTap m_inputTap;
    audio::StreamFormat m_tapFormat;
    PlayerTap m_playerTap;
    bool m_running = false;
    bool m_playing = false;
    int m_starts = 0;
    int m_playCalls = 0;
    int m_playerStops = 0;
    QList<Scheduled> m_scheduled;
    std::size_t m_nextToPlay = 0;
    PlayedBack m_playedBack;
    std::function<void()> m_configurationChanged;
};
