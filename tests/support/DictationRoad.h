#pragma once

#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/PulseTestAudio.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Preferences;

// The desktop a dictation runs on, from the key to the text at the caret, shared by the tests and
// the benchmark that drive the real program through it. start() brings it up in this order (and the
// destructor takes it down in reverse): a display of its own with openbox and xcompmgr, a session
// bus with a throwaway gnome-keyring and an accessibility bus switched on (LaunchedVelor), the
// loopback fake backend, the test PulseAudio's velor_pipe source fed in real time (silence, and a
// sentence espeak-ng spoke when asked), the `velor` program on the xcb platform with a fresh home
// (consent given, onboarding done, velor_pipe as its microphone, its private temporary folder in
// the test's own), signed in with an e-mail code as a user does, and the GTK host window in front
// with its entry focused.
//
// Every wait ends with its event or at a generous bound; times the road reports are on
// CLOCK_MONOTONIC, the clock of the fake backend's and the GTK host's stamps.
class DictationRoad {
public:
    DictationRoad();
    ~DictationRoad();
    DictationRoad(const DictationRoad &) = delete;
    DictationRoad &operator=(const DictationRoad &) = delete;

    // Brings the desktop up; `preferences` may add to the program's preferences before it starts.
    // False with skipReason() set when a peer cannot start here (a tool, the test PulseAudio), or
    // with failure() set when a step that should have worked did not.
    bool start(const std::function<void(Preferences &)> &preferences = {});
    // The program logs every category at debug (call before start()).
    void logEverything() { m_logEverything = true; }
    // The program's leak checker is on (LaunchedVelor::checkLeaksAtExit(); call before start()).
    void checkLeaksAtExit() { m_checkLeaks = true; }
    [[nodiscard]] QString skipReason() const { return m_skipReason; }
    [[nodiscard]] QString failure() const { return m_failure; }
    // Without the GTK host (before start()): the text goes to a field of the program's own.
    void setHostWindow(bool shown) { m_withHost = shown; }
    // Without the compositing manager (before start()): the HUD's panels cut themselves to shape.
    void setCompositing(bool compositing) { m_compositing = compositing; }
    // A variable of the program's environment (before start()).
    void setProgramEnvironment(const QString &name, const QString &value) { m_programEnvironment.insert(name, value); }
    // Runs in every hold once the microphone started, just before the speech is fed.
    void setOnSpeaking(std::function<void()> onSpeaking) { m_onSpeaking = std::move(onSpeaking); }

    // The fake backend answers every dictation with `text`, as the service answers a dictation
    // that asks for no stream: one JSON object with the timing headers, in one write (stamped).
    void answerDictations(const QString &text);

    [[nodiscard]] LaunchedVelor &velor() { return *m_velor; }
    [[nodiscard]] FakeBackend &backend() { return m_velor->backend(); }
    [[nodiscard]] GtkTextHost &host() { return *m_host; }
    [[nodiscard]] PulseTestAudio::PipeFeeder &feeder() { return *m_feeder; }
    // The sentence, 16 kHz mono 16-bit.
    [[nodiscard]] const std::vector<std::int16_t> &speech() const { return m_speech; }
    [[nodiscard]] QString workFolder() const { return m_work.path(); }
    [[nodiscard]] const QByteArray &output() const { return m_velor->output(); }
    // Leaves the program's whole log beside the test results (Testing/<name>-velor.log), for a
    // failed round, and says where.
    void keepLog(const QString &name);
    // The recordings in the program's private temporary folder.
    [[nodiscard]] QStringList recordings() const;
    // The program's private temporary folder (TMPDIR/velor-<uid>).
    [[nodiscard]] QString privateTemporaryFolder() const;

    // CLOCK_MONOTONIC in nanoseconds.
    [[nodiscard]] static qint64 now();
    // A key down or up by its X key code (105, Right Ctrl: its name may reach the server as
    // another Control key); the time xdotool returned, 0 when it failed.
    qint64 key(const QString &keyCode, bool down);
    qint64 holdRightControl(bool down) { return key(kRightControl, down); }
    // A key pressed and released, by xdotool's name.
    bool press(const QString &key);
    // Runs a program on the road's display (a minute at most); its standard output, and its exit
    // code through `exitCode` (-1 when it did not finish).
    QByteArray runOnDisplay(const QString &program, const QStringList &arguments, int *exitCode = nullptr) const;

