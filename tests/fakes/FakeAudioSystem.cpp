/*
 * Simulates microphone capture without hardware: input queues, capture engines and file recorders
 * that succeed, fail or throw as scripted. The fake system installs itself as the shared one,
 * creates these objects for the code under test and keeps a way for the test to reach them, after
 * which the test pushes samples, interruptions and device changes by hand. Gates let a test hold a
 * thread inside a device read or a queue creation. Each object guards its state with its own lock;
 * queues and engines may call into the system while holding theirs, so the system must not call
 * into them under its own.
 */
#include "fakes/FakeAudioSystem.h"

#include "platform/audio/PlatformException.h"
#include "platform/time/Clock.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <utility>

// ---- FakeGate ---------------------------------------------------------------------------------

void FakeGate::close()
{
    std::lock_guard locker(m_lock);
    m_closed = true;
}

// The count releases callers held by holdNext(), the flag those stopped by close(). A hold that no
// caller has met yet is not cancelled: the next caller still stops and needs another open().
void FakeGate::open()
{
    std::lock_guard locker(m_lock);
    m_closed = false;
    ++m_openings;
    m_changed.notify_all();
}

void FakeGate::holdNext()
{
    std::lock_guard locker(m_lock);
    m_holdNext = true;
}

// A pending hold is used up by the first caller to arrive, so exactly one thread is held and
// others pass if the gate is not closed. The held caller waits for the count to move: arriving at
// 3 openings, it leaves once there are 4, even if the gate has been closed again by then. An
// ordinary caller looks at m_closed each time it wakes, so a quick close() can keep it waiting.
void FakeGate::passThrough()
{
    std::unique_lock locker(m_lock);
    const bool held = std::exchange(m_holdNext, false);
    const int openings = m_openings;
    ++m_waiting;
    m_changed.wait(locker, [&] { return held ? m_openings != openings : !m_closed; });
    --m_waiting;
}

// Callers that pass straight through are never seen here, since they raise and lower the count
// without giving up the lock. A test can poll this until a thread has really arrived at the gate.
int FakeGate::waiting() const
{
    std::lock_guard locker(m_lock);
    return m_waiting;
}

// ---- FakeInputQueue ---------------------------------------------------------------------------

namespace {

// What the recorder owns: destroying it disposes of the queue; the fake keeps the queue itself
// for the test to look at.
class QueueHandle final : public audio::InputQueue {
public:
    explicit QueueHandle(std::shared_ptr<FakeInputQueue> queue) : m_queue(std::move(queue)) {}
    ~QueueHandle() override
    {
        // Destroying the handle counts as a stop, so wasStopped() is true afterwards even if the
        // owner never called stop(). The queue itself lives on, because the fake system shares it.
        m_queue->stop();
        m_queue->markDisposed();
    }
    std::int32_t setCurrentDevice(const QString &uid) override { return m_queue->setCurrentDevice(uid); }
    std::int32_t currentDevice(QString *uid) override { return m_queue->currentDevice(uid); }
    std::int32_t allocateBuffer(std::uint32_t size, audio::QueueBuffer **buffer) override
    {
        return m_queue->allocateBuffer(size, buffer);
    }
    std::int32_t enqueueBuffer(audio::QueueBuffer *buffer) override { return m_queue->enqueueBuffer(buffer); }
    std::int32_t start() override { return m_queue->start(); }
    std::int32_t stop() override { return m_queue->stop(); }
    void setInterruptionHandler(InterruptionHandler handler) override
    {
        m_queue->setInterruptionHandler(std::move(handler));
    }

private:
    std::shared_ptr<FakeInputQueue> m_queue;
};

// Host time as the logic reads it: the shared clock's uptime (the fake clock in tests).
std::uint64_t hostNow()
{
    return std::uint64_t(Clock::shared().uptime().count());
}

} // namespace

FakeInputQueue::FakeInputQueue(audio::StreamFormat format, Callback callback, Script script,
                               std::function<std::optional<Script>(const QString &uid)> scriptFor)
    : m_format(format), m_callback(std::move(callback)), m_script(std::move(script)), m_scriptFor(std::move(scriptFor))
{
}

