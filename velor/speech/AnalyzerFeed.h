#pragma once

#include "speech/VeskLiveCaptionSession.h"

#include <deque>

class AudioConverter;

// The session's unbounded input: chunks pushed by feed() from any thread, taken by the analyzer
// feed. close() ends it after what is queued; interrupt() ends the waiting at once.
class SampleQueue {
public:
    void push(VeskLiveCaptionSession::Samples chunk);
    void close();
    void interrupt();
    // Blocks until a chunk comes; none once closed and drained, or interrupted.
    std::optional<VeskLiveCaptionSession::Samples> pop();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<VeskLiveCaptionSession::Samples> m_chunks;
    bool m_closed = false;
    bool m_interrupted = false;
};

// What the analyzer pulls: each chunk of the session's input, gained and converted from float at
// the capture rate to 16 kHz Int16 with one converter for the whole run. Every chunk taken
// releases its frames from the backlog; a chunk that cannot be converted is dropped and counted.
// The end signal is finished when the input has ended.
class AnalyzerFeed final : public SpeechInput {
public:
    AnalyzerFeed(std::shared_ptr<SampleQueue> input, float gain, std::unique_ptr<AudioConverter> converter,
                 std::shared_ptr<VeskLiveCaptionSession::Trace> trace,
                 std::shared_ptr<VeskLiveCaptionSession::EndSignal> ended);
    ~AnalyzerFeed() override;

    std::optional<QByteArray> next() override;
    void interrupt() override;

    // The chunk in the analyzer's format (empty while the resampler fills its delay), or none
    // when it cannot be converted (no frames, a failed conversion).
    std::optional<QByteArray> convert(const VeskLiveCaptionSession::Samples &chunk);
    // Room for the converted frames: ceil(n × out ÷ in) + 32.
    [[nodiscard]] static qint64 outputCapacity(qint64 frames, double inputRate, double outputRate);
    // Copies the chunk's samples × gain, clamped to −1…1 (NaN → −1); a gain of exactly 1 copies.
    static void copySamples(const VeskLiveCaptionSession::Samples &chunk, float *destination, float gain);

private:
    std::shared_ptr<SampleQueue> m_input;
    float m_gain;
    std::unique_ptr<AudioConverter> m_converter;
    std::shared_ptr<VeskLiveCaptionSession::Trace> m_trace;
    std::shared_ptr<VeskLiveCaptionSession::EndSignal> m_ended;
};
