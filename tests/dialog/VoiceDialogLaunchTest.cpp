// A voice dialog as a user has it: the real `velor` program (tests/support LaunchedVelor) signed in,
// the test PulseAudio's velor_pipe as its microphone, the fake backend playing the voice server.
// The voice-dialog shortcut (Right Ctrl held, Left Ctrl pressed) opens the window; the server
// receives hello, the listen start and Opus frames; its transcript, reply sentence, reply audio and
// end of reply bring the dialog back to listening with the reply heard on the default sink; its
// send action presses Return in the GTK window the user works in; the shortcut again closes the
// dialog with close code 1000. On the accessibility bus the window shows its phase, transcript and
// controls, which assistive technology presses: mute, unmute, the transcript's chevron, hang up.

#include "audio/OpusStreamEncoder.h"
#include "platform/preferences/Preferences.h"

#include "core/Json.h"
#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/PulseTestAudio.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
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
    // hang-up buttons by role and name. Pressed through their accessibility action, the microphone
    // button mutes (and says so by its new name) and unmutes, and hanging up closes the window and
    // the connection with close code 1000.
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
        const auto named = [](const QList<Shown> &elements, const QString &name) -> std::optional<Shown> {
            for (const Shown &element : elements) {
                if (element.name == name)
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
                     return phase && line && LaunchedVelor::button(elements, QStringLiteral("静音"))
                            && LaunchedVelor::button(elements, QStringLiteral("挂断"))
                            && LaunchedVelor::button(elements, QStringLiteral("打断 Lumaro"))
                            && LaunchedVelor::button(elements, QStringLiteral("收起对话记录"));
                 }),
                 qPrintable(m_velor->lastScreen() + output()));
        // The texts are texts, not buttons, and live in the dialog's window.
        QVERIFY(phase->role != LaunchedVelor::kPushButton && line->role != LaunchedVelor::kPushButton);
        const std::optional<Shown> hangUp = LaunchedVelor::button(m_velor->shownElements(), QStringLiteral("挂断"));
        QVERIFY(hangUp);
        QCOMPARE(line->window, hangUp->window);
        QCOMPARE(m_velor->description(*line), QStringLiteral("你说"));

        QVERIFY2(m_velor->press(QStringLiteral("静音")), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return LaunchedVelor::button(elements, QStringLiteral("取消静音")) && !LaunchedVelor::button(elements, QStringLiteral("静音"));
                 }),
                 qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->press(QStringLiteral("取消静音")), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) { return LaunchedVelor::button(elements, QStringLiteral("静音")).has_value(); }),
                 qPrintable(m_velor->lastScreen()));
        // The chevron hides the transcript, and names what it does next.
        QVERIFY2(m_velor->press(QStringLiteral("收起对话记录")), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     return LaunchedVelor::button(elements, QStringLiteral("显示对话记录")) && !named(elements, QStringLiteral("hello world"));
                 }),
                 qPrintable(m_velor->lastScreen()));

        const qsizetype beforeHangUp = m_velor->output().size();
        QVERIFY2(m_velor->press(QStringLiteral("挂断")), qPrintable(m_velor->lastScreen()));
        QVERIFY2(m_velor->waitForOutputAfter(beforeHangUp, "window: closed"), output().constData());
        QVERIFY(QTest::qWaitFor([this] { return lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(lastConnection()["closeCode"].get<int>(), 1000);
        QCOMPARE(m_velor->backend().voiceConnections().size(), connectionsBefore + 1);
    }
};

VELOR_TEST(VoiceDialogLaunchTest)

#include "VoiceDialogLaunchTest.moc"