FakeInputQueue::~FakeInputQueue() = default;

// The device's own script, if there is one, replaces the current script as a whole, and does so
// before the status is checked; a device can thus refuse the binding through its own script. After
// a refusal the previous device stays bound, but the new script remains. The lookup takes the
// system's lock while this queue's lock is held.
std::int32_t FakeInputQueue::setCurrentDevice(const QString &uid)
{
    std::lock_guard locker(m_lock);
    if (m_scriptFor) {
        if (std::optional<Script> own = m_scriptFor(uid))
            m_script = *own;
    }
    if (m_script.deviceStatus != 0)
        return m_script.deviceStatus;
    m_device = uid;
    return 0;
}

// A scripted readback takes the place of the bound device, which lets a test pretend that the
// queue ended up on another one. On an error status the output is left untouched.
std::int32_t FakeInputQueue::currentDevice(QString *uid)
{
    std::lock_guard locker(m_lock);
    if (m_script.readbackStatus != 0)
        return m_script.readbackStatus;
    *uid = m_script.readback.value_or(m_device);
    return 0;
}

std::int32_t FakeInputQueue::allocateBuffer(std::uint32_t byteSize, audio::QueueBuffer **buffer)
{
    std::lock_guard locker(m_lock);
    if (m_script.bufferStatus != 0)
        return m_script.bufferStatus;
    // Bytes and buffer are allocated separately and owned by the queue, so the raw pointers given
    // out stay valid as more buffers are added, and for as long as the queue itself lives.
    auto storage = std::make_unique<std::vector<std::uint8_t>>(byteSize);
    auto made = std::make_unique<audio::QueueBuffer>();
    made->data = storage->data();
    made->capacity = byteSize;
    *buffer = made.get();
    m_storage.push_back(std::move(storage));
    m_buffers.push_back(std::move(made));
    return 0;
}

std::int32_t FakeInputQueue::enqueueBuffer(audio::QueueBuffer *buffer)
{
    std::lock_guard locker(m_lock);
    // Once the handle is gone, buffers are refused with an error status, and markDisposed() has
    // dropped those still waiting.
    if (m_disposed)
        return -50;
    m_enqueued.push_back(buffer);
    return 0;
}

std::int32_t FakeInputQueue::start()
{
    {
        std::lock_guard locker(m_lock);
        if (m_script.startStatus != 0)
            return m_script.startStatus;
        m_running = true;
    }
    // Done after the lock is released, since deliver() takes it again. The callback runs on the
    // starting thread, before start() returns, and only if buffers were allocated and enqueued
    // beforehand; otherwise nothing is delivered and the start still succeeds.
    if (m_script.deliverOnStart)
        deliver(m_script.startLevel, hostNow());
    return 0;
}

// Can be repeated without harm, and works on a queue that was never started. Nothing sets
// m_stopped back, so wasStopped() stays true even after a restart.
std::int32_t FakeInputQueue::stop()
{
    std::lock_guard locker(m_lock);
    if (m_running || !m_stopped) {
        m_running = false;
        m_stopped = true;
    }
    return 0;
}

void FakeInputQueue::setInterruptionHandler(InterruptionHandler handler)
{
    std::lock_guard locker(m_lock);
    m_interruption = std::move(handler);
}

// Uses the buffer that was enqueued first and takes it off the list before the callback, so each
// delivery uses up one buffer until it is enqueued again. Returns false when the queue is not
// running or has no buffer left. The callback runs on the calling thread with m_lock held, so
// changes from other threads wait until it returns.
bool FakeInputQueue::deliverSamples(const std::vector<float> &samples, std::optional<std::uint64_t> hostTime)
{
    std::lock_guard locker(m_lock);
    if (!m_running || m_enqueued.empty())
        return false;
    audio::QueueBuffer *buffer = m_enqueued.front();
    m_enqueued.erase(m_enqueued.begin());
    // Samples beyond the buffer's capacity are dropped: with 8 bytes of room, three floats (12
    // bytes) are cut to two, and byteSize says 8.
    const std::size_t bytes = std::min<std::size_t>(buffer->capacity, samples.size() * sizeof(float));
    std::memcpy(buffer->data, samples.data(), bytes);
    buffer->byteSize = std::uint32_t(bytes);
    audio::TimeStamp time;
    if (hostTime) {
        time.hostTime = *hostTime;
        time.hostTimeValid = true;
    }
    m_callback(*this, buffer, time);
    return true;
}

