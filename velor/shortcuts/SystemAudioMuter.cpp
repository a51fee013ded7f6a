/*
 * Lowers the default output while a recording runs and puts it back afterwards, using the mute
 * switch when no volume can be written. The public calls update small lock-guarded states and
 * leave changes to the device to one serial queue, which alone touches the pending restore. Starts
 * and ends advance a sequence number, so a waiting duck or a delayed retry that carries an older
 * number gives up. A duck waits for the start chime, saves the old level in memory and in a JSON
 * file, then writes. A restore writes only while the output still shows what the duck left.
 */
#include "shortcuts/SystemAudioMuter.h"

#include "app/AppLifecycleNotifier.h"
#include "audio/AudioRecorder.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/SerialQueue.h"
#include "settings/SettingsKeys.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSystem.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/StandardLocations.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/system/QuitDeadline.h"
#include "platform/time/Clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <variant>

using audio::AudioOutput;
namespace Property = audio::OutputProperty;

namespace {

const QString kPreferredMicrophoneKey = QStringLiteral("velor.mac.preferredMicrophoneID");

// Tickets tie a start chime to its recording. The first ticket issued is 1, so a soundingTicket of
// 0 means that no chime has sounded yet. soundingAt is in uptime seconds and belongs to
// soundingTicket, so the two are written under one lock.
struct StartChimeClock {
    int issued = 0;
    int soundingTicket = 0;
    double soundingAt = 0;
};

// A volume duck to undo. The operation id is new for each attempt, so a listener callback or timer
// left over from an earlier one finds a different id and does nothing.
struct VolumeRestore {
    AudioDuckDevice device;
    std::uint32_t selector = 0;
    AudioDuckVolumeState state;
    QUuid operation;
};

// A mute duck to undo; prior is the mute value read just before muting, which the restore writes
// back.
struct MuteRestore {
    AudioDuckDevice device;
    std::uint32_t prior = 0;
};

using Restore = std::variant<VolumeRestore, MuteRestore>;

// The last volume restore, kept for the second write in reassert. recordingStarts is the count at
// the time of the restore; a later start makes the counts differ and voids the record.
struct RestoredRecord {
    std::uint32_t id = 0;
    QString uid;
    std::uint32_t selector = 0;
    float volume = 0;
    int recordingStarts = 0;
};

struct VolumeListener {
    std::uint32_t device = 0;
    std::uint32_t selector = 0;
    audio::ListenerToken token = 0;
};

// Locked state: each part under its own lock, held only for a few reads or writes.
struct Locked {
    std::mutex requestLock;
    AudioDuckRequestState request;
    std::mutex clockLock;
    StartChimeClock clock;
    std::mutex baselineLock;
    // The number of chimes issued when the round began. recordingStarted takes it out, so it
    // serves one recording.
    std::optional<int> roundChimeBaseline;
    std::mutex reassertLock;
    // Lets restorePendingNow skip the queue when there is nothing to write again.
    bool reassertArmed = false;
};

// Confined to the queue.
struct QueueState {
    // Holds the level or mute value to go back to. While it is set, muteOrDuck does nothing.
    std::optional<Restore> pendingRestore;
    std::optional<VolumeListener> volumeListener;
    // Selectors already listened to, so that a repeated duck adds no second listener.
    std::set<std::uint32_t> recoverySelectors;
    std::vector<audio::ListenerToken> recoveryTokens;
    std::optional<RestoredRecord> restoredRecord;
};

Locked &locked()
{
    // Allocated once and not freed, so work that still runs during exit does not meet a destroyed
    // lock.
    static auto *state = new Locked;
    return *state;
}

QueueState &queued()
{
    static auto *state = new QueueState;
    return *state;
}

SerialQueue &duckQueue()
{
    // Lives for the whole process: the quit path still uses it.
    static auto *queue = new SerialQueue(QStringLiteral("ai.velor.mac.audio-duck"));
    return *queue;
}

std::atomic<bool> terminateObserverInstalled{false};

double now()
{
    return Clock::shared().uptimeSeconds();
}

qint64 wholeMs(double seconds)
{
    // Rounds to the nearest millisecond: 0.2496 s gives 250.
    return qint64(std::llround(seconds * 1000.0));
}

QString number(float value)
{
    return QString::number(double(value), 'f', 6);
}

AudioDuckRequestState readRequest()
{
    std::lock_guard locker(locked().requestLock);
    return locked().request;
}

bool isCurrent(int sequence)
{
    return readRequest().sequence == sequence;
}

bool isBluetooth(std::optional<std::uint32_t> transport)
{
    // A missing transport type counts as not Bluetooth.
    return transport && (*transport == audio::Transport::bluetooth || *transport == audio::Transport::bluetoothLE);
}

// ---- The crash record --------------------------------------------------------------------------

void writeDuckRecord(const QString &uid, std::optional<float> level, std::uint32_t muted, std::optional<float> lowered)
{
    // The key "lowered" marks a volume duck; restoreLeftover takes the mute path when it is
    // absent. If the write fails, the duck still goes ahead, only without a record for the next
    // start.
    QJsonObject record{{QStringLiteral("sink"), uid}, {QStringLiteral("muted"), int(muted)}};
    if (level)
        record.insert(QStringLiteral("level"), double(*level));
    if (lowered)
        record.insert(QStringLiteral("lowered"), double(*lowered));
    if (!AtomicFile::write(SystemAudioMuter::duckRecordPath(), QJsonDocument(record).toJson(QJsonDocument::Compact)))
        qCWarning(lcDuck).noquote() << "MAC-DUCK record=unwritable";
}

void removeDuckRecord()
{
    QFile::remove(SystemAudioMuter::duckRecordPath());
}

// ---- Device helpers ----------------------------------------------------------------------------

std::optional<std::uint32_t> resolve(const AudioDuckDevice &device)
{
    // The id counts only while the device behind it still reports the saved UID, since an id can
    // pass to another device. Otherwise the UID is looked up, and the id found must report that
    // UID as well. None means the device cannot be reached at the moment.
    AudioOutput &output = AudioOutput::shared();
    if (output.deviceUID(device.id) == std::optional<QString>(device.uid))
        return device.id;
    const auto found = output.deviceForUID(device.uid);
    if (found && output.deviceUID(*found) == std::optional<QString>(device.uid))
        return found;
    return std::nullopt;
}

int outputLatencyMilliseconds(std::uint32_t device)
{
    AudioOutput &output = AudioOutput::shared();
    // An unreadable rate becomes 0, which latencyMilliseconds turns into 0 ms.
    const double rate = output.nominalSampleRate(device).value_or(0);
    return SystemAudioMuter::latencyMilliseconds(output.latencyFrames(device).value_or(0),
                                                    output.safetyOffsetFrames(device).value_or(0), rate);
}

void removeVolumeListener()
{
    if (auto listener = std::exchange(queued().volumeListener, std::nullopt))
        AudioOutput::shared().removeListener(listener->token);
}

// Ends a duck for good. The saved value, the listener and the crash record go together: a record
// left behind would make the next start try to undo a duck that is already over.
void clearPendingRestore()
{
    queued().pendingRestore.reset();
    removeVolumeListener();
    removeDuckRecord();
}

void attemptRestore(int sequence, int remaining);
void volumeObserved(const QUuid &operation);

void installVolumeListener(std::uint32_t device, std::uint32_t selector, const QUuid &operation)
{
    removeVolumeListener();
    audio::ListenerToken token = 0;
    // The callback only queues the check, because the pending restore may be touched on the queue
    // alone. A failed registration is just logged, as the timed checks in muteOrDuck can still
    // confirm the duck.
    const std::int32_t status = AudioOutput::shared().addListener(
        device, selector, [operation] { duckQueue().async([operation] { volumeObserved(operation); }); }, &token);
    if (status == 0)
        queued().volumeListener = VolumeListener{device, selector, token};
    else
        qCWarning(lcDuck).noquote()
            << QStringLiteral("MAC-DUCK volume-listener status=%1 device=%2").arg(status).arg(device);
}

void installRecoveryListeners()
{
    for (const std::uint32_t selector : {Property::defaultOutputDevice, Property::devices}) {
        // A selector whose registration failed is not in the set, so the next duck tries it again.
        if (queued().recoverySelectors.count(selector))
            continue;
        audio::ListenerToken token = 0;
        const std::int32_t status = AudioOutput::shared().addListener(
            audio::kSystemObject, selector,
            [] {
                duckQueue().async([] {
                    const AudioDuckRequestState request = readRequest();
                    // A device change matters only when a restore is still waiting, for example
                    // because the output was unplugged. During a recording it is ignored, since
                    // the end of the recording starts the restore.
                    if (!queued().pendingRestore || request.recording)
                        return;
                    qCInfo(lcDuck).noquote() << "MAC-DUCK recovery=device-change";
                    attemptRestore(request.sequence, 3);
                });
            },
            &token);
        if (status == 0) {
            queued().recoverySelectors.insert(selector);
            queued().recoveryTokens.push_back(token);
        } else {
            qCWarning(lcDuck).noquote()
                << QStringLiteral("MAC-DUCK recovery-listener status=%1 selector=%2").arg(status).arg(selector);
        }
    }
}

void installTerminateObserver()
{
    // The exchange lets the first caller through and turns later ones away, so the observer is
    // added once per process.
    if (terminateObserverInstalled.exchange(true))
        return;
    Async::postToGuiThread([] {
        NotificationCenter::defaultCenter().addObserver(AppLifecycleNotifier::kWillTerminate, nullptr,
                                                        [](const Notification &) {
                                                            SystemAudioMuter::applicationWillTerminate();
                                                        });
    });
}

// ---- Duck ----------------------------------------------------------------------------------------

void confirm(const QUuid &operation)
{
    // Takes the first reading that is nearer to the target than to the original as proof that the
    // write took effect. The reading itself is stored, because a device may settle on a step
    // beside the target. With original 0.8 and target 0.16 the midpoint is 0.48, so 0.2 is
    // accepted and 0.6 is not.
    auto *restore = queued().pendingRestore ? std::get_if<VolumeRestore>(&*queued().pendingRestore) : nullptr;
    if (!restore || restore->operation != operation || restore->state.ducked)
        return;
    const auto device = resolve(restore->device);
    if (!device)
        return;
    const auto reading = AudioOutput::shared().volume(*device, restore->selector);
    if (!reading || !std::isfinite(*reading))
        return;
    const AudioDuckVolumeState &state = restore->state;
    if (std::fabs(*reading - state.target) < std::fabs(*reading - state.original)) {
        restore->state.ducked = *reading;
        qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK confirmed device=%1 prior=%2 target=%3 actual=%4")
                                        .arg(*device)
                                        .arg(number(state.original), number(state.target), number(*reading));
    }
}

void volumeObserved(const QUuid &operation)
{
    auto *restore = queued().pendingRestore ? std::get_if<VolumeRestore>(&*queued().pendingRestore) : nullptr;
    if (!restore || restore->operation != operation)
        return;
    confirm(operation);
    const AudioDuckRequestState request = readRequest();
    // A level change seen after the recording has ended is a new chance for a restore that is
    // still pending.
    if (!request.recording)
        attemptRestore(request.sequence, 3);
}

void muteOrDuck()
{
    // A second duck would read the lowered level as the original and lose the user's own level.
    if (queued().pendingRestore)
        return;
    AudioOutput &output = AudioOutput::shared();
    const auto device = output.defaultOutputDevice();
    if (!device) // sink indexes start at 0: any id is a device
        return;

    const auto outputTransport = output.transportType(*device);
    // The duck is skipped only when output and microphone are both Bluetooth. A Bluetooth speaker
    // used with a built-in microphone is ducked as usual.
    if (isBluetooth(outputTransport)) {
        const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
        const std::optional<QString> microphone
            = Preferences::standard().stringValue(kPreferredMicrophoneKey).value_or(QStringLiteral("automatic"));
        const AudioRecorder::InputResolution resolution = AudioRecorder::resolveInput(devices, microphone);
        std::optional<std::uint32_t> input = AudioRecorder::inputDeviceID(devices, resolution.microphoneID);
        // When no microphone is resolved, the system's default input decides.
        if (!input)
            input = devices.defaultInput;
        const audio::InputDevice *inputDevice = input ? devices.input(*input) : nullptr;
        if (inputDevice && isBluetooth(inputDevice->transport)) {
            qCInfo(lcDuck).noquote() << "MAC-DUCK skip=bluetooth-headset";
            return;
        }
    }

    installTerminateObserver();
    installRecoveryListeners();

    // An output that is already muted is left alone. Nothing is saved for it, so the end of the
    // recording does not unmute it.
    if (output.mute(*device) == std::optional<std::uint32_t>(1))
        return;
    const auto uid = output.deviceUID(*device);
    // Without a UID the device could not be recognised again at restore time, so it is not
    // touched.
    if (!uid || uid->isEmpty()) {
        qCWarning(lcDuck).noquote() << QStringLiteral("MAC-DUCK skip=unreadable-device-identity device=%1").arg(*device);
        return;
    }
    const AudioDuckDevice duckDevice{*device, *uid};
    // The main volume is tried first, then the scalar volume. A selector that cannot be read or
    // written passes on to the next, and the mute switch comes last.
    for (const std::uint32_t selector : {Property::virtualMainVolume, Property::volumeScalar}) {
        const auto volume = output.volume(*device, selector);
        if (!volume)
            continue;
        // A level of 0.05 or less ends the whole attempt, mute switch included. This also keeps
        // the target, whose floor is 0.05, below the original.
        if (!std::isfinite(*volume) || !(*volume > 0.05f))
            return;
        // One fifth of the level, but at least 0.05: 0.8 becomes 0.16, while 0.1 would give 0.02
        // and becomes 0.05.
        const float target = std::max(0.05f, *volume * 0.2f);
        const QUuid operation = QUuid::createUuid();
        // The pending restore must exist before the write, because confirm looks the duck up there
        // by its operation id.
        queued().pendingRestore = VolumeRestore{duckDevice, selector, {*volume, target, std::nullopt}, operation};
        installVolumeListener(*device, selector, operation);
        // Recorded before lowering: a crash or a kill must not leave the output lowered.
        writeDuckRecord(*uid, volume, 0, target);
        if (output.setVolume(*device, selector, target)) {
            confirm(operation);
            qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK submitted device=%1 prior=%2 target=%3")
                                            .arg(*device)
                                            .arg(number(*volume), number(target));
            // These timed checks back up the listener when the level changes late or without a
            // callback. If the duck is already confirmed and the recording still runs, they change
            // nothing.
            for (const int ms : {60, 200, 600}) {
                Scheduler::shared().after(std::chrono::milliseconds(ms), nullptr, [operation] {
                    duckQueue().async([operation] { volumeObserved(operation); });
                });
            }
            return;
        }
        // Takes back the bookkeeping of the refused write, crash record included, before the next
        // selector is tried.
        clearPendingRestore();
    }
    const auto prior = output.mute(*device);
    if (!prior)
        return;
    // Written before muting, so that a crash in between still leaves a record. A stored value of 0
    // is what allows the next start to unmute.
    writeDuckRecord(*uid, std::nullopt, *prior, std::nullopt);
    if (!output.setMute(*device, 1)) {
        removeDuckRecord();
        return;
    }
    queued().pendingRestore = MuteRestore{duckDevice, *prior};
    qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK applied mute device=%1 prior=%2").arg(*device).arg(*prior);
}

// Waits until the start chime should have been heard, then lowers the output. The times compared
// in the loop are milliseconds since requestedAt, the moment recordingStarted was called, so time
// spent waiting in the queue counts too.
void duck(int sequence, bool soundsOn, int chimeTicket, double requestedAt)
{
    AudioOutput &output = AudioOutput::shared();
    QString idle = QStringLiteral("unknown");
    int latency = 0;
    if (const auto device = output.defaultOutputDevice()) {
        const auto running = output.isRunningSomewhere(*device);
        idle = (!running || !*running) ? QStringLiteral("yes") : QStringLiteral("no");
        latency = outputLatencyMilliseconds(*device);
    }
    const int budget = std::clamp(latency, 0, 300);
    std::optional<qint64> chime;
    for (;;) {
        // An end, a quit or a newer start during the wait changes the sequence, and this duck then
        // leaves the output untouched.
        if (!isCurrent(sequence))
            return;
        const qint64 elapsed = wholeMs(now() - requestedAt);
        StartChimeClock clock;
        {
            std::lock_guard locker(locked().clockLock);
            clock = locked().clock;
        }
        // Only a chime issued after the recording's own ticket counts; an older one that sounded
        // earlier does not.
        if (clock.soundingTicket > chimeTicket) {
            // The chime may have begun before the request, and that negative offset counts as 0.
            chime = std::max<qint64>(0, wholeMs(clock.soundingAt - requestedAt));
            // With sounds on, a chime at 120 ms and a latency of 40 ms, the wait lasts until 120 +
            // 40 + 200 = 360 ms. The floor of 250 ms holds in both cases: a chime at 0 ms without
            // latency would allow 200 ms but still waits for 250.
            if (soundsOn ? (elapsed >= *chime + budget + 200 && elapsed >= 250) : elapsed >= 250)
                break;
        } else {
            chime.reset();
            // Without a chime the wait ends after 1500 ms, or after 250 ms when sounds are off.
            if (elapsed >= (soundsOn ? 1500 : 250))
                break;
        }
        duckQueue().pause(std::chrono::milliseconds(15));
    }
    const qint64 after = wholeMs(now() - requestedAt);
    const double t2 = now();
    // If the recording ends after the last check above, the output is still lowered, but
    // recordingEnded queues its restore behind this job and undoes it.
    muteOrDuck();
    qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK mute=%1ms after=%2ms chime=%3 latency=%4ms idle=%5")
                                    .arg(wholeMs(now() - t2))
                                    .arg(after)
                                    .arg(chime ? QString::number(*chime) + QStringLiteral("ms") : QStringLiteral("none"))
                                    .arg(latency)
                                    .arg(idle);
}

// ---- Restore -------------------------------------------------------------------------------------

void rememberRestored(std::uint32_t device, const QString &uid, std::uint32_t selector, float volume);

// Makes one try. True means that nothing is pending any more, whether the old value was put back
// or the duck was given up. False leaves the pending restore and the crash record in place for
// another try.
bool tryRestore()
{
    if (!queued().pendingRestore)
        return true;
    AudioOutput &output = AudioOutput::shared();
    if (auto *mute = std::get_if<MuteRestore>(&*queued().pendingRestore)) {
        const auto device = resolve(mute->device);
        if (!device)
            return false;
        const auto value = output.mute(*device);
        if (!value)
            return false;
        if (*value != 1) {
            clearPendingRestore(); // the user unmuted
            return true;
        }
        const std::uint32_t prior = mute->prior;
        // The value is read back because an accepted write alone does not show that it took
        // effect.
        if (output.setMute(*device, prior) && output.mute(*device) == std::optional<std::uint32_t>(prior)) {
            clearPendingRestore();
            qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK restored mute device=%1").arg(*device);
            return true;
        }
        return false;
    }
    auto &restore = std::get<VolumeRestore>(*queued().pendingRestore);
    const auto device = resolve(restore.device);
    if (!device) {
        qCWarning(lcDuck).noquote() << "MAC-DUCK restore=pending reason=device-disconnected";
        return false;
    }
    const auto reading = output.volume(*device, restore.selector);
    const AudioDuckVolumeState::Reading kind = restore.state.classify(reading);
    // Copied after classify, which may have filled in ducked. clearPendingRestore destroys the
    // object that restore refers to, so the code after it works from copies, as with selector and
    // uid below.
    const AudioDuckVolumeState state = restore.state;
    switch (kind) {
    case AudioDuckVolumeState::Reading::original:
        clearPendingRestore();
        qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK restored device=%1 already-original=true").arg(*device);
        return true;
    case AudioDuckVolumeState::Reading::changed:
        clearPendingRestore();
        qCInfo(lcDuck).noquote()
            << QStringLiteral("MAC-DUCK restore=skip reason=user-change device=%1 current=%2 expected=%3 prior=%4")
                   .arg(*device)
                   .arg(number(reading.value_or(-1)), number(state.ducked.value_or(-1)), number(state.original));
        return true;
    case AudioDuckVolumeState::Reading::ducked: {
        const std::uint32_t selector = restore.selector;
        const QString uid = restore.device.uid;
        if (output.setVolume(*device, selector, state.original)) {
            const auto back = output.volume(*device, selector);
            // The level must read back within 0.02 of the original before the saved value and the
            // crash record are dropped.
            if (back && std::isfinite(*back) && std::fabs(*back - state.original) <= 0.02f) {
                clearPendingRestore();
                qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK restored device=%1 prior=%2 actual=%3")
                                                .arg(*device)
                                                .arg(number(state.original), number(*back));
                rememberRestored(*device, uid, selector, state.original);
                return true;
            }
        }
        qCWarning(lcDuck).noquote() << QStringLiteral("MAC-DUCK restore=retry reason=write-or-readback device=%1").arg(*device);
        return false;
    }
    case AudioDuckVolumeState::Reading::unknown:
        break;
    }
    // A duck whose lowered level was never read back (the output ignored the write): nothing of
    // ours is in force, so the saved level must not be written over whatever the user has now.
    if (!state.ducked && reading && std::isfinite(*reading)) {
        clearPendingRestore();
        qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK restore=skip reason=unconfirmed device=%1 current=%2 prior=%3")
                                        .arg(*device)
                                        .arg(number(*reading), number(state.original));
        return true;
    }
    qCWarning(lcDuck).noquote() << QStringLiteral("MAC-DUCK restore=retry reason=read-or-unconfirmed device=%1").arg(*device);
    return false;
}

void tryRestoreWithRetries()
{
    // Tries up to three times with 100 ms between, and stops as soon as nothing is pending.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            duckQueue().pause(std::chrono::milliseconds(100));
        if (tryRestore())
            return;
    }
    qCWarning(lcDuck).noquote() << "MAC-DUCK restore=pending reason=device-io; original retained";
}

