#pragma once

#include <QList>
#include <QString>

#include <optional>

// The curve of the capsule's thinking bar: a fixed base curve whose times are stretched by the kind
// of task, the length of the recording and, for questions, the reasoning effort. Fast at first,
// ever slower, never reaching the end by itself. A plain value.
struct ThinkingProgressTiming {
    enum class TaskKind { dictate, ask };
    enum class AskEffort { minimal, low, medium, high };

    struct Keyframe {
        double time = 0;     // seconds since processing began
        double progress = 0; // 0...1
        friend bool operator==(const Keyframe &, const Keyframe &) = default;
    };

    ThinkingProgressTiming(TaskKind taskKind = TaskKind::dictate, std::optional<int> recordingDurationMs = std::nullopt,
                           std::optional<AskEffort> askEffort = std::nullopt);

    // The bar's fraction after `elapsed` seconds: 0 up to 0 (and for NaN), the last keyframe's
    // progress from its time on, else eased between the two keyframes around it.
    [[nodiscard]] double progress(double elapsed) const;

    // "minimal", "low", "medium", "high" exactly; anything else gives none.
    [[nodiscard]] static std::optional<AskEffort> askEffortFromRawValue(const QString &text);
    [[nodiscard]] static QString rawValue(AskEffort effort);
    [[nodiscard]] static QString rawValue(TaskKind kind);

    // Cubic Bézier (0.42, 0) (0.58, 1), solved for x by bisection (at most 28 evaluations).
    [[nodiscard]] static double easeInOut(double x);

    static const QList<Keyframe> &baseKeyframes();

    TaskKind taskKind;
    std::optional<int> recordingDurationMs;
    std::optional<AskEffort> askEffort; // always none for dictate
    double scale = 1;                   // 1...8
    QList<Keyframe> keyframes;

    friend bool operator==(const ThinkingProgressTiming &, const ThinkingProgressTiming &) = default;
};
