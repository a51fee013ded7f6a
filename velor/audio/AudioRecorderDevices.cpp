// The recorder's knowledge of the machine's inputs: which device a microphone id means, which one
// a capture really uses (preferring a local, wired microphone over a Bluetooth default), the
// picker list, and the fingerprint that tells whether a warm engine still fits.
#include "audio/AudioRecorder.h"

#include "audio/DictationEnginePolicy.h"
#include "audio/RecorderDefaults.h"

#include "app/L10n.h"

#include "core/VelorError.h"
#include "core/Async.h"
#include "core/Log.h"

#include "platform/audio/AudioSystem.h"
#include "platform/time/Clock.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace {

const QString &kAutomatic = MicrophoneDevice::automaticID;

// A missing id and the automatic id are treated alike, so every lookup here can take either one to
// mean the system default input.
bool isAutomatic(const std::optional<QString> &microphoneID)
{
    return !microphoneID || *microphoneID == kAutomatic;
}

// An unknown transport counts as not Bluetooth, so resolveInput keeps a usable device of that kind
// instead of looking for a replacement.
bool isBluetooth(const std::optional<std::uint32_t> &transport)
{
    return transport && (*transport == audio::Transport::bluetooth || *transport == audio::Transport::bluetoothLE);
}

bool isPhysical(const std::optional<std::uint32_t> &transport)
{
    return isBluetooth(transport) || DictationEnginePolicy::localTransportRank(transport).has_value();
}

// Microphone id → expiry (uptime seconds). Entries are overwritten, never removed.
std::mutex cooldownLock;
// The table is built on the first call. That construction is thread-safe, but reads and writes are
// not, so callers hold cooldownLock for as long as they use the returned reference.
QHash<QString, double> &cooldowns()
{
    static QHash<QString, double> table;
    return table;
}

} // namespace

// An empty result means the uid is not in this snapshot; applyInputDeviceTo relies on that as its
// presence test.
std::optional<std::uint32_t> AudioRecorder::deviceID(const audio::DeviceSnapshot &devices, const QString &uid)
{
    if (const audio::InputDevice *device = devices.inputWithUID(uid))
        return device->id;
    return std::nullopt;
}

// Only the automatic choice maps to the default input, which may itself be empty. An explicit id
// that is not found gives an empty result and never falls back to the default, so the caller
// decides what to do.
std::optional<std::uint32_t> AudioRecorder::inputDeviceID(const audio::DeviceSnapshot &devices,
                                                             const std::optional<QString> &microphoneID)
{
    if (isAutomatic(microphoneID))
        return devices.defaultInput;
    return deviceID(devices, *microphoneID);
}

std::optional<std::uint32_t> AudioRecorder::inputDeviceID(std::optional<QString> microphoneID)
{
    return inputDeviceID(audio::AudioSystem::shared().devices(), microphoneID);
}

// Stricter than finding the id: the device must also be alive, have input channels, a uid and a
// positive sample rate. Failing any of these sends resolveInput to its local alternative.
bool AudioRecorder::isUsableInput(const audio::DeviceSnapshot &devices, std::uint32_t id)
{
    const audio::InputDevice *device = devices.input(id);
    return device && device->alive && device->inputChannels > 0 && !device->uid.isEmpty()
           && device->nominalSampleRate > 0;
}

// Keeps the uid of a local input as a hint that bestLocalInput later hands to the policy. Devices
// without a local transport rank, without a uid or with an aggregate uid are ignored, so they
// cannot replace a good hint.
void AudioRecorder::rememberLocalInput(const audio::DeviceSnapshot &devices, std::uint32_t id)
{
    const audio::InputDevice *device = devices.input(id);
    if (!device || !DictationEnginePolicy::localTransportRank(device->transport) || device->uid.isEmpty()
        || DictationEnginePolicy::isAggregateUID(device->uid))
        return;
    // resolveInput may run often with the same device, so the setting is written only when the uid
    // changes.
    if (RecorderDefaults::lastLocalInputUID() == device->uid)
        return;
    RecorderDefaults::setLastLocalInputUID(device->uid);
}

