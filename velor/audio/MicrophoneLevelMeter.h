#pragma once

#include "platform/audio/InputQueue.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class Preferences;

// Its own input queue on one device with three 50 ms buffers, reporting the level of every
// buffer (the recorder's level mapping over all channels). Creating it talks to the sound server:
// do it off the GUI thread.
class MicrophoneLevelTap {
public:
    // The status of the failing queue call, or -108 when a buffer could not be allocated.
    class Failure : public std::runtime_error {
    public:
        explicit Failure(std::int32_t status);
        std::int32_t status;
    };

    // Throws Failure.
    MicrophoneLevelTap(const QString &uid, std::uint32_t channels, double sampleRate,
                          std::function<void(double level)> onLevel);
    ~MicrophoneLevelTap(); // stops and disposes of the queue at once

    // Stops and disposes of the queue at once.
    void stop();

private:
    struct Box {
        std::uint32_t channels = 0;
        std::function<void(double level)> onLevel;
    };
    static void handleBuffer(Box &box, audio::InputQueue &queue, audio::QueueBuffer *buffer);

    std::shared_ptr<Box> m_box;
    std::unique_ptr<audio::InputQueue> m_queue;
};

// The live level bar of the settings page's microphone picker, while no dictation runs: it
// measures the chosen microphone (or what "automatic" resolves to) with its own input. The bar
// rises at once and falls by at most 18 % per buffer. It never asks for microphone access.
class MicrophoneLevelMeter : public QObject {
    Q_OBJECT
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString measuringUID READ measuringUIDText NOTIFY measuringUIDChanged)

public:
    explicit MicrophoneLevelMeter(QObject *parent = nullptr);
    ~MicrophoneLevelMeter() override;

    Q_INVOKABLE void start(const QString &microphoneID);
    Q_INVOKABLE void stop();
    void receive(double level, int generation);

    [[nodiscard]] double level() const { return m_level; }
    [[nodiscard]] const std::optional<QString> &measuringUID() const { return m_measuringUID; }
    [[nodiscard]] QString measuringUIDText() const { return m_measuringUID.value_or(QString()); }
    [[nodiscard]] bool isMeasuring() const { return m_tap != nullptr; }
    [[nodiscard]] int generation() const { return m_generation; }

Q_SIGNALS:
    void levelChanged();
    void measuringUIDChanged();

private:
    void setMeasuringUID(std::optional<QString> uid);

    double m_level = 0;
    std::optional<QString> m_measuringUID;
    std::shared_ptr<MicrophoneLevelTap> m_tap;
    int m_generation = 0;
};

// Whether the HUD should name the microphone in use after a dictation's microphone started: it
// did not name this one last time, or the physical inputs changed since. Stores the answer's
// basis (the UID and the sorted inputs) in `defaults` either way.
bool micHintNeeded(const QString &uid, const QStringList &localInputs, Preferences &defaults);
