#pragma once

#include "core/SerialQueue.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class HistoryRowDatabase;

// The history database's connection for writing, on a thread of its own: every change of the
// file, and every wait for the disk that comes with it, happens there, never on the thread that
// asks for it (the GUI thread, which a voice round must never hold up). Jobs run one after another
// in the order they were asked for; the reply of each runs on the asking thread in the same order,
// when that thread's event loop turns, or at once in wait().
class HistoryWriter {
public:
    // What a job hands back, to run on the asking thread (its result, its log lines).
    using Reply = std::function<void()>;
    // A job, on the writer's thread: the connection is the job's to open, use or close (it is
    // none until a job opened it, and stays open for the next one).
    using Job = std::function<Reply(std::unique_ptr<HistoryRowDatabase> &connection)>;

    HistoryWriter();
    // Waits for the jobs still queued (their replies are dropped), then closes the connection on
    // the writer's thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter &) = delete;
    HistoryWriter &operator=(const HistoryWriter &) = delete;

    void post(Job job);
    // Every job asked for so far has run, and so have their replies.
    void wait();
    // The same, waiting at most `bound` (at quit); false when the jobs had not all run by then.
    [[nodiscard]] bool waitWithin(std::chrono::milliseconds bound);
    // The replies that came back run now.
    void deliverReplies();
    // Jobs asked for whose replies have not run yet.
    [[nodiscard]] int pending() const { return m_pending; }

private:
    struct Replies {
        std::mutex lock;
        std::deque<Reply> waiting;
    };

    std::shared_ptr<Replies> m_replies = std::make_shared<Replies>();
    // Receives the calls that run the replies on the asking thread; goes after the queue's
    // thread has ended, so no call can reach it once it is gone.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    std::shared_ptr<std::unique_ptr<HistoryRowDatabase>> m_connection
        = std::make_shared<std::unique_ptr<HistoryRowDatabase>>();
    int m_pending = 0;
    SerialQueue m_queue { QStringLiteral("velor-history") };
};
