/*
 * Reads the sound devices and this process's recording state from the PulseAudio server, and makes
 * the objects that record. Each query places a reply struct on the stack, hands Connection::call()
 * a function that issues the request, and waits; the libpulse callback fills the struct on the
 * loop thread and finish() ends the wait. Queries must therefore not run on the loop thread, where
 * the awaited answer could not arrive. Nothing is cached: devices() asks the server anew at each
 * call.
 */
#include "platform/audio/linux/PulseAudioSystem.h"

#include "platform/audio/linux/PulseCaptureEngine.h"
#include "platform/audio/linux/PulseDuplexEngine.h"
#include "platform/audio/linux/PulseConnection.h"
#include "platform/audio/linux/PulseInputQueue.h"
#include "platform/audio/linux/SimpleFileRecorder.h"

#include <unistd.h>

namespace audio {

using pulse::Connection;
using pulse::Reply;

namespace {

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QString property(const pa_proplist *properties, const char *key)
{
    return properties ? text(pa_proplist_gets(properties, key)) : QString();
}

// answered is separate from the result of call(): the server can reply with a null info, which
// ends the wait in time yet carries no names.
struct ServerInfoReply : Reply {
    QString defaultSource;
    QString defaultSink;
    bool answered = false;
};

// complete tells a list that reached its end from one cut off by an error, since both finish the
// wait.
struct SourceListReply : Reply {
    std::vector<InputDevice> inputs;
    bool complete = false;
};

struct SinkReply : Reply {
    std::optional<OutputDevice> sink;
};

struct SourceOutputReply : Reply {
    bool complete = false;
    bool running = false;
};

} // namespace

PulseAudioSystem &PulseAudioSystem::instance()
{
    static PulseAudioSystem system;
    return system;
}

// The first match wins, so the order settles devices that fit two rules. A built-in microphone
// wired over USB (bus "usb", form factor "internal") gives builtIn, while a USB webcam (bus "usb",
// form factor "webcam") falls through to usb. Bluetooth is also recognised by its API, so it is
// found when the bus is absent.
std::optional<std::uint32_t> PulseAudioSystem::transportFor(const QString &bus, const QString &formFactor,
                                                            const QString &api)
{
    if (bus == QLatin1String("bluetooth") || api == QLatin1String("bluez"))
        return Transport::bluetooth;
    if (formFactor == QLatin1String("internal"))
        return Transport::builtIn;
    if (bus == QLatin1String("usb"))
        return Transport::usb;
    // Onboard audio sits on the PCI bus (or a SoC's platform bus): the computer's own microphone.
    if (bus == QLatin1String("pci") || bus == QLatin1String("platform") || bus == QLatin1String("isa"))
        return Transport::builtIn;
    if (bus == QLatin1String("firewire") || bus == QLatin1String("ieee1394"))
        return Transport::fireWire;
    if (bus == QLatin1String("thunderbolt"))
        return Transport::thunderbolt;
    return std::nullopt;
}

// Asks up to three times in turn: default names, sources, then the default sink. If either of the
// first two fails, the snapshot returns before listReadable is set, so a caller can tell an
// unreadable list from a computer without microphones. A failed sink lookup costs only
// defaultOutput.
DeviceSnapshot PulseAudioSystem::devices()
{
    Connection &connection = Connection::shared();
    DeviceSnapshot snapshot;

    ServerInfoReply server;
    const bool serverAnswered = connection.call(
        [&server](pa_context *context) {
            return pa_context_get_server_info(
                context,
                [](pa_context *, const pa_server_info *info, void *userData) {
                    auto *reply = static_cast<ServerInfoReply *>(userData);
                    if (info) {
                        reply->defaultSource = text(info->default_source_name);
                        reply->defaultSink = text(info->default_sink_name);
                        reply->answered = true;
                    }
                    reply->finish();
                },
                &server);
        },
        server);
    if (!serverAnswered || !server.answered)
        return snapshot;

    SourceListReply sources;
    const bool listed = connection.call(
        [&sources](pa_context *context) {
            return pa_context_get_source_info_list(
                context,
                [](pa_context *, const pa_source_info *info, int eol, void *userData) {
                    auto *reply = static_cast<SourceListReply *>(userData);
                    // A list callback runs once per entry with eol 0, then a last time without an
                    // entry: eol is positive at the end of the list and negative on an error.
                    if (eol != 0) {
                        reply->complete = eol > 0;
                        reply->finish();
                        return;
                    }
                    // Monitors of outputs are not microphones.
                    if (!info || info->monitor_of_sink != PA_INVALID_INDEX)
                        return;
                    InputDevice device;
                    device.id = info->index;
                    device.uid = text(info->name);
                    device.name = text(info->description);
                    device.nominalSampleRate = double(info->sample_spec.rate);
                    device.inputChannels = info->sample_spec.channels;
                    device.transport = transportFor(property(info->proplist, PA_PROP_DEVICE_BUS),
                                                    property(info->proplist, PA_PROP_DEVICE_FORM_FACTOR),
                                                    property(info->proplist, PA_PROP_DEVICE_API));
                    // Only a port known to be unplugged makes the device dead: a source without
                    // ports, or one whose port can't tell, counts as alive.
                    device.alive = !(info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO);
                    reply->inputs.push_back(std::move(device));
                },
                &sources);
        },
        sources);
    if (!listed || !sources.complete)
        return snapshot;

    snapshot.listReadable = true;
    snapshot.inputs = std::move(sources.inputs);
    // The default source is missing from inputs when it is a monitor or vanished between the two
    // requests; defaultInput then stays unset.
    if (const InputDevice *input = snapshot.inputWithUID(server.defaultSource))
        snapshot.defaultInput = input->id;

    if (!server.defaultSink.isEmpty()) {
        SinkReply sink;
        const QByteArray sinkName = server.defaultSink.toUtf8();
        connection.call(
            [&sink, &sinkName](pa_context *context) {
                return pa_context_get_sink_info_by_name(
                    context, sinkName.constData(),
                    [](pa_context *, const pa_sink_info *info, int eol, void *userData) {
                        auto *reply = static_cast<SinkReply *>(userData);
                        if (eol != 0) {
                            reply->finish();
                            return;
                        }
                        if (info)
                            reply->sink = OutputDevice{info->index, double(info->sample_spec.rate)};
                    },
                    &sink);
            },
            sink);
        snapshot.defaultOutput = sink.sink;
    }
    return snapshot;
}

// Looks for a recording stream of this process that is not corked (paused). No value means the
// list could not be read in full, unlike false: read, and none found. The process id is compared
// as text, so pid 4242 matches the property "4242", the form in which streamProperties() writes
// it.
std::optional<bool> PulseAudioSystem::processInputRunning()
{
    SourceOutputReply outputs;
    const bool answered = Connection::shared().call(
        [&outputs](pa_context *context) {
            return pa_context_get_source_output_info_list(
                context,
                [](pa_context *, const pa_source_output_info *info, int eol, void *userData) {
                    auto *reply = static_cast<SourceOutputReply *>(userData);
                    if (eol != 0) {
                        reply->complete = eol > 0;
                        reply->finish();
                        return;
                    }
                    if (info && !info->corked
                        && property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) == QString::number(qint64(::getpid())))
                        reply->running = true;
                },
                &outputs);
        },
        outputs);
    if (!answered || !outputs.complete)
        return std::nullopt;
    return outputs.running;
}

