// A voice dialog as a user has it: the real `velor` program (tests/support LaunchedVelor) signed in,
// the test PulseAudio's velor_pipe as its microphone, the fake backend playing the voice server.
// The voice-dialog shortcut (Right Ctrl held, Left Ctrl pressed) opens the window; the server
// receives hello, the listen start and Opus frames; its transcript, reply sentence, reply audio and
// end of reply bring the dialog back to listening with the reply heard on the default sink; its
// send action presses Return in the GTK window the user works in; the shortcut again closes the
// dialog with close code 1000. On the accessibility bus the window shows its phase, transcript and
// controls, which assistive technology presses: mute, unmute, the transcript's chevron, hang up.
// Opened over the GTK window the user types in, the dialog leaves that window the focus; a click
// on it gives it the focus (a screen reader hears of it), Tab and Space work its buttons, and what
// the assistant writes still lands in the GTK window, which gets the focus back for it. Reached by
// the keyboard alone, the card and the phrasings the assistant sends take the keyboard while they
// show and give it back as they close. While the user works in the GTK window, what a screen reader
// hears of the dialog is each notice's own short text, and nothing the assistant shows takes the
// focus there; the overlay's control has it once the user comes to the dialog.

#include "audio/OpusStreamEncoder.h"

#include "core/Json.h"
#include "dialog/LaunchedDialog.h"
#include "support/AccessibilityEvents.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

using namespace PulseTestAudio;

namespace {

// One second of a 440 Hz tone as the server's reply speech, in Opus packets (byte lists).
Json::Value replyPackets()
{
    std::vector<std::int16_t> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(9000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    Json::Value steps = Json::Value::array();
    const auto encoder = OpusStreamEncoder::create();
    if (!encoder)
        return steps;
    for (const QByteArray &packet : encoder->append(tone)) {
        Json::Value bytes = Json::Value::array();
        for (const char byte : packet)
            bytes.push_back(int(static_cast<unsigned char>(byte)));
        steps.push_back({{"binary", bytes}});
    }
    return steps;
}

constexpr quint32 kNotification = LaunchedVelor::kNotification;
constexpr quint32 kFrame = LaunchedDialog::kFrame;
const QString kDialogName = LaunchedDialog::kDialogName;
constexpr quint32 kHeading = 83;       // ATSPI_ROLE_HEADING
// The dialog's toggles (mute, the transcript's chevron): checkable buttons, which Qt tells as
// check boxes with their checked state.
constexpr quint32 kToggle = LaunchedVelor::kCheckBox;

int framesOf(const Json::Value &connection, const char *kind)
{
    int count = 0;
    for (const Json::Value &frame : connection["frames"])
        count += frame["kind"] == kind ? 1 : 0;
    return count;
}

} // namespace

class VoiceDialogLaunchTest : public QObject {
    Q_OBJECT

    LaunchedDialog m_dialog;

    QByteArray output() const { return m_dialog.output(); }
    Json::Value lastConnection() const { return m_dialog.lastConnection(); }
    qint64 activePid() const { return m_dialog.activePid(); }
    bool openOverTheHost(const Json::Value &steps) { return m_dialog.openOverTheHost(steps); }
    bool key(const char *keys) const { return m_dialog.key(keys); }

private Q_SLOTS:
    void initTestCase()
    {
        VELOR_START_LAUNCHED_DIALOG(m_dialog);
        QCOMPARE(m_dialog.host->command(QStringLiteral("set view \"Thanks\"")), QStringLiteral("ok"));
    }

    void cleanupTestCase() { m_dialog.stop(); }
    // A test that failed halfway leaves no dialog open for the next one.
    void cleanup() { QVERIFY(m_dialog.closeLeftOpen()); }

