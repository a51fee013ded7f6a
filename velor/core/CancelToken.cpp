/*
 * Sources and tokens share one state through shared_ptr, while registrations hold it weakly and
 * never keep it alive. The flag and the callback list change under one lock, so a callback is
 * either stored in time for cancel() to run it or finds the flag set and runs at once in
 * onCancel().
 */
#include "core/CancelToken.h"

#include "core/VelorError.h"

#include <atomic>

namespace detail {

struct CancelState {
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    quint64 nextId = 1;
    std::vector<std::pair<quint64, std::function<void()>>> callbacks;

    void cancel()
    {
        std::vector<std::pair<quint64, std::function<void()>>> toRun;
        {
            std::lock_guard locker(lock);
            if (cancelled.exchange(true))
                return;
            toRun.swap(callbacks);
        }
        // Run outside the lock, so a callback may register, reset or cancel on this same state
        // without deadlocking.
        for (auto &entry : toRun)
            entry.second();
    }
};

} // namespace detail

CancelRegistration::CancelRegistration(CancelRegistration &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancelRegistration &CancelRegistration::operator=(CancelRegistration &&other) noexcept
{
    if (this != &other) {
        // Unregisters the callback held so far; overwriting the id first would leave nothing able
        // to remove it.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void CancelRegistration::reset()
{
    if (auto state = m_state.lock(); state && m_id) {
        std::lock_guard locker(state->lock);
        std::erase_if(state->callbacks, [this](const auto &entry) { return entry.first == m_id; });
    }
    m_state.reset();
    m_id = 0;
}

bool CancelToken::isCancelled() const
{
    return m_state && m_state->cancelled.load();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancelRegistration CancelToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    {
        std::lock_guard locker(m_state->lock);
        if (!m_state->cancelled.load()) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return CancelRegistration(m_state, id);
        }
    }
    // Reached only when already cancelled, with the lock released, so the callback may use this
    // token again.
    callback();
    return {};
}

CancelSource::CancelSource()
    : m_state(std::make_shared<detail::CancelState>())
{
}

CancelSource::CancelSource(const CancelToken &parent)
    : CancelSource()
{
    // Held weakly, so the parent's callback list does not keep this state alive; once it is gone,
    // the callback does nothing.
    std::weak_ptr<detail::CancelState> weak = m_state;
    m_parentLink = parent.onCancel([weak] {
        if (auto state = weak.lock())
            state->cancel();
    });
}

CancelSource::~CancelSource() = default;

bool CancelSource::isCancelled() const
{
    return m_state && m_state->cancelled.load();
}

void CancelSource::cancel()
{
    if (m_state)
        m_state->cancel();
}
