/*
 * Turns successive versions of a streaming line into motion that is computed from time alone.
 * update() compares the new text with the last one, keeps what they share, and sets a resting
 * right edge, a spring that starts from the position on screen, arrival times for new characters
 * and ghosts for removed ones. left() and segments() then derive the picture for a time t without
 * changing state, so t must come from the same clock as update(). m_glyphs runs parallel to the
 * characters of m_source, while m_shown is only its tail.
 */
#include "answer/StreamingLineMotion.h"

#include "platform/accessibility/ReduceMotion.h"
#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr StreamingLineMotion::Time kStagger = 0.05;
constexpr StreamingLineMotion::Time kLargestStagger = 0.15;
constexpr qreal kNudgeLimit = 16;
constexpr double kFaintestGhost = 0.05;
constexpr qreal kCentringMargin = 12;
constexpr qreal kEndMargin = 6;
constexpr int kAlignmentSearch = 12;
constexpr int kLeastAlignment = 3; // a match must be longer than this

using Keys = std::vector<int>;

// Characters with canonically equal forms share one key.
class KeyTable {
public:
    // Numbers distinct characters in order of first sight: a, b, a gives 0, 1, 0. Keys can be
    // compared only when they come from the same table, which is why one table serves both texts.
    Keys keys(const QStringList &characters)
    {
        Keys result;
        result.reserve(std::size_t(characters.size()));
        for (const QString &character : characters) {
            const QString canonical = character.normalized(QString::NormalizationForm_C);
            auto it = m_keys.constFind(canonical);
            if (it == m_keys.cend())
                it = m_keys.insert(canonical, int(m_keys.size()));
            result.push_back(it.value());
        }
        return result;
    }

private:
    QHash<QString, int> m_keys;
};

int commonPrefix(const Keys &a, std::size_t aFrom, const Keys &b, std::size_t bFrom)
{
    int length = 0;
    while (aFrom < a.size() && bFrom < b.size() && a[aFrom] == b[bFrom]) {
        ++aFrom;
        ++bFrom;
        ++length;
    }
    return length;
}

// Finds how the new text continues the old: unchanged start, head cut off, or text put in front.
// Old "abcdef" and new "cdefgh" share no prefix; at d = 2 four characters match, giving drop 2,
// insert 0, matched 4. Old "abcde" and new "xyabcde" match at s = 2 and give drop 0, insert 2,
// matched 5.
StreamingLineMotion::Alignment alignKeys(const Keys &oldKeys, const Keys &newKeys)
{
    const int oldCount = int(oldKeys.size());
    const int newCount = int(newKeys.size());
    const int prefix = commonPrefix(oldKeys, 0, newKeys, 0);
    if (prefix == std::min(oldCount, newCount))
        return {0, 0, prefix};

    int best = prefix;
    StreamingLineMotion::Alignment found{0, 0, prefix};
    // The head was cut: old from d on continues as new.
    if (oldCount >= 2) {
        for (int d = 1; d < oldCount; ++d) {
            const int m = commonPrefix(oldKeys, std::size_t(d), newKeys, 0);
            if (m > best) {
                best = m;
                found = {d, 0, m};
            }
            // The match used up the new text or the rest of the old one, so a larger d cannot give
            // a longer one.
            if (m == std::min(newCount, oldCount - d))
                break;
        }
    }
    // Something was put in front: new from s on continues as old.
    if (newCount != 1) {
        const int limit = newCount > kAlignmentSearch ? kAlignmentSearch : newCount;
        for (int s = 1; s < limit; ++s) {
            const int m = commonPrefix(oldKeys, 0, newKeys, std::size_t(s));
            if (m > best) {
                best = m;
                found = {0, s, m};
            }
        }
    }
    // A shifted match of three characters or fewer may be mere chance; only the common prefix is
    // kept then.
    if (best > kLeastAlignment)
        return found;
    return {0, 0, prefix};
}

