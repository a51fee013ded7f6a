#pragma once

#include "platform/audio/FileRecorder.h"
#include "platform/audio/WavFileWriter.h"

#include <pulse/simple.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace audio {

// The last-resort recorder: a blocking pa_simple reader on a thread of its own (its own server
// connection, independent of the shared loop) writing the default input into a WAV file, and
// metering the average power of what it read last.
class SimpleFileRecorder final : public FileRecorder {
public:
    static std::unique_ptr<FileRecorder> create(const QString &path, double sampleRate, QString *error);
    ~SimpleFileRecorder() override;

    void setMeteringEnabled(bool enabled) override { m_metering = enabled; }
    bool prepareToRecord() override;
    bool record() override;
    bool recordForDuration(double seconds) override;
    bool isRecording() override { return m_recording.load(); }
    void stop() override;
    void updateMeters() override;
    float averagePower(int channel) override;

private:
    struct SimpleDeleter {
        void operator()(pa_simple *simple) const { pa_simple_free(simple); }
    };

    SimpleFileRecorder(std::unique_ptr<WavFileWriter> writer, double sampleRate)
        : m_writer(std::move(writer)), m_sampleRate(sampleRate) {}
    void run();
    bool startLocked(); // m_lifecycle held

    std::unique_ptr<WavFileWriter> m_writer;
    const double m_sampleRate;
    std::unique_ptr<pa_simple, SimpleDeleter> m_simple;
    std::thread m_thread;
    std::mutex m_lifecycle; // record() and stop()
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_metering{false};
    std::int64_t m_frameLimit = -1; // set before the thread starts; -1: until stopped
    std::atomic<float> m_lastPower{-160.0f};
    float m_meteredPower = -160.0f;
};

} // namespace audio
