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
// show and give it back as they close.

#include "audio/OpusStreamEncoder.h"
#include "platform/preferences/Preferences.h"

#include "core/Json.h"
#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/PulseTestAudio.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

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

// What a screen reader hears of the programs on an accessibility bus: the state changes (focused,
// showing) they announce, each with the name its element had as it came. It tells the bus's
// registry what it listens to, as a screen reader does: a program sends only what someone hears.
class AccessibilityEvents final : public QObject {
    Q_OBJECT

public:
    struct Event {
        QString state;
        int detail = 0;
        QString name;
        quint32 role = 0;
        // The program that sent it (its name on the bus).
        QString sender;
    };

    // The name of the first element of the program at `sender` focused after the first `from`
    // events; none at the bound.
    std::optional<QString> nextFocus(qsizetype from, const QString &sender)
    {
        const std::optional<Event> focused = waitFor(from, [&](const Event &e) {
            return e.state == QLatin1String("focused") && e.detail == 1 && e.sender == sender;
        });
        return focused ? std::optional(focused->name) : std::nullopt;
    }

    explicit AccessibilityEvents(const QString &address)
        : m_name(QStringLiteral("dialog-events-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~AccessibilityEvents() override { QDBusConnection::disconnectFromBus(m_name); }

    bool listen()
    {
        if (!m_bus.isConnected()
            || !m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"), this,
                              SLOT(stateChanged(QDBusMessage))))
            return false;
        // State changes, and windows' activation (which Qt reports as their "active" state).
        for (const QString &event : {QStringLiteral("object:state-changed:"), QStringLiteral("window:")}) {
            QDBusMessage registration = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                                                       QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            registration.setArguments({event});
            if (m_bus.call(registration, QDBus::Block, 10'000).type() != QDBusMessage::ReplyMessage)
                return false;
        }
        return true;
    }

    // Waits for an event after the first `from` ones that `match` takes; none at the bound.
    std::optional<Event> waitFor(qsizetype from, const std::function<bool(const Event &)> &match, int timeoutMs = LaunchedVelor::kTimeoutMs)
    {
        std::optional<Event> found;
        (void)QTest::qWaitFor([&] {
            for (qsizetype i = from; i < m_events.size(); ++i) {
                if (match(m_events.at(i))) {
                    found = m_events.at(i);
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }
    [[nodiscard]] qsizetype count() const { return m_events.size(); }
    [[nodiscard]] QString describe() const
    {
        QStringList lines;
        for (const Event &event : m_events)
            lines << QStringLiteral("%1=%2 \"%3\" role=%4").arg(event.state).arg(event.detail).arg(event.name).arg(event.role);
        return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(QLatin1Char('\n'));
    }

private Q_SLOTS:
    void stateChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 2)
            return;
        Event event;
        event.sender = message.service();
        event.state = arguments.at(0).toString();
        event.detail = arguments.at(1).toInt();
        const auto ask = [&](const QString &interface, const QString &method, const QVariantList &with) {
            QDBusMessage call = QDBusMessage::createMethodCall(message.service(), message.path(), interface, method);
            call.setArguments(with);
            return m_bus.call(call, QDBus::Block, 5000);
        };
        const QDBusMessage name = ask(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                      {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
            event.name = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
        const QDBusMessage role = ask(QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"), {});
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
            event.role = role.arguments().constFirst().toUInt();
        m_events.append(event);
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    QList<Event> m_events;
};

constexpr quint32 kNotification = LaunchedVelor::kNotification;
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

    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<GtkTextHost> m_host;
    std::unique_ptr<PipeFeeder> m_feeder;

    QByteArray output() const { return m_velor->output().right(6000); }
    Json::Value lastConnection() const
    {
        const Json::Value connections = m_velor->backend().voiceConnections();
        return connections.empty() ? Json::Value::object() : connections.back();
    }
    // The process whose window is active on the program's display; 0 when none answered.
    qint64 activePid() const
    {
        const std::optional<QByteArray> pid
            = m_velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
        return pid ? pid->trimmed().toLongLong() : 0;
    }
    // The window manager has placed the dialog's window (its state is written).
    bool dialogPlaced() const
    {
        return QTest::qWaitFor([this] {
            const std::optional<QByteArray> window
                = m_velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Lumaro$")});
            if (!window || window->trimmed().isEmpty())
                return false;
            const std::optional<QByteArray> state
                = m_velor->onDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(window->trimmed().split('\n').constLast()),
                                                               QStringLiteral("_NET_WM_STATE")});
            return state && state->contains("_NET_WM_STATE_ABOVE");
        }, LaunchedVelor::kTimeoutMs);
    }
    // The voice-dialog shortcut opens the dialog over the GTK window, which keeps the focus; the
    // server plays `steps`. True once the dialog listens and the window manager has placed it.
    bool openOverTheHost(const Json::Value &steps)
    {
        m_velor->backend().scriptVoice(steps);
        const qsizetype from = m_velor->output().size();
        return m_velor->pressVoiceDialogShortcut() && m_velor->waitForOutputAfter(from, "window: shown")
            && m_velor->waitForOutputAfter(from, "state -> listening") && dialogPlaced() && activePid() == qint64(m_host->pid);
    }
    bool key(const char *keys) const
    {
        return m_velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}).has_value();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("pactl"), QStringLiteral("parec")}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        VELOR_VERIFY_SOUND_SERVER();
        std::signal(SIGPIPE, SIG_IGN);
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("VOICE DIALOG LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_feeder = std::make_unique<PipeFeeder>(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        {
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), QStringLiteral("velor_pipe"));
            preferences->flush();
        }
        QVERIFY2(m_velor->start(), output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + output()));

        m_host = std::make_unique<GtkTextHost>();
        QVERIFY(m_host->start(m_velor->environment()));
        QCOMPARE(m_host->command(QStringLiteral("set view \"Thanks\"")), QStringLiteral("ok"));
        QCOMPARE(m_host->command(QStringLiteral("focus view")), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        m_host.reset();
        m_velor.reset();
        m_feeder.reset();
    }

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
        m_velor->backend().scriptVoice(steps);

        SourceRecording sink(QStringLiteral("velor_null.monitor"));
        const qsizetype from = m_velor->output().size();
        QVERIFY(m_velor->pressVoiceDialogShortcut());
        QVERIFY2(m_velor->waitForOutputAfter(from, "window: shown"), output().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "begin: session.start called"), output().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "stt: len=11"), output().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "state -> speaking"), output().constData());
        // The Return of the send action lands in the text view that kept the focus.
        QVERIFY2(QTest::qWaitFor([this] { return m_host->command(QStringLiteral("text view")) == QLatin1String("ok \"Thanks\\n\""); }, 60'000),
                 output().constData());
        const qsizetype afterReply = m_velor->output().indexOf("state -> speaking", from);
        QVERIFY2(m_velor->waitForOutputAfter(afterReply, "state -> listening"), output().constData());

        const Json::Value connection = lastConnection();
        const Json::Value frames = connection["frames"];
        QVERIFY(frames.size() >= 3);
        QVERIFY(frames[0]["kind"] == "text" && Json::parseOrThrow(QByteArray::fromStdString(frames[0]["text"].get<std::string>()))["type"] == "hello");
        QVERIFY(Json::parseOrThrow(QByteArray::fromStdString(frames[1]["text"].get<std::string>()))["state"] == "start");
        QVERIFY2(framesOf(connection, "binary") > 0, connection.dump().c_str());
        // The reply was heard on the default sink.
        QVERIFY(sink.waitFor(0.5));
        QVERIFY2(loudestRMS(sink.stop()) > 1000, "the reply audio did not reach the sink");

        const qsizetype beforeClose = m_velor->output().size();
        QVERIFY(m_velor->pressVoiceDialogShortcut());
        QVERIFY2(m_velor->waitForOutputAfter(beforeClose, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
        QCOMPARE(m_velor->backend().voiceConnections().size(), std::size_t(1));
    }

    // The dialog's window as a screen reader has it, on the program's accessibility bus: the phase
    // and the transcript's line as texts, the orb, the transcript's chevron, the microphone and the
    // hang-up buttons by role and name, inside a dialog named for what it is. Pressed through their
    // accessibility action, the microphone button mutes and unmutes and the chevron hides and shows
    // the transcript, each keeping its name and saying so by its checked state; hanging up closes
    // the window and the connection with close code 1000.
    void theDialogOnTheAccessibilityBus()
    {
        Json::Value steps = Json::Value::array();
        steps.push_back({{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s2"}}}});
        steps.push_back({{"afterClientText", 2}, {"delayMs", 500}, {"json", {{"type", "stt"}, {"text", "hello world"}}}});
        m_velor->backend().scriptVoice(steps);
        const std::size_t connectionsBefore = m_velor->backend().voiceConnections().size();
        const qsizetype from = m_velor->output().size();
        QVERIFY(m_velor->pressVoiceDialogShortcut());
        QVERIFY2(m_velor->waitForOutputAfter(from, "window: shown"), output().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "stt: len=11"), output().constData());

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
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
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
                 qPrintable(m_velor->lastScreen() + output()));
        const auto toggle = [](const QList<Shown> &elements, const QString &name, bool checked) {
            const std::optional<Shown> button = LaunchedVelor::button(elements, name, kToggle);
            return button && button->checked == checked;
        };
        QVERIFY(toggle(m_velor->shownElements(), QStringLiteral("显示对话记录"), true));
        QVERIFY(toggle(m_velor->shownElements(), QStringLiteral("静音"), false));
        const std::optional<Shown> dialog
            = LaunchedVelor::button(m_velor->shownElements(), QStringLiteral("Lumaro 语音对话"), LaunchedVelor::kDialog);
        QVERIFY2(dialog, qPrintable(m_velor->lastScreen()));
        // The texts are texts, not buttons, and live in the dialog's window.
        QVERIFY(phase->role != LaunchedVelor::kPushButton && line->role != LaunchedVelor::kPushButton);
        const std::optional<Shown> hangUp = LaunchedVelor::button(m_velor->shownElements(), QStringLiteral("挂断"));
        QVERIFY(hangUp);
        QCOMPARE(line->window, hangUp->window);
        QCOMPARE(dialog->window, hangUp->window);
        QCOMPARE(m_velor->description(*line), QStringLiteral("你说"));
        // One press each, as a screen reader lists their actions.
        for (const QString &name : {QStringLiteral("挂断"), QStringLiteral("静音"), QStringLiteral("打断 Lumaro")}) {
            const std::optional<Shown> control
                = LaunchedVelor::button(m_velor->shownElements(), name, name == QStringLiteral("静音") ? kToggle : LaunchedVelor::kPushButton);
            QVERIFY2(control, qPrintable(name));
            QVERIFY2(m_velor->actionNames(*control).count(QStringLiteral("Press")) == 1,
                     qPrintable(name + QLatin1Char(' ') + m_velor->actionNames(*control).join(QLatin1Char(','))));
        }

        QVERIFY2(m_velor->press(QStringLiteral("静音"), kToggle), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return toggle(elements, QStringLiteral("静音"), true); }),
                 qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->press(QStringLiteral("静音"), kToggle), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return toggle(elements, QStringLiteral("静音"), false); }),
                 qPrintable(m_velor->lastScreen()));
        // The chevron hides the transcript.
        QVERIFY2(m_velor->press(QStringLiteral("显示对话记录"), kToggle), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     return toggle(elements, QStringLiteral("显示对话记录"), false) && !named(elements, QStringLiteral("hello world"));
                 }),
                 qPrintable(m_velor->lastScreen()));
        // Hidden, the transcript is gone from the tree (not only from what shows).
        QVERIFY(!m_velor->everyName(LaunchedVelor::kNotification).contains(QStringLiteral("hello world")));
        QVERIFY2(m_velor->press(QStringLiteral("显示对话记录"), kToggle), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return named(elements, QStringLiteral("hello world")).has_value(); }),
                 qPrintable(m_velor->lastScreen()));

        const qsizetype beforeHangUp = m_velor->output().size();
        QVERIFY2(m_velor->press(QStringLiteral("挂断")), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForOutputAfter(beforeHangUp, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
        QCOMPARE(m_velor->backend().voiceConnections().size(), connectionsBefore + 1);
    }

    // Opened over the GTK window the user types in, the dialog leaves it the focus. A click on the
    // dialog's header gives the dialog the focus, its microphone button first (a screen reader is
    // told); Tab and Shift+Tab move between the buttons and Space presses them; the phase and new
    // transcript texts are told as notifications. What the assistant then writes lands in the GTK
    // window, which gets the focus back for it; the keyboard hangs up in the end.
    void theKeyboardReachesTheDialog()
    {
        AccessibilityEvents events(m_velor->accessibilityBusAddress());
        QVERIFY(events.listen());
        QCOMPARE(m_host->command(QStringLiteral("set view \"\"")), QStringLiteral("ok"));
        QCOMPARE(m_host->command(QStringLiteral("focus view")), QStringLiteral("ok"));
        QCOMPARE(TestHelpers::waitForValue([this] { return activePid(); }, qint64(m_host->pid)), qint64(m_host->pid));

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
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     heading = LaunchedVelor::button(elements, QStringLiteral("Lumaro"), kHeading);
                     return heading.has_value();
                 }),
                 qPrintable(m_velor->lastScreen()));
        const auto clickHeader = [&] {
            const QPoint at = heading->extents.center();
            return m_velor->onDisplay(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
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
        QCOMPARE(activePid(), m_velor->process().processId());

        // Tab reaches Hang Up, Shift+Tab goes back, Space mutes and unmutes.
        mark = events.count();
        QVERIFY(key("Tab"));
        QVERIFY2(focusedOn(mark, QStringLiteral("挂断")), qPrintable(events.describe()));
        mark = events.count();
        QVERIFY(key("shift+Tab"));
        QVERIFY2(focusedOn(mark, QStringLiteral("静音")), qPrintable(events.describe()));
        QVERIFY(key("space"));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     const std::optional<Shown> mute = LaunchedVelor::button(elements, QStringLiteral("静音"), kToggle);
                     return mute && mute->focused && mute->checked;
                 }),
                 qPrintable(m_velor->lastScreen()));
        QVERIFY(key("Return"));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     const std::optional<Shown> mute = LaunchedVelor::button(elements, QStringLiteral("静音"), kToggle);
                     return mute && !mute->checked;
                 }),
                 qPrintable(m_velor->lastScreen()));

        // The assistant writes while the dialog has the focus: the text lands in the GTK window.
        mark = events.count();
        const qsizetype beforeWrite = m_velor->output().size();
        m_velor->backend().release(QStringLiteral("keyboard-write"));
        QVERIFY2(QTest::qWaitFor([this] { return m_host->command(QStringLiteral("text view")) == QLatin1String("ok \"Noted by Lumaro\""); }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_host->command(QStringLiteral("text view")) + QString::fromUtf8(output())));
        QVERIFY2(m_velor->waitForOutputAfter(beforeWrite, "focus: back to pid="), output().constData());
        QCOMPARE(activePid(), qint64(m_host->pid));
        // The user's words were told as they came.
        QVERIFY2(events.waitFor(mark, [](const AccessibilityEvents::Event &e) {
                     return e.state == QLatin1String("showing") && e.detail == 1 && e.role == kNotification && e.name == QStringLiteral("write it down");
                 }),
                 qPrintable(events.describe()));

        // Back in the dialog, the keyboard hangs up.
        mark = events.count();
        // The dialog has let go of the focus (Qt waits a moment for a focus coming back) before the
        // user comes back to it.
        QVERIFY2(events.waitFor(mark, [](const AccessibilityEvents::Event &e) {
                     return e.state == QLatin1String("active") && e.detail == 0 && e.name == QStringLiteral("Lumaro");
                 }),
                 qPrintable(events.describe()));
        mark = events.count();
        QVERIFY(clickHeader());
        QVERIFY2(focusedOn(mark, QStringLiteral("静音")), qPrintable(events.describe()));
        mark = events.count();
        QVERIFY(key("Tab"));
        QVERIFY2(focusedOn(mark, QStringLiteral("挂断")), qPrintable(events.describe()));
        const qsizetype beforeHangUp = m_velor->output().size();
        QVERIFY(key("space"));
        QVERIFY2(m_velor->waitForOutputAfter(beforeHangUp, "window: closed"), output().constData());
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
        AccessibilityEvents events(m_velor->accessibilityBusAddress());
        QVERIFY(events.listen());
        QCOMPARE(m_host->command(QStringLiteral("focus view")), QStringLiteral("ok"));
        QCOMPARE(TestHelpers::waitForValue([this] { return activePid(); }, qint64(m_host->pid)), qint64(m_host->pid));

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
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     return (dialog = LaunchedVelor::button(elements, QStringLiteral("Lumaro 语音对话"), LaunchedVelor::kDialog)).has_value();
                 }),
                 qPrintable(m_velor->lastScreen()));
        // What the program at the dialog's end of the bus tells (another program's focus events
        // may still arrive meanwhile).
        const QString velor = dialog->service;
        const auto nextFocus = [&](qsizetype from) { return events.nextFocus(from, velor); };

        // The window switcher takes the keyboard to the dialog, its microphone button first; the
        // focused button is inside the dialog the reader names.
        qsizetype mark = events.count();
        QVERIFY(key("alt+Tab"));
        QVERIFY2(nextFocus(mark) == QStringLiteral("静音"), qPrintable(events.describe()));
        QCOMPARE(activePid(), m_velor->process().processId());
        std::optional<Shown> mute;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     mute = LaunchedVelor::button(elements, QStringLiteral("静音"), kToggle);
                     return mute && mute->focused;
                 }),
                 qPrintable(m_velor->lastScreen()));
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
            m_velor->backend().release(QString::fromLatin1(gate));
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
            = m_velor->onDisplay(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QCOMPARE(picked, std::optional(QStringLiteral("这周辛苦啦，谢谢大家！").toUtf8()));
        QVERIFY2(spaceToggles(QStringLiteral("静音"), true), qPrintable(events.describe()));
        QVERIFY2(comes("phrasings-2", phrasings, QStringLiteral("感谢各位本周的付出。")), qPrintable(events.describe()));
        QVERIFY2(closes("Escape", QStringLiteral("静音")), qPrintable(events.describe()));
        QVERIFY2(spaceToggles(QStringLiteral("静音"), true), qPrintable(events.describe()));

        // The keyboard hangs up.
        mark = events.count();
        QVERIFY(key("Tab"));
        QVERIFY2(nextFocus(mark) == QStringLiteral("挂断"), qPrintable(events.describe()));
        const qsizetype beforeHangUp = m_velor->output().size();
        QVERIFY(key("space"));
        QVERIFY2(m_velor->waitForOutputAfter(beforeHangUp, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
    }
};

VELOR_TEST(VoiceDialogLaunchTest)

#include "VoiceDialogLaunchTest.moc"