// Fills one whole buffer with a constant value, sized by the first buffer allocated: 4096 bytes
// make 1024 floats. Before any allocation there is no size to go by, and the answer is false.
bool FakeInputQueue::deliver(float value, std::optional<std::uint64_t> hostTime)
{
    const std::uint32_t bytes = bufferBytes();
    if (bytes == 0)
        return false;
    return deliverSamples(std::vector<float>(bytes / sizeof(float), value), hostTime);
}

void FakeInputQueue::interrupt(const audio::InterruptionEvent &event)
{
    std::lock_guard locker(m_lock);
    // Lowered before the handler is called, so deliveries after the event are refused. m_stopped
    // is left alone, which lets a test tell an interruption from a stop the recorder asked for.
    m_running = false;
    if (m_interruption)
        m_interruption(event);
}

QString FakeInputQueue::device() const
{
    std::lock_guard locker(m_lock);
    return m_device;
}

bool FakeInputQueue::isRunning() const
{
    std::lock_guard locker(m_lock);
    return m_running;
}

bool FakeInputQueue::wasStopped() const
{
    std::lock_guard locker(m_lock);
    return m_stopped;
}

bool FakeInputQueue::isDisposed() const
{
    std::lock_guard locker(m_lock);
    return m_disposed;
}

void FakeInputQueue::markDisposed()
{
    std::lock_guard locker(m_lock);
    m_disposed = true;
    m_enqueued.clear();
}

int FakeInputQueue::enqueuedCount() const
{
    std::lock_guard locker(m_lock);
    return int(m_enqueued.size());
}

// Returns the capacity of the first buffer, or 0 when none has been allocated.
std::uint32_t FakeInputQueue::bufferBytes() const
{
    std::lock_guard locker(m_lock);
    return m_buffers.empty() ? 0 : m_buffers.front()->capacity;
}

// ---- FakeCaptureEngine ------------------------------------------------------------------------

FakeCaptureEngine::FakeCaptureEngine(FakeAudioSystem &system, Script script) : m_system(system), m_script(script) {}

FakeCaptureEngine::~FakeCaptureEngine()
{
    // The system holds plain pointers to its engines, so this one has to be taken off the list
    // before it goes.
    m_system.engineDestroyed(this);
}

// A scripted format wins, then the bound device's, then the default input's. A bound device that
// has left the snapshot gives an empty format instead of falling back to the default. Reading the
// devices passes through devicesGate with this engine's lock held, so while the gate holds it,
// other threads' calls on this engine wait too.
audio::StreamFormat FakeCaptureEngine::inputFormat()
{
    std::lock_guard locker(m_lock);
    if (m_script.inputFormat)
        return *m_script.inputFormat;
    // The device is looked up in this copy, which has to last until the format has been read from
    // it.
    const audio::DeviceSnapshot devices = m_system.devices();
    const audio::InputDevice *device = nullptr;
    if (!m_device.isEmpty())
        device = devices.inputWithUID(m_device);
    else if (devices.defaultInput)
        device = devices.input(*devices.defaultInput);
    if (!device)
        return {};
    return {device->nominalSampleRate, device->inputChannels};
}

bool FakeCaptureEngine::setInputDevice(const QString &uid)
{
    std::lock_guard locker(m_lock);
    // A scripted refusal is answered without reading the devices, so it never meets the gate.
    // Either failure keeps the earlier binding.
    if (m_script.inputDeviceRefused || !m_system.devices().inputWithUID(uid))
        return false;
    m_device = uid;
    return true;
}

