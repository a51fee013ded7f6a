// The speaker-focus settings row: the switch, the enrollment run with its recorder, deadline and
// cancellation, the failure sentences, the progress of the reading and the level bars; and
// screenshots of the row and of the sheet while recording.
#include "app/L10n.h"
#include "speech/EnrollmentWaveform.h"
#include "speech/SpeakerFocusSettings.h"
#include "speech/SpeakerFocusFixture.h"

#include "platform/files/PrivateTemp.h"

#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QQmlEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>

using Kind = SpeakerFocusFailure::Kind;

namespace {

// Returns bare file names, not paths. The tests compare the list with an empty one to prove that a
// run has deleted its recording however it ended.
QStringList recordings() { return QDir(PrivateTemp::folder()).entryList({QStringLiteral("*.wav")}, QDir::Files); }

// The item named `name` anywhere under `root` in the visual tree (the sheet sits in the overlay).
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    // Also lets a caller pass a root that was itself not found, and get null instead of a crash.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Depth first in child order, so with duplicate names the first match wins. It walks
    // childItems(), the visual tree, which findChild() does not do: that one follows QObject
    // ownership.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// Each test gets new fakes and a new settings object from init(). A run is driven from both ends:
// the test presses buttons on the settings, then plays the microphone through recorder() by
// writing frames and finishing the duration. Time inside the run moves with m_time->advance(),
// while the qWaitFor helpers turn the event loop so that queued answers arrive. A test that starts
// a run has to see it end before it returns, because cleanup() takes the fakes away.
class SpeakerFocusSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SpeakerFocusFixture> m_focus;
    std::unique_ptr<FakeAudioSystem> m_audio;
    std::unique_ptr<FakeTimeScope> m_time;
    // Declared last, so even without cleanup() it would be destroyed before the fakes above it.
    std::unique_ptr<SpeakerFocusSettings> m_settings;

    // The newest recorder, or null when there is none. The pointer is not owned, and a second run
    // has a recorder of its own, so ask again for each run instead of keeping it.
    FakeFileRecorder *recorder() const { return m_audio->fileRecorders().isEmpty() ? nullptr : m_audio->fileRecorders().last(); }
    // Waits for the run to reach the recorder (the permission answer comes back through the loop).
    bool recordingStarted() { return QTest::qWaitFor([&] { return m_settings->recording(); }, 10000); }
    // Also true at once when no run was ever started, so it proves nothing by itself; the tests
    // check the error, the revision or the files after it.
    bool runEnded() { return QTest::qWaitFor([&] { return !m_settings->busy(); }, 10000); }
    // The Chinese text is the lookup key. Going through L10n::format gives the expected sentence
    // in whatever language the interface has at that moment.
    QString sentence(const char *key) const { return L10n::format(QString::fromUtf8(key)); }

private slots:
    void init()
    {
        // The fixture comes first because the settings are built on its defaults, and the settings
        // come last so that the fakes are already in place when they are constructed.
        m_focus = std::make_unique<SpeakerFocusFixture>();
        m_audio = std::make_unique<FakeAudioSystem>();
        m_time = std::make_unique<FakeTimeScope>();
        m_settings = std::make_unique<SpeakerFocusSettings>(nullptr, m_focus->defaults.get());
    }
    void cleanup()
    {
        // The settings go first, then the event loop turns once more, so that events still queued
        // from a run are handled while the fake clock, the fake audio and the fixture exist.
        m_settings.reset();
        TestHelpers::processEvents();
        m_time.reset();
        m_audio.reset();
        m_focus.reset();
    }

    void signedOutRecordingAsksToSignIn()
    {
        SpeakerFocusFixture::signOut();
        m_settings->setFocusEnabled(true); // models ready, no voice print without an account: the sheet
        QVERIFY(m_settings->showsEnrollment());
        m_settings->enrollPressed();
        QCOMPARE(m_settings->error(), sentence("请先登录"));
        // There is no wait before these checks: the missing account is noticed inside
        // enrollPressed() itself, before a run begins or a recorder is made.
        QVERIFY(!m_settings->busy());
        QVERIFY(m_audio->fileRecorders().isEmpty());
    }

    void refusedMicrophone()
    {
        // The refusal arrives through the event loop, so unlike the signed-out case the run has to
        // be awaited. It ends before a recorder is created.
        m_audio->setAccessAnswer(false);
        m_settings->enrollPressed();
        QVERIFY(runEnded());
        QCOMPARE(m_settings->error(), sentence("需要麦克风权限才能录音"));
        QVERIFY(m_audio->fileRecorders().isEmpty());
    }

