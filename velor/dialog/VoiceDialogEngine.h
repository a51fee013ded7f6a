#pragma once

#include "dialog/BargeInDetector.h"
#include "dialog/VoiceDialogAudio.h"

#include "audio/PCMBuffer.h"
#include "audio/PCMBufferView.h"

#include "core/VelorError.h"

#include "platform/audio/DuplexEngine.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AudioConverter;
class OpusStreamDecoder;
class OpusStreamEncoder;

// Why a voice dialog's audio could not start: the microphone cannot be set, the input has no
// usable format, or its audio cannot be converted. No text of its own.
class VoiceDialogEngineError final : public VelorError {
public:
    enum class Kind { converterUnavailable };
    explicit VoiceDialogEngineError(Kind kind = Kind::converterUnavailable) : kind(kind) {}
    [[nodiscard]] QString sourceText() const override { return {}; }
    friend bool operator==(const VoiceDialogEngineError &a, const VoiceDialogEngineError &b)
    {
        return a.kind == b.kind;
    }
    Kind kind;
};

// The audio side of one live voice dialog: the microphone, reduced to 16 kHz mono and cut into
// Opus packets for the uplink, and the assistant's reply speech, decoded from downlink packets and
// played. It reports a level for the orb (the microphone while the assistant is silent, the
// playback while it is audible), a barge-in when the user talks over the assistant (full duplex
// only), the first microphone buffer, and once that the system stopped the audio.
//
// Full duplex (echo cancellation on) keeps the uplink open while the assistant is audible and
// listens for barge-ins; half duplex drops the microphone while it is audible (the user taps the
// orb instead). The assistant is audible while `speaking` is set or scheduled playback has not
// been heard yet.
//
// Threads: everything on the GUI thread except processUplink() (the input tap thread) and
// playbackLevel() (the player tap thread), and the played-back notices (the player's thread).
// The callbacks onUplinkPacket, onBargeIn, onCaptureReady and onLevel run on those audio threads.
class VoiceDialogEngine : public QObject, public VoiceDialogAudio {
    Q_OBJECT
public:
    static constexpr std::uint32_t kTapFrames = 1024;
    static constexpr int kGraceBuffers = 4;
    static inline const QString kSkipVoiceProcessingKey = QStringLiteral("VelorVoiceSkipVP");
    static inline const QString kForceHalfDuplexKey = QStringLiteral("VelorVoiceForceHalfDuplex");
    static inline const QString kPreferredMicrophoneKey = QStringLiteral("velor.mac.preferredMicrophoneID");

    // None when the Opus encoder or decoder cannot be made or there is no duplex engine (the
    // system's own when `engine` is none).
    [[nodiscard]] static std::unique_ptr<VoiceDialogEngine> create(std::unique_ptr<audio::DuplexEngine> engine = nullptr);
    ~VoiceDialogEngine() override;

    // Prepares the input (off the GUI thread), settles the duplex mode, installs the taps and
    // starts. Returns at once when active or starting. Throws VoiceDialogEngineError, the
    // catcher's PlatformCallException, or the engine's own start error.
    QCoro::Task<> start() override;
    // Stops capture and playback; during a start it only records the request.
    void stop() override;
    // Silences the assistant and forgets every scheduled buffer.
    void stopPlayback() override;
    void playDownlink(const QByteArray &packet) override;

    void setMuted(bool muted) override { m_muted.store(muted); }
    [[nodiscard]] bool muted() const override { return m_muted.load(); }
    void setSpeaking(bool speaking) override { m_speaking.store(speaking); }
    [[nodiscard]] bool speaking() const override { return m_speaking.load(); }

    [[nodiscard]] bool isActive() const { return m_isActive; }
    [[nodiscard]] bool isStarting() const { return m_isStarting; }
    [[nodiscard]] bool aecEnabled() const { return m_aecEnabled.load(); }
    [[nodiscard]] std::int64_t pendingPlaybackBuffers() const;
    [[nodiscard]] std::int64_t downlinkCount() const { return m_downlinkCount; }


    // The input tap handler (input tap thread) and the player tap handler (player tap thread).
    void processUplink(const PCMBufferView &buffer);
    void playbackLevel(const float *samples, std::uint32_t frames);

    // Level of a block: min(1, √(RMS ÷ 5000)) with RMS in 16-bit units; 0 for an empty block.
    [[nodiscard]] static float level(const std::int16_t *samples, std::size_t count);
    [[nodiscard]] static float level(const float *samples, std::size_t count);
    // Peak mixdown: per frame the sample of largest magnitude (the lowest channel wins ties),
    // clamped to −1…1. False when the buffer has no float data or no frames.
    static bool mixdown(const PCMBufferView &buffer, float *mono);

private:
    struct PreparedInput {
        bool aecEnabled = false;
        PCMFormat hardwareFormat;
    };

    VoiceDialogEngine(std::unique_ptr<audio::DuplexEngine> engine, std::unique_ptr<OpusStreamEncoder> encoder,
                         std::unique_ptr<OpusStreamDecoder> decoder);

    static PreparedInput prepareInput(audio::DuplexEngine &engine, bool skipVoiceProcessing,
                                      std::optional<QString> preferredMicrophone);
    void installAndStart(const PCMFormat &hardwareFormat);
    void abortStart();
    void configurationChanged();
    void reportSystemStop(const QString &reason);
    [[nodiscard]] bool audible() const;
    void playedBack(std::uint64_t generation);

    std::unique_ptr<OpusStreamEncoder> m_encoder;
    std::unique_ptr<OpusStreamDecoder> m_decoder;
    std::unique_ptr<AudioConverter> m_audioConverter;
    std::optional<PCMFormat> m_monoFormat;
    BargeInDetector m_bargeInDetector;

    mutable std::mutex m_pendingPlaybackLock;
    std::int64_t m_pendingPlaybackBuffers = 0; // guarded by m_pendingPlaybackLock
    std::uint64_t m_playbackGeneration = 0;    // guarded by m_pendingPlaybackLock

    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_speaking{false};
    std::atomic<bool> m_aecEnabled{false};
    bool m_lastAudibleOnAudioThread = false;
    bool m_isActive = false;
    std::int64_t m_uplinkTapCount = 0;
    std::int64_t m_uplinkPacketCount = 0;
    std::int64_t m_downlinkCount = 0;
    int m_channelProbeAudible = 0;
    int m_channelProbeQuiet = 0;
    std::int64_t m_ttsAudibleSinceTaps = 0;
    bool m_isStarting = false;
    bool m_stopRequestedWhileStarting = false;
    bool m_observingConfiguration = false;
    bool m_reportedSystemStop = false;

    // Scratch of the input tap thread, sized at start.
    std::vector<float> m_mono;
    std::vector<std::int16_t> m_converted;
    std::vector<float> m_playback; // GUI thread: one decoded packet as floats

    // The start's background steps share these; the destructor detaches every tap and handler
    // before anything above goes.
    std::shared_ptr<struct VoiceDialogEngineStartGuard> m_startGuard;
    std::shared_ptr<audio::DuplexEngine> m_engine;
};
