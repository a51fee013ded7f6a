/*
 * Reduces steady background noise in 16 kHz mono speech, rewriting the samples in place. process
 * checks format, length and estimated signal-to-noise ratio, then lets denoise do the work in two
 * passes over a zero-padded copy. The first pass collects smoothed power spectra, from which a
 * noise level per bin and stretch of time is taken; the second scales each spectrum by a gain and
 * overlap-adds the results. Both passes share one FFT and one set of tables, built on first use
 * and only read afterwards.
 */
#include "audio/DictationDenoiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// 32 ms at 16 kHz. The 9-bit reversal and the mirror limit of 255 below are written for 512, so
// they have to change with it.
constexpr int fftSize = 512;
constexpr int bins = fftSize / 2 + 1; // 0…256: the rest mirrors them
constexpr int analysisHop = 256;
constexpr int synthesisHop = 128;
constexpr int minSamples = 4800;   // 0.3 s
constexpr int maxSamples = 960000; // 60 s

// Precomputed once: twiddles, the 9-bit reversal order and the analysis/synthesis window.
struct Tables {
    std::array<double, fftSize / 2> cosTable{};
    std::array<double, fftSize / 2> sinTable{};
    std::array<int, fftSize> reversed{};
    std::array<double, fftSize> window{};

    Tables()
    {
        constexpr double twoPi = 2 * std::numbers::pi;
        for (int k = 0; k < fftSize / 2; ++k) {
            cosTable[k] = std::cos(double(k) * twoPi / fftSize);
            sinTable[k] = std::sin(double(k) * twoPi / fftSize);
        }
        // Bit 0 moves to bit 8, bit 1 to bit 7 and so on: 1 becomes 256, and 6 (bits 1 and 2)
        // becomes 192.
        for (int k = 0; k < fftSize; ++k) {
            int r = 0;
            for (int bit = 0; bit < 9; ++bit)
                r |= ((k >> bit) & 1) << (8 - bit);
            reversed[k] = r;
            // Square root of a periodic Hann window: applied twice, the overlap at hop 128 sums to 2.
            window[k] = std::sqrt(0.5 - 0.5 * std::cos(double(k) * twoPi / fftSize));
        }
    }

    // Thread-safe one-time construction (a function-local static).
    static const Tables &shared()
    {
        static const Tables tables;
        return tables;
    }
};

