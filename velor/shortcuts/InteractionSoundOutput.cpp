/*
 * Plays the start, stop and cancel cues and keeps the audio engine running silently between them,
 * so that it is already up when a cue comes. The setters, prewarm and play post their work to
 * m_queue, where the flags, the player cache and the lease are handled. A use arms a lease and
 * warms the engine; when the lease runs out, the engine is released or kept on under repeated
 * presence checks. A change of output device rebuilds the warm engine. Delayed work carries an id
 * that must still be the current one, so replaced work does nothing.
 */
#include "shortcuts/InteractionSoundOutput.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/SharedTask.h"
#include "shortcuts/ChimeEngine.h"

#include "platform/audio/AudioOutput.h"
#include "platform/session/UserIdle.h"
#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <cmath>

namespace {

// The engine itself (silence) or one cue of the chime engine.
class EngineSoundPlayer final : public InteractionSoundPlaying {
public:
    // A player holds just its key; the state lives in the shared ChimeEngine, so the players drive
    // one engine between them.
    explicit EngineSoundPlayer(InteractionSoundOutput::Player key) : m_key(key) {}

    bool isActive() override
    {
        ChimeEngine &engine = ChimeEngine::shared();
        return m_key == InteractionSoundOutput::Player::silence ? engine.isRunning() : engine.isPlaying(m_key);
    }
    bool play(bool looping, float volume) override
    {
        ChimeEngine &engine = ChimeEngine::shared();
        // For silence, looping and volume go unused: starting the engine is the whole job.
        return m_key == InteractionSoundOutput::Player::silence ? engine.start()
                                                                   : engine.play(m_key, looping, volume);
    }
    void stop() override
    {
        ChimeEngine &engine = ChimeEngine::shared();
        // Stopping the silence player stops the engine itself, while a cue's player stops that cue
        // alone.
        if (m_key == InteractionSoundOutput::Player::silence)
            engine.stop();
        else
            engine.stopCue(m_key);
    }

private:
    InteractionSoundOutput::Player m_key;
};

qint64 wholeMs(double seconds)
{
    // Rounds to the nearest millisecond: 0.0126 s gives 13, where plain truncation would give 12.
    return qint64(std::llround(seconds * 1000.0));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString InteractionSoundOutput::name(Kind kind)
{
    switch (kind) {
    case Kind::start:
        return QStringLiteral("start");
    case Kind::stop:
        return QStringLiteral("stop");
    case Kind::cancel:
        return QStringLiteral("cancel");
    }
    return {};
}

QString InteractionSoundOutput::name(Player player)
{
    switch (player) {
    case Player::silence:
        return QStringLiteral("silence");
    case Player::start:
        return QStringLiteral("start");
    case Player::stop:
        return QStringLiteral("stop");
    case Player::cancel:
        return QStringLiteral("cancel");
    }
    return {};
}

float InteractionSoundOutput::level(Player player)
{
    switch (player) {
    case Player::start:
        return 0.28f;
    case Player::stop:
    case Player::cancel:
        return 0.22f;
    case Player::silence:
        break;
    }
    return 0.0f;
}

InteractionSoundOutput::Configuration InteractionSoundOutput::defaultConfiguration()
{
    Configuration configuration;
    configuration.makePlayer = [](Player key) -> std::shared_ptr<InteractionSoundPlaying> {
        return std::make_shared<EngineSoundPlayer>(key);
    };
    configuration.currentOutputDevice = [] { return audio::AudioOutput::shared().defaultOutputDevice(); };
    Presence presence;
    // Unreadable (no X display, Wayland) counts as away: nothing is held warm on a guess.
    presence.userIdleSeconds = [away = presence.awaySeconds] { return UserIdle::seconds().value_or(away); };
    presence.outputEligible = [] {
        audio::AudioOutput &output = audio::AudioOutput::shared();
        const auto device = output.defaultOutputDevice();
        // No default device, an unknown transport and a transport other than USB all count as not
        // eligible, and then an expired lease is not extended by presence checks.
        if (!device)
            return false;
        const auto transport = output.transportType(*device);
        return transport && *transport == audio::Transport::usb;
    };
    configuration.presence = presence;
    return configuration;
}

std::shared_ptr<InteractionSoundOutput> InteractionSoundOutput::shared()
{
    static const std::shared_ptr<InteractionSoundOutput> instance = create(defaultConfiguration());
    return instance;
}

std::shared_ptr<InteractionSoundOutput> InteractionSoundOutput::create(Configuration configuration)
{
    // The object has to be owned by a shared_ptr: queued work reaches it through weak_from_this(),
    // which would otherwise be empty and turn that work into nothing.
    return std::make_shared<InteractionSoundOutput>(std::move(configuration));
}

InteractionSoundOutput::InteractionSoundOutput(Configuration configuration)
    : m_config(std::move(configuration))
    , m_queue(QStringLiteral("ai.velor.mac.interaction-sound"))
{
}

InteractionSoundOutput::~InteractionSoundOutput()
{
    // Listeners hold only weak references; still, none may outlive us.
    for (const std::uint64_t token : m_deviceListeners)
        audio::AudioOutput::shared().removeListener(token);
}

double InteractionSoundOutput::now() const
{
    return Clock::shared().uptimeSeconds();
}

void InteractionSoundOutput::setEnabled(bool on)
{
    m_queue.async([weak = weak_from_this(), on] {
        auto self = weak.lock();
        if (!self || self->m_terminated)
            return;
        // Enabling warms the engine only while a lease is pending, so switching on before the
        // first use opens no output. Disabling releases the players but leaves the lease running,
        // and enabling again within it can warm at once.
        self->m_enabled = on;
        if (on)
            self->warmIfNeeded();
        else
            self->release();
    });
}

void InteractionSoundOutput::setSuspended(bool suspended, SuspendReason reason)
{
    m_queue.async([weak = weak_from_this(), suspended, reason] {
        auto self = weak.lock();
        if (!self || self->m_terminated)
            return;
        if (suspended)
            self->m_suspendReasons.insert(reason);
        else
            self->m_suspendReasons.erase(reason);
        // One remaining reason is enough to stay suspended: with two set, clearing the first still
        // releases, and only clearing the second may warm.
        if (!self->m_suspendReasons.empty())
            self->release();
        else
            self->warmIfNeeded();
    });
}

void InteractionSoundOutput::prewarm()
{
    m_queue.async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->m_enabled || !self->m_suspendReasons.empty() || self->m_terminated)
            return;
        // The use is marked first because it arms the lease and clears the away state, and
        // warmIfNeeded() does nothing without the one or with the other.
        self->markUse();
        self->warmIfNeeded();
    });
}

