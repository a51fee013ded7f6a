/*
 * Turns elapsed seconds into the fraction of a progress bar. The constructor computes one scale
 * from the task's parameters and stretches the times of the base keyframes by it, leaving their
 * progress values alone. progress() then finds the pair of keyframes around the elapsed time and
 * blends them with easeInOut().
 */
#include "hud/ThinkingProgressTiming.h"

#include <algorithm>
#include <cmath>

namespace {

double effortFactor(ThinkingProgressTiming::AskEffort effort)
{
    switch (effort) {
    case ThinkingProgressTiming::AskEffort::minimal:
        return 1.0;
    case ThinkingProgressTiming::AskEffort::low:
        return 1.12;
    case ThinkingProgressTiming::AskEffort::medium:
        return 1.3;
    case ThinkingProgressTiming::AskEffort::high:
        return 1.55;
    }
    return 1.0;
}

} // namespace

const QList<ThinkingProgressTiming::Keyframe> &ThinkingProgressTiming::baseKeyframes()
{
    static const QList<Keyframe> frames = {{0, 0}, {1, 0.8}, {2, 0.9}, {3, 0.95}, {4, 0.97}, {5, 0.98}, {10, 0.99}};
    return frames;
}

ThinkingProgressTiming::ThinkingProgressTiming(TaskKind kind, std::optional<int> durationMs, std::optional<AskEffort> effort)
    : taskKind(kind), recordingDurationMs(durationMs),
      askEffort(kind == TaskKind::ask ? effort : std::nullopt)
{
    const double seconds = durationMs ? double(*durationMs) / 1000.0 : 0.0;
    // Recordings up to 12 s add nothing. One of 36 s gives 1 + 24 / 24 = 2, and the cap of 7 is
    // reached at 156 s.
    const double recordingFactor = seconds > 12 ? std::min(1 + (seconds - 12) / 24, 7.0) : 1.0;
    const double baseFactor = kind == TaskKind::ask ? 1.8 : 1.0;
    const double effortPart = askEffort ? effortFactor(*askEffort) : 1.0;
    // A question with a 36 s recording and medium effort gets 1.8 * 2 * 1.3 = 4.68, so the bar
    // reaches 0.8 after 4.68 s instead of 1 s.
    scale = std::clamp(baseFactor * recordingFactor * effortPart, 1.0, 8.0);
    keyframes.reserve(baseKeyframes().size());
    for (const Keyframe &frame : baseKeyframes())
        keyframes.append({frame.time * scale, frame.progress});
}

double ThinkingProgressTiming::progress(double elapsed) const
{
    // Written as a negation so that NaN, which fails every comparison, ends here too.
    if (!(elapsed > 0) || keyframes.isEmpty())
        return 0;
    if (keyframes.size() == 1 || elapsed >= keyframes.constLast().time)
        return keyframes.constLast().progress;
    for (qsizetype i = 1; i < keyframes.size(); ++i) {
        const Keyframe &b = keyframes.at(i);
        // Stops at the first keyframe not before `elapsed`. At scale 1, 1.5 s lies halfway between
        // 0.8 and 0.9; easing keeps a half at a half, so the result is 0.85.
        if (b.time < elapsed)
            continue;
        const Keyframe &a = keyframes.at(i - 1);
        const double span = b.time - a.time;
        if (span > 0)
            return a.progress + (b.progress - a.progress) * easeInOut((elapsed - a.time) / span);
        // Two keyframes at the same time form a step; this avoids dividing by zero.
        return b.progress;
    }
    return keyframes.constLast().progress;
}

double ThinkingProgressTiming::easeInOut(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    if (x == 0 || x == 1)
        return x;
    // The curve's x for parameter t. It rises steadily from 0 to 1, which is what lets the
    // bisection decide which half to keep.
    const auto curveX = [](double t) { return 3 * (1 - t) * (1 - t) * t * 0.42 + 3 * (1 - t) * t * t * 0.58 + t * t * t; };
    double low = 0;
    double high = 1;
    double t = x;
    for (int evaluation = 0; evaluation < 28; ++evaluation) {
        const double value = curveX(t);
        if (std::abs(value - x) < 0.000001)
            break;
        if (value < x)
            low = t;
        else
            high = t;
        t = (low + high) / 2;
    }
    // The curve's y for the t found; the control points' heights are 0 and 1, so the first term
    // drops out.
    return 3 * (1 - t) * t * t + t * t * t;
}

std::optional<ThinkingProgressTiming::AskEffort> ThinkingProgressTiming::askEffortFromRawValue(const QString &text)
{
    for (const AskEffort effort : {AskEffort::minimal, AskEffort::low, AskEffort::medium, AskEffort::high}) {
        if (rawValue(effort) == text)
            return effort;
    }
    return std::nullopt;
}

QString ThinkingProgressTiming::rawValue(AskEffort effort)
{
    switch (effort) {
    case AskEffort::minimal:
        return QStringLiteral("minimal");
    case AskEffort::low:
        return QStringLiteral("low");
    case AskEffort::medium:
        return QStringLiteral("medium");
    case AskEffort::high:
        return QStringLiteral("high");
    }
    return {};
}

QString ThinkingProgressTiming::rawValue(TaskKind kind)
{
    return kind == TaskKind::ask ? QStringLiteral("ask") : QStringLiteral("dictate");
}