void FakeCaptureEngine::setVoiceProcessingEnabled(bool enabled)
{
    std::lock_guard locker(m_lock);
    if (m_script.voiceProcessingRaises)
        throw audio::PlatformException(QStringLiteral("com.velor.fake.vp"), QStringLiteral("no voice processing"));
    m_voiceProcessing = enabled;
}

// The requested buffer size is ignored, as deliver() chooses the frame count. A scripted exception
// comes before anything is stored, so installTapCount() counts successful installs, unlike the
// prepare and start counts.
void FakeCaptureEngine::installTap(std::uint32_t, const audio::StreamFormat &format, TapBlock block)
{
    std::lock_guard locker(m_lock);
    if (m_script.installTapRaises)
        throw audio::PlatformException(QStringLiteral("com.velor.fake.tap"));
    m_tap = std::move(block);
    m_tapFormat = format;
    ++m_installTapCount;
}

void FakeCaptureEngine::removeTap()
{
    std::lock_guard locker(m_lock);
    m_tap = nullptr;
}

void FakeCaptureEngine::prepare()
{
    std::lock_guard locker(m_lock);
    // Counted before the scripted exception, so prepareCount() includes failed attempts; start()
    // does the same.
    ++m_prepareCount;
    if (m_script.prepareRaises)
        throw audio::PlatformException(QStringLiteral("com.velor.fake.prepare"), QStringLiteral("cannot prepare"));
}

std::int32_t FakeCaptureEngine::start()
{
    std::lock_guard locker(m_lock);
    ++m_startCount;
    if (m_script.startRaises)
        throw audio::PlatformException(QStringLiteral("com.velor.fake.start"));
    if (m_script.startStatus != 0)
        return m_script.startStatus;
    m_running = true;
    return 0;
}

// With keepsRunningAfterStop scripted, the engine goes on reporting that it runs and delivering to
// its tap. The tap is left in place either way.
void FakeCaptureEngine::stop()
{
    std::lock_guard locker(m_lock);
    if (!m_script.keepsRunningAfterStop)
        m_running = false;
}

bool FakeCaptureEngine::isRunning()
{
    std::lock_guard locker(m_lock);
    return m_running;
}

void FakeCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard locker(m_lock);
    m_configurationChanged = std::move(handler);
}

// Calls the tap on the calling thread with the lock held, and returns false without a running
// engine and an installed tap. The sample count is frames times channels: 480 frames in a
// two-channel tap format make 960 floats, all with the same value.
bool FakeCaptureEngine::deliver(std::uint32_t frames, float value, std::optional<std::uint64_t> hostTime)
{
    std::lock_guard locker(m_lock);
    if (!m_running || !m_tap)
        return false;
    const std::vector<float> samples(std::size_t(frames) * m_tapFormat.channels, value);
    audio::TimeStamp time;
    if (hostTime) {
        time.hostTime = *hostTime;
        time.hostTimeValid = true;
    }
    m_tap(samples.data(), frames, m_tapFormat.channels, time);
    return true;
}

// The handler is called without the lock, because it may well call back into the engine, to stop
// it or read the new format.
void FakeCaptureEngine::fireConfigurationChange()
{
    std::function<void()> handler;
    {
        std::lock_guard locker(m_lock);
        handler = m_configurationChanged;
    }
    if (handler)
        handler();
}

// Ignores keepsRunningAfterStop and calls no handler, so the code under test can notice it only by
// asking isRunning().
void FakeCaptureEngine::stopBySelf()
{
    std::lock_guard locker(m_lock);
    m_running = false;
}

QString FakeCaptureEngine::device() const
{
    std::lock_guard locker(m_lock);
    return m_device;
}

bool FakeCaptureEngine::voiceProcessing() const
{
    std::lock_guard locker(m_lock);
    return m_voiceProcessing;
}

bool FakeCaptureEngine::hasTap() const
{
    std::lock_guard locker(m_lock);
    return bool(m_tap);
}

int FakeCaptureEngine::installTapCount() const
{
    std::lock_guard locker(m_lock);
    return m_installTapCount;
}