void InteractionSoundOutput::setInUse(bool active)
{
    m_queue.async([weak = weak_from_this(), active] {
        auto self = weak.lock();
        if (!self || self->m_terminated || self->m_inUse == active)
            return;
        self->m_inUse = active;
        // Both the beginning and the end of use restart the full idle period. An end that finds no
        // lease pending arms none, so it does not bring back an output that was already let go.
        if (active || self->m_leaseExpiry) {
            self->m_lastUse = self->now();
            self->m_inPresence = false;
            self->m_releasedForAway = false;
            self->armLease(self->m_config.idleReleaseSeconds);
        }
    });
}

void InteractionSoundOutput::play(Kind kind, std::shared_ptr<PlaybackTicket> ticket,
                                     std::function<void()> completion, std::function<void()> sounding)
{
    m_queue.async([weak = weak_from_this(), kind, ticket = std::move(ticket), completion = std::move(completion),
                   sounding = std::move(sounding)] {
        auto self = weak.lock();
        if (!self) {
            // The completion is called even when the object is gone, so a caller waiting for it
            // still continues.
            if (completion)
                completion();
            return;
        }
        self->playOnQueue(kind, ticket, completion, sounding);
    });
}

void InteractionSoundOutput::playOnQueue(Kind kind, const std::shared_ptr<PlaybackTicket> &ticket,
                                            const std::function<void()> &completion,
                                            const std::function<void()> &sounding)
{
    auto finish = [&completion] {
        if (completion)
            completion();
    };
    // A refused cue completes without sounding. It is also not counted as a use, so the lease
    // stays as it was.
    if (!m_enabled || !m_suspendReasons.empty() || m_terminated)
        return finish();
    if (ticket && ticket->isCancelled())
        return finish();
    markUse();
    warmIfNeeded();
    // Warming may take a while, so the ticket is read again before any other cue is stopped.
    if (ticket && ticket->isCancelled())
        return finish();
    const Player key = playerFor(kind);
    // Cues do not overlap: a start cue still sounding is stopped when the stop cue comes. Silence
    // is left out, because stopping it would shut down the engine just warmed.
    for (auto &[other, sound] : m_players) {
        if (other != Player::silence && other != key && sound->isActive())
            sound->stop();
    }
    const double t0 = now();
    const std::shared_ptr<InteractionSoundPlaying> sound = player(key);
    const bool started = sound && sound->play(false, level(key));
    qCInfo(lcInteractionSound).noquote() << QStringLiteral("MAC-CHIME kind=%1 playCall=%2ms ok=%3")
                                                .arg(name(kind))
                                                .arg(wholeMs(now() - t0))
                                                .arg(boolText(started));
    // A cancel may also arrive during the play call. The cue is then stopped and sounding is not
    // called, but the completion still is.
    if (ticket && ticket->isCancelled()) {
        if (sound)
            sound->stop();
    } else if (started && sounding) {
        sounding();
    }
    finish();
}

