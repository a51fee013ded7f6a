/*
 * Records mono 16-bit sound into a WAV file with blocking reads on a worker thread. The start
 * methods set the frame limit and launch run(), which reads, writes and meters until it is
 * stopped, reaches the limit or fails. stop() joins that thread before it releases the connection
 * and closes the file, so it is needed even after a recording that ended by itself.
 */
#include "platform/audio/linux/SimpleFileRecorder.h"

#include <pulse/error.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace audio {

std::unique_ptr<FileRecorder> SimpleFileRecorder::create(const QString &path, double sampleRate, QString *error)
{
    // Written as a negated range so that NaN is refused as well.
    if (!(sampleRate >= 8000 && sampleRate <= 384000)) {
        if (error)
            *error = QStringLiteral("unsupported sample rate");
        return nullptr;
    }
    int errorNumber = 0;
    auto writer = WavFileWriter::create(path, std::uint32_t(sampleRate), &errorNumber);
    if (!writer) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errorNumber));
        return nullptr;
    }
    return std::unique_ptr<FileRecorder>(new SimpleFileRecorder(std::move(writer), sampleRate));
}

SimpleFileRecorder::~SimpleFileRecorder()
{
    stop();
}

bool SimpleFileRecorder::prepareToRecord()
{
    return m_writer && m_writer->isOpen();
}

bool SimpleFileRecorder::recordForDuration(double seconds)
{
    std::lock_guard locker(m_lifecycle);
    // A thread that has finished but was not joined also blocks a new start; assigning over it
    // would terminate the program.
    if (!(seconds > 0) || m_recording || m_thread.joinable())
        return false;
    // For example, 2.5 s at 16000 Hz gives a limit of 40000 frames.
    m_frameLimit = std::llround(seconds * m_sampleRate);
    return startLocked();
}

bool SimpleFileRecorder::record()
{
    std::lock_guard locker(m_lifecycle);
    m_frameLimit = -1;
    return startLocked();
}

bool SimpleFileRecorder::startLocked()
{
    if (m_recording || !prepareToRecord() || m_thread.joinable())
        return false;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(m_sampleRate), 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    // Fragments of 10 ms match the reads in run(): at 16000 Hz that is 160 samples, or 320 bytes.
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(10000, &spec));
    attributes.tlength = attributes.prebuf = attributes.minreq = std::uint32_t(-1);
    int error = 0;
    m_simple.reset(pa_simple_new(nullptr, "Velor", PA_STREAM_RECORD, nullptr, "Velor dictation", &spec, nullptr,
                                 &attributes, &error));
    if (!m_simple)
        return false;
    m_stopRequested = false;
    // Set before the thread exists, so a run() that fails at once can clear it without being
    // overwritten here.
    m_recording = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimpleFileRecorder::run()
{
    // 10 ms reads, so a stop request is seen quickly. The server converts to 16-bit.
    std::vector<std::int16_t> samples(std::size_t(m_sampleRate / 100));
    while (!m_stopRequested.load()) {
        int error = 0;
        if (pa_simple_read(m_simple.get(), samples.data(), samples.size() * sizeof(std::int16_t), &error) < 0)
            break; // the server or the device went away: the recorder stops by itself
        std::size_t take = samples.size();
        // Cuts the last block to the limit: with 39900 of 40000 frames written, only 100 of the
        // 160 read are kept.
        if (m_frameLimit >= 0)
            take = std::size_t(std::min<std::int64_t>(std::int64_t(take), m_frameLimit - m_writer->framesWritten()));
        if (!m_writer->write(samples.data(), take))
            break;
        if (m_metering.load()) {
            double sum = 0;
            for (std::int16_t sample : samples)
                sum += (double(sample) / 32768.0) * (double(sample) / 32768.0);
            const double rms = std::sqrt(sum / double(samples.size()));
            // Decibels relative to full scale: a steady 16384 has an RMS of 0.5 and gives about -6
            // dB. Digital silence gets the floor of -160 directly, as its logarithm would be minus
            // infinity.
            m_lastPower = rms > 0 ? float(std::max(-160.0, 20.0 * std::log10(rms))) : -160.0f;
        }
        if (m_frameLimit >= 0 && m_writer->framesWritten() >= m_frameLimit) {
            m_writer->close(); // complete before anyone sees the recorder stopped
            break;
        }
    }
    m_recording = false;
}

void SimpleFileRecorder::stop()
{
    std::lock_guard locker(m_lifecycle);
    m_stopRequested = true;
    // run() uses the connection and the writer without a lock, so both must outlive it. It never
    // takes m_lifecycle, so joining while holding that cannot deadlock; the wait lasts until the
    // pending read returns.
    if (m_thread.joinable())
        m_thread.join();
    m_simple.reset();
    m_recording = false;
    if (m_writer)
        m_writer->close();
}

void SimpleFileRecorder::updateMeters()
{
    // Takes a snapshot, so averagePower() gives the same value until the next update.
    m_meteredPower = m_lastPower.load();
}

float SimpleFileRecorder::averagePower(int channel)
{
    return channel == 0 ? m_meteredPower : -160.0f;
}

} // namespace audio
