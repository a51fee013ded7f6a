#pragma once

#include "support/SyncWatch.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <vector>

// The GUI thread's event loop as it turns: a timer beats every 2 ms while it runs. A stall is a
// time without a beat; a slow sync the GUI thread sat out (no beat from a little after its start
// to a little before its end) is one it waited for, its own or another thread's.
class EventLoopBeats {
public:
    EventLoopBeats()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_at.push_back(SyncWatch::nowNs()); });
    }
    void start()
    {
        m_at.clear();
        m_from = SyncWatch::nowNs();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        m_to = SyncWatch::nowNs();
    }
    // The longest time the event loop did not turn, in milliseconds.
    [[nodiscard]] double longestStallMs() const
    {
        qint64 longest = 0;
        qint64 last = m_from;
        for (const qint64 at : m_at) {
            longest = std::max(longest, at - last);
            last = at;
        }
        return double(std::max(longest, m_to - last)) / 1e6;
    }
    // Of `syncs`, those that took `slowNs` or more and that the loop sat out, by path and thread.
    [[nodiscard]] QStringList satOut(const QList<SyncWatch::Sync> &syncs, qint64 slowNs, qint64 marginNs = 10'000'000) const
    {
        QStringList out;
        for (const SyncWatch::Sync &sync : syncs) {
            if (sync.endNs - sync.startNs >= slowNs && !beatBetween(sync.startNs + marginNs, sync.endNs - marginNs))
                out << QStringLiteral("%1 (%2 thread)").arg(sync.path, sync.onGuiThread ? QStringLiteral("GUI") : QStringLiteral("another"));
        }
        return out;
    }

private:
    [[nodiscard]] bool beatBetween(qint64 fromNs, qint64 toNs) const
    {
        const auto first = std::lower_bound(m_at.begin(), m_at.end(), fromNs);
        return first != m_at.end() && *first <= toNs;
    }

    QTimer m_timer;
    std::vector<qint64> m_at;
    qint64 m_from = 0;
    qint64 m_to = 0;
};
