/*
 * Measures the level of one microphone through an input queue of its own and keeps a smoothed
 * value for display. Starting opens the device in a background task; its tap then recycles three
 * buffers and the level of each non-empty one is posted to the GUI thread. A generation number,
 * raised by every stop and so by every start, ties levels and finished openings to their request,
 * and those of an older request are discarded. A separate function compares the microphone and
 * inputs in use with those stored last time.
 */
#include "audio/MicrophoneLevelMeter.h"

#include "audio/AudioRecorder.h"
#include "audio/RecorderDefaults.h"

#include "core/Async.h"
#include "core/Background.h"

#include "platform/audio/AudioSystem.h"
#include "platform/preferences/Preferences.h"

#include <QSet>

#include <algorithm>
#include <cmath>

MicrophoneLevelTap::Failure::Failure(std::int32_t status)
    : std::runtime_error("level tap status " + std::to_string(status)), status(status)
{
}

MicrophoneLevelTap::MicrophoneLevelTap(const QString &uid, std::uint32_t channels, double sampleRate,
                                             std::function<void(double level)> onLevel)
    : m_box(std::make_shared<Box>(Box{channels, std::move(onLevel)}))
{
    // The callback keeps a bare pointer, so the Box must outlive the queue. It does: stop()
    // disposes of the queue before m_box is released, and when this constructor throws, the local
    // queue goes before the member.
    Box *box = m_box.get();
    std::unique_ptr<audio::InputQueue> queue;
    const std::int32_t created = audio::AudioSystem::shared().createInputQueue(
        audio::StreamFormat{sampleRate, channels},
        [box](audio::InputQueue &queue, audio::QueueBuffer *buffer, const audio::TimeStamp &) {
            handleBuffer(*box, queue, buffer);
        },
        &queue);
    if (created != audio::Status::ok || !queue)
        throw Failure(created != audio::Status::ok ? created : -50);
    if (const std::int32_t status = queue->setCurrentDevice(uid); status != audio::Status::ok)
        throw Failure(status);
    // At 48000 Hz and 2 channels this gives 2400 frames and 19200 bytes, at 4 bytes per float
    // sample. The minimum of one keeps the frame count from being zero at very low rates.
    const std::uint32_t frames = std::max<std::uint32_t>(1, std::uint32_t(sampleRate * 0.05));
    const std::uint32_t byteSize = frames * 4 * channels;
    for (int i = 0; i < 3; ++i) {
        audio::QueueBuffer *buffer = nullptr;
        if (queue->allocateBuffer(byteSize, &buffer) != audio::Status::ok || !buffer)
            throw Failure(-108);
        queue->enqueueBuffer(buffer);
    }
    if (const std::int32_t status = queue->start(); status != audio::Status::ok)
        throw Failure(status);
    m_queue = std::move(queue);
}

MicrophoneLevelTap::~MicrophoneLevelTap()
{
    stop();
}

void MicrophoneLevelTap::stop()
{
    // Moving the queue out first makes a second call do nothing, as when the destructor follows an
    // explicit stop.
    if (std::unique_ptr<audio::InputQueue> queue = std::move(m_queue))
        queue->stop();
}

void MicrophoneLevelTap::handleBuffer(Box &box, audio::InputQueue &queue, audio::QueueBuffer *buffer)
{
    const std::size_t count = buffer->byteSize / 4;
    if (count > 0 && box.onLevel)
        box.onLevel(AudioRecorder::level(static_cast<const float *>(buffer->data), count));
    // Empty buffers go back too; one kept here would be lost to the queue, which has only three.
    queue.enqueueBuffer(buffer);
}

MicrophoneLevelMeter::MicrophoneLevelMeter(QObject *parent) : QObject(parent) {}

MicrophoneLevelMeter::~MicrophoneLevelMeter() = default;