// Pairs new characters with old ones so that the pairs keep their order and are as many as
// possible. Old "abc" and new "axc" give partners 0, none, 2. The table grows with o times n, so
// beyond matchingBudget nothing is paired, and update() then treats the whole new tail as
// arriving.
std::vector<std::optional<int>> matchKeys(const Keys &oldKeys, const Keys &newKeys)
{
    const std::size_t o = oldKeys.size();
    const std::size_t n = newKeys.size();
    std::vector<std::optional<int>> partner(n);
    if (o == 0 || n == 0 || o * n > std::size_t(StreamingLineMotion::matchingBudget))
        return partner;

    // Longest common subsequence lengths of the suffixes, row-major (o + 1) × (n + 1).
    const std::size_t width = n + 1;
    std::vector<int> table((o + 1) * width, 0);
    const auto at = [&](std::size_t i, std::size_t j) -> int & { return table[i * width + j]; };
    for (std::size_t i = o; i-- > 0;) {
        for (std::size_t j = n; j-- > 0;)
            at(i, j) = oldKeys[i] == newKeys[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < o && j < n) {
        if (oldKeys[i] == newKeys[j]) {
            partner[j] = int(i);
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++j;
        } else {
            ++i; // on a tie the old character is skipped
        }
    }
    return partner;
}

QString joined(const QStringList &characters, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = characters.size();
    QString text;
    for (qsizetype i = from; i < to; ++i)
        text += characters.at(i);
    return text;
}

} // namespace

StreamingLineMotion::StreamingLineMotion(qreal viewport, Measure measure, ClockSource clock,
                                         ReduceMotionSource reduceMotion, QObject *parent)
    : QObject(parent), m_viewport(viewport), m_measure(std::move(measure)), m_clock(std::move(clock)),
      m_reduceMotion(std::move(reduceMotion))
{
}

StreamingLineMotion::StreamingLineMotion(qreal viewport, const QFont &font, QObject *parent)
    : StreamingLineMotion(
          viewport, [font](const QString &text) { return measure(text, font); },
          [] { return Clock::shared().uptimeSeconds(); }, &StreamingLineMotion::systemReduceMotion, parent)
{
}

qreal StreamingLineMotion::measure(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

bool StreamingLineMotion::systemReduceMotion()
{
    return ReduceMotion::shared().isReduced();
}

// Splits at grapheme boundaries, so a letter with combining marks or a joined emoji moves and
// fades as one. Empty text gives an empty list.
QStringList StreamingLineMotion::characters(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        result.append(text.mid(from, to - from));
        from = to;
    }
    return result;
}

StreamingLineMotion::Alignment StreamingLineMotion::align(const QStringList &oldCharacters, const QStringList &newCharacters)
{
    KeyTable table;
    const Keys oldKeys = table.keys(oldCharacters);
    return alignKeys(oldKeys, table.keys(newCharacters));
}

std::vector<std::optional<int>> StreamingLineMotion::matchCharacters(const QStringList &oldCharacters,
                                                                     const QStringList &newCharacters)
{
    KeyTable table;
    const Keys oldKeys = table.keys(oldCharacters);
    return matchKeys(oldKeys, table.keys(newCharacters));
}

// Entry i is the x of character i, the width of what precedes it. Whole prefixes are measured
// instead of adding single widths, so kerning between neighbours is included.
std::vector<qreal> StreamingLineMotion::prefixWidths(const QStringList &characters) const
{
    std::vector<qreal> widths;
    widths.reserve(std::size_t(characters.size()));
    QString prefix;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        widths.push_back(i == 0 ? 0 : m_measure(prefix));
        prefix += characters.at(i);
    }
    return widths;
}

// Critically damped spring: it starts at m_springA when s is 0 and decays to 0. Times before
// m_start count as m_start.
qreal StreamingLineMotion::displacement(Time t) const
{
    const double s = std::max(0.0, t - m_start);
    return (m_springA + m_springB * s) * std::exp(-springRate * s);
}