// Filters the snapshot down to inputs that could record, then lets DictationEnginePolicy choose,
// with the remembered uid as a hint. Returns nothing if the device list could not be read or the
// policy finds no match.
std::optional<AudioRecorder::LocalInput> AudioRecorder::bestLocalInput(const audio::DeviceSnapshot &devices,
                                                                             const std::optional<QString> &excludingUID)
{
    if (!devices.listReadable)
        return std::nullopt;
    std::vector<DictationEnginePolicy::InputCandidate> candidates;
    // The policy answers with a uid only, so this table leads back to the device id.
    QHash<QString, std::uint32_t> ids;
    for (const audio::InputDevice &device : devices.inputs) {
        if (device.inputChannels == 0 || device.uid.isEmpty() || (excludingUID && device.uid == *excludingUID)
            || !(device.nominalSampleRate > 0))
            continue;
        // A device that is not alive is still passed on with its flag, which leaves that decision
        // to the policy.
        candidates.push_back({device.uid, device.transport, device.alive});
        ids.insert(device.uid, device.id);
    }
    const std::optional<QString> chosen =
        DictationEnginePolicy::preferredLocalInput(candidates, RecorderDefaults::lastLocalInputUID());
    // A uid outside the filtered candidates has no id here, and value() would quietly return 0 for
    // it.
    if (!chosen || !ids.contains(*chosen))
        return std::nullopt;
    return LocalInput{ids.value(*chosen), *chosen};
}

// Calling this again for the same uid replaces the old expiry, so the cooldown starts over. The
// time is uptime, the same scale resolveInput compares against.
void AudioRecorder::startBluetoothCooldown(const QString &uid)
{
    std::lock_guard locker(cooldownLock);
    cooldowns().insert(uid, Clock::shared().uptimeSeconds() + kBluetoothCooldownSeconds);
}

AudioRecorder::InputResolution AudioRecorder::resolveInput(std::optional<QString> microphoneID)
{
    return resolveInput(audio::AudioSystem::shared().devices(), microphoneID);
}

// Returns the id to record from and a reason text. An unusable input gives way to a local one, a
// Bluetooth default gives way whenever a local input exists, and an explicitly chosen Bluetooth
// device gives way only during its cooldown. With no alternative the requested id comes back
// unchanged, even if unusable, so callers must still handle failure. It may also update the
// remembered local input.
AudioRecorder::InputResolution AudioRecorder::resolveInput(const audio::DeviceSnapshot &devices,
                                                                 std::optional<QString> microphoneID)
{
    const bool automatic = isAutomatic(microphoneID);
    const std::optional<std::uint32_t> device = inputDeviceID(devices, microphoneID);
    const bool usable = device && isUsableInput(devices, *device);
    const bool bluetooth = device && devices.input(*device) && isBluetooth(devices.input(*device)->transport);

    // Remember the local microphone seen, before deciding.
    if (!device || !usable) {
        if (devices.defaultInput)
            rememberLocalInput(devices, *devices.defaultInput);
        else if (automatic && device && !bluetooth)
            rememberLocalInput(devices, *device);
    } else if (!bluetooth && automatic) {
        // Only the automatic path records the device in use; a usable microphone picked by hand
        // leaves the remembered one alone.
        rememberLocalInput(devices, *device);
    }

    double cooldownExpiry = 0;
    double now = 0;
    // The lock covers just the lookup and is released before the policy runs. A uid with no entry
    // yields 0, and without an id both values stay 0, so neither case reads as an active cooldown.
    if (microphoneID) {
        std::lock_guard locker(cooldownLock);
        cooldownExpiry = cooldowns().value(*microphoneID, 0);
        now = Clock::shared().uptimeSeconds();
    }

    const QString plainReason = automatic ? QStringLiteral("default") : QStringLiteral("selected");
    if (!usable) {
        // An explicit choice is excluded by its uid so that it cannot be offered as its own
        // replacement.
        if (const auto alternative = bestLocalInput(devices, microphoneID))
            return {alternative->uid, QStringLiteral("local-unavailable-input")};
        return {microphoneID, plainReason};
    }
    if (bluetooth && automatic) {
        // automaticMicrophoneStatus compares against this exact reason text, so the two must
        // change together.
        if (const auto alternative = bestLocalInput(devices, std::nullopt))
            return {alternative->uid, QStringLiteral("builtin-not-bluetooth")};
        return {microphoneID, QStringLiteral("default")};
    }
    if (bluetooth) {
        // With an expiry of 130, a call at uptime 120 looks for a local input, while a call at 130
        // uses the Bluetooth device again because the comparison is strict.
        if (cooldownExpiry > now) {
            if (const auto alternative = bestLocalInput(devices, std::nullopt))
                return {alternative->uid, QStringLiteral("builtin-cooldown")};
        }
        return {microphoneID, QStringLiteral("selected")};
    }
    return {microphoneID, plainReason};
}

AutomaticMicrophoneStatus AudioRecorder::automaticMicrophoneStatus()
{
    return automaticMicrophoneStatus(audio::AudioSystem::shared().devices());
}