int FakeCaptureEngine::startCount() const
{
    std::lock_guard locker(m_lock);
    return m_startCount;
}

int FakeCaptureEngine::prepareCount() const
{
    std::lock_guard locker(m_lock);
    return m_prepareCount;
}

// ---- FakeFileRecorder -------------------------------------------------------------------------

FakeFileRecorder::FakeFileRecorder(FakeAudioSystem &system, std::unique_ptr<audio::WavFileWriter> writer,
                                   float averagePower)
    : m_system(system), m_writer(std::move(writer)), m_power(averagePower)
{
}

FakeFileRecorder::~FakeFileRecorder()
{
    m_system.fileRecorderDestroyed(this);
}

void FakeFileRecorder::setMeteringEnabled(bool enabled)
{
    std::lock_guard locker(m_lock);
    m_metering = enabled;
}

bool FakeFileRecorder::record()
{
    std::lock_guard locker(m_lock);
    m_recording = true;
    return true;
}

// No timer is started: the duration is only noted, and recording goes on until stop(),
// stopBySelf() or completeDuration().
bool FakeFileRecorder::recordForDuration(double seconds)
{
    std::lock_guard locker(m_lock);
    m_duration = seconds;
    m_recording = true;
    return true;
}

std::optional<double> FakeFileRecorder::requestedDuration() const
{
    std::lock_guard locker(m_lock);
    return m_duration;
}

bool FakeFileRecorder::isRecording()
{
    std::lock_guard locker(m_lock);
    return m_recording;
}

void FakeFileRecorder::stop()
{
    std::lock_guard locker(m_lock);
    m_recording = false;
    if (m_writer)
        m_writer->close();
}

float FakeFileRecorder::averagePower(int channel)
{
    std::lock_guard locker(m_lock);
    // Only channel 0 carries the scripted level; other channels read as -160, the same value
    // createFileRecorder() starts channel 0 with.
    return channel == 0 ? m_power : -160.0f;
}

// Appends mono 16-bit samples, whether or not recording has begun. Full scale is 32767, and halves
// round away from zero: 0.5 gives 16383.5 and is written as 16384. Keep the value between -1 and
// 1, or the result no longer fits in 16 bits.
void FakeFileRecorder::writeFrames(std::size_t frames, float value)
{
    std::lock_guard locker(m_lock);
    const std::vector<std::int16_t> samples(frames, std::int16_t(std::lround(value * 32767.0f)));
    m_writer->write(samples.data(), samples.size());
}

// Leaves the file open, unlike stop() and completeDuration(), which close the writer.
void FakeFileRecorder::stopBySelf()
{
    std::lock_guard locker(m_lock);
    m_recording = false;
}

void FakeFileRecorder::completeDuration()
{
    std::lock_guard locker(m_lock);
    if (m_writer)
        m_writer->close();
    m_recording = false;
}

void FakeFileRecorder::setAveragePower(float power)
{
    std::lock_guard locker(m_lock);
    m_power = power;
}

bool FakeFileRecorder::meteringEnabled() const
{
    std::lock_guard locker(m_lock);
    return m_metering;
}

// ---- FakeAudioSystem --------------------------------------------------------------------------

FakeAudioSystem::FakeAudioSystem()
{
    audio::AudioSystem::setShared(this);
}

// The gates open first, so that a thread still held at one can go on instead of waiting forever;
// only then does the fake stop being the shared system.
FakeAudioSystem::~FakeAudioSystem()
{
    queueCreateGate.open();
    devicesGate.open();
    audio::AudioSystem::setShared(nullptr);
}

// Observers are not told; a test calls fireDeviceChange() itself, and so can also change the
// devices silently.
void FakeAudioSystem::setDevices(audio::DeviceSnapshot devices)
{
    std::lock_guard locker(m_lock);
    m_devices = std::move(devices);
}

void FakeAudioSystem::setAuthorization(audio::MicrophoneAuthorization authorization)
{
    std::lock_guard locker(m_lock);
    m_authorization = authorization;
}

