/*
 * Simulates audio outputs and cue playback in memory, so that tests decide what the audio code
 * sees. The test side changes sinks, the default or a volume under m_lock, and notify() then calls
 * the matching listeners after the lock is released. The override side answers from the same maps
 * through find(), which hides all sinks while the output is unreachable. Cue playback has its own
 * state and lock, shared between the object handed to the caller and the test, which ends a cue
 * with finish().
 */
#include "fakes/FakeAudioOutput.h"

namespace Property = audio::OutputProperty;

namespace {

class FakeCuePlayback final : public audio::CuePlayback {
public:
    // The state is shared, so the test can still read the recorded plays and stops after the
    // caller has destroyed this object.
    explicit FakeCuePlayback(std::shared_ptr<FakeAudioOutput::Playback> state) : m_state(std::move(state)) {}

    bool start(QString *error) override
    {
        std::lock_guard locker(m_state->lock);
        if (m_state->startFails) {
            if (error)
                *error = QStringLiteral("scripted failure");
            return false;
        }
        m_state->running = true;
        return true;
    }
    void stop() override
    {
        std::lock_guard locker(m_state->lock);
        m_state->running = false;
        // Forgotten slots are not reported as played back: a later finish() finds no entry and
        // returns. They are not added to stops either, which records stopSlot() calls only.
        m_state->active.clear();
    }
    bool isRunning() override
    {
        std::lock_guard locker(m_state->lock);
        return m_state->running;
    }
    bool play(int slot, std::shared_ptr<const audio::PcmCue> cue, float level, bool looping,
              std::uint64_t generation) override
    {
        std::lock_guard locker(m_state->lock);
        if (!m_state->running)
            return false;
        // Recorded only once the playback runs, so a refused play leaves no trace. A missing cue
        // is recorded with 0 frames.
        m_state->plays.push_back({slot, level, looping, generation, cue ? cue->frames() : 0});
        // A new play on a busy slot replaces its generation. After plays on slot 2 with
        // generations 7 and 8, finish(2) reports (2, 8), and 7 is never reported.
        m_state->active[slot] = generation;
        return true;
    }
    void stopSlot(int slot) override
    {
        std::lock_guard locker(m_state->lock);
        // Recorded even when the slot has nothing playing, so a test sees redundant stops too.
        m_state->stops.push_back(slot);
        m_state->active.erase(slot);
    }
    std::uint64_t heardFrames(int slot) override
    {
        std::lock_guard locker(m_state->lock);
        return m_state->active.count(slot) ? m_state->heard : 0;
    }
    void setPlayedBackHandler(audio::CueMixer::PlayedBack handler) override
    {
        std::lock_guard locker(m_state->lock);
        m_state->playedBack = std::move(handler);
    }
    void setEndedHandler(std::function<void()>) override {}

private:
    std::shared_ptr<FakeAudioOutput::Playback> m_state;
};

} // namespace

// Takes the slot out of active first, so a second finish() for the same play does nothing. The
// handler is copied and called without the lock, because it may start the next cue, and play()
// takes that same lock.
void FakeAudioOutput::Playback::finish(int slot)
{
    audio::CueMixer::PlayedBack handler;
    std::uint64_t generation = 0;
    {
        std::lock_guard locker(lock);
        const auto found = active.find(slot);
        if (found == active.end())
            return;
        generation = found->second;
        active.erase(found);
        handler = playedBack;
    }
    if (handler)
        handler(slot, generation);
}

FakeAudioOutput::FakeAudioOutput()
{
    audio::AudioOutput::setShared(this);
}

FakeAudioOutput::~FakeAudioOutput()
{
    audio::AudioOutput::setShared(nullptr);
}

// Both overloads expect the caller to hold m_lock, and the pointer is good only while it is held.
// Being unreachable looks the same to callers as a sink that does not exist.
const FakeAudioOutput::Sink *FakeAudioOutput::find(std::uint32_t id) const
{
    if (m_unreachable)
        return nullptr;
    const auto found = m_sinks.find(id);
    return found == m_sinks.end() ? nullptr : &found->second;
}

FakeAudioOutput::Sink *FakeAudioOutput::find(std::uint32_t id)
{
    if (m_unreachable)
        return nullptr;
    const auto found = m_sinks.find(id);
    return found == m_sinks.end() ? nullptr : &found->second;
}

// The caller holds m_lock. The callbacks are copied, so they can run after it is released.
std::vector<std::function<void()>> FakeAudioOutput::listeners(std::uint32_t device, std::uint32_t property) const
{
    std::vector<std::function<void()>> calls;
    for (const auto &[token, listener] : m_listeners) {
        if (listener.device == device && listener.property == property)
            calls.push_back(listener.changed);
    }
    return calls;
}

