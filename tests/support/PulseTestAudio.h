#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Audio on the test PulseAudio server (scripts/peers.sh): speech to feed, pipe sources fed in
// real time, sources recorded with parec, modules loaded for a scope.
namespace PulseTestAudio {

// Why tests on the test PulseAudio server cannot run here — the server, its velor_pipe source or
// one of `tools` is missing — as a loud skip message; empty when they can.
QString unavailableReason(const QStringList &tools);

// Every test on the server shares it (one at a time: the "sound_server" lock of
// tests/CMakeLists.txt). What is not as scripts/peers.sh started it — the default sink and source,
// their volumes and mute, a module loaded beyond its own — one sentence each ("the default sink is
// muted: velor_null"); empty when all is as started. Tests on the server check it first, so that
// what another test left behind is named rather than heard as silence.
QString serverStateFault();

// Runs a program to its end (a minute at most); its standard output. `exitCode` is -1 when it
// crashed or did not finish.
QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

std::vector<std::int16_t> samplesOf(const QByteArray &bytes);

// `text` spoken by espeak-ng, as 16 kHz mono 16-bit samples; empty when espeak-ng or sox failed.
// The files it makes go into `folder`.
std::vector<std::int16_t> spoken(const QString &folder, const QString &text);
// The same in espeak-ng's American voice, a little slower, with silence around the words: what the
// on-device recogniser (US English) makes out.
std::vector<std::int16_t> spokenAmerican(const QString &folder, const QString &text);

// The loudest 100 ms of a 16 kHz signal, as RMS in 16-bit units.
double loudestRMS(const std::vector<std::int16_t> &samples);

// Feeds a pipe source (16 kHz mono 16-bit) in real time, 20 ms at a time: silence until speak(),
// then the speech once, then silence until it is destroyed. It behaves as a live microphone: what
// nobody records is gone. The pipe keeps what was written until the source is recorded (about two
// seconds of it, from this feeder or an earlier one), so the feeder empties it when it starts, when
// the speech begins and whenever more than a second and a half has piled up there.
class PipeFeeder {
public:
    explicit PipeFeeder(const QString &path);
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder &) = delete;
    PipeFeeder &operator=(const PipeFeeder &) = delete;

    void speak(std::vector<std::int16_t> speech);
    [[nodiscard]] bool done() const { return m_done; }

private:
    void feed(const QString &path);

    std::mutex m_lock;
    std::vector<std::int16_t> m_speech;
    std::size_t m_at = 0;
    bool m_emptyFirst = false;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Records a source (a sink's monitor: "<sink>.monitor") with parec as 16 kHz mono 16-bit samples.
class SourceRecording {
public:
    explicit SourceRecording(const QString &source);
    ~SourceRecording();
    SourceRecording(const SourceRecording &) = delete;
    SourceRecording &operator=(const SourceRecording &) = delete;

    // Waits until `seconds` more of audio have come in; false when they did not within the bound.
    bool waitFor(double seconds);
    // Reads what has come in so far (keeps the pipe from filling up); the samples so far.
    std::vector<std::int16_t> take();
    std::vector<std::int16_t> stop();

private:
    QProcess m_process;
    QByteArray m_data;
};

// Loads a module of the test server for the scope of the object.
class PulseModule {
public:
    explicit PulseModule(const QStringList &arguments);
    ~PulseModule();
    PulseModule(const PulseModule &) = delete;
    PulseModule &operator=(const PulseModule &) = delete;

    [[nodiscard]] bool loaded() const { return !m_index.isEmpty(); }
    bool unload();

private:
    QString m_index;
};

} // namespace PulseTestAudio

// Fails the test function when the test sound server is not as it was started (serverStateFault).
#define VELOR_VERIFY_SOUND_SERVER()                                                                 \
    do {                                                                                            \
        const QString soundServerFault = PulseTestAudio::serverStateFault();                       \
        QVERIFY2(soundServerFault.isEmpty(), qPrintable(soundServerFault));                         \
    } while (false)
