#pragma once

#include "platform/audio/AudioTypes.h"

#include <QString>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace audio::pulse {

// Owners of libpulse handles. Streams and contexts lose their callbacks before they go, so no
// callback can reach an owner that is being destroyed. Destroy them with the loop locked.
struct MainloopDeleter {
    void operator()(pa_threaded_mainloop *loop) const;
};
struct ContextDeleter {
    void operator()(pa_context *context) const;
};
struct StreamDeleter {
    void operator()(pa_stream *stream) const;
};
struct OperationDeleter {
    void operator()(pa_operation *operation) const { pa_operation_unref(operation); }
};
struct ProplistDeleter {
    void operator()(pa_proplist *proplist) const { pa_proplist_free(proplist); }
};
using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

// One answer the caller waits for: the loop thread calls finish(), the caller waits without the
// loop lock, so the wait can be bounded.
class Reply {
public:
    void finish();
    // True when finished within `timeout`.
    bool wait(std::chrono::milliseconds timeout);
    void reset();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
};

// What the server told us changed.
struct ServerEvent {
    enum class Kind {
        inputsChanged,
        defaultInputChanged,
        connectionLost,
        // Outputs: `index` is the sink, `change` PA_SUBSCRIPTION_EVENT_NEW / _CHANGE / _REMOVE.
        sinkEvent,
        defaultOutputChanged,
    };
    Kind kind;
    std::uint32_t index = PA_INVALID_INDEX;
    int change = 0;
};

// The process's one connection to the sound server: a threaded main loop and its context. Every
// stream of the audio layer lives on this loop; their callbacks run on the loop's thread with
// the loop locked. The connection is made on first use and made again after the server went
// away; it never starts a server of its own.
class Connection {
public:
    static Connection &shared();

    [[nodiscard]] pa_threaded_mainloop *loop() const { return m_loop.get(); }

    // Holds the loop lock for its scope. Never take it on the loop thread (callbacks already hold it).
    class Locker {
    public:
        explicit Locker(Connection &connection) : m_loop(connection.loop()) { pa_threaded_mainloop_lock(m_loop); }
        ~Locker() { pa_threaded_mainloop_unlock(m_loop); }
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    // Connects when needed and waits, at most `timeout`, for the context to be ready. Call
    // without the lock, never on the loop thread.
    bool ensureReady(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // The context (lock held); null before the first connection attempt.
    [[nodiscard]] pa_context *context() const { return m_context.get(); }
    [[nodiscard]] bool isReady() const;

    // Issues one operation with the lock held and waits (unlocked) for `reply`, at most `timeout`.
    // A late operation is cancelled, so its callback never runs after this returns. False when
    // the server is not reachable, the operation could not be issued or did not finish in time.
    bool call(const std::function<pa_operation *(pa_context *)> &issue, Reply &reply,
              std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // Listeners run on the loop thread with the lock held; they must not block.
    int addListener(std::function<void(const ServerEvent &)> listener);
    void removeListener(int id);

    // The default input's name as last reported by the server (lock-free copy).
    [[nodiscard]] QString defaultSourceName() const;
    // The default output's name as last reported by the server.
    [[nodiscard]] QString defaultSinkName() const;

    [[nodiscard]] bool isLoopThread() const { return pa_threaded_mainloop_in_thread(m_loop.get()) != 0; }

private:
    Connection();
    void connectLocked();
    void notify(const ServerEvent &event);
    void refreshServerInfoLocked();

    static void contextStateChanged(pa_context *context, void *userData);
    static void subscriptionEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index,
                                  void *userData);
    static void serverInfo(pa_context *context, const pa_server_info *info, void *userData);

    MainloopPtr m_loop;
    ContextPtr m_context;
    std::atomic<int> m_state{PA_CONTEXT_UNCONNECTED};
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;

    mutable std::mutex m_defaultLock;
    QString m_defaultSource;
    QString m_defaultSink;

    std::mutex m_listenerLock;
    std::map<int, std::function<void(const ServerEvent &)>> m_listeners;
    int m_nextListener = 1;
};

// The host time (steady clock, nanoseconds) at which the sample now at a record stream's read
// index was taken: the read time minus the stream's latency, which covers the data still queued
// for us. Until the server's first timing report, the data queued on our side is all that is
// known, and it alone is subtracted. Loop lock held.
audio::TimeStamp readIndexTime(pa_stream *stream);

// A proplist naming us to the server: the application, and what the stream is for.
ProplistPtr streamProperties(const char *mediaName);

// How long a caller waits for the server to answer a stream request.
inline constexpr auto kServerTimeout = std::chrono::seconds(3);

// The status a failed server request reports: the context's error, negated.
std::int32_t serverError(pa_context *context);

// A new float32 dictation stream of `format` on the connection's context, with echo
// cancellation asked for when `echoCancel`. Null when the server refused. Loop lock held.
StreamPtr newDictationStream(Connection &connection, const StreamFormat &format, bool echoCancel = false);

// Connects `stream` for recording in fragments of `fragmentBytes`, from the default input when
// `device` is empty, else from that device only: if it goes, the recording ends there instead of
// silently continuing from another microphone. The result of pa_stream_connect_record. Loop lock held.
int connectRecord(pa_stream *stream, const QString &device, std::uint32_t fragmentBytes, pa_stream_flags_t flags);

// Hands each readable fragment with the time of its first sample to `consume(data, size, time)`
// (not for holes) and drops it. Loop thread.
template<typename Consume>
void drainReadable(pa_stream *stream, Consume &&consume)
{
    while (pa_stream_readable_size(stream) > 0) {
        const TimeStamp time = readIndexTime(stream);
        const void *data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
            return;
        if (data)
            consume(data, size, time);
        pa_stream_drop(stream);
    }
}

} // namespace audio::pulse
