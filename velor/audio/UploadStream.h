#pragma once

#include "core/SerialQueue.h"
#include "audio/PCMBuffer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class AudioConverter;
class UploadOpusEncoder;

// The audio part of a dictate or ask upload: an Opus packet stream ("clip.opus", "audio/opus") or
// the recording file's own bytes ("clip.wav", "audio/wav").
struct AudioUploadPart {
    QByteArray data;
    QString filename;
    QString contentType;
    friend bool operator==(const AudioUploadPart &, const AudioUploadPart &) = default;
};

// Encodes one recording to Opus while it is captured, so that the upload is ready when the user
// stops. The capture pipeline creates a stream per recording, registers it under the recording
// file's path and appends every captured buffer; the stream quantises the samples exactly as the
// WAV file does, resamples them to 16 kHz Int16 mono and encodes 60 ms Opus packets on a serial
// queue of its own.
//
// The Opus packet stream (what uploads and kept recordings carry): records of a 2-byte big-endian
// length N (1…1500) followed by one N-byte Opus packet of 960 samples at 16 kHz mono, 32000 bit/s.
// No header, no terminator: the stream ends where the data ends. A length of 0 is never written.
class UploadStream {
public:
    struct Output {
        QByteArray pcm16; // every 16 kHz sample, 16-bit little-endian
        QByteArray opus;  // the Opus packet stream
    };

    // A registered stream older than this is dropped at the next registration.
    static constexpr int registryLifetimeSeconds = 900;

    // None when the rate is unusable or a converter cannot be made: that recording has no stream.
    [[nodiscard]] static std::shared_ptr<UploadStream> create(double sampleRate);
    ~UploadStream();
    UploadStream(const UploadStream &) = delete;
    UploadStream &operator=(const UploadStream &) = delete;

    // The process-wide registry, keyed by the recording file's absolute, cleaned path. Registering
    // drops every entry registered 900 s or more before and keeps only the newest older one.
    static void registerStream(std::shared_ptr<UploadStream> stream, const QString &filePath);
    // Removes and returns the stream registered for the file (any spelling of its path), if any.
    [[nodiscard]] static std::shared_ptr<UploadStream> take(const QString &filePath);

    // From the capture thread, for each captured buffer; returns at once. Buffers without float
    // samples or with no frames are ignored. Channel 0 only.
    void append(const PCMBuffer &buffer);

    // Ends the stream after every buffer appended before it: drains the resampler, encodes the last
    // partial packet (padded with silence) and returns what was produced. None for a stream that
    // failed, was finished before or saw no audio. Waits for the stream's queue.
    [[nodiscard]] std::optional<Output> finish();

    // The audio part for a finished recording: a non-empty ".opus" file as it is; else the streamed
    // Opus when it matches the file; else the whole file encoded to Opus (denoised when that
    // helps); else the file's bytes as WAV. Runs on a worker thread. Throws FileReadError only
    // when that last read fails.
    [[nodiscard]] static QCoro::Task<AudioUploadPart> audioPart(QString filePath);

    // The recording file as an Opus packet stream. With a stream, its output is used when its
    // 16 kHz samples equal the file's and the denoiser left them alone, and one "MAC-UPLOAD" line
    // says which way was taken. None when the file holds no frames or converting or encoding fails;
    // throws FileReadError when the file cannot be opened or read as audio.
    [[nodiscard]] static std::optional<QByteArray> opusData(const QString &filePath,
                                                            std::shared_ptr<UploadStream> stream = {});

private:
    explicit UploadStream(const PCMFormat &format);
    void ingest(const PCMBuffer &buffer);
    void encodePending(const PCMBuffer &buffer, bool endOfInput);
    std::optional<Output> finishOnQueue();

    // Touched only on m_queue.
    PCMFormat m_format; // 32-bit float mono at the capture rate
    std::unique_ptr<AudioConverter> m_resampler;
    std::unique_ptr<UploadOpusEncoder> m_opusConverter;
    QByteArray m_pcm16;
    QByteArray m_opus;
    bool m_failed = false;
    bool m_finished = false;

    // Set by the destructor so that work still queued is dropped instead of done.
    std::atomic<bool> m_discarded{false};
    // Declared last, so it is destroyed first: it runs out what is queued (dropped, see above)
    // and joins its thread while the fields above still exist.
    SerialQueue m_queue;
};