// In-place radix-2 decimation-in-time FFT: X[k] = Σ x[m]·e^(−2πikm/512); the inverse uses the
// conjugate twiddles and scales by 1/512.
void fft(const Tables &t, double *re, double *im, bool inverse)
{
    // Plain pointers: this loop is most of the work, also in unoptimised builds.
    const int *reversed = t.reversed.data();
    const double *cosTable = t.cosTable.data();
    const double *sinTable = t.sinTable.data();
    const double sign = inverse ? 1.0 : -1.0;
    for (int i = 0; i < fftSize; ++i) {
        const int j = reversed[i];
        // Swaps each pair once; without the test the second visit would undo the first.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int size = 2; size <= fftSize; size *= 2) {
        const int half = size / 2;
        // The one table serves all sizes by striding: at size 8 the step is 64, so m = 1 reads
        // entry 64, an eighth of a turn.
        const int step = fftSize / size;
        for (int start = 0; start < fftSize; start += size) {
            for (int m = 0; m < half; ++m) {
                const double wr = cosTable[m * step];
                const double wi = sign * sinTable[m * step];
                const int a = start + m;
                const int b = a + half;
                const double tr = wr * re[b] - wi * im[b];
                const double ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
    if (inverse) {
        for (int i = 0; i < fftSize; ++i) {
            re[i] *= 1.0 / fftSize;
            im[i] *= 1.0 / fftSize;
        }
    }
}

// The input is real, so the upper half of the spectrum mirrors the lower. That is why the callers
// look at the first 257 bins only.
void windowedFFT(const Tables &t, const float *signal, double *re, double *im)
{
    for (int i = 0; i < fftSize; ++i) {
        re[i] = double(signal[i]) * t.window[i];
        im[i] = 0;
    }
    fft(t, re, im, false);
}

} // namespace

// True means the samples were replaced; on false the buffer is unchanged.
bool DictationDenoiser::process(PCMBuffer &buffer, double floorDB, double maxSNRDB)
{
    const PCMFormat &format = buffer.format();
    if (format.sampleFormat != PCMSampleFormat::Int16 || format.channelCount != 1 || format.sampleRate != 16000.0)
        return false;
    std::int16_t *samples = buffer.int16Channel(0);
    if (!samples)
        return false;
    const std::size_t n = buffer.frameLength();
    const std::span<const std::int16_t> x(samples, n);
    const double snr = estimateSNR(x);
    // The negated comparison also turns away an infinite estimate, so a recording that is
    // practically silent is left as it is.
    if (n < std::size_t(minSamples) || n > std::size_t(maxSamples) || !(maxSNRDB > snr))
        return false;
    const std::vector<std::int16_t> y = denoise(x, floorDB);
    std::copy(y.begin(), y.end(), samples);
    return true;
}

// Compares loud frames with quiet ones: the 95th percentile of the frame levels stands for speech,
// the 10th for noise. With 100 usable frames these are sorted entries 95 and 10; levels of 0.1 and
// 0.001 give about 40 dB. Samples after the last full frame are ignored.
double DictationDenoiser::estimateSNR(std::span<const std::int16_t> samples)
{
    constexpr std::size_t frame = 320; // 20 ms
    if (samples.size() < frame)
        return 0;
    const std::size_t frames = samples.size() / frame;
    std::vector<double> levels;
    levels.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::size_t i = 0; i < frame; ++i) {
            const double s = samples[f * frame + i];
            sum += s * s;
        }
        const double rms = std::sqrt(sum / double(frame)) / 32768.0;
        // Frames below about one 16-bit step are left out, so digital silence does not pass for a
        // very low noise level.
        if (rms >= 0.00003)
            levels.push_back(rms);
    }
    if (levels.empty())
        return std::numeric_limits<double>::infinity();
    std::sort(levels.begin(), levels.end());
    const std::size_t c = levels.size();
    const double p10 = levels[std::min(c - 1, std::size_t(std::floor(0.1 * double(c))))];
    const double p95 = levels[std::min(c - 1, std::size_t(std::floor(0.95 * double(c))))];
    if (p95 < 0.0001)
        return std::numeric_limits<double>::infinity();
    return 20 * std::log10((p95 + 0.0000001) / (p10 + 0.0000001));
}

