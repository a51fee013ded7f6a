// Questions and translations as a user makes them: the real `velor` program (tests/support
// LaunchedVelor) signed in, the test PulseAudio's velor_pipe as its microphone speaking, the keys
// held with xdotool over a GTK window's focused entry. Right Ctrl+Space asks and the answer lands at
// the caret; Right Ctrl+Shift translates what is said, or, over a selection, translates the
// selection in place without recording.

#include "platform/preferences/Preferences.h"
#include "settings/MacSettings.h"

#include "core/Json.h"
#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/PulseTestAudio.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace PulseTestAudio;

namespace {

Json::Value events(std::initializer_list<std::pair<const char *, Json::Value>> list)
{
    Json::Value array = Json::Value::array();
    for (const auto &[name, data] : list)
        array.push_back({{"event", name}, {"data", data}});
    return array;
}

} // namespace

class AskLaunchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<GtkTextHost> m_host;
    std::unique_ptr<PipeFeeder> m_feeder;
    QTemporaryDir m_work;
    QTemporaryDir m_temp;
    std::vector<std::int16_t> m_speech;

    QByteArray output() const { return m_velor->output(); }

    // By key code: 105 is Right Ctrl (the key name may reach the server as another Control key).
    bool keys(bool down, const QStringList &names)
    {
        QStringList arguments{down ? QStringLiteral("keydown") : QStringLiteral("keyup")};
        arguments << names;
        return m_velor->x().xdotool(arguments);
    }

    // Holds Right Ctrl and `second` while the pipe speaks, and waits for the round to be sent.
    void speakHolding(const QString &second, const QByteArray &sentLine)
    {
        const qsizetype before = output().size();
        QVERIFY(keys(true, {QStringLiteral("105")}));
        QVERIFY(keys(true, {second}));
        QVERIFY2(m_velor->waitForOutputAfter(before, "audioStarted="), output().right(4000).constData());
        m_feeder->speak(m_speech);
        QVERIFY(QTest::qWaitFor([&] { return m_feeder->done(); }, 30000));
        QVERIFY(keys(false, {second}));
        QVERIFY(keys(false, {QStringLiteral("105")}));
        QVERIFY2(m_velor->waitForOutputAfter(before, sentLine), output().right(4000).constData());
    }

    bool entryBecomes(const QString &text)
    {
        return QTest::qWaitFor([&] { return m_host->text(QStringLiteral("entry")) == text; }, 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("espeak-ng"), QStringLiteral("sox"), QStringLiteral("pactl"), QStringLiteral("parec")}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        std::signal(SIGPIPE, SIG_IGN);
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("ASK LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_speech = spoken(m_work.path(), QStringLiteral("What is the weather like today?"));
        QVERIFY(m_speech.size() > 16000);
        m_feeder = std::make_unique<PipeFeeder>(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        {
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), QStringLiteral("velor_pipe"));
            preferences->setValue(MacSettings::kInteractionSoundsKey, false);
            preferences->setValue(MacSettings::kMuteWhileDictatingKey, false);
            preferences->flush();
        }
        m_velor->environment().insert(QStringLiteral("TMPDIR"), m_temp.path());
        QVERIFY2(m_velor->start(), output().constData());

        // Signed in with an e-mail code, as a user does.
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + output().right(4000)));

        // Saved context the asks carry: a knowledge item, saved once signed in (a signed-out start
        // clears the account's local data). The snapshot reads kb.json afresh for every ask.
        QVERIFY(QDir().mkpath(m_velor->folder(QStringLiteral("data/Velor"))));
        QFile knowledge(m_velor->folder(QStringLiteral("data/Velor")) + QStringLiteral("/kb.json"));
        QVERIFY(knowledge.open(QIODevice::WriteOnly));
        knowledge.write(R"([{"id":"11111111-2222-4333-8444-555555555555","kind":"text","title":"Notes","addedAt":1,"extractedText":"the notes"}])");
        knowledge.close();

        m_host = std::make_unique<GtkTextHost>();
        QVERIFY(m_host->start(m_velor->environment()));
    }

    void cleanupTestCase()
    {
        m_host.reset();
        m_velor.reset();
        m_feeder.reset();
    }

    void askedQuestionLandsAtTheCaret()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                                   {{"events", events({{"transcription", {{"text", "今天天气怎么样"}}},
                                                       {"answer", {{"text", "今天晴"}}}})}});
        QVERIFY(m_host->prepare(QStringLiteral("entry"), QString(), 0, 0));
        speakHolding(QStringLiteral("space"), "MAC-ASK transcription action=ask");
        QVERIFY2(entryBecomes(QStringLiteral("今天晴")),
                 qPrintable(m_host->text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        const QList<FakeBackend::Request> asks = m_velor->requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 1);
        QVERIFY(asks.first().part(QStringLiteral("audio")));
        const Json::Value context = *Json::parse(asks.first().part(QStringLiteral("context"))->content);
        QVERIFY(!context.contains("quickIntent"));
        // The snapshot of saved context and the picture of the GTK host's window.
        QVERIFY(context.contains("time"));
        QCOMPARE(context.value("kbItems", Json::Value::array()).size(), size_t(1));
        const auto screen = asks.first().part(QStringLiteral("screenContextImage"));
        QVERIFY(screen);
        QCOMPARE(screen->filename, std::optional<QString>(QStringLiteral("screen.jpg")));
        QVERIFY(!QImage::fromData(screen->content, "JPEG").isNull());
        // The file went to the private temporary folder, and goes once the request is done.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !QDirIterator(m_temp.path(), {QStringLiteral("velor-screen-*")}, QDir::Files, QDirIterator::Subdirectories)
                            .hasNext();
            },
            30000));
    }

    void spokenTranslationLandsAtTheCaret()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                                   {{"events", events({{"transcription", {{"text", "今天天气怎么样"}}},
                                                       {"answer", {{"text", "How is the weather"}}}})}});
        QVERIFY(m_host->prepare(QStringLiteral("entry"), QString(), 0, 0));
        speakHolding(QStringLiteral("Shift_L"), "MAC-ASK transcription action=translate");
        QVERIFY2(entryBecomes(QStringLiteral("How is the weather")),
                 qPrintable(m_host->text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        const QList<FakeBackend::Request> asks = m_velor->requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 2);
        const std::optional<Json::Value> context = Json::parse(asks.last().part(QStringLiteral("context"))->content);
        QCOMPARE(Json::require<QString>(*context, "quickIntent"), QStringLiteral("translate"));
        QCOMPARE(Json::require<bool>(*context, "kbRetrieval"), false);
    }

    // Over a selection the same keys translate it in place, without recording anything.
    void selectionIsTranslatedInPlace()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/keyboard/action"),
                                   {{"events", events({{"answer_chunk", {{"delta", "Hello"}}}, {"answer", {{"text", "Hello"}}}})}});
        QVERIFY(m_host->prepare(QStringLiteral("entry"), QStringLiteral("你好，世界"), 0, 2));
        const qsizetype before = output().size();
        QVERIFY(keys(true, {QStringLiteral("105")}));
        QVERIFY(keys(true, {QStringLiteral("Shift_L")}));
        QVERIFY2(m_velor->waitForOutputAfter(before, "MAC-START action=translate route=selection from=writable"),
                 output().right(4000).constData());
        QVERIFY(keys(false, {QStringLiteral("Shift_L")}));
        QVERIFY(keys(false, {QStringLiteral("105")}));
        QVERIFY2(entryBecomes(QStringLiteral("Hello，世界")),
                 qPrintable(m_host->text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        QVERIFY2(m_velor->waitForOutputAfter(before, "window=no"), output().right(4000).constData());
        QVERIFY(!output().mid(before).contains("audioStarted="));
        QCOMPARE(m_velor->requestsTo(QStringLiteral("/keyboard/action")).size(), 1);
        QCOMPARE(m_velor->requestsTo(QStringLiteral("/ask")).size(), 2); // only the two spoken rounds
    }
};

VELOR_TEST(AskLaunchTest)
#include "AskLaunchTest.moc"
