#pragma once

#include "core/CancelToken.h"
#include "core/SharedTask.h"
#include "remoteconfig/Entitlements.h"
#include "speech/VelorVoiceFocusNative.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

struct evp_md_ctx_st;

// The part of a recording's PCM a WAV file header describes.
struct WavLayout {
    quint16 formatTag = 0; // 1: integer PCM, 3: float (an extensible header's sub-format)
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
    qint64 dataOffset = 0; // where the samples start
    // 16-bit signed little-endian mono integer PCM: what the streaming pass reads.
    [[nodiscard]] bool isInt16Mono() const { return formatTag == 1 && channels == 1 && bitsPerSample == 16 && sampleRate > 0; }
    // The layout of a RIFF/WAVE header (the data chunk may still be growing); none when `header`
    // is not one or ends before the data chunk starts.
    [[nodiscard]] static std::optional<WavLayout> parse(const QByteArray &header);
};

// Filters a dictation recording while it is still being written: a pass on the background pool
// follows the growing WAV file block by block (8,192 frames), converts each block to 16 kHz and
// feeds it to an engine stream, hashing exactly what it fed. When recording stops, the finishing
// pass (SpeakerFocus::filterRecording) reuses that progress when the finished recording starts
// with the same bytes, and feeds only the rest. Destroying the filter cancels the pass.
class StreamingSpeakerFocus {
public:
    static constexpr qint64 kBlockFrames = 8192;
    static constexpr qint64 kBlockBytes = kBlockFrames * 2;
    static constexpr std::chrono::milliseconds kWait{100};

    // What a pass reached: the open stream, what it was opened with, and the bytes it took.
    class Prefix {
    public:
        Prefix(std::unique_ptr<VelorVoiceFocusStream> stream, QByteArray profile, QString models);
        ~Prefix();
        Prefix(const Prefix &) = delete;
        Prefix &operator=(const Prefix &) = delete;

        // Appends converted PCM to the stream and the digest; false when the stream refused it.
        bool append(const QByteArray &pcm);
        // True when bytes were streamed, the profile and models are the same, and `recording`
        // (the whole converted recording) starts with exactly the streamed bytes.
        [[nodiscard]] bool matches(const QByteArray &recording, const QByteArray &profile, const QString &models) const;

        [[nodiscard]] qint64 byteCount() const { return m_byteCount; }
        [[nodiscard]] VelorVoiceFocusStream &stream() { return *m_stream; }
        [[nodiscard]] std::unique_ptr<VelorVoiceFocusStream> takeStream() { return std::move(m_stream); }

    private:
        std::unique_ptr<VelorVoiceFocusStream> m_stream;
        QByteArray m_profile;
        QString m_models;
        qint64 m_byteCount = 0;
        evp_md_ctx_st *m_digest;
    };
    using PrefixHandle = std::shared_ptr<Prefix>;

    // Starts the pass over `recording` (GUI thread).
    StreamingSpeakerFocus(QString recording, QByteArray profile, QString models,
                             std::optional<Entitlements::VoiceFocusConfig> config);
    ~StreamingSpeakerFocus();
    StreamingSpeakerFocus(const StreamingSpeakerFocus &) = delete;
    StreamingSpeakerFocus &operator=(const StreamingSpeakerFocus &) = delete;

    // Cancels the pass and gives what it reached; none when it failed.
    QCoro::Task<PrefixHandle> stop();

    // The pass itself: none when the file is not 16-bit mono PCM, no stream opens, or a read,
    // conversion or append fails; the Prefix once `cancel` fires. Waits kWait on the scheduler
    // whenever no full block is there yet.
    static QCoro::Task<PrefixHandle> feedWhileRecording(QString recording, QByteArray profile, QString models,
                                                        std::optional<Entitlements::VoiceFocusConfig> config,
                                                        CancelToken cancel);

private:
    CancelSource m_cancel;
    SharedTask<PrefixHandle> m_work;
};