void MicrophoneLevelMeter::start(const QString &microphoneID)
{
    // Stopping comes before the permission check, so an earlier measurement ends even when this
    // one cannot begin.
    stop();
    if (audio::AudioSystem::shared().microphoneAuthorization() != audio::MicrophoneAuthorization::authorized)
        return;
    const int generation = m_generation;
    QPointer<MicrophoneLevelMeter> meter(this);

    struct Opened {
        std::optional<AudioRecorder::MeterInput> input;
        std::shared_ptr<MicrophoneLevelTap> tap;
    };
    SharedTask<Opened> opened = Background::run([microphoneID, generation, meter] {
        Opened result;
        result.input = AudioRecorder::levelMeterInput(microphoneID);
        if (!result.input)
            return result;
        try {
            result.tap = std::make_shared<MicrophoneLevelTap>(
                result.input->uid, result.input->channels, result.input->sampleRate, [meter, generation](double level) {
                    // One update per 50 ms buffer; the settings page is open, no dictation runs.
                    Async::postToGuiThread([meter, generation, level] {
                        if (meter)
                            meter->receive(level, generation);
                    });
                });
        } catch (...) {
            // No level bar for this device; nothing to report.
        }
        return result;
    });
    opened.onDone([opened, meter, generation] {
        const Opened *result = opened.result();
        std::shared_ptr<MicrophoneLevelTap> tap = result ? result->tap : nullptr;
        if (meter && meter->m_generation == generation) {
            meter->m_tap = tap;
            meter->setMeasuringUID(result && result->input && meter->m_tap ? std::optional<QString>(result->input->uid)
                                                                          : std::nullopt);
        } else if (tap) {
            // The meter was stopped, restarted or destroyed while the device opened, so the tap is
            // not adopted but stopped in the background.
            Background::run([tap] { tap->stop(); });
        }
    });
}

void MicrophoneLevelMeter::stop()
{
    // Raised before the tap stops, so that levels already posted to the GUI thread fail the check
    // in receive().
    ++m_generation;
    if (std::shared_ptr<MicrophoneLevelTap> tap = std::exchange(m_tap, nullptr))
        tap->stop();
    setMeasuringUID(std::nullopt);
    if (m_level != 0) {
        m_level = 0;
        Q_EMIT levelChanged();
    }
}

// From 0.5, a level of 0.1 gives 0.41 and the next 0.1 gives 0.3362, while a level of 0.6 is taken
// at once.
void MicrophoneLevelMeter::receive(double level, int generation)
{
    if (generation != m_generation)
        return;
    // Rises at once, falls by at most 18 % per buffer.
    const double next = level >= m_level ? level : std::max(level, m_level * 0.82);
    if (next == m_level)
        return;
    m_level = next;
    Q_EMIT levelChanged();
}

void MicrophoneLevelMeter::setMeasuringUID(std::optional<QString> uid)
{
    if (uid == m_measuringUID)
        return;
    m_measuringUID = std::move(uid);
    Q_EMIT measuringUIDChanged();
}

// A changed UID alone is enough. With the same UID the inputs are compared as sets, so stored a, b
// against b, a gives false and against a, b, c gives true.
bool micHintNeeded(const QString &uid, const QStringList &localInputs, Preferences &defaults)
{
    const std::optional<QString> lastUID = defaults.stringValue(RecorderDefaults::kMicHintLastUID);
    const std::optional<QStringList> lastInputs = defaults.stringListValue(RecorderDefaults::kMicHintLastInputs);
    bool needed = false;
    if (!lastUID)
        needed = false; // the very first time
    else if (*lastUID != uid)
        needed = true;
    else if (!lastInputs)
        needed = false;
    else
        needed = QSet<QString>(lastInputs->begin(), lastInputs->end()) != QSet<QString>(localInputs.begin(), localInputs.end());

    QStringList sorted = localInputs;
    std::sort(sorted.begin(), sorted.end());
    defaults.setValue(RecorderDefaults::kMicHintLastUID, uid);
    defaults.setValue(RecorderDefaults::kMicHintLastInputs, sorted);
    return needed;
}