// Runs the same resolution as an automatic capture, including its update of the remembered input,
// and describes the result. With no device found, the status is returned with nothing filled in.
AutomaticMicrophoneStatus AudioRecorder::automaticMicrophoneStatus(const audio::DeviceSnapshot &devices)
{
    const InputResolution resolution = resolveInput(devices, kAutomatic);
    // The resolved id may still be the automatic one, which this lookup turns into the default
    // input.
    const std::optional<std::uint32_t> id = inputDeviceID(devices, resolution.microphoneID);
    const audio::InputDevice *device = id ? devices.input(*id) : nullptr;
    AutomaticMicrophoneStatus status;
    if (!device)
        return status;
    if (!device->uid.isEmpty())
        status.deviceUID = device->uid;
    if (!device->name.isEmpty())
        status.deviceName = device->name;
    // The skipped name is set only when a Bluetooth default was passed over, not when the default
    // was merely unusable.
    if (resolution.reason == QLatin1String("builtin-not-bluetooth") && devices.defaultInput) {
        if (const audio::InputDevice *skipped = devices.input(*devices.defaultInput))
            status.skippedDefaultName = skipped->name;
    }
    return status;
}

QStringList AudioRecorder::localInputDeviceUIDs()
{
    return localInputDeviceUIDs(audio::AudioSystem::shared().devices());
}

// Bluetooth inputs are listed too, since isPhysical accepts them. Whether a device is alive is not
// checked.
QStringList AudioRecorder::localInputDeviceUIDs(const audio::DeviceSnapshot &devices)
{
    QStringList uids;
    for (const audio::InputDevice &device : devices.inputs) {
        if (device.inputChannels > 0 && isPhysical(device.transport) && !device.uid.isEmpty()
            && !DictationEnginePolicy::isAggregateUID(device.uid))
            uids.append(device.uid);
    }
    return uids;
}

// One rule for both engine types. True for the automatic choice means nothing had to be set; false
// means the device is absent from the snapshot, with the engine left untouched, or the engine's
// own result.
template<typename Engine>
bool AudioRecorder::applyInputDeviceTo(const std::optional<QString> &microphoneID, Engine &engine)
{
    if (isAutomatic(microphoneID))
        return true; // the engine stays on the system default
    if (!deviceID(audio::AudioSystem::shared().devices(), *microphoneID))
        return false;
    return engine.setInputDevice(*microphoneID);
}

bool AudioRecorder::applyInputDevice(const std::optional<QString> &microphoneID, audio::CaptureEngine &engine)
{
    return applyInputDeviceTo(microphoneID, engine);
}

// The voice dialog's engine takes the microphone by the same rule.
bool AudioRecorder::applyInputDevice(const std::optional<QString> &microphoneID, audio::DuplexEngine &engine)
{
    return applyInputDeviceTo(microphoneID, engine);
}

// The result says whether the user's setting asks for voice processing, not whether it is running:
// true is also returned when it is skipped or fails to start.
bool AudioRecorder::applyVoiceProcessing(audio::CaptureEngine &engine, const std::optional<QString> &microphoneID)
{
    if (!RecorderDefaults::voiceProcessing())
        return false;
    const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
    std::uint32_t channels = 0;
    if (const auto id = inputDeviceID(devices, microphoneID))
        channels = devices.input(*id) ? devices.input(*id)->inputChannels : 0;
    // The snapshot may not know the device or may report no channels, so the engine's own input
    // format is asked instead.
    if (channels == 0)
        channels = engine.inputFormat().channels;
    // Processing is tried on mono and stereo inputs only; a 4-channel device, for instance,
    // records without it.
    if (channels != 1 && channels != 2) {
        qCInfo(lcRecorder).noquote() << QStringLiteral("dictate.vp: 跳过(%1ch optedIn=%2)").arg(channels).arg(QStringLiteral("true")); // l10n-ignore
        return true;
    }
    try {
        engine.setVoiceProcessingEnabled(true);
        qCInfo(lcRecorder).noquote() << "dictate.vp: 已开启(降噪 + 自动增益)"; // l10n-ignore
    } catch (...) {
        // The exception stops here, so a failure costs the processing and not the recording.
        qCWarning(lcRecorder).noquote() << QStringLiteral("dictate.vp: 开启失败(%1)→ 退回裸麦克风信号") // l10n-ignore
                                               .arg(logDescription(std::current_exception()));
    }
    return true;
}

QString AudioRecorder::deviceKey(const std::optional<QString> &microphoneID)
{
    return deviceKey(audio::AudioSystem::shared().devices(), microphoneID);
}

