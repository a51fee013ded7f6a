// The live caption session on the scripted recognition: admission and backlog, the analyzer
// feed, result collection and the engine chain of a run with its end states.
#include "core/VelorError.h"
#include "speech/AnalyzerFeed.h"
#include "speech/VeskLiveCaptionSession.h"

#include "fakes/FakeSpeechRecognition.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;
using Kind = TranscriberKind;
using Status = SpeechAssetStatus;
using Session = VeskLiveCaptionSession;

namespace {

constexpr auto kWait = 20s; // bound for events that come in milliseconds on an idle machine

// Gives null when the rate allows no session, so a caller that passes a doubtful rate must check.
// The defaults describe a live session: no transcript, no hints, installs allowed.
std::shared_ptr<Session> makeSession(const QString &locale, double rate, bool collects = false,
                                     QStringList hints = {}, bool noAssetInstall = false)
{
    Session::Options options;
    options.locale = locale;
    options.source = QStringLiteral("test");
    options.sampleRate = rate;
    options.collectsTranscript = collects;
    options.noAssetInstall = noAssetInstall;
    // Captures the list by value, because the session can call this after makeSession has
    // returned.
    options.hints = [hints] { return hints; };
    return Session::create(std::move(options));
}

// Cuts the time mark off each step, so "a@0 b@12" becomes "a b". The marks differ from run to run,
// while the names and their order can be compared. Works on a copy, as remove() edits in place.
QString stepNames(const QString &steps)
{
    QString names = steps;
    return names.remove(QRegularExpression(QStringLiteral("@\\d+")));
}

// Results handed out one by one, then the end (or a failure).
class ListAnalyzer final : public SpeechAnalyzer {
public:
    explicit ListAnalyzer(QList<SpeechResult> results, bool fail = false) : m_results(std::move(results)), m_fail(fail) {}
    // collectResults is tested by pulling results alone, so the calls that would drive an analyzer
    // do nothing here.
    void prepare(const SpeechAudioFormat &) override {}
    void start(std::shared_ptr<SpeechInput>) override {}
    void startFile(const QString &, bool) override {}
    bool setContext(const QStringList &) override { return false; }
    void finalizeThroughEndOfInput() override {}
    void cancelAndFinishNow() override {}
    // The end is reported on the call after the last result, not along with it: two results take
    // three calls. The timeout is ignored because this analyzer has no reason to wait.
    std::optional<SpeechResult> nextResult(std::chrono::milliseconds, bool &finished) override
    {
        finished = m_results.isEmpty();
        // The failure comes once the list is used up. With an empty list the first call throws.
        if (finished && m_fail)
            throw SpeechError("failed");
        if (finished)
            return std::nullopt;
        return m_results.takeFirst();
    }

private:
    QList<SpeechResult> m_results;
    bool m_fail;
};

// Two characters of prefix are cut off and "f:" marks a final result; any other prefix gives a
// volatile one. "v:hi " becomes the volatile text "hi " with its space kept.
QList<SpeechResult> parseResults(const QStringList &encoded)
{
    QList<SpeechResult> results;
    for (const QString &item : encoded)
        results.append({item.mid(2), item.startsWith(QLatin1String("f:"))});
    return results;
}

} // namespace