// Returns as many samples as it was given; input below the minimum length comes back unchanged.
std::vector<std::int16_t> DictationDenoiser::denoise(std::span<const std::int16_t> samples, double floorDB)
{
    const std::size_t n = samples.size();
    if (n < std::size_t(minSamples))
        return {samples.begin(), samples.end()};
    const Tables &t = Tables::shared();
    // The lowest gain a bin can get, as an amplitude factor: -20 dB gives 0.1.
    const double floor = std::pow(10.0, floorDB / 20.0);

    // 512 zeros on both sides give the first and last samples the same overlap as the rest.
    const std::size_t length = n + 2 * fftSize;
    std::vector<float> padded(length, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        padded[fftSize + i] = float(samples[i]) / 32768.0f;

    std::array<double, fftSize> re{};
    std::array<double, fftSize> im{};

    // Pass 1: recursively smoothed power spectra at hop 256 (time constant of 1.5 frames).
    const std::size_t g = (length - fftSize) / analysisHop;
    std::vector<float> power((g + 1) * bins);
    for (std::size_t j = 0; j <= g; ++j) {
        windowedFFT(t, padded.data() + j * analysisHop, re.data(), im.data());
        float *row = power.data() + j * bins;
        const float *previous = j > 0 ? row - bins : nullptr;
        for (int b = 0; b < bins; ++b) {
            double p = re[b] * re[b] + im[b] * im[b];
            // The weights sum to 1, so a steady level passes unchanged. The first frame has no
            // predecessor and is taken as it is.
            if (previous)
                p = 0.486582880967408 * p + 0.513417119032592 * double(previous[b]);
            row[b] = float(p);
        }
    }

    // Noise by minimum statistics: per block of 5 frames, about the 20th percentile of every
    // second frame within ±94 frames, found with a bounded insertion sort (K ≤ 95, rank ≤ 19).
    const std::size_t blocks = (g + 5) / 5;
    std::vector<float> noise(blocks * bins);
    float selection[96];
    for (std::size_t k = 0; k < blocks; ++k) {
        // The last block can reach past the end, so its centre is held at g. Near the edges the
        // span shrinks: with g = 20, block 0 looks at frames 0 to 20, giving 11 values and rank 2.
        // In the middle of a long recording it is 95 values and rank 19.
        const std::size_t centre = std::min(5 * k + 2, g);
        const std::size_t lo = centre >= 94 ? centre - 94 : 0;
        const std::size_t hi = std::min(centre + 94, g);
        const std::size_t count = (hi - lo) / 2 + 1;
        const std::size_t rank = std::min(count - 1, std::size_t(std::floor(double(count) * 0.2)));
        for (int b = 0; b < bins; ++b) {
            std::size_t kept = 0;
            const float *column = power.data() + b;
            for (std::size_t frame = lo; frame <= hi; frame += 2) {
                const float value = column[frame * bins];
                // Only the rank + 1 smallest values are kept, in ascending order; once full, a
                // value no smaller than the last one cannot matter.
                if (kept == rank + 1) {
                    if (!(value < selection[kept - 1]))
                        continue;
                    --kept; // the largest kept value drops out
                }
                std::size_t at = kept;
                while (at > 0 && selection[at - 1] > value) {
                    selection[at] = selection[at - 1];
                    --at;
                }
                selection[at] = value;
                ++kept;
            }
            // The last kept value is the wanted percentile. It is raised by 1.3 because a low
            // percentile lies below the average noise, and the tiny constant keeps the later
            // division away from zero in digital silence.
            noise[k * bins + b] = float(double(selection[kept - 1]) * 1.3 + 1e-14);
        }
    }

    // Pass 2: decision-directed Wiener gain per bin, floored, resynthesised at hop 128.
    std::array<double, bins> previousGain;
    std::array<double, bins> previousPosterior;
    previousGain.fill(1.0);
    previousPosterior.fill(1.0);
    std::vector<float> accumulator(length, 0.0f);
    const std::size_t frames = (length - fftSize) / synthesisHop;
    for (std::size_t frame = 0; frame <= frames; ++frame) {
        const std::size_t offset = frame * synthesisHop;
        // Finds the noise block for this position: offset 2560 is analysis frame 10, which lies in
        // block 2.
        const std::size_t row = std::min(std::min(offset / analysisHop, g) / 5, blocks - 1);
        windowedFFT(t, padded.data() + offset, re.data(), im.data());
        const float *noiseRow = noise.data() + row * bins;
        for (int b = 0; b < bins; ++b) {
            const double posterior = (re[b] * re[b] + im[b] * im[b]) / double(noiseRow[b]);
            const double excess = posterior - 1 > 0 ? posterior - 1 : 0;
            // Mixes the present excess over the noise with the previous frame's result, which
            // steadies the gain. With a posterior of 11 after the initial values the prior is 0.6
            // + 0.94 = 1.54, so the gain is about 0.61.
            const double prior = 0.06000000000000005 * excess
                                 + 0.94 * previousGain[b] * previousGain[b] * previousPosterior[b];
            double gain = prior / (prior + 1);
            if (gain <= floor)
                gain = floor;
            previousGain[b] = gain;
            previousPosterior[b] = posterior;
            re[b] *= gain;
            im[b] *= gain;
            // The mirrored bin needs the same gain, or the inverse would no longer be real. Bins 0
            // and 256 have no mirror.
            if (b >= 1 && b <= 255) {
                re[fftSize - b] *= gain;
                im[fftSize - b] *= gain;
            }
        }
        fft(t, re.data(), im.data(), true);
        // The window is applied a second time here, which the overlap sum of 2 relies on.
        for (int i = 0; i < fftSize; ++i)
            accumulator[offset + i] = float(double(accumulator[offset + i]) + re[i] * t.window[i]);
    }

    // The squared window overlaps to 2 at hop 128, hence × 0.5.
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Skips the front padding, halves the overlap sum and rounds to the nearest step. The
        // clamp must come before the cast: a full-scale 1.0 gives 32768, one more than the type
        // can hold.
        const double v = std::floor(double(accumulator[fftSize + i]) * 0.5 * 32768 + 0.5);
        out[i] = std::int16_t(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}
