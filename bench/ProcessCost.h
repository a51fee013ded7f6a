#pragma once

// What a running process costs while a benchmark watches it, read from /proc: the CPU time of
// each thread (schedstat, in nanoseconds: the tick counts of stat are too coarse for an idle
// program) and how often each thread woke (its context switches: a thread that sleeps on a timer,
// a socket or a lock counts once every time it is woken). Both are counted by the kernel per
// thread, so they do not depend on how busy the machine is the way a time would.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace ProcessCost {

struct Thread {
    QString name;
    double cpuSeconds = 0;
    long long wakeups = 0;
};

// One look at every thread of a process, keyed by thread id.
struct Sample {
    QMap<qint64, Thread> threads;
    std::chrono::steady_clock::time_point at;
    qint64 pid = 0;
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process's resident memory in MB ("VmRSS:", or "RssAnon:" for the part that is not mapped
// from files such as the program and its libraries), or -1.
inline double residentMB(qint64 pid, const QByteArray &field = "VmRSS:")
{
    for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith(field))
            return line.sliced(field.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

inline long long statusField(const QByteArray &status, const QByteArray &field)
{
    const qsizetype at = status.indexOf(field);
    if (at < 0)
        return 0;
    const qsizetype end = status.indexOf('\n', at);
    return status.mid(at + field.size(), end - at - field.size()).trimmed().toLongLong();
}

inline Sample take(qint64 pid)
{
    Sample sample;
    sample.pid = pid;
    sample.at = std::chrono::steady_clock::now();
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &id : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = task + QLatin1Char('/') + id;
        const QByteArray schedstat = readAll(folder + QStringLiteral("/schedstat"));
        const QByteArray status = readAll(folder + QStringLiteral("/status"));
        if (schedstat.isEmpty() || status.isEmpty())
            continue;
        Thread thread;
        thread.name = QString::fromUtf8(readAll(folder + QStringLiteral("/comm"))).trimmed();
        thread.cpuSeconds = double(schedstat.split(' ').value(0).toLongLong()) / 1e9;
        thread.wakeups = statusField(status, "voluntary_ctxt_switches:") + statusField(status, "nonvoluntary_ctxt_switches:");
        sample.threads.insert(id.toLongLong(), thread);
    }
    return sample;
}

struct Cost {
    double seconds = 0;
    double cpuPercent = 0; // of one core
    double wakeupsPerSecond = 0;
    double mainThreadWakeupsPerSecond = 0;
    // The threads that woke most, "name rate/s cpu%", the busiest first.
    QStringList busiest;
};

// What happened between two looks at the same process. Threads that started meanwhile count from
// zero, threads that ended are lost (a benchmark watches an idle program, whose threads stay).
inline Cost between(const Sample &before, const Sample &after)
{
    Cost cost;
    cost.seconds = std::chrono::duration<double>(after.at - before.at).count();
    if (cost.seconds <= 0)
        return cost;
    std::vector<std::pair<double, QString>> rates;
    for (auto it = after.threads.cbegin(); it != after.threads.cend(); ++it) {
        const Thread earlier = before.threads.value(it.key());
        const double cpu = it->cpuSeconds - earlier.cpuSeconds;
        const double wakeups = double(it->wakeups - earlier.wakeups);
        cost.cpuPercent += cpu / cost.seconds * 100;
        cost.wakeupsPerSecond += wakeups / cost.seconds;
        if (it.key() == after.pid)
            cost.mainThreadWakeupsPerSecond = wakeups / cost.seconds;
        if (wakeups > 0) {
            rates.emplace_back(wakeups / cost.seconds, QStringLiteral("%1 %2/s %3%").arg(it->name).arg(wakeups / cost.seconds, 0, 'f', 2)
                                                             .arg(cpu / cost.seconds * 100, 0, 'f', 3));
        }
    }
    std::sort(rates.begin(), rates.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (std::size_t i = 0; i < rates.size() && i < 6; ++i)
        cost.busiest.append(rates[i].second);
    return cost;
}

} // namespace ProcessCost