// The static helpers are tested on the test's own thread with hand-made input. Tests that create a
// session also start its worker, so they wait for it before they read final values or let the fake
// go out of scope.
class LiveCaptionSessionTest : public QObject {
    Q_OBJECT

private slots:
    void creation_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("backlog"); // 0: no session
        // The backlog is four seconds of audio: 4 × 16000 = 64000 frames.
        QTest::newRow("16 kHz") << 16000.0 << qint64(64000);
        QTest::newRow("44.1 kHz") << 44100.0 << qint64(176400);
        QTest::newRow("48 kHz") << 48000.0 << qint64(192000);
        QTest::newRow("zero") << 0.0 << qint64(0);
        QTest::newRow("negative") << -16000.0 << qint64(0);
        QTest::newRow("NaN") << double(NAN) << qint64(0);
        QTest::newRow("infinite") << double(INFINITY) << qint64(0);
        // Four seconds at 0.1 Hz are 0.4 of a frame. A backlog that can't hold one frame gives no
        // session, though the rate itself is positive and finite.
        QTest::newRow("below a frame") << 0.1 << qint64(0);
    }
    void creation()
    {
        QFETCH(double, rate);
        QFETCH(qint64, backlog);
        FakeSpeechRecognition fake;
        const auto session = makeSession(QStringLiteral("de-DE"), rate);
        // A null session is mapped to 0, so the rows without a session use the same comparison.
        QCOMPARE(session ? session->backlogFrames() : 0, backlog);
        // The fake is declared before the session and must outlast the worker that uses it.
        if (session)
            QVERIFY(session->waitForWorker(kWait));
    }

    // Chunks offered to a 16 kHz session whose input nobody takes (no model: the worker ends).
    void admission_data()
    {
        QTest::addColumn<QList<qint64>>("chunks");
        QTest::addColumn<QList<bool>>("admitted");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<qint64>("peakMs");
        // 62976 + 1024 is exactly 64000: the limit itself is still admitted, and 64000 frames at
        // 16 kHz are 4000 ms.
        QTest::newRow("up to the limit") << QList<qint64>{62976, 1024} << QList<bool>{true, true} << qint64(64000)
                                         << qint64(4000);
        // 63000 + 1024 would be 64024, so the second chunk is refused whole and the pending count
        // stays at 63000. That is 3937.5 ms, reported with the fraction dropped.
        QTest::newRow("past the limit") << QList<qint64>{63000, 1024} << QList<bool>{true, false} << qint64(63000)
                                        << qint64(3937);
        QTest::newRow("empty chunk") << QList<qint64>{0} << QList<bool>{true} << qint64(0) << qint64(0);
        // At the limit one more frame is refused, yet an empty chunk still fits because it adds
        // nothing.
        QTest::newRow("full, then empty") << QList<qint64>{64000, 1, 0} << QList<bool>{true, false, true}
                                          << qint64(64000) << qint64(4000);
    }
    void admission()
    {
        QFETCH(QList<qint64>, chunks);
        QFETCH(QList<bool>, admitted);
        QFETCH(qint64, pending);
        QFETCH(qint64, peakMs);
        FakeSpeechRecognition fake;
        const auto session = makeSession(QStringLiteral("de-DE"), 16000);
        QVERIFY(session->waitForWorker(kWait)); // the input is closed: offers are only counted
        // Nothing drains the backlog any more, so the pending and peak values depend on these
        // chunks alone and can be compared exactly.
        for (int i = 0; i < chunks.size(); ++i)
            QCOMPARE(session->feed(std::vector<float>(std::size_t(chunks[i]), 0.1f)), admitted[i]);
        const Session::Diagnostics d = session->diagnostics();
        // Offered counts refused and empty chunks as well, so it equals the number of calls to
        // feed.
        QCOMPARE(d.offered, qint64(chunks.size()));
        QCOMPARE(d.refused, qint64(admitted.count(false)));
        QCOMPARE(d.pendingFrames, pending);
        QCOMPARE(d.peakPendingMs, peakMs);
        QCOMPARE(d.end, QStringLiteral("noUsableModel"));
    }

    void frameCounts()
    {
        // A frame is one 4-byte float and an incomplete one at the end is not counted: 4097 bytes
        // give 1024 frames, 10 bytes give 2.
        QCOMPARE(Session::frameCount(QByteArray(4097, '\0')), qint64(1024));
        QCOMPARE(Session::frameCount(QByteArray(10, '\0')), qint64(2));
        QCOMPARE(Session::frameCount(std::vector<float>(960)), qint64(960));
        // The converted length plus 32 spare frames: 960 × 16000 / 48000 = 320, so 352. With equal
        // rates it is 1024 + 32 = 1056.
        QCOMPARE(AnalyzerFeed::outputCapacity(960, 48000, 16000), qint64(352));
        QCOMPARE(AnalyzerFeed::outputCapacity(1024, 16000, 16000), qint64(1056));
    }

    void gain_data()
    {
        QTest::addColumn<float>("gain");
        QTest::addColumn<QList<float>>("input");
        QTest::addColumn<QList<float>>("expected");
        // Doubling gives 0.6, -1.4 and 1.2, and the last two are cut to the range -1 to 1.
        QTest::newRow("clamped") << 2.0f << QList<float>{0.3f, -0.7f, 0.6f} << QList<float>{0.6f, -1.0f, 1.0f};
        // NaN has to come out as an ordinary sample; the clamp turns it into the lower bound.
        QTest::newRow("NaN") << 2.0f << QList<float>{float(NAN)} << QList<float>{-1.0f};
        // A gain of 1 takes the copying path without the clamp, so samples beyond ±1 pass
        // unchanged.
        QTest::newRow("unity copies") << 1.0f << QList<float>{1.5f, -3.0f} << QList<float>{1.5f, -3.0f};
    }
    void gain()
    {
        QFETCH(float, gain);
        QFETCH(QList<float>, input);
        QFETCH(QList<float>, expected);
        const std::vector<float> samples(input.cbegin(), input.cend());
        // The same samples as raw bytes. A chunk can hold either form, and both must give the same
        // output.
        const QByteArray bytes(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 4));
        for (const Session::Samples &chunk : {Session::Samples(samples), Session::Samples(bytes)}) {
            // Sized beforehand, because copySamples writes through a bare pointer and can't grow
            // the vector.
            std::vector<float> out(samples.size());
            AnalyzerFeed::copySamples(chunk, out.data(), gain);
            QCOMPARE(QList<float>(out.cbegin(), out.cend()), expected);
        }
    }

    // A producer feeding while the analyzer drains never sees the backlog leave its bounds.
    void backlogStaysBounded()
    {
        FakeSpeechRecognition fake;
        fake.support(Kind::speech, QStringLiteral("en-US"), Status::installed);
        const auto session = makeSession(QStringLiteral("en-US"), 16000);
        // The checker thread just counts. The comparison waits until both threads are joined, so
        // the QtTest macros run on the test's own thread.
        std::atomic<bool> producing{true};
        std::atomic<int> violations{0};
        std::thread checker([&] {
            while (producing.load()) {
                const auto d = session->diagnostics();
                // Taken from one snapshot, so both bounds are tested against the same count even
                // while the producer and the worker are changing it.
                if (d.pendingFrames < 0 || d.pendingFrames > session->backlogFrames())
                    ++violations;
                std::this_thread::yield();
            }
        });
        std::thread producer([&] {
            // 2000 chunks of 1024 frames are 128 s of audio against a backlog of 4 s, so chunks
            // may well be refused. The result of feed is ignored, since any mix of admitted and
            // refused is fine here.
            for (int i = 0; i < 2000; ++i)
                session->feed(std::vector<float>(1024, 0.05f));
            // Ends the checker's loop; without it the join of the checker below would not return.
            producing.store(false);
        });
        producer.join();
        checker.join();
        session->stop();
        QVERIFY(session->waitForWorker(kWait));
        const auto d = session->diagnostics();
        QCOMPARE(violations.load(), 0);
        QCOMPARE(d.offered, qint64(2000));
        // Stopping may leave frames that were not taken, so the final count is checked against the
        // bounds and not against zero.
        QVERIFY(d.pendingFrames >= 0 && d.pendingFrames <= session->backlogFrames());
        QCOMPARE(d.convertFailed, qint64(0));
    }

    void collection_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("collects");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QStringList>("results"); // "v:" volatile, "f:" final
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("transcript"); // null: absent

        // A volatile result is shown after the finals collected so far but does not enter the
        // transcript. No space is added between them, hence "hello worldhow".
        QTest::newRow("volatile, final, joined") << "en-US" << true << false
                                                 << QStringList{"v:hello", "f:hello world", "v:how"}
                                                 << QStringList{"hello", "hello world", "hello worldhow"}
                                                 << "hello world";
        // The space before "how" is part of the result itself, so the joined text reads correctly.
        QTest::newRow("engine spacing") << "en-US" << true << false << QStringList{"f:hello world", "f: how"}
                                        << QStringList{"hello world", "hello world how"} << "hello world how";
        // A run of line breaks becomes one space in the caption. This row does not collect, so no
        // transcript is expected.
        QTest::newRow("lines joined") << "en-US" << false << false << QStringList{"v:a\n\nb"} << QStringList{"a b"}
                                      << QString();
        // "hi " equals "hi" once trimmed, and the final brings the same text again. An unchanged
        // caption is not posted twice.
        QTest::newRow("duplicates") << "en-US" << false << false << QStringList{"v:hi", "v:hi ", "f:hi"}
                                    << QStringList{"hi"} << QString();
        // 104 characters, of which the last 96 are shown: 92 times x, then 0123. The digits prove
        // that the end is kept and not the beginning.
        const QString longText = QString(100, u'x') + QStringLiteral("0123");
        QTest::newRow("96 tail") << "en-US" << false << false << QStringList{"f:" + longText}
                                 << QStringList{longText.right(96)} << QString();
        // Just the caption is tidied: the space goes and the full stop becomes the Japanese one.
        // The transcript keeps the text as the engine gave it.
        QTest::newRow("japanese") << "ja-JP" << true << false << QStringList{"f:これは テスト."}
                                  << QStringList{"これはテスト。"} << "これはテスト.";
        QTest::newRow("chinese") << "zh-CN" << true << false << QStringList{"f:你好 , 世界"}
                                 << QStringList{"你好，世界"} << "你好 , 世界";
        // 1000 + 501 = 1501 units, one over the limit. The transcript is then dropped altogether,
        // not shortened, while captions go on.
        QTest::newRow("over 1500 units") << "en-US" << true << false
                                         << QStringList{"f:" + QString(1000, u'a'), "f:" + QString(501, u'b')}
                                         << QStringList{QString(96, u'a'), QString(96, u'b')} << QString();
        // The same length with the full transcript asked for: nothing is dropped, and even the
        // final line break stays.
        QTest::newRow("full transcript unbounded") << "en-US" << true << true
                                                   << QStringList{"f:" + QString(1000, u'a'), "f:" + QString(501, u'b') + "\n"}
                                                   << QStringList{QString(96, u'a'), QString(96, u'b')}
                                                   << QString(1000, u'a') + QString(501, u'b') + "\n";
        // Blank text posts no caption, and a final that is blank leaves no transcript either, not
        // an empty one.
        QTest::newRow("all blank") << "en-US" << true << false << QStringList{"v: ", "f:\n"} << QStringList{}
                                   << QString();
    }
    void collection()
    {
        QFETCH(QString, locale);
        QFETCH(bool, collects);
        QFETCH(bool, full);
        QFETCH(QStringList, results);
        QFETCH(QStringList, captions);
        QFETCH(QString, transcript);
        ListAnalyzer analyzer(parseResults(results));
        Session::Trace trace;
        QStringList shown;
        Session::Collection c;
        c.locale = locale;
        c.collectsTranscript = collects;
        c.fullTranscript = full;
        // The collection refers to this trace and to the list of captions by address, so both must
        // live until collectResults returns.
        c.trace = &trace;
        c.endSignal = std::make_shared<Session::EndSignal>();
        c.post = [&](const QString &text) { shown.append(text); };
        const std::optional<QString> result = Session::collectResults(analyzer, c, CancelToken());
        QCOMPARE(shown, captions);
        // A null string in the row stands for no transcript; an empty one would mean a transcript
        // without text. isNull tells them apart, isEmpty would not.
        QCOMPARE(result.has_value(), !transcript.isNull());
        if (result)
            QCOMPARE(*result, transcript);
        QVERIFY(c.endSignal->isFinished());
        // Counts the captions posted, not the results received: in the duplicates row three
        // results make one update.
        QCOMPARE(trace.value.updates, qint64(captions.size()));
        // The time of the first text stays negative until a caption has been posted.
        QCOMPARE(trace.value.firstTextMs >= 0, !captions.isEmpty());
    }

    // Cancellation seen at the next result, and a failing sequence, both finish the end signal.
    void collectionEndsOnCancellationAndFailure()
    {
        CancelSource cancelled;
        cancelled.cancel();
        for (const bool fail : {false, true}) {
            // In the cancelled case a result is waiting, so the exception shows that it is not
            // delivered after a cancel. In the failing case the list is empty and the token is not
            // cancelled, so the analyzer's own error must come through.
            ListAnalyzer analyzer(fail ? QList<SpeechResult>{} : QList<SpeechResult>{{QStringLiteral("late"), false}}, fail);
            Session::Collection c;
            c.endSignal = std::make_shared<Session::EndSignal>();
            if (fail)
                QVERIFY_THROWS_EXCEPTION(SpeechError, (void)Session::collectResults(analyzer, c, CancelToken()));
            else
                QVERIFY_THROWS_EXCEPTION(CancelledError, (void)Session::collectResults(analyzer, c, cancelled.token()));
            // The signal has to be finished on the way out by exception too, or whoever waits for
            // the end of the results would go on waiting.
            QVERIFY(c.endSignal->isFinished());
        }
    }

    void diagnosticsRules()
    {
        Session::Trace trace;
        Session::markStep(QStringLiteral("a"), 0, trace);
        Session::markStep(QStringLiteral("b"), 0, trace);
        Session::markStep(QStringLiteral("c"), 0, trace);
        QCOMPARE(stepNames(trace.value.steps), QStringLiteral("a b c"));
        Session::Diagnostics d;
        // With no end noted before, the result decides, and a missing one gives "noText". An end
        // that is already set wins even over a text, as the second call shows.
        d.settleEnd(std::nullopt);
        QCOMPARE(d.end, QStringLiteral("noText"));
        d.end = QStringLiteral("cancelled");
        d.settleEnd(QStringLiteral("text"));
        QCOMPARE(d.end, QStringLiteral("cancelled"));
    }

    void runs_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("collects");
        QTest::addColumn<bool>("noAssetInstall");
        QTest::addColumn<QStringList>("setup"); // "kind:locale:status"
        // The steps name the asset checks in the order they were made, so a row fixes which engine
        // is tried first and where the search stops.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("installs");
        QTest::addColumn<QString>("engine");

        QTest::newRow("en-US live") << "en-US" << false << false << QStringList{"speech:en-US:installed"}
                                    << "speechAsset started" << "stopped" << QStringList{} << "speech";
        QTest::newRow("en-US no model") << "en-US" << false << false << QStringList{} << "" << "noUsableModel"
                                        << QStringList{} << "none";
        // Speech is tried first and is unsupported, so the chain moves on to dictation. Both
        // checks leave a step.
        QTest::newRow("en-US falls back to dictation")
            << "en-US" << false << false << QStringList{"speech:en-US:unsupported", "dictation:en-US:installed"}
            << "speechAsset dictationAsset started" << "stopped" << QStringList{} << "dictation";
        // The asset is available but not installed. The check appears twice with a single install,
        // whereas zh-TW below reaches its install with one check.
        QTest::newRow("ja-JP live") << "ja-JP" << false << false << QStringList{"dictation:ja-JP:supported"}
                                    << "dictationAsset dictationAsset started" << "stopped"
                                    << QStringList{"dictation:ja-JP"} << "dictation";
        QTest::newRow("zh-TW installs at once") << "zh-TW" << false << false << QStringList{"dictation:zh-TW:supported"}
                                                << "dictationAsset started" << "stopped"
                                                << QStringList{"dictation:zh-TW"} << "dictation";
        // Both engines could be installed, but installing is not allowed, so each is checked and
        // passed over, and no engine starts.
        QTest::newRow("zh-CN collecting, no install")
            << "zh-CN" << true << true << QStringList{"dictation:zh-CN:supported", "speech:zh-CN:supported"}
            << "dictationAsset speechAsset" << "noUsableModel" << QStringList{} << "none";
        // Both engines are installed, yet a collecting run takes speech, and dictation is not even
        // checked.
        QTest::newRow("ko-KR collecting with hints")
            << "ko-KR" << true << false << QStringList{"dictation:ko-KR:installed", "speech:ko-KR:installed"}
            << "speechAsset started" << "complete" << QStringList{} << "speech";
    }
    void runs()
    {
        QFETCH(QString, locale);
        QFETCH(bool, collects);
        QFETCH(bool, noAssetInstall);
        QFETCH(QStringList, setup);
        QFETCH(QString, steps);
        QFETCH(QString, end);
        QFETCH(QStringList, installs);
        QFETCH(QString, engine);
        // Captions can carry a notice in the app's language, so the language is fixed for the run.
        TestHelpers::L10nScope english(AppLanguage::english);
        FakeSpeechRecognition fake;
        for (const QString &item : setup) {
            const QStringList parts = item.split(QLatin1Char(':'));
            const Kind kind = parts[0] == QLatin1String("speech") ? Kind::speech : Kind::dictation;
            const QHash<QString, Status> statuses{{"installed", Status::installed},
                                                  {"supported", Status::supported},
                                                  {"unsupported", Status::unsupported}};
            fake.support(kind, parts[1], statuses.value(parts[2]));
        }
        fake.script = {{0, {QStringLiteral("안녕하세요"), true}}};
        const QStringList hints{QStringLiteral("Velor")};
        const auto session = makeSession(locale, 48000, collects, hints, noAssetInstall);
        // 5 × 960 frames are 100 ms at 48 kHz, far below the backlog of 192000. No chunk is
        // refused, which in a collecting run would spoil the end state.
        for (int i = 0; i < 5; ++i)
            session->feed(std::vector<float>(960, 0.1f));
        if (end == QLatin1String("stopped")) {
            // A live run is stopped by its owner once its caption came.
            QTRY_VERIFY_WITH_TIMEOUT(session->diagnostics().updates == 1, 20000);
            session->stop();
        } else {
            // Closing the input lets a collecting run finish by itself. Rows without a usable
            // model come here too; their worker ends without an engine.
            session->finishInput();
        }
        QVERIFY(session->waitForWorker(kWait));
        const Session::Diagnostics d = session->diagnostics();
        QCOMPARE(stepNames(d.steps), steps);
        QCOMPARE(d.end, end);
        QCOMPARE(fake.installs, installs);
        QCOMPARE(d.engine, engine);
        // A transcript is handed out by a run that completed, not by one that was stopped or found
        // no model.
        QCOMPARE(session->workerResult().has_value(), end == QLatin1String("complete"));
        // The hints reach the analyzer's context just when the run collects and an engine was
        // found.
        if (collects && d.engine != QLatin1String("none"))
            QCOMPARE(fake.contexts, hints);
    }

    // Closing the input of a collecting session finalizes it; a refused chunk abandons it.
    void collectingEnds_data()
    {
        QTest::addColumn<bool>("overflow");
        QTest::addColumn<QString>("end");
        QTest::newRow("finalized") << false << "complete";
        QTest::newRow("refused chunk") << true << "incomplete";
    }
    void collectingEnds()
    {
        QFETCH(bool, overflow);
        QFETCH(QString, end);
        FakeSpeechRecognition fake;
        fake.support(Kind::speech, QStringLiteral("en-US"), Status::installed);
        fake.script = {{0, {QStringLiteral("hello"), true}}};
        Session::Options options;
        options.locale = QStringLiteral("en-US");
        options.sampleRate = 16000;
        options.collectsTranscript = true;
        options.hints = [] { return QStringList{}; };
        auto session = Session::create(options);
        session->feed(std::vector<float>(320, 0.1f));
        // 70000 frames are more than the whole backlog of 64000, so the chunk is refused even if
        // the worker has already taken the first 320.
        if (overflow)
            QVERIFY(!session->feed(std::vector<float>(70000, 0.1f)));
        session->finishInput();
        QVERIFY(session->waitForWorker(kWait));
        QCOMPARE(session->diagnostics().end, end);
        // After a lost chunk the text would have a gap, so no transcript is given although "hello"
        // may have been recognised.
        QCOMPARE(session->workerResult(), overflow ? std::nullopt : std::optional<QString>(QStringLiteral("hello")));
        QCOMPARE(fake.finalized, !overflow);
    }

    void stoppedRunWithFailingCollectorIsCancelled()
    {
        FakeSpeechRecognition fake;
        fake.support(Kind::speech, QStringLiteral("en-US"), Status::installed);
        fake.failOnCancel = true;
        const auto session = makeSession(QStringLiteral("en-US"), 16000);
        // Stopping must hit a running analyzer; before "started" there would be no collector to
        // fail.
        QTRY_VERIFY_WITH_TIMEOUT(session->diagnostics().steps.contains(QLatin1String("started")), 20000);
        session->stop();
        QVERIFY(session->waitForWorker(kWait));
        // The collector's error is a consequence of the stop, so the run must end as cancelled and
        // not as failed.
        QCOMPARE(session->diagnostics().end, QStringLiteral("cancelled"));
    }

    void hintsOnlyWhenCollecting()
    {
        FakeSpeechRecognition fake;
        // Atomic because the session's worker may be the one that calls the hints. It is declared
        // before the sessions that count in it, so it outlives them.
        std::atomic<int> calls{0};
        Session::Options options;
        options.locale = QStringLiteral("de-DE");
        options.sampleRate = 16000;
        options.hints = [&calls] {
            ++calls;
            return QStringList{};
        };
        // Passed as a copy and not moved, since the same options serve the second session below.
        const auto live = Session::create(options);
        QVERIFY(live->waitForWorker(kWait));
        QCOMPARE(calls.load(), 0);
        options.collectsTranscript = true;
        const auto collecting = Session::create(options);
        QVERIFY(collecting->waitForWorker(kWait));
        // The hints are asked for once, even though no model exists for this locale and no engine
        // can use them.
        QCOMPARE(calls.load(), 1);
    }

    void noticeWhileTheModelIsPrepared()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        FakeSpeechRecognition fake;
        fake.support(Kind::speech, QStringLiteral("en-US"), Status::supported);
        Session::Trace trace;
        QStringList posted;
        const auto post = [&](const QString &text) { posted.append(text); };
        // The model still has to be installed in all three calls. The false flag alone must
        // suppress the notice here.
        Session::noticeModelPreparation(QStringLiteral("en-US"), false, trace, CancelToken(), post);
        QVERIFY(posted.isEmpty());
        Session::noticeModelPreparation(QStringLiteral("en-US"), true, trace, CancelToken(), post);
        QCOMPARE(posted, QStringList{QStringLiteral("Preparing the captions model…")});
        // Pretends that a caption has been shown. A notice now would replace real text, so the
        // third call must add nothing.
        trace.value.updates = 1;
        Session::noticeModelPreparation(QStringLiteral("en-US"), true, trace, CancelToken(), post);
        QCOMPARE(posted.size(), 1);
    }
};

VELOR_TEST(LiveCaptionSessionTest)
#include "LiveCaptionSessionTest.moc"