// Listeners run without m_lock, so they may query the output or remove themselves. As the list was
// copied beforehand, a listener removed during the round is still called in it. Being unreachable
// does not hold notifications back.
void FakeAudioOutput::notify(std::uint32_t device, std::uint32_t property)
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard locker(m_lock);
        calls = listeners(device, property);
    }
    for (const auto &call : calls)
        call();
}

void FakeAudioOutput::addSink(const Sink &sink)
{
    {
        std::lock_guard locker(m_lock);
        m_sinks[sink.id] = sink;
    }
    notify(audio::kSystemObject, Property::devices);
}

// Listeners on the sink, its recorded writes and m_default stay as they are. A default that points
// to a removed sink reads as none in defaultOutputDevice(), and counts again if a sink with that
// id is added.
void FakeAudioOutput::removeSink(std::uint32_t id)
{
    {
        std::lock_guard locker(m_lock);
        m_sinks.erase(id);
    }
    notify(id, Property::deviceIsAlive);
    notify(audio::kSystemObject, Property::devices);
}

void FakeAudioOutput::setDefault(std::optional<std::uint32_t> id)
{
    {
        std::lock_guard locker(m_lock);
        m_default = id;
    }
    notify(audio::kSystemObject, Property::defaultOutputDevice);
}

// Not added to the recorded writes, which keeps the user's changes apart from those of the code
// under test. Listeners are told even if the value is the same.
void FakeAudioOutput::setVolumeByUser(std::uint32_t id, float volume)
{
    {
        std::lock_guard locker(m_lock);
        if (Sink *sink = find(id))
            sink->volume = volume;
    }
    notify(id, Property::virtualMainVolume);
}

void FakeAudioOutput::setVolumeWrites(std::uint32_t id, Writes writes)
{
    std::lock_guard locker(m_lock);
    if (Sink *sink = find(id))
        sink->volumeWrites = writes;
}

// Taking the list out makes each write land once. The values are applied in the order written
// before anyone is told: after late writes of 0.2 and 0.6 to one sink, both notifications find
// 0.6.
void FakeAudioOutput::landLateWrites()
{
    std::vector<std::pair<std::uint32_t, float>> late;
    {
        std::lock_guard locker(m_lock);
        late = std::exchange(m_late, {});
        for (const auto &[id, value] : late) {
            if (Sink *sink = find(id))
                sink->volume = value;
        }
    }
    for (const auto &[id, value] : late)
        notify(id, Property::virtualMainVolume);
}

// Reads the map directly instead of through find(), so a test can inspect a sink while the output
// is unreachable.
std::optional<FakeAudioOutput::Sink> FakeAudioOutput::sink(std::uint32_t id) const
{
    std::lock_guard locker(m_lock);
    const auto found = m_sinks.find(id);
    if (found == m_sinks.end())
        return std::nullopt;
    return found->second;
}

std::vector<float> FakeAudioOutput::volumeWrites(std::uint32_t id) const
{
    std::lock_guard locker(m_lock);
    const auto found = m_writes.find(id);
    return found == m_writes.end() ? std::vector<float>{} : found->second;
}

int FakeAudioOutput::listenerCount() const
{
    std::lock_guard locker(m_lock);
    return int(m_listeners.size());
}

void FakeAudioOutput::setUnreachable(bool unreachable)
{
    std::lock_guard locker(m_lock);
    m_unreachable = unreachable;
}

std::shared_ptr<FakeAudioOutput::Playback> FakeAudioOutput::playback() const
{
    std::lock_guard locker(m_lock);
    return m_playback;
}

// Covers both the current playback and those made later. The output's lock is taken before the
// playback's; keep that order wherever both are needed.
void FakeAudioOutput::setPlaybackStartFails(bool fails)
{
    std::lock_guard locker(m_lock);
    m_playbackStartFails = fails;
    if (m_playback) {
        std::lock_guard playbackLocker(m_playback->lock);
        m_playback->startFails = fails;
    }
}

std::optional<std::uint32_t> FakeAudioOutput::defaultOutputDevice()
{
    std::lock_guard locker(m_lock);
    if (m_unreachable || !m_default || !m_sinks.count(*m_default))
        return std::nullopt;
    return m_default;
}

std::optional<std::uint32_t> FakeAudioOutput::deviceForUID(const QString &uid)
{
    std::lock_guard locker(m_lock);
    if (m_unreachable)
        return std::nullopt;
    // Sinks are visited by ascending id, so with a duplicate uid the lowest id wins.
    for (const auto &[id, sink] : m_sinks) {
        if (sink.uid == uid)
            return id;
    }
    return std::nullopt;
}