void InteractionSoundOutput::terminate()
{
    // Set before the release, so that queued work running later finds the flag and neither warms
    // nor plays; a queued cue still gets its completion.
    m_terminated = true;
    cancelLease();
    release();
}

QCoro::Task<> InteractionSoundOutput::settled()
{
    auto created = SharedTask<void>::create();
    SharedTask<void>::Promise promise = created.second;
    // The promise is fulfilled by a work item placed behind those already queued, so it relies on
    // the queue running them in order. It does not wait for timers that have yet to post their
    // work.
    resumeWhenSettled([promise]() mutable { Async::postToGuiThread([promise]() mutable { promise.setValue(); }); });
    co_await created.first.value();
}

void InteractionSoundOutput::resumeWhenSettled(std::function<void()> resume)
{
    m_queue.async(std::move(resume));
}

InteractionSoundOutput::Snapshot InteractionSoundOutput::snapshot()
{
    Snapshot state;
    auto read = [this, &state] {
        state.enabled = m_enabled;
        state.terminated = m_terminated;
        state.inUse = m_inUse;
        state.leasePending = m_leaseExpiry.has_value();
        state.inPresence = m_inPresence;
        state.releasedForAway = m_releasedForAway;
        state.deviceListeners = m_deviceListeners.size();
        state.warmedDevice = m_warmedDevice;
        state.players = m_players.size();
    };
    // On the queue itself the state is read directly, since a sync call from there would wait for
    // itself. Elsewhere sync returns after the read, which keeps the reference to the local state
    // valid.
    if (m_queue.isCurrent())
        read();
    else
        m_queue.sync(read);
    return state;
}

std::shared_ptr<InteractionSoundPlaying> InteractionSoundOutput::player(Player key)
{
    if (const auto found = m_players.find(key); found != m_players.end())
        return found->second;
    std::shared_ptr<InteractionSoundPlaying> made = m_config.makePlayer ? m_config.makePlayer(key) : nullptr;
    // A failed creation is not cached, so the next request tries again. Cached players stay until
    // release().
    if (made)
        m_players.emplace(key, made);
    return made;
}

void InteractionSoundOutput::markUse()
{
    // A real use ends the presence phase and the away state, and gives the lease its full idle
    // period again.
    m_lastUse = now();
    m_inPresence = false;
    m_releasedForAway = false;
    armLease(m_config.idleReleaseSeconds);
}

bool InteractionSoundOutput::canWarm() const
{
    // A pending lease is required, so the engine is not warmed without a timer that will later
    // decide on letting it go.
    return m_enabled && m_suspendReasons.empty() && !m_terminated && m_leaseExpiry.has_value();
}

void InteractionSoundOutput::warmIfNeeded()
{
    // After a release for an absent user, the engine stays down until a presence check finds the
    // user back or a new use clears the flag.
    if (!canWarm() || m_releasedForAway)
        return;
    // Listeners are in place before the engine starts, so a device change during the start is
    // noticed too.
    if (m_deviceListeners.empty())
        installDeviceListeners();
    warm();
}

void InteractionSoundOutput::warm()
{
    const std::shared_ptr<InteractionSoundPlaying> engine = player(Player::silence);
    // An engine already running is left alone, which makes repeated calls cheap.
    if (!engine || engine->isActive())
        return;
    const double t0 = now();
    const bool started = engine->play(true, 0);
    // The device is recorded only after a successful start; handleDeviceChange() compares it with
    // the current one to skip needless rebuilds.
    if (started && m_config.currentOutputDevice)
        m_warmedDevice = m_config.currentOutputDevice();
    qCInfo(lcInteractionSound).noquote()
        << QStringLiteral("MAC-CHIME warm playCall=%1ms ok=%2").arg(wholeMs(now() - t0)).arg(boolText(started));
}

