#pragma once

#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeSessionEvents.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"

#include "core/Background.h"
#include "core/SharedTask.h"

#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

// What every recorder test stands on: the fake clock and scheduler, a temporary home (the capture
// files go to its private temporary folder), in-memory preferences, a session whose events the
// test emits, and the scripted audio system with one built-in microphone as the default input.
struct RecorderFixture {
    RecorderFixture()
    {
        Preferences::setStandard(preferences.get());
        SessionEvents::setShared(&session);
        audio::DeviceSnapshot devices;
        devices.listReadable = true;
        devices.inputs = {FakeDevices::input(1, QStringLiteral("mic.builtin"), QStringLiteral("Built-in Microphone"),
                                             audio::Transport::builtIn)};
        devices.defaultInput = 1;
        devices.defaultOutput = audio::OutputDevice{7, 48000};
        system.setDevices(devices);
    }

    ~RecorderFixture()
    {
        settle();
        SessionEvents::setShared(nullptr);
        Preferences::setStandard(nullptr);
    }

    // Lets background work and queued events finish (no fake time passes).
    void settle()
    {
        system.queueCreateGate.open();
        system.devicesGate.open();
        for (int i = 0; i < 5; ++i) {
            Background::waitForIdle();
            TestHelpers::processEvents(5);
        }
    }

    // The capture files left in the private temporary folder.
    [[nodiscard]] QStringList captureFiles() const
    {
        return QDir(home.path() + QStringLiteral("/tmp")).entryList({QStringLiteral("velor-*.wav")}, QDir::Files);
    }

    void addInput(const audio::InputDevice &device, bool makeDefault = false)
    {
        audio::DeviceSnapshot devices = system.devices();
        devices.inputs.push_back(device);
        if (makeDefault)
            devices.defaultInput = device.id;
        system.setDevices(devices);
    }

    FakeTimeScope time;
    TestHelpers::TemporaryHome home;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeAudioSystem system;
    FakeSessionEvents session;
};

// Waits (real time, events running) until `task` finished; true when it did.
template<typename T>
bool finishes(const SharedTask<T> &task, int timeoutMs = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!task.isDone() && elapsed.elapsed() < timeoutMs) {
        Background::waitForIdle(5);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return task.isDone();
}

// The error a finished task failed with, as a text ("" when it succeeded).
template<typename T>
QString failureText(const SharedTask<T> &task)
{
    if (!task.error())
        return {};
    try {
        std::rethrow_exception(task.error());
    } catch (const VelorError &error) {
        return error.sourceText();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}
