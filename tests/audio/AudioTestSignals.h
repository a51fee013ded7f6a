#pragma once

#include "audio/HistoryRecording.h"
#include "audio/SampleQuantization.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Synthetic audio for the encoding tests: deterministic, so every run sees the same samples.
namespace AudioTestSignals {

inline std::vector<float> sine(double rate, double seconds, double frequency, double amplitude)
{
    std::vector<float> samples(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

// White noise with the given RMS (uniform, from a small linear congruential generator: cheap
// and the same on every run).
class Hiss {
public:
    explicit Hiss(double level, std::uint32_t seed = 7) : m_scale(level * std::sqrt(12.0)), m_state(seed) {}
    double operator()()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (double(m_state >> 8) / 16777216.0 - 0.5) * m_scale;
    }

private:
    double m_scale;
    std::uint32_t m_state;
};

// Something like dictation: tone bursts of changing pitch with quiet pauses over a faint hiss.
// noiseLevel sets the hiss (0.0005 is a quiet room, 0.05 a loud fan).
inline std::vector<float> speechLike(double rate, double seconds, double noiseLevel, unsigned seed = 7)
{
    Hiss noise(noiseLevel, seed);
    std::vector<float> samples(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        const double syllable = std::fmod(t, 0.4);
        const double envelope = syllable < 0.25 ? std::sin(std::numbers::pi * syllable / 0.25) : 0.0;
        const double pitch = 180 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
        const double voice = 0.3 * std::sin(2 * std::numbers::pi * pitch * t)
                             + 0.15 * std::sin(2 * std::numbers::pi * 3.1 * pitch * t);
        samples[i] = float(envelope * voice + noise());
    }
    return samples;
}

inline std::vector<std::int16_t> toInt16(const std::vector<float> &samples)
{
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = SampleQuantization::toInt16(samples[i]);
    return out;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A 16-bit mono WAV recording as the capture sink writes it.
inline bool writeWAV(const QString &path, const std::vector<float> &samples, int rate)
{
    return writeFile(path, HistoryRecording::wavData(toInt16(samples), rate));
}

// SNR in dB of `decoded` against `reference`, at the lag (0…maxLag) that fits best: codecs delay.
inline double snrDB(const std::vector<std::int16_t> &reference, const std::vector<std::int16_t> &decoded,
                    int maxLag = 1000)
{
    double best = -1e9;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double signal = 0, error = 0;
        for (std::size_t i = 0; i + std::size_t(lag) < decoded.size() && i < reference.size(); ++i) {
            const double r = reference[i];
            const double d = decoded[i + std::size_t(lag)];
            signal += r * r;
            error += (r - d) * (r - d);
        }
        if (error > 0 && signal > 0)
            best = std::max(best, 10 * std::log10(signal / error));
    }
    return best;
}

} // namespace AudioTestSignals
