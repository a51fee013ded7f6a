// Live captions in the running program: the dictation road (tests/support DictationRoad) signed
// in, then restarted with an English interface so that captions are recognised in en-US. With
// "mac.voice.liveCaptions" on, a dictation of spoken "hello world" shows the caption panel
// (180 × 28) beside the capsule while recording, with the recognised words (read from the
// accessibility tree, where the caption is the panel's accessible name), and it goes when the round
// ends; a screenshot is saved under build-test/screenshots/captions/. With the switch off no caption panel appears and no
// caption session (no decoder) is made. Speaker focus stays inert in the running program: with the
// switch off no round says anything about it, and the model pack its bundle keys name (a loopback
// port of this test) is never fetched.

#include "platform/preferences/Preferences.h"

#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace PulseTestAudio;

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/captions");

bool isCaptionPanel(const DictationRoad::Window &window) { return window.frame.size() == QSize(180, 28); }

// The caption's accessible name inside `panel`, when one of the spoken words is in it.
std::optional<QString> spokenCaption(const QList<LaunchedVelor::Shown> &elements, const QRect &panel)
{
    for (const LaunchedVelor::Shown &element : elements) {
        const QString words = element.name.toLower();
        if (panel.contains(element.extents.center())
            && (words.contains(QLatin1String("hello")) || words.contains(QLatin1String("world"))))
            return element.name;
    }
    return std::nullopt;
}

} // namespace

class LiveCaptionsLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;
    std::vector<std::int16_t> m_helloWorld;
    // Where the program's model pack would be fetched from: nothing may ever connect.
    QTcpServer m_packHost;

    LaunchedVelor &velor() { return m_road->velor(); }
    QByteArray tail() const { return m_road->output().right(4000); }

    // Restarts the program with the English interface and the caption switch as given.
    bool restart(bool captions)
    {
        if (!velor().stop())
            return false;
        {
            auto written = velor().preferences();
            written->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("en"));
            written->setValue(QStringLiteral("mac.voice.liveCaptions"), captions);
            written->flush();
        }
        const qsizetype before = m_road->output().size();
        return velor().start() && velor().waitForOutputAfter(before, "MAC-START deferred=done")
               && m_road->host().command(QStringLiteral("focus entry")) == QLatin1String("ok");
    }

    // One spoken hold; `whileRecording` runs once the speech is being fed, before the release. With
    // captions the speech starts once the caption session hears (a decoder that is still loading
    // keeps only the last four seconds of audio). A failed step lets the key go too: a key left
    // down on the X server makes the next test's press a repeat, never a hold of the restarted
    // program.
    bool dictate(bool captions, const std::function<void()> &whileRecording)
    {
        const qsizetype before = m_road->output().size();
        if (!m_road->holdRightControl(true))
            return false;
        bool spoken = velor().waitForOutputAfter(before, "audioStarted=")
                      && (!captions || velor().waitForOutputAfter(before, "source=mac-recording started"));
        if (spoken) {
            m_road->feeder().speak(m_helloWorld);
            whileRecording();
            spoken = QTest::qWaitFor([&] { return m_road->feeder().done(); }, 30000);
        }
        return m_road->holdRightControl(false) != 0 && spoken;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(kShots));
        m_road = std::make_unique<DictationRoad>();
        const bool started = m_road->start();
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("LIVE CAPTIONS LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
        QVERIFY(m_packHost.listen(QHostAddress::LocalHost));
        velor().environment().insert(QStringLiteral("VelorVoiceFocusPackURL"),
                                     QStringLiteral("https://127.0.0.1:%1/voice-focus.zip").arg(m_packHost.serverPort()));
        velor().environment().insert(QStringLiteral("VelorVoiceFocusPackSHA256"), QString(64, QLatin1Char('a')));
        m_road->answerDictations(QStringLiteral("hello world"));
        m_helloWorld = spokenAmerican(m_road->workFolder(), QStringLiteral("hello world"));
        QVERIFY(m_helloWorld.size() > 8000);
    }
    void cleanupTestCase() { m_road.reset(); }
    void cleanup()
    {
        // The whole run is kept beside the screenshots when a step failed.
        if (QTest::currentTestFailed()) {
            QFile log(kShots + QStringLiteral("/running-app.log"));
            if (log.open(QIODevice::WriteOnly))
                log.write(m_road->output());
        }
    }

    void captionsBesideTheCapsule()
    {
        QVERIFY2(restart(true), tail().constData());
        std::optional<DictationRoad::Window> caption;
        std::optional<QString> words;
        qsizetype panelsWithIt = 0;
        QVERIFY2(dictate(true, [&] {
                     (void)QTest::qWaitFor([&] {
                         const QList<DictationRoad::Window> panels = m_road->shownPanels();
                         for (const DictationRoad::Window &window : panels) {
                             if (isCaptionPanel(window)) {
                                 caption = window;
                                 panelsWithIt = panels.size();
                             }
                         }
                         return caption.has_value();
                     }, 30000);
                     // The words come while the program still records (the hold lasts until then).
                     if (caption)
                         velor().waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) {
                             return (words = spokenCaption(elements, caption->frame)).has_value();
                         });
                     if (caption)
                         (void)m_road->runOnDisplay(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                                               kShots + QStringLiteral("/running-app.png")});
                 }),
                 tail().constData());
        QVERIFY2(caption, tail().constData());
        QVERIFY2(words, velor().lastScreen().constData());
        // Beside the capsule: the capsule's panel was shown with it.
        QVERIFY(panelsWithIt >= 2);
        // The round ends with the answer at the caret; the caption panel goes with it.
        QVERIFY2(QTest::qWaitFor([&] { return m_road->host().text(QStringLiteral("entry")).contains(QLatin1String("hello world")); }, 60000),
                 tail().constData());
        QVERIFY(QTest::qWaitFor([&] {
            const QList<DictationRoad::Window> panels = m_road->shownPanels();
            return std::none_of(panels.begin(), panels.end(), isCaptionPanel);
        }, 30000));
    }

    void noCaptionsWhenSwitchedOff()
    {
        QVERIFY2(restart(false), tail().constData());
        const qsizetype before = m_road->output().size();
        bool seen = false;
        QVERIFY2(dictate(false, [&] {
                     // The capsule shows while the speech is fed; a caption panel never does.
                     while (!m_road->feeder().done()) {
                         for (const DictationRoad::Window &window : m_road->shownPanels())
                             seen = seen || isCaptionPanel(window);
                         QTest::qWait(100);
                     }
                 }),
                 tail().constData());
        QVERIFY(!seen);
        // The round ends with the answer delivered; no caption session was made, so no decoder
        // was loaded for one.
        QVERIFY2(velor().waitForOutputAfter(before, "MAC-TEXT deliver"), tail().constData());
        QVERIFY(!m_road->output().mid(before).contains("source=mac-recording"));
    }

    // After the rounds above (both restarts ran with the pack keys set).
    void speakerFocusStaysInert()
    {
        QVERIFY(m_road->output().contains("MAC-TEXT deliver"));
        QVERIFY2(!m_road->output().contains("voice focus"), tail().constData());
        QVERIFY(!m_packHost.hasPendingConnections() && !m_packHost.waitForNewConnection(0));
    }
};

VELOR_TEST(LiveCaptionsLaunchTest)
#include "LiveCaptionsLaunchTest.moc"