void attemptRestore(int sequence, int remaining)
{
    // Checked again in each round: a retry scheduled before a new recording carries an old
    // sequence and ends here, so it cannot raise the level in the middle of that recording.
    const AudioDuckRequestState request = readRequest();
    if (request.recording || request.sequence != sequence)
        return;
    tryRestoreWithRetries();
    // Starting with remaining at 3 gives one round now and up to three more, each 500 ms after the
    // last, so at most twelve tries. After that the value stays pending, and a device change or
    // the end of the next recording tries again.
    if (queued().pendingRestore && remaining >= 1) {
        Scheduler::shared().after(std::chrono::milliseconds(500), nullptr, [sequence, remaining] {
            duckQueue().async([sequence, remaining] { attemptRestore(sequence, remaining - 1); });
        });
    }
}

void reassert(const QString &why, bool final);

void rememberRestored(std::uint32_t device, const QString &uid, std::uint32_t selector, float volume)
{
    const int starts = readRequest().recordingStarts;
    queued().restoredRecord = RestoredRecord{device, uid, selector, volume, starts};
    {
        std::lock_guard locker(locked().reassertLock);
        locked().reassertArmed = true;
    }
    // The last chance to write the level again, 1.5 s after the restore. The count is compared
    // first, so a timer from an earlier restore does not use up the record of a later one.
    Scheduler::shared().after(std::chrono::milliseconds(1500), nullptr, [starts] {
        duckQueue().async([starts] {
            if (queued().restoredRecord && queued().restoredRecord->recordingStarts == starts)
                reassert(QStringLiteral("settle"), true);
        });
    });
}