// Derivative of displacement(); at s = 0 it is m_springB - springRate * m_springA, which update()
// solves for springB.
qreal StreamingLineMotion::velocity(Time t) const
{
    const double s = std::max(0.0, t - m_start);
    return std::exp(-springRate * s) * (m_springB - springRate * (m_springA + m_springB * s));
}

// The same spring started from rest. It is cut to exactly 0 at settleTime, so settled characters
// compare equal and join one run in segments().
qreal StreamingLineMotion::nudgeAt(const Glyph &glyph, Time t)
{
    if (glyph.nudge == 0)
        return 0;
    const double u = t - glyph.nudgeStart;
    if (u >= settleTime)
        return 0;
    const double u0 = std::max(0.0, u);
    return glyph.nudge * (1 + springRate * u0) * std::exp(-springRate * u0);
}

qreal StreamingLineMotion::left(Time t) const
{
    return m_right - m_shownWidth + displacement(t);
}

// Joins neighbours with the same fade progress and the same nudge into one segment, so a settled
// line is a single segment.
std::vector<StreamingLineMotion::Segment> StreamingLineMotion::segments(Time t) const
{
    std::vector<Segment> result;
    const QStringList shown = characters(m_shown);
    if (shown.isEmpty())
        return result;
    // m_glyphs covers the whole text but only its tail is shown: with 200 glyphs and 80 shown
    // characters first is 120. Segment positions count from the start of the whole text.
    const qsizetype first = qsizetype(m_glyphs.size()) - shown.size();
    if (first < 0)
        return result;

    std::optional<double> runKey;
    qreal runNudge = 0;
    // key is -1 before arrival, age / fadeInTime while fading and 1 afterwards. At 0.25 the blur
    // is three quarters of largestBlur and the opacity 0.5; from 0.5 on the opacity is full while
    // the blur still shrinks.
    const auto close = [&](double key, qreal nudge, qsizetype index, const QString &text) {
        Segment segment{first + index, text, 0, 0, nudge};
        if (key < 0) {
            segment.blur = largestBlur;
            segment.opacity = 0;
        } else if (key >= 1) {
            segment.blur = 0;
            segment.opacity = 1;
        } else {
            segment.blur = largestBlur * (1 - key);
            segment.opacity = key == 0 ? 0 : std::min(1.0, 2 * key);
        }
        result.push_back(std::move(segment));
    };
    QString runText;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Glyph &glyph = m_glyphs[std::size_t(first + i)];
        double key = 1;
        qreal nudge = 0;
        if (!m_reduced) {
            const double age = t - glyph.arrival;
            key = age <= 0 ? -1 : age >= fadeInTime ? 1 : age / fadeInTime;
            nudge = nudgeAt(glyph, t);
        }
        if (runKey && (key != *runKey || nudge != runNudge)) {
            close(*runKey, runNudge, runStart, runText);
            runText.clear();
            runKey.reset();
        }
        if (!runKey) {
            runKey = key;
            runNudge = nudge;
            runStart = i;
        }
        runText += shown.at(i);
    }
    if (runKey)
        close(*runKey, runNudge, runStart, runText);
    return result;
}