// Without a value, a request is counted but its completion is never called, like a prompt the user
// leaves open.
void FakeAudioSystem::setAccessAnswer(std::optional<bool> granted)
{
    std::lock_guard locker(m_lock);
    m_accessAnswer = granted;
}

void FakeAudioSystem::setProcessInputRunning(std::optional<bool> running)
{
    std::lock_guard locker(m_lock);
    m_processInputRunning = running;
}

// A device's own script is looked up when a queue is bound to it, so it also reaches queues that
// already exist but are not yet bound. The "*" script is read only at creation.
void FakeAudioSystem::setQueueScript(const QString &uid, FakeInputQueue::Script script)
{
    std::lock_guard locker(m_lock);
    m_queueScripts[uid] = script;
}

void FakeAudioSystem::setQueueCreateStatus(std::int32_t status)
{
    std::lock_guard locker(m_lock);
    m_queueCreateStatus = status;
}

// Copied into each engine as it is created; existing engines keep the script they have.
void FakeAudioSystem::setEngineScript(FakeCaptureEngine::Script script)
{
    std::lock_guard locker(m_lock);
    m_engineScript = script;
}

void FakeAudioSystem::setFileRecorderFails(bool fails)
{
    std::lock_guard locker(m_lock);
    m_fileRecorderFails = fails;
}

QList<std::shared_ptr<FakeInputQueue>> FakeAudioSystem::queues() const
{
    std::lock_guard locker(m_lock);
    return m_queues;
}

// The queue stays available after its recorder has disposed of it, since the list shares ownership
// and is never pruned.
std::shared_ptr<FakeInputQueue> FakeAudioSystem::lastQueue() const
{
    std::lock_guard locker(m_lock);
    return m_queues.isEmpty() ? nullptr : m_queues.last();
}

QList<FakeCaptureEngine *> FakeAudioSystem::engines() const
{
    std::lock_guard locker(m_lock);
    return m_engines;
}

// The pointer is not owning and is good only while the code under test keeps the engine. Once that
// engine is destroyed, the newest remaining one is returned, or null; enginesCreated() still
// counts those that are gone.
FakeCaptureEngine *FakeAudioSystem::lastEngine() const
{
    std::lock_guard locker(m_lock);
    return m_engines.isEmpty() ? nullptr : m_engines.last();
}

int FakeAudioSystem::enginesCreated() const
{
    std::lock_guard locker(m_lock);
    return m_enginesCreated;
}

QList<FakeFileRecorder *> FakeAudioSystem::fileRecorders() const
{
    std::lock_guard locker(m_lock);
    return m_fileRecorders;
}

int FakeAudioSystem::accessRequests() const
{
    std::lock_guard locker(m_lock);
    return m_accessRequests;
}

// Works on a copy without the lock, so an observer may read the devices or end its own
// observation. One removed during the round is still called in it.
void FakeAudioSystem::fireDeviceChange()
{
    std::map<int, std::function<void()>> observers;
    {
        std::lock_guard locker(m_lock);
        observers = m_deviceObservers;
    }
    for (auto &[id, observer] : observers)
        observer();
}

audio::DeviceSnapshot FakeAudioSystem::devices()
{
    // Passed before the lock is taken, so a held reader does not block the test from calling
    // setDevices(). The reader then gets the devices as they are on release, not as they were when
    // it asked.
    devicesGate.passThrough();
    std::lock_guard locker(m_lock);
    return m_devices;
}

std::optional<bool> FakeAudioSystem::processInputRunning()
{
    std::lock_guard locker(m_lock);
    return m_processInputRunning;
}

audio::MicrophoneAuthorization FakeAudioSystem::microphoneAuthorization()
{
    std::lock_guard locker(m_lock);
    return m_authorization;
}

void FakeAudioSystem::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    std::optional<bool> answer;
    {
        std::lock_guard locker(m_lock);
        ++m_accessRequests;
        answer = m_accessAnswer;
        // The authorization changes before the completion runs, so code that reads it from there
        // already sees the answer. The completion runs on the requesting thread, without the lock.
        if (answer)
            m_authorization = *answer ? audio::MicrophoneAuthorization::authorized : audio::MicrophoneAuthorization::denied;
    }
    if (answer)
        completion(*answer);
}

