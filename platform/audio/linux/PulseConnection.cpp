/*
 * Keeps the process's shared connection to the PulseAudio server and makes its asynchronous
 * interface usable from ordinary threads. ensureReady() connects on demand, call() issues a
 * request under the loop lock and sleeps on a Reply until a callback on the loop thread finishes
 * it, and server events go through notify() to the listeners. Whoever waits must not be the loop
 * thread nor hold the loop lock, or the answer could not arrive. The functions at the end set up
 * record streams and date their samples.
 */
#include "platform/audio/linux/PulseConnection.h"

#include <QByteArray>

#include <unistd.h>

namespace audio::pulse {

void MainloopDeleter::operator()(pa_threaded_mainloop *loop) const
{
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

// The callbacks are cleared first because disconnecting reports a state change, which would
// otherwise reach contextStateChanged() and pass off the old context's end as the connection's
// current state.
void ContextDeleter::operator()(pa_context *context) const
{
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

// To be run under the loop lock. With the callbacks cleared first, the stream's end no longer
// reaches the object given as their user data, which may itself be going away.
void StreamDeleter::operator()(pa_stream *stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY || state == PA_STREAM_CREATING)
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void Reply::finish()
{
    // The lock is held through the notification, so a waiter can't return and destroy the reply
    // between the two steps. m_done stays set, so an answer that comes before wait() is not lost.
    std::lock_guard locker(m_lock);
    m_done = true;
    m_changed.notify_all();
}

bool Reply::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock locker(m_lock);
    return m_changed.wait_for(locker, timeout, [this] { return m_done; });
}

void Reply::reset()
{
    std::lock_guard locker(m_lock);
    m_done = false;
}

Connection &Connection::shared()
{
    // Lives for the whole process: streams may still be torn down while the process exits.
    static Connection *connection = new Connection;
    return *connection;
}

Connection::Connection() : m_loop(pa_threaded_mainloop_new())
{
    pa_threaded_mainloop_set_name(m_loop.get(), "velor-audio");
    pa_threaded_mainloop_start(m_loop.get());
}

void Connection::connectLocked()
{
    ProplistPtr properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Velor");
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "ai.velor.mac");
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ICON_NAME, "velor");
    m_context.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop.get()), "Velor",
                                                 properties.get()));
    if (!m_context) {
        m_state = PA_CONTEXT_FAILED;
        return;
    }
    pa_context_set_state_callback(m_context.get(), &Connection::contextStateChanged, this);
    // Set before connecting, because pa_context_connect() can itself call contextStateChanged();
    // set afterwards, this could overwrite a newer state.
    m_state = PA_CONTEXT_CONNECTING;
    // Never start a server of our own: a desktop session has one, and tests start theirs.
    if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        m_state = PA_CONTEXT_FAILED;
}

bool Connection::isReady() const
{
    return m_state.load() == PA_CONTEXT_READY;
}

// Starts a new attempt only when there is no context or the last one ended; a caller that finds
// one under way joins the wait for it. A failed or ended state also satisfies the wait, so a
// refused connection gives false without using up the timeout.
bool Connection::ensureReady(std::chrono::milliseconds timeout)
{
    {
        Locker locker(*this);
        const int state = m_state.load();
        if (state == PA_CONTEXT_READY)
            return true;
        if (!m_context || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            connectLocked();
    }
    std::unique_lock locker(m_stateLock);
    return m_stateChanged.wait_for(locker, timeout, [this] {
        const int state = m_state.load();
        return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
    }) && m_state.load() == PA_CONTEXT_READY;
}

// Each of the two waits gets the full timeout, so a call can take about twice that. True says only
// that the reply was finished; the reply itself must tell a good answer from an error.
bool Connection::call(const std::function<pa_operation *(pa_context *)> &issue, Reply &reply,
                      std::chrono::milliseconds timeout)
{
    if (!ensureReady(timeout))
        return false;
    OperationPtr operation;
    {
        Locker locker(*this);
        if (!isReady())
            return false;
        operation.reset(issue(m_context.get()));
        if (!operation)
            return false;
    }
    const bool finished = reply.wait(timeout);
    // The reply may live on the caller's stack. Taking the loop lock lets a callback in progress
    // end, and cancelling a running operation keeps its callback from coming later with a dead
    // pointer.
    Locker locker(*this);
    if (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation.get());
    operation.reset();
    return finished;
}

void Connection::contextStateChanged(pa_context *context, void *userData)
{
    auto *self = static_cast<Connection *>(userData);
    const pa_context_state_t state = pa_context_get_state(context);
    const int previous = self->m_state.exchange(state);
    if (state == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(context, &Connection::subscriptionEvent, self);
        OperationPtr(pa_context_subscribe(
            context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr));
        self->refreshServerInfoLocked();
    } else if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && previous == PA_CONTEXT_READY) {
        self->notify({ServerEvent::Kind::connectionLost});
    }
    // m_state changed without this lock. Taking it before notifying means that a waiter has either
    // seen the new state or is already asleep and gets woken.
    std::lock_guard locker(self->m_stateLock);
    self->m_stateChanged.notify_all();
}

