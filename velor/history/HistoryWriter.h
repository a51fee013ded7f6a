#pragma once

#include "core/SerialQueue.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class HistoryRowDatabase;

// The history database's connection for writing, on a thread of its own: every change of the
// file, every full read of it, and every wait for the disk that comes with them, happens there,
// never on the thread that asks for it (the GUI thread, which a voice round must never hold up).
// Jobs run one after another in the order they were asked for; the reply of each runs on the
// asking thread in the same order, when that thread's event loop turns. Whoever needs to know that
// the writes asked for are done asks with a job of its own (afterWrites) and goes on in its reply.
class HistoryWriter {
public:
    // What a job hands back, to run on the asking thread (its result, its log lines).
    using Reply = std::function<void()>;
    // A job, on the writer's thread: the connection is the job's to open, use or close (it is
    // none until a job opened it, and stays open for the next one). A job owns what it uses: it
    // may still be running after the writer was abandoned (see abandon()).
    using Job = std::function<Reply(std::unique_ptr<HistoryRowDatabase> &connection)>;

    HistoryWriter();
    // Waits for the jobs still queued (their replies are dropped), then closes the connection on
    // the writer's thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter &) = delete;
    HistoryWriter &operator=(const HistoryWriter &) = delete;

    void post(Job job);
    // `then` runs on this thread once every job asked for before it has run and replied.
    void afterWrites(Reply then);
    // Every job asked for so far has run, and so have their replies and what those asked for in
    // turn. Blocks: for tests and tools that read the file beside the writer, never for the
    // program's GUI thread.
    void wait();
    // The same, waiting at most `bound` (at quit); false when the jobs had not all run by then.
    [[nodiscard]] bool waitWithin(std::chrono::milliseconds bound);
    // At the end of a quit whose bound for writes has passed: no job still queued runs, no reply
    // comes back, and the thread is left to the end of the process (the job it runs, a commit
    // waiting for the disk, ends on its own or with the process). What was not written is for the
    // next start to bring back.
    static void abandon(std::unique_ptr<HistoryWriter> writer);
    // The replies that came back run now.
    void deliverReplies();
    // Jobs asked for whose replies have not run yet.
    [[nodiscard]] int pending() const { return m_pending; }

private:
    // What the writer's thread shares with this one; outlives both.
    struct Shared {
        std::mutex lock;
        std::deque<Reply> waiting;
        // Receives the calls that run the replies on the asking thread; none once the writer
        // went or was abandoned (under `lock`, so no call is posted to it as it goes).
        QObject *context = nullptr;
        std::atomic<bool> abandoned { false };
    };
    void closeContext();

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    std::shared_ptr<std::unique_ptr<HistoryRowDatabase>> m_connection
        = std::make_shared<std::unique_ptr<HistoryRowDatabase>>();
    int m_pending = 0;
    SerialQueue m_queue { QStringLiteral("velor-history") };
};