MicrophoneAuthorization PulseAudioSystem::microphoneAuthorization()
{
    return MicrophoneAuthorization::authorized;
}

// completion runs before this returns, on the caller's thread.
void PulseAudioSystem::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    completion(true);
}

std::int32_t PulseAudioSystem::createInputQueue(const StreamFormat &format, InputQueue::Callback callback,
                                                std::unique_ptr<InputQueue> *queue)
{
    return PulseInputQueue::create(format, std::move(callback), queue);
}

std::unique_ptr<DuplexEngine> PulseAudioSystem::createDuplexEngine()
{
    return std::make_unique<PulseDuplexEngine>();
}

std::unique_ptr<CaptureEngine> PulseAudioSystem::createEngine()
{
    return std::make_unique<PulseCaptureEngine>();
}

std::unique_ptr<FileRecorder> PulseAudioSystem::createFileRecorder(const QString &path, double sampleRate,
                                                                   QString *error)
{
    return SimpleFileRecorder::create(path, sampleRate, error);
}

// The result of ensureReady() is not needed: the listener is registered without a connection too,
// and hears events once a later one is ready. changed runs on the loop thread while the listener
// lock is held, so it must neither call devices() nor remove this observation itself; such work
// belongs on another thread.
DeviceObservation PulseAudioSystem::observeDeviceChanges(std::function<void()> changed)
{
    Connection &connection = Connection::shared();
    connection.ensureReady();
    const int id = connection.addListener([changed = std::move(changed)](const pulse::ServerEvent &event) {
        if (event.kind == pulse::ServerEvent::Kind::inputsChanged
            || event.kind == pulse::ServerEvent::Kind::defaultInputChanged)
            changed();
    });
    return DeviceObservation([id] { Connection::shared().removeListener(id); });
}

} // namespace audio