// A server event does not say what changed, so the default names are read again and compared. For
// sources only arrivals and removals count, not changes such as volume; sink events pass on in
// every kind, with the index and kind for the listener to sort out.
void Connection::subscriptionEvent(pa_context *, pa_subscription_event_type_t type, uint32_t index, void *userData)
{
    auto *self = static_cast<Connection *>(userData);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        self->refreshServerInfoLocked();
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
        self->notify({ServerEvent::Kind::inputsChanged});
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        self->notify({ServerEvent::Kind::sinkEvent, index, kind});
    }
}

void Connection::refreshServerInfoLocked()
{
    OperationPtr(pa_context_get_server_info(m_context.get(), &Connection::serverInfo, this));
}

void Connection::serverInfo(pa_context *, const pa_server_info *info, void *userData)
{
    auto *self = static_cast<Connection *>(userData);
    if (!info)
        return;
    const QString source = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
    const QString sink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    bool changed = false;
    bool sinkChanged = false;
    {
        std::lock_guard locker(self->m_defaultLock);
        // A null name means no answer has come yet, so the first one is stored in silence; a
        // missing default is stored as empty but not null. Going from "a" to "b" is reported, "b"
        // again is not. Listeners are called after m_defaultLock is released, so they can ask for
        // the names.
        changed = !self->m_defaultSource.isNull() && self->m_defaultSource != source;
        self->m_defaultSource = source;
        sinkChanged = !self->m_defaultSink.isNull() && self->m_defaultSink != sink;
        self->m_defaultSink = sink;
    }
    if (changed)
        self->notify({ServerEvent::Kind::defaultInputChanged});
    if (sinkChanged)
        self->notify({ServerEvent::Kind::defaultOutputChanged});
}

QString Connection::defaultSourceName() const
{
    std::lock_guard locker(m_defaultLock);
    return m_defaultSource;
}

QString Connection::defaultSinkName() const
{
    std::lock_guard locker(m_defaultLock);
    return m_defaultSink;
}

int Connection::addListener(std::function<void(const ServerEvent &)> listener)
{
    std::lock_guard locker(m_listenerLock);
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

// Waits for a notification in progress, so what the listener captured can be destroyed once this
// returns. For the same reason a listener must not add or remove listeners: it runs under
// m_listenerLock.
void Connection::removeListener(int id)
{
    std::lock_guard locker(m_listenerLock);
    m_listeners.erase(id);
}

void Connection::notify(const ServerEvent &event)
{
    std::lock_guard locker(m_listenerLock);
    for (auto &[id, listener] : m_listeners)
        listener(event);
}

// Dates the next sample to be read as now minus the stream's latency: 20000 µs puts it 20,000,000
// ns back, and a negative latency puts it ahead of now. While no latency can be had, the queued
// bytes stand in: 7680 bytes of mono float at 48000 Hz are 1920 frames, or 40 ms. The stamp is
// empty when neither is known or the result would not be positive.
audio::TimeStamp readIndexTime(pa_stream *stream)
{
    const std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    std::int64_t latencyNs = 0;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        latencyNs = std::int64_t(latency) * 1000 * (negative ? -1 : 1);
    } else {
        const pa_sample_spec *spec = pa_stream_get_sample_spec(stream);
        const std::size_t queued = pa_stream_readable_size(stream);
        if (!spec || queued == std::size_t(-1))
            return {};
        latencyNs = std::int64_t(pa_bytes_to_usec(queued, spec)) * 1000;
    }
    if (nowNs - latencyNs <= 0)
        return {};
    return audio::TimeStamp{std::uint64_t(nowNs - latencyNs), true};
}

ProplistPtr streamProperties(const char *mediaName)
{
    ProplistPtr properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_MEDIA_NAME, mediaName);
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Velor");
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "ai.velor.mac");
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_PROCESS_ID, QByteArray::number(qint64(::getpid())).constData());
    return properties;
}

std::int32_t serverError(pa_context *context)
{
    const int error = context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED;
    return error > 0 ? -error : Status::unavailable;
}

StreamPtr newDictationStream(Connection &connection, const StreamFormat &format, bool echoCancel)
{
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(format.sampleRate), std::uint8_t(format.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    auto properties = streamProperties("Velor dictation");
    if (echoCancel)
        pa_proplist_sets(properties.get(), "filter.want", "echo-cancel");
    return StreamPtr(pa_stream_new_with_proplist(connection.context(), "Velor dictation", &spec, &map,
                                                 properties.get()));
}

// Of the buffer sizes only maxlength and fragsize matter for recording; -1 leaves a value to the
// server. The two timing flags keep the latency current for readIndexTime().
int connectRecord(pa_stream *stream, const QString &device, std::uint32_t fragmentBytes, pa_stream_flags_t flags)
{
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.fragsize = fragmentBytes;
    attributes.tlength = attributes.prebuf = attributes.minreq = std::uint32_t(-1);
    flags = pa_stream_flags_t(flags | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                              | PA_STREAM_INTERPOLATE_TIMING);
    // A chosen device must not be swapped for another: the stream ends with it instead. Without a
    // choice the server picks its default source and may move the stream later.
    if (!device.isEmpty())
        flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
    const QByteArray name = device.toUtf8();
    return pa_stream_connect_record(stream, device.isEmpty() ? nullptr : name.constData(), &attributes, flags);
}

} // namespace audio::pulse