    void firstEnrollmentSavesAndTurnsFocusOn()
    {
        // Without a stored voice print the switch does not turn on; it opens the sheet, and
        // focusOn() stays false until a print has been saved.
        m_settings->setFocusEnabled(true);
        QVERIFY(m_settings->showsEnrollment());
        QVERIFY(!m_settings->focusOn());
        const qint64 revision = m_settings->revision();
        m_settings->enrollPressed();
        QVERIFY(recordingStarted());
        // The requested length is a little over the 15 seconds a reading needs. At 16000 frames a
        // second, 15.25 s is 15.25 × 16000 = 244,000 frames, the number written below.
        QCOMPARE(recorder()->requestedDuration(), std::optional(15.25));
        QVERIFY(recorder()->meteringEnabled());
        recorder()->writeFrames(244'000, 0.25f);
        recorder()->completeDuration();
        // Moves the fake clock by one 0.1 s tick after the recorder has finished, and only then
        // waits for the run.
        m_time->advance(std::chrono::milliseconds(100));
        QVERIFY(runEnded());
        QVERIFY(!m_settings->hasError());
        QVERIFY(!m_settings->showsEnrollment());
        QVERIFY(!m_settings->recording());
        // One successful run counts as one change, although it both stores the print and turns the
        // switch on.
        QCOMPARE(m_settings->revision(), revision + 1);
        QVERIFY(m_settings->focusOn());
        // The recording is removed after success too; only the voice print made from it is kept.
        QCOMPARE(recordings(), QStringList());

        // Recording again passes false: switched off, it stays off.
        m_settings->setFocusEnabled(false);
        // Opens the sheet directly. A print exists by now, so using the switch would turn focus on
        // instead of asking for a new reading.
        m_settings->rerecord();
        m_settings->enrollPressed();
        QVERIFY(recordingStarted());
        recorder()->writeFrames(244'000, 0.25f);
        recorder()->completeDuration();
        m_time->advance(std::chrono::milliseconds(100));
        QVERIFY(runEnded());
        // Both halves matter: the new reading left a print in place, yet it did not override the
        // user's choice to keep the switch off.
        QVERIFY(!m_settings->focusOn());
        QVERIFY(SpeakerFocus::hasProfile());
    }

    void recorderThatNeverStopsEndsAtTheDeadline()
    {
        m_settings->enrollPressed();
        QVERIFY(recordingStarted());
        // The recorder is never told to finish, so only the run's own limit can end it. That limit
        // lies between 24.9 s, where it still records, and 24.9 + 0.2 = 25.1 s, well after the
        // 15.25 s asked for.
        m_time->advance(std::chrono::milliseconds(24'900));
        QVERIFY(m_settings->recording());
        m_time->advance(std::chrono::milliseconds(200));
        QVERIFY(runEnded());
        QCOMPARE(m_settings->error(), sentence("声纹录音中断，请重新录入"));
        QVERIFY(m_audio->fileRecorders().isEmpty()); // stopped and gone
        // A run that hits the deadline leaves neither its partial file nor a voice print behind.
        QCOMPARE(recordings(), QStringList());
        QVERIFY(!SpeakerFocus::hasProfile());
    }

    void closingTheSheetMidRecordingCancelsQuietly()
    {
        m_settings->rerecord();
        m_settings->enrollPressed();
        QVERIFY(recordingStarted());
        // Exactly one file exists while recording. Without this check the empty list at the end
        // could also mean that no file had ever been written.
        QCOMPARE(recordings().size(), 1);
        // Closing the sheet also cancels the run under it. The run winds down through the event
        // loop, hence the wait before the checks.
        m_settings->dismissEnrollment();
        QVERIFY(runEnded());
        QVERIFY(!m_settings->showsEnrollment());
        // A cancellation is not a failure, so no sentence is shown.
        QVERIFY(!m_settings->hasError());
        QVERIFY(!m_settings->recording());
        QCOMPARE(recordings(), QStringList());
    }

    void failedInstallationLeavesTheSwitchOff()
    {
        // Without this marker file the models no longer count as installed, so the switch has to
        // start an installation first.
        QVERIFY(QFile::remove(SpeakerFocusFixture::models() + QStringLiteral("/ready")));
        // Points the download at the local machine, where it fails without reaching out to the
        // network.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL), QStringLiteral("https://127.0.0.1:9/p.zip"));
        m_settings->setFocusEnabled(true);
        QVERIFY(m_settings->busy());
        // A real connection attempt is being waited for, so the limit is 60 s instead of the 10 s
        // of runEnded().
        QVERIFY(QTest::qWaitFor([&] { return !m_settings->busy(); }, 60000));
        QCOMPARE(m_settings->error(), sentence("模型下载失败，请重试"));
        // The sheet would follow only after the models are in place; a failed download must not
        // lead on to a recording.
        QVERIFY(!m_settings->showsEnrollment());
        QVERIFY(!m_settings->focusOn());
    }

    void switchAndDeletionRaiseTheRevision()
    {
        // Puts a print straight into the store and so skips the enrollment. Its bytes are never
        // given to an engine here, so any content will do.
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), m_focus->account);
        m_settings->setFocusEnabled(true);
        // The absolute numbers hold because init() made a new settings object: turning on is the
        // first change, the deletion below the second.
        QCOMPARE(m_settings->revision(), 1);
        QVERIFY(m_settings->focusOn());
        m_settings->setConfirmsDeletion(true);
        // Deleting the print also turns focus off, since there is no voice left to focus on, and
        // the two together raise the revision once, from 1 to 2.
        m_settings->deleteVoicePrint();
        QVERIFY(!m_settings->confirmsDeletion());
        QCOMPARE(m_settings->revision(), 2);
        QVERIFY(!m_settings->focusOn());
        QVERIFY(!SpeakerFocus::hasProfile());
    }

    void failedDeletionSaysSo()
    {
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), m_focus->account);
        m_settings->setFocusEnabled(true);
        const qint64 revision = m_settings->revision();
        // Set only after the print has been stored, otherwise that first write would fail as well.
        m_focus->keychain.keychain.failWritesWith(KeychainStatus::interactionNotAllowed);
        m_settings->deleteVoicePrint();
        QCOMPARE(m_settings->error(), sentence("无法删除声纹"));
        // A failed deletion changes nothing: the revision stays, the print is still in use and the
        // switch remains on.
        QCOMPARE(m_settings->revision(), revision);
        QVERIFY(m_settings->focusOn());
    }

