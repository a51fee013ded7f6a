// Live captions of spoken English through pocketsphinx: 48 kHz float chunks of 20 ms in, caption
// text out on the GUI thread.
#include "speech/VeskLiveCaptionSession.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace std::chrono_literals;

// The same synthesised "hello world" goes through a new session in each test. An en-US session
// must turn it into captions, while a zh-CN session must end on its own with none. The tests judge
// a session by the captions it delivers and by its diagnostics.
class LiveCaptionsOnPocketSphinxTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raw bytes at four per sample, so one second of audio takes 48000 * 4 = 192,000 bytes.
    QByteArray m_samples; // 48 kHz mono float

    // Feeds the whole recording in one go, without waiting for the real time between chunks, so
    // the session is returned with audio possibly still pending. `captions` and `offGuiThread` are
    // captured by reference and must outlive the delivery of updates.
    std::shared_ptr<VeskLiveCaptionSession> start(const QString &locale, QObject *context, QStringList &captions,
                                                  bool &offGuiThread)
    {
        VeskLiveCaptionSession::Options options;
        options.locale = locale;
        options.source = QStringLiteral("mac-recording");
        options.sampleRate = 48000;
        options.hints = [] { return QStringList{}; };
        options.updateContext = context; // updates still queued when it goes are dropped
        // The flag is set and never cleared, so a single update on the wrong thread still shows
        // when the test checks it at the end.
        options.onUpdate = [&captions, &offGuiThread](const QString &text) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offGuiThread = true;
            captions.append(text);
        };
        auto session = VeskLiveCaptionSession::create(std::move(options));
        // 20 ms at 48 kHz is 960 samples, or 3840 bytes. `mid` stops at the end of the data, so
        // the last chunk may be shorter.
        constexpr qsizetype chunkBytes = 960 * 4; // 20 ms
        for (qsizetype offset = 0; offset < m_samples.size(); offset += chunkBytes)
            session->feed(m_samples.mid(offset, chunkBytes));
        return session;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString spoken = m_dir.filePath(QStringLiteral("spoken.wav"));
        const QString raw = m_dir.filePath(QStringLiteral("spoken.f32"));
        QVERIFY(TestHelpers::toolSucceeds(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "170", "-w", spoken, "hello world"}));
        // Silence after the words: the decoder ends the utterance well before the input ends.
        QVERIFY(TestHelpers::toolSucceeds(QStringLiteral("sox"), {spoken, "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "48000",
                                            "-c", "1", raw, "pad", "0.3", "1.5"}));
        QFile file(raw);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_samples = file.readAll();
        QVERIFY(m_samples.size() > 48000 * 4);
    }

    void englishCaptions()
    {
        QObject context;
        QStringList captions;
        bool offGuiThread = false;
        const auto session = start(QStringLiteral("en-US"), &context, captions, offGuiThread);
        // Either word is enough, in any letter case. The updates are joined first, so it doesn't
        // matter which of them carried the word.
        const auto heard = [&captions] {
            const QString text = captions.join(QLatin1Char(' ')).toLower();
            return text.contains(QLatin1String("hello")) || text.contains(QLatin1String("world"));
        };
        // The waiting macro keeps the event loop running, which queued updates need to reach
        // `captions` on this thread.
        QTRY_VERIFY_WITH_TIMEOUT(heard(), 120000);
        // Every chunk taken: only silence is left for the decoder.
        QTRY_VERIFY_WITH_TIMEOUT(session->diagnostics().pendingFrames == 0, 120000);
        // The worker is waited for after the stop, so the diagnostics read below describe a
        // finished session.
        session->stop();
        QVERIFY(session->waitForWorker(60s));
        const auto d = session->diagnostics();
        QCOMPARE(d.end, QStringLiteral("stopped"));
        QCOMPARE(d.engine, QStringLiteral("speech"));
        QCOMPARE(d.refused, qint64(0));
        QVERIFY(d.updates >= 1);
        QVERIFY(!offGuiThread);
        QCOMPARE(session->workerResult(), std::nullopt);
    }

    void chineseHasNoModel()
    {
        QObject context;
        QStringList captions;
        bool offGuiThread = false;
        const auto session = start(QStringLiteral("zh-CN"), &context, captions, offGuiThread);
        // Nothing calls `stop()` here: the worker has to finish by itself when the locale has no
        // usable model.
        QVERIFY(session->waitForWorker(60s));
        // Delivers whatever was queued, so a stray caption would be in the list before it is
        // checked for being empty.
        QCoreApplication::processEvents();
        QCOMPARE(session->diagnostics().end, QStringLiteral("noUsableModel"));
        QVERIFY(captions.isEmpty());
    }
};

VELOR_TEST(LiveCaptionsOnPocketSphinxTest)
#include "LiveCaptionsOnPocketSphinxTest.moc"