// Writes a restored level a second time, provided no recording has started since and the level
// still stands. The settle timer passes final as true and drops the record; restorePendingNow
// passes false and keeps it, so the timer's call can still follow.
void reassert(const QString &why, bool final)
{
    if (!queued().restoredRecord)
        return;
    // Copied because a final call drops the stored record right away.
    const RestoredRecord record = *queued().restoredRecord;
    if (final)
        queued().restoredRecord.reset();
    {
        std::lock_guard locker(locked().reassertLock);
        locked().reassertArmed = false;
    }
    const AudioDuckRequestState request = readRequest();
    if (request.recording || request.recordingStarts != record.recordingStarts) {
        queued().restoredRecord.reset();
        return;
    }
    const auto device = resolve({record.id, record.uid});
    if (!device) {
        queued().restoredRecord.reset();
        return;
    }
    AudioOutput &output = AudioOutput::shared();
    const auto current = output.volume(*device, record.selector);
    // Goes ahead only while the output still shows the restored level. After a restore to 0.5, a
    // reading of 0.51 passes, while 0.6 counts as a change made since and is left alone.
    if (current && std::isfinite(*current) && std::fabs(*current - record.volume) <= 0.02f && record.volume > 0
        && std::isfinite(record.volume)) {
        const double t0 = now();
        // A small step away and back makes a server that dropped the level apply it again.
        const bool nudge = output.setVolume(*device, record.selector, 0.94f * record.volume);
        // The step before may have left the output at 0.94 times the level, for example 0.47
        // instead of 0.5, so a failed write back is repeated up to twice.
        bool written = output.setVolume(*device, record.selector, record.volume);
        for (int retry = 0; retry < 2 && !written; ++retry) {
            duckQueue().pause(std::chrono::milliseconds(50));
            written = output.setVolume(*device, record.selector, record.volume);
        }
        const auto back = output.volume(*device, record.selector);
        qCInfo(lcDuck).noquote()
            << QStringLiteral("MAC-DUCK reassert why=%1 device=%2 volume=%3 actual=%4 nudge=%5 write=%6 ms=%7")
                   .arg(why)
                   .arg(*device)
                   .arg(number(record.volume), number(back.value_or(-1)))
                   .arg(nudge ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(written ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(wholeMs(now() - t0));
        return;
    }
    queued().restoredRecord.reset();
    qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK reassert=skip why=%1 current=%2 restored=%3")
                                    .arg(why, number(current.value_or(-1)), number(record.volume));
}

// Undoes a duck whose record an earlier run left on disk. It acts only if the output still looks
// the way that duck left it, and otherwise drops the record.
void restoreLeftover()
{
    const QString path = SystemAudioMuter::duckRecordPath();
    QFile file(path);
    if (!file.exists())
        return;
    QJsonObject record;
    if (file.open(QIODevice::ReadOnly))
        record = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // Removed before it is used, so a record is acted on at most once.
    QFile::remove(path);
    const QString uid = record.value(QStringLiteral("sink")).toString();
    // A file that could not be opened or parsed also ends here, because it yields an empty object.
    if (uid.isEmpty()) {
        qCWarning(lcDuck).noquote() << "MAC-DUCK leftover=dropped reason=unreadable";
        return;
    }
    AudioOutput &output = AudioOutput::shared();
    const auto device = output.deviceForUID(uid);
    if (!device) {
        qCInfo(lcDuck).noquote() << "MAC-DUCK leftover=dropped reason=device-gone";
        return;
    }
    if (record.contains(QStringLiteral("lowered"))) {
        const auto lowered = float(record.value(QStringLiteral("lowered")).toDouble(-1));
        const auto level = float(record.value(QStringLiteral("level")).toDouble(-1));
        const auto current = output.volume(*device, Property::virtualMainVolume);
        // Only our own lowered level is undone; anything else is the user's choice.
        if (!current || !(level > 0) || std::fabs(*current - lowered) > 0.005f) {
            qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK leftover=dropped reason=changed current=%1 lowered=%2")
                                            .arg(number(current.value_or(-1)), number(lowered));
            return;
        }
        const bool written = output.setVolume(*device, Property::virtualMainVolume, level);
        qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK leftover=restored device=%1 prior=%2 write=%3")
                                        .arg(*device)
                                        .arg(number(level), written ? QStringLiteral("true") : QStringLiteral("false"));
        return;
    }
    const int prior = record.value(QStringLiteral("muted")).toInt(-1);
    // Unmutes only if the output was not muted before the duck and is muted now. A missing value
    // reads as -1 and fails this test.
    if (prior != 0 || output.mute(*device) != std::optional<std::uint32_t>(1)) {
        qCInfo(lcDuck).noquote() << "MAC-DUCK leftover=dropped reason=changed";
        return;
    }
    const bool written = output.setMute(*device, 0);
    qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK leftover=restored mute device=%1 write=%2")
                                    .arg(*device)
                                    .arg(written ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

// ---- Value operations ------------------------------------------------------------------------------

AudioDuckVolumeState::Reading AudioDuckVolumeState::classify(std::optional<float> reading)
{
    // An unconfirmed duck can be confirmed here: a first reading nearer to the target than to the
    // original is stored as ducked. Until that happens the answer is unknown, which tryRestore
    // handles separately.
    if (!ducked) {
        if (!reading || !std::isfinite(*reading))
            return Reading::unknown;
        if (!(std::fabs(*reading - target) < std::fabs(*reading - original)))
            return Reading::unknown;
        ducked = *reading;
    }
    if (!reading || !std::isfinite(*reading))
        return Reading::unknown;
    // The lowered level is tested before the original, and the order matters when they lie close
    // together. With original 0.06 and ducked 0.05, a reading of 0.06 is within 0.02 of both and
    // counts as ducked, so the original is still written back.
    if (std::fabs(*reading - *ducked) <= 0.02f)
        return Reading::ducked;
    if (std::fabs(*reading - original) <= 0.02f)
        return Reading::original;
    return Reading::changed;
}

int SystemAudioMuter::latencyMilliseconds(std::uint32_t latency, std::uint32_t safetyOffset, double sampleRate)
{
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        return 0;
    // Both values are frame counts: 1920 + 480 frames at 48000 Hz give 50 ms. The result is capped
    // at 300 ms.
    const double ms = (double(latency) + double(safetyOffset)) / sampleRate * 1000.0;
    return int(std::min(300.0, std::round(ms)));
}

// ---- Interface -------------------------------------------------------------------------------------

void SystemAudioMuter::recordingStarted()
{
    // The setting is checked only at the start. recordingEnded does not look at it, so switching
    // it off during a recording still brings the level back.
    if (!SettingsKeys::muteWhileDictating(Preferences::standard()))
        return;
    int sequence = 0;
    {
        std::lock_guard locker(locked().requestLock);
        sequence = ++locked().request.sequence;
        locked().request.recording = true;
        // Unlike sequence, this count moves on starts alone, so the end of a recording does not
        // void a restored record.
        ++locked().request.recordingStarts;
    }
    const bool soundsOn = SettingsKeys::interactionSoundsEnabled(Preferences::standard());
    const double requestedAt = now();
    int issued = 0;
    {
        std::lock_guard locker(locked().clockLock);
        issued = locked().clock.issued;
    }
    std::optional<int> baseline;
    {
        std::lock_guard locker(locked().baselineLock);
        baseline = std::exchange(locked().roundChimeBaseline, std::nullopt);
    }
    // A chime may be issued between noteRoundStart and this call. With a count of 4 at the round's
    // start and 5 now, the ticket is 4, so chime 5 counts as this recording's own. A ticket of 5
    // would make duck miss it and wait the full 1500 ms.
    const int ticket = baseline ? std::min(*baseline, issued) : issued;
    duckQueue().async([=] { duck(sequence, soundsOn, ticket, requestedAt); });
}

void SystemAudioMuter::recordingEnded()
{
    int sequence = 0;
    {
        // The sequence advances before the restore is queued, so a duck still waiting for its
        // chime gives up at its next check.
        std::lock_guard locker(locked().requestLock);
        sequence = ++locked().request.sequence;
        locked().request.recording = false;
    }
    duckQueue().async([sequence] {
        // Nothing is pending when the duck was skipped or gave up early.
        if (!queued().pendingRestore)
            return;
        const double t0 = now();
        attemptRestore(sequence, 3);
        qCInfo(lcDuck).noquote() << QStringLiteral("MAC-DUCK restore=%1ms").arg(wholeMs(now() - t0));
    });
}

void SystemAudioMuter::restorePendingNow()
{
    bool armed = false;
    {
        std::lock_guard locker(locked().reassertLock);
        armed = locked().reassertArmed;
    }
    // Blocks the caller until the second write is done. The lock is released before this, because
    // reassert takes the same lock on the queue and would otherwise wait for it forever.
    if (armed)
        duckQueue().sync([] { reassert(QStringLiteral("chime"), false); });
}

double SystemAudioMuter::outputLatencySeconds()
{
    const auto device = AudioOutput::shared().defaultOutputDevice();
    if (!device)
        return 0;
    return outputLatencyMilliseconds(*device) / 1000.0;
}

void SystemAudioMuter::noteRoundStart()
{
    int issued = 0;
    {
        std::lock_guard locker(locked().clockLock);
        issued = locked().clock.issued;
    }
    std::lock_guard locker(locked().baselineLock);
    // Overwrites a baseline that no recording has taken, so the newest round counts.
    locked().roundChimeBaseline = issued;
}

int SystemAudioMuter::issueStartChime()
{
    std::lock_guard locker(locked().clockLock);
    return ++locked().clock.issued;
}

void SystemAudioMuter::startChimeSounding(int ticket)
{
    // Read before taking the lock, so that waiting for the lock does not shift the chime's time.
    const double at = now();
    std::lock_guard locker(locked().clockLock);
    locked().clock.soundingTicket = ticket;
    locked().clock.soundingAt = at;
}

void SystemAudioMuter::afterPendingWork(std::function<void()> work)
{
    // Runs behind the jobs already queued. Retries that are still waiting on a timer are not in
    // the queue yet and are not waited for.
    duckQueue().async(std::move(work));
}

void SystemAudioMuter::afterPendingWorkOnMain(std::function<void()> work)
{
    // The lambda is mutable because it moves the work out again when it hands it to the GUI
    // thread.
    duckQueue().async([work = std::move(work)]() mutable { Async::postToGuiThread(std::move(work)); });
}

void SystemAudioMuter::applicationWillTerminate()
{
    {
        std::lock_guard locker(locked().requestLock);
        // Makes a waiting duck and older scheduled retries give up, so they do not lower the
        // output or compete with the restore below.
        ++locked().request.sequence;
        locked().request.recording = false;
    }
    // One step of the quit: a sound server that does not answer must not hold it. The duck's
    // record stays until the output is back, so the next start puts it back then.
    if (!duckQueue().syncWithin(QuitDeadline::kStepBound, [] { tryRestoreWithRetries(); }))
        qCWarning(lcDuck).noquote() << "output restore still running at quit; the next start finishes it";
}

void SystemAudioMuter::restoreLeftoverDuck()
{
    duckQueue().async([] {
        // A duck of this process is in force: its record is ours, not a leftover.
        if (!queued().pendingRestore)
            restoreLeftover();
    });
}

QString SystemAudioMuter::duckRecordPath()
{
    return StandardLocations::stateFolder() + QStringLiteral("/output-duck.json");
}

SerialQueue &SystemAudioMuter::queue()
{
    return duckQueue();
}

AudioDuckRequestState SystemAudioMuter::requestState()
{
    return readRequest();
}

bool SystemAudioMuter::restorePending()
{
    bool pending = false;
    // Asked on the queue, because the pending restore is confined to it; the caller waits for its
    // turn.
    duckQueue().sync([&pending] { pending = queued().pendingRestore.has_value(); });
    return pending;
}

bool SystemAudioMuter::reassertArmed()
{
    std::lock_guard locker(locked().reassertLock);
    return locked().reassertArmed;
}

void SystemAudioMuter::resetForTesting()
{
    // The queue is dealt with before the four locks are taken, since jobs on it take those locks
    // too and would block this call if they were held. terminateObserverInstalled stays set, so
    // the observer is not added twice.
    duckQueue().sync([] {
        removeVolumeListener();
        for (const audio::ListenerToken token : queued().recoveryTokens)
            AudioOutput::shared().removeListener(token);
        queued() = QueueState{};
    });
    // Takes the four locks together; scoped_lock acquires them without risk of deadlock.
    std::scoped_lock locker(locked().requestLock, locked().clockLock, locked().baselineLock, locked().reassertLock);
    locked().request = {};
    locked().clock = {};
    locked().roundChimeBaseline.reset();
    locked().reassertArmed = false;
}