    // A reading the engine refuses: the sentence for its issue, the failure logged once with the
    // stage "enroll", the sheet still open, the recording gone.
    void refusedReadingKeepsTheSheetOpen()
    {
        // The scripted engine rejects the reading with code 3, which has a sentence of its own, so
        // the test can tell it from the general failure text.
        m_focus->engine().profileFailure = 3;
        m_settings->rerecord();
        m_settings->enrollPressed();
        QVERIFY(recordingStarted());
        // Starts capturing only now, so that the log holds what happens from the end of the
        // recording onwards.
        TestHelpers::LogCapture log;
        recorder()->writeFrames(244'000, 0.25f);
        recorder()->completeDuration();
        m_time->advance(std::chrono::milliseconds(100));
        QVERIFY(runEnded());
        QCOMPARE(m_settings->error(), sentence("几段声音不一致，请在安静处独自朗读。"));
        // The sheet stays open so that the user can read the sentence and try again at once.
        QVERIFY(m_settings->showsEnrollment());
        QVERIFY(!SpeakerFocus::hasProfile());
        QCOMPARE(recordings(), QStringList());
        const QStringList lines = log.messages(QStringLiteral("ai.velor.mac.voice-focus-enrollment"));
        // Comparing the whole list makes a second log line fail the test. The space after "enroll"
        // in the filter keeps out stages whose names merely begin with that word.
        QCOMPARE(lines.filter(QStringLiteral("stage=enroll ")), QStringList{QStringLiteral("stage=enroll domain=VelorVoiceFocus code=3")});
    }

    void failureSentences_data()
    {
        // One int column carries three sorts of error. This works as long as the values of Kind
        // stay between 0 and 99.
        QTest::addColumn<int>("error"); // a Kind, or 100 + engine code, or -1 for a foreign error
        QTest::addColumn<QString>("text");
        QTest::newRow("interrupted") << int(Kind::interrupted) << QStringLiteral("声纹录音中断，请重新录入");
        QTest::newRow("too short") << int(Kind::tooShort) << QStringLiteral("声纹录音不足 15 秒，请重新录入");
        QTest::newRow("account changed") << int(Kind::accountChanged) << QStringLiteral("请重新登录后再试");
        QTest::newRow("storage") << int(Kind::storage) << QStringLiteral("声纹保存失败，请重试");
        QTest::newRow("profile") << int(Kind::profile) << QStringLiteral("声纹录入失败，请重试");
        // The failures the user can do nothing specific about share one general sentence: profile,
        // recording, engine code 1 and errors of a foreign type.
        QTest::newRow("recording") << int(Kind::recording) << QStringLiteral("声纹录入失败，请重试");
        QTest::newRow("engine code 3") << 103 << QStringLiteral("几段声音不一致，请在安静处独自朗读。");
        QTest::newRow("engine code 2") << 102 << QStringLiteral("有一段没听清，请读到倒计时结束。");
        QTest::newRow("engine code 1") << 101 << QStringLiteral("声纹录入失败，请重试");
        QTest::newRow("another error") << -1 << QStringLiteral("声纹录入失败，请重试");
    }
    void failureSentences()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        std::exception_ptr thrown;
        // Undoes the coding of the data table: -1 becomes a std::runtime_error, 103 becomes an
        // engine error with code 103 - 100 = 3, and anything from 0 to 99 is a Kind.
        if (error < 0)
            thrown = std::make_exception_ptr(std::runtime_error("disk full"));
        else if (error >= 100)
            thrown = std::make_exception_ptr(VoiceFocusEngineError({QStringLiteral("VelorVoiceFocus"), error - 100}));
        else
            thrown = std::make_exception_ptr(SpeakerFocusFailure(Kind(error)));
        QCOMPARE(SpeakerFocusSettings::enrollmentFailureText(thrown), text);
    }

