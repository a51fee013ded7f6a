#pragma once

#include "platform/preferences/Preferences.h"

#include "core/Json.h"
#include "support/AccessibilityEvents.h"
#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/PulseTestAudio.h"
#include "support/TestHelpers.h"

#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

// Brings `dialog` up in a test's initTestCase(): skips loudly where it cannot run here, fails when a
// step that should have worked did not.
#define VELOR_START_LAUNCHED_DIALOG(dialog)                                                          \
    do {                                                                                             \
        if (const QString unavailable = (dialog).unavailable(); !unavailable.isEmpty())            \
            QSKIP(qPrintable(QStringLiteral("VOICE DIALOG LAUNCH TEST SKIPPED: ") + unavailable));   \
        VELOR_VERIFY_SOUND_SERVER();                                                                 \
        std::signal(SIGPIPE, SIG_IGN);                                                               \
        const QString startFailure = (dialog).start();                                               \
        QVERIFY2(startFailure.isEmpty(), qPrintable(startFailure));                                  \
    } while (false)

// The voice dialog as a user has it, for the launch tests: the real `velor` program
// (tests/support LaunchedVelor) signed in, its interface in simplified Chinese, the test
// PulseAudio's velor_pipe as its microphone, the fake backend playing the voice server, and a GTK
// window in front, in which the user works. Every wait ends with its event or at its bound.
class LaunchedDialog {
public:
    static constexpr quint32 kFrame = 23; // ATSPI_ROLE_FRAME: a window
    // The dialog's window, as the window switcher and a screen reader name it.
    static inline const QString kDialogName = QStringLiteral("Lumaro 语音对话");

    std::unique_ptr<LaunchedVelor> velor;
    std::unique_ptr<GtkTextHost> host;
    std::unique_ptr<PulseTestAudio::PipeFeeder> feeder;

    // Why it cannot run here (a tool or service missing); empty when it can. Call first.
    QString unavailable()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("pactl"), QStringLiteral("parec")}); !reason.isEmpty())
            return reason;
        velor = std::make_unique<LaunchedVelor>();
        return velor->skipReason();
    }
    // Starts the program, signs in, and brings the GTK window up in front with its view focused;
    // what went wrong, empty when all went well.
    QString start()
    {
        if (!velor->failure().isEmpty())
            return velor->failure();
        feeder = std::make_unique<PulseTestAudio::PipeFeeder>(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        {
            auto preferences = velor->preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), QStringLiteral("velor_pipe"));
            preferences->flush();
        }
        if (!velor->start())
            return QString::fromUtf8(output());
        if (!velor->signInWithEmailCode())
            return QString::fromUtf8(velor->lastScreen() + output());
        host = std::make_unique<GtkTextHost>();
        if (!host->start(velor->environment()))
            return QStringLiteral("the GTK window did not start");
        if (host->command(QStringLiteral("focus view")) != QLatin1String("ok"))
            return QStringLiteral("the GTK window's view took no focus");
        return {};
    }
    void stop()
    {
        host.reset();
        velor.reset();
        feeder.reset();
    }

    [[nodiscard]] QByteArray output() const { return velor->output().right(6000); }
    [[nodiscard]] Json::Value lastConnection() const
    {
        const Json::Value connections = velor->backend().voiceConnections();
        return connections.empty() ? Json::Value::object() : connections.back();
    }
    // The process whose window is active on the program's display; 0 when none answered.
    [[nodiscard]] qint64 activePid() const
    {
        const std::optional<QByteArray> pid
            = velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
        return pid ? pid->trimmed().toLongLong() : 0;
    }
    // The GTK window is the active one (waits for it).
    [[nodiscard]] bool hostActive() const
    {
        return TestHelpers::waitForValue([this] { return activePid(); }, qint64(host->pid)) == qint64(host->pid);
    }
    // The window manager has placed the dialog's window (its state is written).
    [[nodiscard]] bool dialogPlaced() const
    {
        return QTest::qWaitFor([this] {
            const std::optional<QByteArray> window
                = velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + kDialogName + QLatin1Char('$')});
            if (!window || window->trimmed().isEmpty())
                return false;
            const std::optional<QByteArray> state
                = velor->onDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(window->trimmed().split('\n').constLast()),
                                                             QStringLiteral("_NET_WM_STATE")});
            return state && state->contains("_NET_WM_STATE_ABOVE");
        }, LaunchedVelor::kTimeoutMs);
    }
    // The voice-dialog shortcut opens the dialog over the GTK window, which keeps the focus; the
    // server plays `steps`. True once the dialog listens and the window manager has placed it.
    bool openOverTheHost(const Json::Value &steps)
    {
        velor->backend().scriptVoice(steps);
        const qsizetype from = velor->output().size();
        return velor->pressVoiceDialogShortcut() && velor->waitForOutputAfter(from, "window: shown")
            && velor->waitForOutputAfter(from, "state -> listening") && dialogPlaced() && activePid() == qint64(host->pid);
    }
    // The dialog's window on the accessibility bus (the program's name there is its service).
    [[nodiscard]] std::optional<LaunchedVelor::Shown> dialogWindow()
    {
        std::optional<LaunchedVelor::Shown> window;
        (void)velor->waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) {
            return (window = LaunchedVelor::button(elements, kDialogName, kFrame)).has_value();
        });
        return window;
    }
    // Closes a dialog left open (by a test that failed halfway) with its shortcut, so the next
    // test opens a fresh one; true when none is open afterwards.
    bool closeLeftOpen()
    {
        velor->readOutput();
        const QByteArray &log = velor->output();
        if (log.count("window: shown") <= log.count("window: closed"))
            return true;
        const qsizetype from = velor->output().size();
        return velor->pressVoiceDialogShortcut() && velor->waitForOutputAfter(from, "window: closed");
    }
    bool key(const char *keys) const
    {
        return velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}).has_value();
    }
    // The program at `sender` reported no focus after the first `from` events.
    static bool noFocusFrom(const AccessibilityEvents &events, qsizetype from, const QString &sender)
    {
        const QList<AccessibilityEvents::Event> since = events.since(from);
        return std::none_of(since.begin(), since.end(), [&](const AccessibilityEvents::Event &e) { return e.sender == sender && e.isFocus(); });
    }
    // The elements shown in `window` (those after it in tree order that are deeper).
    static QList<LaunchedVelor::Shown> within(const QList<LaunchedVelor::Shown> &elements, const LaunchedVelor::Shown &window)
    {
        QList<LaunchedVelor::Shown> found;
        bool in = false;
        for (const LaunchedVelor::Shown &element : elements) {
            if (in && element.depth <= window.depth)
                break;
            if (in)
                found << element;
            in = in || (element.service == window.service && element.path == window.path);
        }
        return found;
    }
};
