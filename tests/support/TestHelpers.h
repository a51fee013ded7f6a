#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Helpers shared by the tests of every folder.
namespace TestHelpers {

// Runs the event loop until `task` finishes (or `timeout` of real time passes, which throws) and
// returns its result, rethrowing its exception.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!task.isReady()) {
        if (elapsed.elapsed() > timeout.count())
            throw std::runtime_error("runTask: the task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    // The task is finished; awaiting it now only hands over the result.
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    std::exception_ptr error;
    auto collect = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result.emplace(0);
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
    };
    collect();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Lets queued events run (a few passes), without waiting for new ones.
void processEvents(int passes = 3);

// A temporary folder that is also installed as the root of StandardLocations and the private
// temporary folder for its lifetime.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Records every log line written while it exists (category and message), still passing them on.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    struct Line {
        QString category;
        QtMsgType type;
        QString message;
    };
    [[nodiscard]] QList<Line> lines() const;
    // Messages only, optionally of one category ("ai.velor.mac.network").
    [[nodiscard]] QStringList messages(const QString &category = {}) const;
    // Messages that start with `tag` ("MAC-NET").
    [[nodiscard]] QStringList tagged(const QString &tag) const;
    [[nodiscard]] bool contains(const QString &fragment) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    mutable QMutex m_lock;
    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
    LogCapture *m_outer = nullptr;
};

// Records the notifications posted on a centre while it exists.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QString &name = {}, NotificationCenter &center = NotificationCenter::defaultCenter());
    [[nodiscard]] const QList<Notification> &received() const { return m_received; }
    [[nodiscard]] int count() const { return int(m_received.size()); }
    void clear() { m_received.clear(); }

private:
    QList<Notification> m_received;
    NotificationObservation m_observation;
};

// How long a test waits for what the program does on its own time: a frame drawn, an animation
// ended, a window manager's or compositing manager's answer. Generous, as one frame of software
// OpenGL on a loaded 2-core machine can take seconds; a check that holds returns at once.
inline constexpr int kSettleTimeoutMs = 60'000;

// Asks `probe` until `accept` holds for its answer (or `timeoutMs` passes) and returns the last
// answer, for the test to check. Check that answer rather than asking again (as QTRY_* does): the
// desktop, a sound server or a tool may answer differently a moment later (a window manager
// unmaps a window while it reparents it, a reply times out on a loaded machine), and a second
// question can miss what the first one saw.
template<typename Probe, typename Accept>
auto waitForAnswer(Probe probe, Accept accept, int timeoutMs = kSettleTimeoutMs) -> std::decay_t<decltype(probe())>
{
    std::decay_t<decltype(probe())> answer = probe();
    if (!accept(answer))
        (void)QTest::qWaitFor([&] { return accept(answer = probe()); }, timeoutMs);
    return answer;
}
// The same until the answer equals `expected`.
template<typename Probe, typename T>
auto waitForValue(Probe probe, const T &expected, int timeoutMs = kSettleTimeoutMs) -> std::decay_t<decltype(probe())>
{
    return waitForAnswer(probe, [&expected](const auto &answer) { return answer == expected; }, timeoutMs);
}
// The same until the answer is not empty (a list of windows, a line of output).
template<typename Probe>
auto firstAnswer(Probe probe, int timeoutMs = kSettleTimeoutMs) -> std::decay_t<decltype(probe())>
{
    return waitForAnswer(probe, [](const auto &answer) { return !answer.isEmpty(); }, timeoutMs);
}

// A whole file written (true when every byte was) or read (empty when it cannot be).
bool writeFile(const QString &path, const QByteArray &bytes);
[[nodiscard]] QByteArray readFile(const QString &path);

// Runs a command-line tool to its end (at most `timeoutMs`) and returns its standard output,
// trimmed; `exitCode`, when given, receives its exit code (-1 when it crashed or did not finish).
QString toolOutput(const QString &program, const QStringList &arguments, int timeoutMs = 30'000, int *exitCode = nullptr);
// Whether a command-line tool ran to its end (at most `timeoutMs`) and exited with 0.
bool toolSucceeds(const QString &program, const QStringList &arguments, int timeoutMs = 60'000);

} // namespace TestHelpers
