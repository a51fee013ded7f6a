// The offline-dictation switch in the running program (tests/support DictationRoad), with an
// English interface, the account offering offline dictation and the fake backend up and answering:
// with the switch on (en-US, Debian's pocketsphinx model) a spoken "hello world" is recognised on
// this machine and pasted at the GTK entry's caret, and the backend gets no dictation; with it off
// the same round goes to the backend, whose text is pasted.

#include "platform/preferences/Preferences.h"

#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <memory>

namespace {

const QString kServiceText = QStringLiteral("the service's words");

} // namespace

class OfflineDictationLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;
    std::vector<std::int16_t> m_helloWorld;

    LaunchedVelor &velor() { return m_road->velor(); }
    QByteArray tail() const { return m_road->output().right(4000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_road = std::make_unique<DictationRoad>();
        const bool started = m_road->start();
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("OFFLINE DICTATION LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
        m_road->backend().respond(QStringLiteral("GET"), QStringLiteral("/me/quota"),
                                  FakeBackend::accountRecord({{"features", {{"offlineDictation", "on"}}}}));
        m_road->answerDictations(kServiceText);
        m_helloWorld = PulseTestAudio::spokenAmerican(m_road->workFolder(), QStringLiteral("hello world"));
        QVERIFY(m_helloWorld.size() > 8000);
    }
    void cleanupTestCase() { m_road.reset(); }
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_road)
            m_road->keepLog(QStringLiteral("OfflineDictationLaunchTest"));
    }

    void theSwitchDecidesWhereTheAudioGoes_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addRow("on: recognised on this machine") << true;
        QTest::addRow("off: the service") << false;
    }
    void theSwitchDecidesWhereTheAudioGoes()
    {
        QFETCH(bool, offline);
        // The next start reads the switch, and the account record that offers the feature.
        QVERIFY(velor().stop());
        {
            auto written = velor().preferences();
            written->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("en"));
            if (offline)
                written->setValue(QStringLiteral("mac.voice.offlineLocale"), QStringLiteral("en-US"));
            else
                written->remove(QStringLiteral("mac.voice.offlineLocale"));
            written->flush();
        }
        const qsizetype before = m_road->output().size();
        QVERIFY2(velor().start() && velor().waitForOutputAfter(before, "MAC-START deferred=done"), tail().constData());
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
        QVERIFY(m_road->host().prepare(QStringLiteral("entry"), QString(), 0, 0));
        const qsizetype uploads = velor().requestsTo(QStringLiteral("/dictate")).size();

        const std::optional<DictationRoad::Hold> hold = m_road->speakHeldBriefly({DictationRoad::kRightControl}, m_helloWorld, 500);
        QVERIFY2(hold, tail().constData());
        QVERIFY2(QTest::qWaitFor([&] { return !m_road->host().text(QStringLiteral("entry")).isEmpty(); }, LaunchedVelor::kTimeoutMs),
                 tail().constData());
        const QString pasted = m_road->host().text(QStringLiteral("entry"));
        if (offline) {
            QVERIFY2(pasted != kServiceText, qPrintable(pasted));
            QVERIFY2(velor().waitForOutputAfter(hold->logFrom, "MAC-NET offline dictation → on-device locale=en-US"), tail().constData());
            QCOMPARE(velor().requestsTo(QStringLiteral("/dictate")).size(), uploads);
        } else {
            QCOMPARE(pasted, kServiceText);
            QCOMPARE(velor().requestsTo(QStringLiteral("/dictate")).size(), uploads + 1);
        }
    }
};

VELOR_TEST(OfflineDictationLaunchTest)
#include "OfflineDictationLaunchTest.moc"
