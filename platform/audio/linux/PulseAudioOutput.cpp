/*
 * Answers questions about PulseAudio sinks, changes their volume and mute state, and tells
 * listeners when something changes. Queries and setters send a request through the shared
 * Connection with a reply object on the caller's stack, which a C callback fills and finishes.
 * Server events take another path: serverEvent() calls some listeners directly, and for sink
 * changes it requests the sink's present state, which sinkChanged() compares with the values kept
 * in each listener. The listener map is guarded by m_lock, and callbacks run after it is released.
 */
#include "platform/audio/linux/PulseAudioOutput.h"

#include "platform/audio/linux/PulseAudioSystem.h"
#include "platform/audio/linux/PulseConnection.h"
#include "platform/audio/linux/PulsePlaybackStream.h"

#include <cmath>
#include <vector>

namespace audio {

using pulse::Connection;
using pulse::Reply;

namespace {

QString property(const pa_proplist *properties, const char *key)
{
    // A missing list or key becomes an empty string, so callers need no null check.
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

PulseAudioOutput::Sink sinkOf(const pa_sink_info &info)
{
    PulseAudioOutput::Sink sink;
    sink.index = info.index;
    sink.name = QString::fromUtf8(info.name ? info.name : "");
    // Null sinks, loopbacks and network outputs carry no bus: they stay without a transport.
    sink.transport = PulseAudioSystem::transportFor(property(info.proplist, PA_PROP_DEVICE_BUS),
                                                    property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR),
                                                    property(info.proplist, PA_PROP_DEVICE_API));
    sink.running = info.state == PA_SINK_RUNNING;
    // The loudest channel stands for the whole sink, as a ratio to PA_VOLUME_NORM: channels at
    // 65536 and 32768 give 1.0. Amplified sinks can exceed 1.
    sink.level = float(double(pa_cvolume_max(&info.volume)) / double(PA_VOLUME_NORM));
    sink.muted = info.mute != 0;
    sink.rate = double(info.sample_spec.rate);
    sink.latencyMicroseconds = info.latency;
    return sink;
}

// Keeps the raw per-channel volume beside the converted sink, because setVolume() needs the
// balance that Sink::level loses.
struct SinkReply : Reply {
    std::optional<PulseAudioOutput::Sink> sink;
    pa_cvolume volume{};
};

void sinkAnswered(pa_context *, const pa_sink_info *info, int eol, void *userData)
{
    auto *reply = static_cast<SinkReply *>(userData);
    // PulseAudio delivers the sink first and then calls once more with eol set, negative on an
    // error. Finishing only here lets the data arrive first; for an unknown sink the optional
    // simply stays empty.
    if (eol != 0) {
        reply->finish();
        return;
    }
    if (info) {
        reply->sink = sinkOf(*info);
        reply->volume = info->volume;
    }
}

struct SuccessReply : Reply {
    bool succeeded = false;
};

// Unlike a sink query, this answer comes in a single call, so it finishes the reply straight away.
void succeeded(pa_context *, int success, void *userData)
{
    auto *reply = static_cast<SuccessReply *>(userData);
    reply->succeeded = success != 0;
    reply->finish();
}

bool isVolume(std::uint32_t property)
{
    return property == OutputProperty::virtualMainVolume;
}

} // namespace

PulseAudioOutput &PulseAudioOutput::instance()
{
    static PulseAudioOutput *output = new PulseAudioOutput; // outlives every listener
    return *output;
}

std::optional<PulseAudioOutput::Sink> PulseAudioOutput::sink(std::uint32_t index)
{
    // The callback writes into this local object, so it has to outlive the request. The result is
    // empty both when the call fails and when the answer held no sink.
    SinkReply reply;
    if (!Connection::shared().call(
            [&](pa_context *context) { return pa_context_get_sink_info_by_index(context, index, sinkAnswered, &reply); },
            reply))
        return std::nullopt;
    return reply.sink;
}

std::optional<PulseAudioOutput::Sink> PulseAudioOutput::sinkNamed(const QByteArray &name)
{
    SinkReply reply;
    if (!Connection::shared().call(
            [&](pa_context *context) {
                return pa_context_get_sink_info_by_name(context, name.constData(), sinkAnswered, &reply);
            },
            reply))
        return std::nullopt;
    return reply.sink;
}

std::optional<std::uint32_t> PulseAudioOutput::defaultOutputDevice()
{
    // A special name that the server resolves to its current default sink.
    const auto found = sinkNamed(QByteArrayLiteral("@DEFAULT_SINK@"));
    if (!found)
        return std::nullopt;
    return found->index;
}

std::optional<std::uint32_t> PulseAudioOutput::deviceForUID(const QString &uid)
{
    // Names starting with @ are server aliases such as @DEFAULT_SINK@. Looking one up would match
    // whichever sink it stands for now, not a device with that UID.
    if (uid.isEmpty() || uid.startsWith(QLatin1Char('@')))
        return std::nullopt;
    const auto found = sinkNamed(uid.toUtf8());
    if (!found)
        return std::nullopt;
    return found->index;
}

std::optional<QString> PulseAudioOutput::deviceUID(std::uint32_t device)
{
    const auto found = sink(device);
    if (!found)
        return std::nullopt;
    return found->name;
}

std::optional<std::uint32_t> PulseAudioOutput::transportType(std::uint32_t device)
{
    const auto found = sink(device);
    if (!found)
        return std::nullopt;
    return found->transport;
}

std::optional<bool> PulseAudioOutput::isRunningSomewhere(std::uint32_t device)
{
    const auto found = sink(device);
    if (!found)
        return std::nullopt;
    return found->running;
}

std::optional<double> PulseAudioOutput::nominalSampleRate(std::uint32_t device)
{
    const auto found = sink(device);
    if (!found)
        return std::nullopt;
    return found->rate;
}

std::optional<std::uint32_t> PulseAudioOutput::latencyFrames(std::uint32_t device)
{
    const auto found = sink(device);
    if (!found)
        return std::nullopt;
    // Microseconds times frames per second, divided by a million: 20000 µs at 48000 Hz is 960
    // frames.
    return std::uint32_t(std::llround(double(found->latencyMicroseconds) * found->rate / 1e6));
}

std::optional<std::uint32_t> PulseAudioOutput::safetyOffsetFrames(std::uint32_t device)
{
    // The server's reported latency already holds its margins.
    if (!sink(device))
        return std::nullopt;
    // Zero is given only for a sink that exists; an unknown one yields no value.
    return 0;
}

std::optional<float> PulseAudioOutput::volume(std::uint32_t device, std::uint32_t selector)
{
    if (!isVolume(selector))
        return std::nullopt;
    const auto found = sink(device);
    if (!found)
        return std::nullopt;
    return found->level;
}

bool PulseAudioOutput::setVolume(std::uint32_t device, std::uint32_t selector, float value)
{
    // NaN needs the finite check, since it would pass the comparison with 0.
    if (!isVolume(selector) || !std::isfinite(value) || value < 0)
        return false;
    // The present volume is read first because scaling it keeps the balance between channels. With
    // channels at 65536 and 32768, a value of 0.5 sets them to 32768 and 16384.
    SinkReply current;
    if (!Connection::shared().call(
            [&](pa_context *context) {
                return pa_context_get_sink_info_by_index(context, device, sinkAnswered, &current);
            },
            current)
        || !current.sink)
        return false;
    pa_cvolume volume = current.volume;
    const double raw = std::round(double(value) * double(PA_VOLUME_NORM));
    // Capped while still a double, so that a huge value cannot overflow the integer conversion.
    pa_cvolume_scale(&volume, pa_volume_t(std::min(raw, double(PA_VOLUME_MAX))));
    SuccessReply reply;
    // True needs both a completed call and the server's own report of success.
    return Connection::shared().call(
               [&](pa_context *context) {
                   return pa_context_set_sink_volume_by_index(context, device, &volume, succeeded, &reply);
               },
               reply)
        && reply.succeeded;
}

std::optional<std::uint32_t> PulseAudioOutput::mute(std::uint32_t device)
{
    const auto found = sink(device);
    if (!found)
        return std::nullopt;
    return found->muted ? 1u : 0u;
}

bool PulseAudioOutput::setMute(std::uint32_t device, std::uint32_t value)
{
    SuccessReply reply;
    return Connection::shared().call(
               [&](pa_context *context) {
                   // Any nonzero value mutes.
                   return pa_context_set_sink_mute_by_index(context, device, value != 0, succeeded, &reply);
               },
               reply)
        && reply.succeeded;
}

std::int32_t PulseAudioOutput::addListener(std::uint32_t device, std::uint32_t property, std::function<void()> changed,
                                           ListenerToken *token)
{
    Connection &connection = Connection::shared();
    if (!connection.ensureReady())
        return Status::unavailable;
    Listener listener{device, property, std::move(changed)};
    // Only the default-output and device-list properties of the system object skip the sink
    // lookup. Every other combination is taken as a property of one sink and refused with
    // Status::parameter if that sink cannot be found.
    if (device != kSystemObject || (property != OutputProperty::defaultOutputDevice && property != OutputProperty::devices)) {
        // Device properties: the sink must exist; its present values are the baseline of "changed".
        const auto found = sink(device);
        if (!found)
            return Status::parameter;
        // sinkChanged() compares against these, so the first change event after registration does
        // not report a level or rate that stayed the same.
        listener.level = found->level;
        listener.rate = found->rate;
    }
    // Registered once, outside m_lock: the connection calls us with its own lock held.
    std::call_once(m_connectionListenerOnce, [this, &connection] {
        connection.addListener([this](const pulse::ServerEvent &event) {
            serverEvent(int(event.kind), event.index, event.change);
        });
    });
    std::lock_guard locker(m_lock);
    const ListenerToken id = m_nextToken++;
    m_listeners.emplace(id, std::move(listener));
    if (token)
        *token = id;
    return Status::ok;
}

void PulseAudioOutput::removeListener(ListenerToken token)
{
    std::lock_guard locker(m_lock);
    m_listeners.erase(token);
}

// Loop thread, lock held.
void PulseAudioOutput::serverEvent(int kind, std::uint32_t index, int change)
{
    using Kind = pulse::ServerEvent::Kind;
    // Callbacks are copied under m_lock and called after it is released, so a callback may itself
    // call removeListener() without meeting a lock held here.
    std::vector<std::function<void()>> calls;
    bool query = false;
    {
        std::lock_guard locker(m_lock);
        for (auto &[token, listener] : m_listeners) {
            const std::uint32_t p = listener.property;
            if (kind == int(Kind::defaultOutputChanged) && p == OutputProperty::defaultOutputDevice)
                calls.push_back(listener.changed);
            if (kind != int(Kind::sinkEvent))
                continue;
            // Only a sink that appears or goes away alters the list; a change within a sink does
            // not.
            if (p == OutputProperty::devices && change != PA_SUBSCRIPTION_EVENT_CHANGE)
                calls.push_back(listener.changed);
            if (listener.device != index)
                continue;
            // Removal needs no query, so these listeners are told directly. A change event does
            // not say which value moved, so volume, mute and rate listeners wait for the answer in
            // sinkChanged().
            if (change == PA_SUBSCRIPTION_EVENT_REMOVE
                && (p == OutputProperty::deviceIsAlive || p == OutputProperty::nominalSampleRate))
                calls.push_back(listener.changed);
            else if (change == PA_SUBSCRIPTION_EVENT_CHANGE
                     && (isVolume(p) || p == OutputProperty::mute || p == OutputProperty::nominalSampleRate))
                query = true;
        }
    }
    for (const auto &call : calls)
        call();
    if (query) {
        // A sink "change" says only that something changed: look what.
        pa_context *context = Connection::shared().context();
        // Sent without waiting: this is the loop thread, and blocking it would hold up the very
        // answer it waits for. The result arrives later in sinkChanged().
        if (context)
            pulse::OperationPtr(pa_context_get_sink_info_by_index(context, index, &PulseAudioOutput::sinkChanged, this));
    }
}

// Loop thread.
void PulseAudioOutput::sinkChanged(pa_context *, const pa_sink_info *info, int eol, void *userData)
{
    // Skips the closing call and errors, such as when the sink vanished before the query was
    // answered.
    if (eol != 0 || !info)
        return;
    auto *self = static_cast<PulseAudioOutput *>(userData);
    const Sink now = sinkOf(*info);
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard locker(self->m_lock);
        for (auto &[token, listener] : self->m_listeners) {
            if (listener.device != now.index)
                continue;
            // Each listener has its own baseline. If only the mute state changed, level and rate
            // compare equal and their listeners stay quiet. Mute has no baseline, so a mute
            // listener is called on any change of its sink and should read the state itself.
            const bool levelChanged = listener.level != now.level;
            const bool rateChanged = listener.rate != now.rate;
            if ((isVolume(listener.property) && levelChanged)
                || (listener.property == OutputProperty::nominalSampleRate && rateChanged)
                || listener.property == OutputProperty::mute)
                calls.push_back(listener.changed);
            // Refreshed for every listener of this sink, whether it was called or not, so the next
            // event is compared with the latest values.
            listener.level = now.level;
            listener.rate = now.rate;
        }
    }
    for (const auto &call : calls)
        call();
}

// A separate stream object for each call, owned by the caller, who starts it and then gives it
// sounds to play.
std::unique_ptr<CuePlayback> PulseAudioOutput::createCuePlayback()
{
    return std::make_unique<PulsePlaybackStream>();
}

} // namespace audio
