#include "history/HistoryWriter.h"

#include "history/HistoryRowDatabase.h"

#include <QDeadlineTimer>

#include <vector>

HistoryWriter::HistoryWriter()
{
    m_shared->context = m_context.get();
}

HistoryWriter::~HistoryWriter()
{
    closeContext();
    // Closed where it was used; the queue then runs what is left and ends its thread.
    m_queue.async([connection = m_connection] { connection->reset(); });
}

void HistoryWriter::closeContext()
{
    {
        std::lock_guard locker(m_shared->lock);
        m_shared->context = nullptr;
    }
    // Calls posted to it before go with it.
    m_context.reset();
}

void HistoryWriter::post(Job job)
{
    ++m_pending;
    m_queue.async([this, job = std::move(job), connection = m_connection, shared = m_shared] {
        if (shared->abandoned.load())
            return;
        Reply reply;
        try {
            reply = job(*connection);
        } catch (...) {
            // A job reports through its reply; one that threw still counts as done.
        }
        std::lock_guard locker(shared->lock);
        if (!shared->context)
            return;
        shared->waiting.push_back(reply ? std::move(reply) : Reply([] {}));
        // The context takes its calls on the asking thread, and lives as long as the writer.
        QMetaObject::invokeMethod(
            shared->context, [this] { deliverReplies(); }, Qt::QueuedConnection);
    });
}

void HistoryWriter::afterWrites(Reply then)
{
    post([then = std::move(then)](std::unique_ptr<HistoryRowDatabase> &) { return then; });
}

void HistoryWriter::deliverReplies()
{
    // One at a time: a reply may ask for more, or wait, and the order holds either way.
    for (;;) {
        Reply reply;
        {
            std::lock_guard locker(m_shared->lock);
            if (m_shared->waiting.empty())
                return;
            reply = std::move(m_shared->waiting.front());
            m_shared->waiting.pop_front();
        }
        --m_pending;
        reply();
    }
}

void HistoryWriter::wait()
{
    // A reply may ask for more: done once nothing is pending.
    do {
        m_queue.barrier();
        deliverReplies();
    } while (m_pending > 0);
}

bool HistoryWriter::waitWithin(std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    do {
        const auto left = std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
        if (!m_queue.syncWithin(left, [] {}))
            return false;
        deliverReplies();
    } while (m_pending > 0);
    return true;
}

void HistoryWriter::abandon(std::unique_ptr<HistoryWriter> writer)
{
    if (!writer)
        return;
    writer->m_shared->abandoned.store(true);
    writer->closeContext();
    // Its thread may be inside a commit that waits for the disk: the queue is left as it is (no
    // join), to end with the process, kept where the process still reaches it. Nothing of it is
    // used from here on.
    static std::mutex lock;
    static std::vector<std::unique_ptr<HistoryWriter>> *left = new std::vector<std::unique_ptr<HistoryWriter>>();
    std::lock_guard locker(lock);
    left->push_back(std::move(writer));
}
