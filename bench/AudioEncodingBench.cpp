// Audio encoding and export: what the user waits for between stopping a recording and the upload,
// and what runs beside the capture.
#include "audio/DictationDenoiser.h"
#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "audio/OpusStreamEncoder.h"
#include "audio/SampleQuantization.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

// Speech-like audio: syllable-shaped tone bursts over a faint hiss.
std::vector<float> speech(double rate, double seconds, double noise)
{
    std::vector<float> samples(std::size_t(rate * seconds));
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        const double syllable = std::fmod(t, 0.4);
        const double envelope = syllable < 0.25 ? std::sin(std::numbers::pi * syllable / 0.25) : 0.0;
        const double pitch = 180 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
        state = state * 1664525u + 1013904223u;
        const double hiss = (double(state >> 8) / 16777216.0 - 0.5) * noise * 3.46;
        samples[i] = float(envelope * 0.3 * std::sin(2 * std::numbers::pi * pitch * t) + hiss);
    }
    return samples;
}

std::vector<std::int16_t> toInt16(const std::vector<float> &samples)
{
    std::vector<std::int16_t> out(samples.size());
    SampleQuantization::toInt16(samples.data(), out.data(), samples.size());
    return out;
}

// One 60 ms packet at the upload rate.
void BM_OpusEncodePacket(benchmark::State &state)
{
    auto encoder = OpusStreamEncoder::create(OpusFormat::uploadBitRate);
    const auto samples = toInt16(speech(16000, 3, 0.001));
    std::size_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder->encodePacket(samples.data() + offset));
        offset = (offset + 960) % (samples.size() - 960);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpusEncodePacket)->Unit(benchmark::kMicrosecond);

// A 10-minute recording at 48 kHz through the upload stream, in 20 ms capture buffers: resampling
// and encoding beside the capture, then the finish at the stop.
void BM_UploadStreamRecording10Min(benchmark::State &state)
{
    static const std::vector<float> recording = speech(48000, 600, 0.001);
    auto buffer = *PCMBuffer::make(*PCMFormat::standard(48000, 1), 960);
    for (auto _ : state) {
        auto stream = UploadStream::create(48000);
        for (std::size_t offset = 0; offset < recording.size(); offset += 960) {
            std::copy_n(recording.data() + offset, 960, buffer.floatChannel(0));
            buffer.setFrameLength(960);
            stream->append(buffer);
        }
        benchmark::DoNotOptimize(stream->finish());
    }
    state.SetLabel("600 s of audio per iteration");
}
BENCHMARK(BM_UploadStreamRecording10Min)->Unit(benchmark::kMillisecond)->Iterations(1);

// The fall-back at the stop when the streamed result cannot be used: read, convert and encode
// the whole 10-minute WAV file.
void BM_WholeFileOpus10Min(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(HistoryRecording::wavData(toInt16(speech(48000, 600, 0.001)), 48000));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(UploadStream::opusData(path));
    state.SetLabel("600 s of audio per iteration");
}
BENCHMARK(BM_WholeFileOpus10Min)->Unit(benchmark::kMillisecond)->Iterations(1);

// Export of a kept 10-minute recording (10000 packets) as an Ogg Opus file.
void BM_OggExport10Min(benchmark::State &state)
{
    auto encoder = OpusStreamEncoder::create(OpusFormat::uploadBitRate);
    const auto samples = toInt16(speech(16000, 6, 0.001));
    QByteArray stream;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray packet = *encoder->encodePacket(samples.data() + (i % 99) * 960);
        stream.append(char(packet.size() >> 8));
        stream.append(char(packet.size() & 0xFF));
        stream.append(packet);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryRecording::oggOpusData(stream));
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_OggExport10Min)->Unit(benchmark::kMillisecond);

// The denoiser on its longest input, 60 s of noisy dictation; items are seconds of audio.
void BM_DenoiserThroughput(benchmark::State &state)
{
    const auto samples = toInt16(speech(16000, 60, 0.03));
    for (auto _ : state)
        benchmark::DoNotOptimize(DictationDenoiser::denoise(samples, -18));
    state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_DenoiserThroughput)->Unit(benchmark::kMillisecond);

} // namespace