    void aDialogFromShortcutToShortcut()
    {
        const Json::Value packets = replyPackets();
        QVERIFY(!packets.empty());
        // hello back after the client's hello; the rest once the client listens (its second text)
        // and has sent some of its microphone.
        Json::Value steps = Json::Value::array();
        steps.push_back({{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s1"}}}});
        steps.push_back({{"afterClientText", 2}, {"delayMs", 1500}, {"json", {{"type", "stt"}, {"text", "hello world"}}}});
        steps.push_back({{"json", {{"type", "tts"}, {"state", "start"}}}});
        steps.push_back({{"json", {{"type", "tts"}, {"state", "sentence_start"}, {"text", "Hi, nice to hear you."}}}});
        for (const Json::Value &packet : packets)
            steps.push_back(packet);
        steps.push_back({{"delayMs", 300}, {"json", {{"type", "tts"}, {"state", "stop"}}}});
        steps.push_back({{"delayMs", 300}, {"json", {{"type", "action"}, {"action", {{"kind", "send"}}}}}});
        m_dialog.velor->backend().scriptVoice(steps);

        SourceRecording sink(QStringLiteral("velor_null.monitor"));
        const qsizetype from = m_dialog.velor->output().size();
        QVERIFY(m_dialog.velor->pressVoiceDialogShortcut());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(from, "window: shown"), output().constData());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(from, "begin: session.start called"), output().constData());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(from, "stt: len=11"), output().constData());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(from, "state -> speaking"), output().constData());
        // The Return of the send action lands in the text view that kept the focus.
        QVERIFY2(QTest::qWaitFor([this] { return m_dialog.host->command(QStringLiteral("text view")) == QLatin1String("ok \"Thanks\\n\""); }, 60'000),
                 output().constData());
        const qsizetype afterReply = m_dialog.velor->output().indexOf("state -> speaking", from);
        QVERIFY2(m_dialog.velor->waitForOutputAfter(afterReply, "state -> listening"), output().constData());

        const Json::Value connection = lastConnection();
        const Json::Value frames = connection["frames"];
        QVERIFY(frames.size() >= 3);
        QVERIFY(frames[0]["kind"] == "text" && Json::parseOrThrow(QByteArray::fromStdString(frames[0]["text"].get<std::string>()))["type"] == "hello");
        QVERIFY(Json::parseOrThrow(QByteArray::fromStdString(frames[1]["text"].get<std::string>()))["state"] == "start");
        QVERIFY2(framesOf(connection, "binary") > 0, connection.dump().c_str());
        // The reply was heard on the default sink.
        QVERIFY(sink.waitFor(0.5));
        QVERIFY2(loudestRMS(sink.stop()) > 1000, "the reply audio did not reach the sink");

        const qsizetype beforeClose = m_dialog.velor->output().size();
        QVERIFY(m_dialog.velor->pressVoiceDialogShortcut());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(beforeClose, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
        QCOMPARE(m_dialog.velor->backend().voiceConnections().size(), std::size_t(1));
    }

    // The dialog's window as a screen reader has it, on the program's accessibility bus: the phase
    // and the transcript's line as texts, the orb, the transcript's chevron, the microphone and the
    // hang-up buttons by role and name, in a window named for the dialog and in no other dialog (a
    // reader would name it twice, and tell each notice with its texts). Pressed through their
    // accessibility action, the microphone button mutes and unmutes and the chevron hides and shows
    // the transcript, each keeping its name and saying so by its checked state; hanging up closes
    // the window and the connection with close code 1000.
    void theDialogOnTheAccessibilityBus()
    {
        Json::Value steps = Json::Value::array();
        steps.push_back({{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s2"}}}});
        steps.push_back({{"afterClientText", 2}, {"delayMs", 500}, {"json", {{"type", "stt"}, {"text", "hello world"}}}});
        m_dialog.velor->backend().scriptVoice(steps);
        const std::size_t connectionsBefore = m_dialog.velor->backend().voiceConnections().size();
        const qsizetype from = m_dialog.velor->output().size();
        QVERIFY(m_dialog.velor->pressVoiceDialogShortcut());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(from, "window: shown"), output().constData());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(from, "stt: len=11"), output().constData());

        using Shown = LaunchedVelor::Shown;
        // What the dialog shows under that name (not what it has told as a notification).
        const auto named = [](const QList<Shown> &elements, const QString &name) -> std::optional<Shown> {
            for (const Shown &element : elements) {
                if (element.name == name && element.role != LaunchedVelor::kNotification)
                    return element;
            }
            return std::nullopt;
        };
        const QStringList phases = {QStringLiteral("连接中…"), QStringLiteral("在听…"), QStringLiteral("思考中…"),
                                    QStringLiteral("回复中…"), QStringLiteral("已结束")};
        std::optional<Shown> phase;
        std::optional<Shown> line;
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) {
                     phase.reset();
                     for (const QString &label : phases) {
                         if (const auto found = named(elements, label))
                             phase = found;
                     }
                     line = named(elements, QStringLiteral("hello world"));
                     return phase && line && LaunchedVelor::button(elements, QStringLiteral("静音"), kToggle)
                            && LaunchedVelor::button(elements, QStringLiteral("挂断"))
                            && LaunchedVelor::button(elements, QStringLiteral("打断 Lumaro"))
                            && LaunchedVelor::button(elements, QStringLiteral("显示对话记录"), kToggle);
                 }),
                 qPrintable(m_dialog.velor->lastScreen() + output()));
        const auto toggle = [](const QList<Shown> &elements, const QString &name, bool checked) {
            const std::optional<Shown> button = LaunchedVelor::button(elements, name, kToggle);
            return button && button->checked == checked;
        };
        QVERIFY(toggle(m_dialog.velor->shownElements(), QStringLiteral("显示对话记录"), true));
        QVERIFY(toggle(m_dialog.velor->shownElements(), QStringLiteral("静音"), false));
        const std::optional<Shown> dialog = LaunchedVelor::button(m_dialog.velor->shownElements(), kDialogName, kFrame);
        QVERIFY2(dialog && dialog->depth == 1, qPrintable(m_dialog.velor->lastScreen()));
        for (const Shown &element : LaunchedDialog::within(m_dialog.velor->shownElements(), *dialog))
            QVERIFY2(element.role != LaunchedVelor::kDialog, qPrintable(element.name));
        // The texts are texts, not buttons, and live in the dialog's window.
        QVERIFY(phase->role != LaunchedVelor::kPushButton && line->role != LaunchedVelor::kPushButton);
        const std::optional<Shown> hangUp = LaunchedVelor::button(m_dialog.velor->shownElements(), QStringLiteral("挂断"));
        QVERIFY(hangUp);
        QCOMPARE(line->window, hangUp->window);
        QCOMPARE(dialog->window, hangUp->window);
        QCOMPARE(m_dialog.velor->description(*line), QStringLiteral("你说"));
        // One press each, as a screen reader lists their actions.
        for (const QString &name : {QStringLiteral("挂断"), QStringLiteral("静音"), QStringLiteral("打断 Lumaro")}) {
            const std::optional<Shown> control
                = LaunchedVelor::button(m_dialog.velor->shownElements(), name, name == QStringLiteral("静音") ? kToggle : LaunchedVelor::kPushButton);
            QVERIFY2(control, qPrintable(name));
            QVERIFY2(m_dialog.velor->actionNames(*control).count(QStringLiteral("Press")) == 1,
                     qPrintable(name + QLatin1Char(' ') + m_dialog.velor->actionNames(*control).join(QLatin1Char(','))));
        }

