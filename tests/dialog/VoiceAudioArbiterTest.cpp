#include "dialog/VoiceAudioArbiter.h"

#include "support/TestRegistry.h"

#include <QtTest>

// The arbiter on its own: one instance for the run, and the openers' hand-over runs the hooks that
// are set, stopDictation before releaseIdleDictationEngine, skipping the unset ones.
class VoiceAudioArbiterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneInstance() { QCOMPARE(&VoiceAudioArbiter::shared(), &VoiceAudioArbiter::shared()); }

    void handOverRunsTheSetHooksInOrder_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("release");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("none set yet") << false << false << QStringList{};
        QTest::newRow("stop only") << true << false << QStringList{"stopDictation"};
        QTest::newRow("release only") << false << true << QStringList{"releaseIdleDictationEngine"};
        QTest::newRow("both, stop first") << true << true << QStringList{"stopDictation", "releaseIdleDictationEngine"};
    }
    void handOverRunsTheSetHooksInOrder()
    {
        QFETCH(bool, stop);
        QFETCH(bool, release);
        QFETCH(QStringList, calls);
        VoiceAudioArbiter &arbiter = VoiceAudioArbiter::shared();
        QStringList log;
        arbiter.stopDictation = stop ? std::function<void()>([&log] { log << QStringLiteral("stopDictation"); }) : nullptr;
        arbiter.releaseIdleDictationEngine =
            release ? std::function<void()>([&log] { log << QStringLiteral("releaseIdleDictationEngine"); }) : nullptr;
        bool awaited = false;
        arbiter.dictationEngineSettled = [&awaited]() -> QCoro::Task<> {
            awaited = true;
            co_return;
        };
        arbiter.prepareForVoiceDialog();
        arbiter.prepareForVoiceDialog(); // every opening runs them again
        QCOMPARE(log, calls + calls);
        QVERIFY(!awaited); // the asynchronous hook is the dialog's own wait, not the openers'
        arbiter.stopDictation = nullptr;
        arbiter.releaseIdleDictationEngine = nullptr;
        arbiter.dictationEngineSettled = nullptr;
    }
};

VELOR_TEST(VoiceAudioArbiterTest)

#include "VoiceAudioArbiterTest.moc"