void StreamingLineMotion::update(const QString &text)
{
    const QString canonical = text.normalized(QString::NormalizationForm_C);
    if (canonical == m_sourceCanonical)
        return;
    const Time now = m_clock();
    m_reduced = m_reduceMotion();

    KeyTable table;
    QStringList oldCharacters = characters(m_source);
    const QStringList newCharacters = characters(text);
    Keys oldKeys = table.keys(oldCharacters);
    const Keys newKeys = table.keys(newCharacters);
    const Alignment alignment = alignKeys(oldKeys, newKeys);

    // A cut head leaves without ghosts.
    if (alignment.drop > 0) {
        oldCharacters.remove(0, alignment.drop);
        oldKeys.erase(oldKeys.begin(), oldKeys.begin() + alignment.drop);
        m_glyphs.erase(m_glyphs.begin(), m_glyphs.begin() + std::min<qsizetype>(alignment.drop, qsizetype(m_glyphs.size())));
    }
    // Characters put in front show at once, fully.
    if (alignment.insert > 0) {
        oldCharacters = newCharacters.mid(0, alignment.insert) + oldCharacters;
        oldKeys.insert(oldKeys.begin(), newKeys.begin(), newKeys.begin() + alignment.insert);
        m_glyphs.insert(m_glyphs.begin(), std::size_t(alignment.insert), Glyph{});
    }

    // Both texts now agree in their first keep characters, and the rest are the tails. From "hello
    // wor" to "hello world" keep is 9, the old tail is empty and the new one is "ld".
    const int keep = alignment.insert + alignment.matched;
    const QStringList oldTail = oldCharacters.mid(keep);
    const QStringList newTail = newCharacters.mid(keep);
    const Keys oldTailKeys(oldKeys.begin() + keep, oldKeys.end());
    const Keys newTailKeys(newKeys.begin() + keep, newKeys.end());
    const qreal oldWidth = m_measure(joined(oldTail));
    const qreal newWidth = m_measure(joined(newTail));
    const QString shown = joined(newCharacters, std::max<qsizetype>(0, newCharacters.size() - shownLength));
    const qreal shownWidth = m_measure(shown);

    // Read before m_start and the spring members are replaced below: this is where the line is and
    // how fast it moves right now.
    const qreal d = displacement(now);
    const qreal v = velocity(now);
    // Centred while at least 12 points remain, otherwise ending 6 points before the right edge,
    // with the excess running out on the left. In a 300 point viewport a width of 100 puts the
    // right edge at 200; 288 gives 294 by either formula, so there is no jump at the switch.
    const qreal target = shownWidth <= m_viewport - kCentringMargin ? (shownWidth + m_viewport) / 2 : m_viewport - kEndMargin;

    qreal right = target;
    qreal springA = 0;
    qreal springB = 0;
    if (keep > 0 && !m_source.isEmpty()) {
        // The point where old and new part never moves right of where it rested.
        const qreal oldEdge = m_right - oldWidth;
        const qreal newEdge = target - newWidth;
        // With oldEdge 150 and newEdge 170 the edge stays at 150 and the line rests left of its
        // target; with newEdge 120 it moves to 120 and springA is 30 + d.
        const qreal edge = std::min(oldEdge, newEdge);
        right = edge + newWidth;
        if (!m_reduced) {
            // Keep the parting point where it is on screen right now.
            springA = oldEdge + d - edge;
            // These bounds put springB between 0 and springRate * springA, so the displacement
            // only shrinks and never crosses 0. The springA >= 0 test also keeps std::clamp's
            // lower bound from exceeding the upper.
            const qreal startVelocity = springA >= 0 ? std::clamp(v, -springRate * springA, qreal(0)) : 0;
            springB = startVelocity + springRate * springA;
        }
    }

    const std::vector<qreal> oldX = prefixWidths(oldTail);
    const std::vector<qreal> newX = prefixWidths(newTail);
    const std::vector<std::optional<int>> partner = matchKeys(oldTailKeys, newTailKeys);
    const std::size_t kept = std::min(std::size_t(keep), m_glyphs.size());
    const std::vector<Glyph> tailGlyphs(m_glyphs.begin() + qsizetype(kept), m_glyphs.end());

    std::vector<Glyph> newTailGlyphs;
    newTailGlyphs.reserve(std::size_t(newTail.size()));
    std::vector<bool> reused(tailGlyphs.size(), false);
    int arrivals = 0;
    for (std::size_t j = 0; j < std::size_t(newTail.size()); ++j) {
        if (const std::optional<int> i = partner[j];
            i && keep > 0 && std::size_t(*i) < tailGlyphs.size() && !m_reduced) {
            // The copy keeps its arrival, so a fade in progress goes on. An old offset of 40 and a
            // new one of 34 give a nudge of 6, plus what is left of an earlier nudge, so the
            // character starts where it is seen and slides into place. Beyond 16 points it counts
            // as new.
            Glyph glyph = tailGlyphs[std::size_t(*i)];
            const qreal delta = nudgeAt(glyph, now) + oldX[std::size_t(*i)] - newX[j];
            if (std::abs(delta) <= kNudgeLimit) {
                glyph.nudge = delta;
                glyph.nudgeStart = now;
                newTailGlyphs.push_back(glyph);
                reused[std::size_t(*i)] = true;
                continue;
            }
        }
        // Only characters without a reused glyph are counted: they start at 0, 0.05, 0.10 and 0.15
        // s after now, and later ones at 0.15 too.
        newTailGlyphs.push_back(Glyph{now + std::min(kLargestStagger, kStagger * arrivals), 0, distantPast});
        ++arrivals;
    }

    std::erase_if(m_ghosts, [now](const Ghost &ghost) { return now - ghost.start >= ghostLife; });

    // Removed characters linger where they were last shown.
    if (!m_reduced && !m_source.isEmpty() && !oldTail.isEmpty()) {
        // Left edge of the old tail on screen now. m_right must still hold the old value here.
        const qreal base = d + m_right - oldWidth;
        struct Run {
            QString text;
            qreal x = 0;
            qreal blur = 0;
            double opacity = 0;
            double progress = 0;
        } run;
        const auto closeRun = [&] {
            if (!run.text.isEmpty() && run.opacity > kFaintestGhost && run.x < m_viewport
                && run.x + m_measure(run.text) > 0) {
                m_ghosts.push_back(Ghost{m_ghostSerial, run.text, run.x, now, run.blur, run.opacity});
                ++m_ghostSerial;
            }
            run.text.clear();
        };
        for (std::size_t i = 0; i < std::size_t(oldTail.size()); ++i) {
            if (i >= tailGlyphs.size())
                continue;
            // A character that lives on ends the run; otherwise the ghost's text would close the
            // gap and draw what follows too far left.
            if (reused[i]) {
                closeRun();
                continue;
            }
            const Glyph &glyph = tailGlyphs[i];
            const double age = now - glyph.arrival;
            double progress = 1;
            double opacity = 1;
            qreal blur = 0;
            if (age < fadeInTime) {
                progress = age < 0 ? 0 : age / fadeInTime;
                opacity = age <= 0 ? 0 : std::min(1.0, 2 * progress);
                blur = largestBlur * (1 - progress);
            }
            if (!run.text.isEmpty() && progress != run.progress)
                closeRun();
            if (run.text.isEmpty())
                run = Run{QString(), base + oldX[i] + nudgeAt(glyph, now), blur, opacity, progress};
            run.text += oldTail.at(qsizetype(i));
        }
        closeRun();
    }

    m_glyphs.resize(kept);
    m_glyphs.insert(m_glyphs.end(), newTailGlyphs.begin(), newTailGlyphs.end());

    // Assigned last because the steps above still read the previous line.
    m_source = text;
    m_sourceCanonical = canonical;
    m_shown = shown;
    m_shownWidth = shownWidth;
    m_right = right;
    m_springA = springA;
    m_springB = springB;
    m_start = now;
    m_settledAt = now + settleTime;
    Q_EMIT settledAtChanged();
    Q_EMIT changed();

    // One more notice once everything has come to rest, so the view stops its frame loop.
    const auto settleDelay = std::chrono::milliseconds(qint64(std::lround((settleTime + settleMargin) * 1000)));
    // Each update() schedules its own notice; the QPointer turns null if the object is gone by
    // then.
    Scheduler::shared().after(settleDelay, this, [motion = QPointer<StreamingLineMotion>(this)] {
        if (motion)
            Q_EMIT motion->changed();
    });
}
