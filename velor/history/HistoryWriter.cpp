#include "history/HistoryWriter.h"

#include "history/HistoryRowDatabase.h"

HistoryWriter::HistoryWriter() = default;

HistoryWriter::~HistoryWriter()
{
    // Closed where it was used; the queue then runs what is left and ends its thread.
    m_queue.async([connection = m_connection] { connection->reset(); });
}

void HistoryWriter::post(Job job)
{
    ++m_pending;
    m_queue.async(
        [this, job = std::move(job), connection = m_connection, replies = m_replies, context = m_context.get()] {
            Reply reply;
            try {
                reply = job(*connection);
            } catch (...) {
                // A job reports through its reply; one that threw still counts as done.
            }
            {
                std::lock_guard locker(replies->lock);
                replies->waiting.push_back(reply ? std::move(reply) : Reply([] {}));
            }
            // The context lives as long as the writer, and takes its calls on the asking thread.
            QMetaObject::invokeMethod(
                context, [this] { deliverReplies(); }, Qt::QueuedConnection);
        });
}

void HistoryWriter::deliverReplies()
{
    // One at a time: a reply may ask for more, or wait, and the order holds either way.
    for (;;) {
        Reply reply;
        {
            std::lock_guard locker(m_replies->lock);
            if (m_replies->waiting.empty())
                return;
            reply = std::move(m_replies->waiting.front());
            m_replies->waiting.pop_front();
        }
        --m_pending;
        reply();
    }
}

void HistoryWriter::wait()
{
    m_queue.barrier();
    deliverReplies();
}

bool HistoryWriter::waitWithin(std::chrono::milliseconds bound)
{
    if (!m_queue.syncWithin(bound, [] {}))
        return false;
    deliverReplies();
    return true;
}
