// Feedback: what runs off the GUI thread when the user sends or attaches something. Budgets on the
// CI machine: the body of the largest draft (three screenshots of 1.5 MB and a 4 MiB recording)
// below 150 ms; preparing a 4000 × 3000 photo below 1.5 s, and a noise image that takes all four
// encodes below 4 s; a 60-second recording's Opus stream turned into the WAV the player plays
// below 100 ms.
#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// With quality left at -1, Qt picks the format's default compression; photo() passes its own. A
// failed save() isn't reported, so the caller would get whatever was written, possibly nothing.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A photo-like picture: soft gradients with fine grain.
QByteArray photo()
{
    // RGB32 stores each pixel as one 32-bit QRgb, which the cast of scanLine() below depends on.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(0x30, 0x60, 0xC0));
    gradient.setColorAt(0.5, QColor(0xE0, 0xA0, 0x60));
    gradient.setColorAt(1, QColor(0x20, 0x50, 0x20));
    painter.fillRect(image.rect(), gradient);
    // Painting has to be finished before the pixels are changed directly through scanLine().
    painter.end();
    // A fixed seed yields the same grain on each run, so timings stay comparable.
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The remainder is 0 to 16, so grain runs from -8 to 8; converting to int before
            // subtracting keeps negatives from wrapping. One value shifts all three channels,
            // changing brightness rather than adding coloured specks.
            const int grain = int(random() % 17) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255), std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
    return encoded(image, "JPEG", 92);
}

// Black and white pixels at random: every encode stays above the limit.
QByteArray noise()
{
    QImage image(2000, 2000, QImage::Format_RGB32);
    std::mt19937 random(11);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random() & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    // PNG is lossless, so prepare() receives the noise unsoftened.
    return encoded(image, "PNG");
}

QByteArray randomBytes(qsizetype size, unsigned seed)
{
    // The memory may start uninitialized because the loop writes every byte, keeping the low eight
    // bits of each draw.
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 random(seed);
    for (char &byte : bytes)
        byte = char(random());
    return bytes;
}

void BM_FeedbackBodyLargestDraft(benchmark::State &state)
{
    FeedbackDraft draft;
    FeedbackDraft::Record record;
    record.text = QStringLiteral("明天下午三点在四号会议室开会");
    record.at = 1'709'647'620.0;
    draft.attach(record);
    // U+4E2D takes three bytes in UTF-8, so 2000 characters make 6000 bytes there.
    draft.text = QString(2000, QChar(0x4E2D));
    // Seeds 0, 1 and 2, and 9 for the audio, give each attachment different content.
    for (unsigned i = 0; i < 3; ++i)
        draft.images.append(randomBytes(FeedbackDraft::kMaxImageBytes, i));
    const QByteArray audio = randomBytes(FeedbackDraft::kMaxAudioBytes, 9);
    const QMap<QString, QString> diagnostics{{QStringLiteral("platform"), QStringLiteral("Linux")}};
    for (auto _ : state)
        benchmark::DoNotOptimize(draft.jsonBody(diagnostics, audio));
    // This text is fixed: change it along with kMaxImageBytes or kMaxAudioBytes.
    state.SetLabel("3 × 1.5 MB + 4 MiB");
}
BENCHMARK(BM_FeedbackBodyLargestDraft)->Unit(benchmark::kMillisecond);

void BM_FeedbackPreparePhoto4000x3000(benchmark::State &state)
{
    // Built once, before timing starts, and kept if the library calls the function again.
    static const QByteArray bytes = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(FeedbackImage::prepare(bytes));
}
BENCHMARK(BM_FeedbackPreparePhoto4000x3000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FeedbackPrepareNoiseFourEncodes(benchmark::State &state)
{
    static const QByteArray bytes = noise();
    for (auto _ : state) {
        // A result here means an encode fitted, so the run would not have measured the full
        // four-encode path and is reported as an error.
        if (FeedbackImage::prepare(bytes))
            state.SkipWithError("the noise image came under the limit");
    }
}
BENCHMARK(BM_FeedbackPrepareNoiseFourEncodes)->Unit(benchmark::kMillisecond)->Iterations(1);

// Speech-like audio: syllable-shaped tone bursts.
std::vector<std::int16_t> speech(double seconds)
{
    // At 16000 samples a second, speech(60) holds 960,000 samples.
    std::vector<std::int16_t> samples(std::size_t(16000 * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        const double syllable = std::fmod(t, 0.4);
        // Each 0.4 s period holds a 0.25 s half-sine swell, then 0.15 s of silence. At 0.125 s the
        // envelope is sin(π/2) = 1; from 0.25 s it is 0.
        const double envelope = syllable < 0.25 ? std::sin(std::numbers::pi * syllable / 0.25) : 0.0;
        const double pitch = 180 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
        // The amplitude never exceeds 9000, well inside the 16-bit range, so the conversion cannot
        // overflow.
        samples[i] = std::int16_t(envelope * 9000 * std::sin(2 * std::numbers::pi * pitch * t));
    }
    return samples;
}

void BM_FeedbackOpusToWav60s(benchmark::State &state)
{
    static const QByteArray stream = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("speech.wav"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(HistoryRecording::wavData(speech(60), 16000));
        // Closing flushes the WAV to disk before opusData() opens it by path; the directory lasts
        // until the lambda returns.
        file.close();
        return UploadStream::opusData(path).value_or(QByteArray());
    }();
    // Without this check, a failed encode would be timed as a very fast conversion.
    if (stream.isEmpty()) {
        state.SkipWithError("no Opus stream");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryRecording::wavDataFromOpusStream(stream));
    state.SetLabel("60 s of speech");
}
BENCHMARK(BM_FeedbackOpusToWav60s)->Unit(benchmark::kMillisecond);

} // namespace
