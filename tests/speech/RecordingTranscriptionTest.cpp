// A finished recording transcribed on the device through pocketsphinx: WAV files at the capture
// rate, copies under other names, stored Opus streams, and the voice session's view of it.
#include "audio/FileReadError.h"
#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "core/VelorError.h"
#include "speech/OnDeviceSessionSpeech.h"
#include "speech/VeskLiveCaptionSession.h"

#include "platform/files/PrivateTemp.h"

#include "fakes/FakeSpeechRecognition.h"

#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/stat.h>
#include <future>

using namespace std::chrono_literals;

namespace {

// No text at all counts as not heard. One word of the two suffices, since the recogniser may
// mishear the other.
bool hasSpokenWords(const std::optional<QString> &text)
{
    return text && (text->contains(QLatin1String("hello"), Qt::CaseInsensitive)
                    || text->contains(QLatin1String("world"), Qt::CaseInsensitive));
}

} // namespace

// The tests that make a FakeSpeechRecognition look at choices, temporary files and cancellation
// under a fixed script; the others run the real recogniser on the spoken recording. They share one
// recording and one temporary folder, so each test has to leave both as it found them.
class RecordingTranscriptionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_temp; // the private temporary folder while the tests run
    QString m_recording;  // 48 kHz float WAV, as the recorder writes it

    // Returns an empty path when the file cannot be opened or is not written whole. An existing
    // file of that name is replaced.
    QString copyAs(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Empty when the recording cannot be read, which temporaryCopies() rejects before it goes on.
    QByteArray recordingBytes() const
    {
        QFile file(m_recording);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_temp.isValid());
        // Points the private temporary folder at one that belongs to this test alone, so any file
        // found in it after a call was left behind by that call.
        PrivateTemp::setFolderForTesting(m_temp.path());
        const QString spoken = m_dir.filePath(QStringLiteral("spoken.wav"));
        m_recording = m_dir.filePath(QStringLiteral("recording.wav"));
        QVERIFY(TestHelpers::toolSucceeds(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "170", "-w", spoken, "hello world"}));
        // Keeps the recorder's format, 32-bit float at 48 kHz, so the 16 kHz recogniser has to
        // cope with a rate that is not its own. The padding puts 0.3 s of silence before the words
        // and 1 s after.
        QVERIFY(TestHelpers::toolSucceeds(QStringLiteral("sox"), {spoken, "-e", "floating-point", "-b", "32", "-r", "48000", "-c", "1",
                                            m_recording, "pad", "0.3", "1.0"}));
    }
    // Ends the redirection while m_temp still exists; its folder is deleted only with the test
    // object.
    void cleanupTestCase() { PrivateTemp::setFolderForTesting({}); }

    // Every kind of stored recording is heard; a temporary copy never outlives the call and the
    // recording itself is left as it was.
    void recordings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("WAV at 48 kHz read in place") << QStringLiteral("wav");
        QTest::newRow("WAV under an upper-case name") << QStringLiteral("WAV");
        QTest::newRow("stored Opus stream") << QStringLiteral("opus");
    }
    void recordings()
    {
        QFETCH(QString, kind);
        // The plain "wav" row uses the shared recording itself, so the comparison at the end also
        // guards the fixture of the other tests.
        QString path = m_recording;
        if (kind == QLatin1String("WAV")) {
            path = copyAs(QStringLiteral("recording.WAV"), recordingBytes());
        } else if (kind == QLatin1String("opus")) {
            const std::optional<QByteArray> stream = UploadStream::opusData(m_recording);
            // Makes sure the bytes really are a stream; a WAV handed back here would turn this row
            // into a second WAV case.
            QVERIFY(stream && !HistoryRecording::isWAV(*stream));
            path = copyAs(QStringLiteral("recording.opus"), *stream);
        }
        QVERIFY(!path.isEmpty());
        // Taken before the call, as the comparison needs the bytes from before anything could have
        // changed them.
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        const std::optional<QString> text
            = VeskLiveCaptionSession::transcribeRecording(path, QStringLiteral("en-US"), {QStringLiteral("Velor")});
        QVERIFY2(hasSpokenWords(text), qPrintable(text.value_or(QStringLiteral("<none>"))));
        // The temporary folder must be empty again whether or not this kind of recording needed a
        // copy.
        QVERIFY(QDir(m_temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort).isEmpty());
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }

    // On the scripted recognition: which transcriber is tried first, and the first installed one
    // decides.
    void candidates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("dictionary");
        QTest::addColumn<QStringList>("models"); // "<kind>:<status>" for the locale
        QTest::addColumn<bool>("hears");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("expected"); // "-": none
        const QStringList both{"speech:installed", "dictation:installed"};
        // The non-empty dictionary puts dictation ahead of speech although both are installed; the
        // next row differs only in the empty dictionary.
        QTest::newRow("dictionary: dictation first") << "zh-CN" << QStringList{"Velor"} << both << true
                                                     << QStringList{"dictation"} << "hello";
        QTest::newRow("no dictionary: speech first") << "zh-CN" << QStringList{} << both << true
                                                     << QStringList{"speech"} << "hello";
        // Same dictionary as in the first row, yet speech goes first: here the locale outweighs
        // the dictionary.
        QTest::newRow("Japanese: speech first") << "ja-JP" << QStringList{"Velor"} << both << true
                                                << QStringList{"speech"} << "hello";
        // Dictation is first in line because of the dictionary but is only supported. It is
        // reserved, still does not count as installed, and speech takes over without an analyzer
        // ever being made for dictation.
        QTest::newRow("still not installed after reserving: next")
            << "zh-CN" << QStringList{"Velor"} << QStringList{"speech:installed", "dictation:supported"} << true
            << QStringList{"speech"} << "hello";
        // Dictation is installed too but is not tried: an installed transcriber that hears nothing
        // ends the search.
        QTest::newRow("first installed hears nothing") << "zh-CN" << QStringList{} << both << false
                                                       << QStringList{"speech"} << "-";
        QTest::newRow("nothing installed") << "zh-CN" << QStringList{} << QStringList{"speech:supported"} << true
                                           << QStringList{} << "-";
    }
    void candidates()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, dictionary);
        QFETCH(QStringList, models);
        QFETCH(bool, hears);
        QFETCH(QStringList, used);
        QFETCH(QString, expected);
        FakeSpeechRecognition fake;
        // Splits entries such as "dictation:supported" at the colon. A kind other than "speech"
        // counts as dictation and a status other than "installed" as supported, so a misspelt row
        // would pass unnoticed.
        for (const QString &model : models) {
            const QString kind = model.section(QLatin1Char(':'), 0, 0);
            const QString status = model.section(QLatin1Char(':'), 1);
            fake.support(kind == QLatin1String("speech") ? TranscriberKind::speech : TranscriberKind::dictation, locale,
                         status == QLatin1String("installed") ? SpeechAssetStatus::installed : SpeechAssetStatus::supported,
                         std::nullopt);
        }
        // Without a script the analyzer delivers no result, which is how the "hears nothing" row
        // is made.
        if (hears)
            fake.script = {FakeSpeechRecognition::Step{0, {QStringLiteral("hello"), true}, false}};

        const std::optional<QString> text = VeskLiveCaptionSession::transcribeRecording(m_recording, locale, dictionary);
        // No text becomes "-", so an empty string returned by mistake would not pass for none.
        QCOMPARE(text.value_or(QStringLiteral("-")), expected);
        QStringList kinds;
        // The modules appear in the order their analyzers were made, so the comparison covers both
        // which transcribers ran and which came first.
        for (const TranscriberModule &module : std::as_const(fake.analyzerModules))
            kinds << (module.kind == TranscriberKind::speech ? QStringLiteral("speech") : QStringLiteral("dictation"));
        QCOMPARE(kinds, used);
        // Shows that dictation was reserved before it was passed over.
        if (models.contains(QStringLiteral("dictation:supported")))
            QVERIFY(fake.reserved.contains(locale));
    }

    // What the analyzer is given, seen on the scripted recognition while it runs: a ".wav" in
    // place, anything else as a fresh "<UUID>.wav" only we may read in the private temporary
    // folder (a RIFF file copied unchanged, an Opus stream decoded to 16 kHz first); gone once the
    // call ends.
    void temporaryCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("copy"); // "none", "unchanged" or "16 kHz"
        QTest::newRow("x.wav read in place") << "x.wav" << "none";
        QTest::newRow("x.WAV copied unchanged") << "x.WAV" << "unchanged";
        QTest::newRow("x.opus decoded") << "x.opus" << "16 kHz";
    }
    void temporaryCopies()
    {
        QFETCH(QString, name);
        QFETCH(QString, copy);
        const bool opus = name.endsWith(QLatin1String(".opus"));
        const std::optional<QByteArray> stream = opus ? UploadStream::opusData(m_recording) : std::nullopt;
        const QByteArray bytes = opus ? stream.value_or(QByteArray()) : recordingBytes();
        const QString path = copyAs(name, bytes);
        // An encoding or a read that failed shows up here and not as a wrong copy further down.
        QVERIFY(!bytes.isEmpty() && !path.isEmpty());
        FakeSpeechRecognition fake;
        fake.support(TranscriberKind::speech, QStringLiteral("en-US"), SpeechAssetStatus::installed);
        fake.script = {FakeSpeechRecognition::Step{0, {QStringLiteral("hello"), true}, false}};
        QStringList seen;
        QByteArray seenBytes;
        mode_t seenMode = 0;
        // The copy exists only during the call, so it has to be looked at from inside, at the
        // moment the analyzer is made. Set before the call; the lambda writes to the locals above.
        fake.onAnalyzerMade = [&] {
            seen = QDir(m_temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
            if (seen.size() == 1) {
                QFile file(m_temp.filePath(seen.first()));
                seenBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                struct stat status {};
                // Drops the file type and keeps the permission bits with setuid, setgid and
                // sticky: a regular file's 0100600 becomes 0600, so an extra bit of either sort
                // would fail the comparison.
                if (::stat(QFile::encodeName(file.fileName()).constData(), &status) == 0)
                    seenMode = status.st_mode & 07777;
            }
        };

        QCOMPARE(VeskLiveCaptionSession::transcribeRecording(path, QStringLiteral("en-US"), {}), QStringLiteral("hello"));
        if (copy == QLatin1String("none")) {
            QCOMPARE(seen, QStringList());
        } else {
            QCOMPARE(seen.size(), 1);
            // The hex digits must be upper case and the ending lower case, in groups of
            // 8-4-4-4-12.
            static const QRegularExpression uuidName(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$"));
            QVERIFY2(uuidName.match(seen.first()).hasMatch(), qPrintable(seen.first()));
            QCOMPARE(seenMode, mode_t(0600));
            if (copy == QLatin1String("unchanged")) {
                QCOMPARE(seenBytes, bytes);
            } else {
                QVERIFY(HistoryRecording::isWAV(seenBytes));
                quint32 rate = 0;
                // The sample rate is at byte 24 of the WAV header: 12 bytes of RIFF, 8 of format
                // chunk header, 2 for the format and 2 for the channels come before it. It is
                // stored little-endian and copied as it is, which assumes a little-endian machine.
                std::memcpy(&rate, seenBytes.constData() + 24, 4);
                QCOMPARE(rate, 16000u);
            }
        }
        QVERIFY(QDir(m_temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }

    // Cancelling while the analyzer works through the file stops it; the call ends with the
    // cancellation and leaves no copy behind.
    void cancellationMidFile()
    {
        const std::optional<QByteArray> stream = UploadStream::opusData(m_recording);
        QVERIFY(stream);
        const QString path = copyAs(QStringLiteral("long.opus"), *stream);
        FakeSpeechRecognition fake;
        // Only one transcriber is installed, so one analyzer is made. The hook below sets a
        // promise, which would throw if it were set a second time.
        fake.support(TranscriberKind::speech, QStringLiteral("en-US"), SpeechAssetStatus::installed);
        fake.failOnCancel = true; // the analysis only ends when stopped
        std::promise<void> analysing;
        fake.onAnalyzerMade = [&] { analysing.set_value(); };
        CancelSource cancel;
        // The call blocks until the analysis ends, so it runs on its own thread. The future is
        // declared after the fake, the promise and the cancel source, and its destructor waits for
        // the thread, so these outlive it even if a check returns early.
        auto run = std::async(std::launch::async, [&] {
            return VeskLiveCaptionSession::transcribeRecording(path, QStringLiteral("en-US"), {}, cancel.token());
        });
        QCOMPARE(analysing.get_future().wait_for(20s), std::future_status::ready);
        // An analyzer that exists may not have read anything yet. Waiting for the first bytes
        // makes this a cancellation in the middle of the file; the count is written on the other
        // thread, hence the lock.
        QVERIFY(QTest::qWaitFor([&] {
            std::lock_guard lock(fake.mutex);
            return fake.bytesAnalysed > 0;
        }, 20000));
        cancel.cancel();
        QCOMPARE(run.wait_for(20s), std::future_status::ready);
        // get() throws again here what the call threw on its own thread.
        QVERIFY_THROWS_EXCEPTION(CancelledError, (void)run.get());
        QVERIFY(fake.cancelled);
        QVERIFY(QDir(m_temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }

    // A missing file under en-US throws in failures(). The plain nullopt here shows that the
    // search for a transcriber comes before any reading.
    void noModelReadsNothing()
    {
        // No transcriber serves the locale: the (missing) file is never opened.
        const QString missing = m_dir.filePath(QStringLiteral("missing.opus"));
        QCOMPARE(VeskLiveCaptionSession::transcribeRecording(missing, QStringLiteral("zh-CN"), {}), std::nullopt);
    }

    void failures()
    {
        using Kind = HistoryRecording::ExportError::Kind;
        // Gives the kind of an ExportError, or nullopt when the call returns normally. Other
        // exceptions pass through and fail the test.
        const auto exportKind = [](const QString &path) -> std::optional<Kind> {
            try {
                (void)VeskLiveCaptionSession::transcribeRecording(path, QStringLiteral("en-US"), {});
            } catch (const HistoryRecording::ExportError &error) {
                return error.kind();
            }
            return std::nullopt;
        };
        QCOMPARE(exportKind(m_dir.filePath(QStringLiteral("missing.opus"))), std::optional(Kind::unreadable));
        QCOMPARE(exportKind(copyAs(QStringLiteral("broken.opus"), QByteArray::fromHex("00050102"))),
                 std::optional(Kind::malformedStream));
        // A ".wav" is read in place without the export step, so bad content surfaces as a
        // FileReadError and not as an ExportError.
        QVERIFY_THROWS_EXCEPTION(FileReadError, (void)VeskLiveCaptionSession::transcribeRecording(
                                                    copyAs(QStringLiteral("noise.wav"), "not audio at all"),
                                                    QStringLiteral("en-US"), {}));
        QVERIFY(QDir(m_temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort).isEmpty());
    }

    // The token is cancelled before the call starts, so even a good recording with a model at hand
    // must end in the exception and not in text.
    void cancellationEndsTheRun()
    {
        CancelSource cancel;
        cancel.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, (void)VeskLiveCaptionSession::transcribeRecording(
                                                     m_recording, QStringLiteral("en-US"), {}, cancel.token()));
    }

    // The voice session's speech: available for a locale with a model (en-US, not zh-CN), its
    // short policy from the account's entitlements for such a locale only (the account's fixture
    // for a Chinese interface gives none), and a transcription that leaves the GUI thread free.
    void sessionSpeech()
    {
        std::optional<Entitlements> entitlements;
        // The lambda reads the local variable at the time of the call, so each change below is
        // seen without making a new object. The variable is declared first because the lambda
        // refers to it.
        OnDeviceSessionSpeech speech([&] { return entitlements; });
        QVERIFY(speech.onDeviceSpeechAvailable(QStringLiteral("en-US")));
        QVERIFY(!speech.onDeviceSpeechAvailable(QStringLiteral("zh-CN")));
        {
            TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
            entitlements = Entitlements{};
            // The account does offer a policy for zh-CN, but no model serves that locale, so none
            // is passed on.
            entitlements->shortOfflineDictation = Entitlements::ShortOfflineDictation{{QStringLiteral("zh-CN")}, 30000};
            QCOMPARE(speech.shortOfflineDictation(), std::nullopt);
        }
        TestHelpers::L10nScope english(AppLanguage::english);
        // Without any entitlements there is no policy, even with a model and an English interface.
        entitlements.reset();
        QCOMPARE(speech.shortOfflineDictation(), std::nullopt);
        entitlements = Entitlements{};
        entitlements->shortOfflineDictation = Entitlements::ShortOfflineDictation{{QStringLiteral("en-US")}, 8000};
        // The locale and the 8000 come through unchanged.
        QCOMPARE(speech.shortOfflineDictation(), std::optional(LocalVoice::ShortPolicy{QStringLiteral("en-US"), 8000}));
        // The model for en-US is still there, but the account no longer lists that locale, so the
        // policy goes away.
        entitlements->shortOfflineDictation->locales = {QStringLiteral("zh-CN")};
        QCOMPARE(speech.shortOfflineDictation(), std::nullopt);

        const QString text = TestHelpers::runTask(speech.transcribeRecording(m_recording, QStringLiteral("en-US"), {}), 60s);
        QVERIFY2(hasSpokenWords(text), qPrintable(text));
        // Where the static function returns nullopt for a locale without a model, the session's
        // task ends with an empty string.
        QCOMPARE(TestHelpers::runTask(speech.transcribeRecording(m_recording, QStringLiteral("zh-CN"), {}), 60s), QString());
    }
};

VELOR_TEST(RecordingTranscriptionTest)

#include "RecordingTranscriptionTest.moc"
