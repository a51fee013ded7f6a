#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace detail {
struct CancelState;
}

// Unregisters a cancel callback when destroyed (or on reset()).
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(std::weak_ptr<detail::CancelState> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
    ~CancelRegistration() { reset(); }
    CancelRegistration(const CancelRegistration &) = delete;
    CancelRegistration &operator=(const CancelRegistration &) = delete;
    CancelRegistration(CancelRegistration &&other) noexcept;
    CancelRegistration &operator=(CancelRegistration &&other) noexcept;
    void reset();

private:
    std::weak_ptr<detail::CancelState> m_state;
    quint64 m_id = 0;
};

// The receiving side of a cancellation: work checks it at every wait and stops with
// CancelledError. A default token is never cancelled. Copies share state; safe across threads.
class CancelToken {
public:
    CancelToken() = default;

    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] bool canBeCancelled() const { return m_state != nullptr; }
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled, on the thread that cancels (at once when it
    // already is). The callback is dropped when the registration is destroyed first.
    [[nodiscard]] CancelRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancelSource;
    explicit CancelToken(std::shared_ptr<detail::CancelState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::CancelState> m_state;
};

// The sending side. A source made from a parent token is cancelled with it.
class CancelSource {
public:
    CancelSource();
    explicit CancelSource(const CancelToken &parent);
    ~CancelSource();
    CancelSource(const CancelSource &) = delete;
    CancelSource &operator=(const CancelSource &) = delete;
    CancelSource(CancelSource &&) noexcept = default;
    CancelSource &operator=(CancelSource &&) noexcept = default;

    [[nodiscard]] CancelToken token() const { return CancelToken(m_state); }
    [[nodiscard]] bool isCancelled() const;
    // Idempotent; callbacks run once, on this thread.
    void cancel();

private:
    std::shared_ptr<detail::CancelState> m_state;
    CancelRegistration m_parentLink;
};

// Calls `abort()` on `object` (for example a QNetworkReply) when the token fires; the object is
// only touched on its own thread and only while it is alive.
template<typename T>
[[nodiscard]] CancelRegistration abortOnCancel(const CancelToken &token, T *object)
{
    QPointer<T> guard(object);
    return token.onCancel([guard] {
        if (!guard)
            return;
        QMetaObject::invokeMethod(guard.data(), [guard] {
            if (guard)
                guard->abort();
        }, Qt::AutoConnection);
    });
}