        QVERIFY2(m_dialog.velor->press(QStringLiteral("静音"), kToggle), qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) { return toggle(elements, QStringLiteral("静音"), true); }),
                 qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY2(m_dialog.velor->press(QStringLiteral("静音"), kToggle), qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) { return toggle(elements, QStringLiteral("静音"), false); }),
                 qPrintable(m_dialog.velor->lastScreen()));
        // The chevron hides the transcript.
        QVERIFY2(m_dialog.velor->press(QStringLiteral("显示对话记录"), kToggle), qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) {
                     return toggle(elements, QStringLiteral("显示对话记录"), false) && !named(elements, QStringLiteral("hello world"));
                 }),
                 qPrintable(m_dialog.velor->lastScreen()));
        // Hidden, the transcript is gone from the tree (not only from what shows).
        QVERIFY(!m_dialog.velor->everyName(LaunchedVelor::kNotification).contains(QStringLiteral("hello world")));
        QVERIFY2(m_dialog.velor->press(QStringLiteral("显示对话记录"), kToggle), qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) { return named(elements, QStringLiteral("hello world")).has_value(); }),
                 qPrintable(m_dialog.velor->lastScreen()));

        const qsizetype beforeHangUp = m_dialog.velor->output().size();
        QVERIFY2(m_dialog.velor->press(QStringLiteral("挂断")), qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY2(m_dialog.velor->waitForOutputAfter(beforeHangUp, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
        QCOMPARE(m_dialog.velor->backend().voiceConnections().size(), connectionsBefore + 1);
    }

    // Opened over the GTK window the user types in, the dialog leaves it the focus. A click on the
    // dialog's header gives the dialog the focus, its microphone button first (a screen reader is
    // told); Tab and Shift+Tab move between the buttons and Space presses them; the phase and new
    // transcript texts are told as notifications. What the assistant then writes lands in the GTK
    // window, which gets the focus back for it; the keyboard hangs up in the end.
    void theKeyboardReachesTheDialog()
    {
        AccessibilityEvents events(m_dialog.velor->accessibilityBusAddress());
        QVERIFY(events.listen());
        QCOMPARE(m_dialog.host->command(QStringLiteral("set view \"\"")), QStringLiteral("ok"));
        QCOMPARE(m_dialog.host->command(QStringLiteral("focus view")), QStringLiteral("ok"));
        QCOMPARE(TestHelpers::waitForValue([this] { return activePid(); }, qint64(m_dialog.host->pid)), qint64(m_dialog.host->pid));

        Json::Value steps = Json::Value::array();
        steps.push_back({{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s3"}}}});
        steps.push_back({{"afterClientText", 2}, {"hold", "keyboard-write"}});
        steps.push_back({{"json", {{"type", "stt"}, {"text", "write it down"}}}});
        steps.push_back({{"json", {{"type", "action"}, {"action", {{"kind", "insert"}, {"text", "Noted by Lumaro"}}}}}});
        // The window manager has placed the dialog and left the focus where it was.
        QVERIFY2(openOverTheHost(steps), output().constData());
        // The phase is told as it changes.
        QVERIFY2(events.waitFor(0, [](const AccessibilityEvents::Event &e) {
                     return e.state == QLatin1String("showing") && e.detail == 1 && e.role == kNotification && e.name == QStringLiteral("在听…");
                 }),
                 qPrintable(events.describe()));

        // A click on the header: the dialog has the focus, on its microphone button.
        using Shown = LaunchedVelor::Shown;
        std::optional<Shown> heading;
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) {
                     heading = LaunchedVelor::button(elements, QStringLiteral("Lumaro"), kHeading);
                     return heading.has_value();
                 }),
                 qPrintable(m_dialog.velor->lastScreen()));
        const auto clickHeader = [&] {
            const QPoint at = heading->extents.center();
            return m_dialog.velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                                                  QStringLiteral("click"), QStringLiteral("1")})
                .has_value();
        };
        const auto focusedOn = [&](qsizetype after, const QString &name) {
            return events.waitFor(after, [&](const AccessibilityEvents::Event &e) {
                return e.state == QLatin1String("focused") && e.detail == 1 && e.name == name;
            }).has_value();
        };
        qsizetype mark = events.count();
        QVERIFY(clickHeader());
        QVERIFY2(focusedOn(mark, QStringLiteral("静音")), qPrintable(events.describe()));
        QCOMPARE(activePid(), m_dialog.velor->process().processId());

        // Tab reaches Hang Up, Shift+Tab goes back, Space mutes and unmutes.
        mark = events.count();
        QVERIFY(key("Tab"));
        QVERIFY2(focusedOn(mark, QStringLiteral("挂断")), qPrintable(events.describe()));
        mark = events.count();
        QVERIFY(key("shift+Tab"));
        QVERIFY2(focusedOn(mark, QStringLiteral("静音")), qPrintable(events.describe()));
        QVERIFY(key("space"));
        QVERIFY2(m_dialog.velor->waitForScreen([](const QList<Shown> &elements) {
                     const std::optional<Shown> mute = LaunchedVelor::button(elements, QStringLiteral("静音"), kToggle);
                     return mute && mute->focused && mute->checked;
                 }),
                 qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY(key("Return"));
        QVERIFY2(m_dialog.velor->waitForScreen([](const QList<Shown> &elements) {
                     const std::optional<Shown> mute = LaunchedVelor::button(elements, QStringLiteral("静音"), kToggle);
                     return mute && !mute->checked;
                 }),
                 qPrintable(m_dialog.velor->lastScreen()));

        // The assistant writes while the dialog has the focus: the text lands in the GTK window.
        mark = events.count();
        const qsizetype beforeWrite = m_dialog.velor->output().size();
        m_dialog.velor->backend().release(QStringLiteral("keyboard-write"));
        QVERIFY2(QTest::qWaitFor([this] { return m_dialog.host->command(QStringLiteral("text view")) == QLatin1String("ok \"Noted by Lumaro\""); }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_dialog.host->command(QStringLiteral("text view")) + QString::fromUtf8(output())));
        QVERIFY2(m_dialog.velor->waitForOutputAfter(beforeWrite, "focus: back to pid="), output().constData());
        QCOMPARE(activePid(), qint64(m_dialog.host->pid));
        // The user's words were told as they came.
        QVERIFY2(events.waitFor(mark, [](const AccessibilityEvents::Event &e) {
                     return e.state == QLatin1String("showing") && e.detail == 1 && e.role == kNotification && e.name == QStringLiteral("write it down");
                 }),
                 qPrintable(events.describe()));

        // Back in the dialog, the keyboard hangs up. The dialog has let go of the focus (Qt waits
        // a moment for a focus coming back) before the user comes back to it: since the write,
        // which may have been before the waits above ended.
        QVERIFY2(events.waitFor(mark, [](const AccessibilityEvents::Event &e) {
                     return e.state == QLatin1String("active") && e.detail == 0 && e.name == kDialogName;
                 }),
                 qPrintable(events.describe()));
        mark = events.count();
        QVERIFY(clickHeader());
        QVERIFY2(focusedOn(mark, QStringLiteral("静音")), qPrintable(events.describe()));
        mark = events.count();
        QVERIFY(key("Tab"));
        QVERIFY2(focusedOn(mark, QStringLiteral("挂断")), qPrintable(events.describe()));
        const qsizetype beforeHangUp = m_dialog.velor->output().size();
        QVERIFY(key("space"));
        QVERIFY2(m_dialog.velor->waitForOutputAfter(beforeHangUp, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
    }

    // With the keyboard alone: Alt+Tab from the GTK window the user types in reaches the dialog,
    // named as the dialog it is. A card the assistant sends is told with its text as it shows and
    // takes the keyboard, Tab stays within it (its buttons and the dimming's), and Escape from its
    // copy button, Return on its close button or Space on the dimming's button closes it: the
    // control that had the focus before has it again, and Space presses it. The phrasings do the
    // same with Space on a row (which picks it) and Escape. Mute tells each new state as a state
    // change of its checked state.
    void overlaysTakeTheKeyboardAndGiveItBack()
    {
        AccessibilityEvents events(m_dialog.velor->accessibilityBusAddress());
        QVERIFY(events.listen());
        QCOMPARE(m_dialog.host->command(QStringLiteral("focus view")), QStringLiteral("ok"));
        QCOMPARE(TestHelpers::waitForValue([this] { return activePid(); }, qint64(m_dialog.host->pid)), qint64(m_dialog.host->pid));

        const auto action = [](const char *gate, Json::Value body) {
            return Json::Value{{"hold", gate}, {"json", {{"type", "action"}, {"action", std::move(body)}}}};
        };
        Json::Value steps = Json::Value::array();
        steps.push_back({{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s4"}}}});
        steps.push_back({{"afterClientText", 2}});
        steps.push_back(action("card-1", {{"kind", "copyBlock"}, {"text", "第一张**卡片**"}}));
        steps.push_back(action("card-2", {{"kind", "copyBlock"}, {"text", "第二张卡片"}}));
        steps.push_back(action("card-3", {{"kind", "copyBlock"}, {"text", "第三张卡片"}}));
        const Json::Value options = {"正式\t感谢各位本周的付出。", "轻松\t这周辛苦啦，谢谢大家！"};
        steps.push_back(action("phrasings-1", {{"kind", "options"}, {"options", options}}));
        steps.push_back(action("phrasings-2", {{"kind", "options"}, {"options", options}}));
        QVERIFY2(openOverTheHost(steps), output().constData());

        using Shown = LaunchedVelor::Shown;
        std::optional<Shown> dialog;
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) {
                     return (dialog = LaunchedVelor::button(elements, kDialogName, kFrame)).has_value();
                 }),
                 qPrintable(m_dialog.velor->lastScreen()));
        // What the program at the dialog's end of the bus tells (another program's focus events
        // may still arrive meanwhile).
        const QString velor = dialog->service;
        const auto nextFocus = [&](qsizetype from) { return events.nextFocus(from, velor); };

        // The window switcher takes the keyboard to the dialog, its microphone button first; the
        // focused button is inside the dialog the reader names.
        qsizetype mark = events.count();
        QVERIFY(key("alt+Tab"));
        QVERIFY2(nextFocus(mark) == QStringLiteral("静音"), qPrintable(events.describe()));
        QCOMPARE(activePid(), m_dialog.velor->process().processId());
        std::optional<Shown> mute;
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) {
                     mute = LaunchedVelor::button(elements, QStringLiteral("静音"), kToggle);
                     return mute && mute->focused;
                 }),
                 qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY(dialog->extents.contains(mute->extents));

        // The focused control is pressed by Space: a toggle tells its new state and is put back.
        const auto spaceToggles = [&](const QString &name, bool first) {
            for (const bool checked : {first, !first}) {
                const qsizetype before = events.count();
                if (!key("space"))
                    return false;
                if (!events.waitFor(before, [&](const AccessibilityEvents::Event &e) {
                        return e.state == QLatin1String("checked") && e.detail == int(checked) && e.name == name;
                    }))
                    return false;
            }
            return true;
        };
        // An overlay comes: it is told, and its first control has the focus.
        const auto comes = [&](const char *gate, const QString &told, const QString &first) {
            const qsizetype before = events.count();
            m_dialog.velor->backend().release(QString::fromLatin1(gate));
            return events.waitFor(before, [&](const AccessibilityEvents::Event &e) {
                       return e.state == QLatin1String("showing") && e.detail == 1 && e.role == kNotification && e.name == told;
                   })
                && events.waitFor(before, [&](const AccessibilityEvents::Event &e) {
                       return e.state == QLatin1String("focused") && e.detail == 1 && e.name == first;
                   });
        };
        // Tab stops at these in turn, and nowhere else.
        const auto tabs = [&](const QStringList &names) {
            for (const QString &name : names) {
                const qsizetype before = events.count();
                if (!key("Tab") || nextFocus(before) != name)
                    return false;
            }
            return true;
        };
        const auto closes = [&](const char *keys, const QString &back) {
            const qsizetype before = events.count();
            return key(keys) && nextFocus(before) == back;
        };
        const QString card1 = QStringLiteral("卡片：第一张卡片。在 Lumaro 窗口中按 Tab 到卡片的按钮，按 Esc 关闭。");

        // A card, closed with Escape from its copy button.
        QVERIFY2(comes("card-1", card1, QStringLiteral("复制")), qPrintable(events.describe()));
        QVERIFY2(tabs({QStringLiteral("关闭"), QStringLiteral("收起"), QStringLiteral("复制"), QStringLiteral("关闭"), QStringLiteral("收起"),
                       QStringLiteral("复制")}),
                 qPrintable(events.describe()));
        QVERIFY2(closes("Escape", QStringLiteral("静音")), qPrintable(events.describe()));
        QVERIFY2(spaceToggles(QStringLiteral("静音"), true), qPrintable(events.describe()));

        // From the chevron: a card closed with Return on its close button, then one closed with
        // Space on the dimming's button; the chevron has the focus again each time.
        mark = events.count();
        QVERIFY(key("shift+Tab"));
        QVERIFY2(nextFocus(mark) == QStringLiteral("显示对话记录"), qPrintable(events.describe()));
        QVERIFY2(comes("card-2", QStringLiteral("卡片：第二张卡片。在 Lumaro 窗口中按 Tab 到卡片的按钮，按 Esc 关闭。"), QStringLiteral("复制")),
                 qPrintable(events.describe()));
        QVERIFY2(tabs({QStringLiteral("关闭")}), qPrintable(events.describe()));
        QVERIFY2(closes("Return", QStringLiteral("显示对话记录")), qPrintable(events.describe()));
        QVERIFY2(spaceToggles(QStringLiteral("显示对话记录"), false), qPrintable(events.describe()));
        QVERIFY2(comes("card-3", QStringLiteral("卡片：第三张卡片。在 Lumaro 窗口中按 Tab 到卡片的按钮，按 Esc 关闭。"), QStringLiteral("复制")),
                 qPrintable(events.describe()));
        QVERIFY2(tabs({QStringLiteral("关闭"), QStringLiteral("收起")}), qPrintable(events.describe()));
        QVERIFY2(closes("space", QStringLiteral("显示对话记录")), qPrintable(events.describe()));
        QVERIFY2(spaceToggles(QStringLiteral("显示对话记录"), false), qPrintable(events.describe()));

        // From the microphone button: the phrasings, one picked with Space, then closed with Escape.
        mark = events.count();
        QVERIFY(key("Tab"));
        QVERIFY2(nextFocus(mark) == QStringLiteral("静音"), qPrintable(events.describe()));
        const QString phrasings = QStringLiteral("可选的说法：感谢各位本周的付出。\n这周辛苦啦，谢谢大家！。在 Lumaro 窗口中按 Tab 逐个选择，按 Esc 收起。");
        QVERIFY2(comes("phrasings-1", phrasings, QStringLiteral("感谢各位本周的付出。")), qPrintable(events.describe()));
        QVERIFY2(tabs({QStringLiteral("这周辛苦啦，谢谢大家！"), QStringLiteral("收起"), QStringLiteral("感谢各位本周的付出。"),
                       QStringLiteral("这周辛苦啦，谢谢大家！")}),
                 qPrintable(events.describe()));
        QVERIFY2(closes("space", QStringLiteral("静音")), qPrintable(events.describe()));
        const std::optional<QByteArray> picked
            = m_dialog.velor->onDisplay(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QCOMPARE(picked, std::optional(QStringLiteral("这周辛苦啦，谢谢大家！").toUtf8()));
        QVERIFY2(spaceToggles(QStringLiteral("静音"), true), qPrintable(events.describe()));
        QVERIFY2(comes("phrasings-2", phrasings, QStringLiteral("感谢各位本周的付出。")), qPrintable(events.describe()));
        QVERIFY2(closes("Escape", QStringLiteral("静音")), qPrintable(events.describe()));
        QVERIFY2(spaceToggles(QStringLiteral("静音"), true), qPrintable(events.describe()));

        // The keyboard hangs up.
        mark = events.count();
        QVERIFY(key("Tab"));
        QVERIFY2(nextFocus(mark) == QStringLiteral("挂断"), qPrintable(events.describe()));
        const qsizetype beforeHangUp = m_dialog.velor->output().size();
        QVERIFY(key("space"));
        QVERIFY2(m_dialog.velor->waitForOutputAfter(beforeHangUp, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
    }

};

VELOR_TEST(VoiceDialogLaunchTest)

#include "VoiceDialogLaunchTest.moc"