    void progressOfTheReading()
    {
        // The arguments are the start and the present time in milliseconds, and the full length is
        // 15 s, not the 15.25 s recorded. For example (17,500 - 10,000) / 15,000 = 0.5. A late
        // clock at 40,000 would give 2 and is held at 1; one that reads before the start is held
        // at 0.
        QCOMPARE(SpeakerFocusSettings::progressAt(10'000, 10'000), 0.0);
        QCOMPARE(SpeakerFocusSettings::progressAt(10'000, 17'500), 0.5);
        QCOMPARE(SpeakerFocusSettings::progressAt(10'000, 25'000), 1.0);
        QCOMPARE(SpeakerFocusSettings::progressAt(10'000, 40'000), 1.0);
        QCOMPARE(SpeakerFocusSettings::progressAt(10'000, 9'000), 0.0);
        // While recording it follows the clock on 0.1 s ticks.
        m_settings->enrollPressed();
        QVERIFY(recordingStarted());
        // 7.5 s of the 15 s is exactly half.
        m_time->advance(std::chrono::milliseconds(7'500));
        QCOMPARE(m_settings->progress(), 0.5);
        // Ends the run within the test, so that cleanup() does not meet a live recording.
        m_settings->cancelEnrollment();
        QVERIFY(runEnded());
    }

    void levelBars()
    {
        // The level runs linearly from 0 at -60 dB to 1 at 0 dB and is clamped outside that range.
        // The height runs from 2 to 28, so -30 dB gives level 0.5 and 2 + 0.5 × 26 = 15. Silence
        // still shows a bar 2 high.
        QCOMPARE(EnrollmentWaveform::barHeight(EnrollmentWaveform::level(-60.0f)), 2.0);
        QCOMPARE(EnrollmentWaveform::barHeight(EnrollmentWaveform::level(-90.0f)), 2.0);
        QCOMPARE(EnrollmentWaveform::level(-30.0f), 0.5);
        QCOMPARE(EnrollmentWaveform::barHeight(EnrollmentWaveform::level(-30.0f)), 15.0);
        QCOMPARE(EnrollmentWaveform::barHeight(EnrollmentWaveform::level(0.0f)), 28.0);
        QCOMPARE(EnrollmentWaveform::barHeight(EnrollmentWaveform::level(6.0f)), 28.0);
        // NaN compares false with everything and can slip through a plain clamp, so it has to be
        // mapped to zero explicitly.
        QCOMPARE(EnrollmentWaveform::level(std::nanf("")), 0.0);

        QString error;
        auto made = m_audio->createFileRecorder(m_focus->home.filePath("bars.wav"), 16000, &error);
        // The same recorder that "made" refers to, seen as the fake, so that the test can set its
        // power and stop it.
        auto *fake = recorder();
        EnrollmentWaveform bars(4);
        fake->setAveragePower(-30.0f);
        bars.follow(fake); // not recording: all bars stay at zero
        QCOMPARE(bars.levels(), (QList<qreal>{0, 0, 0, 0}));
        QVERIFY(made->record());
        bars.follow(fake);
        // Following a running recorder takes a sample at once. The newest level enters on the
        // right.
        QCOMPARE(bars.levels(), (QList<qreal>{0, 0, 0, 0.5}));
        fake->setAveragePower(0.0f);
        m_time->advance(std::chrono::milliseconds(100));
        // One 0.1 s tick shifts the bars by one place: the 0.5 moves left and 0 dB comes in as 1.
        QCOMPARE(bars.levels(), (QList<qreal>{0, 0, 0.5, 1}));
        fake->stopBySelf();
        // Long enough for three more ticks, which would have pushed the older levels out if
        // sampling had gone on.
        m_time->advance(std::chrono::milliseconds(300));
        QCOMPARE(bars.levels(), (QList<qreal>{0, 0, 0.5, 1})); // frozen
    }

    // The voice-print sheet (also while it records) and the delete question take the keyboard's
    // focus as they open, and close with Escape as their "取消" does; the page under them keeps its
    // own Escape.
    void sheetsTakeTheFocusAndCloseWithEscape_data()
    {
        // The objectName of the popup; it also decides below which of the two is opened and which
        // cancel button is expected.
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("recording");
        QTest::newRow("voice print") << QStringLiteral("speakerFocusSheet") << false;
        QTest::newRow("voice print, recording") << QStringLiteral("speakerFocusSheet") << true;
        QTest::newRow("delete question") << QStringLiteral("voicePrintDeletion") << false;
    }
    void sheetsTakeTheFocusAndCloseWithEscape()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, recording);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"QML(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velor
            ApplicationWindow {
                width: 520; height: 420; visible: true
                property alias row: row
                // The settings page's own Escape, as the page over the main window has it.
                property int closedPages: 0
                Shortcut { sequence: "Escape"; onActivated: ++closedPages }
                SpeakerFocusSettingsRow { id: row; x: 20; y: 20; width: 480 }
            }
        )QML",
            QUrl(QStringLiteral("file:///SpeakerFocusEscapeScene.qml")));
        // Declared after the engine and the component, so it is destroyed before them, as QML
        // objects must not outlive their engine.
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        // Key events and shortcuts depend on the active window; being visible is not enough.
        quick->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(quick));
        auto *row = window->property("row").value<QQuickItem *>();
        // The row has its own settings object, and m_settings plays no part here. The fakes from
        // init() still serve it, which is why it can record.
        auto *settings = row->property("settings").value<SpeakerFocusSettings *>();
        QVERIFY(settings);
        const bool enrollment = sheet == QLatin1String("speakerFocusSheet");
        const auto open = [&] { return enrollment ? settings->showsEnrollment() : settings->confirmsDeletion(); };
        if (enrollment) {
            settings->rerecord();
            if (recording) {
                settings->enrollPressed();
                QVERIFY(QTest::qWaitFor([&] { return settings->recording(); }, 10000));
            }
        } else {
            settings->setConfirmsDeletion(true);
        }
        QVERIFY(open());
        // A popup is not an item in the visual tree, so it is looked up by QObject ownership under
        // the row.
        auto *popup = row->findChild<QObject *>(sheet);
        QVERIFY(popup);
        // "opened" becomes true only when the opening transition is over, so the keys below do not
        // arrive halfway through it.
        QVERIFY(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));
        // The keyboard's focus is in the sheet: Tab goes round its controls, never to the page under it.
        auto *frame = popup->property("background").value<QQuickItem *>()->parentItem();
        int outside = 0;
        QStringList reached;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(quick, Qt::Key_Tab);
            QQuickItem *focus = quick->activeFocusItem();
            // isAncestorOf() is false for the frame itself, so focus resting on the bare popup
            // counts as outside, just like no focus at all.
            if (!focus || !frame->isAncestorOf(focus))
                ++outside;
            else
                reached << focus->objectName();
        }
        QCOMPARE(outside, 0);
        // Staying inside is not enough; Tab must also get to the button that does the same as
        // Escape.
        QVERIFY2(
            reached.contains(enrollment ? QStringLiteral("enrollmentCancel") : QStringLiteral("cancelDeletionButton")),
            qPrintable(reached.join(QLatin1Char(' '))));
        QTest::keyClick(quick, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !open(); }, TestHelpers::kSettleTimeoutMs));
        // In the recording case Escape cancels a run, which must be over before the window and its
        // settings are destroyed.
        QVERIFY(QTest::qWaitFor([&] { return !settings->busy(); }, 10000));
        // The page's shortcut would have counted up if the popup had let the Escape through.
        QCOMPARE(window->property("closedPages").toInt(), 0);
    }

    void screenshots()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"QML(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velor
            ApplicationWindow {
                width: 520; height: 420; visible: true
                color: VelorPalette.pageBackground
                property alias row: row
                SpeakerFocusSettingsRow { id: row; x: 20; y: 20; width: 480 }
            }
        )QML", QUrl(QStringLiteral("file:///SpeakerFocusScene.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        // grabWindow() needs a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(quick));
        auto *row = window->property("row").value<QQuickItem *>();
        auto *settings = row->property("settings").value<SpeakerFocusSettings *>();
        QVERIFY(settings);
        const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/speech");
        QDir().mkpath(folder);
        QVERIFY(quick->grabWindow().save(folder + QStringLiteral("/speaker-focus-row.png")));
        settings->rerecord();
        settings->enrollPressed();
        QVERIFY(QTest::qWaitFor([&] { return settings->recording(); }, 10000));
        // Gives the bars something to draw: -20 dB is level 40 / 60, about two thirds. The 1.5 s
        // that follow are fifteen ticks and bring the progress to a tenth.
        recorder()->setAveragePower(-20.0f);
        m_time->advance(std::chrono::milliseconds(1'500));
        auto *sheet = row->findChild<QObject *>(QStringLiteral("speakerFocusSheet"));
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 10000));
        QVERIFY(quick->grabWindow().save(folder + QStringLiteral("/speaker-focus-sheet-recording.png")));
        // While busy the row is dimmed and its switch is off limits; the sheet can still be cancelled.
        QQuickItem *line = findItem(quick->contentItem(), QStringLiteral("speakerFocusLine"));
        // contentItem() of the QQuickWindow is the root of the whole window, overlay included, so
        // this search finds both the row's items and the sheet's.
        QQuickItem *toggle = findItem(quick->contentItem(), QStringLiteral("speakerFocusSwitch"));
        QQuickItem *cancel = findItem(quick->contentItem(), QStringLiteral("enrollmentCancel"));
        QQuickItem *start = findItem(quick->contentItem(), QStringLiteral("enrollmentStart"));
        QVERIFY(line && toggle && cancel && start);
        QCOMPARE(line->opacity(), 0.38);
        QVERIFY(!toggle->isEnabled());
        QVERIFY(cancel->isEnabled());
        // Start is disabled during a run, so that a second one cannot be begun on top of it.
        QVERIFY(!start->isEnabled());
        settings->dismissEnrollment();
        QVERIFY(QTest::qWaitFor([&] { return !settings->busy(); }, 10000));
        QCOMPARE(line->opacity(), 1.0);
        QVERIFY(toggle->isEnabled());

        // With a voice print and speaker focus on: the switch on, the two voice-print buttons.
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), m_focus->account);
        // The print was stored first, so the switch turns on directly and no sheet opens.
        settings->setFocusEnabled(true);
        QQuickItem *rerecord = findItem(quick->contentItem(), QStringLiteral("rerecordButton"));
        QVERIFY(rerecord);
        QVERIFY(QTest::qWaitFor([&] { return rerecord->isVisible() && toggle->property("checked").toBool(); }, 10000));
        // The knob has slid across.
        auto *track = toggle->property("indicator").value<QQuickItem *>();
        QVERIFY(track && !track->childItems().isEmpty());
        QQuickItem *knob = track->childItems().constFirst();
        // Waits for the end of the slide, 2 pixels from the right edge of the track, so that the
        // picture does not catch the knob on its way.
        QVERIFY(QTest::qWaitFor([&] { return knob->x() == track->width() - knob->width() - 2; }, TestHelpers::kSettleTimeoutMs));
        // The dismissed sheet stays visible until its closing transition ends and would otherwise
        // be in the picture.
        QVERIFY(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(quick->grabWindow().save(folder + QStringLiteral("/speaker-focus-row-on.png")));
    }
};

// The .moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file,
// and its meta-object code has to be compiled together with it.
VELOR_TEST(SpeakerFocusSettingsTest)

#include "SpeakerFocusSettingsTest.moc"