    // The program's windows the X server shows (mapped and viewable), with their frames and
    // _NET_WM_WINDOW_TYPE; the HUD's panels are utility windows.
    struct Window {
        QString id;
        QRect frame;
        QString type;
        [[nodiscard]] bool isPanel() const { return type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")); }
    };
    [[nodiscard]] QList<Window> shownWindows() const;
    [[nodiscard]] QList<Window> shownPanels() const;
    // Brings the program's main window in front of the text host, as a user's click on it does;
    // false when it is not shown.
    bool bringMainWindowForward();

    // The CLIPBOARD's targets and one target's bytes, as xclip reads them.
    [[nodiscard]] QStringList clipboardTargets() const;
    [[nodiscard]] QByteArray clipboard(const QString &target) const;

    // X key codes of the road's chords (xdotool takes them as key names too).
    static inline const QString kRightControl = QStringLiteral("105");
    static inline const QString kSpace = QStringLiteral("65");
    static inline const QString kLeftShift = QStringLiteral("50");

    // One spoken hold of a chord (Right Ctrl alone dictates): its keys down in order, the
    // microphone started and its first frame taken (the program's log), the sentence fed, half a second of silence after it
    // (the user's pause before letting go), the keys up in reverse order.
    struct Hold {
        qsizetype logFrom = 0;     // the program's output before the key went down
        qint64 releasedNs = 0;     // when the last keyup (the chord's first key) returned
        bool panelWhileHeld = false; // a HUD panel was shown while the key was down
    };
    // `whileHeld` runs after the sentence, with the key still down (Escape for a cancel); the hold
    // is empty when a step failed.
    std::optional<Hold> speakHeld(const QStringList &chord = {kRightControl}, const std::function<bool()> &whileHeld = {});
    // A quicker hold for long runs: `speech` instead of the sentence, no look for the panel, and
    // `pauseMs` of silence before letting go.
    std::optional<Hold> speakHeldBriefly(const QStringList &chord, const std::vector<std::int16_t> &speech, int pauseMs);
    // `text` spoken by espeak-ng (16 kHz mono 16-bit); empty when it failed.
    [[nodiscard]] std::vector<std::int16_t> spoken(const QString &text) const;

    // The speech in 16 kHz mono samples: the first and last 20 ms frames louder than a quarter of
    // the loudest (the voiced sounds: soft consonants at the edges fade differently through a
    // denoiser and a codec), in milliseconds; nothing when there is none.
    struct Span {
        qint64 fromMs = 0;
        qint64 toMs = 0;
        [[nodiscard]] qint64 lengthMs() const { return toMs - fromMs; }
    };
    [[nodiscard]] static std::optional<Span> speechSpan(const std::vector<std::int16_t> &samples);

    // A line of the program's log (its wall-clock time stamp) on CLOCK_MONOTONIC in nanoseconds,
    // within a millisecond; nothing when the line has no time stamp.
    [[nodiscard]] std::optional<qint64> logLineNs(const QByteArray &line) const;
    // The lines after `from` that hold `text`, and the first of them (empty when there is none).
    [[nodiscard]] QList<QByteArray> logLines(qsizetype from, const QByteArray &text) const;
    [[nodiscard]] QByteArray logLine(qsizetype from, const QByteArray &text) const;

private:
    std::optional<Hold> hold(const QStringList &chord, const std::vector<std::int16_t> &speech, bool lookForPanel, int pauseMs,
                             const std::function<bool()> &whileHeld);

    QString m_skipReason;
    QString m_failure;
    QTemporaryDir m_work;
    QTemporaryDir m_temporary;
    std::vector<std::int16_t> m_speech;
    std::unique_ptr<LaunchedVelor> m_velor;
    bool m_checkLeaks = false;
    std::unique_ptr<QProcess> m_compositor;
    std::unique_ptr<PulseTestAudio::PipeFeeder> m_feeder;
    std::unique_ptr<GtkTextHost> m_host;
    qint64 m_wallMinusMonotonicNs = 0;
    bool m_logEverything = false;
    QHash<QString, QString> m_programEnvironment;
    bool m_withHost = true;
    bool m_compositing = true;
    std::function<void()> m_onSpeaking;
};