std::int32_t FakeAudioSystem::createInputQueue(const audio::StreamFormat &format, audio::InputQueue::Callback callback,
                                               std::unique_ptr<audio::InputQueue> *queue)
{
    // Comes before the status check, so a test can hold the creation, set a failing status
    // meanwhile and have this very call fail.
    queueCreateGate.passThrough();
    std::lock_guard locker(m_lock);
    if (m_queueCreateStatus != 0)
        return m_queueCreateStatus;
    // The device is not known yet: a queue starts with the "*" script and takes its device's own
    // when it is bound to one.
    FakeInputQueue::Script script;
    if (auto found = m_queueScripts.find(QStringLiteral("*")); found != m_queueScripts.end())
        script = found->second;
    // Shared between the list and the handle, so the test's view outlasts the recorder's. The
    // lookup captures this system, which must therefore outlive any binding of the queue to a
    // device.
    auto fake = std::make_shared<FakeInputQueue>(format, std::move(callback), script,
                                                 [this](const QString &uid) -> std::optional<FakeInputQueue::Script> {
                                                     std::lock_guard locker(m_lock);
                                                     auto found = m_queueScripts.find(uid);
                                                     if (found == m_queueScripts.end())
                                                         return std::nullopt;
                                                     return found->second;
                                                 });
    m_queues.append(fake);
    *queue = std::make_unique<QueueHandle>(fake);
    return 0;
}

std::unique_ptr<audio::CaptureEngine> FakeAudioSystem::createEngine()
{
    std::lock_guard locker(m_lock);
    auto engine = std::make_unique<FakeCaptureEngine>(*this, m_engineScript);
    m_engines.append(engine.get());
    ++m_enginesCreated;
    return engine;
}

std::unique_ptr<audio::FileRecorder> FakeAudioSystem::createFileRecorder(const QString &path, double sampleRate,
                                                                         QString *error)
{
    std::lock_guard locker(m_lock);
    if (m_fileRecorderFails) {
        if (error)
            *error = QStringLiteral("no recorder");
        return nullptr;
    }
    int errorNumber = 0;
    auto writer = audio::WavFileWriter::create(path, std::uint32_t(sampleRate), &errorNumber);
    if (!writer) {
        if (error)
            *error = QStringLiteral("cannot create the file");
        return nullptr;
    }
    auto recorder = std::make_unique<FakeFileRecorder>(*this, std::move(writer), -160.0f);
    m_fileRecorders.append(recorder.get());
    return recorder;
}

audio::DeviceObservation FakeAudioSystem::observeDeviceChanges(std::function<void()> changed)
{
    std::lock_guard locker(m_lock);
    const int id = m_nextObserver++;
    m_deviceObservers.emplace(id, std::move(changed));
    // The function given to the observation removes the observer by its id. It captures this
    // system, so the observation has to end before the fake is destroyed.
    return audio::DeviceObservation([this, id] {
        std::lock_guard locker(m_lock);
        m_deviceObservers.erase(id);
    });
}

void FakeAudioSystem::engineDestroyed(FakeCaptureEngine *engine)
{
    std::lock_guard locker(m_lock);
    m_engines.removeAll(engine);
}

void FakeAudioSystem::fileRecorderDestroyed(FakeFileRecorder *recorder)
{
    std::lock_guard locker(m_lock);
    m_fileRecorders.removeAll(recorder);
}

namespace FakeDevices {

// Builds one input for a device snapshot; fields that are not parameters keep their defaults.
audio::InputDevice input(std::uint32_t id, const QString &uid, const QString &name,
                         std::optional<std::uint32_t> transport, double rate, std::uint32_t channels)
{
    audio::InputDevice device;
    device.id = id;
    device.uid = uid;
    device.name = name;
    device.nominalSampleRate = rate;
    device.inputChannels = channels;
    device.transport = transport;
    return device;
}

} // namespace FakeDevices