// Builds a text from the requested id, the input and output devices with their rates, the input
// channels and the voice processing setting; a change in any of them gives a different key. The id
// is not passed through resolveInput, so an automatic key describes the default input even where a
// local one would be preferred.
QString AudioRecorder::deviceKey(const audio::DeviceSnapshot &devices, const std::optional<QString> &microphoneID)
{
    using DictationEnginePolicy::integerText;
    const std::optional<std::uint32_t> input = inputDeviceID(devices, microphoneID);
    const audio::InputDevice *device = input ? devices.input(*input) : nullptr;
    std::optional<double> inputRate;
    if (device && device->nominalSampleRate > 0)
        inputRate = device->nominalSampleRate;
    std::optional<double> outputRate;
    if (devices.defaultOutput && devices.defaultOutput->nominalSampleRate > 0)
        outputRate = devices.defaultOutput->nominalSampleRate;

    // A missing id is written as the automatic id, so both spellings share one key.
    QString key = microphoneID.value_or(kAutomatic);
    // Unknown parts become a question mark: input 42 gives "#in=42", no input gives "#in=?".
    key += QStringLiteral("#in=") + (input ? QString::number(*input) : QStringLiteral("?"));
    key += QStringLiteral("@") + integerText(inputRate) + QStringLiteral("Hz/");
    key += (device ? QString::number(device->inputChannels) : QStringLiteral("?")) + QStringLiteral("ch");
    key += QStringLiteral("#out=") + (devices.defaultOutput ? QString::number(devices.defaultOutput->id) : QStringLiteral("?"));
    key += QStringLiteral("@") + integerText(outputRate) + QStringLiteral("Hz");
    key += QStringLiteral("#vp=") + (RecorderDefaults::voiceProcessing() ? QStringLiteral("1") : QStringLiteral("0"));
    return key;
}

std::optional<bool> AudioRecorder::processInputRunning()
{
    return audio::AudioSystem::shared().processInputRunning();
}

std::optional<AudioRecorder::MeterInput> AudioRecorder::levelMeterInput(const QString &microphoneID)
{
    const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
    std::optional<QString> id = microphoneID;
    // Only the automatic choice is resolved. An explicit microphone is metered as it is, even
    // during a Bluetooth cooldown.
    if (microphoneID == kAutomatic)
        id = resolveInput(devices, microphoneID).microphoneID;
    const std::optional<std::uint32_t> deviceID = inputDeviceID(devices, id);
    const audio::InputDevice *device = deviceID ? devices.input(*deviceID) : nullptr;
    if (!device || device->uid.isEmpty() || !(device->nominalSampleRate > 0) || device->inputChannels == 0)
        return std::nullopt;
    return MeterInput{device->uid, device->nominalSampleRate, device->inputChannels};
}

// ---- The picker list ---------------------------------------------------------------------------

QList<MicrophoneDevice> MicrophoneDevice::systemInputs(const audio::DeviceSnapshot &devices)
{
    QList<MicrophoneDevice> inputs;
    for (const audio::InputDevice &device : devices.inputs) {
        // Nameless devices are dropped as well, since the picker would have nothing to show for
        // them.
        if (device.inputChannels > 0 && !device.uid.isEmpty() && !DictationEnginePolicy::isAggregateUID(device.uid)
            && !device.name.isEmpty())
            inputs.append({device.uid, device.name});
    }
    return inputs;
}

// Numbers repeated names in list order: three devices called "USB Mic" become "USB Mic", "USB Mic
// 2" and "USB Mic 3". The ids stay untouched, so a selection does not depend on the numbering.
QList<MicrophoneDevice> MicrophoneDevice::disambiguatedNames(const QList<MicrophoneDevice> &devices)
{
    QList<MicrophoneDevice> result;
    QHash<QString, int> seen;
    for (const MicrophoneDevice &device : devices) {
        // The automatic entry is not counted, so a real device with the same label keeps its name
        // without a number.
        if (device.id == kAutomatic) {
            result.append(device);
            continue;
        }
        const int occurrence = ++seen[device.name];
        result.append({device.id, occurrence == 1 ? device.name : device.name + QLatin1Char(' ') + QString::number(occurrence)});
    }
    return result;
}

QList<MicrophoneDevice> MicrophoneDevice::availableDevices()
{
    return availableDevices(audio::AudioSystem::shared().devices());
}

QList<MicrophoneDevice> MicrophoneDevice::availableDevices(const audio::DeviceSnapshot &devices)
{
    QList<MicrophoneDevice> list{{kAutomatic, L10n::format(QStringLiteral("自动检测"))}};
    // Seeding the set with the automatic id keeps that entry unique and first.
    QSet<QString> seen{kAutomatic};
    for (const MicrophoneDevice &input : systemInputs(devices)) {
        // Repeated ids are dropped before the names are numbered; otherwise one device listed
        // twice would show up as a second one with a "2".
        if (seen.contains(input.id))
            continue;
        seen.insert(input.id);
        list.append(input);
    }
    return disambiguatedNames(list);
}