void InteractionSoundOutput::release()
{
    m_warmedDevice.reset();
    // The members are emptied before their old contents are processed, so a second release finds
    // nothing to do. The lease is not touched here, which lets a later resume or device change
    // warm again.
    for (const std::uint64_t token : std::exchange(m_deviceListeners, {}))
        audio::AudioOutput::shared().removeListener(token);
    for (auto &[key, sound] : std::exchange(m_players, {}))
        sound->stop();
}

ScheduledCall InteractionSoundOutput::afterOnQueue(double seconds, std::function<void(InteractionSoundOutput &)> work)
{
    // The timer's work hops onto the queue, and the weak pointer is locked again at each hop, so a
    // pending timer does not keep the object alive.
    const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    return Scheduler::shared().after(delay, nullptr, [weak = weak_from_this(), work = std::move(work)] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_queue.async([weak, work] {
            if (auto target = weak.lock())
                work(*target);
        });
    });
}

void InteractionSoundOutput::armLease(double seconds)
{
    // Cancelling the timer may come too late for work already posted to the queue, and the id
    // covers that case: if lease 7 is replaced by 8, the late work of 7 no longer matches.
    const std::uint64_t id = m_nextWorkItem++;
    m_leaseExpiry = id;
    // Every use renews the lease (ten minutes by default): the timer of the one it replaces goes.
    m_leaseCall.cancel();
    m_leaseCall = afterOnQueue(seconds, [id](InteractionSoundOutput &self) { self.leaseExpired(id); });
}

void InteractionSoundOutput::cancelLease()
{
    m_leaseExpiry.reset();
    m_leaseCall.cancel();
}

void InteractionSoundOutput::leaseExpired(std::uint64_t id)
{
    // A re-armed or cancelled lease leaves its older work item without effect.
    if (m_leaseExpiry != id || m_terminated)
        return;
    // Cleared before the decision: the branches that keep the engine arm a new lease, and those
    // that release leave none, so nothing warms until the next use.
    m_leaseExpiry.reset();
    if (m_inUse) {
        m_lastUse = now();
        m_inPresence = false;
        m_releasedForAway = false;
        armLease(m_config.idleReleaseSeconds);
        return;
    }
    // m_lastUse is not renewed by presence checks, so maxSinceUseSeconds limits how long they can
    // keep extending the lease after the last real use.
    if (m_config.presence && m_enabled && now() - m_lastUse < m_config.presence->maxSinceUseSeconds
        && m_config.presence->outputEligible && m_config.presence->outputEligible()) {
        checkPresence();
        return;
    }
    if (m_inPresence) {
        releaseForPresence("over");
        return;
    }
    qCInfo(lcInteractionSound).noquote()
        << QStringLiteral("MAC-CHIME release idle=%1s").arg(qint64(m_config.idleReleaseSeconds));
    m_releasedForAway = false;
    release();
}

void InteractionSoundOutput::checkPresence()
{
    const Presence &presence = *m_config.presence;
    const bool wasInPresence = std::exchange(m_inPresence, true);
    // Without a way to read the idle time the user counts as away, because the comparison below
    // includes awaySeconds itself.
    const double idle = presence.userIdleSeconds ? presence.userIdleSeconds() : presence.awaySeconds;
    const bool suspended = !m_suspendReasons.empty();
    // Suspension is treated like absence. If it ends afterwards, setSuspended() does not warm, as
    // m_releasedForAway is still set; the next check does.
    if (suspended || idle >= presence.awaySeconds) {
        // The release and its log line happen once per absence; later checks just arm the next
        // one.
        if (!m_releasedForAway) {
            m_releasedForAway = true;
            qCInfo(lcInteractionSound).noquote() << QStringLiteral("MAC-CHIME release user-away idle=%1s suspended=%2")
                                                        .arg(qint64(idle))
                                                        .arg(suspended ? 1 : 0);
            release();
        }
        armLease(presence.awayCheckSeconds);
        return;
    }
    // The away flag must be cleared and the lease armed before warmIfNeeded(), which would refuse
    // otherwise: leaseExpired() has already cleared the old lease.
    const bool wasAway = std::exchange(m_releasedForAway, false);
    armLease(presence.heldCheckSeconds);
    if (wasAway) {
        qCInfo(lcInteractionSound).noquote() << QStringLiteral("MAC-CHIME rewarm user-back idle=%1s").arg(qint64(idle));
        warmIfNeeded();
    } else if (wasInPresence) {
        // A repeated check with the user still present logs nothing, and the call has an effect
        // only if the engine has stopped in the meantime.
        warmIfNeeded();
    } else {
        qCInfo(lcInteractionSound).noquote() << QStringLiteral("MAC-CHIME keep user-active idle=%1s").arg(qint64(idle));
        warmIfNeeded();
    }
}

