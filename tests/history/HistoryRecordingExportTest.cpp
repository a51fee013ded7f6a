// Saving a kept recording through the save dialog: WAV byte for byte, a packet stream as an Ogg
// Opus file other programs read, the suggested names, unreadable recordings and cancelling.

#include "audio/HistoryRecording.h"
#include "audio/UploadStream.h"
#include "history/HistoryExport.h"

#include "fakes/ScriptedSaveFileChooser.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// True only when the file opens and takes the full byte count. An empty array passes too, since 0
// bytes written equals a size of 0, and the file is closed when `file` goes out of scope, so
// callers can read it at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, just like an empty file, so a check built
// on this needs non-empty expected content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One second of a 440 Hz tone at 16 kHz.
QByteArray toneWAV()
{
    std::vector<std::int16_t> samples(16000);
    // The peak of 8000 stays well inside the 16-bit range of ±32767, so the cast cannot overflow.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return HistoryRecording::wavData(samples, 16000);
}

// Passed to each save as the recording's date; the suggested name spells it as 2025-03-05-14.07.
const QDateTime kMade(QDate(2025, 3, 5), QTime(14, 7));

} // namespace

// The tests share one folder and one chooser. Requests pile up across tests, so each test looks at
// the last one, and each picks its own source file name so that leftovers of another cannot stand
// in for its result.
class HistoryRecordingExportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    ScriptedSaveFileChooser m_chooser;

    // `called` separates silence from success: false means the completion never ran, while true
    // with no `failure` means the recording was saved.
    struct Outcome {
        bool called = false;
        std::optional<HistoryExport::Failure> failure;
    };
    // Saves `source` through the dialog (answering `target`) and waits for the completion.
    Outcome save(const QString &source, std::optional<QString> target)
    {
        m_chooser.answer = std::move(target);
        Outcome outcome;
        // Earlier tests have left requests behind, so the cancel branch waits for the count to
        // rise above this one.
        const qsizetype asked = m_chooser.requests.size();
        QObject context;
        // The callback writes into the local `outcome` by reference, so the waiting has to happen
        // before this method returns. A wait that times out is not reported here; it shows as
        // `called` still being false.
        HistoryExport::saveRecording(m_chooser, source, kMade, &context, [&](std::optional<HistoryExport::Failure> failure) {
            outcome.called = true;
            outcome.failure = std::move(failure);
        });
        if (!m_chooser.answer) {
            // Cancelled: the dialog answered and nothing else happens.
            (void)QTest::qWaitFor([&] { return m_chooser.requests.size() > asked; }, 10000);
            // Gives a completion that is already queued the chance to run, so a cancel that
            // wrongly reports would be seen in `called`.
            QCoreApplication::processEvents();
            return outcome;
        }
        (void)QTest::qWaitFor([&] { return outcome.called; }, 20000);
        return outcome;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void wavIsCopiedByteForByte()
    {
        // The suggested name is localised, so the language is fixed before saving.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        const QString source = m_dir.filePath(QStringLiteral("rec-1.wav"));
        const QByteArray wav = toneWAV();
        QVERIFY(writeFile(source, wav));
        const QString target = m_dir.filePath(QStringLiteral("saved.wav"));
        const Outcome outcome = save(source, target);
        QVERIFY(outcome.called);
        QVERIFY(!outcome.failure);
        QCOMPARE(readFile(target), wav);
        QCOMPARE(m_chooser.requests.last().extension, QStringLiteral("wav"));
        QCOMPARE(m_chooser.requests.last().suggestedName, QStringLiteral("Velor-录音-2025-03-05-14.07.wav"));
    }

    void packetStreamBecomesOggOpus()
    {
        QTemporaryDir wavDir;
        const QString wavPath = wavDir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeFile(wavPath, toneWAV()));
        const std::optional<QByteArray> stream = UploadStream::opusData(wavPath);
        // Stops here when the encoder yields nothing, so the later checks speak only about the
        // export; the first operand also guards the dereference.
        QVERIFY(stream && !stream->isEmpty());
        const QString source = m_dir.filePath(QStringLiteral("rec-2.opus"));
        QVERIFY(writeFile(source, *stream));
        const QString target = m_dir.filePath(QStringLiteral("saved.ogg"));
        const Outcome outcome = save(source, target);
        QVERIFY(outcome.called);
        QVERIFY(!outcome.failure);
        // The source is named .opus, yet the dialog is offered ogg, because the packets are
        // wrapped in a container on export.
        QCOMPARE(m_chooser.requests.last().extension, QStringLiteral("ogg"));
        QVERIFY(m_chooser.requests.last().suggestedName.endsWith(QStringLiteral(".ogg")));
        // "OggS" opens every Ogg page. This check comes before the possible skip, so it also runs
        // where opusinfo is absent.
        QVERIFY(readFile(target).startsWith("OggS"));

        if (QStandardPaths::findExecutable(QStringLiteral("opusinfo")).isEmpty())
            QSKIP("opus-tools is not installed (scripts/test installs it)");
        QProcess info;
        info.start(QStringLiteral("opusinfo"), {target});
        QVERIFY(info.waitForFinished(30000));
        const QString output = QString::fromUtf8(info.readAllStandardOutput() + info.readAllStandardError());
        // The export's pre-skip of 0 draws one warning (exit code 1); anything else is a fault.
        QStringList complaints = output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("WARNING|ERROR")));
        // Removes only lines equal to this whole text; a different warning, or the same one for
        // another stream number, stays in the list and fails the test.
        complaints.removeAll(QStringLiteral("WARNING: Implausibly low preskip in Opus stream (1)"));
        QVERIFY2(complaints.isEmpty() && info.exitCode() <= 1, qPrintable(output));
        // Empty output would hold no complaints either, so a line of the actual report must be
        // present.
        QVERIFY2(output.contains(QLatin1String("Playback length:")), qPrintable(output));
    }

    void unreadableRecordings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("kind");
        // Four bytes that begin like a WAV header are still too few to be taken for one, so the
        // file is handled as a packet stream and fails as malformed.
        QTest::newRow("shorter than 12 bytes") << QByteArray("RIFF") << true << int(HistoryRecording::ExportError::Kind::malformedStream);
        QTest::newRow("vanished") << QByteArray() << false << int(HistoryRecording::ExportError::Kind::unreadable);
    }

    void unreadableRecordings()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(int, kind);
        const QString source = m_dir.filePath(QStringLiteral("rec-%1").arg(QTest::currentDataTag()));
        if (exists)
            QVERIFY(writeFile(source, content));
        // Both rows fall back to ogg: the content is too short in one and there is no file in the
        // other.
        QCOMPARE(HistoryRecording::fileExtension(source), QStringLiteral("ogg"));
        const QString target = m_dir.filePath(QStringLiteral("never.ogg"));
        const Outcome outcome = save(source, target);
        QVERIFY(outcome.called);
        QVERIFY(outcome.failure);
        // A failure without a kind is read as `empty`, which neither row expects, so it cannot
        // pass by accident.
        QCOMPARE(int(outcome.failure->kind.value_or(HistoryRecording::ExportError::Kind::empty)), kind);
        QVERIFY(!outcome.failure->description.isEmpty());
        QVERIFY(!QFileInfo::exists(target));
    }

    void cancelWritesAndReportsNothing()
    {
        const QString source = m_dir.filePath(QStringLiteral("rec-3.wav"));
        QVERIFY(writeFile(source, toneWAV()));
        // Taken after the source is written, so the list already holds it along with files of
        // earlier tests; any file added by the cancelled save would make the lists differ.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        const Outcome outcome = save(source, std::nullopt);
        QVERIFY(!outcome.called);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    }
};

VELOR_TEST(HistoryRecordingExportTest)
#include "HistoryRecordingExportTest.moc"
