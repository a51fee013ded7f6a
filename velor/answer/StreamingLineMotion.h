#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

// The motion of one line of text that is rewritten many times a second while speech is being
// recognised (the live caption). Each new text is compared with the previous one: characters
// that stay keep their state, characters that moved a little slide to their new place, new ones
// fade in one after another, removed ones linger briefly as fading "ghosts". The whole line sits
// on a critically damped spring so the point where the text changed stays where the eye is and
// then glides to rest. The model holds only numbers, times and texts; StreamingLineView samples
// it every frame until `settledAt`.
//
// x positions are points in the visible area ("viewport"), 0 at its left edge. Times are seconds
// on the injected clock. A character is a grapheme cluster; characters compare canonically (NFC).
// GUI thread only.
class StreamingLineMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the view model that owns the line")
    Q_PROPERTY(double settledAt READ settledAt NOTIFY settledAtChanged)

public:
    using Time = double;
    using Measure = std::function<qreal(const QString &)>;
    using ClockSource = std::function<Time()>;
    using ReduceMotionSource = std::function<bool()>;

    // Long before any update: what shows "at once" and where nothing moves.
    static constexpr Time distantPast = -1e10;

    struct Glyph {
        Time arrival = distantPast; // starts to appear
        qreal nudge = 0;            // displacement at nudgeStart; 0 for none
        Time nudgeStart = distantPast;
        bool operator==(const Glyph &) const = default;
    };
    struct Ghost {
        qint64 id = 0;
        QString text;  // the removed run
        qreal x = 0;   // on-screen left edge at removal
        Time start = 0;
        qreal blur = 0;
        double opacity = 0;
        bool operator==(const Ghost &) const = default;
    };
    struct Segment {
        qint64 id = 0; // index in glyphs of the run's first character
        QString text;
        qreal blur = 0;
        double opacity = 0;
        qreal offset = 0;
        bool operator==(const Segment &) const = default;
    };
    struct Alignment {
        int drop = 0;
        int insert = 0;
        int matched = 0;
        bool operator==(const Alignment &) const = default;
    };

    StreamingLineMotion(qreal viewport, Measure measure, ClockSource clock, ReduceMotionSource reduceMotion,
                        QObject *parent = nullptr);
    // The live line as the app runs it: the shared clock and the desktop's reduce-motion switch.
    StreamingLineMotion(qreal viewport, const QFont &font, QObject *parent = nullptr);

    void update(const QString &text);
    [[nodiscard]] qreal left(Time t) const;
    [[nodiscard]] std::vector<Segment> segments(Time t) const;

    [[nodiscard]] Time now() const { return m_clock(); }
    [[nodiscard]] Time settledAt() const { return m_settledAt; }
    [[nodiscard]] qreal viewport() const { return m_viewport; }
    [[nodiscard]] const QString &shown() const { return m_shown; }
    [[nodiscard]] const QString &source() const { return m_source; }
    [[nodiscard]] const std::vector<Ghost> &ghosts() const { return m_ghosts; }
    [[nodiscard]] const std::vector<Glyph> &glyphs() const { return m_glyphs; }
    [[nodiscard]] qreal right() const { return m_right; }
    [[nodiscard]] qreal springA() const { return m_springA; }
    [[nodiscard]] qreal springB() const { return m_springB; }
    [[nodiscard]] Time start() const { return m_start; }
    [[nodiscard]] bool reduced() const { return m_reduced; }
    // Spring displacement (points) and velocity (points per second) at t.
    [[nodiscard]] qreal displacement(Time t) const;
    [[nodiscard]] qreal velocity(Time t) const;

    // Width of a text set in `font`.
    [[nodiscard]] static qreal measure(const QString &text, const QFont &font);
    // The desktop's reduce-motion switch.
    [[nodiscard]] static bool systemReduceMotion();

    // The steps of update() with names of their own; characters compare canonically.
    [[nodiscard]] static QStringList characters(const QString &text);
    [[nodiscard]] static Alignment align(const QStringList &oldCharacters, const QStringList &newCharacters);
    [[nodiscard]] static std::vector<std::optional<int>> matchCharacters(const QStringList &oldCharacters,
                                                                         const QStringList &newCharacters);
    [[nodiscard]] std::vector<qreal> prefixWidths(const QStringList &characters) const;

    static constexpr qreal springRate = 9;
    static constexpr Time settleTime = 0.8;
    static constexpr Time settleMargin = 0.02;
    static constexpr Time fadeInTime = 0.6;
    static constexpr Time ghostLife = 0.3;
    static constexpr qreal largestBlur = 5;
    static constexpr int shownLength = 60;
    static constexpr int matchingBudget = 25'600;

Q_SIGNALS:
    // Something the view draws changed (also once the motion has settled).
    void changed();
    void settledAtChanged();

private:
    [[nodiscard]] static qreal nudgeAt(const Glyph &glyph, Time t);

    qreal m_viewport;
    Measure m_measure;
    ClockSource m_clock;
    ReduceMotionSource m_reduceMotion;
    QString m_shown;
    std::vector<Ghost> m_ghosts;
    qint64 m_ghostSerial = 0;
    std::vector<Glyph> m_glyphs;
    QString m_source;
    qreal m_right = 0;
    qreal m_springA = 0;
    qreal m_springB = 0;
    Time m_start = distantPast;
    bool m_reduced = false;
    Time m_settledAt = distantPast;
    // Cached at update: the source in canonical form, and the width of `shown`.
    QString m_sourceCanonical;
    qreal m_shownWidth = 0;
};