void InteractionSoundOutput::releaseForPresence(const char *reason)
{
    qCInfo(lcInteractionSound).noquote() << QStringLiteral("MAC-CHIME release presence-%1").arg(QLatin1String(reason));
    // With the lease gone, canWarm() stays false until a new use arms another.
    cancelLease();
    m_inPresence = false;
    m_releasedForAway = false;
    release();
}

void InteractionSoundOutput::installDeviceListeners()
{
    if (!m_config.observesDevices || !m_deviceListeners.empty())
        return;
    audio::AudioOutput &output = audio::AudioOutput::shared();
    // The callback only posts to the queue, so the state is not touched from wherever the
    // notification arrives.
    auto listener = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->m_queue.async([weak] {
                if (auto target = weak.lock())
                    target->deviceChanged();
            });
    };
    audio::ListenerToken token = 0;
    // A result of 0 means the listener was added; only then is its token kept for release() to
    // remove.
    if (output.addListener(audio::kSystemObject, audio::OutputProperty::defaultOutputDevice, listener, &token) == 0)
        m_deviceListeners.push_back(token);
    const auto device = output.defaultOutputDevice();
    if (device) {
        // These two listeners belong to the current device. After a switch, the release and warm
        // in handleDeviceChange() replace them with ones on the new device.
        for (const std::uint32_t property : {audio::OutputProperty::nominalSampleRate, audio::OutputProperty::deviceIsAlive}) {
            if (output.addListener(*device, property, listener, &token) == 0)
                m_deviceListeners.push_back(token);
        }
    }
}

void InteractionSoundOutput::deviceChanged()
{
    if (m_terminated || !m_enabled || !m_suspendReasons.empty() || !m_leaseExpiry)
        return;
    if (m_config.deviceChangeSettleSeconds > 0) {
        // Each notification takes a new id, so a burst is handled once, after its last one: of 4,
        // 5 and 6 arriving within the settle time, 4 and 5 find 6 pending and return.
        const std::uint64_t id = m_nextWorkItem++;
        m_pendingDeviceChange = id;
        afterOnQueue(m_config.deviceChangeSettleSeconds,
                     [id](InteractionSoundOutput &self) { self.handleDeviceChange(id); });
    } else {
        const std::uint64_t id = m_nextWorkItem++;
        m_pendingDeviceChange = id;
        handleDeviceChange(id);
    }
}

void InteractionSoundOutput::handleDeviceChange(std::uint64_t id)
{
    if (m_pendingDeviceChange != id)
        return;
    m_pendingDeviceChange.reset();
    // Checked again because the state may have changed during the settle time.
    if (m_terminated || !m_enabled || !m_suspendReasons.empty() || !m_leaseExpiry)
        return;
    // An engine held on only for presence is let go when the new output is not eligible, instead
    // of being rebuilt there.
    if (m_inPresence && m_config.presence && m_config.presence->outputEligible
        && !m_config.presence->outputEligible()) {
        releaseForPresence("device-changed");
        return;
    }
    const auto current = m_config.currentOutputDevice ? m_config.currentOutputDevice() : std::nullopt;
    // The same device with a running engine needs no rebuild, for example when the output switched
    // away and back within the settle time.
    if (current && m_warmedDevice && *current == *m_warmedDevice) {
        const auto found = m_players.find(Player::silence);
        if (found != m_players.end() && found->second->isActive())
            return;
    }
    const double t = now();
    // Only rebuilds less than 5 seconds old count towards the limit below.
    std::erase_if(m_recentRebuilds, [t](double at) { return t - at >= 5.0; });
    release();
    // With rebuilds at 0, 1 and 2 s, a change at 3 s releases without warming. The release has
    // also removed the listeners, so further changes go unheard until something warms the engine
    // again.
    if (m_recentRebuilds.size() >= 3) {
        qCInfo(lcInteractionSound).noquote() << QStringLiteral("MAC-CHIME output keeps changing → released, re-warm on next use");
        return;
    }
    m_recentRebuilds.push_back(t);
    warmIfNeeded();
}