std::optional<QString> FakeAudioOutput::deviceUID(std::uint32_t device)
{
    std::lock_guard locker(m_lock);
    const Sink *sink = find(device);
    return sink ? std::optional<QString>(sink->uid) : std::nullopt;
}

// No value means either that the sink cannot be found or that it has no transport scripted.
std::optional<std::uint32_t> FakeAudioOutput::transportType(std::uint32_t device)
{
    std::lock_guard locker(m_lock);
    const Sink *sink = find(device);
    return sink ? sink->transport : std::nullopt;
}

std::optional<bool> FakeAudioOutput::isRunningSomewhere(std::uint32_t device)
{
    std::lock_guard locker(m_lock);
    const Sink *sink = find(device);
    return sink ? std::optional<bool>(sink->running) : std::nullopt;
}

std::optional<double> FakeAudioOutput::nominalSampleRate(std::uint32_t device)
{
    std::lock_guard locker(m_lock);
    const Sink *sink = find(device);
    return sink ? std::optional<double>(sink->rate) : std::nullopt;
}

std::optional<std::uint32_t> FakeAudioOutput::latencyFrames(std::uint32_t device)
{
    std::lock_guard locker(m_lock);
    const Sink *sink = find(device);
    return sink ? std::optional<std::uint32_t>(sink->latencyFrames) : std::nullopt;
}

std::optional<std::uint32_t> FakeAudioOutput::safetyOffsetFrames(std::uint32_t device)
{
    std::lock_guard locker(m_lock);
    return find(device) ? std::optional<std::uint32_t>(0) : std::nullopt;
}

std::optional<float> FakeAudioOutput::volume(std::uint32_t device, std::uint32_t selector)
{
    std::lock_guard locker(m_lock);
    const Sink *sink = find(device);
    if (!sink || selector != Property::virtualMainVolume)
        return std::nullopt;
    return sink->volume;
}

bool FakeAudioOutput::setVolume(std::uint32_t device, std::uint32_t selector, float value)
{
    bool changed = false;
    {
        std::lock_guard locker(m_lock);
        Sink *sink = find(device);
        if (!sink || selector != Property::virtualMainVolume || !sink->volume)
            return false;
        // Recorded before the scripted outcome is applied, so volumeWrites() also lists writes
        // that failed, were ignored or have yet to land.
        m_writes[device].push_back(value);
        switch (sink->volumeWrites) {
        case Writes::fail:
            return false;
        case Writes::ignore:
            return true;
        case Writes::late:
            m_late.emplace_back(device, value);
            return true;
        case Writes::apply:
            // Writing the value already set succeeds without a notification.
            changed = *sink->volume != value;
            sink->volume = value;
            break;
        }
    }
    if (changed)
        notify(device, Property::virtualMainVolume);
    return true;
}

std::optional<std::uint32_t> FakeAudioOutput::mute(std::uint32_t device)
{
    std::lock_guard locker(m_lock);
    const Sink *sink = find(device);
    return sink ? std::optional<std::uint32_t>(sink->muted) : std::nullopt;
}

// Only fail and apply act on their own here; the other settings report success and leave the flag
// as it was. No listener is notified of a mute change.
bool FakeAudioOutput::setMute(std::uint32_t device, std::uint32_t value)
{
    std::lock_guard locker(m_lock);
    Sink *sink = find(device);
    if (!sink || sink->muteWrites == Writes::fail)
        return false;
    if (sink->muteWrites == Writes::apply)
        sink->muted = value;
    return true;
}

std::int32_t FakeAudioOutput::addListener(std::uint32_t device, std::uint32_t property, std::function<void()> changed,
                                          audio::ListenerToken *token)
{
    std::lock_guard locker(m_lock);
    if (m_unreachable)
        return audio::Status::unavailable;
    // Listeners are accepted for the system object or an existing sink only, so a test adds the
    // sink before the code subscribes to it.
    if (device != audio::kSystemObject && !m_sinks.count(device))
        return audio::Status::parameter;
    const audio::ListenerToken id = m_nextToken++;
    m_listeners.emplace(id, Listener{device, property, std::move(changed)});
    if (token)
        *token = id;
    return audio::Status::ok;
}

void FakeAudioOutput::removeListener(audio::ListenerToken token)
{
    std::lock_guard locker(m_lock);
    m_listeners.erase(token);
}

std::unique_ptr<audio::CuePlayback> FakeAudioOutput::createCuePlayback()
{
    std::lock_guard locker(m_lock);
    // Each playback gets fresh state. An earlier one keeps working on its own, but playback()
    // returns the newest.
    m_playback = std::make_shared<Playback>();
    m_playback->startFails = m_playbackStartFails;
    return std::make_unique<FakeCuePlayback>(m_playback);
}
